/*
 * Converts time-of-day text to a platform::DateTime and back. The parsing helpers share one
 * position in the text and move it past what they accept; a parse succeeds only when that position
 * reaches the end of the text. The formatter's output is a form the parser accepts.
 */
#include "engine/profiles/ProfileTime.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace profiles {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void SkipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// One or two decimal digits.
bool ReadNumber(std::string_view text, std::size_t& pos, int& value) {
  std::size_t start = pos;
  value = 0;
  // The limit leaves a third digit unread, so "3:155" stops after 15 and fails the caller's
  // end-of-text check.
  while (pos < text.size() && pos - start < 2 && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

// "AM", "PM", "a.m.", "p.m." in any letter case. Gives 1 for AM, 2 for PM, 0 for none.
int ReadMarker(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return 0;
  const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
  if (first != 'a' && first != 'p') return 0;
  // A separate position keeps pos unchanged when no "m" follows.
  std::size_t p = pos + 1;
  if (p < text.size() && text[p] == '.') ++p;
  if (p >= text.size() || std::tolower(static_cast<unsigned char>(text[p])) != 'm') return 0;
  ++p;
  if (p < text.size() && text[p] == '.') ++p;
  pos = p;
  return first == 'a' ? 1 : 2;
}

}  // namespace

bool ParseProfileTime(std::string_view text, platform::DateTime& time) {
  std::size_t pos = 0;
  SkipBlanks(text, pos);
  int marker = ReadMarker(text, pos);
  SkipBlanks(text, pos);

  int hours = 0, minutes = 0, seconds = 0;
  if (!ReadNumber(text, pos, hours)) return false;
  if (pos >= text.size() || (text[pos] != ':' && text[pos] != '.')) return false;
  // A second separator must match the first: "3.15.00" is read, "3:15.00" is refused.
  const char separator = text[pos++];
  if (!ReadNumber(text, pos, minutes)) return false;
  if (pos < text.size() && text[pos] == separator) {
    ++pos;
    if (!ReadNumber(text, pos, seconds)) return false;
  }
  SkipBlanks(text, pos);
  if (marker == 0) marker = ReadMarker(text, pos);
  SkipBlanks(text, pos);
  if (pos != text.size()) return false;

  if (minutes > 59 || seconds > 59) return false;
  if (marker != 0) {
    // With a marker, 12:05 AM becomes 0:05, 12:05 PM stays 12:05, and 3:15 PM becomes 15:15.
    if (hours > 12) return false;
    if (marker == 1 && hours == 12) hours = 0;
    if (marker == 2 && hours < 12) hours += 12;
  } else if (hours > 23) {
    return false;
  }
  // Assigned only after every check has passed. 15:15:00 gives 54900 / 86400, about 0.635 of a
  // day.
  time = platform::DateTime((hours * 3600 + minutes * 60 + seconds) / 86400.0);
  return true;
}

std::string FormatProfileTime(platform::DateTime time) {
  const int total = time.SecondsOfDay();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace profiles
