#pragma once
// TransportListing: the entries of one remote folder listing in little memory, so that a folder
// of a million entries costs tens of megabytes, not hundreds. One packed record per entry; every
// name's bytes in one shared arena; each distinct permission text kept once. A copy shares the
// entries (the transport and the explorer's window hold the same listing); the first change to
// a shared listing gives the changed copy entries of its own.
#include <cstddef>
#include <cstdint>
#include <memory>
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
  // Empties this listing; a copy that shares its entries keeps them.
  void clear() { data_.reset(); }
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
  int64_t Size(size_t index) const { return At(index).size; }
  bool SizeApproximate(size_t index) const { return Flag(index, kSizeApproximate); }
  platform::DateTime Time(size_t index) const { return platform::DateTime(At(index).time); }
  bool DateOnly(size_t index) const { return Flag(index, kDateOnly); }
  bool ZoneUnknown(size_t index) const { return Flag(index, kZoneUnknown); }
  uint16_t ZoneSlackMinutes(size_t index) const { return At(index).zone_slack_minutes; }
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
  // 24 bytes an entry, its name's bytes and permission text apart. The name's length is kept in
  // front of its bytes in the arena (one byte for a name under 128 bytes).
  struct Record {
    int64_t size;
    double time;       // platform::DateTime's value
    uint32_t name_at;  // where the name's length and then its bytes start in names
    // The flags in the low 7 bits; above them the index into texts of the permission text, or
    // kWideText when that index is too big to fit: then it is in wide_texts, by name_at.
    uint16_t flags_and_text;
    uint16_t zone_slack_minutes;

    uint8_t flags() const { return flags_and_text & 0x7F; }
  };
  static_assert(sizeof(Record) == 24);
  static constexpr uint32_t kWideText = 0x1FF;
  // Records live in blocks of a fixed count: a growing listing never copies them, nor holds
  // room it does not use.
  static constexpr size_t kBlock = 4096;
  struct Data {
    std::vector<std::vector<Record>> blocks;
    size_t count = 0;
    std::string names;
    std::vector<std::string> texts;
    std::unordered_map<std::string, uint32_t> text_index;
    std::unordered_map<uint32_t, uint32_t> wide_texts;  // by name_at: the few listings of many texts
  };

  const Record& At(size_t index) const { return data_->blocks[index / kBlock][index % kBlock]; }
  Record& MutableAt(size_t index) { return data_->blocks[index / kBlock][index % kBlock]; }
  bool Flag(size_t index, uint8_t flag) const { return (At(index).flags() & flag) != 0; }
  // The entries to change, made this listing's own first when another copy shares them.
  Data& Own();
  Record Pack(const TransportListingItem& item, const Record* same_name);
  uint32_t TextIndex(const std::string& text);
  uint32_t TextIndexOf(const Record& r) const;

  std::shared_ptr<Data> data_;
};
