#include "engine/transports/TransportListing.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>

TransportListing::Data& TransportListing::Own() {
  if (!data_) {
    data_ = std::make_shared<Data>();
  } else if (data_.use_count() > 1) {
    data_ = std::make_shared<Data>(*data_);
  } else {
    // The last other holder let go on its own thread: what it read happened before this change.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *data_;
}

uint32_t TransportListing::TextIndex(const std::string& text) {
  Data& d = *data_;
  const auto found = d.text_index.find(text);
  if (found != d.text_index.end()) return found->second;
  const auto index = static_cast<uint32_t>(d.texts.size());
  d.texts.push_back(text);
  d.text_index.emplace(text, index);
  return index;
}

uint32_t TransportListing::TextIndexOf(const Record& r) const {
  const uint32_t text = r.flags_and_text >> 7;
  return text == kWideText ? data_->wide_texts.at(r.name_at) : text;
}

const std::string& TransportListing::Permissions(size_t index) const { return data_->texts[TextIndexOf(At(index))]; }

TransportListing::Record TransportListing::Pack(const TransportListingItem& item, const Record* same_name) {
  Data& d = *data_;
  Record r{};
  if (same_name) {
    r.name_at = same_name->name_at;
  } else {
    // The listings' own bounds (a few hundred megabytes) keep far below this (a length takes at
    // most 10 bytes).
    if (d.names.size() + item.name.size() + 10 > std::numeric_limits<uint32_t>::max())
      throw std::length_error("The listing's names exceed 4 GiB");
    r.name_at = static_cast<uint32_t>(d.names.size());
    // The length, 7 bits a byte, low bits first; the high bit says another byte follows.
    for (size_t length = item.name.size();; length >>= 7) {
      d.names += static_cast<char>((length & 0x7F) | (length >= 0x80 ? 0x80 : 0));
      if (length < 0x80) break;
    }
    d.names += item.name;
  }
  r.size = item.size;
  r.time = item.time.Value();
  const uint32_t text = TextIndex(item.permissions);
  if (text >= kWideText) d.wide_texts[r.name_at] = text;
  r.zone_slack_minutes = item.zone_slack_minutes;
  const unsigned flags = (item.is_dir ? kDir : 0) | (item.kind_unknown ? kKindUnknown : 0) |
                         (item.is_link ? kLink : 0) | (item.special ? kSpecial : 0) |
                         (item.size_approximate ? kSizeApproximate : 0) | (item.date_only ? kDateOnly : 0) |
                         (item.zone_unknown ? kZoneUnknown : 0);
  r.flags_and_text = static_cast<uint16_t>(flags | (std::min(text, kWideText) << 7));
  return r;
}

void TransportListing::push_back(const TransportListingItem& item) {
  Data& d = Own();
  const Record r = Pack(item, nullptr);
  if (d.count % kBlock == 0) d.blocks.emplace_back().reserve(kBlock);
  d.blocks.back().push_back(r);
  ++d.count;
}

void TransportListing::Replace(size_t index, const TransportListingItem& item) {
  Own();
  const bool same_name = Name(index) == item.name;
  MutableAt(index) = Pack(item, same_name ? &At(index) : nullptr);
}

void TransportListing::Erase(size_t index) {
  Data& d = Own();
  for (size_t i = index; i + 1 < d.count; ++i) MutableAt(i) = At(i + 1);
  d.blocks.back().pop_back();
  if (d.blocks.back().empty()) d.blocks.pop_back();
  --d.count;
}

std::string_view TransportListing::Name(size_t index) const {
  const std::string_view names = data_->names;
  size_t at = At(index).name_at, length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(names[at++]);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return names.substr(at, length);
}

TransportListingItem TransportListing::Item(size_t index) const {
  TransportListingItem item;
  item.name = std::string(Name(index));
  item.is_dir = IsDir(index);
  item.kind_unknown = KindUnknown(index);
  item.is_link = IsLink(index);
  item.special = Special(index);
  item.size = Size(index);
  item.size_approximate = SizeApproximate(index);
  item.time = Time(index);
  item.date_only = DateOnly(index);
  item.zone_unknown = ZoneUnknown(index);
  item.zone_slack_minutes = ZoneSlackMinutes(index);
  item.permissions = Permissions(index);
  return item;
}
