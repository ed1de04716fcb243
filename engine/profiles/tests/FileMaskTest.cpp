#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/profiles/FileMask.h"

namespace profiles {
namespace {

TEST(FileMask, MaskNameCaseTable) {
  struct Case {
    const char* mask;
    const char* name;
    bool case_sensitive;
    bool match;
  };
  const std::vector<Case> cases = {
      {"*.txt", "a.txt", true, true},
      {"*.txt", "a.txt.txt", true, true},
      {"*.txt", "a.txt.bak", true, false},
      {"*.txt", ".txt", true, true},
      {"*.txt", "txt", true, false},
      {"a*b*c", "abc", true, true},
      {"a*b*c", "aXbYc", true, true},
      {"a*b*c", "aXbYcZ", true, false},
      {"a*b*c", "abcbc", true, true},
      {"ab*", "a", true, false},
      {"ab*", "ab", true, true},
      {"", "", true, true},
      {"", "a", true, false},
      {"*", "", true, true},
      {"*", "anything", true, true},
      {"**", "x", true, true},
      {"?", "", true, false},
      {"?", "a", true, true},
      {"??", "a", true, false},
      {"report_[0-9]?.csv", "report_7a.csv", true, true},
      {"report_[0-9]?.csv", "report_xa.csv", true, false},
      {"[a-c]x", "bx", true, true},
      {"[c-a]x", "bx", true, true},
      {"[^a-c]x", "dx", true, true},
      {"[^a-c]x", "bx", true, false},
      {"[]x", "]x", true, false},
      {"[]x", "x", true, false},
      {"[^]x", "qx", true, true},
      {"[abc]", "c", true, true},
      {"[a\\]]", "]", true, true},
      {"[\\a-\\c]", "b", true, true},
      {"\\*", "*", true, true},
      {"\\*", "a", true, false},
      {"a\\?", "a?", true, true},
      {"a\\?", "ab", true, false},
      {"*a*", "bab", true, true},
      {"*ab", "aab", true, true},
      {"*ab", "abab", true, true},
      {"*a?c", "xxabcabc", true, true},
      {"*ab", "abc", true, false},
      {"*aa", "aaa", true, true},
      {"a\\", "ab", true, false},           // error -1: no match
      {"[a-", "a", true, false},            // error -2
      {"[a-]", "a", true, false},           // error -3
      {"[\xE0-\xEF]", "\xE5", true, true},  // bytes above 127 compare unsigned
      {"[a-z]", "\xE5", true, false},
      // Case folding: A-Z only, and trimming of blanks and control characters.
      {"*.TXT", " Report.txt ", false, true},
      {"*.TXT", "Report.txt", true, false},
      {"REPORT.TXT", "\treport.txt\n", false, true},
      {" a ", "a", false, true},
      {" a ", "a", true, false},
      {"[A-C]X", "bx", false, true},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false, false},  // upper-case accented letters keep their case
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchFileMask(c.mask, c.name, c.case_sensitive), c.match)
        << "mask '" << c.mask << "' name '" << c.name << "' case-sensitive " << c.case_sensitive;
  }
}

// The raw matcher tells pattern errors apart, and finds them only when matching reaches them.
TEST(FileMask, PatternErrors) {
  EXPECT_EQ(WildcardMatch("a\\", "a"), 0);  // the text ran out before the escape was read
  EXPECT_EQ(WildcardMatch("a\\", "ab"), kMaskTrailingEscape);
  EXPECT_EQ(WildcardMatch("[a-", "a"), kMaskOpenSet);
  EXPECT_EQ(WildcardMatch("[a-]", "a"), kMaskOpenRange);
  EXPECT_EQ(WildcardMatch("[ab", "a"), kMaskOpenSet);
  EXPECT_EQ(WildcardMatch("x[", "y"), 0);
  EXPECT_EQ(WildcardMatch("*[a-", "za"), kMaskOpenSet);
}

// A mask's fault is found without a name, and a faulty mask matches no name at all, in either case
// mode; a sound mask reports none.
TEST(FileMask, FaultsFoundFromTheMaskAlone) {
  const std::vector<std::pair<const char*, int32_t>> cases = {
      {"*.txt", 0},
      {"report_[0-9]?.csv", 0},
      {"a\\\\", 0},  // an escaped backslash
      {"[^]", 0},
      {"[]]x", kMaskEmptySet},
      {"[z-a]", 0},
      {"a\\[b", 0},
      {"old_[", kMaskOpenSet},
      {"old_\\", kMaskTrailingEscape},
      {"*.tx[t", kMaskOpenSet},
      {"x[a-]", kMaskOpenRange},
      {"[a-", kMaskOpenSet},
      {"[ab\\", kMaskOpenSet},
      {"file[].txt", kMaskEmptySet},
      {"*[]", kMaskEmptySet},
      {"a\\*[", kMaskOpenSet},
  };
  const std::vector<const char*> names = {"",      "old_", "old_[", "old_\\",   "old_x",
                                          "a.txt", "x",    "]x",    "file.txt", "a*["};
  for (const auto& [mask, fault] : cases) {
    EXPECT_EQ(FileMaskFault(mask), fault) << mask;
    if (fault == 0) continue;
    for (const char* name : names) {
      EXPECT_FALSE(MatchFileMask(mask, name, true)) << mask << " " << name;
      EXPECT_FALSE(MatchFileMask(mask, name, false)) << mask << " " << name;
    }
  }
}

// A segment match moves both cursors past what it consumed; a failure leaves them alone.
TEST(FileMask, SegmentCursors) {
  const char* pattern = "ab*c";
  const char* text = "abxc";
  EXPECT_EQ(MatchWildcardSegment(pattern, text), 1);
  EXPECT_STREQ(pattern, "*c");
  EXPECT_STREQ(text, "xc");
  const char* p2 = "ax";
  const char* t2 = "ab";
  EXPECT_EQ(MatchWildcardSegment(p2, t2), 0);
  EXPECT_STREQ(p2, "ax");
  EXPECT_STREQ(t2, "ab");
}

}  // namespace
}  // namespace profiles
