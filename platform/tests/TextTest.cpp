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
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::EscapeControlCharacters(c.text, c.keepLineBreaks), c.expected) << c.expected;
}

}  // namespace
