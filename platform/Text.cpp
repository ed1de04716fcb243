#include "platform/Text.h"

namespace platform {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscape(std::string& out, const char* prefix, char32_t value, int digits) {
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The code point of the well-formed UTF-8 sequence starting at `at` (no overlong form, no
// surrogate, at most U+10FFFF) and its length; length 0 when none starts there.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};
Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  char32_t code = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length};
}

// C1 controls, the line and paragraph separators (a viewer starts a new line at them) and the
// bidirectional embeddings, overrides and isolates.
bool IsC1SeparatorOrDirectionControl(char32_t code) {
  return (code >= 0x80 && code <= 0x9F) || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      const bool lineBreak = c == '\n' || c == '\t' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
      if ((c < 0x20 || c == 0x7F) && !(keepLineBreaks && lineBreak))
        AppendEscape(out, "\\x", c, 2);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    const Decoded decoded = DecodeUtf8(text, i);
    if (decoded.length == 0) {
      // A byte of no UTF-8 sequence (text in an 8-bit encoding): its C1 range is written out.
      if (c <= 0x9F)
        AppendEscape(out, "\\x", c, 2);
      else
        out += static_cast<char>(c);
      ++i;
    } else {
      if (IsC1SeparatorOrDirectionControl(decoded.code))
        AppendEscape(out, "\\u", decoded.code, 4);
      else
        out.append(text.substr(i, decoded.length));
      i += decoded.length;
    }
  }
  return out;
}

namespace {
// Where `text` may be cut at or before `at` without splitting a UTF-8 character (at most three
// continuation bytes back).
size_t CharacterCut(std::string_view text, size_t at) {
  for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back) --at;
  return at;
}
}  // namespace

std::string CutLogLine(std::string_view line, size_t maxBytes) {
  if (line.size() <= maxBytes) return std::string(line);
  const size_t cut = CharacterCut(line, maxBytes);
  return std::string(line.substr(0, cut)) + " ... " + std::to_string(line.size() - cut) + " more bytes";
}

std::string ShortenedName(std::string_view name, size_t keepBytes) {
  if (name.size() <= keepBytes) return std::string(name);
  return std::string(name.substr(0, CharacterCut(name, keepBytes))) + "... (" + std::to_string(name.size()) +
         " bytes)";
}

}  // namespace platform
