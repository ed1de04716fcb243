/*
 * Packs the entries of a folder listing into fixed records and unpacks them on reading, sharing
 * storage between copies until one of them changes. An added entry passes through Own, which makes
 * data_ present and unshared, then Pack, which places its name, its texts and whatever does not
 * fit a record, and ends in the last block. Blocks and name chunks are shared apart from Data, so
 * they get a check of their own before a write. After clear the former listing is held weakly, and
 * recurring names and full blocks are taken from it rather than stored twice.
 */
#include "engine/transports/TransportListing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

// Copying Data copies the pointers to blocks and name chunks, not their contents; OwnBlock and
// AddName part from those later, when one is written. push_back, Replace and Erase call this
// first, since the helpers use data_ without a null check.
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

uint32_t TransportListing::TextIndex(const Texts& texts) {
  Data& d = *data_;
  const auto found = d.text_index.find(texts);
  if (found != d.text_index.end()) return found->second;
  const auto index = static_cast<uint32_t>(d.texts.size());
  d.texts.push_back(texts);
  d.text_index.emplace(texts, index);
  return index;
}

const TransportListing::Texts& TransportListing::TextOf(const Record& r) const {
  const uint32_t text = r.flags_and_text >> 7;
  return data_->texts[text == kWideText ? data_->wide_texts.at(r.name_at) : text];
}

const std::string& TransportListing::Permissions(size_t index) const { return TextOf(At(index)).permissions; }

namespace {

uint64_t Field40(uint32_t low, uint8_t high) { return (uint64_t{high} << 32) | low; }

}  // namespace

int64_t TransportListing::Size(size_t index) const {
  const Record& r = At(index);
  const uint64_t size = Field40(r.size_low, r.size_high);
  // The mark cannot be mistaken for a size: Pack keeps a size of exactly 2^40 - 1 whole as well.
  return size == kWide ? data_->wide_sizes.at(r.name_at) : static_cast<int64_t>(size);
}

platform::DateTime TransportListing::Time(size_t index) const {
  const Record& r = At(index);
  const uint64_t time = Field40(r.time_low, r.time_high);
  if (time == kWide) return platform::DateTime(data_->wide_times.at(r.name_at));
  // The 40 bits' sign taken back.
  const auto seconds = static_cast<int64_t>(time << 24) >> 24;
  return platform::DateTime::FromWholeSeconds(seconds);
}

void TransportListing::clear() {
  std::weak_ptr<const Data> before;
  // Data nobody else holds dies at the reset below, so only a shared one with entries can serve as
  // the source.
  if (data_ && data_.use_count() > 1 && data_->count > 0)
    before = data_;
  else if (data_)
    before = data_->previous;  // cleared again before any entry came
  data_.reset();
  const std::shared_ptr<const Data> held = before.lock();
  // With no holder left data_ stays null, which size() reads as empty.
  if (!held) return;
  data_ = std::make_shared<Data>();
  data_->previous = std::move(before);
  data_->names.resize(held->names.size());  // its chunks' places, kept for them
}

std::optional<uint32_t> TransportListing::TakeUpName(const std::string& name) {
  Data& d = *data_;
  const std::shared_ptr<const Data> before = d.previous.lock();
  if (!before) return std::nullopt;
  // A few places on: entries removed since, or renamed, leave the rest still found.
  constexpr size_t kLookAhead = 4;
  // With previous_at 10, entries 10 to 13 are compared. A name found at 12 moves the start to 13,
  // so no former entry is taken twice and name_at stays unique to one entry, as the wide maps
  // need. A miss leaves the start alone, so a newly inserted name does not spoil the search for
  // those after it.
  for (size_t at = d.previous_at; at < std::min(d.previous_at + kLookAhead, before->count); ++at) {
    const uint32_t name_at = RecordIn(*before, at).name_at;
    if (NameIn(*before, name_at) != name) continue;
    d.previous_at = at + 1;
    const uint32_t chunk = name_at >> kChunkBits;
    // The chunk goes in at the index it has there, so name_at works unchanged here; the shared
    // pointer keeps the bytes alive once the former listing is gone.
    if (!d.names[chunk]) d.names[chunk] = before->names[chunk];
    return name_at;
  }
  return std::nullopt;
}

uint32_t TransportListing::AddName(const std::string& name) {
  if (const std::optional<uint32_t> taken = TakeUpName(name)) return *taken;
  Data& d = *data_;
  // The length, 7 bits a byte, low bits first; the high bit says another byte follows.
  std::string length;
  // A length of 200 becomes the bytes 0xC8 0x01: the low seven bits, 72, with the high bit set,
  // then 1. NameIn reads back 72 + (1 << 7).
  for (size_t left = name.size();; left >>= 7) {
    length += static_cast<char>((left & 0x7F) | (left >= 0x80 ? 0x80 : 0));
    if (left < 0x80) break;
  }
  const size_t bytes = length.size() + name.size();
  // A chunk grows to kChunk at most (a longer name has one of its own), and only while this
  // listing alone holds it.
  std::string* chunk = d.own_chunk ? d.names[d.own_chunk - 1].get() : nullptr;
  // Appending may move bytes that another listing reads, so a shared chunk is left as it is and a
  // new one started. As bytes is at least 1, a name starts below kChunk and its offset fits
  // kChunkBits.
  if (!chunk || d.names[d.own_chunk - 1].use_count() > 1 || chunk->size() + bytes > kChunk) {
    // name_at has 12 bits left for the chunk index, hence 4096 chunks at most, the places kept by
    // clear included.
    if (d.names.size() >= (size_t{1} << (32 - kChunkBits))) throw std::length_error("The listing's names exceed 4 GiB");
    d.names.push_back(std::make_shared<std::string>());
    d.own_chunk = d.names.size();
    chunk = d.names.back().get();
  }
  std::atomic_thread_fence(std::memory_order_acquire);  // as in Own()
  if (chunk->size() + bytes > chunk->capacity()) {
    // Into a string of its own: a reserve of the chunk itself may double its room past kChunk.
    std::string grown;
    grown.reserve(std::max(chunk->size() + bytes, std::min(kChunk, 2 * chunk->capacity())));
    grown = *chunk;
    chunk->swap(grown);
  }
  const auto at = static_cast<uint32_t>(((d.own_chunk - 1) << kChunkBits) | chunk->size());
  *chunk += length;
  *chunk += name;
  return at;
}

// The name comes first because name_at is the key of the wide maps. With same_name an older wide
// value may stay in a map; it is not read once the record's field no longer holds the mark.
TransportListing::Record TransportListing::Pack(const TransportListingItem& item, const Record* same_name) {
  Data& d = *data_;
  Record r{};
  r.name_at = same_name ? same_name->name_at : AddName(item.name);
  const uint64_t size = item.size >= 0 && static_cast<uint64_t>(item.size) < kWide ? item.size : kWide;
  if (size == kWide) d.wide_sizes[r.name_at] = item.size;
  r.size_low = static_cast<uint32_t>(size);
  r.size_high = static_cast<uint8_t>(size >> 32);
  const std::optional<long long> seconds = item.time.WholeSeconds();
  // Whole seconds that fit 40 bits in two's complement (the mark's pattern is -1: kept whole).
  constexpr long long kLimit = (1LL << 39) - 1;
  const bool fits = seconds && *seconds >= -kLimit && *seconds < kLimit && *seconds != -1;
  const uint64_t time = fits ? static_cast<uint64_t>(*seconds) & kWide : kWide;
  if (!fits) d.wide_times[r.name_at] = item.time.Value();
  r.time_low = static_cast<uint32_t>(time);
  r.time_high = static_cast<uint8_t>(time >> 32);
  const uint32_t text = TextIndex({item.permissions, item.zone_slack_minutes});
  // Indexes 0 to 510 fit the record; 511 is the mark itself, so it goes to the map just as 600
  // does.
  if (text >= kWideText) d.wide_texts[r.name_at] = text;
  const unsigned flags = (item.is_dir ? kDir : 0) | (item.kind_unknown ? kKindUnknown : 0) |
                         (item.is_link ? kLink : 0) | (item.special ? kSpecial : 0) |
                         (item.size_approximate ? kSizeApproximate : 0) | (item.date_only ? kDateOnly : 0) |
                         (item.zone_unknown ? kZoneUnknown : 0);
  r.flags_and_text = static_cast<uint16_t>(flags | (std::min(text, kWideText) << 7));
  return r;
}

TransportListing::Block* TransportListing::OwnBlock(size_t block) {
  std::shared_ptr<Block>& held = data_->blocks[block];
  if (held.use_count() > 1)
    held = std::make_shared<Block>(*held);
  else
    std::atomic_thread_fence(std::memory_order_acquire);  // as in Own()
  return held.get();
}

// Text indexes and kWide marks in a shared block are looked up in each listing's own texts and
// wide maps, so sharing records does not mix up what lies beside them.
void TransportListing::TakeUpBlock() {
  Data& d = *data_;
  const std::shared_ptr<const Data> before = d.previous.lock();
  const size_t block = d.blocks.size() - 1;
  if (!before || before->blocks.size() <= block) return;
  const std::shared_ptr<Block>& theirs = before->blocks[block];
  // Records have no padding: alike bytes are alike entries, of the same names at the same places.
  if (theirs->size() == kBlock && std::memcmp(theirs->data(), d.blocks[block]->data(), kBlock * sizeof(Record)) == 0)
    d.blocks[block] = theirs;
}

void TransportListing::push_back(const TransportListingItem& item) {
  Data& d = Own();
  // Pack runs before a block is added, so if it throws for lack of name room, count and blocks
  // still agree.
  const Record r = Pack(item, nullptr);
  if (d.count % kBlock == 0) {
    d.blocks.push_back(std::make_shared<Block>());
    d.blocks.back()->reserve(kBlock);
  }
  OwnBlock(d.blocks.size() - 1)->push_back(r);
  ++d.count;
  if (d.count % kBlock == 0) TakeUpBlock();
}

void TransportListing::Replace(size_t index, const TransportListingItem& item) {
  Own();
  const bool same_name = Name(index) == item.name;
  // The right side is evaluated first, so the old record is read before OwnBlock may swap its
  // block.
  MutableAt(index) = Pack(item, same_name ? &At(index) : nullptr);
}

// Moves each later record down one place, across block borders, cloning shared blocks on the way;
// index must be below size(). The name's bytes stay in their chunk.
void TransportListing::Erase(size_t index) {
  Data& d = Own();
  for (size_t i = index; i + 1 < d.count; ++i) MutableAt(i) = At(i + 1);
  OwnBlock(d.blocks.size() - 1)->pop_back();
  // An empty block must go: push_back takes a count divisible by kBlock to mean that a new block
  // is due.
  if (d.blocks.back()->empty()) d.blocks.pop_back();
  --d.count;
}

std::string_view TransportListing::NameIn(const Data& d, uint32_t name_at) {
  const std::string_view chunk = *d.names[name_at >> kChunkBits];
  size_t at = name_at & (kChunk - 1), length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(chunk[at++]);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return chunk.substr(at, length);
}

// The view points into a name chunk, which a later push_back, Replace or clear may move or
// release; Item copies the name for that reason.
std::string_view TransportListing::Name(size_t index) const { return NameIn(*data_, At(index).name_at); }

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
