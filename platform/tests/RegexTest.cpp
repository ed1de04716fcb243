#include <gtest/gtest.h>

#include "platform/Regex.h"

using platform::Regex;

// The URL splitter's pattern, written with (?P<name>) groups, compiles and yields its groups.
TEST(Regex, NamedGroupsInPythonSyntax) {
  const Regex url(
      "^((?P<scheme>[A-Za-z0-9_+.]{1,8}(^.)?(:+)?(/+)))?((?P<userinfo>[!-~]+)@)?(?P<host>[^/?#:]*)"
      "(:(?P<port>[0-9]*))?((?P<path>/[^?#]*))?(\\?(?P<query>[^#]*))?(#(?P<fragment>.*))?",
      {.caseless = true});
  ASSERT_TRUE(url.Ok()) << url.ErrorText();
  auto m = url.MatchAt("ftp://user@192.0.2.10:21/dir/f.txt");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group("host"), "192.0.2.10");
  EXPECT_EQ(m->Group("path"), "/dir/f.txt");
  EXPECT_EQ(m->Group("port"), "21");
  EXPECT_EQ(m->Group("userinfo"), "user");
  m = url.MatchAt("myhost:2121");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group("host"), "myhost");
  EXPECT_FALSE(m->Matched("path"));
  EXPECT_EQ(m->Group("path"), "");
  EXPECT_EQ(m->Group("no_such_group"), "");
}

// Which named alternative matched decides the replacement value of a variable.
TEST(Regex, ReplaceByMatchedNameWithCaseFolding) {
  const Regex vars("(?i:(?P<action>%action%)|(?P<result>%result%))");
  ASSERT_TRUE(vars.Ok());
  const std::string out = vars.Replace("a=%action% r=%RESULT% %foo% %action%", [](const auto& m) {
    const auto names = m.MatchedNames();
    EXPECT_EQ(names.size(), 1u);
    // A value that looks like a variable must not be expanded again.
    return names[0] == "action" ? std::string("%result%") : std::string("Failed!");
  });
  EXPECT_EQ(out, "a=%result% r=Failed! %foo% %result%");
}

TEST(Regex, CaseFoldingOptionCoversNonAsciiLetters) {
  EXPECT_TRUE(Regex("ÄRGER", {.caseless = true}).FullMatch("ärger"));
  EXPECT_FALSE(Regex("ÄRGER").FullMatch("ärger"));
}

// Names from the outside may hold invalid UTF-8; matching must go on around those bytes.
TEST(Regex, InvalidUtf8InSubjectNeitherFailsNorCrashes) {
  const std::string subject = std::string("ab\xff\xfe") + "%c_dd%" + "\xc3" + "x\x80%c_dd%";
  const Regex re("%c_dd%");
  const auto all = re.FindAll(subject);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Offset(), 4u);
  EXPECT_EQ(re.Replace(subject, "05"), std::string("ab\xff\xfe") + "05" + "\xc3" + "x\x80" + "05");
  EXPECT_EQ(Regex(".+").FindAll(subject).size(), 4u);  // runs of valid text between the bad bytes
  EXPECT_TRUE(Regex("x").Search(subject));
}

// The folder-exclusion list uses lookbehind; FindAll must honour text before the search start.
TEST(Regex, FindAllWithLookbehindAndEmptyMatches) {
  const Regex entries("(?<=/|;!\\s).+?(?=;|/)", {.caseless = true});
  ASSERT_TRUE(entries.Ok());
  std::vector<std::string> found;
  for (const auto& m : entries.FindAll("/tmp; /temp; /old;")) found.push_back(m.Text());
  EXPECT_EQ(found, (std::vector<std::string>{"tmp", "temp", "old"}));

  // Empty matches advance instead of looping, and each position yields at most one.
  const auto empties = Regex("x*").FindAll("axxb");
  std::vector<std::string> texts;
  for (const auto& m : empties) texts.push_back(m.Text());
  EXPECT_EQ(texts, (std::vector<std::string>{"", "xx", "", ""}));
}

TEST(Regex, BadPatternReportsAndMatchesNothing) {
  const Regex bad("(?P<x>abc");
  EXPECT_FALSE(bad.Ok());
  EXPECT_NE(bad.ErrorText().find("offset"), std::string::npos);
  EXPECT_FALSE(bad.Search("abc"));
  EXPECT_EQ(bad.Replace("abc", "z"), "abc");
}

// A match stays usable after the Regex that made it is gone.
TEST(Regex, MatchOutlivesRegex) {
  std::optional<platform::RegexMatch> m;
  {
    Regex re("(?P<n>[0-9]+)");
    m = re.Search("abc 123");
  }
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Group("n"), "123");
  EXPECT_EQ(m->Offset(), 4u);
}
