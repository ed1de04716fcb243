#pragma once
// Where named kernel objects (presence locks, mutexes, events, shared blocks) live on Linux.
// A name "Global\NAME" lives in the global root, "Local\NAME" (or a bare "NAME") in the
// user's local root; each object is a file NAME + a suffix for its kind in that folder.
//
// Roots: with $QUILLBECK_RUNTIME_DIR set (tests), "<it>/global" and "<it>/local". Otherwise the
// global root is /run/quillbeck (made by the service unit) and the local root
// $XDG_RUNTIME_DIR/quillbeck, else /tmp/quillbeck-<uid> (0700, refused unless owned by us). When
// the global root is missing or not writable for us (no service installed, or not a member of
// group "quillbeck"), global names fall back to the local root.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

enum class KernelNamespace { Global, Local };

// The folder of a namespace, created when it is ours to create; "" and the reason in `error`
// when it cannot be used.
std::string NamespaceRoot(KernelNamespace ns, std::string* error = nullptr);

// The file that serves kernel-object name `kernelName` ("Global\X", "Local\X" or "X") for an
// object kind with file suffix `suffix` (such as ".mutex"). "" with the reason in `error` when
// the name is empty or holds "/", a further "\" or NUL, or the root cannot be used.
std::string KernelObjectPath(std::string_view kernelName, std::string_view suffix, std::string* error = nullptr);

// Which namespace a kernel-object name addresses ("Global\" prefix or not).
KernelNamespace NamespaceOf(std::string_view kernelName);

// The group of the service and of the users who may command it: "quillbeck", or
// $QUILLBECK_SERVICE_GROUP when set (tests, which cannot make that group on every machine).
std::string ServiceGroupName();

// The file mode and group for new objects of a namespace: Local 0600; Global 0660 and the
// service's group when that group exists (-1: keep the creator's group). The group is looked up
// at each call, so a group made while a program runs is used from then on.
struct ObjectAccess {
  mode_t mode;
  gid_t group;
};
ObjectAccess AccessFor(KernelNamespace ns);

}  // namespace platform
