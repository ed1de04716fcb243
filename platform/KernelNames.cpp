/*
 * Maps kernel-object names to file paths, so that programs using the same name meet at the same
 * file. KernelObjectPath takes the namespace from the prefix, checks the rest as a single file
 * name and only then asks for the root, which may create a folder. Roots are worked out from the
 * environment and the file system at each call, so cooperating processes need matching settings.
 * The object's file itself is not made here; AccessFor supplies the mode and group for it.
 */
#include "platform/KernelNames.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/LastError.h"

namespace platform {
namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::string_view kLocalPrefix = "Local\\";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Returns false in every case, so that a failed check can report and return in one statement.
bool SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Makes `folder` (mode `mode`) when it is missing and checks that it is a folder, not a link, and,
// when `mustBePrivate`, ours alone: a shared /tmp could hold a folder planted by someone else, who
// could then see, replace or fake every object in it.
bool EnsureFolder(const std::string& folder, mode_t mode, bool mustBePrivate, std::string* error) {
  // EEXIST is let through because an earlier run or another process may have made the folder; the
  // checks below judge whatever is there. mkdir makes one level only, so the parent must exist.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
    return SetError(error, "Unable to create " + folder + ": " + LastErrorText());
  struct stat st {};
  // lstat looks at the name itself; stat would report a link to a folder as a folder.
  if (::lstat(folder.c_str(), &st) != 0) return SetError(error, "Unable to use " + folder + ": " + LastErrorText());
  if (S_ISLNK(st.st_mode)) return SetError(error, "Unable to use " + folder + ": it is a link, not a folder");
  if (!S_ISDIR(st.st_mode)) return SetError(error, "Unable to use " + folder + ": not a folder");
  if (!mustBePrivate) return true;
  if (st.st_uid != ::geteuid())
    return SetError(error, "Unable to use " + folder + ": it belongs to user " + std::to_string(st.st_uid) +
                               ", not to this user (" + std::to_string(::geteuid()) +
                               "), who made it first. Have it removed (sudo rm -r " + folder +
                               "), or log in with a session that sets XDG_RUNTIME_DIR");
  // Any group or other permission bit refuses the folder: 0750 & 077 leaves 050, while 0700 leaves
  // 0.
  if ((st.st_mode & 077) != 0) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return SetError(error, "Unable to use " + folder + ": its mode " + octal + " lets other users in (0700 expected)");
  }
  return true;
}

// Making an object needs write permission to add the name and search permission to reach it.
// AT_EACCESS checks with the effective ids, matching the geteuid() used elsewhere here.
bool Writable(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string LocalRoot(std::string* error) {
  const std::string testRoot = Env("QUILLBECK_RUNTIME_DIR");
  if (!testRoot.empty()) {
    const std::string root = testRoot + "/local";
    return EnsureFolder(root, 0700, false, error) ? root : std::string();
  }
  const std::string xdg = Env("XDG_RUNTIME_DIR");
  // An unusable XDG folder falls through to /tmp, but once a root is chosen, a failure in
  // EnsureFolder returns "" and no other place is tried.
  if (!xdg.empty() && Writable(xdg)) {
    const std::string root = xdg + "/quillbeck";
    return EnsureFolder(root, 0700, true, error) ? root : std::string();
  }
  const std::string root = "/tmp/quillbeck-" + std::to_string(::geteuid());
  return EnsureFolder(root, 0700, true, error) ? root : std::string();
}

std::string GlobalRoot(std::string* error) {
  const std::string testRoot = Env("QUILLBECK_RUNTIME_DIR");
  if (!testRoot.empty()) {
    const std::string root = testRoot + "/global";
    if (EnsureFolder(root, 0770, false, error)) return root;
    return {};
  }
  // On the fallback, "Global\X" and "Local\X" with the same suffix share one path.
  if (Writable("/run/quillbeck")) return "/run/quillbeck";
  return LocalRoot(error);
}

}  // namespace

KernelNamespace NamespaceOf(std::string_view kernelName) {
  // The match is case-sensitive: "global\X" counts as Local, and KernelObjectPath then refuses it
  // for the backslash left in it.
  return kernelName.starts_with(kGlobalPrefix) ? KernelNamespace::Global : KernelNamespace::Local;
}

std::string NamespaceRoot(KernelNamespace ns, std::string* error) {
  return ns == KernelNamespace::Global ? GlobalRoot(error) : LocalRoot(error);
}

std::string KernelObjectPath(std::string_view kernelName, std::string_view suffix, std::string* error) {
  const KernelNamespace ns = NamespaceOf(kernelName);
  std::string_view name = kernelName;
  // Only one prefix is taken off, so "Global\Local\X" leaves "Local\X", which the check below
  // refuses.
  if (name.starts_with(kGlobalPrefix))
    name.remove_prefix(kGlobalPrefix.size());
  else if (name.starts_with(kLocalPrefix))
    name.remove_prefix(kLocalPrefix.size());
  // The set's length is given as 3 because a plain literal would end at its NUL. The limit of 200
  // leaves room for a suffix within Linux's usual 255-byte file names.
  if (name.empty() || name == "." || name == ".." || name.size() > 200 ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    SetError(error, "Invalid object name " + std::string(kernelName));
    return {};
  }
  const std::string root = NamespaceRoot(ns, error);
  if (root.empty()) return {};
  return root + "/" + std::string(name) + std::string(suffix);
}

std::string ServiceGroupName() {
  const std::string name = Env("QUILLBECK_SERVICE_GROUP");
  return name.empty() ? std::string("quillbeck") : name;
}

ObjectAccess AccessFor(KernelNamespace ns) {
  if (ns == KernelNamespace::Local) return {0600, static_cast<gid_t>(-1)};
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  const std::string name = ServiceGroupName();
  // getgrnam_r also returns 0 when no such group exists, with found left null, so both are tested.
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return {0660, found->gr_gid};
  return {0660, static_cast<gid_t>(-1)};
}

}  // namespace platform
