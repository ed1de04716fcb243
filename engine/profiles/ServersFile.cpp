#include "engine/profiles/ServersFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/AtomicFile.h"
#include "platform/KernelNames.h"
#include "platform/LastError.h"

namespace profiles {

bool SaveServersDocument(const pugi::xml_document& doc, const std::string& path, bool serviceMode,
                         std::string* error) {
  std::ostringstream text;
  doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);

  const platform::ObjectAccess access =
      platform::AccessFor(serviceMode ? platform::KernelNamespace::Global : platform::KernelNamespace::Local);
  // A file left readable by an older version is narrowed first, so the new passwords never sit
  // in a file that others can read; the atomic writer keeps an existing file's mode. Only the
  // owner may change the mode: another member of the service's group may still replace a file
  // that grants nothing beyond the shared mode.
  if (::chmod(path.c_str(), access.mode) != 0 && errno != ENOENT) {
    const int code = errno;
    struct stat st {};
    const bool narrowEnough =
        code == EPERM && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777 & ~access.mode) == 0;
    if (!narrowEnough) {
      if (error) *error = "Unable to set the mode of " + path + ": " + platform::ErrorText(code);
      return false;
    }
  }
  if (!platform::WriteFileAtomic(path, text.str(), error, access.mode)) return false;
  // A new file got the mode less the umask; give it exactly the mode and the group.
  if (::chmod(path.c_str(), access.mode) != 0) {
    if (error) *error = "Unable to set the mode of " + path + ": " + platform::LastErrorText();
    return false;
  }
  if (access.group != static_cast<gid_t>(-1)) (void)::chown(path.c_str(), static_cast<uid_t>(-1), access.group);
  return true;
}

}  // namespace profiles
