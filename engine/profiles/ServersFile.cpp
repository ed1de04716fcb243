/*
 * Turns a servers.xml document into text and saves it, reads the raw file back, and holds the
 * writers' lock for the lifetime of an object. Saving does not take the lock itself, so a caller
 * must hold a ServersFileLock around its read and save.
 */
#include "engine/profiles/ServersFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/AtomicFile.h"

namespace profiles {

std::string ServersDocumentText(const pugi::xml_document& doc) {
  std::ostringstream text;
  doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return text.str();
}

bool SaveServersDocument(const pugi::xml_document& doc, const std::string& path, bool serviceMode, std::string* error) {
  return platform::WriteSecretFileAtomic(path, ServersDocumentText(doc), serviceMode, error);
}

bool ReadServersFile(const std::string& path, std::optional<std::string>& bytes, std::string* error) {
  struct stat st {};
  // lstat does not follow links, so a dangling link does not count as a missing file. Other lstat
  // errors go on to ReadWholeFile.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    bytes.reset();
    return true;
  }
  bytes = platform::ReadWholeFile(path, error);
  return bytes.has_value();
}

ServersFileLock::ServersFileLock(const std::string& serversPath)
    : fd_(platform::LockFileBeside(serversPath, &error_)) {}

ServersFileLock::~ServersFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace profiles
