#pragma once
// Writing servers.xml and profile export files, which hold passwords in plain text.
#include <optional>
#include <pugixml.hpp>
#include <string>

namespace profiles {

// The text SaveServersDocument writes for `doc`.
std::string ServersDocumentText(const pugi::xml_document& doc);

// Writes the document to path as UTF-8 without byte-order mark, with the declaration
// <?xml version="1.0"?>, atomically (temp file, sync, rename). The file is readable by its owner
// only (0600); with serviceMode, 0660 and group "quillbeck" when that group exists, so the service
// can read what the desktop program writes. An existing file is narrowed to that mode before the
// new content reaches it (one that another user owns must be no wider already, else it is left as
// it is and the save fails). False, with the reason in `error`, when the file could not be written;
// the old file is then untouched.
bool SaveServersDocument(const pugi::xml_document& doc, const std::string& path, bool serviceMode,
                         std::string* error = nullptr);

// The bytes of servers.xml at `path` into `bytes`, nullopt when no file has that name. False, with
// the reason in `error`, when something is there that cannot be read (platform::ReadWholeFile: a
// link, a folder, no permission).
bool ReadServersFile(const std::string& path, std::optional<std::string>& bytes, std::string* error = nullptr);

// The lock every writer of servers.xml holds from reading the file to writing it
// (platform::LockFileBeside: "servers.xml.lock" beside it), so that a writer that finds the file
// as it read it knows that no other writer's save falls between that check and its own.
class ServersFileLock {
 public:
  // Waits while another writer holds the lock.
  explicit ServersFileLock(const std::string& serversPath);
  ~ServersFileLock();
  ServersFileLock(const ServersFileLock&) = delete;
  ServersFileLock& operator=(const ServersFileLock&) = delete;

  bool Held() const { return fd_ >= 0; }
  // Why the lock could not be taken.
  const std::string& Error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace profiles
