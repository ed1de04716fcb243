#pragma once
// TransportListing: the entries of one remote folder listing in little memory, so that a folder
// of a million entries costs tens of megabytes, not hundreds. One packed record of 16 bytes per
// entry; the names' bytes in large chunks; each distinct permission text (with its zone slack)
// kept once. A copy shares the entries (the transport and the explorer's window hold the same
// listing); the first change to a shared listing gives the changed copy entries of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/DateTime.h"

// One entry of a remote folder listing, as a whole: what a transport builds and what Item gives.
struct TransportListingItem {
  std::string name;     // without path; never "." or ".."
  bool is_dir = false;  // a folder, or a symbolic link whose target the server says is a folder
  // Neither a file nor a folder can be told: a symbolic link whose target the server would not
  // show, a device, a socket. Such an entry is never taken for either.
  bool kind_unknown = false;
  bool is_link = false;  // a symbolic link (is_dir and kind_unknown tell where it leads)
  // A socket, pipe, device or door (or a link to one): no data to transfer. Such an entry is also
  // kind_unknown, so that code that does not ask for it never takes it for a file.
  bool special = false;
  int64_t size = 0;               // bytes
  bool size_approximate = false;  // size is no byte count (VMS blocks): a shorter download is whole
  platform::DateTime time;        // modification time, local time
  bool date_only = false;         // the listing gave only the day: time is its midnight, not the file's moment
  // time is the server's wall clock in a zone the profile does not name, taken as local time.
  bool zone_unknown = false;
  // time is read in a zone that may be this many minutes off either way for this file: a server
  // clock that may follow daylight saving, or two readings of the evidence that nothing tells apart.
  uint16_t zone_slack_minutes = 0;
  std::string permissions;  // e.g. "-rw-r--r--", as the server listed it (may be empty)

  bool operator==(const TransportListingItem&) const = default;
};

class TransportListing {
 public:
  size_t size() const { return data_ ? data_->count : 0; }
  bool empty() const { return size() == 0; }
  // Empties this listing; a copy that shares its entries keeps them. While such a copy is held,
  // entries added next take up its name bytes where their names are those of its entries at
  // about the same places, and its blocks of records where they come out the same: a folder
  // listed again while its listing before is still shown holds what did not change once.
  void clear();
  void push_back(const TransportListingItem& item);
  // Entry `index` replaced by `item` (the same name keeps its bytes where they are).
  void Replace(size_t index, const TransportListingItem& item);
  // Entry `index` removed; later entries move up by one.
  void Erase(size_t index);

  // Entry `index` (below size()) as a whole.
  TransportListingItem Item(size_t index) const;
  // Single fields, read without building the whole entry.
  std::string_view Name(size_t index) const;
  bool IsDir(size_t index) const { return Flag(index, kDir); }
  bool KindUnknown(size_t index) const { return Flag(index, kKindUnknown); }
  bool IsLink(size_t index) const { return Flag(index, kLink); }
  bool Special(size_t index) const { return Flag(index, kSpecial); }
  int64_t Size(size_t index) const;
  bool SizeApproximate(size_t index) const { return Flag(index, kSizeApproximate); }
  platform::DateTime Time(size_t index) const;
  bool DateOnly(size_t index) const { return Flag(index, kDateOnly); }
  bool ZoneUnknown(size_t index) const { return Flag(index, kZoneUnknown); }
  uint16_t ZoneSlackMinutes(size_t index) const { return TextOf(At(index)).zone_slack_minutes; }
  const std::string& Permissions(size_t index) const;

 private:
  enum Flags : uint8_t {
    kDir = 1,
    kKindUnknown = 2,
    kLink = 4,
    kSpecial = 8,
    kSizeApproximate = 16,
    kDateOnly = 32,
    kZoneUnknown = 64,
  };
  // 16 bytes an entry, its name's bytes and its texts apart. The name's length is kept in front
  // of its bytes in the arena (one byte for a name under 128 bytes). A size or a time that does
  // not fit its 40 bits (a size from 1 TiB on, a time with milliseconds or out of any calendar)
  // is kept whole beside the records, by name_at, and its field holds kWide.
  struct Record {
    // The name's chunk (high bits) and where in it its length and then its bytes start.
    uint32_t name_at;
    uint32_t size_low;
    uint32_t time_low;  // with time_high: whole seconds since 1899-12-30 00:00, two's complement
    uint8_t size_high;
    uint8_t time_high;
    // The flags in the low 7 bits; above them the index into texts of the entry's texts, or
    // kWideText when that index is too big to fit: then it is in wide_texts, by name_at.
    uint16_t flags_and_text;

    uint8_t flags() const { return flags_and_text & 0x7F; }
  };
  static_assert(sizeof(Record) == 16);
  static constexpr uint32_t kWideText = 0x1FF;
  static constexpr uint64_t kWide = (uint64_t{1} << 40) - 1;  // a 40-bit field's mark: kept whole
  // Records live in blocks of a fixed count: a growing listing never copies them, nor holds
  // room it does not use; a folder listed again shares the blocks that did not change.
  static constexpr size_t kBlock = 4096;
  // Names live in chunks of kChunk bytes (a longer name in one of its own), for the same reasons.
  static constexpr unsigned kChunkBits = 20;
  static constexpr size_t kChunk = size_t{1} << kChunkBits;
  // What few entries differ in, kept once for all that share it.
  struct Texts {
    std::string permissions;
    uint16_t zone_slack_minutes = 0;
    bool operator==(const Texts&) const = default;
  };
  struct TextsHash {
    size_t operator()(const Texts& t) const {
      return std::hash<std::string>()(t.permissions) ^ (size_t{t.zone_slack_minutes} << 1);
    }
  };
  // A block or a chunk of names is changed only by a listing that alone holds it: a listing
  // takes up those of the listing it was before it was cleared (see clear()) as they are.
  using Block = std::vector<Record>;
  struct Data {
    std::vector<std::shared_ptr<Block>> blocks;
    size_t count = 0;
    // Chunks of names: those taken up from the listing before at the indexes they have there
    // (null until one of its names is), this listing's own after them.
    std::vector<std::shared_ptr<std::string>> names;
    size_t own_chunk = 0;  // 1 + the index in names of the chunk new names go to; 0: none yet
    // The listing this one was before it was cleared, while a copy still holds it, and the entry of
    // it the next name is compared with first.
    std::weak_ptr<const Data> previous;
    size_t previous_at = 0;
    std::vector<Texts> texts;
    std::unordered_map<Texts, uint32_t, TextsHash> text_index;
    // By name_at: the few listings of many texts, sizes from 1 TiB on, times not in whole seconds.
    std::unordered_map<uint32_t, uint32_t> wide_texts;
    std::unordered_map<uint32_t, int64_t> wide_sizes;
    std::unordered_map<uint32_t, double> wide_times;
  };

  static const Record& RecordIn(const Data& d, size_t index) { return (*d.blocks[index / kBlock])[index % kBlock]; }
  static std::string_view NameIn(const Data& d, uint32_t name_at);
  const Record& At(size_t index) const { return RecordIn(*data_, index); }
  // The record to change, in a block this listing alone holds.
  Record& MutableAt(size_t index) { return (*OwnBlock(index / kBlock))[index % kBlock]; }
  Block* OwnBlock(size_t block);
  // The block just filled given up for the same block of the listing before, when they are alike.
  void TakeUpBlock();
  bool Flag(size_t index, uint8_t flag) const { return (At(index).flags() & flag) != 0; }
  // The entries to change, made this listing's own first when another copy shares them.
  Data& Own();
  Record Pack(const TransportListingItem& item, const Record* same_name);
  uint32_t AddName(const std::string& name);
  // name_at for `name` in the chunks of the listing before, when an entry there at about the same
  // place has it; else nullopt.
  std::optional<uint32_t> TakeUpName(const std::string& name);
  uint32_t TextIndex(const Texts& texts);
  const Texts& TextOf(const Record& r) const;

  std::shared_ptr<Data> data_;
};
