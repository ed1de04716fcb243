#pragma once
// Bounds on what a server can make the engine hold. Every worker shares one process, so a server
// that misbehaves must not take the memory the other tasks need: past a bound the operation fails.

#include <cstddef>
#include <string>

namespace net {

// What one line or entry costs besides its text (the string object), so that a flood of empty
// lines counts as well.
constexpr size_t kTextCost = 32;
// Longest line of a command reply.
constexpr size_t kMaxReplyLine = 64 * 1024;
// One whole reply (FTP, SMTP, POP3), its lines counted with kTextCost each.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;
// The replies to one batch of commands sent ahead together (each an answer of a few dozen bytes),
// counted the same way: a batch of long replies is refused rather than held.
constexpr size_t kMaxAheadBytes = 256 * 1024;
// One folder listing (FTP listing text, SFTP entries), counted the same way: a folder of a million
// entries fits, an endless listing fails.
constexpr size_t kMaxListingBytes = 256 * 1024 * 1024;

// A bound for messages: "256 MiB", "4 KiB", "100 bytes".
inline std::string LimitText(size_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace net
