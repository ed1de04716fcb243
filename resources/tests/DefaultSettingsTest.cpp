// The built-in default settings.xml: layout, sections, every value and the file-type list.
#include <gtest/gtest.h>

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "quil_builtin.h"

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// The section's value elements in order, each as (name, text); a column list as one entry per
// column named "container/entry".
Values ReadSection(pugi::xml_node section) {
  Values values;
  for (pugi::xml_node value : section.children()) {
    // Only the first child decides. An element there makes the value a column list; text, CDATA or
    // no child at all makes it a plain value. So tune_ext_list, which holds CDATA, comes out as
    // one entry with its whole hex text.
    if (value.first_child().type() == pugi::node_element) {
      // The 161 in main_lv_column0 under main_lv_columns becomes
      // {"main_lv_columns/main_lv_column0", "161"}, so a column moved to another container shows
      // up as a difference.
      for (pugi::xml_node column : value.children())
        values.emplace_back(std::string(value.name()) + "/" + column.name(), column.child_value());
    } else {
      values.emplace_back(value.name(), value.child_value());
    }
  }
  return values;
}

// Parses the built-in settings afresh for each test and keeps both forms: the raw bytes for the
// layout test, since parsing drops whitespace between elements, and the tree for the tests of
// sections and values.
class DefaultSettings : public testing::Test {
 protected:
  void SetUp() override {
    bytes_ = std::string(quil_builtin::Find("settings.xml"));
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a parsed
    // document.
    ASSERT_FALSE(bytes_.empty());
    // load_buffer parses a copy of its own, so bytes_ stays exactly as embedded; the in-place
    // variant would alter it.
    pugi::xml_parse_result result = doc_.load_buffer(bytes_.data(), bytes_.size());
    ASSERT_TRUE(result) << result.description();
    root_ = doc_.document_element();
  }
  std::string bytes_;
  pugi::xml_document doc_;
  // A handle into doc_, not a copy: it is valid only while doc_ lives and is not loaded again.
  pugi::xml_node root_;
};

// The writer's layout: the declaration, CR LF, then everything on one line without whitespace.
TEST_F(DefaultSettings, IsOneLineAfterTheDeclaration) {
  const std::string declaration = "<?xml version=\"1.0\"?>\r\n";
  // Fatal, because the substr below throws when the file is shorter than the 23 bytes of the
  // declaration and its line end.
  ASSERT_TRUE(bytes_.starts_with(declaration));
  const std::string body = bytes_.substr(declaration.size());
  EXPECT_TRUE(body.starts_with("<settings>"));
  EXPECT_TRUE(body.ends_with("</settings>"));
  EXPECT_EQ(body.find_first_of("\r\n\t"), std::string::npos);
  // A plain space cannot be forbidden as the line ends and tabs are, since values such as
  // "Trebuchet MS" contain one. Only a space right after a tag's end counts as layout.
  EXPECT_EQ(body.find("> "), std::string::npos);
}

// The sections in order, and none of those the default file leaves out.
TEST_F(DefaultSettings, HoldsTheSevenSectionsInOrder) {
  EXPECT_STREQ(root_.name(), "settings");
  std::vector<std::string> sections;
  for (pugi::xml_node section : root_.children()) sections.push_back(section.name());
  EXPECT_EQ(sections, (std::vector<std::string>{"main", "intlang", "tune", "addedit", "file_editor", "ftp_explorer",
                                                "importexport"}));
}

// Every section reads back with exactly the defaults, in the writer's order; the elements whose
// default comes from the readers' code (window positions, mail account, editor choice, ...) are absent.
TEST_F(DefaultSettings, EverySectionReadsBackWithItsDefaults) {
  // Vectors of pairs rather than maps, because the order of the elements is part of what is
  // compared. A new default has to be entered at the place where the file has it.
  const std::vector<std::pair<std::string, Values>> expected = {
      {"main",
       {{"main_form_height", "465"},
        {"main_form_width", "557"},
        {"main_lv_height", "151"},
        {"main_lv_width", "549"},
        {"main_lv_columns/main_lv_column0", "161"},
        {"main_lv_columns/main_lv_column1", "160"},
        {"main_lv_columns/main_lv_column2", "67"},
        {"main_lv_columns/main_lv_column3", "144"}}},
      {"intlang", {{"lang_file_name", "English"}}},
      {"tune",
       {{"tray_icon", "0"},
        {"task_bar", "1"},
        {"autostart", "0"},
        {"noclose", "0"},
        {"start_minimized", "0"},
        {"show_hint", "1"},
        {"top_box", "1"},
        {"top_box_layout", "1"},
        {"top_box_bk_color", "33023"},
        {"f_w", "400"},
        {"f_i", "1"},
        {"f_u", "0"},
        {"f_so", "0"},
        {"f_n", "Trebuchet MS"},
        {"f_he", "-13"},
        {"text_color", "-2147483640"},
        {"speaker_notify", "0"},
        {"selected_wav", "0"},
        {"use_def_proxy", "0"},
        {"def_ftp_ip", "127.0.0.1"},
        {"def_ftp_port", "3180"},
        {"def_gopher_ip", "127.0.0.1"},
        {"def_gopher_port", "3180"},
        {"def_http_ip", "127.0.0.1"},
        {"def_http_port", "3180"},
        {"def_https_ip", "127.0.0.1"},
        {"def_https_port", "3180"},
        {"def_socks_ip", "127.0.0.1"},
        {"def_socks_port", "3180"},
        {"def_proxy_empty", "0"},
        {"tune_lv_columns/tune_lv_column0", "80"},
        {"tune_lv_columns/tune_lv_column1", "250"}}},
      {"addedit",
       {{"add_edit_height", "630"},
        {"add_edit_width", "620"},
        {"add_edit_panel_height", "473"},
        {"add_edit_panel_width", "470"},
        {"add_edit_lv_columns/add_edit_lv_column0", "54"},
        {"add_edit_lv_columns/add_edit_lv_column1", "78"},
        {"add_edit_lv_columns/add_edit_lv_column2", "148"},
        {"add_edit_lv_columns/add_edit_lv_column3", "184"}}},
      {"file_editor", {{"file_editor_form_height", "938"}, {"file_editor_form_width", "1244"}}},
      {"ftp_explorer",
       {{"ftp_explorer_form_height", "899"},
        {"ftp_explorer_form_width", "1169"},
        {"ftp_explorer_lv_height", "510"},
        {"ftp_explorer_lv_width", "589"},
        {"ftp_explorer_local_panel_width", "561"},
        {"ftp_explorer_local_tree_width", "188"},
        {"ftp_explorer_tree_path", "/"},
        {"ftp_explorer_view_style", "0"},
        {"ftp_explorer_lv_columns/ftp_explorer_lv_column0", "215"},
        {"ftp_explorer_lv_columns/ftp_explorer_lv_column1", "47"},
        {"ftp_explorer_lv_columns/ftp_explorer_lv_column2", "75"},
        {"ftp_explorer_lv_columns/ftp_explorer_lv_column3", "111"},
        {"ftp_explorer_lv_columns/ftp_explorer_lv_column4", "70"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns0", "160"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns1", "49"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns2", "53"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns3", "118"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns4", "60"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns5", "180"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns6", "120"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns7", "80"},
        {"ftp_explorer_explorer_columns/ftp_explorer_explorer_columns8", "150"}}},
      {"importexport",
       {{"importexport_form_height", "449"},
        {"importexport_form_width", "450"},
        {"importexport_form_col0_width", "188"},
        {"importexport_form_col1_width", "155"},
        {"importexport_form_col2_width", "69"}}},
  };
  for (const auto& [section, values] : expected) {
    // A section that is absent gives a null node without children, hence an empty list that fails
    // the comparison instead of crashing.
    Values actual = ReadSection(root_.child(section.c_str()));
    if (section == "tune") {
      // The file-type list comes last; its dump is checked byte by byte below.
      ASSERT_FALSE(actual.empty());
      EXPECT_EQ(actual.back().first, "tune_ext_list");
      actual.pop_back();
    }
    EXPECT_EQ(actual, values) << section;
  }
}

// One row of the file-type list. The order of the fields matters to the expected rows, which are
// written as {"css", 116, {...}}.
struct FileType {
  std::string extension;
  int32_t image;
  std::vector<std::string> texts;
  bool operator==(const FileType&) const = default;
};

// Decodes a ListViewDump: "LVF", item count, then per item sub-item count, image, caption, texts.
std::vector<FileType> DecodeDump(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte, "4C" giving 0x4C. An odd last digit is dropped, and a pair that does
  // not start like a number makes stoi throw, which fails the test.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // Steps over the three bytes "LVF" without looking at them; the caller checks them with its
  // prefix.
  size_t at = 3;
  // Reads two bytes, low byte first: 04 00 is 4. The casts to unsigned char keep bytes from 0x80
  // up from turning negative, and at() throws when the dump ends too early.
  auto u16 = [&] {
    const unsigned v = static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1)) << 8;
    at += 2;
    return v;
  };
  // A text is its length in two bytes followed by that many characters, with no terminator. If
  // fewer remain, substr cuts the text short but the position still moves by the full length, so a
  // later read throws or the end check fails.
  auto text = [&] {
    const unsigned n = u16();
    std::string s = bytes.substr(at, n);
    at += n;
    return s;
  };
  // The parentheses matter: they create as many empty items as the count says, 4 for 04 00.
  std::vector<FileType> items(u16());
  for (FileType& item : items) {
    const unsigned subitems = u16();
    uint32_t image = 0;
    // Four bytes, low byte first: 74 00 00 00 is 116. Each is widened to uint32_t before the shift
    // so that the top byte cannot overflow a signed int.
    for (int k = 0; k < 4; ++k) image |= static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(at + k))) << (8 * k);
    at += 4;
    item.image = static_cast<int32_t>(image);
    // Each read advances the shared position, so the caption must be taken before the texts.
    item.extension = text();
    for (unsigned k = 0; k < subitems; ++k) item.texts.push_back(text());
  }
  // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(at, bytes.size()) << "bytes after the last item";
  return items;
}

// The file-type list: one CDATA section of upper-case hex that decodes to css, ini, js and txt.
TEST_F(DefaultSettings, FileTypeListDecodesToTheFourTextTypes) {
  const pugi::xml_node list = root_.child("tune").child("tune_ext_list");
  ASSERT_EQ(list.first_child().type(), pugi::node_cdata);
  EXPECT_FALSE(list.first_child().next_sibling());
  const std::string hex = list.first_child().value();
  // 140 bytes: 5 for the mark and the item count, then 43, 35, 31 and 26 for the four items. An
  // item takes 10 bytes plus its caption and text, so css needs 10 + 3 + 30.
  EXPECT_EQ(hex.size(), 280u);
  // In turn: "LVF", 4 items, 1 sub-item, image 0x74 (116), caption length 3, "css", and text
  // length 0x1E (30).
  EXPECT_TRUE(hex.starts_with("4C5646040001007400000003006373731E00"));
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(DecodeDump(hex), (std::vector<FileType>{{"css", 116, {"Cascading Style Sheet Document"}},
                                                    {"ini", 117, {"Configuration Settings"}},
                                                    {"js", 118, {"JScript Script File"}},
                                                    {"txt", 83, {"Text Document"}}}));
}

}  // namespace
