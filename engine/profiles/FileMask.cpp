#include "engine/profiles/FileMask.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/profiles/TextHelpers.h"
#include "platform/Regex.h"
#include "platform/Text.h"

namespace profiles {

namespace {

// Reads one set item's character at p ("\" takes the next one literally). False when the pattern ends.
bool ReadSetChar(const char*& p, unsigned char& c) {
  if (*p == '\\') ++p;
  if (*p == '\0') return false;
  c = static_cast<unsigned char>(*p++);
  return true;
}

// Matches the set that starts after "[" at p against c, moving p past the closing "]".
int32_t MatchSet(const char*& p, unsigned char c) {
  bool negated = false;
  if (*p == '^') {
    negated = true;
    ++p;
  }
  bool matched = false;
  while (*p != ']') {
    unsigned char low = 0;
    if (!ReadSetChar(p, low)) return kMaskOpenSet;
    if (*p == '-') {
      ++p;
      if (*p == ']') return kMaskOpenRange;
      unsigned char high = 0;
      if (!ReadSetChar(p, high)) return kMaskOpenSet;
      if (low > high) std::swap(low, high);
      if (c >= low && c <= high) matched = true;
    } else if (c == low) {
      matched = true;
    }
  }
  ++p;  // past "]"
  return negated == matched ? 0 : 1;
}

std::string_view TrimControl(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

}  // namespace

int32_t MatchWildcardSegment(const char*& pattern, const char*& text) {
  const char* p = pattern;
  const char* s = text;
  while (*p != '\0' && *p != '*' && *s != '\0') {
    switch (*p) {
      case '\\':
        if (p[1] == '\0') return kMaskTrailingEscape;
        if (p[1] != *s) return 0;
        p += 2;
        break;
      case '?': ++p; break;
      case '[': {
        ++p;
        const int32_t result = MatchSet(p, static_cast<unsigned char>(*s));
        if (result <= 0) return result;
        break;
      }
      default:
        if (*p != *s) return 0;
        ++p;
    }
    ++s;
  }
  if (*p != '\0' && *p != '*') return 0;  // the text ran out first
  pattern = p;
  text = s;
  return 1;
}

int32_t WildcardMatch(const char* pattern, const char* text) {
  const char* p = pattern;
  const char* s = text;
  if (*p != '*') {
    const int32_t result = MatchWildcardSegment(p, s);
    if (result <= 0) return result;
  }
  while (*p != '\0') {
    while (*p == '*') ++p;
    if (*p == '\0') return 1;  // a trailing "*" takes the rest of the text

    const char* segment = p;
    std::size_t consumed = 0;
    for (const char* start = s;; ++start) {
      const char* sp = segment;
      const char* ss = start;
      const int32_t result = MatchWildcardSegment(sp, ss);
      if (result < 0) return result;
      if (result == 1) {
        consumed = static_cast<std::size_t>(ss - start);
        p = sp;
        s = ss;
        break;
      }
      if (*start == '\0') return 0;
    }
    if (*p == '\0' && *s != '\0') {
      // The last segment must lie at the end of the text; segments have a fixed length.
      s = s + std::strlen(s) - consumed;  // counted from the end: what is left may be shorter than the segment
      p = segment;
      return MatchWildcardSegment(p, s);
    }
  }
  return *s == '\0' ? 1 : 0;
}

int32_t FileMaskFault(std::string_view mask) {
  const std::string text(mask);
  const char* p = text.c_str();
  while (*p != '\0') {
    switch (*p) {
      case '\\':
        if (p[1] == '\0') return kMaskTrailingEscape;
        p += 2;
        break;
      case '[': {
        ++p;
        if (*p == ']') return kMaskEmptySet;
        // The set is read as matching reads it; which byte it is tried on does not matter.
        const int32_t result = MatchSet(p, 0);
        if (result < 0) return result;
        break;
      }
      default: ++p;
    }
  }
  return 0;
}

bool MatchFileMask(std::string_view mask, std::string_view name, bool caseSensitive) {
  if (caseSensitive) {
    return WildcardMatch(std::string(mask).c_str(), std::string(name).c_str()) == 1;
  }
  return WildcardMatch(LowerAscii(TrimControl(mask)).c_str(), LowerAscii(TrimControl(name)).c_str()) == 1;
}

std::vector<std::string> MaskListItems(std::string_view list, char separator) {
  std::vector<std::string> masks;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    std::string item = platform::Trim(std::string(list.substr(start, end - start)));
    if (!item.empty()) masks.push_back(std::move(item));
    start = end + 1;
  }
  return masks;
}

std::vector<std::string> FolderExclusionMasks(const std::string& list) {
  static const platform::Regex item("(?<=/|;!\\s).+?(?=;|/)", platform::Regex::Options{true});
  std::vector<std::string> masks;
  for (const platform::RegexMatch& match : item.FindAll(list)) {
    std::string mask = platform::Trim(match.Text());
    if (!mask.empty()) masks.push_back(std::move(mask));
  }
  return masks;
}

}  // namespace profiles
