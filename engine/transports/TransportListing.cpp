#include "engine/transports/TransportListing.h"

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

TransportListing::Record TransportListing::Pack(const TransportListingItem& item, const Record* same_name) {
  Data& d = *data_;
  Record r{};
  if (same_name) {
    r.name_at = same_name->name_at;
    r.name_size = same_name->name_size;
  } else {
    // The listings' own bounds (a few hundred megabytes) keep far below this.
    if (d.names.size() + item.name.size() > std::numeric_limits<uint32_t>::max())
      throw std::length_error("The listing's names exceed 4 GiB");
    r.name_at = static_cast<uint32_t>(d.names.size());
    r.name_size = static_cast<uint32_t>(item.name.size());
    d.names += item.name;
  }
  r.size = item.size;
  r.time = item.time.Value();
  r.permissions = TextIndex(item.permissions);
  r.zone_slack_minutes = item.zone_slack_minutes;
  r.flags = static_cast<uint8_t>((item.is_dir ? kDir : 0) | (item.kind_unknown ? kKindUnknown : 0) |
                                 (item.is_link ? kLink : 0) | (item.special ? kSpecial : 0) |
                                 (item.size_approximate ? kSizeApproximate : 0) | (item.date_only ? kDateOnly : 0) |
                                 (item.zone_unknown ? kZoneUnknown : 0));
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
  const Record& r = At(index);
  return std::string_view(data_->names).substr(r.name_at, r.name_size);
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
