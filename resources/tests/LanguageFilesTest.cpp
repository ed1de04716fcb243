// The six built-in language files: format, key sets per window, and the texts' placeholders.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "quil_builtin.h"

namespace {

// How a file writes characters beyond ASCII: as numeric references, as raw UTF-8 bytes, or as a
// mix of the two. English is listed as kUtf8Only although it holds no such characters;
// HasItsEncodingAndLayout makes the exception for it.
enum class Chars { kAsciiWithReferences, kUtf8Only, kBoth };

// One row of expectations. The numbers depend on each other: the keys outside "version" add up to
// the English 657, minus english_keys_lacking, plus keys_english_lacks. For Spanish that is 657 -
// 8 + 0 = 649, the sum 96+2+58+177+5+105+130+65+11.
struct LanguageFile {
  std::string name;
  // Form elements in file order with their key counts ("version" holds cver).
  std::vector<std::pair<std::string, int>> forms;
  int english_keys_lacking;
  int keys_english_lacks;
  Chars chars;
  bool one_element_per_line;
};

// A function-local static is built on the first call, so the table is ready whenever the suite's
// instantiation asks for it, whatever the order of static initialisation.
const std::vector<LanguageFile>& Files() {
  // A new English key that no translation holds raises its form's count in the first row and
  // english_keys_lacking in each of the other rows.
  static const std::vector<LanguageFile> files = {
      {"English.lng",
       {{"main", 96},
        {"about", 2},
        {"tune", 58},
        {"addedit", 183},
        {"messages", 5},
        {"ftpexplorer", 105},
        {"wizard", 132},
        {"fileeditor", 65},
        {"importexport", 11},
        {"version", 1}},
       0,
       0,
       Chars::kUtf8Only,
       false},
      {"French.lng",
       {{"main", 59},
        {"about", 2},
        {"tune", 48},
        {"addedit", 99},
        {"messages", 5},
        {"ftpexplorer", 98},
        {"wizard", 67},
        {"fileeditor", 65},
        {"importexport", 11},
        {"version", 1}},
       221,
       18,
       Chars::kAsciiWithReferences,
       false},
      {"Spanish.lng",
       {{"main", 96},
        {"about", 2},
        {"tune", 58},
        {"addedit", 177},
        {"messages", 5},
        {"ftpexplorer", 105},
        {"wizard", 130},
        {"fileeditor", 65},
        {"importexport", 11},
        {"version", 1}},
       8,
       0,
       Chars::kUtf8Only,
       false},
      {"Korean.lng",
       {{"main", 50},
        {"about", 2},
        {"tune", 48},
        {"addedit", 85},
        {"messages", 5},
        {"ftpexplorer", 98},
        {"wizard", 61},
        {"fileeditor", 65},
        {"version", 1}},
       267,
       24,
       Chars::kUtf8Only,
       false},
      {"Deutsch.lng",
       {{"main", 64},
        {"about", 2},
        {"tune", 48},
        {"addedit", 143},
        {"messages", 5},
        {"ftpexplorer", 98},
        {"wizard", 87},
        {"fileeditor", 65},
        {"version", 1},
        {"importexport", 11}},
       220,
       86,
       Chars::kBoth,
       false},
      {"Italian.lng",
       {{"main", 69},
        {"about", 2},
        {"tune", 49},
        {"addedit", 118},
        {"messages", 5},
        {"ftpexplorer", 98},
        {"wizard", 84},
        {"fileeditor", 65},
        {"importexport", 11},
        {"version", 1}},
       175,
       19,
       Chars::kAsciiWithReferences,
       true},
  };
  return files;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LanguageFile. Failures then show the file name instead of a dump of the struct's bytes.
void PrintTo(const LanguageFile& file, std::ostream* os) { *os << file.name; }

// Filled in place by Parse, as an xml_document cannot be copied. The maps hold their own copies of
// the strings and share the same keys, so texts answers what a key says and owners answers where
// it stands.
struct Parsed {
  pugi::xml_document doc;
  std::map<std::string, std::string> texts;   // key -> text
  std::map<std::string, std::string> owners;  // key -> form element
};

// Returns void because ASSERT_ macros need it, hence the out parameter. A failed ASSERT leaves
// this function but not the calling test, which goes on with whatever the maps hold by then.
void Parse(std::string_view bytes, Parsed& out) {
  // With pugixml's default options, whitespace between elements makes no nodes and character
  // references are resolved. That is why the loops below meet the same nodes in a file of one long
  // line and in one with line breaks.
  pugi::xml_parse_result result = out.doc.load_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(result) << result.description();
  for (pugi::xml_node form : out.doc.document_element().children()) {
    if (std::string(form.name()) == "version") continue;
    for (pugi::xml_node key : form.children()) {
      // The map spans all forms, so a key repeated under a different form fails here as well.
      ASSERT_TRUE(out.texts.emplace(key.name(), key.child_value()).second) << key.name() << " occurs twice";
      out.owners[key.name()] = form.name();
    }
  }
}

// Counts occurrences that do not overlap. The text searched for must not be empty: the search
// moves on by its length and would otherwise stay on the same spot.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow: 0x41 gives 0, 0xC3 gives 1, 0xEC
    // gives 2, 0xF0 gives 3. A byte such as 0x80, which cannot start a character, gives -1.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // The sign is tested first because -1 would wrap around in the unsigned sum. The second test
    // catches a character cut off by the end of the data, such as a final 0xC3.
    if (extra < 0 || i + extra >= s.size()) return false;
    for (int k = 0; k < extra; ++k)
      if ((static_cast<unsigned char>(s[++i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

class LanguageFileTest : public testing::TestWithParam<LanguageFile> {};

// Each file parses, has exactly the form elements and key counts its window set needs, every key
// once in the whole file, and the version element.
TEST_P(LanguageFileTest, HasTheFormElementsAndKeyCounts) {
  const LanguageFile& expected = GetParam();
  const std::string_view bytes = quil_builtin::Find(expected.name);
  ASSERT_FALSE(bytes.empty());
  Parsed parsed;
  Parse(bytes, parsed);
  const pugi::xml_node root = parsed.doc.document_element();
  EXPECT_STREQ(root.name(), "forms");
  EXPECT_TRUE(root.attributes().empty());

  std::vector<std::pair<std::string, int>> forms;
  for (pugi::xml_node form : root.children()) {
    EXPECT_EQ(form.type(), pugi::node_element);
    EXPECT_TRUE(form.attributes().empty()) << form.name();
    int keys = 0;
    for (pugi::xml_node key : form.children()) {
      ++keys;
      const std::string name = key.name();
      if (std::string(form.name()) != "version") {
        // The fixed width of "S" and four digits matters beyond tidiness: KeyRangesPerForm
        // compares keys as strings, which gives numeric order just because the lengths agree.
        // "version" is exempt since its child is cver.
        EXPECT_TRUE(name.size() == 5 && name[0] == 'S' &&
                    std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            << name;
      }
      EXPECT_TRUE(key.attributes().empty()) << name;
      EXPECT_FALSE(key.first_child().type() == pugi::node_element) << name << " holds elements";
    }
    forms.emplace_back(form.name(), keys);
  }
  // Comparing vectors checks the order of the forms too: Deutsch.lng has "version" ahead of
  // "importexport", and Korean.lng has no "importexport" at all.
  EXPECT_EQ(forms, expected.forms);
  // A missing element gives a null node whose child_value is an empty string, so this fails as an
  // ordinary mismatch instead of crashing.
  EXPECT_STREQ(root.child("version").child_value("cver"), "2.7.0.25");
}

// Against the English reference: the number of English keys a translation lacks and of keys it holds
// that English no longer has; and every shared key keeps the "%d", the "\n" pairs and the hint bar
// of the English text, so formatted lists, line breaks and tool tips work in every language.
TEST_P(LanguageFileTest, KeepsThePlaceholdersOfTheEnglishTexts) {
  const LanguageFile& expected = GetParam();
  // English also runs through this test against itself, which must give 0 and 0 and shows that
  // none of its own texts is empty.
  Parsed english, file;
  Parse(quil_builtin::Find("English.lng"), english);
  Parse(quil_builtin::Find(expected.name), file);

  int lacking = 0, extra = 0;
  for (const auto& [key, text] : english.texts) {
    auto it = file.texts.find(key);
    if (it == file.texts.end()) {
      ++lacking;
      continue;
    }
    const std::string& translated = it->second;
    EXPECT_EQ(Count(translated, "%d"), Count(text, "%d")) << key << ": " << translated;
    // The search is for two characters, a backslash and an "n", not for a line feed. S1074 holds
    // one such pair, so each translation of it needs exactly one.
    EXPECT_EQ(Count(translated, "\\n"), Count(text, "\\n")) << key << ": " << translated;
    EXPECT_EQ(translated.ends_with('|'), text.ends_with('|')) << key << ": " << translated;
    EXPECT_FALSE(translated.empty()) << key;
  }
  // The first loop walks the English keys and cannot see keys that exist in the translation alone,
  // so those take a second pass.
  for (const auto& [key, text] : file.texts)
    if (!english.texts.contains(key)) ++extra;
  EXPECT_EQ(lacking, expected.english_keys_lacking);
  EXPECT_EQ(extra, expected.keys_english_lacks);
}

// The bytes: declaration and CR LF first, no byte-order mark, the file's way of writing non-ASCII
// characters, and its layout.
TEST_P(LanguageFileTest, HasItsEncodingAndLayout) {
  const LanguageFile& expected = GetParam();
  const std::string bytes(quil_builtin::Find(expected.name));
  const std::string declaration = "<?xml version=\"1.0\"?>\r\n";
  // Fatal, because the body is cut off at the declaration's length further down and the layout
  // checks make sense for the remainder alone.
  ASSERT_TRUE(bytes.starts_with(declaration));
  EXPECT_TRUE(IsUtf8(bytes));
  // The raw bytes are searched, since after parsing a reference and a UTF-8 character look the
  // same. Named entities such as "&amp;" do not match "&#" and so do not count.
  const bool has_references = bytes.find("&#") != std::string::npos;
  const bool has_utf8 = std::any_of(bytes.begin(), bytes.end(), [](char c) { return c & 0x80; });
  switch (expected.chars) {
    case Chars::kAsciiWithReferences:
      EXPECT_TRUE(has_references);
      EXPECT_FALSE(has_utf8);
      break;
    case Chars::kUtf8Only:
      EXPECT_FALSE(has_references);
      // For English this demands that no byte has its high bit set; for Spanish and Korean it
      // demands at least one.
      EXPECT_EQ(has_utf8, expected.name != "English.lng");
      break;
    case Chars::kBoth:
      EXPECT_TRUE(has_references);
      EXPECT_TRUE(has_utf8);
      break;
  }

  std::string body = bytes.substr(declaration.size());
  // Fatal, as it guarantees the two bytes that the next line takes off. Without that final CR LF,
  // a body written on one line must hold no line break at all.
  ASSERT_TRUE(body.ends_with("</forms>\r\n"));
  body.resize(body.size() - 2);
  if (!expected.one_element_per_line) {
    EXPECT_EQ(body.find('\n'), std::string::npos);
    EXPECT_EQ(body.find('\r'), std::string::npos);
    return;
  }
  // One element per line; the texts (keys and cver) are indented by one tab.
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find("\r\n", start);
    const std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A text line has its closing tag behind the text, as in "\t<S1001>Options</S1001>", and so
    // two "<". A line like "</main>" also contains "</" but has the slash at index 1, which sends
    // it to the other branch with the opening tags of the forms.
    if (line.find("</") != std::string::npos && line[1] != '/') {
      EXPECT_TRUE(line.starts_with("\t<")) << line;
      EXPECT_EQ(Count(line, "<"), 2u) << line;
    } else {
      EXPECT_EQ(Count(line, "<"), 1u) << line;
      EXPECT_EQ(line[0], '<') << line;
    }
    // The last line, "</forms>", has lost its CR LF above, so finding no further break ends the
    // loop after that line has been checked.
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, LanguageFileTest, testing::ValuesIn(Files()),
                         [](const testing::TestParamInfo<LanguageFile>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // the extension has to go: "English.lng" becomes "English".
                           return info.param.name.substr(0, info.param.name.find('.'));
                         });

// The English reference: 656 keys from S1001 to S2036, each window's keys within its range.
TEST(EnglishLanguageFile, KeyRangesPerForm) {
  Parsed english;
  Parse(quil_builtin::Find("English.lng"), english);
  EXPECT_EQ(english.texts.size(), 657u);
  std::map<std::string, std::pair<std::string, std::string>> ranges;
  for (const auto& [key, form] : english.owners) {
    // The first key of a form opens the range with itself at both ends. For later keys emplace
    // changes nothing and hands back the existing entry, which the next two lines widen.
    auto [it, fresh] = ranges.emplace(form, std::make_pair(key, key));
    it->second.first = std::min(it->second.first, key);
    it->second.second = std::max(it->second.second, key);
  }
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"main", {"S1001", "S1968"}},    {"about", {"S1026", "S1027"}},      {"tune", {"S1028", "S1977"}},
      {"addedit", {"S1049", "S1975"}}, {"messages", {"S1090", "S1299"}},   {"ftpexplorer", {"S1092", "S1974"}},
      {"wizard", {"S1157", "S1976"}},  {"fileeditor", {"S1337", "S2036"}}, {"importexport", {"S1423", "S1433"}},
  };
  EXPECT_EQ(ranges, expected);
  // The ranges overlap, with S1090 to S1299 lying inside main's S1001 to S1968, so they cannot
  // show which form owns a key. The five keys of "messages" are therefore named one by one.
  for (const char* key : {"S1090", "S1091", "S1154", "S1191", "S1299"}) EXPECT_EQ(english.owners[key], "messages");
  // The hidden group of the options dialog has no English texts.
  for (const char* key : {"S1036", "S1037", "S1038", "S1039", "S1041", "S1042", "S1043", "S1044", "S1303"})
    EXPECT_FALSE(english.texts.contains(key)) << key;
}

// Texts the windows rely on, exactly as stored: hint bars, "\n" pairs, "%d", quotes, backslashes,
// the angle brackets of the wizard's buttons and the trailing blank of S1470.
TEST(EnglishLanguageFile, StoresTheTextsExactly) {
  Parsed english;
  Parse(quil_builtin::Find("English.lng"), english);
  // The literals are C++-escaped: "\\n" stands for a backslash and an "n", and "\\\\" for two
  // backslashes in the stored text. Comparison is with the parsed text, so "< Back" appears here
  // without its XML escape.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"S1001", "Options"},
      {"S1290", "Create new FTP server profile. (Ctrl+A)|"},
      {"S1709", "Clone"},
      {"S1150",
       "File types, included in this list fransfered in ASCII transfer mode. If you wish transfer "
       "specified files in BINARY mode remove extensions of this file from list."},
      {"S1658", "Write date\\time in profile log"},
      {"S1074", "If this option is enabled, the current log file \\nis cleared on program startup.|"},
      {"S1296", "Delete current automation task \\nfor selected FTP server. (Ctrl+D)|"},
      {"S1470", "Upload bandwidth limit, Kb/s (0 - unlimited) "},
      {"S1553", "Host name or IP address (192.0.2.10 or ftp.example.com):"},
      {"S1637", "Create\\Modified"},
      {"S1299", "Delete selected FTP server profile?"},
      {"S1154", "Confirm"},
      {"S1092", "Name"},
      {"S1478", "Site Explorer"},
      {"S1612", "Select operation and click the \"Next\" button"},
      {"S1614", "Task complete. Click the \"Finish\" button to save task"},
      {"S1164", "Next >"},
      {"S1168", "< Back"},
      {"S1647",
       "/pub/user/* - mean ALL files in the folder;\\n/pub/user/*.txt - mean ONLY files with .TXT "
       "extension;\\n/pub/user/my-file.zip - mean SINGLE file;"},
      {"S1648",
       "C:\\\\some-folder\\\\* - mean ALL files in the folder;\\nC:\\\\some-folder\\\\*.txt - mean ONLY "
       "files with .TXT extension;\\nC:\\\\some-folder\\\\my-file.zip - mean SINGLE file;"},
      {"S1681", "not further than the %d th level"},
      {"S1693", "%d day ago"},
      {"S1757", "Send email if source DOESN'T exists"},
      {"S1356", "Quillbeck file editor"},
      {"S1433", "Don't export user names and passwords"},
  };
  // operator[] adds an empty text for a missing key, so a lost key shows up as a mismatch with its
  // name and the loop carries on.
  for (const auto& [key, text] : expected) EXPECT_EQ(english.texts[key], text) << key;
}

// The German file keeps S1471 under addedit (where an older version had it).
TEST(GermanLanguageFile, HoldsRefreshUnderTheTaskEditor) {
  Parsed german;
  Parse(quil_builtin::Find("Deutsch.lng"), german);
  EXPECT_EQ(german.owners["S1471"], "addedit");
}

// Character references and UTF-8 bytes read back as the same text.
TEST(TranslatedLanguageFiles, DecodeToTheSameCharacters) {
  // The choice covers each way of storing: references alone in French, UTF-8 bytes alone in
  // Spanish and Korean, and both within the one German file.
  Parsed french, spanish, korean, german;
  Parse(quil_builtin::Find("French.lng"), french);
  Parse(quil_builtin::Find("Spanish.lng"), spanish);
  Parse(quil_builtin::Find("Korean.lng"), korean);
  Parse(quil_builtin::Find("Deutsch.lng"), german);
  EXPECT_EQ(french.texts["S1008"], "\u00c0 propos...");
  EXPECT_EQ(spanish.texts["S1733"], "Mi\u00e9");
  EXPECT_EQ(korean.texts["S1001"], "\uc635\uc158");
  EXPECT_EQ(german.texts["S1024"], "Schlie\u00dfen");   // stored as UTF-8 bytes
  EXPECT_EQ(german.texts["S1094"], "Gr\u00f6\u00dfe");  // stored as references
}

}  // namespace
