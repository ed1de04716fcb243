#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>

namespace platform {

// The text without leading and trailing blanks and control characters (every byte up to 32).
inline std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(begin, end - begin));
}

// `text` as one safe log or journal line, for every line that carries text from outside (a remote
// name, a reply, a listing line, a profile field): the C0 controls and DEL as "\x1B"; the C1
// controls UTF-8 encoded (U+0080 to U+009F) as "\u009B" and as single bytes 0x80 to 0x9F outside a
// UTF-8 sequence (an 8-bit terminal's CSI) as "\x9B"; the bidirectional embeddings, overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069) as "\u202E". So no escape sequence, bell or carriage
// return reaches a terminal or viewer that shows the log, no text can start a line of its own, and
// no name shows reversed. With `keepLineBreaks`, "\n", "\r\n" and tab stay (a log's own line
// structure).
std::string EscapeControlCharacters(std::string_view text, bool keepLineBreaks = false);

}  // namespace platform
