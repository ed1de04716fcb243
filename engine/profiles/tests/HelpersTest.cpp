#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "engine/profiles/ProfileTime.h"
#include "engine/profiles/TextHelpers.h"

namespace profiles {
namespace {

TEST(Helpers, ReplaceAllText) {
  EXPECT_EQ(ReplaceAllText("a^dd^b^dd^", "^dd^", "%c_dd%"), "a%c_dd%b%c_dd%");
  EXPECT_EQ(ReplaceAllText("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAllText("abc", "x", "y"), "abc");
  EXPECT_EQ(ReplaceAllText("aaaa", "aa", "b"), "bb");
  EXPECT_EQ(ReplaceAllText("Dd dd", "dd", "1"), "Dd 1");  // case-sensitive
  // A replacement holding the searched text is not searched again (one forward pass, no endless loop).
  EXPECT_EQ(ReplaceAllText("x-x", "x", "xx"), "xx-xx");
  EXPECT_EQ(ReplaceAllText("%dd%", "dd", "%dd%"), "%%dd%%");
}

TEST(Helpers, CollapseDoubleSlashes) {
  EXPECT_EQ(CollapseDoubleSlashes("//pub//data/"), "/pub/data/");
  EXPECT_EQ(CollapseDoubleSlashes("///a//b"), "/a/b");
  EXPECT_EQ(CollapseDoubleSlashes("ftp://h"), "ftp:/h");
  EXPECT_EQ(CollapseDoubleSlashes("/a/b"), "/a/b");
  EXPECT_EQ(CollapseDoubleSlashes(""), "");
}

TEST(Helpers, MillisecondsToHms) {
  struct Case {
    uint32_t ms;
    uint16_t h, m, s;
  };
  for (const Case& c : std::vector<Case>{
           {3723456, 1, 2, 3}, {59999, 0, 0, 59}, {0, 0, 0, 0}, {90000, 0, 1, 30}, {4294967295u, 1193, 2, 47}}) {
    uint16_t h = 9, m = 9, s = 9;
    MillisecondsToHms(c.ms, h, m, s);
    EXPECT_EQ(h, c.h) << c.ms;
    EXPECT_EQ(m, c.m) << c.ms;
    EXPECT_EQ(s, c.s) << c.ms;
  }
}

TEST(Helpers, SplitUrl) {
  struct Case {
    const char* url;
    const char* host;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"192.0.2.10", "192.0.2.10", ""},
      {"ftp://192.0.2.10:21/dir/f.txt", "192.0.2.10", "/dir/f.txt"},
      {"ftp://user:pw@host/dir", "host", "/dir"},
      {"sftp://user@host.example:2222", "host.example", ""},
      {"myhost:2121", "myhost", ""},
      {"FTP://Host.Example/Pub", "Host.Example", "/Pub"},
      // A scheme counts only with "://" after it.
      {"10.0.0.1/pub", "10.0.0.1", "/pub"},
      {"srv/pub", "srv", "/pub"},
      // User information ends before the first "/": an "@" in the path leaves the host alone.
      {"host/dir/a@b", "host", "/dir/a@b"},
      {"ftp://host/mail/x@y.txt", "host", "/mail/x@y.txt"},
      {"user:p@ss@host/x", "host", "/x"},
      // Bracketed IPv6 hosts, with and without port and path.
      {"[::1]", "::1", ""},
      {"[2001:db8::5]:2121/pub", "2001:db8::5", "/pub"},
      {"ftps://u@[fe80::1]:990", "fe80::1", ""},
      {"host/p?q=1#frag", "host", "/p"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string host = "unset", path = "unset";
    SplitUrl(c.url, host, path);
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
}

TEST(Helpers, ExtractPathToLastDelimiter) {
  EXPECT_EQ(ExtractPathToLastDelimiter("/pub/data/f.txt", "/"), "/pub/data/");
  EXPECT_EQ(ExtractPathToLastDelimiter("f.txt", "/"), "");
  EXPECT_EQ(ExtractPathToLastDelimiter("/", "/"), "/");
  EXPECT_EQ(ExtractPathToLastDelimiter("a\\b/c\\d", "/\\"), "a\\b/c\\");
  EXPECT_EQ(ExtractPathToLastDelimiter("", "/"), "");
}

TEST(Helpers, PlainFileNames) {
  for (const char* plain : {"task.log", "a b.log", "-x", ".hidden"}) EXPECT_TRUE(IsPlainFileName(plain)) << plain;
  for (const char* unsafe : {"", ".", "..", "a/b", "a\\b", "../x", "x..y", "/abs"}) {
    EXPECT_FALSE(IsPlainFileName(unsafe)) << unsafe;
    if (*unsafe) {
      EXPECT_TRUE(IsPlainFileName(SafeFileName(unsafe))) << unsafe;
    }
  }
  EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
  EXPECT_EQ(SafeFileName(std::string("a\0b", 3)), "a_b");
  EXPECT_EQ(SafeFileName("..."), "__.");
  EXPECT_EQ(SafeFileName("task.log"), "task.log");
}

// Log file names print as they are in a terminal: control characters and the characters that turn
// the direction text is shown in become "_"; letters of any script stay.
TEST(Helpers, LogFileNamesHoldNoControlOrDirectionCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"task\x1B[2J.log", "task_[2J.log"},  // ESC
      {"a\tb\x7F.log", "a_b_.log"},         // TAB, DEL
      {"x\xC2\x9B"
       "31m.log",
       "x_31m.log"},                                      // C1 CSI
      {"invoice\xE2\x80\xAEgol.exe", "invoice_gol.exe"},  // U+202E, right-to-left override
      {"a\xE2\x80\x8F"
       "b\xE2\x81\xA6"
       "c\xD8\x9C.log",
       "a_b_c_.log"},  // U+200F, U+2066, U+061C
      {"\xED\x95\x9C\xEA\xB8\x80 \xC3\xA9t\xC3\xA9.log", "\xED\x95\x9C\xEA\xB8\x80 \xC3\xA9t\xC3\xA9.log"},
      {"\xE2\x80\x94 dash.log", "\xE2\x80\x94 dash.log"},  // U+2014 stays
      // Lone bytes 0x80 to 0x9F, which 8-bit terminals take as C1 controls (NEL, CSI), go; the same
      // bytes inside a UTF-8 character stay, as does a lone Latin-1 letter.
      {"a\x85"
       "b\x9B"
       "31m.log",
       "a_b_31m.log"},
      {"\xC3\x89t\xC3\xA9\x9B.log", "\xC3\x89t\xC3\xA9_.log"},  // continuation 0x89 of U+00C9 stays
      {"\xE2\x85x.log", "\xE2_x.log"},                          // a cut sequence: its 0x85 stands alone
      {"caf\xE9.log", "caf\xE9.log"},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(SafeFileName(name), safe) << name;
    EXPECT_EQ(IsPlainFileName(name), name == safe) << name;
    EXPECT_TRUE(IsPlainFileName(SafeFileName(name))) << name;
  }
}

TEST(Helpers, ProfileTimes) {
  struct Case {
    const char* text;
    bool ok;
    const char* time;
  };
  const std::vector<Case> cases = {
      {"00:15:00", true, "00:15:00"},
      {"23:59:59", true, "23:59:59"},
      {"8:05:09", true, "08:05:09"},
      {"08:30", true, "08:30:00"},
      {"12:00:00 AM", true, "00:00:00"},
      {"12:30:00 PM", true, "12:30:00"},
      {"1:02:03 pm", true, "13:02:03"},
      {"11:59:59 P.M.", true, "23:59:59"},
      {"AM 9:00:00", true, "09:00:00"},
      {"9:00:00AM", true, "09:00:00"},
      {"15.30.00", true, "15:30:00"},
      {" 07:00:00 ", true, "07:00:00"},
      {"", false, ""},
      {"24:00:00", false, ""},
      {"13:00:00 PM", false, ""},
      {"12:60:00", false, ""},
      {"12:00:60", false, ""},
      {"noon", false, ""},
      {"12:00:00 XM", false, ""},
      {"1:2:3:4", false, ""},
      {"12", false, ""},
      {"12:00.00", false, ""},
  };
  for (const Case& c : cases) {
    platform::DateTime t(0.5);
    EXPECT_EQ(ParseProfileTime(c.text, t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(FormatProfileTime(t), c.time) << c.text;
    } else {
      EXPECT_EQ(t.Value(), 0.5) << c.text;  // left as it was
    }
  }
  // The process locale plays no part.
  std::setlocale(LC_ALL, "C.UTF-8");
  platform::DateTime t;
  EXPECT_TRUE(ParseProfileTime("2:00:00 PM", t));
  EXPECT_EQ(FormatProfileTime(t), "14:00:00");
  EXPECT_EQ(FormatProfileTime(platform::DateTime(45000.75)), "18:00:00");
}

}  // namespace
}  // namespace profiles
