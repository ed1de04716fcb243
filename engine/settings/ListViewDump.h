#pragma once
// The file-type list of settings.xml (`tune_ext_list`): a `ListViewDump` byte layout stored as
// upper-case hexadecimal text. Layout, little-endian, no padding: the tag "LVF", a 16-bit item
// count, then per item a 16-bit sub-item count, a 32-bit image index, a 16-bit caption length and
// the caption, then per sub-item a 16-bit length and the text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// One row of the file-type list: the extension as typed, its icon index and its texts (the first
// sub-item is the description).
struct FileTypeItem {
  std::string caption;
  int32_t image = -1;
  std::vector<std::string> subItems;
  bool operator==(const FileTypeItem&) const = default;
};

// Two upper-case hexadecimal digits per byte.
std::string EncodeHexText(const std::vector<uint8_t>& bytes);

// Bytes of a hexadecimal text, either case. Decoding stops at the first character that is not a
// hexadecimal digit; an odd last digit is dropped.
std::vector<uint8_t> DecodeHexText(std::string_view text);

// The dump of `items`. Counts and lengths beyond 65,535 are cut to that (the dialog never makes such
// a list).
std::vector<uint8_t> EncodeListViewDump(const std::vector<FileTypeItem>& items);

// The items of a dump; the tag is not examined. An empty dump holds no items. A dump that ends
// before its counts are satisfied gives the items read completely so far and clears `complete`;
// nothing is ever read past its end.
std::vector<FileTypeItem> DecodeListViewDump(const std::vector<uint8_t>& dump, bool* complete = nullptr);

// The captions of `items`, in order, each up to a zero byte (the main window's file-type list,
// the engine's ASCII types).
std::vector<std::string> Captions(const std::vector<FileTypeItem>& items);

}  // namespace settings
