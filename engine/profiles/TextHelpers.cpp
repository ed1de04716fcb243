#include "engine/profiles/TextHelpers.h"

namespace profiles {

std::string ReplaceAllText(std::string_view text, std::string_view searched, std::string_view replacement) {
  if (searched.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t found; (found = text.find(searched, pos)) != std::string_view::npos;
       pos = found + searched.size()) {
    result.append(text.substr(pos, found - pos));
    result.append(replacement);
  }
  result.append(text.substr(pos));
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

std::string ExtractPathToLastDelimiter(std::string_view text, std::string_view delimiters) {
  const std::size_t last = text.find_last_of(delimiters);
  if (last == std::string_view::npos) return {};
  return std::string(text.substr(0, last + 1));
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == ".") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::string SafeFileName(std::string_view name) {
  std::string result;
  result.reserve(name.size());
  for (char c : name) {
    const bool separator = c == '/' || c == '\\' || c == '\0';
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
