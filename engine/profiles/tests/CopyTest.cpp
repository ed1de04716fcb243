#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/profiles/ProfileCopy.h"
#include "engine/profiles/ProfileReader.h"

namespace profiles {
namespace {

CustomFtpServer ReadFixtureProfile() {
  const char* source = std::getenv("QUIL_SOURCE_DIR");
  pugi::xml_document doc;
  EXPECT_TRUE(
      LoadServersDocument(std::string(source ? source : ".") + "/engine/profiles/tests/data/servers-full.xml", doc));
  CustomFtpServer profile;
  ReadServerProfile(ServerNodes(doc).at(0), profile);
  return profile;
}

CustomFtpServer ReadMinimalProfile() {
  pugi::xml_document doc;
  doc.load_string(
      "<servers><server><server_ip>other</server_ip><server_log_file_name>m.log</server_log_file_name>"
      "<bookmarks><bookmark>/m</bookmark></bookmarks><terminal><FontSize>3</FontSize></terminal>"
      "<server_rule_cout>1</server_rule_cout><rules><rule><ftp_server_files>/x</ftp_server_files></rule></rules>"
      "</server></servers>");
  CustomFtpServer profile;
  ReadServerProfile(ServerNodes(doc).at(0), profile);
  return profile;
}

// What a full copy is expected to give: src, except the parts that the destination keeps.
CustomFtpServer Expected(const CustomFtpServer& src, const CustomFtpServer& dst) {
  CustomFtpServer expected = src;
  expected.server_log_file_name = dst.server_log_file_name;
  expected.terminal = dst.terminal;
  expected.bookmarks = dst.bookmarks;
  for (CustomFtpRule& rule : expected.rules) rule.initial_server_files = rule.ftp_server_files;
  return expected;
}

// A full copy carries every field over, in both directions between two profiles that differ in
// nearly every field, so a field the copy forgets shows up.
TEST(Copy, FullCopyCarriesEveryField) {
  const CustomFtpServer full = ReadFixtureProfile();
  const CustomFtpServer minimal = ReadMinimalProfile();
  ASSERT_FALSE(full.mask_is_case_sencitive);  // the fixture's filter text is already lower case

  CustomFtpServer dst;
  dst.server_log_file_name = "own.log";
  dst.bookmarks.push_back(MakeBookmark("/own"));
  dst.terminal.FontName = "Own";
  const CustomFtpServer before = dst;

  CopyServerProfile(full, dst, true);
  EXPECT_EQ(dst, Expected(full, before));
  CopyServerProfile(minimal, dst, true);
  EXPECT_EQ(dst, Expected(minimal, before));
  EXPECT_EQ(dst.server_log_file_name, "own.log");
  EXPECT_EQ(dst.terminal.FontName, "Own");
  ASSERT_EQ(dst.bookmarks.size(), 1u);
  EXPECT_EQ(BookmarkText(dst.bookmarks[0]), "/own");
}

// A connection-only copy leaves no rules, count 0, and the destination's schedule, watched folder,
// actions and failure e-mail as they were.
TEST(Copy, ConnectionOnly) {
  const CustomFtpServer full = ReadFixtureProfile();
  CustomFtpServer dst = ReadMinimalProfile();
  const CustomFtpServer before = dst;
  CopyServerProfile(full, dst, false);
  EXPECT_TRUE(dst.rules.empty());
  EXPECT_EQ(dst.server_rule_cout, 0);
  EXPECT_EQ(dst.server_ip, full.server_ip);
  EXPECT_EQ(dst.ssl_pkc_key_pwd, full.ssl_pkc_key_pwd);
  EXPECT_EQ(dst.proxy_socks_user_password, full.proxy_socks_user_password);
  EXPECT_EQ(dst.scheduler_type_new, before.scheduler_type_new);
  EXPECT_EQ(dst.scheduler_interval, before.scheduler_interval);
  EXPECT_EQ(dst.server_start_time, before.server_start_time);
  EXPECT_EQ(dst.server_work_days, before.server_work_days);
  EXPECT_EQ(dst.crontab_entries, before.crontab_entries);
  EXPECT_EQ(dst.watch_path, before.watch_path);
  EXPECT_EQ(dst.watch_filter_string, before.watch_filter_string);
  EXPECT_EQ(dst.wait_seconds, before.wait_seconds);
  EXPECT_EQ(dst.run_before_connect_param1, before.run_before_connect_param1);
  EXPECT_EQ(dst.profile_send_to_message_body, before.profile_send_to_message_body);
}

// The copy's rules are its own: changing the source afterwards changes nothing in it.
TEST(Copy, RulesAreIndependent) {
  CustomFtpServer src = ReadFixtureProfile();
  CustomFtpServer dst;
  CopyServerProfile(src, dst, true);
  ASSERT_EQ(dst.rules.size(), 2u);
  src.rules[0].ftp_server_files = "/changed";
  src.server_ip = "changed";
  EXPECT_EQ(dst.rules[0].ftp_server_files, "/in/%c_yyyy%");
  EXPECT_EQ(dst.rules[0].initial_server_files, "/in/%c_yyyy%");
  EXPECT_EQ(dst.server_ip, "ftp.example.org");
}

TEST(Copy, WatchFilterCase) {
  CustomFtpServer src;
  src.watch_filter_string = "BAK Tmp";
  CustomFtpServer dst;
  src.mask_is_case_sencitive = false;
  CopyServerProfile(src, dst, true);
  EXPECT_EQ(dst.watch_filter_string, "bak tmp");
  src.mask_is_case_sencitive = true;
  CopyServerProfile(src, dst, true);
  EXPECT_EQ(dst.watch_filter_string, "BAK Tmp");
}

// A rule count beyond the rules present copies the rules that exist; a smaller one the first ones.
TEST(Copy, RuleCountNeverRunsPastTheRules) {
  CustomFtpServer src;
  src.rules.resize(2);
  src.rules[0].rule_number = 1;
  src.rules[1].rule_number = 2;
  src.server_rule_cout = 5;
  CustomFtpServer dst;
  CopyServerProfile(src, dst, true);
  EXPECT_EQ(dst.rules.size(), 2u);
  EXPECT_EQ(dst.server_rule_cout, 2);
  src.server_rule_cout = 1;
  CopyServerProfile(src, dst, true);
  ASSERT_EQ(dst.rules.size(), 1u);
  EXPECT_EQ(dst.rules[0].rule_number, 1);
  src.server_rule_cout = -3;
  CopyServerProfile(src, dst, true);
  EXPECT_TRUE(dst.rules.empty());
  EXPECT_EQ(dst.server_rule_cout, 0);
}

}  // namespace
}  // namespace profiles
