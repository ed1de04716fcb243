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

}  // namespace platform
