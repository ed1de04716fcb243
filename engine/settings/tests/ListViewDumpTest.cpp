// The file-type list dump: hex text, layout, and damaged dumps.
#include <gtest/gtest.h>

#include "engine/settings/ListViewDump.h"
#include "engine/settings/SettingsFile.h"

namespace settings {
namespace {

const std::vector<FileTypeItem> kDefaultTypes = {{"css", 116, {"Cascading Style Sheet Document"}},
                                                 {"ini", 117, {"Configuration Settings"}},
                                                 {"js", 118, {"JScript Script File"}},
                                                 {"txt", 83, {"Text Document"}}};

std::string DefaultHex() { return SettingsDocument::Builtin().Find("tune").Text("tune_ext_list"); }

// The built-in list decodes to its four types, and encoding them gives the same 280 digits back.
TEST(ListViewDump, DefaultListBothWays) {
  const std::string hex = DefaultHex();
  ASSERT_EQ(hex.size(), 280u);
  bool complete = false;
  EXPECT_EQ(DecodeListViewDump(DecodeHexText(hex), &complete), kDefaultTypes);
  EXPECT_TRUE(complete);
  EXPECT_EQ(EncodeHexText(EncodeListViewDump(kDefaultTypes)), hex);
  EXPECT_EQ(Captions(kDefaultTypes), (std::vector<std::string>{"css", "ini", "js", "txt"}));
}

// Layout details: an empty list, no description, two texts, an empty caption, no icon.
TEST(ListViewDump, Layout) {
  EXPECT_EQ(EncodeHexText(EncodeListViewDump({})), "4C56460000");
  EXPECT_EQ(EncodeHexText(EncodeListViewDump({{"md", -1, {}}})), "4C564601000000FFFFFFFF02006D64");
  const std::vector<FileTypeItem> items = {{"", 0, {"first", "second"}}, {"a b", 7, {""}}};
  bool complete = false;
  EXPECT_EQ(DecodeListViewDump(EncodeListViewDump(items), &complete), items);
  EXPECT_TRUE(complete);
}

// Hex text: either case, stops at the first character that is no digit, drops an odd last digit.
TEST(ListViewDump, HexText) {
  EXPECT_EQ(DecodeHexText("4c56"), (std::vector<uint8_t>{0x4c, 0x56}));
  EXPECT_EQ(DecodeHexText("4C5G46"), (std::vector<uint8_t>{0x4c}));
  EXPECT_EQ(DecodeHexText("4C5"), (std::vector<uint8_t>{0x4c}));
  EXPECT_TRUE(DecodeHexText("").empty());
  EXPECT_EQ(EncodeHexText({0x00, 0xab, 0xff}), "00ABFF");
}

// A damaged dump gives the items read completely before the damage and never reads past its end.
TEST(ListViewDump, DamagedDumpsKeepCompleteItems) {
  const std::string hex = DefaultHex();
  struct Case {
    const char* what;
    std::string text;
    size_t items;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"tag only", "4C5646", 0},
      {"odd length", hex.substr(0, 97), 1},
      {"non-hex in the second item", hex.substr(0, 100) + "ZZ" + hex.substr(102), 1},
      {"count larger than the items", "4C5646FFFF" + hex.substr(10), 4},
      {"text length past the end", "4C564601000100000000000300616263FF00", 0},
      {"sub-item count past the end", "4C56460100FFFF0000000003006162630000", 0},
  };
  for (const Case& c : cases) {
    bool complete = true;
    const auto items = DecodeListViewDump(DecodeHexText(c.text), &complete);
    EXPECT_EQ(items.size(), c.items) << c.what;
    EXPECT_EQ(complete, c.text.empty()) << c.what;
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], kDefaultTypes[i]) << c.what;
  }
  // Every cut of the whole dump: whole items only.
  const auto bytes = DecodeHexText(hex);
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    bool complete = true;
    const auto items = DecodeListViewDump({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)}, &complete);
    EXPECT_FALSE(complete) << cut;
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], kDefaultTypes[i]) << cut;
  }
}

// An extension ends at a zero byte in the list of captions.
TEST(ListViewDump, CaptionEndsAtZeroByte) {
  EXPECT_EQ(Captions({{std::string("ab\0cd", 5), 0, {}}}), (std::vector<std::string>{"ab"}));
}

}  // namespace
}  // namespace settings
