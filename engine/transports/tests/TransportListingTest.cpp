// The compact listing keeps every field of every entry, every byte of every name; a copy shares
// the entries and a change to one copy never reaches the other. The raw lines of a listing come
// back from their compressed form as they were added.
#include <gtest/gtest.h>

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
