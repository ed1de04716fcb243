#include "engine/profiles/TextHelpers.h"

#include "platform/Regex.h"

namespace profiles {

std::string ReplaceAllText(std::string_view text, std::string_view searched, std::string_view replacement) {
  if (searched.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t found; (found = text.find(searched, pos)) != std::string_view::npos; pos = found + searched.size()) {
    result.append(text.substr(pos, found - pos));
    result.append(replacement);
  }
  result.append(text.substr(pos));
  return result;
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string CollapseDoubleSlashes(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '/' && !result.empty() && result.back() == '/') continue;
    result.push_back(c);
  }
  return result;
}

void MillisecondsToHms(uint32_t milliseconds, uint16_t& hours, uint16_t& minutes, uint16_t& seconds) {
  hours = static_cast<uint16_t>(milliseconds / 3600000u);
  minutes = static_cast<uint16_t>(milliseconds % 3600000u / 60000u);
  seconds = static_cast<uint16_t>(milliseconds % 60000u / 1000u);
}

void SplitUrl(std::string_view url, std::string& host, std::string& path) {
  // Every part is optional, so the pattern always matches at the start. The scheme needs its
  // "://" (else "10.0.0.1/pub" would lose its host to it), and the user information cannot reach
  // past the first "/" (else an "@" in the path would swallow the host).
  static const platform::Regex pattern(
      "^(?:(?P<scheme>[A-Za-z0-9_+.-]{1,8})://)?"
      "(?:(?P<userinfo>[^/]*)@)?"
      "(?:\\[(?P<ipv6>[^\\]/]*)\\]|(?P<host>[^/?#:]*))"
      "(?::(?P<port>[0-9]*))?"
      "(?P<path>/[^?#]*)?"
      "(?:\\?(?P<query>[^#]*))?"
      "(?:#(?P<fragment>.*))?",
      {.caseless = true});
  const auto match = pattern.MatchAt(url);
  if (!match) return;
  host = match->Matched("ipv6") ? match->Group("ipv6") : match->Group("host");
  path = match->Group("path");
}

std::string ExtractPathToLastDelimiter(std::string_view text, std::string_view delimiters) {
  const std::size_t last = text.find_last_of(delimiters);
  if (last == std::string_view::npos) return {};
  return std::string(text.substr(0, last + 1));
}

namespace {

// The length of the control or direction-changing character that starts at name[at] (UTF-8), or
// 0: C0 controls and DEL, C1 controls, and the marks, embeddings, overrides and isolates that turn
// the order a terminal shows text in (an administrator's ls or tail -f would print them raw).
// Called only where a character starts (see CharacterLengthAt).
size_t ControlCharacterAt(std::string_view name, size_t at) {
  const auto byte = [&](size_t i) { return at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0u; };
  if (byte(0) < 0x20 || byte(0) == 0x7F) return 1;
  // A lone byte 0x80 to 0x9F (no UTF-8 character starts with one): a terminal reading 8-bit text
  // takes it as a C1 control (0x9B is CSI).
  if (byte(0) >= 0x80 && byte(0) <= 0x9F) return 1;
  if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;  // U+0080 to U+009F
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;                     // U+061C
  if (byte(0) == 0xE2 && byte(1) == 0x80 &&
      (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE)))
    return 3;  // U+200E, U+200F, U+202A to U+202E
  if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;  // U+2066 to U+2069
  return 0;
}

// The length of the character at name[at]: a well-formed UTF-8 sequence is one character, so its
// continuation bytes (0x80 to 0xBF) are never taken for lone C1 bytes; any other byte stands alone.
size_t CharacterLengthAt(std::string_view name, size_t at) {
  const auto byte = [&](size_t i) { return at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0u; };
  const auto continuation = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF && continuation(1)) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    if (continuation(1, low, high) && continuation(2)) return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    if (continuation(1, low, high) && continuation(2) && continuation(3)) return 4;
  }
  return 1;
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == ".") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  for (size_t at = 0; at < name.size(); at += CharacterLengthAt(name, at))
    if (ControlCharacterAt(name, at) > 0) return false;
  return name.find("..") == std::string_view::npos;
}

std::string SafeFileName(std::string_view name) {
  std::string result;
  result.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const char c = name[at];
    if (const size_t control = ControlCharacterAt(name, at); control > 0) {
      result.push_back('_');
      at += control;
      continue;
    }
    if (const size_t length = CharacterLengthAt(name, at); length > 1) {
      result.append(name.substr(at, length));
      at += length;
      continue;
    }
    ++at;
    const bool separator = c == '/' || c == '\\';
    const bool second_dot = c == '.' && !result.empty() && result.back() == '.';
    if (second_dot) {
      result.back() = '_';
      result.push_back('_');
    } else {
      result.push_back(separator ? '_' : c);
    }
  }
  if (result == ".") result = "_";
  return result;
}

}  // namespace profiles
