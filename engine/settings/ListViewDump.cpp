/*
 * Converts the file-type list between FileTypeItem rows, a little-endian byte dump and the
 * hexadecimal text that carries the dump. Saving runs EncodeListViewDump and then EncodeHexText;
 * loading runs DecodeHexText and then DecodeListViewDump, with Captions for callers that need just
 * the extensions. Damaged input is not an error: each decoder hands on what it read before the
 * first bad digit or short field, and the complete flag of the dump decoder is the one sign of a
 * shortfall.
 */
#include "engine/settings/ListViewDump.h"

#include <algorithm>

namespace settings {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr size_t kMaxCount = 65535;

void PutU16(std::vector<uint8_t>& out, size_t value) {
  value = std::min(value, kMaxCount);
  out.push_back(static_cast<uint8_t>(value & 0xff));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// The clamped length is both the prefix and the number of bytes copied, so a reader stays in step
// with the next field even when a text was cut.
void PutText(std::vector<uint8_t>& out, const std::string& text) {
  const size_t length = std::min(text.size(), kMaxCount);
  PutU16(out, length);
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

// Little-endian reader over a dump that refuses to read past its end.
class DumpReader {
 public:
  explicit DumpReader(const std::vector<uint8_t>& dump) : dump_(dump) {}
  bool Skip(size_t count) {
    // pos_ never passes the end, so this difference is the number of bytes left and cannot wrap,
    // as pos_ + count could.
    if (dump_.size() - pos_ < count) return false;
    pos_ += count;
    return true;
  }
  bool U16(uint32_t& value) {
    if (dump_.size() - pos_ < 2) return false;
    value = dump_[pos_] | (dump_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool I32(int32_t& value) {
    if (dump_.size() - pos_ < 4) return false;
    uint32_t bits = 0;
    // Widening to unsigned before the shift keeps a top byte of 0x80 or more out of the sign bit
    // of an int; FF FF FF FF gives -1.
    for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(dump_[pos_ + k]) << (8 * k);
    value = static_cast<int32_t>(bits);
    pos_ += 4;
    return true;
  }
  bool Text(std::string& text) {
    uint32_t length = 0;
    // On failure the length may already be consumed, so the caller has to stop reading after a
    // false.
    if (!U16(length) || dump_.size() - pos_ < length) return false;
    text.assign(reinterpret_cast<const char*>(dump_.data() + pos_), length);
    pos_ += length;
    return true;
  }

 private:
  const std::vector<uint8_t>& dump_;
  size_t pos_ = 0;
};

}  // namespace

std::string EncodeHexText(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::vector<uint8_t> DecodeHexText(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::vector<uint8_t> EncodeListViewDump(const std::vector<FileTypeItem>& items) {
  std::vector<uint8_t> dump = {'L', 'V', 'F'};
  const size_t count = std::min(items.size(), kMaxCount);
  PutU16(dump, count);
  for (size_t i = 0; i < count; ++i) {
    const FileTypeItem& item = items[i];
    const size_t subItems = std::min(item.subItems.size(), kMaxCount);
    PutU16(dump, subItems);
    const auto image = static_cast<uint32_t>(item.image);
    for (int k = 0; k < 4; ++k) dump.push_back(static_cast<uint8_t>(image >> (8 * k)));
    PutText(dump, item.caption);
    for (size_t s = 0; s < subItems; ++s) PutText(dump, item.subItems[s]);
  }
  return dump;
}

std::vector<FileTypeItem> DecodeListViewDump(const std::vector<uint8_t>& dump, bool* complete) {
  std::vector<FileTypeItem> items;
  if (complete) *complete = false;
  if (dump.empty()) {
    if (complete) *complete = true;
    return items;
  }
  DumpReader reader(dump);
  uint32_t count = 0;
  // The shortest complete dump is five bytes, the tag and a count of zero.
  if (!reader.Skip(3) || !reader.U16(count)) return items;
  for (uint32_t i = 0; i < count; ++i) {
    FileTypeItem item;
    uint32_t subItems = 0;
    // The counts from the dump only limit the loops; the first short read ends them, and the item
    // in progress is dropped.
    if (!reader.U16(subItems) || !reader.I32(item.image) || !reader.Text(item.caption)) return items;
    for (uint32_t s = 0; s < subItems; ++s) {
      std::string text;
      if (!reader.Text(text)) return items;
      item.subItems.push_back(std::move(text));
    }
    items.push_back(std::move(item));
  }
  if (complete) *complete = true;
  return items;
}

// Without a zero byte, find gives npos and substr keeps the whole caption.
std::vector<std::string> Captions(const std::vector<FileTypeItem>& items) {
  std::vector<std::string> captions;
  captions.reserve(items.size());
  // An extension ends at a zero byte, as the 8-bit texts it came from did.
  for (const FileTypeItem& item : items) captions.push_back(item.caption.substr(0, item.caption.find('\0')));
  return captions;
}

}  // namespace settings
