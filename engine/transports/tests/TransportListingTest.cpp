// The compact listing keeps every field of every entry, every byte of every name; a copy shares
// the entries and a change to one copy never reaches the other. The raw lines of a listing come
// back from their compressed form as they were added.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "engine/transports/CompressedLines.h"
#include "engine/transports/TransportListing.h"

namespace {

using Lines = std::vector<std::string>;

TransportListingItem Entry(std::string name) {
  TransportListingItem item;
  item.name = std::move(name);
  return item;
}

// Entries that differ from a plain file in one field each, or in their name's bytes.
std::vector<TransportListingItem> OddEntries() {
  std::vector<TransportListingItem> items;
  items.push_back(Entry("plain.txt"));
  items.push_back(Entry(""));
  items.push_back(Entry(std::string("nul\0inside", 10)));
  items.push_back(Entry("caf\xE9 \xFF\xFE not UTF-8"));
  items.push_back(Entry("\xED\xA0\x80 encoded surrogate, \xC0\xAF overlong"));
  items.push_back(Entry(std::string(70000, 'n')));
  items.push_back(Entry(" blanks around "));
  auto with = [&](auto set) {
    TransportListingItem item = Entry("x");
    set(item);
    items.push_back(item);
  };
  with([](auto& i) { i.is_dir = true; });
  with([](auto& i) { i.kind_unknown = true; });
  with([](auto& i) { i.is_link = true; });
  with([](auto& i) { i.special = true; });
  with([](auto& i) { i.size_approximate = true; });
  with([](auto& i) { i.date_only = true; });
  with([](auto& i) { i.zone_unknown = true; });
  with([](auto& i) { i.size = std::numeric_limits<int64_t>::max(); });
  with([](auto& i) { i.size = -1; });
  with([](auto& i) { i.time = platform::DateTime::Encode(2024, 2, 29, 23, 59, 59, 999); });
  with([](auto& i) { i.time = platform::DateTime(-700000.25); });
  with([](auto& i) { i.permissions = "drwxr-sr-t+"; });
  with([](auto& i) { i.permissions = "(RWED,RWED,RE,)"; });
  with([](auto& i) {
    i.is_dir = i.is_link = i.date_only = true;
    i.permissions = "lrwxrwxrwx";
  });
  return items;
}

// Every field of every entry comes back as it went in, whole and field by field.
TEST(TransportListing, KeepsEveryField) {
  const std::vector<TransportListingItem> items = OddEntries();
  TransportListing listing;
  for (const TransportListingItem& item : items) listing.push_back(item);
  ASSERT_EQ(listing.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    const TransportListingItem& want = items[i];
    EXPECT_EQ(listing.Item(i), want);
    EXPECT_EQ(listing.Name(i), want.name);
    EXPECT_EQ(listing.IsDir(i), want.is_dir);
    EXPECT_EQ(listing.KindUnknown(i), want.kind_unknown);
    EXPECT_EQ(listing.IsLink(i), want.is_link);
    EXPECT_EQ(listing.Special(i), want.special);
    EXPECT_EQ(listing.Size(i), want.size);
    EXPECT_EQ(listing.SizeApproximate(i), want.size_approximate);
    EXPECT_EQ(listing.Time(i).Value(), want.time.Value());
    EXPECT_EQ(listing.DateOnly(i), want.date_only);
    EXPECT_EQ(listing.ZoneUnknown(i), want.zone_unknown);
    EXPECT_EQ(listing.Permissions(i), want.permissions);
  }
}

// Sizes and times at the edges of what an entry's record holds in itself come back bit for bit,
// as do those past them (kept beside the records), with each entry's zone slack and permissions.
TEST(TransportListing, FieldsAtTheirLimits) {
  using platform::DateTime;
  constexpr int64_t k40 = int64_t{1} << 40;
  const std::vector<int64_t> sizes = {0,
                                      1,
                                      (int64_t{1} << 32) - 1,
                                      int64_t{1} << 32,
                                      k40 - 2,
                                      k40 - 1,
                                      k40,
                                      std::numeric_limits<int64_t>::max(),
                                      -1,
                                      std::numeric_limits<int64_t>::min()};
  const std::vector<DateTime> times = {
      DateTime(0.0),
      DateTime(-0.0),
      DateTime::Encode(1, 1, 1),
      DateTime::Encode(1899, 12, 29, 23, 59, 59),  // one second before the epoch
      DateTime::Encode(1899, 12, 29, 23, 59, 58),
      DateTime::Encode(2023, 1, 2),
      DateTime::Encode(2038, 1, 19, 3, 14, 8),
      DateTime::Encode(2106, 2, 7, 6, 28, 16),
      DateTime::Encode(9999, 12, 31, 23, 59, 59),
      DateTime::Encode(9999, 12, 31, 23, 59, 59, 999),
      DateTime::Encode(2024, 2, 29, 12, 0, 0, 1),
      DateTime(-700000.25),
      DateTime(45000.5 + 1e-9),  // between two milliseconds
      DateTime(1e300),
      DateTime(-std::numeric_limits<double>::infinity()),
      DateTime(std::numeric_limits<double>::quiet_NaN()),
  };
  const std::vector<uint16_t> slacks = {0, 60, 65535};
  std::vector<TransportListingItem> items;
  for (size_t i = 0; i < std::max(sizes.size(), times.size()); ++i) {
    TransportListingItem item = Entry("e" + std::to_string(i));
    item.size = sizes[i % sizes.size()];
    item.time = times[i % times.size()];
    item.zone_slack_minutes = slacks[i % slacks.size()];
    item.permissions = i % 2 ? "-rw-r--r--" : "";
    items.push_back(item);
  }
  TransportListing listing;
  for (const TransportListingItem& item : items) listing.push_back(item);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listing.Name(i), items[i].name);
    EXPECT_EQ(listing.Size(i), items[i].size);
    EXPECT_EQ(std::bit_cast<uint64_t>(listing.Time(i).Value()), std::bit_cast<uint64_t>(items[i].time.Value()));
    EXPECT_EQ(listing.ZoneSlackMinutes(i), items[i].zone_slack_minutes);
    EXPECT_EQ(listing.Permissions(i), items[i].permissions);
  }
}

// A folder listed again while its listing before is still held (as the explorer's window holds
// the rows it shows): each entry of the new listing is the entry listed, whether it is as before,
// changed, new, moved up by a removal or renamed, and the listing held stays as it was, through
// changes to either afterwards.
TEST(TransportListing, ListedAgainWhileTheListingBeforeIsHeld) {
  const auto item = [](int i, int64_t size) {
    TransportListingItem it = Entry("f" + std::to_string(i));
    it.size = size;
    it.time = platform::DateTime::Encode(2023, 1, 2, 3, 4, i % 60);
    it.permissions = i % 3 ? "-rw-r--r--" : "drwxr-xr-x";
    it.is_dir = i % 3 == 0;
    return it;
  };
  std::vector<TransportListingItem> before;
  for (int i = 0; i < 3 * 4096 + 100; ++i) before.push_back(item(i, i));
  std::vector<TransportListingItem> after = before;
  after[4200].size = 7;                                       // changed
  after.erase(after.begin() + 5000);                          // removed
  after.insert(after.begin() + 6000, Entry("new"));           // new
  after[9000].name = "f9001, renamed";                        // renamed
  after.erase(after.begin() + 10000, after.begin() + 10006);  // several removed in a row
  after.push_back(item(20000, 1));

  TransportListing listing;
  for (const TransportListingItem& it : before) listing.push_back(it);
  const TransportListing held = listing;
  listing.clear();
  EXPECT_TRUE(listing.empty());
  listing.clear();  // twice, as a transport may before a listing
  for (const TransportListingItem& it : after) listing.push_back(it);
  const auto same = [](const TransportListing& got, const std::vector<TransportListingItem>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got.Item(i), want[i]) << i;
  };
  same(listing, after);
  same(held, before);

  // Changes to the new listing, in the blocks it took up and after them, reach only it.
  TransportListingItem changed = listing.Item(10);
  changed.size = 99;
  listing.Replace(10, changed);
  after[10] = changed;
  listing.Erase(1);
  after.erase(after.begin() + 1);
  listing.push_back(Entry("last"));
  after.push_back(Entry("last"));
  same(listing, after);
  same(held, before);

  // Listed again once more, after the held listing has gone: nothing is taken from it.
  TransportListing again = listing;
  listing.clear();
  again = TransportListing();
  for (const TransportListingItem& it : before) listing.push_back(it);
  same(listing, before);
}

// Many entries (past the records' blocks) keep their order and their own names.
TEST(TransportListing, ManyEntries) {
  TransportListing listing;
  for (int i = 0; i < 10000; ++i) {
    TransportListingItem item = Entry("f" + std::to_string(i));
    item.size = i;
    item.permissions = i % 2 ? "-rw-r--r--" : "-rw-------";
    listing.push_back(item);
  }
  ASSERT_EQ(listing.size(), 10000u);
  for (size_t i : {size_t(0), size_t(4095), size_t(4096), size_t(9999)}) {
    EXPECT_EQ(listing.Name(i), "f" + std::to_string(i));
    EXPECT_EQ(listing.Size(i), static_cast<int64_t>(i));
    EXPECT_EQ(listing.Permissions(i), i % 2 ? "-rw-r--r--" : "-rw-------");
  }
  listing.Erase(4095);
  EXPECT_EQ(listing.size(), 9999u);
  EXPECT_EQ(listing.Name(4094), "f4094");
  EXPECT_EQ(listing.Name(4095), "f4096");
  EXPECT_EQ(listing.Name(9998), "f9999");
}

// A listing of more distinct permission texts than an entry's record holds an index of keeps each
// entry's own, through a replacement, a removal and a copy.
TEST(TransportListing, ManyPermissionTexts) {
  TransportListing listing;
  const auto text = [](int i) { return "(RWED,RE," + std::to_string(i) + ")"; };
  for (int i = 0; i < 2000; ++i) {
    TransportListingItem item = Entry("f" + std::to_string(i));
    item.permissions = text(i);
    listing.push_back(item);
  }
  TransportListingItem replaced = listing.Item(1500);
  replaced.permissions = text(1);
  listing.Replace(1500, replaced);
  replaced = listing.Item(10);
  replaced.permissions = text(1999);
  listing.Replace(10, replaced);
  listing.Erase(0);
  const TransportListing copy = listing;
  listing.clear();
  ASSERT_EQ(copy.size(), 1999u);
  for (size_t i = 0; i < copy.size(); ++i) {
    const int entry = static_cast<int>(i) + 1;
    EXPECT_EQ(copy.Name(i), "f" + std::to_string(entry));
    EXPECT_EQ(copy.Permissions(i), text(entry == 1500 ? 1 : entry == 10 ? 1999 : entry)) << i;
  }
}

// A copy shares the entries; clearing, changing or removing in one leaves the other as it was.
TEST(TransportListing, CopiesAreIndependent) {
  TransportListing first;
  for (const char* name : {"a", "b", "c"}) first.push_back(Entry(name));
  TransportListing shown = first;
  first.clear();
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown.Name(2), "c");

  TransportListing changed = shown;
  TransportListingItem item = changed.Item(1);
  item.name = "b, renamed";
  item.is_dir = true;
  changed.Replace(1, item);
  changed.Erase(0);
  changed.push_back(Entry("d"));
  EXPECT_EQ(changed.Item(0), item);
  EXPECT_EQ(changed.Name(2), "d");
  EXPECT_EQ(shown.Item(1), Entry("b"));
  EXPECT_EQ(shown.size(), 3u);
  // The same name replaced keeps its bytes.
  TransportListingItem same = changed.Item(1);
  same.size = 7;
  changed.Replace(1, same);
  EXPECT_EQ(changed.Item(1), same);
}

// Raw lines come back byte for byte and in order: blanks, carriage returns and NULs inside, empty
// lines, a line longer than a compression chunk, and lines added after a read.
TEST(CompressedLines, GiveBackWhatWasAdded) {
  Lines added = {"", "total 12", " lead and trail ", std::string("nul\0byte", 8), "cr\rinside", "\xFF\xFE"};
  added.push_back(std::string(200000, 'x'));
  for (int i = 0; i < 5000; ++i)
    added.push_back("-rw-r--r-- 1 0 0 " + std::to_string(i) + " Jan 02 2023 f" + std::to_string(i));
  CompressedLines lines;
  for (const std::string& line : added) lines.Add(line);
  EXPECT_EQ(lines.size(), added.size());
  const auto read = [&] {
    Lines got;
    lines.ForEach([&](const std::string& line) { got.push_back(line); });
    return got;
  };
  EXPECT_EQ(read(), added);
  lines.Add("after the first read");
  added.push_back("after the first read");
  lines.Seal();
  lines.Add("");
  added.push_back("");
  EXPECT_EQ(read(), added);
  lines.Clear();
  EXPECT_EQ(read(), Lines{});
  lines.Add("again");
  EXPECT_EQ(read(), Lines{"again"});
}

}  // namespace
