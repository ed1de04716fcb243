#pragma once
// AppendTrustFileLine: adds one line to a file of trusted keys or certificates (known_hosts lines,
// tkcerts.dat lines) so that two writers never lose each other's lines.

#include <string>

namespace net {

// Written to a temporary file in the same folder, synced and renamed over the old one, under an
// exclusive lock held on file + ".lock". In a folder shared by its group (platform::SharedFolderAccess,
// the service's data folder) the file and its lock are the group's (0660); elsewhere the file is
// 0644 and the lock 0600. Returns false with error filled when the file could not be written.
bool AppendTrustFileLine(const std::string& file, const std::string& line, std::string& error);

}  // namespace net
