/*
 * Pins how a stored XML profile becomes a CustomFtpServer: which element fills which field, what
 * stands in for missing, malformed or out-of-range values, and how elements of older files map to
 * the current fields. Two tests read whole fixture files; most others hand a fragment to ReadBody,
 * which wraps it in a document with one server. The path is the same each time: a parsed document,
 * ServerNodes to find the profiles in it, then ReadServerProfile, whose returned lines tell what
 * it replaced. Tests of document loading and of the task log work on files in a temporary folder.
 * Where an expected value is a literal, changing a default in the reader means changing it here
 * too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ProfileTime.h"
#include "tests/support/TempDir.h"

namespace profiles {
namespace {

// The fixtures lie in the source tree. Without QUIL_SOURCE_DIR the path starts at the current
// folder, so the tests then find them only when run from the root of that tree.
std::string DataFile(const std::string& name) {
  const char* source = std::getenv("QUIL_SOURCE_DIR");
  return std::string(source ? source : ".") + "/engine/profiles/tests/data/" + name;
}

// Reads the profile held by one <server> element whose children are `body`.
CustomFtpServer ReadBody(const std::string& body, std::vector<std::string>* notes = nullptr) {
  pugi::xml_document doc;
  // The body goes in as it stands, with no escaping, so a case has to write well-formed XML
  // itself.
  const std::string xml = "<?xml version=\"1.0\"?><servers><server>" + body + "</server></servers>";
  EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
  CustomFtpServer profile;
  // The document is destroyed when this function returns, so the profile must hold its own copies
  // of the texts and nothing that points into the XML.
  std::vector<std::string> lines = ReadServerProfile(ServerNodes(doc).at(0), profile);
  // Replaces whatever the caller's list held, so a test can pass the same list to several reads.
  if (notes) *notes = lines;
  return profile;
}

// Times are compared as text to the second. A DateTime holds the time as a fraction of a day, so
// comparing the numbers would also compare rounding and any date part: 45000.75 and 0.75 both mean
// 18:00:00.
std::string Time(platform::DateTime t) { return FormatProfileTime(t); }

// Every element of a file in the current format reaches its field.
TEST(Reader, FullFileEveryElement) {
  pugi::xml_document doc;
  std::string error;
  // Fatal, unlike the field checks below: without the document there are no nodes to index, and a
  // missing fixture would otherwise show up as a long list of wrong fields.
  ASSERT_TRUE(LoadServersDocument(DataFile("servers-full.xml"), doc, &error)) << error;
  const auto nodes = ServerNodes(doc);
  ASSERT_EQ(nodes.size(), 2u);
  CustomFtpServer p;
  // No lines come back because nothing in this file has to be replaced.
  EXPECT_TRUE(ReadServerProfile(nodes[0], p).empty());

  EXPECT_EQ(p.server_ip, "ftp.example.org");
  EXPECT_EQ(p.server_description, "Nightly backup");
  EXPECT_EQ(p.server_port, 2121);
  EXPECT_FALSE(p.mask_is_case_sencitive);
  EXPECT_FALSE(p.adjust_pasv_address);
  EXPECT_TRUE(p.cwd_before_stor);
  // Many fixture values differ on purpose-relevant points from the defaults in
  // MissingElementsGiveReaderDefaults, here 7 against 3, so an element that is no longer read
  // shows up as its default.
  EXPECT_EQ(p.relogin_count, 7);
  EXPECT_TRUE(p.send_keepalive);
  EXPECT_EQ(p.send_keepalive_interval, 45);
  EXPECT_EQ(p.socket_timeout, 90);
  EXPECT_EQ(p.server_time_zone, -2);
  EXPECT_EQ(p.server_user_name, "backup");
  EXPECT_EQ(p.server_user_password, "p&ss<word");
  EXPECT_EQ(p.xmd5_command, "XMD5SUM");
  EXPECT_EQ(p.server_status, tsPaused);
  EXPECT_EQ(p.server_rule_cout, 2);
  EXPECT_EQ(p.server_log_file_name, "nightly.log");
  EXPECT_TRUE(p.server_log_clear);
  EXPECT_EQ(p.server_log_max_size, 800);
  EXPECT_TRUE(p.server_passive);
  EXPECT_TRUE(p.disable_utf8);
  EXPECT_TRUE(p.use_smart_compare);
  EXPECT_FALSE(p.detailed_log);
  EXPECT_EQ(p.transfer_type, 2);
  EXPECT_EQ(p.scheduler_type_new, skCrontab);
  EXPECT_TRUE(p.scheduler_repetitive);
  EXPECT_TRUE(p.scheduler_is_need_stop);
  // Index 0 is Sunday and index 6 is Saturday, so this profile rests at the weekend.
  EXPECT_EQ(p.server_work_days, (std::array<int32_t, 7>{0, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(Time(p.server_start_time), "08:30:00");
  EXPECT_EQ(Time(p.server_stop_time), "18:45:30");
  EXPECT_EQ(Time(p.scheduler_interval), "01:02:03");
  // Each crontab line keeps its own line end, the last one included.
  EXPECT_EQ(p.crontab_entries, "*/5 * * * *\n30 2 * * 0\n");
  EXPECT_EQ(p.watch_path, "/srv/outbox");
  EXPECT_TRUE(p.watch_subfolders);
  // All three are true when the elements are missing, so false here proves that the stored values
  // were read.
  EXPECT_FALSE(p.watch_modify || p.watch_rename || p.watch_delete);
  EXPECT_EQ(p.watch_filter_type, 2);
  EXPECT_EQ(p.watch_filter_string, "tmp part");
  EXPECT_EQ(p.wait_seconds, 12);
  EXPECT_EQ(p.down_band_limit, 100);
  EXPECT_EQ(p.uplo_band_limit, 50);
  EXPECT_EQ(p.data_recv_buff_size, 3);
  EXPECT_EQ(p.data_send_buff_size, 4);
  EXPECT_EQ(p.command_recv_buff_size, 5);
  EXPECT_EQ(p.command_send_buff_size, 6);
  EXPECT_EQ(p.list_command_index, 3);
  EXPECT_EQ(p.list_command_text, "LIST -a");
  EXPECT_TRUE(p.run_after_all_complete);
  EXPECT_EQ(p.run_after_all_complete_param1, "/usr/local/bin/after");
  EXPECT_EQ(p.run_after_all_complete_param2, "--all \"x y\"");
  EXPECT_FALSE(p.run_after_all_complete_is_transfered);
  EXPECT_TRUE(p.run_before_connect);
  EXPECT_EQ(p.run_before_connect_param1, "/usr/local/bin/before");
  EXPECT_EQ(p.run_before_connect_param2, "-v");
  EXPECT_TRUE(p.run_before_connect_wait_done);
  EXPECT_TRUE(p.script_before_process);
  EXPECT_EQ(p.script_before_process_param1, "PWD\nNOOP\n");
  EXPECT_TRUE(p.script_after_process);
  // A text holding "]]>" is written over two CDATA sections and reads back whole.
  EXPECT_EQ(p.script_after_process_param1, "SITE CHMOD 644 x]]>y\n");
  EXPECT_TRUE(p.script_after_process_param2);
  EXPECT_EQ(p.protocol_type, ptFtpsExplicit);
  EXPECT_TRUE(p.profile_is_send_email);
  EXPECT_EQ(p.profile_send_to_address, "ops@example.net");
  EXPECT_EQ(p.profile_send_to_subject, "Failed %remote_host%");
  EXPECT_EQ(p.profile_send_to_message_body, "Down at %c_hh%:%c_min%\n");
  EXPECT_EQ(p.profile_send_to_attached_file, "/tmp/a.txt");
  EXPECT_EQ(p.sftp_versions_new, 24);
  EXPECT_TRUE(p.sftp_mitigating_terrapin_attack);
  EXPECT_TRUE(p.sftp_force_compression);
  EXPECT_EQ(p.sftp_compression_level, 6);
  EXPECT_EQ(p.sftp_ssh_auth_order, 2);
  EXPECT_FALSE(p.sftp_auto_adjust_transfer_block);
  EXPECT_FALSE(p.sftp_auto_adjust_ciphers);
  EXPECT_TRUE(p.sftp_use_well_known_algorithms);

  const CustomTerminalSettings& t = p.terminal;
  EXPECT_EQ(t.TerminalType, "vt100");
  EXPECT_FALSE(t.AutoWrap || t.GraphicDraw || t.AutoRepaint);
  EXPECT_TRUE(t.LocalEcho && t.AutoLF && t.AutoCR && t.Xlat && t.MonoChrome && t.NoScrollBar);
  EXPECT_EQ(t.Rows, 100);
  EXPECT_EQ(t.Cols, 30);
  EXPECT_EQ(t.BackRows, 900);
  EXPECT_EQ(t.BackColor, 4);
  EXPECT_EQ(t.LineHeight, 14);
  EXPECT_EQ(t.CharWidth, 9);
  EXPECT_EQ(t.SelectMode, 0);
  EXPECT_EQ(t.FontName, "DejaVu Sans Mono");
  EXPECT_EQ(t.FontSize, 11);
  EXPECT_EQ(t.FontHeight, -12);  // written, never read
  EXPECT_EQ(t.CaretType, 2);
  EXPECT_EQ(t.FuncKeysFile, "vt100.kbd");

  EXPECT_EQ(p.ssl_type, 5);
  EXPECT_EQ(p.ssl_auth_type, 2);
  // These four also default to true; a single one left unread would make the whole expression true
  // and fail the check.
  EXPECT_FALSE(p.ssl_tlsondata || p.use_ssl_session_resumption || p.ignore_crl_and_ocsp || p.check_cert_subject);
  EXPECT_EQ(p.ssl_pem_cert_file, "/k/c.pem");
  EXPECT_EQ(p.ssl_pem_cert_key, "/k/c.key");
  EXPECT_EQ(p.ssl_pem_cert_key_pwd, "pemsecret");
  EXPECT_EQ(p.ssl_pkc_cert_file, "/k/c.p12");
  EXPECT_EQ(p.ssl_pkc_key_pwd, "p12secret");

  EXPECT_EQ(p.proxy_used_type, 3);
  // Every kind of proxy has an address and login of its own (fu and fp, hu and hp, su and sp, ssu
  // and ssp, tu and tp), so a field filled from a neighbouring element is caught.
  EXPECT_EQ(p.proxy_ip, "fproxy");
  EXPECT_EQ(p.proxy_port, 2021);
  EXPECT_TRUE(p.ftp_proxy_auth_need);
  EXPECT_FALSE(p.http_proxy_auth_need);  // stored 0 wins over name and password being set
  EXPECT_TRUE(p.socks_proxy_auth_need);
  EXPECT_EQ(p.proxy_user_name, "fu");
  EXPECT_EQ(p.proxy_user_password, "fp");
  EXPECT_EQ(p.proxy_type, 4);
  EXPECT_EQ(p.proxy_http_ip, "hproxy");
  EXPECT_EQ(p.proxy_http_port, 3128);
  EXPECT_EQ(p.proxy_http_user_name, "hu");
  EXPECT_EQ(p.proxy_http_user_password, "hp");
  EXPECT_EQ(p.proxy_http_auth, 1);
  EXPECT_EQ(p.proxy_socks_ver, 2);
  EXPECT_EQ(p.proxy_socks_auth, 1);
  EXPECT_EQ(p.proxy_socks_ip, "sproxy");
  EXPECT_EQ(p.proxy_socks_port, 1081);
  EXPECT_EQ(p.proxy_socks_user_name, "su");
  EXPECT_EQ(p.proxy_socks_user_password, "sp");
  EXPECT_EQ(p.sftp_proxy_type, 2);
  EXPECT_EQ(p.sftp_socks_server, "ssocks");
  EXPECT_EQ(p.sftp_socks_version, 1);
  EXPECT_EQ(p.sftp_socks_port, 1082);
  EXPECT_TRUE(p.sftp_socks_authentication);
  EXPECT_EQ(p.sftp_socks_user_code, "ssu");
  EXPECT_EQ(p.sftp_socks_password, "ssp");
  EXPECT_EQ(p.sftp_web_tunnel_address, "tunnel");
  EXPECT_EQ(p.sftp_web_tunnel_port, 8080);
  EXPECT_TRUE(p.sftp_web_tunnel_authentication);
  EXPECT_EQ(p.sftp_web_tunnel_user_id, "tu");
  EXPECT_EQ(p.sftp_web_tunnel_password, "tp");
  EXPECT_EQ(p.sftp_privat_key_file, "/k/id_ed25519");
  EXPECT_EQ(p.sftp_privat_key_passphrase, "phrase");

  // The size is checked fatally before the entries are indexed; the rules below are handled the
  // same way.
  ASSERT_EQ(p.bookmarks.size(), 2u);
  EXPECT_EQ(BookmarkText(p.bookmarks[0]), "/pub");
  // The literal is in two pieces because a hex escape takes in every hex digit that follows it:
  // written in one piece, the c of "code" would become part of \xAF. The bytes are UTF-8 for two
  // accented letters and must come through unchanged.
  EXPECT_EQ(BookmarkText(p.bookmarks[1]),
            "/home/backup/\xC3\x9Cn\xC3\xAF"
            "code");

  ASSERT_EQ(p.rules.size(), 2u);
  const CustomFtpRule& r = p.rules[0];
  EXPECT_EQ(r.rule_number, 1);
  // The date variable is still in the path: reading keeps it as stored, and expanding it is a
  // later step.
  EXPECT_EQ(r.ftp_server_files, "/in/%c_yyyy%");
  EXPECT_EQ(r.local_host_files, "/data/in");
  EXPECT_EQ(r.rule_mode, rmSynchronize);
  EXPECT_EQ(r.SynchronizationType, stMirrorRemote);
  EXPECT_TRUE(r.SynchronizationDelete);
  EXPECT_FALSE(r.rule_state);
  EXPECT_TRUE(r.extrude_by_extension);
  EXPECT_EQ(r.extrude_ext_list, ".bak .tmp");
  EXPECT_TRUE(r.extrude_by_extension_inc_enc);
  EXPECT_TRUE(r.extrude_by_filename);
  EXPECT_EQ(r.extrude_filename_list, "core*");
  EXPECT_TRUE(r.extrude_by_filename_inc_enc);
  EXPECT_TRUE(r.FilterBySize);
  EXPECT_EQ(r.FilterBySizeType, 2);
  EXPECT_EQ(r.FilterBySizeA_size, 10);
  EXPECT_EQ(r.FilterBySizeA_range, 1);
  EXPECT_EQ(r.FilterBySizeB_size, 20);
  EXPECT_EQ(r.FilterBySizeB_range, 2);
  EXPECT_TRUE(r.extrude_folder_by_name);
  EXPECT_EQ(r.extrude_folder_list, "/cache;");
  EXPECT_EQ(r.dest_file_exists, deBackup);
  EXPECT_TRUE(r.process_not_older);
  EXPECT_EQ(r.process_not_older_index, 4);
  EXPECT_TRUE(r.run_after_complete);
  EXPECT_EQ(r.run_after_complete_param, "/bin/echo");
  EXPECT_EQ(r.run_after_complete_param2, "%local_file%");
  EXPECT_TRUE(r.run_after_complete_param3);
  EXPECT_TRUE(r.run_before_queue_build);
  EXPECT_EQ(r.run_before_queue_build_param, "/bin/true");
  EXPECT_EQ(r.run_before_queue_build_param2, "-q");
  EXPECT_TRUE(r.run_ftp_script_before_build_queue);
  EXPECT_EQ(r.ftp_script_text_before_build_queue, "NOOP\n");
  EXPECT_TRUE(r.run_ftp_script_after_complete);
  EXPECT_TRUE(r.run_ftp_script_after_complete_param1);
  EXPECT_EQ(r.ftp_script_text, "SITE UTIME\n");
  EXPECT_EQ(r.is_send_email_new, emOnBoth);
  EXPECT_EQ(r.send_to_address, "rule@example.net");
  EXPECT_EQ(r.send_to_subject, "Rule done");
  EXPECT_EQ(r.send_to_message_body, "%remote_file%\n");
  EXPECT_EQ(r.send_to_attached_file, "/tmp/r.txt");
  EXPECT_TRUE(r.del_after_upload && r.delete_source_sub_folders && r.no_compare_before_delete_source);
  EXPECT_TRUE(r.check_source_is_locked && r.use_temp_destination_file && r.is_wait_before_run);
  EXPECT_EQ(r.wait_before_run, 120);
  EXPECT_TRUE(r.chmod);
  // The mode is held as the decimal number 644, whose digits are the octal mode. It is not the
  // value 0644, which would be 420.
  EXPECT_EQ(r.chmod_value, 644);
  EXPECT_TRUE(r.to_lower);
  // Off here and on in the second rule, so to_upper is seen in both states and a value carried
  // from one rule to the next would show.
  EXPECT_FALSE(r.to_upper);
  EXPECT_EQ(r.smart_transfer_type, cmMd5);
  EXPECT_EQ(r.MD5_COMMAND, "SITE MD5");
  EXPECT_EQ(r.sync_subfolder_level, 4);
  // The reader leaves this field empty. A full CopyServerProfile is what fills it, from
  // ftp_server_files.
  EXPECT_TRUE(r.initial_server_files.empty());
  // The rules keep the order they have in the file.
  EXPECT_EQ(p.rules[1].rule_number, 2);
  EXPECT_TRUE(p.rules[1].to_upper);

  // Presence is judged per profile: the second profile gets the defaults of missing elements.
  CustomFtpServer second;
  // A fresh profile, so nothing that was read from the first node can stand in for an element the
  // second one lacks.
  ReadServerProfile(nodes[1], second);
  EXPECT_EQ(second.relogin_count, 3);
  EXPECT_TRUE(second.ssl_tlsondata);
  EXPECT_EQ(second.terminal.TerminalType, "xterm");
  EXPECT_EQ(second.proxy_port, 1021);  // no proxy group: the constructor's values
  EXPECT_TRUE(second.bookmarks.empty());
  EXPECT_TRUE(second.rules.empty());
}

// A profile holding only its address: the reader's own defaults for missing elements, which
// differ from a new profile's in places.
TEST(Reader, MissingElementsGiveReaderDefaults) {
  // Only two elements are present, so each value checked below other than these comes from the
  // reader or from the constructor.
  const CustomFtpServer p = ReadBody("<server_ip>h</server_ip><server_port>21</server_port>");
  EXPECT_EQ(p.relogin_count, 3);
  EXPECT_FALSE(p.send_keepalive);
  EXPECT_EQ(p.send_keepalive_interval, 60);
  EXPECT_EQ(p.socket_timeout, 60);
  EXPECT_FALSE(p.server_passive);
  EXPECT_TRUE(p.detailed_log);
  EXPECT_TRUE(p.mask_is_case_sencitive);
  EXPECT_EQ(p.data_recv_buff_size, 11);
  EXPECT_EQ(p.data_send_buff_size, 9);
  EXPECT_EQ(p.command_recv_buff_size, 11);
  EXPECT_EQ(p.command_send_buff_size, 9);
  EXPECT_EQ(p.server_description, "Site desription");
  EXPECT_EQ(p.xmd5_command, "XMD5");
  EXPECT_EQ(p.server_log_max_size, 0);
  EXPECT_EQ(p.sftp_compression_level, 0);
  EXPECT_EQ(p.sftp_versions_new, 8);
  EXPECT_EQ(p.scheduler_type_new, skRepetitive);
  // A file that names no scheduler type leaves both flags off, while the old scheduler_type 0
  // switches both on (see MigrationsAndQuirks).
  EXPECT_FALSE(p.scheduler_repetitive || p.scheduler_is_need_stop);
  // The same fifteen minutes also replace an old interval of 0 and an interval that is not a time.
  EXPECT_EQ(Time(p.scheduler_interval), "00:15:00");
  EXPECT_EQ(p.server_work_days, (std::array<int32_t, 7>{1, 1, 1, 1, 1, 1, 1}));
  // Start and stop default to the ends of the day, so together they leave no part of it out.
  EXPECT_EQ(Time(p.server_start_time), "00:00:00");
  EXPECT_EQ(Time(p.server_stop_time), "23:59:59");
  EXPECT_EQ(p.list_command_text, kDefaultListCommand);
  EXPECT_EQ(p.watch_filter_string, "bak tmp temp old");
  EXPECT_FALSE(p.watch_subfolders);
  EXPECT_TRUE(p.watch_modify && p.watch_rename && p.watch_delete);
  EXPECT_EQ(p.wait_seconds, 30);
  // The default is a commented sample, but its two uncommented lines are real entries: 0-59/15
  // means minutes 0, 15, 30 and 45, here on Monday to Friday, and the other means 14:30 and 18:30
  // on Saturday and Sunday. Comments and blank lines are part of the stored text.
  EXPECT_EQ(p.crontab_entries,
            "# A line in crontab file like below trigger from Monday\n# to Friday every 15 minute.\n\n"
            "0-59/15 * * * 1-5\n\n# and in Saturday and Sunday at 14:30 (2:30 PM) and 18:30 (6:30 PM).\n\n"
            "30 14,18 * * 6,0\n");
  // One sample serves as the default of both the script before and the script after the process.
  const std::string sample_a =
      "# It is an example of commands Quillbeck can execute\n# on the server after a successful file transfer.\n"
      "\nPWD\nCWD /\n";
  EXPECT_EQ(p.script_before_process_param1, sample_a);
  EXPECT_EQ(p.script_after_process_param1, sample_a);
  // A missing address gives the placeholder, whereas an element that is present but empty stays
  // empty (see MigrationsAndQuirks).
  EXPECT_EQ(p.profile_send_to_address, kPlaceholderMailAddress);
  EXPECT_EQ(p.profile_send_to_subject, "[Error] - %remote_host%");
  EXPECT_TRUE(p.run_after_all_complete_is_transfered);
  EXPECT_EQ(p.protocol_type, ptFtp);
  EXPECT_EQ(p.ssl_auth_type, 0);
  EXPECT_TRUE(p.ssl_tlsondata && p.use_ssl_session_resumption && p.ignore_crl_and_ocsp && p.check_cert_subject);
  EXPECT_EQ(p.server_status, tsWaiting);
  EXPECT_TRUE(p.rules.empty());
  EXPECT_TRUE(p.server_user_password.empty());
}

// The failure e-mail's default body writes the minutes with %c_min%, not %c_mm% (the month).
TEST(Reader, DefaultFailureMailWritesMinutes) {
  const CustomFtpServer p = ReadBody("<server_ip>h</server_ip>");
  // For 5 March 2024, 07:08, this gives "2024-03-05 at 07:08"; with %c_mm% in the last place it
  // would read "07:03".
  EXPECT_EQ(p.profile_send_to_message_body,
            "%c_yyyy%-%c_mm%-%c_dd% at %c_hh%:%c_min%\n\nUnable to connect to %remote_host% - %result%\n");
}

// A rule with no elements at all: the reader's rule defaults.
TEST(Reader, MissingRuleElements) {
  // The count of 1 matches the single empty rule, so the rule is read and every field in it has to
  // come from a default.
  const CustomFtpServer p = ReadBody("<server_rule_cout>1</server_rule_cout><rules><rule/></rules>");
  ASSERT_EQ(p.rules.size(), 1u);
  const CustomFtpRule& r = p.rules[0];
  EXPECT_TRUE(r.rule_state);
  EXPECT_FALSE(r.use_temp_destination_file);
  EXPECT_EQ(r.wait_before_run, 0);
  EXPECT_EQ(r.extrude_folder_list, "/tmp; /temp; /old;");
  EXPECT_EQ(r.send_to_address, kPlaceholderMailAddress);
  EXPECT_EQ(r.send_to_subject, "Type message subject here");
  EXPECT_EQ(r.send_to_message_body,
            "FTP file: %remote_file%\nLocal file: %local_file%\nAction: %action%\nRezult: %result%\n");
  // Both default rule scripts end in this text and differ only in their opening comment, so a
  // change to the shared part is made here once.
  const std::string tail =
      "\nMDTM %remote_file%\nCWD %remote_file_path%\nMDTM %remote_file_name%\nPWD\n\n"
      "# You can use the following variables\n# as command parameters:\n"
      "# %remote_file% - the full name of the file (with the path) on the server\n"
      "# %remote_file_path% - the path to the file on the server\n"
      "# %remote_file_name% - the name of the file (with no path) on the server\n"
      "# %ctime% - current time\n# %cdate% - current date\n";
  EXPECT_EQ(
      r.ftp_script_text_before_build_queue,
      "# It is an example of commands Quillbeck can execute\n# on the server before build transfer queue.\n" + tail);
  EXPECT_EQ(
      r.ftp_script_text,
      "# It is an example of commands Quillbeck can execute\n# on the server after a successful file transfer.\n" +
          tail);
  EXPECT_EQ(r.smart_transfer_type, cmOff);
  // Mail and comparison are off unless a rule asks for them, even though the address, subject and
  // body above already hold texts.
  EXPECT_EQ(r.is_send_email_new, emNever);
}

// One case per migration rule and stored quirk that older files rely on.
struct MigrationCase {
  const char* name;
  std::string body;  // children of <server>
  // The cases pass generic lambdas; this type fixes their argument as a const profile, so a check
  // can look at the result but not alter it.
  std::function<void(const CustomFtpServer&)> check;
};

TEST(Reader, MigrationsAndQuirks) {
  // Two cases rest on arithmetic. An old interval counts milliseconds, so 90000 is one minute and
  // 30 seconds. 90000000 is 25 hours, more than a time of day can hold, and is held at 23:59:59;
  // wrapping round would give 01:00:00, a far shorter interval.
  const std::vector<MigrationCase> cases = {
      {"status 7 reads as paused", "<server_status>7</server_status>",
       [](auto& p) { EXPECT_EQ(p.server_status, tsPaused); }},
      {"status 2 stays paused", "<server_status>2</server_status>",
       [](auto& p) { EXPECT_EQ(p.server_status, tsPaused); }},
      {"status 3 reads as waiting", "<server_status>3</server_status>",
       [](auto& p) { EXPECT_EQ(p.server_status, tsWaiting); }},
      {"status 13 reads as waiting", "<server_status>13</server_status>",
       [](auto& p) { EXPECT_EQ(p.server_status, tsWaiting); }},
      // Files from before the element: only a zone other than 0 was named.
      {"no server zone named", "<server_time_zone>0</server_time_zone>",
       [](auto& p) { EXPECT_FALSE(p.server_time_zone_named); }},
      {"an older file's zone other than 0 is named", "<server_time_zone>-2</server_time_zone>",
       [](auto& p) { EXPECT_TRUE(p.server_time_zone_named); }},
      {"UTC named", "<server_time_zone>0</server_time_zone><server_time_zone_named>1</server_time_zone_named>",
       [](auto& p) { EXPECT_TRUE(p.server_time_zone_named && p.server_time_zone == 0); }},
      {"a zone kept but not named",
       "<server_time_zone>3</server_time_zone><server_time_zone_named>0</server_time_zone_named>",
       [](auto& p) { EXPECT_FALSE(p.server_time_zone_named); }},
      {"old scheduler_type 1 watches a folder", "<scheduler_type>1</scheduler_type>",
       [](auto& p) {
         // The old and new numbers differ: old type 1 becomes skWatchFolder, which is 4 in the new
         // element, as the case with 4.9 shows. That case also shows that the fraction is cut off,
         // since rounding would give 5.
         EXPECT_EQ(p.scheduler_type_new, skWatchFolder);
         EXPECT_FALSE(p.scheduler_repetitive || p.scheduler_is_need_stop);
       }},
      {"old scheduler_type 0 is daily with both flags", "<scheduler_type>0</scheduler_type>",
       [](auto& p) {
         // The old number alone sets three fields. Taking over only the type would lose the
         // repetition and the stop time.
         EXPECT_EQ(p.scheduler_type_new, skDaily);
         EXPECT_TRUE(p.scheduler_repetitive && p.scheduler_is_need_stop);
       }},
      {"old scheduler_type 3 is daily", "<scheduler_type>3</scheduler_type>",
       [](auto& p) { EXPECT_EQ(p.scheduler_type_new, skDaily); }},
      {"scheduler_type_new is an XPath number cut toward zero", "<scheduler_type_new>4.9</scheduler_type_new>",
       [](auto& p) { EXPECT_EQ(p.scheduler_type_new, skWatchFolder); }},
      {"old interval in milliseconds", "<server_rule_interval>90000</server_rule_interval>",
       [](auto& p) { EXPECT_EQ(Time(p.scheduler_interval), "00:01:30"); }},
      {"old interval 0 is fifteen minutes", "<server_rule_interval>0</server_rule_interval>",
       [](auto& p) { EXPECT_EQ(Time(p.scheduler_interval), "00:15:00"); }},
      {"old interval of a day or more is the longest time of day",
       "<server_rule_interval>90000000</server_rule_interval>",
       [](auto& p) { EXPECT_EQ(Time(p.scheduler_interval), "23:59:59"); }},
      {"work days with Sunday and Saturday off", "<server_work_days>0111110</server_work_days>",
       [](auto& p) {
         // Read character by character: the first 0 switches Sunday off, the last 0 Saturday.
         EXPECT_EQ(p.server_work_days, (std::array<int32_t, 7>{0, 1, 1, 1, 1, 1, 0}));
       }},
      {"short work days turn every day on", "<server_work_days>01111</server_work_days>",
       [](auto& p) {
         // Five digits where seven are needed void the whole text. The leading 0 therefore does
         // not switch Sunday off, and no day is left to guesswork.
         EXPECT_EQ(p.server_work_days, (std::array<int32_t, 7>{1, 1, 1, 1, 1, 1, 1}));
       }},
      {"a non-digit turns every day on", "<server_work_days>01x1110</server_work_days>",
       [](auto& p) {
         // One bad character voids the other six as well, so the two zeros in this text have no
         // effect.
         EXPECT_EQ(p.server_work_days, (std::array<int32_t, 7>{1, 1, 1, 1, 1, 1, 1}));
       }},
      {"ssl_used 1 explicit", "<ssl_used>1</ssl_used><ssl_expl_impl>1</ssl_expl_impl>",
       [](auto& p) { EXPECT_EQ(p.protocol_type, ptFtpsExplicit); }},
      {"ssl_used 1 implicit", "<ssl_used>1</ssl_used><ssl_expl_impl>0</ssl_expl_impl>",
       [](auto& p) { EXPECT_EQ(p.protocol_type, ptFtpsImplicit); }},
      {"ssl_used 0 is plain FTP", "<ssl_used>0</ssl_used><ssl_expl_impl>1</ssl_expl_impl>",
       [](auto& p) { EXPECT_EQ(p.protocol_type, ptFtp); }},
      {"old proxy switches: first that is 1 wins",
       "<proxy><proxy_use>0</proxy_use><proxy_socks_use>1</proxy_socks_use><proxy_http_use>1</proxy_http_use></proxy>",
       [](auto& p) { EXPECT_EQ(p.proxy_used_type, 2); }},
      {"out-of-range proxy kind reads as none", "<proxy><proxy_used_type>9</proxy_used_type></proxy>",
       [](auto& p) { EXPECT_EQ(p.proxy_used_type, 0); }},
      {"the last proxy group wins", "<proxy><proxy_ip>a</proxy_ip></proxy><proxy><proxy_ip>b</proxy_ip></proxy>",
       [](auto& p) { EXPECT_EQ(p.proxy_ip, "b"); }},
      {"HTTP proxy login needs name and password", "<proxy><proxy_http_user_name>u</proxy_http_user_name></proxy>",
       [](auto& p) { EXPECT_FALSE(p.http_proxy_auth_need); }},
      {"old SOCKS login with name and password",
       "<proxy><proxy_socks_user_name>u</proxy_socks_user_name>"
       "<proxy_socks_user_password>p</proxy_socks_user_password></proxy>",
       [](auto& p) { EXPECT_TRUE(p.socks_proxy_auth_need); }},
      {"flat TLS elements with ssl_use_cert and a PEM file",
       "<ssl_use_cert>1</ssl_use_cert><ssl_pem_cert_file>c.pem</ssl_pem_cert_file><ssl_type>3</ssl_type>",
       [](auto& p) {
         // With no ssl_options group, the TLS elements are taken straight from the server element.
         // ssl_use_cert then becomes a type: 1 with a PEM file or with no file, 2 when only a
         // PKCS#12 file is named, and 0 when the switch is 0, whatever files are named. A stored
         // ssl_auth_type takes precedence over all of this.
         EXPECT_EQ(p.ssl_auth_type, 1);
         EXPECT_EQ(p.ssl_type, 3);
         EXPECT_EQ(p.ssl_pem_cert_file, "c.pem");
       }},
      {"flat TLS with only a PKCS#12 file",
       "<ssl_use_cert>1</ssl_use_cert><ssl_pkc_cert_file>c.p12</ssl_pkc_cert_file>",
       [](auto& p) { EXPECT_EQ(p.ssl_auth_type, 2); }},
      {"flat TLS with ssl_use_cert but no file", "<ssl_use_cert>1</ssl_use_cert>",
       [](auto& p) { EXPECT_EQ(p.ssl_auth_type, 1); }},
      {"flat TLS with ssl_use_cert 0", "<ssl_use_cert>0</ssl_use_cert><ssl_pem_cert_file>c</ssl_pem_cert_file>",
       [](auto& p) { EXPECT_EQ(p.ssl_auth_type, 0); }},
      {"flat ssl_auth_type wins over ssl_use_cert",
       "<ssl_auth_type>2</ssl_auth_type><ssl_use_cert>1</ssl_use_cert><ssl_pem_cert_file>c</ssl_pem_cert_file>",
       [](auto& p) { EXPECT_EQ(p.ssl_auth_type, 2); }},
      {"out-of-range ssl_auth_type reads as 0", "<ssl_options><ssl_auth_type>5</ssl_auth_type></ssl_options>",
       [](auto& p) { EXPECT_EQ(p.ssl_auth_type, 0); }},
      {"the last ssl_options group wins",
       "<ssl_options><ssl_type>1</ssl_type></ssl_options><ssl_options><ssl_type>4</ssl_type></ssl_options>",
       [](auto& p) { EXPECT_EQ(p.ssl_type, 4); }},
      {"two terminal groups: the second holds",
       "<terminal><TerminalType>a</TerminalType><Rows>1</Rows></terminal>"
       "<terminal><TerminalType>b</TerminalType></terminal>",
       [](auto& p) {
         // The second group replaces the first as a whole: Rows is 1 in the first group, yet that
         // value does not survive.
         EXPECT_EQ(p.terminal.TerminalType, "b");
         EXPECT_EQ(p.terminal.Rows, 0);  // an element missing from a present group reads as 0
         // Unlike Rows, this does not drop to 0, because FontHeight is not taken from the file and
         // keeps its constructor value.
         EXPECT_EQ(p.terminal.FontHeight, -12);
       }},
      {"empty description and MD5 command", "<server_description/><xmd5_command></xmd5_command>",
       [](auto& p) {
         // For these two an empty element counts as a missing one. That is not the general rule:
         // the empty mail address further down stays empty.
         EXPECT_EQ(p.server_description, "Site desription");
         EXPECT_EQ(p.xmd5_command, "XMD5");
       }},
      {"list command \"0\" reads as the default", "<list_command_text>0</list_command_text>",
       [](auto& p) { EXPECT_EQ(p.list_command_text, kDefaultListCommand); }},
      {"sftp versions 0 read as 8", "<sftp_versions_new>0</sftp_versions_new>",
       [](auto& p) { EXPECT_EQ(p.sftp_versions_new, 8); }},
      {"a present but empty tested text stays empty", "<profile_send_to_address/>",
       [](auto& p) { EXPECT_EQ(p.profile_send_to_address, ""); }},
      {"the first occurrence of an element counts", "<server_port>21</server_port><server_port>22</server_port>",
       [](auto& p) { EXPECT_EQ(p.server_port, 21); }},
      {"the first bookmarks group counts",
       "<bookmarks><bookmark>/a</bookmark><other>/b</other></bookmarks><bookmarks><bookmark>/c</bookmark></bookmarks>",
       [](auto& p) {
         // Two entries prove two things: a child of the group counts whatever its element name is,
         // and "/c" from the second group is not added.
         ASSERT_EQ(p.bookmarks.size(), 2u);
         EXPECT_EQ(BookmarkText(p.bookmarks[1]), "/b");
       }},
      {"the last rules group counts",
       "<server_rule_cout>1</server_rule_cout><rules><rule><rule_number>1</rule_number></rule></rules>"
       "<rules><anything><rule_number>9</rule_number></anything></rules>",
       [](auto& p) {
         // Rules work the other way round from bookmarks: the last group replaces the earlier one.
         // Here too the child's element name is ignored, since <anything> is read as a rule.
         ASSERT_EQ(p.rules.size(), 1u);
         EXPECT_EQ(p.rules[0].rule_number, 9);
       }},
  };
  for (const MigrationCase& c : cases) {
    // The checks sit in lambdas, so a failure reports a line inside one of them; the trace adds
    // which case was running.
    SCOPED_TRACE(c.name);
    // The profile is a temporary that lives until the end of this statement, long enough for the
    // check's reference. A fatal check inside a lambda leaves only that lambda, so the remaining
    // cases still run.
    c.check(ReadBody(c.body));
  }
}

// Rule-level migrations of older files.
TEST(Reader, RuleMigrations) {
  // The same shape as MigrationCase one level down: the body is wrapped in a single rule, and the
  // check sees that rule alone.
  struct RuleCase {
    const char* name;
    std::string body;  // children of <rule>
    std::function<void(const CustomFtpRule&)> check;
  };
  // The old sync_subfo switch and the level combine: 1 with level 2 gives 3, while 0 gives 0
  // whatever the level says. Of the old compare flags MD5 is asked first, then timestamp, then
  // size. Doubled slashes are collapsed in the remote path only; the local path keeps them.
  const std::vector<RuleCase> cases = {
      {"old date tokens and doubled slashes in the remote path",
       "<ftp_server_files>//pub//^yyyy^/^mm^</ftp_server_files>",
       [](auto& r) { EXPECT_EQ(r.ftp_server_files, "/pub/%c_yyyy%/%c_mm%"); }},
      {"old date tokens in the local path, slashes kept", "<local_host_files>/d//^dd^-^yy^</local_host_files>",
       [](auto& r) { EXPECT_EQ(r.local_host_files, "/d//%c_dd%-%c_yy%"); }},
      {"sync_subfo 1 adds one level", "<sync_subfo>1</sync_subfo><sync_subfolder_level>2</sync_subfolder_level>",
       [](auto& r) { EXPECT_EQ(r.sync_subfolder_level, 3); }},
      {"sync_subfo 0 means none", "<sync_subfo>0</sync_subfo><sync_subfolder_level>2</sync_subfolder_level>",
       [](auto& r) { EXPECT_EQ(r.sync_subfolder_level, 0); }},
      {"old compare flags: timestamp before size", "<MD5>0</MD5><by_size>1</by_size><by_timestamp>1</by_timestamp>",
       [](auto& r) { EXPECT_EQ(r.smart_transfer_type, cmTimestamp); }},
      {"old compare flags: MD5 first", "<MD5>1</MD5><by_size>1</by_size>",
       [](auto& r) { EXPECT_EQ(r.smart_transfer_type, cmMd5); }},
      {"old compare flags: size", "<by_size>1</by_size>", [](auto& r) { EXPECT_EQ(r.smart_transfer_type, cmSize); }},
      {"old mail condition 3 is after all files", "<is_send_email>3</is_send_email>",
       [](auto& r) { EXPECT_EQ(r.is_send_email_new, emAfterAll); }},
      {"old mail condition 2 stays", "<is_send_email>2</is_send_email>",
       [](auto& r) { EXPECT_EQ(r.is_send_email_new, emOnFailure); }},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CustomFtpServer p =
        ReadBody("<server_rule_cout>1</server_rule_cout><rules><rule>" + c.body + "</rule></rules>");
    // Fatal in the test body itself, so a failure here ends the whole test, not just this case;
    // the next line must not index an empty list.
    ASSERT_EQ(p.rules.size(), 1u);
    c.check(p.rules[0]);
  }
}

// Malformed values never stop the reader: they give 0, false or the time fall-backs; a time that
// falls back is reported, since the task's schedule changes.
TEST(Reader, MalformedValues) {
  // Collects the reader's messages, which are compared as a complete list below.
  std::vector<std::string> notes;
  const CustomFtpServer p = ReadBody(
      "<server_port>21x</server_port><relogin_count>99999999999</relogin_count><server_passive>yes</server_passive>"
      "<detailed_log>abc</detailed_log><server_start_time>25:00:00</server_start_time>"
      "<server_stop_time>noon</server_stop_time><scheduler_interval>1:2:3:4</scheduler_interval>"
      "<scheduler_type_new>x</scheduler_type_new><send_keepalive> 1 </send_keepalive>",
      &notes);
  // Comparing the whole list fixes the wording and the order, and also says that the malformed
  // numbers and flags produce no line of their own.
  EXPECT_EQ(notes,
            (std::vector<std::string>{"The stored server_start_time \"25:00:00\" is not a time; using 00:00:00.",
                                      "The stored server_stop_time \"noon\" is not a time; using 23:59:59.",
                                      "The stored scheduler_interval \"1:2:3:4\" is not a time; using 00:15:00."}));
  // A number counts as a whole or not at all: the trailing x makes this 0, not 21.
  EXPECT_EQ(p.server_port, 0);
  // The stored number is larger than 32 bits can hold, and gives 0 instead of a wrapped or clipped
  // count.
  EXPECT_EQ(p.relogin_count, 0);
  EXPECT_FALSE(p.server_passive);
  // Present but malformed is not the same as missing: a missing detailed_log gives true.
  EXPECT_FALSE(p.detailed_log);
  EXPECT_EQ(Time(p.server_start_time), "00:00:00");
  EXPECT_EQ(Time(p.server_stop_time), "23:59:59");
  EXPECT_EQ(Time(p.scheduler_interval), "00:15:00");
  EXPECT_EQ(p.scheduler_type_new, skRepetitive);
  // Blanks around a value do no harm to a flag, so " 1 " still means on.
  EXPECT_TRUE(p.send_keepalive);
}

// Times written under a 12-hour locale read back as the same times of day.
TEST(Reader, TwelveHourTimes) {
  const CustomFtpServer p = ReadBody(
      "<server_start_time>8:05:00 AM</server_start_time><server_stop_time>11:30:15 PM</server_stop_time>"
      "<scheduler_interval>12:15:00 AM</scheduler_interval>");
  // The hour follows the 12-hour clock: 8 AM stays 8, 11 PM is 11 + 12 = 23, and 12 AM is hour 0,
  // not 12.
  EXPECT_EQ(Time(p.server_start_time), "08:05:00");
  EXPECT_EQ(Time(p.server_stop_time), "23:30:15");
  EXPECT_EQ(Time(p.scheduler_interval), "00:15:00");
}

// A log file name that reaches outside the LOG folder is replaced by a plain name and reported.
TEST(Reader, UnsafeLogFileNameIsReplaced) {
  // The expected names match what SafeFileName gives. In the first one each ".." becomes two
  // underscores and each "/" one, which makes 2 + 1 + 2 + 1 = 6 before "servers.xml".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../servers.xml", "______servers.xml"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\task.log", "___task.log"},
      {"..", "__"},
      {"task.log", "task.log"},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored);
    std::vector<std::string> notes;
    const CustomFtpServer p = ReadBody("<server_log_file_name>" + stored + "</server_log_file_name>", &notes);
    EXPECT_EQ(p.server_log_file_name, expected);
    // A line is due exactly when the name was changed, so a plain name must pass without one.
    EXPECT_EQ(notes.size(), stored == expected ? 0u : 1u);
  }
}

// A port beyond 16 bits is refused with a note, never narrowed to another port.
TEST(Reader, OutOfRangePortsFallBack) {
  struct Case {
    std::string body;
    // A pointer to a member lets one loop check a different port field in each case.
    int32_t CustomFtpServer::*member;
    int32_t expected;
    bool noted;
  };
  const std::vector<Case> cases = {
      {"<server_port>70000</server_port>", &CustomFtpServer::server_port, 21, true},
      {"<protocol_type>3</protocol_type><server_port>70000</server_port>", &CustomFtpServer::server_port, 22, true},
      {"<server_port>-1</server_port>", &CustomFtpServer::server_port, 21, true},
      {"<server_port>65535</server_port>", &CustomFtpServer::server_port, 65535, false},
      {"<proxy><proxy_port>70000</proxy_port></proxy>", &CustomFtpServer::proxy_port, 1021, true},
      {"<proxy><proxy_http_port>99999</proxy_http_port></proxy>", &CustomFtpServer::proxy_http_port, 1080, true},
      {"<proxy><proxy_socks_port>65536</proxy_socks_port></proxy>", &CustomFtpServer::proxy_socks_port, 1080, true},
      {"<proxy><sftp_socks_port>70000</sftp_socks_port></proxy>", &CustomFtpServer::sftp_socks_port, 0, true},
      {"<proxy><sftp_web_tunnel_port>70000</sftp_web_tunnel_port></proxy>", &CustomFtpServer::sftp_web_tunnel_port, 0,
       true},
      {"<proxy><sftp_web_tunnel_port>8080</sftp_web_tunnel_port></proxy>", &CustomFtpServer::sftp_web_tunnel_port, 8080,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<std::string> notes;
    const CustomFtpServer p = ReadBody(c.body, &notes);
    // The member access binds first, so this reads the field of p that c.member points to.
    EXPECT_EQ(p.*c.member, c.expected);
    // Looks for the phrase in any line instead of counting lines, so messages about something else
    // would not disturb the result.
    const bool noted = std::any_of(notes.begin(), notes.end(),
                                   [](const std::string& n) { return n.find("is not a port") != std::string::npos; });
    EXPECT_EQ(noted, c.noted);
  }
  std::vector<std::string> notes;
  ReadBody("<server_port>70000</server_port>", &notes);
  // Calling back() on an empty list is undefined, so the test stops here if no line came back.
  ASSERT_FALSE(notes.empty());
  // The loop above looks only for a fragment; this one case pins the full wording, with the
  // element, the stored value, the range and the replacement.
  EXPECT_EQ(notes.back(), "The stored server_port 70000 is not a port (1 to 65535); using 21.");
}

// The rules present govern the rule count, so no loop bounded by it runs past the list.
TEST(Reader, RuleCountFollowsRulesPresent) {
  std::vector<std::string> notes;
  // The stored count is too high: two rules are present, so 5 becomes 2 and one line reports it.
  CustomFtpServer p = ReadBody("<server_rule_cout>5</server_rule_cout><rules><rule/><rule/></rules>", &notes);
  EXPECT_EQ(p.rules.size(), 2u);
  EXPECT_EQ(p.server_rule_cout, 2);
  EXPECT_EQ(notes.size(), 1u);
  p = ReadBody("<server_rule_cout>0</server_rule_cout><rules><rule/></rules>");
  // The count is corrected upwards as well. Left at 0, a loop bounded by it would skip the rule
  // that is there.
  EXPECT_EQ(p.server_rule_cout, 1);
}

// A file that lists endless empty rules (400,000 would take gigabytes) is read with at most
// kMaxRulesPerProfile rules, and a note says how many were there.
TEST(Reader, RulesPerProfileAreBounded) {
  std::string rules;
  // Five more than the limit, which is why the message below says 10005. The numbers are literals
  // there, so a different limit means changing that text too.
  for (size_t i = 0; i < kMaxRulesPerProfile + 5; ++i) rules += "<rule/>";
  std::vector<std::string> notes;
  CustomFtpServer p = ReadBody("<rules>" + rules + "</rules>", &notes);
  EXPECT_EQ(p.rules.size(), kMaxRulesPerProfile);
  // No count is stored in this file; the field follows the rules that were kept, not the number
  // that was listed.
  EXPECT_EQ(p.server_rule_cout, static_cast<int32_t>(kMaxRulesPerProfile));
  ASSERT_FALSE(notes.empty());
  // The message names both numbers, so the user can tell that rules were left out and how many.
  EXPECT_EQ(notes[0],
            "The profile holds 10005 rules, more than the 10000 a profile may have; only the first "
            "10000 are read.");
}

// Reading never touches the task log; ClearTaskLog, called at engine start, deletes only the
// profile's own file inside LOG/.
TEST(Reader, TaskLogIsClearedOnlyOnRequest) {
  testsupport::TempDir dir;
  // The separator at the end matters: TaskLogPath is expected to give this text followed directly
  // by "LOG/task.log".
  const std::string data = dir.path().string() + "/";
  testsupport::WriteFile(dir / "LOG/task.log", "old lines\n");
  // Lies beside the LOG folder, exactly where "../victim.txt" leads when it is followed from
  // inside LOG.
  testsupport::WriteFile(dir / "victim.txt", "keep\n");

  const CustomFtpServer p =
      ReadBody("<server_log_file_name>task.log</server_log_file_name><server_log_clear>1</server_log_clear>");
  // The option to clear is on in this profile, yet the file is still there after reading: only the
  // explicit call below may delete it.
  EXPECT_TRUE(std::filesystem::exists(dir / "LOG/task.log"));
  EXPECT_EQ(TaskLogPath(data, p), data + "LOG/task.log");
  // The result is true only here, where the file is really deleted; each refusal further down
  // gives false.
  EXPECT_TRUE(ClearTaskLog(data, p));
  EXPECT_FALSE(std::filesystem::exists(dir / "LOG/task.log"));

  // An unsafe name is refused even on a profile that did not come through the reader.
  CustomFtpServer hostile;
  hostile.server_log_clear = true;
  hostile.server_log_file_name = "../victim.txt";
  EXPECT_FALSE(ClearTaskLog(data, hostile));
  // The return value alone would not prove that the file was left alone, so the disk is checked as
  // well.
  EXPECT_TRUE(std::filesystem::exists(dir / "victim.txt"));
  // Without the option nothing is deleted; an empty name never names the LOG folder itself.
  testsupport::WriteFile(dir / "LOG/other.log", "x");
  CustomFtpServer off;
  off.server_log_file_name = "other.log";
  // The name is fine and the file exists, so the option, which is off in a new profile, is the
  // only thing that prevents the deletion.
  EXPECT_FALSE(ClearTaskLog(data, off));
  off.server_log_clear = true;
  off.server_log_file_name = "";
  EXPECT_FALSE(ClearTaskLog(data, off));
  // Checked after both calls, so it covers the one without the option and the one with the empty
  // name.
  EXPECT_TRUE(std::filesystem::exists(dir / "LOG/other.log"));
}

// Texts made only of blanks are values too: a password of two spaces survives loading.
TEST(Reader, BlankTextsSurviveLoading) {
  testsupport::TempDir dir;
  // Goes through a file and LoadServersDocument, not through ReadBody: by default, pugixml drops
  // texts made only of blanks, and ReadBody parses with those defaults.
  testsupport::WriteFile(dir / "servers.xml",
                         "<?xml version=\"1.0\"?>\n<servers>\n  <server>\n    <server_user_password>  "
                         "</server_user_password>\n    <server_ip> h </server_ip>\n    <bookmarks>\n    </bookmarks>\n"
                         "    <rules>\n    </rules>\n  </server>\n</servers>\n");
  pugi::xml_document doc;
  ASSERT_TRUE(LoadServersDocument((dir / "servers.xml").string(), doc));
  CustomFtpServer p;
  ReadServerProfile(ServerNodes(doc).at(0), p);
  EXPECT_EQ(p.server_user_password, "  ");
  // Blanks around a text are kept too; the reader does not trim an address.
  EXPECT_EQ(p.server_ip, " h ");
  // Keeping blanks has a side effect: the line breaks inside the empty groups become text nodes,
  // and these must not be counted as bookmarks or rules.
  EXPECT_TRUE(p.bookmarks.empty());
  EXPECT_TRUE(p.rules.empty());
}

TEST(Reader, DocumentLoading) {
  testsupport::TempDir dir;
  // One document serves all the loads below, so each check also relies on a load replacing what
  // the previous one left.
  pugi::xml_document doc;
  std::string error;
  EXPECT_FALSE(LoadServersDocument((dir / "missing.xml").string(), doc, &error));
  testsupport::WriteFile(dir / "bad.xml", "<servers><server>");
  EXPECT_FALSE(LoadServersDocument((dir / "bad.xml").string(), doc, &error));
  // Well-formed XML, but the root is not <servers>, so this has to be refused for its content and
  // not for a parse error.
  testsupport::WriteFile(dir / "other.xml", "<settings><server/></settings>");
  EXPECT_FALSE(LoadServersDocument((dir / "other.xml").string(), doc, &error));
  // The file does contain a <server> element, but under the wrong root. A caller that ignored the
  // failed load would still get no profile from it.
  EXPECT_TRUE(ServerNodes(doc).empty());
  testsupport::WriteFile(dir / "empty.xml", "<?xml version=\"1.0\"?><servers/>");
  // A list without profiles is a valid file: loading succeeds and the node list is empty. Only the
  // return value separates this from the failures above.
  EXPECT_TRUE(LoadServersDocument((dir / "empty.xml").string(), doc, &error));
  EXPECT_TRUE(ServerNodes(doc).empty());
  std::filesystem::create_directory(dir / "folder.xml");
  EXPECT_FALSE(LoadServersDocument((dir / "folder.xml").string(), doc, &error));
  // On Linux a folder can be opened for reading and fails only at the read itself, so the message
  // has to carry the system's reason for that later step.
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace profiles

namespace profiles {
namespace {

// A file as an older version wrote it: every older element turns into the current fields.
TEST(Reader, OlderFileIsMigrated) {
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(LoadServersDocument(DataFile("servers-old.xml"), doc, &error)) << error;
  CustomFtpServer p;
  // Migration is silent: turning older elements into current fields is no replacement of a bad
  // value, so no lines come back.
  EXPECT_TRUE(ReadServerProfile(ServerNodes(doc).at(0), p).empty());
  EXPECT_EQ(p.server_description, "Site desription");
  EXPECT_EQ(p.server_status, tsWaiting);
  EXPECT_EQ(p.relogin_count, 3);
  EXPECT_EQ(p.scheduler_type_new, skDaily);
  // Both flags come along with the old daily type, as in the case for scheduler_type 0 in
  // MigrationsAndQuirks.
  EXPECT_TRUE(p.scheduler_repetitive && p.scheduler_is_need_stop);
  EXPECT_EQ(Time(p.scheduler_interval), "01:30:00");
  // With Sunday at index 0, the two days off are Friday and Saturday.
  EXPECT_EQ(p.server_work_days, (std::array<int32_t, 7>{1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(Time(p.server_start_time), "07:00:00");
  EXPECT_EQ(Time(p.server_stop_time), "21:30:00");
  EXPECT_EQ(p.protocol_type, ptFtpsImplicit);
  EXPECT_EQ(p.ssl_type, 4);
  EXPECT_EQ(p.ssl_auth_type, 2);
  EXPECT_EQ(p.ssl_pkc_key_pwd, "p12pw");
  EXPECT_TRUE(p.ssl_tlsondata && p.check_cert_subject);
  EXPECT_EQ(p.proxy_used_type, 3);
  // Each login flag is judged for its own proxy: the HTTP one is on while the other two stay off.
  EXPECT_TRUE(p.http_proxy_auth_need);
  EXPECT_FALSE(p.ftp_proxy_auth_need || p.socks_proxy_auth_need);
  // Compares the whole struct with a new one, so any terminal field that moved away from its
  // constructor value fails here.
  EXPECT_EQ(p.terminal, CustomTerminalSettings());
  ASSERT_EQ(p.rules.size(), 2u);
  // The old date tokens are rewritten, and the single slash at the end of the path survives the
  // collapsing of doubled ones.
  EXPECT_EQ(p.rules[0].ftp_server_files, "/reports/%c_yyyy%/%c_mm%-%c_dd%/");
  EXPECT_EQ(p.rules[0].local_host_files, "/data/reports/%c_yy%");
  EXPECT_EQ(p.rules[0].smart_transfer_type, cmSize);
  EXPECT_EQ(p.rules[0].is_send_email_new, emAfterAll);
  EXPECT_EQ(p.rules[0].sync_subfolder_level, 1);
  // The second rule gives a different result for comparison, mail and subfolder level, so a value
  // carried over from the first rule would be noticed.
  EXPECT_EQ(p.rules[1].smart_transfer_type, cmMd5);
  EXPECT_EQ(p.rules[1].is_send_email_new, emOnSuccess);
  EXPECT_EQ(p.rules[1].sync_subfolder_level, 0);
}

}  // namespace
}  // namespace profiles
