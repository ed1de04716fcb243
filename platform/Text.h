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
// UTF-8 sequence (an 8-bit terminal's CSI) as "\x9B"; the line and paragraph separators (U+2028,
// U+2029) and the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069) as "\u202E". So no escape sequence, bell or carriage return reaches a terminal or viewer
// that shows the log, no text can start a line of its own, and no name shows reversed. With
// `keepLineBreaks`, "\n", "\r\n" and tab stay (a log's own line structure).
std::string EscapeControlCharacters(std::string_view text, bool keepLineBreaks = false);

// The longest line a log keeps whole.
inline constexpr size_t kLogLineBytes = 4096;
// `line` for a log: its first `maxBytes` (never cut inside a UTF-8 character), then
// "... N more bytes" for the rest, so that no reply or listing line fills a log alone.
std::string CutLogLine(std::string_view line, size_t maxBytes = kLogLineBytes);
// A name too long to be shown whole, as a log line names it: its first `keepBytes` (never cut
// inside a UTF-8 character), "..." and its length, as "report-2024... (65536 bytes)". A name of
// at most keepBytes is given whole.
std::string ShortenedName(std::string_view name, size_t keepBytes = 40);

// How many bytes at the start of a file decide whether it is 8-bit text (IsEightBitText): a
// transfer in text mode looks at these before it converts a line end.
inline constexpr std::size_t kTextSampleBytes = 8192;

// Whether `start`, the first bytes of a file (up to kTextSampleBytes), can be 8-bit text, whose
// line ends a text-mode transfer may convert: false when it opens with a UTF-16 or UTF-32 byte
// order mark or holds a NUL byte. In such a file a 0x0A byte need not be a line end (it is half
// of a UTF-16 character, or part of a binary value), so only a byte-for-byte copy keeps it.
inline bool IsEightBitText(std::string_view start) {
  const auto opens_with = [&](std::string_view mark) { return start.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  if (opens_with("\xFF\xFE"sv) || opens_with("\xFE\xFF"sv) || opens_with("\x00\x00\xFE\xFF"sv)) return false;
  return start.substr(0, kTextSampleBytes).find('\0') == std::string_view::npos;
}

}  // namespace platform
