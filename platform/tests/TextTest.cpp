// Text helpers: control characters written out for log lines that carry text from outside.
#include <gtest/gtest.h>

#include "platform/Text.h"

namespace {

TEST(Text, ControlCharactersAreWrittenOut) {
  const struct {
    std::string text;
    bool keepLineBreaks;
    std::string expected;
  } cases[] = {
      {"plain name.txt", false, "plain name.txt"},
      {"\x1b[31mred\x1b[0m", false, "\\x1B[31mred\\x1B[0m"},
      {"bell\x07 del\x7f", false, "bell\\x07 del\\x7F"},
      {std::string("nul\0end", 7), false, "nul\\x00end"},
      {"a\nb\r\nc\rd\te", false, "a\\x0Ab\\x0D\\x0Ac\\x0Dd\\x09e"},
      {"a\nb\r\nc\rd\te", true, "a\nb\r\nc\\x0Dd\te"},
      {"csi\xc2\x9b"
       "2J nel\xc2\x85",
       true, "csi\\u009B2J nel\\u0085"},
      {"\xc3\xa4rger \xc2\xa0 \xe2\x82\xac", false, "\xc3\xa4rger \xc2\xa0 \xe2\x82\xac"},  // text, not controls
      {"trailing \xc2", false, "trailing \xc2"},
      // C1 controls as single bytes of an 8-bit encoding; bytes of UTF-8 sequences are not.
      {"csi\x9b"
       "2J \x80\x9f \xe9t\xe9",
       false, "csi\\x9B2J \\x80\\x9F \xe9t\xe9"},
      {"\xc4\x80 \xe2\x80\x9c \xf0\x9f\x98\x80", false, "\xc4\x80 \xe2\x80\x9c \xf0\x9f\x98\x80"},
      {"\xe2\x80\x9b", false, "\xe2\x80\x9b"},  // U+201B, not a control
      {"cut \xe2\x80", false, "cut \xe2\\x80"},
      {"overlong \xc1\x9b", false, "overlong \xc1\\x9B"},
      // Line and paragraph separators, bidirectional embeddings, overrides and isolates; their
      // neighbours are text.
      {"invoice\xe2\x80\xae"
       "fdp.exe",
       true, "invoice\\u202Efdp.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", false, "\\u202A\\u202B\\u202C\\u202D"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", false, "\\u2066\\u2067\\u2068\\u2069"},
      {"one\xe2\x80\xa8two\xe2\x80\xa9three", true, "one\\u2028two\\u2029three"},
      {"\xe2\x80\xa7 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa", false,
       "\xe2\x80\xa7 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::EscapeControlCharacters(c.text, c.keepLineBreaks), c.expected) << c.expected;
}

// A byte order mark of UTF-16 or UTF-32, or a NUL byte in the sample, makes a file other than
// 8-bit text; UTF-8 (with or without its mark) and Latin-1 text are 8-bit text.
TEST(Text, EightBitTextIsToldByItsStart) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string start;
    bool text;
  } cases[] = {
      {"ASCII lines", "line 1\r\nline 2\n", true},
      {"empty", "", true},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F"
       "e\n",
       true},
      {"Latin-1",
       "gr\xFC\xDF"
       "e\n",
       true},
      {"UTF-16 LE with its mark", "\xFF\xFEh\0i\0\n\0"s, false},
      {"UTF-16 BE with its mark", "\xFE\xFF\0h\0i\0\n"s, false},
      {"UTF-32 LE with its mark", "\xFF\xFE\0\0h\0\0\0"s, false},
      {"UTF-32 BE with its mark", "\0\0\xFE\xFF\0\0\0h"s, false},
      {"UTF-16 without a mark", "h\0i\0\n\0"s, false},
      {"a NUL late in the sample", std::string(platform::kTextSampleBytes - 1, 'a') + '\0', false},
      {"a NUL past the sample", std::string(platform::kTextSampleBytes, 'a') + '\0', true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsEightBitText(c.start), c.text) << c.what;
}

// A log line longer than the bound keeps its start, whole characters only, and counts the rest.
TEST(Text, LongLogLinesAreCut) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    const char* what;
    std::string line;
    std::string cut;
  } cases[] = {
      {"short", "abc", "abc"},
      {"at the bound", "abcd", "abcd"},
      {"over it", "abcdefg", "abcd ... 3 more bytes"},
      {"inside a character", "ab" + euro + "x", "ab ... 4 more bytes"},
      {"no character starts", std::string(8, '\x80'), "\x80 ... 7 more bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::CutLogLine(c.line, 4), c.cut) << c.what;
  EXPECT_EQ(platform::CutLogLine(std::string(1 << 20, 'x')).size(), platform::kLogLineBytes + 23);
}

// A name too long to show is named by its start, whole characters only, and its length.
TEST(Text, LongNamesAreShortened) {
  const std::string euro = "\xE2\x82\xAC";
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      {"short", "abc", "abc"},
      {"at the bound", "abcd", "abcd"},
      {"over it", "abcdefg", "abcd... (7 bytes)"},
      {"inside a character", "ab" + euro + "x", "ab... (6 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ShortenedName(c.name, 4), c.shown) << c.what;
  EXPECT_EQ(platform::ShortenedName(std::string(65536, 'x')), std::string(40, 'x') + "... (65536 bytes)");
}

}  // namespace
