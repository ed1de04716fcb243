#include <gtest/gtest.h>

#include <string>

#include "engine/profiles/CustomFtpServer.h"

namespace profiles {
namespace {

// A new profile carries the editor's defaults that the rest of the system relies on.
TEST(Records, NewProfileDefaults) {
  const CustomFtpServer p;
  EXPECT_EQ(p.server_port, 21);
  EXPECT_EQ(p.server_user_name, "anonymous");
  EXPECT_EQ(p.server_user_password, kPlaceholderPassword);
  EXPECT_NE(p.server_user_password.find('@'), std::string::npos);
  EXPECT_TRUE(p.server_passive);
  EXPECT_EQ(p.relogin_count, 10);
  EXPECT_EQ(p.server_status, tsWaiting);
  EXPECT_EQ(p.server_description, "Site description");
  for (int32_t day : p.server_work_days) EXPECT_EQ(day, 1);
  EXPECT_DOUBLE_EQ(p.server_start_time.Value(), 0.0);
  EXPECT_DOUBLE_EQ(p.server_stop_time.Value(), (23 * 60 + 59) / 1440.0);
  EXPECT_DOUBLE_EQ(p.scheduler_interval.Value(), 15 / 1440.0);
  EXPECT_EQ(p.list_command_text, "LIST -ls --format=long --time-style=+%Y%m%d%H%M%S");
  EXPECT_EQ(p.xmd5_command, "XMD5");
  EXPECT_EQ(p.server_log_max_size, 500);
  EXPECT_TRUE(p.detailed_log);
  EXPECT_EQ(p.proxy_port, 1021);
  EXPECT_EQ(p.proxy_http_port, 1080);
  EXPECT_EQ(p.proxy_socks_port, 1080);
  EXPECT_EQ(p.sftp_versions_new, 8);
  EXPECT_EQ(p.sftp_compression_level, 9);
  EXPECT_TRUE(p.ssl_tlsondata && p.use_ssl_session_resumption && p.ignore_crl_and_ocsp && p.check_cert_subject);
  EXPECT_TRUE(p.run_after_all_complete_is_transfered);
  EXPECT_EQ(p.wait_seconds, 30);
  EXPECT_EQ(p.terminal.TerminalType, "xterm");
  EXPECT_EQ(p.terminal.FontName, "Courier New");
  EXPECT_EQ(p.terminal.FuncKeysFile, "xterm.kbd");
  EXPECT_EQ(p.terminal.Rows, 80);
  EXPECT_EQ(p.terminal.Cols, 24);
  EXPECT_EQ(p.terminal.FontHeight, -12);
  EXPECT_TRUE(p.rules.empty());
  EXPECT_TRUE(p.bookmarks.empty());
  EXPECT_EQ(p.server_rule_cout, 0);
}

// A rule's constructor sets only a few non-zero values; the creator sets the rest.
TEST(Records, NewRuleDefaults) {
  const CustomFtpRule r;
  EXPECT_TRUE(r.use_temp_destination_file);
  EXPECT_FALSE(r.check_source_is_locked);
  EXPECT_FALSE(r.is_wait_before_run);
  EXPECT_EQ(r.wait_before_run, 10);
  EXPECT_FALSE(r.rule_state);
  EXPECT_EQ(r.rule_mode, rmDownload);
  EXPECT_TRUE(r.ftp_server_files.empty());
  const CustomRuleInfo info;
  EXPECT_TRUE(info.remote_file_name.empty() && info.local_file_name.empty());
  EXPECT_EQ(info.spare_number, 0);
}

TEST(Records, ClearRulesKeepsCount) {
  CustomFtpServer p;
  p.rules.resize(3);
  p.server_rule_cout = 3;
  p.ClearRules();
  EXPECT_TRUE(p.rules.empty());
  EXPECT_EQ(p.rules.capacity(), 0u);
  EXPECT_EQ(p.server_rule_cout, 3);
}

// 260 bytes fit with their terminating zero; longer texts are cut, never inside a UTF-8 character.
TEST(Records, BookmarkBuffer) {
  const std::string exact(260, 'x');
  Bookmark b = MakeBookmark(exact);
  EXPECT_EQ(BookmarkText(b), exact);
  EXPECT_EQ(b[260], '\0');

  EXPECT_EQ(BookmarkText(MakeBookmark(std::string(300, 'y'))), std::string(260, 'y'));
  // 259 ASCII bytes then a two-byte character: byte 260 would split it, so it is left out.
  const std::string split = std::string(259, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(BookmarkText(MakeBookmark(split)), std::string(259, 'a'));
  EXPECT_EQ(BookmarkText(MakeBookmark("")), "");
  EXPECT_EQ(DefaultPort(ptFtpsImplicit), 990);
  EXPECT_EQ(DefaultPort(ptSftp), 22);
  EXPECT_EQ(DefaultPort(ptFtpsExplicit), 21);
}

}  // namespace
}  // namespace profiles
