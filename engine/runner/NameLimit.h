#pragma once
// Names the engine makes beside a user's file (a partial download, a backup, a temporary
// destination): the user's name with a suffix added. A folder takes names up to a length; a made
// name that would pass it keeps its whole suffix and a shorter part of the user's name.
#include <cstddef>
#include <string>
#include <string_view>

namespace runner {

// The longest name servers' file systems usually take, in bytes; no protocol here tells a
// server's own.
inline constexpr std::size_t kRemoteNameLimit = 255;

// The longest name (in bytes) that the local folder holding `path` takes; kRemoteNameLimit, the
// usual one, when the folder cannot tell.
std::size_t LocalNameLimit(const std::string& path);

// `path` with `suffix` added to its file name. Where that name would pass `limit` bytes, the part
// taken from `path`'s name loses its last characters (whole UTF-8 characters) until it fits; the
// suffix stays whole. A suffix that leaves no room at all is added as it is.
std::string NameWithSuffix(const std::string& path, std::string_view suffix, std::size_t limit);

}  // namespace runner
