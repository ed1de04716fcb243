#include "engine/profiles/CustomFtpServer.h"

#include <algorithm>

namespace profiles {

namespace {

// The longest prefix of text, at most max bytes, that does not end inside a UTF-8 character.
std::size_t Utf8PrefixLength(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t length = max;
  // Step back over continuation bytes (10xxxxxx) to the start of the character that was cut.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

}  // namespace

Bookmark MakeBookmark(std::string_view text) {
  Bookmark bookmark{};
  // A zero byte inside the text would end it early anyway; copy up to it.
  text = text.substr(0, text.find('\0'));
  const std::size_t length = Utf8PrefixLength(text, kMaxBookmarkLength);
  std::copy_n(text.data(), length, bookmark.data());
  return bookmark;
}

std::string BookmarkText(const Bookmark& bookmark) {
  const auto end = std::find(bookmark.begin(), bookmark.end(), '\0');
  return std::string(bookmark.begin(), end);
}

void CustomFtpServer::ClearRules() {
  rules.clear();
  rules.shrink_to_fit();
}

}  // namespace profiles
