// The explorer's small rules as tables: permission texts and digits, the row order, remote path
// joins as the delete command uses them, reply codes, the folder picker's answer and the properties address.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

#include "desktop/explorer/ExplorerPaths.h"
#include "desktop/explorer/RemoteListModel.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/explorer/TransferCommands.h"

using namespace desktop::explorer;

// A listing's mode becomes the digits the properties dialog opens with; special bits give a fourth
// digit in front, and a text that is not a ten-character mode gives none (the boxes are disabled).
TEST(ExplorerRulesTest, PermissionTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"-rwxr-x---", "750"},  {"-rw-r--r--", "644"},  {"----------", "000"},  {"drwxrwxrwx", "777"},
      {"drwsr-xr-x", "4755"}, {"-rwSr--r--", "4644"}, {"drwxr-sr-x", "2755"}, {"drwxrwxrwt", "1777"},
      {"drwxrwxrwT", "1776"}, {"-rwsr-sr-t", "7755"}, {"lrwxrwxrwx", "777"},  {"", ""},
      {"rwxr-xr-x", ""},      {"-rwxr-xr-x+", ""},    {"-rwqr-xr-x", ""},     {"-rwxr-xr-s", ""},
      {"-rwtr-xr-x", ""},     {"0755", ""},
  };
  for (const auto& [text, digits] : cases)
    EXPECT_EQ(ModeDigits(QString::fromLatin1(text)), QString::fromLatin1(digits)) << text;
}

// The dialog's boxes change one bit of their class; a leading special digit stays; the symbolic
// text follows the last three digits.
TEST(ExplorerRulesTest, BoxesChangeOneBit) {
  EXPECT_EQ(WithBit(QStringLiteral("750"), 1, 1, false), QStringLiteral("740"));
  EXPECT_EQ(WithBit(QStringLiteral("740"), 1, 1, true), QStringLiteral("750"));
  EXPECT_EQ(WithBit(QStringLiteral("4755"), 2, 2, true), QStringLiteral("4757"));
  EXPECT_EQ(WithBit(QStringLiteral("4755"), 0, 4, false), QStringLiteral("4355"));
  EXPECT_EQ(SymbolicMode(QStringLiteral("754")), QStringLiteral("-rwxr-xr--"));
  EXPECT_EQ(SymbolicMode(QStringLiteral("740")), QStringLiteral("-rwxr-----"));
  EXPECT_EQ(SymbolicMode(QStringLiteral("4755")), QStringLiteral("-rwxr-xr-x"));
  EXPECT_EQ(DigitText(u'8'), QString());
}

// "..", then folders, then files; names compare with only A-Z folded; a prefix comes first.
TEST(ExplorerRulesTest, SortOrder) {
  struct Row {
    QString name;
    bool folder;
  };
  std::vector<Row> rows = {{"alpha", false}, {"cherry", false}, {"zeta", true}, {"Banana", false},
                           {"..", true},     {"apple", false},  {"a", false},   {"ab", false},
                           {"Docs", true},   {"b_x", false},    {"B", false},   {"\u00e9t\u00e9", false}};
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& x, const Row& y) { return CompareRows(x.name, x.folder, y.name, y.folder) < 0; });
  QStringList order;
  for (const Row& row : rows) order << row.name;
  EXPECT_EQ(order, (QStringList{"..", "Docs", "zeta", "a", "ab", "alpha", "apple", "B", "Banana", "b_x", "cherry",
                                "\u00e9t\u00e9"}));
}

// The worker sorts a listing by its names' bytes, without making their texts: the order is
// CompareRows' order of the texts the list shows, for names in UTF-8 (case, characters beyond
// U+FFFF against those from U+E000 on, names alike in their first 8, 12 or 16 bytes) and names
// that are not; equal names keep the listing's order, also across the runs the sort merges.
TEST(ExplorerRulesTest, WorkerSortsAsTheListOrders) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"b", false},
      {"B", false},
      {"a", false},
      {"_", false},
      {"[", false},
      {"zeta", true},
      {"Alpha", true},
      {"long common prefix 16 bytes: b", false},
      {"LONG COMMON PREFIX 16 BYTES: A", false},
      {"long common prefix 16 bytes", false},
      {"eight by-b", false},
      {"EIGHT BY-A", false},
      {"twelve bytes-b", false},
      {"TWELVE BYTES-A", false},
      {"twelve bytes", false},
      {std::string("nul\0", 4), false},
      {"nul", false},
      {"\xC3\xA9t\xC3\xA9", false},                    // été
      {"\xE4\xB8\xAD\xE6\x96\x87", false},             // CJK
      {"\xEF\xBC\xA1 full-width A", false},            // U+FF21
      {"\xEE\x80\x80 private use", false},             // U+E000
      {"\xED\x9F\xBF last before surrogates", false},  // U+D7FF
      {"\xF0\x9F\x98\x80 emoji", false},               // U+1F600: a surrogate pair in UTF-16
      {"\xF4\x8F\xBF\xBF last", false},                // U+10FFFF
      {"caf\xE9 latin-1", false},
      {"\xFF\xFE", false},
      {"\xED\xA0\x80 encoded surrogate", false},
      {"\xC0\xAF overlong", false},
      {"\xF0\x9F\x98 cut short", false},
      {"a\x80", true},
      {"", false},
      {"b", false},
      {"zeta", true},
  };
  TransportListing listing;
  for (const auto& [name, folder] : names) {
    TransportListingItem item;
    item.name = name;
    item.is_dir = folder;
    listing.push_back(item);
  }
  std::vector<uint32_t> expected(names.size());
  for (uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
  std::stable_sort(expected.begin(), expected.end(), [&](uint32_t x, uint32_t y) {
    return CompareRows(desktop::RemoteText(names[x].first), names[x].second, desktop::RemoteText(names[y].first),
                       names[y].second) < 0;
  });
  EXPECT_EQ(RowOrder(listing), expected);
  // Sorted in runs and merged: the same order for runs of any length.
  for (size_t run : {1, 2, 3, 7, 30}) EXPECT_EQ(RowOrder(listing, run), expected) << run;
}

TEST(ExplorerRulesTest, PathsRepliesAndPickerResult) {
  EXPECT_EQ(desktop::JoinRemote("/", "readme.txt"), "/readme.txt");
  EXPECT_EQ(desktop::JoinRemote("/pub", "readme.txt"), "/pub/readme.txt");
  EXPECT_EQ(desktop::JoinRemote("/pub/", "x; touch y"), "/pub/x; touch y");
  EXPECT_EQ(ReplyCode("550 Permission denied."), 550);
  EXPECT_EQ(ReplyCode("250 OK"), 250);
  EXPECT_EQ(ReplyCode("No such file"), 0);
  EXPECT_EQ(ReplyCode(""), 0);

  struct Case {
    const char* folder;
    const char* name;
    bool isFolder;
    const char* result;
  };
  for (const Case& c :
       {Case{"/", "", true, "/"}, Case{"/pub", "", true, "/pub/"}, Case{"/pub/", "", true, "/pub/"},
        Case{"/", "x", true, "/x/"}, Case{"/pub", "f", false, "/pub/f"}, Case{"/pub/", "f", false, "/pub/f"}})
    EXPECT_EQ(PickerResult(c.folder, c.name, c.isFolder), QString::fromLatin1(c.result)) << c.folder << " " << c.name;

  EXPECT_EQ(EntryAddress(0, "host", "/", "f.txt"), "ftp://host/f.txt");
  EXPECT_EQ(EntryAddress(1, "host", "/pub/", "f.txt"), "ftp://host/pub/f.txt");
  EXPECT_EQ(EntryAddress(2, "host", "/pub", "f.txt"), "ftps://host/pub/f.txt");
  EXPECT_EQ(EntryAddress(3, "host", "//a//", "f.txt"), "sftp://host/a/f.txt");
}
