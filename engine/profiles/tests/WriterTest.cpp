#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/profiles/ProfileFields.h"
#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ProfileTime.h"
#include "engine/profiles/ProfileWriter.h"
#include "engine/profiles/ServersFile.h"
#include "tests/support/TempDir.h"

namespace profiles {
namespace {

// The element names of a profile in the order the format fixes, group by group.
const std::vector<std::string> kServerNames = {
    "server_ip", "server_description", "server_port", "mask_is_case_sencitive", "adjust_pasv_address",
    "cwd_before_stor", "relogin_count", "send_keepalive", "send_keepalive_interval", "socket_timeout",
    "server_time_zone", "server_user_name", "server_user_password", "xmd5_command", "server_status",
    "server_rule_cout", "server_log_file_name", "server_log_clear", "server_log_max_size", "server_passive",
    "disable_utf8", "use_smart_compare", "detailed_log", "transfer_type", "scheduler_type_new",
    "scheduler_repetitive", "scheduler_is_need_stop", "server_work_days", "server_start_time",
    "server_stop_time", "scheduler_interval", "crontab_entries", "watch_path", "watch_subfolders",
    "watch_modify", "watch_rename", "watch_delete", "watch_filter_type", "watch_filter_string", "wait_seconds",
    "down_band_limit", "uplo_band_limit", "data_recv_buff_size", "data_send_buff_size",
    "command_recv_buff_size", "command_send_buff_size", "list_command_index", "list_command_text",
    "run_after_all_complete", "run_after_all_complete_param1", "run_after_all_complete_param2",
    "run_after_all_complete_is_transfered", "run_before_connect", "run_before_connect_param1",
    "run_before_connect_param2", "run_before_connect_wait_done", "script_before_process",
    "script_before_process_param1", "script_after_process", "script_after_process_param1",
    "script_after_process_param2", "protocol_type", "profile_is_send_email", "profile_send_to_address",
    "profile_send_to_subject", "profile_send_to_message_body", "profile_send_to_attached_file",
    "sftp_versions_new", "sftp_mitigating_terrapin_attack", "sftp_force_compression", "sftp_compression_level",
    "sftp_ssh_auth_order", "sftp_auto_adjust_transfer_block", "sftp_auto_adjust_ciphers",
    "sftp_use_well_known_algorithms", "terminal", "ssl_options", "proxy", "bookmarks", "rules"};
const std::vector<std::string> kTerminalNames = {
    "TerminalType", "AutoWrap", "GraphicDraw", "AutoRepaint", "LocalEcho", "AutoLF", "AutoCR", "Xlat",
    "MonoChrome", "NoScrollBar", "Rows", "Cols", "BackRows", "BackColor", "LineHeight", "CharWidth",
    "SelectMode", "FontName", "FontSize", "FontHeight", "CaretType", "FuncKeysFile"};
const std::vector<std::string> kTlsNames = {
    "ssl_type", "ssl_auth_type", "ssl_tlsondata", "use_ssl_session_resumption", "ignore_crl_and_ocsp",
    "check_cert_subject", "ssl_pem_cert_file", "ssl_pem_cert_key", "ssl_pem_cert_key_pwd", "ssl_pkc_cert_file",
    "ssl_pkc_key_pwd"};
const std::vector<std::string> kProxyNames = {
    "proxy_used_type", "proxy_ip", "proxy_port", "ftp_proxy_auth_need", "http_proxy_auth_need",
    "socks_proxy_auth_need", "proxy_user_name", "proxy_user_password", "proxy_type", "proxy_http_ip",
    "proxy_http_port", "proxy_http_user_name", "proxy_http_user_password", "proxy_http_auth", "proxy_socks_ver",
    "proxy_socks_auth", "proxy_socks_ip", "proxy_socks_port", "proxy_socks_user_name",
    "proxy_socks_user_password", "sftp_proxy_type", "sftp_socks_server", "sftp_socks_version", "sftp_socks_port",
    "sftp_socks_authentication", "sftp_socks_user_code", "sftp_socks_password", "sftp_web_tunnel_address",
    "sftp_web_tunnel_port", "sftp_web_tunnel_authentication", "sftp_web_tunnel_user_id",
    "sftp_web_tunnel_password", "sftp_privat_key_file", "sftp_privat_key_passphrase"};
const std::vector<std::string> kRuleNames = {
    "rule_number", "ftp_server_files", "local_host_files", "rule_mode", "SynchronizationType",
    "SynchronizationDelete", "rule_state", "extrude_by_extension", "extrude_ext_list",
    "extrude_by_extension_inc_enc", "extrude_by_filename", "extrude_filename_list", "extrude_by_filename_inc_enc",
    "FilterBySize", "FilterBySizeType", "FilterBySizeA_size", "FilterBySizeA_range", "FilterBySizeB_size",
    "FilterBySizeB_range", "extrude_folder_by_name", "extrude_folder_list", "dest_file_exists",
    "process_not_older", "process_not_older_index", "run_after_complete", "run_after_complete_param",
    "run_after_complete_param2", "run_after_complete_param3", "run_before_queue_build",
    "run_before_queue_build_param", "run_before_queue_build_param2", "run_ftp_script_before_build_queue",
    "ftp_script_text_before_build_queue", "run_ftp_script_after_complete", "run_ftp_script_after_complete_param1",
    "ftp_script_text", "is_send_email_new", "send_to_address", "send_to_subject", "send_to_message_body",
    "send_to_attached_file", "del_after_upload", "delete_source_sub_folders", "no_compare_before_delete_source",
    "check_source_is_locked", "use_temp_destination_file", "wait_before_run", "is_wait_before_run", "chmod",
    "chmod_value", "to_lower", "to_upper", "smart_transfer_type", "MD5_COMMAND", "sync_subfolder_level"};
const std::set<std::string> kCdataNames = {
    "crontab_entries", "script_before_process_param1", "script_after_process_param1",
    "profile_send_to_message_body", "ftp_script_text_before_build_queue", "ftp_script_text",
    "send_to_message_body"};
const std::set<std::string> kSecretNames = {
    "ssl_pem_cert_key_pwd", "ssl_pkc_key_pwd", "proxy_user_password", "proxy_http_user_password",
    "proxy_socks_user_password", "sftp_socks_password", "sftp_web_tunnel_password", "sftp_privat_key_passphrase"};

template <class M>
struct MemberOf;
template <class Record, class Value>
struct MemberOf<Value Record::*> {
  using RecordType = Record;
  using ValueType = Value;
};

// Calls f(record.*member) for a field whose member belongs to the record of type Record.
template <class Record, class F>
void WithValue(const ProfileField& field, Record& record, F&& f) {
  std::visit(
      [&](auto member) {
        if constexpr (std::is_same_v<typename MemberOf<decltype(member)>::RecordType, Record>) f(record.*member);
      },
      field.member);
}

// Calls f(a.*member, b.*member) for the field's member of two records of type Record.
template <class Record, class F>
void WithValues(const ProfileField& field, Record& a, const Record& b, F&& f) {
  std::visit(
      [&](auto member) {
        if constexpr (std::is_same_v<typename MemberOf<decltype(member)>::RecordType, Record>)
          f(a.*member, b.*member);
      },
      field.member);
}

// A value of the field's type that differs from `missing` (what the reader gives for an absent
// element) and from every other row's value; texts carry markup, "]]>" and UTF-8.
template <class Value>
Value DistinctValue(int row, const Value& missing, const ProfileField& field) {
  if constexpr (std::is_same_v<Value, bool>) {
    return !missing;
  } else if constexpr (std::is_same_v<Value, int32_t> || std::is_same_v<Value, uint16_t>) {
    return static_cast<Value>(1000 + row);
  } else if constexpr (std::is_same_v<Value, std::string>) {
    if (field.encoding == FieldEncoding::Cdata)
      return "# list " + std::to_string(row) + " ]]> & <b>\n  indented line ü\n\nlast\n";
    return "v" + std::to_string(row) + " a&b <c> ]]> \"q\" 'é' Ж";
  } else {
    return missing;
  }
}

// What the reader gives for a server element holding only empty groups and one empty rule.
CustomFtpServer MissingProfile() {
  pugi::xml_document doc;
  doc.load_string("<servers><server><terminal/><ssl_options/><proxy/><rules><rule/></rules></server></servers>");
  CustomFtpServer p;
  ReadServerProfile(ServerNodes(doc).at(0), p);
  return p;
}

// One profile whose every stored field differs from the reader's default and from every other field.
CustomFtpServer FullProfile() {
  CustomFtpServer missing = MissingProfile();
  CustomFtpServer p;
  p.rules.resize(2);
  int row = 0;
  for (const ProfileField& field : ProfileFields()) {
    ++row;
    auto fill = [&](auto& target, const auto& absent) {
      using Value = std::remove_cvref_t<decltype(target)>;
      target = DistinctValue<Value>(row, absent, field);
    };
    if (field.group == FieldGroup::Terminal) {
      WithValues(field, p.terminal, missing.terminal, fill);
    } else if (field.group == FieldGroup::Rule) {
      for (std::size_t i = 0; i < p.rules.size(); ++i) {
        WithValues(field, p.rules[i], missing.rules[0], [&](auto& v, const auto& m) {
          fill(v, m);
          using Value = std::remove_cvref_t<decltype(v)>;
          // The second rule differs from the first.
          if constexpr (std::is_same_v<Value, std::string>) {
            if (i == 1) v += "#2";
          } else if constexpr (std::is_same_v<Value, int32_t>) {
            if (i == 1) v += 500;
          }
        });
      }
    } else {
      WithValues(field, p, missing, fill);
    }
  }
  // Values the format bounds.
  p.server_user_password = "   ";  // a password of blanks
  p.server_log_file_name = "task & <log>.txt";
  p.ssl_auth_type = 2;
  p.proxy_used_type = 3;
  p.server_status = tsRunWhilePaused;
  p.server_rule_cout = 99;
  p.server_work_days = {0, 1, 0, 1, 1, 0, 1};
  p.server_start_time = TimeOfDay(1, 2, 3);
  p.server_stop_time = TimeOfDay(14, 5, 6);
  p.scheduler_interval = TimeOfDay(0, 15, 0);
  p.bookmarks = {MakeBookmark("/pub/a&b"), MakeBookmark("/home/ü <x>")};
  for (CustomFtpRule& rule : p.rules) rule.ftp_server_files = "/in/" + std::to_string(rule.rule_number) + "/*.txt";
  p.rules[1].local_host_files = "/tmp/out/%c_yyyy%";
  return p;
}

// The profile a reader gives back: the fields the format does not carry back as written.
CustomFtpServer AsReadBack(CustomFtpServer p) {
  p.terminal.FontHeight = -12;
  p.server_status = (p.server_status == tsPaused || p.server_status == tsRunWhilePaused) ? tsPaused : tsWaiting;
  p.server_rule_cout = static_cast<int32_t>(p.rules.size());
  for (CustomFtpRule& rule : p.rules) rule.initial_server_files.clear();
  return p;
}

std::string WriteToText(const std::vector<CustomFtpServer>& profiles, bool credentials) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("servers");
  for (const CustomFtpServer& p : profiles) WriteServerElement(root, p, credentials);
  testsupport::TempDir dir;
  std::string error;
  EXPECT_TRUE(SaveServersDocument(doc, (dir / "servers.xml").string(), false, &error)) << error;
  return testsupport::ReadFile(dir / "servers.xml");
}

std::vector<CustomFtpServer> ReadFromText(const std::string& text) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "servers.xml", text);
  pugi::xml_document doc;
  std::string error;
  EXPECT_TRUE(LoadServersDocument((dir / "servers.xml").string(), doc, &error)) << error;
  std::vector<CustomFtpServer> profiles;
  for (pugi::xml_node node : ServerNodes(doc)) {
    CustomFtpServer p;
    ReadServerProfile(node, p);
    profiles.push_back(p);
  }
  return profiles;
}

std::vector<std::string> ChildNames(pugi::xml_node node) {
  std::vector<std::string> names;
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) names.emplace_back(child.name());
  return names;
}

// Every field written comes back as it was, but for what the format itself does not keep.
TEST(Writer, RoundTripOfEveryField) {
  const CustomFtpServer written = FullProfile();
  std::vector<CustomFtpServer> read = ReadFromText(WriteToText({written}, true));
  ASSERT_EQ(read.size(), 1u);
  const CustomFtpServer expected = AsReadBack(written);
  const auto same = [](const auto& got, const auto& want) { EXPECT_TRUE(got == want); };
  // Field by field first, so a failure names the element.
  for (const ProfileField& field : ProfileFields()) {
    SCOPED_TRACE(field.element);
    if (field.group == FieldGroup::Terminal) {
      WithValues(field, read[0].terminal, expected.terminal, same);
    } else if (field.group == FieldGroup::Rule) {
      ASSERT_EQ(read[0].rules.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i)
        WithValues(field, read[0].rules[i], expected.rules[i], same);
    } else {
      WithValues(field, read[0], expected, same);
    }
  }
  EXPECT_TRUE(read[0] == expected);
  EXPECT_EQ(read[0].server_user_password, "   ");
  EXPECT_EQ(read[0].server_status, tsPaused);
}

// The table names every field once, and the file carries the elements in the format's order, with
// CDATA on the multi-line texts only, the bare declaration and no byte-order mark.
TEST(Writer, ElementOrderAndEncodings) {
  std::set<std::string> members;
  for (const ProfileField& field : ProfileFields()) {
    const std::string key = std::to_string(static_cast<int>(field.group)) + "/" + field.element;
    EXPECT_TRUE(members.insert(key).second) << field.element;
    EXPECT_EQ(field.encoding == FieldEncoding::Cdata, kCdataNames.count(field.element) == 1) << field.element;
  }

  const std::string text = WriteToText({FullProfile()}, true);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<servers>", 0), 0u) << text.substr(0, 60);

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  const pugi::xml_node server = doc.child("servers").child("server");
  EXPECT_EQ(ChildNames(server), kServerNames);
  EXPECT_EQ(ChildNames(server.child("terminal")), kTerminalNames);
  EXPECT_EQ(ChildNames(server.child("ssl_options")), kTlsNames);
  EXPECT_EQ(ChildNames(server.child("proxy")), kProxyNames);
  EXPECT_EQ(ChildNames(server.child("bookmarks")), (std::vector<std::string>{"bookmark", "bookmark"}));
  EXPECT_EQ(ChildNames(server.child("rules")), (std::vector<std::string>{"rule", "rule"}));
  EXPECT_EQ(ChildNames(server.child("rules").child("rule")), kRuleNames);

  // Each value is the text of its element; CDATA exactly on the multi-line texts.
  std::size_t cdataElements = 0;
  for (const pugi::xpath_node& leaf : server.select_nodes("descendant::*[not(*)]")) {
    const pugi::xml_node element = leaf.node();
    bool hasCdata = false;
    for (pugi::xml_node child : element.children()) {
      EXPECT_NE(child.type(), pugi::node_element);
      if (child.type() == pugi::node_cdata) hasCdata = true;
    }
    if (std::string(element.name()) == "bookmarks" || std::string(element.name()) == "rules") continue;
    EXPECT_EQ(hasCdata, kCdataNames.count(element.name()) == 1) << element.name();
    cdataElements += hasCdata;
  }
  EXPECT_EQ(cdataElements, 4u + 3u * 2u);  // four profile texts, three per rule

  EXPECT_EQ(server.child("server_work_days").text().as_string(), std::string("0101101"));
  EXPECT_EQ(server.child("server_start_time").text().as_string(), std::string("01:02:03"));
  EXPECT_EQ(server.child("server_stop_time").text().as_string(), std::string("14:05:06"));
  EXPECT_EQ(server.child("scheduler_interval").text().as_string(), std::string("00:15:00"));
  EXPECT_EQ(server.child("server_rule_cout").text().as_string(), std::string("2"));
  EXPECT_EQ(server.child("server_status").text().as_string(), std::string("7"));
  EXPECT_EQ(server.child("terminal").child("FontHeight").text().as_string(),
            std::to_string(FullProfile().terminal.FontHeight));  // written as held, read back as -12
}

// Without credentials: "anonymous", the placeholder and every other secret empty; nothing else changes.
TEST(Writer, WithoutCredentials) {
  const CustomFtpServer full = FullProfile();
  const std::string text = WriteToText({full}, false);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  const pugi::xml_node server = doc.child("servers").child("server");
  EXPECT_EQ(server.child("server_user_name").text().as_string(), std::string("anonymous"));
  EXPECT_EQ(server.child("server_user_password").text().as_string(), std::string(kPlaceholderPassword));
  for (const std::string& name : kSecretNames) {
    const pugi::xml_node element = server.find_node([&](pugi::xml_node n) { return name == n.name(); });
    ASSERT_TRUE(element) << name;
    EXPECT_STREQ(element.text().as_string(), "") << name;
  }
  const std::vector<CustomFtpServer> read = ReadFromText(text);
  ASSERT_EQ(read.size(), 1u);
  CustomFtpServer expected = AsReadBack(full);
  for (const ProfileField& field : ProfileFields()) {
    if (!field.secret) continue;
    WithValue(field, expected, [](auto& value) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) value.clear();
    });
  }
  expected.server_user_name = "anonymous";
  expected.server_user_password = kPlaceholderPassword;
  EXPECT_TRUE(read[0] == expected);
  int secrets = 0;
  for (const ProfileField& field : ProfileFields()) secrets += field.secret;
  EXPECT_EQ(secrets, 9);  // the login password and the eight others
}

// An empty list, a profile without rules or bookmarks.
TEST(Writer, EmptyListAndEmptyGroups) {
  const std::string empty = WriteToText({}, true);
  EXPECT_EQ(empty, "<?xml version=\"1.0\"?>\n<servers />\n");
  EXPECT_TRUE(ReadFromText(empty).empty());

  CustomFtpServer bare;
  bare.server_work_days = {0, 1, 1, 1, 1, 1, 0};
  const std::string text = WriteToText({bare}, true);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  const pugi::xml_node server = doc.child("servers").child("server");
  EXPECT_EQ(server.child("server_rule_cout").text().as_string(), std::string("0"));
  EXPECT_TRUE(server.child("rules") && !server.child("rules").first_child());
  EXPECT_TRUE(server.child("bookmarks") && !server.child("bookmarks").first_child());
  EXPECT_EQ(server.child("server_work_days").text().as_string(), std::string("0111110"));
}

}  // namespace
}  // namespace profiles
