#pragma once
// AppendTrustFileLine: adds one line to a file of trusted keys or certificates (known_hosts lines,
// tkcerts.dat lines) so that two writers never lose each other's lines.

#include <string>

namespace net {

// Written to a temporary file in the same folder, synced and renamed over the old one, under an
// exclusive lock held on file + ".lock". Returns false with error filled when the file could not
// be written.
bool AppendTrustFileLine(const std::string& file, const std::string& line, std::string& error);

}  // namespace net
