/*
 * Checks that a profile survives being written to the servers XML and read back, and that the XML
 * has the fixed names, order and encodings. FullProfile fills the fields of ProfileFields() with
 * recognisable values, WriteToText and ReadFromText pass them through a real file, and AsReadBack
 * adjusts the expected profile for what the format does not carry back. Because that path uses the
 * field table for both filling and comparing, a row bound to the wrong member could go unseen
 * there. The hand-written name lists and kHandFields are separate from the table and catch that
 * case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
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
const std::vector<std::string> kServerNames = {"server_ip",
                                               "server_description",
                                               "server_port",
                                               "mask_is_case_sencitive",
                                               "adjust_pasv_address",
                                               "cwd_before_stor",
                                               "relogin_count",
                                               "send_keepalive",
                                               "send_keepalive_interval",
                                               "socket_timeout",
                                               "server_time_zone",
                                               "server_time_zone_named",
                                               "server_user_name",
                                               "server_user_password",
                                               "xmd5_command",
                                               "server_status",
                                               "server_rule_cout",
                                               "server_log_file_name",
                                               "server_log_clear",
                                               "server_log_max_size",
                                               "server_passive",
                                               "disable_utf8",
                                               "use_smart_compare",
                                               "detailed_log",
                                               "transfer_type",
                                               "scheduler_type_new",
                                               "scheduler_repetitive",
                                               "scheduler_is_need_stop",
                                               "server_work_days",
                                               "server_start_time",
                                               "server_stop_time",
                                               "scheduler_interval",
                                               "crontab_entries",
                                               "watch_path",
                                               "watch_subfolders",
                                               "watch_modify",
                                               "watch_rename",
                                               "watch_delete",
                                               "watch_filter_type",
                                               "watch_filter_string",
                                               "wait_seconds",
                                               "down_band_limit",
                                               "uplo_band_limit",
                                               "data_recv_buff_size",
                                               "data_send_buff_size",
                                               "command_recv_buff_size",
                                               "command_send_buff_size",
                                               "list_command_index",
                                               "list_command_text",
                                               "run_after_all_complete",
                                               "run_after_all_complete_param1",
                                               "run_after_all_complete_param2",
                                               "run_after_all_complete_is_transfered",
                                               "run_before_connect",
                                               "run_before_connect_param1",
                                               "run_before_connect_param2",
                                               "run_before_connect_wait_done",
                                               "script_before_process",
                                               "script_before_process_param1",
                                               "script_after_process",
                                               "script_after_process_param1",
                                               "script_after_process_param2",
                                               "protocol_type",
                                               "profile_is_send_email",
                                               "profile_send_to_address",
                                               "profile_send_to_subject",
                                               "profile_send_to_message_body",
                                               "profile_send_to_attached_file",
                                               "sftp_versions_new",
                                               "sftp_mitigating_terrapin_attack",
                                               "sftp_force_compression",
                                               "sftp_compression_level",
                                               "sftp_ssh_auth_order",
                                               "sftp_auto_adjust_transfer_block",
                                               "sftp_auto_adjust_ciphers",
                                               "sftp_use_well_known_algorithms",
                                               "terminal",
                                               "ssl_options",
                                               "proxy",
                                               "bookmarks",
                                               "rules"};
// Children of the `terminal` group in file order. ElementOrderAndEncodings compares the whole
// vector, so a missing, extra or moved element fails. FontHeight belongs here although its value
// is not read back: the element is still written.
const std::vector<std::string> kTerminalNames = {
    "TerminalType", "AutoWrap",    "GraphicDraw", "AutoRepaint", "LocalEcho", "AutoLF",      "AutoCR",     "Xlat",
    "MonoChrome",   "NoScrollBar", "Rows",        "Cols",        "BackRows",  "BackColor",   "LineHeight", "CharWidth",
    "SelectMode",   "FontName",    "FontSize",    "FontHeight",  "CaretType", "FuncKeysFile"};
// Children of `ssl_options` in file order. In the profile these are plain members of
// CustomFtpServer, not a nested record, so the group exists only in the XML. The two names ending
// in `_pwd` appear again in kSecretNames.
const std::vector<std::string> kTlsNames = {
    "ssl_type",           "ssl_auth_type",     "ssl_tlsondata",    "use_ssl_session_resumption", "ignore_crl_and_ocsp",
    "check_cert_subject", "ssl_pem_cert_file", "ssl_pem_cert_key", "ssl_pem_cert_key_pwd",       "ssl_pkc_cert_file",
    "ssl_pkc_key_pwd"};
// Children of `proxy` in file order, also backed by members that sit directly on CustomFtpServer.
// The spelling is part of the format: an element name changed in the table without the same change
// here fails the order test, and files already written under the old name would no longer match.
// Six of these names are also in kSecretNames.
const std::vector<std::string> kProxyNames = {"proxy_used_type",
                                              "proxy_ip",
                                              "proxy_port",
                                              "ftp_proxy_auth_need",
                                              "http_proxy_auth_need",
                                              "socks_proxy_auth_need",
                                              "proxy_user_name",
                                              "proxy_user_password",
                                              "proxy_type",
                                              "proxy_http_ip",
                                              "proxy_http_port",
                                              "proxy_http_user_name",
                                              "proxy_http_user_password",
                                              "proxy_http_auth",
                                              "proxy_socks_ver",
                                              "proxy_socks_auth",
                                              "proxy_socks_ip",
                                              "proxy_socks_port",
                                              "proxy_socks_user_name",
                                              "proxy_socks_user_password",
                                              "sftp_proxy_type",
                                              "sftp_socks_server",
                                              "sftp_socks_version",
                                              "sftp_socks_port",
                                              "sftp_socks_authentication",
                                              "sftp_socks_user_code",
                                              "sftp_socks_password",
                                              "sftp_web_tunnel_address",
                                              "sftp_web_tunnel_port",
                                              "sftp_web_tunnel_authentication",
                                              "sftp_web_tunnel_user_id",
                                              "sftp_web_tunnel_password",
                                              "sftp_privat_key_file",
                                              "sftp_privat_key_passphrase"};
// Children of a `rule` element in file order. The rule member initial_server_files has no entry
// because it has no element, which is why AsReadBack clears it before comparing.
const std::vector<std::string> kRuleNames = {"rule_number",
                                             "ftp_server_files",
                                             "local_host_files",
                                             "rule_mode",
                                             "SynchronizationType",
                                             "SynchronizationDelete",
                                             "rule_state",
                                             "extrude_by_extension",
                                             "extrude_ext_list",
                                             "extrude_by_extension_inc_enc",
                                             "extrude_by_filename",
                                             "extrude_filename_list",
                                             "extrude_by_filename_inc_enc",
                                             "FilterBySize",
                                             "FilterBySizeType",
                                             "FilterBySizeA_size",
                                             "FilterBySizeA_range",
                                             "FilterBySizeB_size",
                                             "FilterBySizeB_range",
                                             "extrude_folder_by_name",
                                             "extrude_folder_list",
                                             "dest_file_exists",
                                             "process_not_older",
                                             "process_not_older_index",
                                             "run_after_complete",
                                             "run_after_complete_param",
                                             "run_after_complete_param2",
                                             "run_after_complete_param3",
                                             "run_before_queue_build",
                                             "run_before_queue_build_param",
                                             "run_before_queue_build_param2",
                                             "run_ftp_script_before_build_queue",
                                             "ftp_script_text_before_build_queue",
                                             "run_ftp_script_after_complete",
                                             "run_ftp_script_after_complete_param1",
                                             "ftp_script_text",
                                             "is_send_email_new",
                                             "send_to_address",
                                             "send_to_subject",
                                             "send_to_message_body",
                                             "send_to_attached_file",
                                             "del_after_upload",
                                             "delete_source_sub_folders",
                                             "no_compare_before_delete_source",
                                             "check_source_is_locked",
                                             "use_temp_destination_file",
                                             "wait_before_run",
                                             "is_wait_before_run",
                                             "chmod",
                                             "chmod_value",
                                             "to_lower",
                                             "to_upper",
                                             "smart_transfer_type",
                                             "MD5_COMMAND",
                                             "sync_subfolder_level"};
// Elements whose text is stored as CDATA. The list is checked in both directions: a name here
// without CDATA fails, and so does CDATA on a name that is not here. Four belong to the profile
// and three to a rule, and the CDATA count in ElementOrderAndEncodings relies on that split.
const std::set<std::string> kCdataNames = {"crontab_entries",
                                           "script_before_process_param1",
                                           "script_after_process_param1",
                                           "profile_send_to_message_body",
                                           "ftp_script_text_before_build_queue",
                                           "ftp_script_text",
                                           "send_to_message_body"};
// Elements that must be present but empty when a profile is written without credentials.
// server_user_password is left out on purpose, since it gets the placeholder instead of an empty
// text. The names are kept apart from the table's `secret` flag, so a row that loses its flag is
// noticed.
const std::set<std::string> kSecretNames = {
    "ssl_pem_cert_key_pwd",      "ssl_pkc_key_pwd",     "proxy_user_password",      "proxy_http_user_password",
    "proxy_socks_user_password", "sftp_socks_password", "sftp_web_tunnel_password", "sftp_privat_key_passphrase"};

// Splits a pointer to a data member into its record and its value type. The primary template is
// declared but not defined, so a field alternative that is not such a pointer stops the build
// instead of being skipped.
template <class M>
struct MemberOf;
// Matches the plain pointer type only. The visitors below take `auto member` by value, which drops
// a top-level const; with `const auto member` the decltype would be a const pointer and this
// specialization would not match.
template <class Record, class Value>
struct MemberOf<Value Record::*> {
  using RecordType = Record;
  using ValueType = Value;
};

// Calls f(record.*member) for a field whose member belongs to the record of type Record.
template <class Record, class F>
void WithValue(const ProfileField& field, Record& record, F&& f) {
  // The visitor is instantiated for each alternative the field's variant can hold, so it must
  // compile for members of all the record types, not just for the one held at run time.
  std::visit(
      [&](auto member) {
        // `if constexpr` removes the call for members of another record, where `record.*member`
        // would not compile. At run time such a field is passed over without any message, so the
        // caller has to choose the record that fits the field's group. A const record would deduce
        // a const Record, match nothing and never reach f.
        if constexpr (std::is_same_v<typename MemberOf<decltype(member)>::RecordType, Record>) f(record.*member);
      },
      field.member);
}

// Calls f(a.*member, b.*member) for the field's member of two records of type Record.
template <class Record, class F>
void WithValues(const ProfileField& field, Record& a, const Record& b, F&& f) {
  // Record is deduced from both arguments and must come out the same. Passing a const `a` gives a
  // const Record from the first and a plain one from the second, which does not compile, so
  // callers keep the first profile non-const even when they only compare.
  std::visit(
      [&](auto member) {
        // Both values come through the same member pointer, so f sees the same field of two
        // records: a target and the reader's default while filling, or the profile read and the
        // expected one while comparing.
        if constexpr (std::is_same_v<typename MemberOf<decltype(member)>::RecordType, Record>) f(a.*member, b.*member);
      },
      field.member);
}

// A value of the field's type that differs from `missing` (what the reader gives for an absent
// element) and from every other row's value; texts carry markup, "]]>" and UTF-8.
template <class Value>
Value DistinctValue(int row, const Value& missing, const ProfileField& field) {
  // A bool has only two values, so it can differ from the reader's default but not from the bools
  // of other rows. Two bool rows with exchanged members could therefore look right in the round
  // trip; EachMemberWritesItsOwnElement, which flips one member at a time, is what tells them
  // apart.
  if constexpr (std::is_same_v<Value, bool>) {
    // The opposite of the reader's default is chosen so that an element that is not written, or
    // not read, shows up: the reader would then give `missing` and the comparison would fail.
    return !missing;
  } else if constexpr (std::is_same_v<Value, int32_t> || std::is_same_v<Value, uint16_t>) {
    // The number names its row: row 1 gives 1001 and row 120 gives 1120. The values stay far below
    // 65535, so the cast to uint16_t loses nothing and numbers from different rows remain
    // different.
    return static_cast<Value>(1000 + row);
  } else if constexpr (std::is_same_v<Value, std::string>) {
    // The text of a CDATA field has a blank line, an indented line and a final newline, so
    // trimming or joining lines would be seen. It also holds `]]>`, the mark that ends a CDATA
    // section, which has to be broken up over more than one section in the file and joined again
    // on reading.
    if (field.encoding == FieldEncoding::Cdata)
      return "# list " + std::to_string(row) + " ]]> & <b>\n  indented line ü\n\nlast\n";
    // Plain texts need escaping for `&` and `<`, carry both kinds of quote, and include two-byte
    // UTF-8 characters. The row number at the front keeps the texts of two rows different.
    return "v" + std::to_string(row) + " a&b <c> ]]> \"q\" 'é' Ж";
  } else {
    // Values of other types, such as the times, have no generic distinct form and stay at the
    // reader's default here. FullProfile sets the times, the work days and the bookmarks itself
    // after its loop, so a new field of such a type needs a line there too, or the round trip
    // proves little about it.
    return missing;
  }
}

// What the reader gives for a server element holding only empty groups and one empty rule.
CustomFtpServer MissingProfile() {
  // The reference values are taken from the reader itself and not from a default-constructed
  // profile, so FullProfile does not have to assume that the two agree for an absent element.
  pugi::xml_document doc;
  // The empty groups are present so that the reader goes through them as it would for a real
  // profile. The single empty `<rule/>` is required: FullProfile uses rules[0] of the result as
  // the default for rule fields and would index an empty vector without it.
  doc.load_string("<servers><server><terminal/><ssl_options/><proxy/><rules><rule/></rules></server></servers>");
  CustomFtpServer p;
  // ServerNodes gives the server elements of the document; this document has exactly one, so index
  // 0 is the profile wanted.
  ReadServerProfile(ServerNodes(doc).at(0), p);
  return p;
}

// One profile whose every stored field differs from the reader's default and from every other field.
CustomFtpServer FullProfile() {
  // Supplies, field by field, the value that DistinctValue must avoid.
  CustomFtpServer missing = MissingProfile();
  CustomFtpServer p;
  // Two rules, so that the round trip also covers their order and shows whether values of one rule
  // end up in the other. The tests that use this profile expect exactly two.
  p.rules.resize(2);
  int row = 0;
  for (const ProfileField& field : ProfileFields()) {
    // Counted up before use and for fields of all groups alike, so the first row is 1 and a rule
    // field never shares its number with a profile or terminal field.
    ++row;
    // Shared by the three branches below. It reads `row` and `field` by reference, so it uses the
    // values of the current iteration and must not be kept beyond it.
    auto fill = [&](auto& target, const auto& absent) {
      using Value = std::remove_cvref_t<decltype(target)>;
      // `decltype(target)` is a reference type here, so the reference has to be stripped first;
      // otherwise none of the type tests in DistinctValue would match and the default would be
      // returned for each field.
      target = DistinctValue<Value>(row, absent, field);
    };
    // The group decides which record holds the member: terminal fields live in p.terminal, rule
    // fields in each rule, and the rest directly on the profile. If a row's group and its member's
    // record disagreed, WithValues would do nothing for it.
    if (field.group == FieldGroup::Terminal) {
      WithValues(field, p.terminal, missing.terminal, fill);
    } else if (field.group == FieldGroup::Rule) {
      // Both rules get the value of the same row and are compared against the same default,
      // rules[0] of the missing profile, since that profile has just one rule.
      for (std::size_t i = 0; i < p.rules.size(); ++i) {
        WithValues(field, p.rules[i], missing.rules[0], [&](auto& v, const auto& m) {
          // The common value is set first and then changed for the second rule. The reverse order
          // would overwrite the change.
          fill(v, m);
          using Value = std::remove_cvref_t<decltype(v)>;
          // The second rule differs from the first.
          if constexpr (std::is_same_v<Value, std::string>) {
            // With row 120, for example, the first rule's text begins with "v120" and the second
            // rule has the same text with "#2" at its end, after any final newline.
            if (i == 1) v += "#2";
          } else if constexpr (std::is_same_v<Value, int32_t>) {
            // Row 120 gives 1120 in the first rule and 1620 in the second. The step of 500 keeps
            // the second rule's numbers clear of all first values as long as the table has fewer
            // than 500 rows. Bools are left equal in both rules.
            if (i == 1) v += 500;
          }
        });
      }
    } else {
      // Takes in the TLS and proxy groups as well, because their members belong to CustomFtpServer
      // itself. The assignments after the loop replace some of these values, so they have to stay
      // after it.
      WithValues(field, p, missing, fill);
    }
  }
  // Values the format bounds.
  p.server_user_password = "   ";  // a password of blanks
  // Replaces the row's generic text by a file name that still contains characters needing
  // escaping.
  p.server_log_file_name = "task & <log>.txt";
  // This and the next line replace numbers above 1000 from the loop with small values; kHandFields
  // uses the same 2 and 3 for these members.
  p.ssl_auth_type = 2;
  p.proxy_used_type = 3;
  // Chosen because it does not come back as written: the reader gives tsPaused for it, and
  // AsReadBack makes the same change to the expected profile.
  p.server_status = tsRunWhilePaused;
  // Deliberately not the number of rules. The element must hold 2, the size of p.rules, which
  // shows that the writer counts the rules and ignores this member.
  p.server_rule_cout = 99;
  // The pattern reads differently backwards (0101101 against 1011010), so days written in reverse
  // order would be noticed.
  p.server_work_days = {0, 1, 0, 1, 1, 0, 1};
  // Hour, minute and second all differ, so an exchange of two of them shows in the text. 01:02:03
  // is 3723 of the day's 86400 seconds, a fraction that binary floating point cannot hold exactly;
  // the value read back must nevertheless compare equal to this one.
  p.server_start_time = TimeOfDay(1, 2, 3);
  p.server_stop_time = TimeOfDay(14, 5, 6);
  p.scheduler_interval = TimeOfDay(0, 15, 0);
  // Two entries, so order and number are checked, with markup in both and a two-byte character in
  // the second. MakeBookmark puts the text into its fixed buffer; both texts are far below its
  // limit.
  p.bookmarks = {MakeBookmark("/pub/a&b"), MakeBookmark("/home/ü <x>")};
  // Uses the rule numbers set by the loop, so it must come after it. The two numbers are 500
  // apart, which keeps the two paths different.
  for (CustomFtpRule& rule : p.rules) rule.ftp_server_files = "/in/" + std::to_string(rule.rule_number) + "/*.txt";
  // The text between percent signs must come back letter for letter; writing and reading a profile
  // must not expand it.
  p.rules[1].local_host_files = "/tmp/out/%c_yyyy%";
  return p;
}

// The profile a reader gives back: the fields the format does not carry back as written.
CustomFtpServer AsReadBack(CustomFtpServer p) {
  // The reader gives -12 whatever the element says. FullProfile holds a number above 1000 there,
  // so leaving out this line would make the comparison fail.
  p.terminal.FontHeight = -12;
  // Only two states survive reading: tsPaused and tsRunWhilePaused both become tsPaused, and any
  // other state becomes tsWaiting. A profile saved in some running state is thus expected back as
  // waiting.
  p.server_status = (p.server_status == tsPaused || p.server_status == tsRunWhilePaused) ? tsPaused : tsWaiting;
  // The count follows the rules themselves. For FullProfile the 99 held becomes 2, and in the
  // hand-written table the 7 becomes 1.
  p.server_rule_cout = static_cast<int32_t>(p.rules.size());
  // Has no element in the file, so it is expected to be empty after reading, whatever the written
  // profile held. The parameter is a copy, so the caller's profile stays as it was.
  for (CustomFtpRule& rule : p.rules) rule.initial_server_files.clear();
  return p;
}

// Goes through SaveServersDocument and a real file instead of a string stream, so the declaration,
// the indentation and the escaping in the returned text are those a saved file has. `credentials`
// is handed to WriteServerElement unchanged.
std::string WriteToText(const std::vector<CustomFtpServer>& profiles, bool credentials) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("servers");
  // The server elements are appended in the order of the vector, and an empty vector leaves a bare
  // root.
  for (const CustomFtpServer& p : profiles) WriteServerElement(root, p, credentials);
  testsupport::TempDir dir;
  std::string error;
  // EXPECT is used because ASSERT_TRUE contains a plain `return;` and only compiles in functions
  // returning void. After a failed save the function goes on, and the tests then fail on the
  // content as well. The `false` selects the owner-only mode, not service mode.
  EXPECT_TRUE(SaveServersDocument(doc, (dir / "servers.xml").string(), false, &error)) << error;
  return testsupport::ReadFile(dir / "servers.xml");
}

// The counterpart of WriteToText: puts the text into a file and loads it with LoadServersDocument,
// so the load options are those of the real reader. They matter, for example, for the password of
// three blanks, which must not be dropped as white space.
std::vector<CustomFtpServer> ReadFromText(const std::string& text) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "servers.xml", text);
  pugi::xml_document doc;
  std::string error;
  EXPECT_TRUE(LoadServersDocument((dir / "servers.xml").string(), doc, &error)) << error;
  std::vector<CustomFtpServer> profiles;
  for (pugi::xml_node node : ServerNodes(doc)) {
    // A fresh profile for each element, so a value from one server cannot show up in the next one
    // when its element is absent there.
    CustomFtpServer p;
    ReadServerProfile(node, p);
    profiles.push_back(p);
  }
  return profiles;
}

// Text, CDATA and comment nodes are skipped, which leaves the element names in document order. In
// pugixml a null node has no children, so a group that is missing gives an empty list and the
// comparison with its name list fails.
std::vector<std::string> ChildNames(pugi::xml_node node) {
  std::vector<std::string> names;
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element) names.emplace_back(child.name());
  return names;
}

// Every field written comes back as it was, but for what the format itself does not keep.
TEST(Writer, RoundTripOfEveryField) {
  // Kept as the source for both sides: it is written to the file, and AsReadBack derives the
  // expected profile from it.
  const CustomFtpServer written = FullProfile();
  // Not const, because WithValues takes its first record as a non-const reference and deduces the
  // record type from it.
  std::vector<CustomFtpServer> read = ReadFromText(WriteToText({written}, true));
  // Fatal, since read[0] is used in all the checks that follow.
  ASSERT_EQ(read.size(), 1u);
  const CustomFtpServer expected = AsReadBack(written);
  // Only needs `==` on the value type, so the same lambda serves numbers, texts, times and arrays.
  // The trace set in the loop says which element failed.
  const auto same = [](const auto& got, const auto& want) { EXPECT_TRUE(got == want); };
  // Field by field first, so a failure names the element.
  for (const ProfileField& field : ProfileFields()) {
    // Added to the messages of failures in this iteration only; it ends with the loop body.
    SCOPED_TRACE(field.element);
    if (field.group == FieldGroup::Terminal) {
      WithValues(field, read[0].terminal, expected.terminal, same);
    } else if (field.group == FieldGroup::Rule) {
      // Fatal, because the loop below indexes both rules.
      ASSERT_EQ(read[0].rules.size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) WithValues(field, read[0].rules[i], expected.rules[i], same);
    } else {
      WithValues(field, read[0], expected, same);
    }
  }
  // The whole comparison also covers what the loop cannot reach, such as members that have no row
  // in the table.
  EXPECT_TRUE(read[0] == expected);
  // This and the next check state the result literally, so they hold even if AsReadBack were
  // changed: blanks are not trimmed from a password, and tsRunWhilePaused comes back as tsPaused.
  EXPECT_EQ(read[0].server_user_password, "   ");
  EXPECT_EQ(read[0].server_status, tsPaused);
}

// The table names every field once, and the file carries the elements in the format's order, with
// CDATA on the multi-line texts only, the bare declaration and no byte-order mark.
TEST(Writer, ElementOrderAndEncodings) {
  std::set<std::string> members;
  for (const ProfileField& field : ProfileFields()) {
    // The group number is part of the key, so an element name has to be unique within its group,
    // not across the whole table.
    const std::string key = std::to_string(static_cast<int>(field.group)) + "/" + field.element;
    EXPECT_TRUE(members.insert(key).second) << field.element;
    // Compares the table's encoding with the list in both directions; the file itself is checked
    // further down, so a table that is right but not followed by the writer is found too.
    EXPECT_EQ(field.encoding == FieldEncoding::Cdata, kCdataNames.count(field.element) == 1) << field.element;
  }

  const std::string text = WriteToText({FullProfile()}, true);
  // rfind with position 0 can only match at the very start, which makes it a starts-with test. A
  // byte-order mark, or an encoding inside the declaration, would move or change the matched text.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<servers>", 0), 0u) << text.substr(0, 60);

  pugi::xml_document doc;
  // Parsed by pugixml directly, so that the structure is judged without the project's own loader.
  // Its default options drop text made only of white space, so the password of blanks cannot be
  // checked on this document; the round-trip test does that.
  ASSERT_TRUE(doc.load_string(text.c_str()));
  const pugi::xml_node server = doc.child("servers").child("server");
  // Comparing vectors checks names, number and order in one step. The groups appear here only by
  // name; their contents are compared one by one below.
  EXPECT_EQ(ChildNames(server), kServerNames);
  EXPECT_EQ(ChildNames(server.child("terminal")), kTerminalNames);
  EXPECT_EQ(ChildNames(server.child("ssl_options")), kTlsNames);
  EXPECT_EQ(ChildNames(server.child("proxy")), kProxyNames);
  EXPECT_EQ(ChildNames(server.child("bookmarks")), (std::vector<std::string>{"bookmark", "bookmark"}));
  EXPECT_EQ(ChildNames(server.child("rules")), (std::vector<std::string>{"rule", "rule"}));
  // child("rule") returns the first rule, so the order is checked on that one.
  EXPECT_EQ(ChildNames(server.child("rules").child("rule")), kRuleNames);

  // Each value is the text of its element; CDATA exactly on the multi-line texts.
  std::size_t cdataElements = 0;
  // The XPath picks elements without child elements, at any depth below `server`: these are the
  // ones that carry values.
  for (const pugi::xpath_node& leaf : server.select_nodes("descendant::*[not(*)]")) {
    const pugi::xml_node element = leaf.node();
    // A flag and not a count, because a text with `]]>` cannot sit in one CDATA section and so
    // comes back as several CDATA nodes in the same element.
    bool hasCdata = false;
    for (pugi::xml_node child : element.children()) {
      EXPECT_NE(child.type(), pugi::node_element);
      if (child.type() == pugi::node_cdata) hasCdata = true;
    }
    // These two are groups. When empty they would match the query for leaves, although they hold
    // no value.
    if (std::string(element.name()) == "bookmarks" || std::string(element.name()) == "rules") continue;
    EXPECT_EQ(hasCdata, kCdataNames.count(element.name()) == 1) << element.name();
    cdataElements += hasCdata;
  }
  // Four plus three for each of the two rules gives 10. The fixed total also makes sure that the
  // loop did visit the elements; a query that matched nothing would otherwise pass.
  EXPECT_EQ(cdataElements, 4u + 3u * 2u);  // four profile texts, three per rule

  // The expected side is wrapped in std::string so that EXPECT_EQ compares characters; with two
  // `const char*` it would compare addresses. These literals check the text forms on their own,
  // while the round trip would also accept a wrong form that writer and reader agree on.
  EXPECT_EQ(server.child("server_work_days").text().as_string(), std::string("0101101"));
  EXPECT_EQ(server.child("server_start_time").text().as_string(), std::string("01:02:03"));
  EXPECT_EQ(server.child("server_stop_time").text().as_string(), std::string("14:05:06"));
  EXPECT_EQ(server.child("scheduler_interval").text().as_string(), std::string("00:15:00"));
  // The profile holds 99 but has two rules.
  EXPECT_EQ(server.child("server_rule_cout").text().as_string(), std::string("2"));
  // The text expected for tsRunWhilePaused; the folding to tsPaused shows only in the profile that
  // is read.
  EXPECT_EQ(server.child("server_status").text().as_string(), std::string("7"));
  // FullProfile gives the same values on each call, so calling it again yields the number that was
  // written.
  EXPECT_EQ(server.child("terminal").child("FontHeight").text().as_string(),
            std::to_string(FullProfile().terminal.FontHeight));  // written as held, read back as -12
}

// Without credentials: "anonymous", the placeholder and every other secret empty; nothing else changes.
TEST(Writer, WithoutCredentials) {
  const CustomFtpServer full = FullProfile();
  // The same profile as in the other tests, with real values in all its secret fields, so an
  // element that was not blanked would show its text.
  const std::string text = WriteToText({full}, false);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  const pugi::xml_node server = doc.child("servers").child("server");
  EXPECT_EQ(server.child("server_user_name").text().as_string(), std::string("anonymous"));
  // Both login values are replaced and not emptied, and they equal the ones a newly constructed
  // profile has.
  EXPECT_EQ(server.child("server_user_password").text().as_string(), std::string(kPlaceholderPassword));
  for (const std::string& name : kSecretNames) {
    // find_node searches all descendants, which is needed because these elements lie inside
    // `ssl_options` and `proxy`, not directly below `server`.
    const pugi::xml_node element = server.find_node([&](pugi::xml_node n) { return name == n.name(); });
    // Must come before the text check: a null node also gives an empty text, so a missing element
    // would otherwise pass as an emptied one.
    ASSERT_TRUE(element) << name;
    EXPECT_STREQ(element.text().as_string(), "") << name;
  }
  const std::vector<CustomFtpServer> read = ReadFromText(text);
  ASSERT_EQ(read.size(), 1u);
  // Starts from the normal read-back result, then removes just what the writer should leave out.
  // The comparison at the end therefore shows that nothing else was changed.
  CustomFtpServer expected = AsReadBack(full);
  for (const ProfileField& field : ProfileFields()) {
    if (!field.secret) continue;
    WithValue(field, expected, [](auto& value) {
      // The visitor is compiled for all value types of the profile, and clear() does not exist for
      // numbers or bools, so the type test is needed even though the secrets are texts.
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) value.clear();
    });
  }
  // The user name carries no `secret` flag, so the loop leaves it alone and it is set here.
  expected.server_user_name = "anonymous";
  // Has to follow the loop, which clears the login password too because its row is flagged as
  // secret.
  expected.server_user_password = kPlaceholderPassword;
  EXPECT_TRUE(read[0] == expected);
  int secrets = 0;
  for (const ProfileField& field : ProfileFields()) secrets += field.secret;
  // Guards both sources: the loop over kSecretNames cannot notice an additional flagged row, but
  // this total does. A new secret field needs an entry in kSecretNames and a higher number here.
  EXPECT_EQ(secrets, 9);  // the login password and the eight others
}

// An empty list, a profile without rules or bookmarks.
TEST(Writer, EmptyListAndEmptyGroups) {
  const std::string empty = WriteToText({}, true);
  // The whole file byte by byte: declaration, an empty root as pugixml prints it, and one final
  // newline.
  EXPECT_EQ(empty, "<?xml version=\"1.0\"?>\n<servers />\n");
  // A file without servers is a valid one: loading succeeds and gives no profiles.
  EXPECT_TRUE(ReadFromText(empty).empty());

  CustomFtpServer bare;
  // The first and last day are off here, which gives 0111110. Rules and bookmarks are empty in a
  // new profile, so nothing needs clearing.
  bare.server_work_days = {0, 1, 1, 1, 1, 1, 0};
  const std::string text = WriteToText({bare}, true);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str()));
  const pugi::xml_node server = doc.child("servers").child("server");
  EXPECT_EQ(server.child("server_rule_cout").text().as_string(), std::string("0"));
  // The element itself is tested first, because first_child() of a missing node is null too. Empty
  // groups are still written.
  EXPECT_TRUE(server.child("rules") && !server.child("rules").first_child());
  EXPECT_TRUE(server.child("bookmarks") && !server.child("bookmarks").first_child());
  EXPECT_EQ(server.child("server_work_days").text().as_string(), std::string("0111110"));
}

// Element texts of a written profile by path below `server` ("proxy/proxy_ip", "rules/rule/rule_mode").
std::map<std::string, std::string> ElementTexts(const CustomFtpServer& p) {
  pugi::xml_document doc;
  // Works on the document in memory, without a file, so the texts are the plain ones before
  // escaping and before any splitting of CDATA.
  WriteServerElement(doc.append_child("servers"), p, true);
  std::map<std::string, std::string> texts;
  // A std::function, because the lambda calls itself and needs a name it can capture.
  const std::function<void(pugi::xml_node, const std::string&)> walk = [&](pugi::xml_node node, const std::string& at) {
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      // Paths carry no index, so a second rule would repeat "rules/rule/rule_mode". The check
      // below turns that into a failure; profiles passed in may have at most one rule and one
      // bookmark.
      const std::string path = at + child.name();
      EXPECT_EQ(texts.count(path), 0u) << path;
      // text() gives the first text or CDATA child only, so a value must be in a single node here.
      // Groups are recorded too, with an empty text, which lets the caller notice a group that
      // appears or disappears.
      texts[path] = child.text().get();
      walk(child, path + "/");
    }
  };
  walk(doc.child("servers").child("server"), "");
  return texts;
}

// One field set by hand: the element's path and a change of the member of that name, which gives
// the text the element must then hold.
struct HandField {
  // `element` is the bare name matched against the table, `path` the key in the map from
  // ElementTexts, and `set` changes one member and returns the expected text. `set` is a plain
  // function pointer, so the lambdas in the list may not capture anything.
  const char* element;
  const char* path;
  std::string (*set)(CustomFtpServer& p);
};

// The form of a bool in the file. Used as Flag(p.x = !p.x), it flips the member and passes on the
// new value, so the entry differs from the base profile whatever the default is.
std::string Flag(bool value) { return value ? "1" : "0"; }
// An assignment yields the member itself, so Int(p.server_port = 1003) sets the port and returns
// "1003". The wide parameter takes all the integer members and the enumeration constants used
// below.
std::string Int(int64_t value) { return std::to_string(value); }

// Written out field by field, independently of the field table, so that a table row pointing at
// another member than its element's is caught.
const HandField kHandFields[] = {
    {"server_ip", "server_ip", [](CustomFtpServer& p) -> std::string { return p.server_ip = "server_ip text &<>"; }},
    {"server_description", "server_description",
     [](CustomFtpServer& p) -> std::string { return p.server_description = "server_description text &<>"; }},
    {"server_port", "server_port", [](CustomFtpServer& p) -> std::string { return Int(p.server_port = 1003); }},
    {"mask_is_case_sencitive", "mask_is_case_sencitive",
     [](CustomFtpServer& p) -> std::string { return Flag(p.mask_is_case_sencitive = !p.mask_is_case_sencitive); }},
    {"adjust_pasv_address", "adjust_pasv_address",
     [](CustomFtpServer& p) -> std::string { return Flag(p.adjust_pasv_address = !p.adjust_pasv_address); }},
    {"cwd_before_stor", "cwd_before_stor",
     [](CustomFtpServer& p) -> std::string { return Flag(p.cwd_before_stor = !p.cwd_before_stor); }},
    {"relogin_count", "relogin_count", [](CustomFtpServer& p) -> std::string { return Int(p.relogin_count = 1007); }},
    {"send_keepalive", "send_keepalive",
     [](CustomFtpServer& p) -> std::string { return Flag(p.send_keepalive = !p.send_keepalive); }},
    {"send_keepalive_interval", "send_keepalive_interval",
     [](CustomFtpServer& p) -> std::string { return Int(p.send_keepalive_interval = 1009); }},
    {"socket_timeout", "socket_timeout",
     [](CustomFtpServer& p) -> std::string { return Int(p.socket_timeout = 1010); }},
    {"server_time_zone", "server_time_zone",
     [](CustomFtpServer& p) -> std::string { return Int(p.server_time_zone = -5); }},
    {"server_time_zone_named", "server_time_zone_named",
     [](CustomFtpServer& p) -> std::string { return Flag(p.server_time_zone_named = !p.server_time_zone_named); }},
    {"server_user_name", "server_user_name",
     [](CustomFtpServer& p) -> std::string { return p.server_user_name = "server_user_name text &<>"; }},
    {"server_user_password", "server_user_password",
     [](CustomFtpServer& p) -> std::string { return p.server_user_password = "server_user_password text &<>"; }},
    {"xmd5_command", "xmd5_command",
     [](CustomFtpServer& p) -> std::string { return p.xmd5_command = "xmd5_command text &<>"; }},
    {"server_status", "server_status",
     [](CustomFtpServer& p) -> std::string { return Int(p.server_status = tsPaused); }},
    // Written as the number of rules, whatever the member holds.
    {"server_rule_cout", "server_rule_cout",
     [](CustomFtpServer& p) -> std::string {
       // The base profile of the test has one rule, so "1" is expected while the member says 7.
       p.server_rule_cout = 7;
       return "1";
     }},
    {"server_log_file_name", "server_log_file_name",
     [](CustomFtpServer& p) -> std::string { return p.server_log_file_name = "server_log_file_name text &<>"; }},
    {"server_log_clear", "server_log_clear",
     [](CustomFtpServer& p) -> std::string { return Flag(p.server_log_clear = !p.server_log_clear); }},
    {"server_log_max_size", "server_log_max_size",
     [](CustomFtpServer& p) -> std::string { return Int(p.server_log_max_size = 1019); }},
    {"server_passive", "server_passive",
     [](CustomFtpServer& p) -> std::string { return Flag(p.server_passive = !p.server_passive); }},
    {"disable_utf8", "disable_utf8",
     [](CustomFtpServer& p) -> std::string { return Flag(p.disable_utf8 = !p.disable_utf8); }},
    {"use_smart_compare", "use_smart_compare",
     [](CustomFtpServer& p) -> std::string { return Flag(p.use_smart_compare = !p.use_smart_compare); }},
    {"detailed_log", "detailed_log",
     [](CustomFtpServer& p) -> std::string { return Flag(p.detailed_log = !p.detailed_log); }},
    {"transfer_type", "transfer_type", [](CustomFtpServer& p) -> std::string { return Int(p.transfer_type = 2); }},
    {"scheduler_type_new", "scheduler_type_new",
     [](CustomFtpServer& p) -> std::string { return Int(p.scheduler_type_new = skWatchFolder); }},
    {"scheduler_repetitive", "scheduler_repetitive",
     [](CustomFtpServer& p) -> std::string { return Flag(p.scheduler_repetitive = !p.scheduler_repetitive); }},
    {"scheduler_is_need_stop", "scheduler_is_need_stop",
     [](CustomFtpServer& p) -> std::string { return Flag(p.scheduler_is_need_stop = !p.scheduler_is_need_stop); }},
    {"server_work_days", "server_work_days",
     [](CustomFtpServer& p) -> std::string {
       // One digit per array entry, in array order, spelled out by hand so that the expected text
       // does not depend on the writer's code.
       p.server_work_days = {0, 1, 0, 1, 1, 0, 1};
       return "0101101";
     }},
    {"server_start_time", "server_start_time",
     [](CustomFtpServer& p) -> std::string {
       // Single digits are padded with a zero.
       p.server_start_time = TimeOfDay(1, 2, 3);
       return "01:02:03";
     }},
    {"server_stop_time", "server_stop_time",
     [](CustomFtpServer& p) -> std::string {
       p.server_stop_time = TimeOfDay(14, 5, 6);
       return "14:05:06";
     }},
    {"scheduler_interval", "scheduler_interval",
     [](CustomFtpServer& p) -> std::string {
       // An interval is written in the same form as a time of day: 15 minutes are 15 of the day's
       // 1440, with hours shown as "00".
       p.scheduler_interval = TimeOfDay(0, 15, 0);
       return "00:15:00";
     }},
    {"crontab_entries", "crontab_entries",
     [](CustomFtpServer& p) -> std::string { return p.crontab_entries = "# crontab_entries\n  line two ]]> &\n"; }},
    {"watch_path", "watch_path",
     [](CustomFtpServer& p) -> std::string { return p.watch_path = "watch_path text &<>"; }},
    {"watch_subfolders", "watch_subfolders",
     [](CustomFtpServer& p) -> std::string { return Flag(p.watch_subfolders = !p.watch_subfolders); }},
    {"watch_modify", "watch_modify",
     [](CustomFtpServer& p) -> std::string { return Flag(p.watch_modify = !p.watch_modify); }},
    {"watch_rename", "watch_rename",
     [](CustomFtpServer& p) -> std::string { return Flag(p.watch_rename = !p.watch_rename); }},
    {"watch_delete", "watch_delete",
     [](CustomFtpServer& p) -> std::string { return Flag(p.watch_delete = !p.watch_delete); }},
    {"watch_filter_type", "watch_filter_type",
     [](CustomFtpServer& p) -> std::string { return Int(p.watch_filter_type = 1038); }},
    {"watch_filter_string", "watch_filter_string",
     [](CustomFtpServer& p) -> std::string { return p.watch_filter_string = "watch_filter_string text &<>"; }},
    {"wait_seconds", "wait_seconds", [](CustomFtpServer& p) -> std::string { return Int(p.wait_seconds = 1040); }},
    {"down_band_limit", "down_band_limit",
     [](CustomFtpServer& p) -> std::string { return Int(p.down_band_limit = 1041); }},
    {"uplo_band_limit", "uplo_band_limit",
     [](CustomFtpServer& p) -> std::string { return Int(p.uplo_band_limit = 1042); }},
    {"data_recv_buff_size", "data_recv_buff_size",
     [](CustomFtpServer& p) -> std::string { return Int(p.data_recv_buff_size = 1043); }},
    {"data_send_buff_size", "data_send_buff_size",
     [](CustomFtpServer& p) -> std::string { return Int(p.data_send_buff_size = 1044); }},
    {"command_recv_buff_size", "command_recv_buff_size",
     [](CustomFtpServer& p) -> std::string { return Int(p.command_recv_buff_size = 1045); }},
    {"command_send_buff_size", "command_send_buff_size",
     [](CustomFtpServer& p) -> std::string { return Int(p.command_send_buff_size = 1046); }},
    {"list_command_index", "list_command_index",
     [](CustomFtpServer& p) -> std::string { return Int(p.list_command_index = 3); }},
    {"list_command_text", "list_command_text",
     [](CustomFtpServer& p) -> std::string { return p.list_command_text = "list_command_text text &<>"; }},
    {"run_after_all_complete", "run_after_all_complete",
     [](CustomFtpServer& p) -> std::string { return Flag(p.run_after_all_complete = !p.run_after_all_complete); }},
    {"run_after_all_complete_param1", "run_after_all_complete_param1",
     [](CustomFtpServer& p) -> std::string {
       // Expected unescaped, because ElementTexts looks at the node's text and not at the file's
       // bytes.
       return p.run_after_all_complete_param1 = "run_after_all_complete_param1 text &<>";
     }},
    {"run_after_all_complete_param2", "run_after_all_complete_param2",
     [](CustomFtpServer& p) -> std::string {
       return p.run_after_all_complete_param2 = "run_after_all_complete_param2 text &<>";
     }},
    {"run_after_all_complete_is_transfered", "run_after_all_complete_is_transfered",
     [](CustomFtpServer& p) -> std::string {
       return Flag(p.run_after_all_complete_is_transfered = !p.run_after_all_complete_is_transfered);
     }},
    {"run_before_connect", "run_before_connect",
     [](CustomFtpServer& p) -> std::string { return Flag(p.run_before_connect = !p.run_before_connect); }},
    {"run_before_connect_param1", "run_before_connect_param1",
     [](CustomFtpServer& p) -> std::string {
       return p.run_before_connect_param1 = "run_before_connect_param1 text &<>";
     }},
    {"run_before_connect_param2", "run_before_connect_param2",
     [](CustomFtpServer& p)
         -> std::string { return p.run_before_connect_param2 = "run_before_connect_param2 text &<>"; }},
    {"run_before_connect_wait_done", "run_before_connect_wait_done",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.run_before_connect_wait_done = !p.run_before_connect_wait_done); }},
    {"script_before_process", "script_before_process",
     [](CustomFtpServer& p) -> std::string { return Flag(p.script_before_process = !p.script_before_process); }},
    {"script_before_process_param1", "script_before_process_param1",
     [](CustomFtpServer& p) -> std::
                                string {
                                  // The expected text keeps the line break, the two leading blanks
                                  // of the second line and the final newline, so the writer may
                                  // not tidy up a script.
                                  return p.script_before_process_param1 =
                                             "# script_before_process_param1\n  line two ]]> &\n";
                                }},
    {"script_after_process", "script_after_process",
     [](CustomFtpServer& p) -> std::string { return Flag(p.script_after_process = !p.script_after_process); }},
    {"script_after_process_param1", "script_after_process_param1",
     [](CustomFtpServer& p) -> std::
                                string {
                                  return p.script_after_process_param1 =
                                             "# script_after_process_param1\n  line two ]]> &\n";
                                }},
    {"script_after_process_param2", "script_after_process_param2",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.script_after_process_param2 = !p.script_after_process_param2); }},
    {"protocol_type", "protocol_type", [](CustomFtpServer& p) -> std::string { return Int(p.protocol_type = ptSftp); }},
    {"profile_is_send_email", "profile_is_send_email",
     [](CustomFtpServer& p) -> std::string { return Flag(p.profile_is_send_email = !p.profile_is_send_email); }},
    {"profile_send_to_address", "profile_send_to_address",
     [](CustomFtpServer& p) -> std::string { return p.profile_send_to_address = "profile_send_to_address text &<>"; }},
    {"profile_send_to_subject", "profile_send_to_subject",
     [](CustomFtpServer& p) -> std::string { return p.profile_send_to_subject = "profile_send_to_subject text &<>"; }},
    {"profile_send_to_message_body", "profile_send_to_message_body",
     [](CustomFtpServer& p) -> std::
                                string {
                                  // The name at the start of the text tells which member was
                                  // written if this body ends up in another element.
                                  return p.profile_send_to_message_body =
                                             "# profile_send_to_message_body\n  line two ]]> &\n";
                                }},
    {"profile_send_to_attached_file", "profile_send_to_attached_file",
     [](CustomFtpServer& p)
         -> std::string { return p.profile_send_to_attached_file = "profile_send_to_attached_file text &<>"; }},
    {"sftp_versions_new", "sftp_versions_new",
     [](CustomFtpServer& p) -> std::string { return Int(p.sftp_versions_new = 2); }},
    {"sftp_mitigating_terrapin_attack", "sftp_mitigating_terrapin_attack",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.sftp_mitigating_terrapin_attack = !p.sftp_mitigating_terrapin_attack); }},
    {"sftp_force_compression", "sftp_force_compression",
     [](CustomFtpServer& p) -> std::string { return Flag(p.sftp_force_compression = !p.sftp_force_compression); }},
    {"sftp_compression_level", "sftp_compression_level",
     [](CustomFtpServer& p) -> std::string { return Int(p.sftp_compression_level = 1071); }},
    {"sftp_ssh_auth_order", "sftp_ssh_auth_order",
     [](CustomFtpServer& p) -> std::string { return Int(p.sftp_ssh_auth_order = 1072); }},
    {"sftp_auto_adjust_transfer_block", "sftp_auto_adjust_transfer_block",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.sftp_auto_adjust_transfer_block = !p.sftp_auto_adjust_transfer_block); }},
    {"sftp_auto_adjust_ciphers", "sftp_auto_adjust_ciphers",
     [](CustomFtpServer& p) -> std::string { return Flag(p.sftp_auto_adjust_ciphers = !p.sftp_auto_adjust_ciphers); }},
    {"sftp_use_well_known_algorithms", "sftp_use_well_known_algorithms",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.sftp_use_well_known_algorithms = !p.sftp_use_well_known_algorithms); }},
    {"TerminalType", "terminal/TerminalType",
     [](CustomFtpServer& p) -> std::string { return p.terminal.TerminalType = "TerminalType text &<>"; }},
    {"AutoWrap", "terminal/AutoWrap",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.AutoWrap = !p.terminal.AutoWrap); }},
    {"GraphicDraw", "terminal/GraphicDraw",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.GraphicDraw = !p.terminal.GraphicDraw); }},
    {"AutoRepaint", "terminal/AutoRepaint",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.AutoRepaint = !p.terminal.AutoRepaint); }},
    {"LocalEcho", "terminal/LocalEcho",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.LocalEcho = !p.terminal.LocalEcho); }},
    {"AutoLF", "terminal/AutoLF",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.AutoLF = !p.terminal.AutoLF); }},
    {"AutoCR", "terminal/AutoCR",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.AutoCR = !p.terminal.AutoCR); }},
    {"Xlat", "terminal/Xlat",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.Xlat = !p.terminal.Xlat); }},
    {"MonoChrome", "terminal/MonoChrome",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.MonoChrome = !p.terminal.MonoChrome); }},
    {"NoScrollBar", "terminal/NoScrollBar",
     [](CustomFtpServer& p) -> std::string { return Flag(p.terminal.NoScrollBar = !p.terminal.NoScrollBar); }},
    {"Rows", "terminal/Rows", [](CustomFtpServer& p) -> std::string { return Int(p.terminal.Rows = 1086); }},
    {"Cols", "terminal/Cols", [](CustomFtpServer& p) -> std::string { return Int(p.terminal.Cols = 1087); }},
    {"BackRows", "terminal/BackRows",
     [](CustomFtpServer& p) -> std::string { return Int(p.terminal.BackRows = 1088); }},
    {"BackColor", "terminal/BackColor",
     [](CustomFtpServer& p) -> std::string { return Int(p.terminal.BackColor = 1089); }},
    {"LineHeight", "terminal/LineHeight",
     [](CustomFtpServer& p) -> std::string { return Int(p.terminal.LineHeight = 1090); }},
    {"CharWidth", "terminal/CharWidth",
     [](CustomFtpServer& p) -> std::string { return Int(p.terminal.CharWidth = 1091); }},
    {"SelectMode", "terminal/SelectMode",
     [](CustomFtpServer& p) -> std::string { return Int(p.terminal.SelectMode = 1092); }},
    {"FontName", "terminal/FontName",
     [](CustomFtpServer& p) -> std::string { return p.terminal.FontName = "FontName text &<>"; }},
    {"FontSize", "terminal/FontSize",
     [](CustomFtpServer& p) -> std::string { return Int(p.terminal.FontSize = 1094); }},
    {"FontHeight", "terminal/FontHeight",
     [](CustomFtpServer& p) -> std::string { return Int(p.terminal.FontHeight = -20); }},
    {"CaretType", "terminal/CaretType",
     [](CustomFtpServer& p) -> std::string { return Int(p.terminal.CaretType = 1096); }},
    {"FuncKeysFile", "terminal/FuncKeysFile",
     [](CustomFtpServer& p) -> std::string { return p.terminal.FuncKeysFile = "FuncKeysFile text &<>"; }},
    {"ssl_type", "ssl_options/ssl_type", [](CustomFtpServer& p) -> std::string { return Int(p.ssl_type = 1098); }},
    {"ssl_auth_type", "ssl_options/ssl_auth_type",
     [](CustomFtpServer& p) -> std::string { return Int(p.ssl_auth_type = 2); }},
    {"ssl_tlsondata", "ssl_options/ssl_tlsondata",
     [](CustomFtpServer& p) -> std::string { return Flag(p.ssl_tlsondata = !p.ssl_tlsondata); }},
    {"use_ssl_session_resumption", "ssl_options/use_ssl_session_resumption",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.use_ssl_session_resumption = !p.use_ssl_session_resumption); }},
    {"ignore_crl_and_ocsp", "ssl_options/ignore_crl_and_ocsp",
     [](CustomFtpServer& p) -> std::string { return Flag(p.ignore_crl_and_ocsp = !p.ignore_crl_and_ocsp); }},
    {"check_cert_subject", "ssl_options/check_cert_subject",
     [](CustomFtpServer& p) -> std::string { return Flag(p.check_cert_subject = !p.check_cert_subject); }},
    {"ssl_pem_cert_file", "ssl_options/ssl_pem_cert_file",
     [](CustomFtpServer& p) -> std::string { return p.ssl_pem_cert_file = "ssl_pem_cert_file text &<>"; }},
    {"ssl_pem_cert_key", "ssl_options/ssl_pem_cert_key",
     [](CustomFtpServer& p) -> std::string { return p.ssl_pem_cert_key = "ssl_pem_cert_key text &<>"; }},
    {"ssl_pem_cert_key_pwd", "ssl_options/ssl_pem_cert_key_pwd",
     [](CustomFtpServer& p) -> std::string { return p.ssl_pem_cert_key_pwd = "ssl_pem_cert_key_pwd text &<>"; }},
    {"ssl_pkc_cert_file", "ssl_options/ssl_pkc_cert_file",
     [](CustomFtpServer& p) -> std::string { return p.ssl_pkc_cert_file = "ssl_pkc_cert_file text &<>"; }},
    {"ssl_pkc_key_pwd", "ssl_options/ssl_pkc_key_pwd",
     [](CustomFtpServer& p) -> std::string { return p.ssl_pkc_key_pwd = "ssl_pkc_key_pwd text &<>"; }},
    {"proxy_used_type", "proxy/proxy_used_type",
     [](CustomFtpServer& p) -> std::string { return Int(p.proxy_used_type = 3); }},
    {"proxy_ip", "proxy/proxy_ip", [](CustomFtpServer& p) -> std::string { return p.proxy_ip = "proxy_ip text &<>"; }},
    {"proxy_port", "proxy/proxy_port", [](CustomFtpServer& p) -> std::string { return Int(p.proxy_port = 1111); }},
    {"ftp_proxy_auth_need", "proxy/ftp_proxy_auth_need",
     [](CustomFtpServer& p) -> std::string { return Flag(p.ftp_proxy_auth_need = !p.ftp_proxy_auth_need); }},
    {"http_proxy_auth_need", "proxy/http_proxy_auth_need",
     [](CustomFtpServer& p) -> std::string { return Flag(p.http_proxy_auth_need = !p.http_proxy_auth_need); }},
    {"socks_proxy_auth_need", "proxy/socks_proxy_auth_need",
     [](CustomFtpServer& p) -> std::string { return Flag(p.socks_proxy_auth_need = !p.socks_proxy_auth_need); }},
    {"proxy_user_name", "proxy/proxy_user_name",
     [](CustomFtpServer& p) -> std::string { return p.proxy_user_name = "proxy_user_name text &<>"; }},
    {"proxy_user_password", "proxy/proxy_user_password",
     [](CustomFtpServer& p) -> std::string { return p.proxy_user_password = "proxy_user_password text &<>"; }},
    {"proxy_type", "proxy/proxy_type", [](CustomFtpServer& p) -> std::string { return Int(p.proxy_type = 1117); }},
    {"proxy_http_ip", "proxy/proxy_http_ip",
     [](CustomFtpServer& p) -> std::string { return p.proxy_http_ip = "proxy_http_ip text &<>"; }},
    {"proxy_http_port", "proxy/proxy_http_port",
     [](CustomFtpServer& p) -> std::string { return Int(p.proxy_http_port = 1119); }},
    {"proxy_http_user_name", "proxy/proxy_http_user_name",
     [](CustomFtpServer& p) -> std::string { return p.proxy_http_user_name = "proxy_http_user_name text &<>"; }},
    {"proxy_http_user_password", "proxy/proxy_http_user_password",
     [](CustomFtpServer& p)
         -> std::string { return p.proxy_http_user_password = "proxy_http_user_password text &<>"; }},
    {"proxy_http_auth", "proxy/proxy_http_auth",
     [](CustomFtpServer& p) -> std::string { return Int(p.proxy_http_auth = 1122); }},
    {"proxy_socks_ver", "proxy/proxy_socks_ver",
     [](CustomFtpServer& p) -> std::string { return Int(p.proxy_socks_ver = 1123); }},
    {"proxy_socks_auth", "proxy/proxy_socks_auth",
     [](CustomFtpServer& p) -> std::string { return Int(p.proxy_socks_auth = 1124); }},
    {"proxy_socks_ip", "proxy/proxy_socks_ip",
     [](CustomFtpServer& p) -> std::string { return p.proxy_socks_ip = "proxy_socks_ip text &<>"; }},
    {"proxy_socks_port", "proxy/proxy_socks_port",
     [](CustomFtpServer& p) -> std::string { return Int(p.proxy_socks_port = 1126); }},
    {"proxy_socks_user_name", "proxy/proxy_socks_user_name",
     [](CustomFtpServer& p) -> std::string { return p.proxy_socks_user_name = "proxy_socks_user_name text &<>"; }},
    {"proxy_socks_user_password", "proxy/proxy_socks_user_password",
     [](CustomFtpServer& p)
         -> std::string { return p.proxy_socks_user_password = "proxy_socks_user_password text &<>"; }},
    {"sftp_proxy_type", "proxy/sftp_proxy_type",
     [](CustomFtpServer& p) -> std::string { return Int(p.sftp_proxy_type = 1129); }},
    {"sftp_socks_server", "proxy/sftp_socks_server",
     [](CustomFtpServer& p) -> std::string { return p.sftp_socks_server = "sftp_socks_server text &<>"; }},
    {"sftp_socks_version", "proxy/sftp_socks_version",
     [](CustomFtpServer& p) -> std::string { return Int(p.sftp_socks_version = 1131); }},
    {"sftp_socks_port", "proxy/sftp_socks_port",
     [](CustomFtpServer& p) -> std::string { return Int(p.sftp_socks_port = 1132); }},
    {"sftp_socks_authentication", "proxy/sftp_socks_authentication",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.sftp_socks_authentication = !p.sftp_socks_authentication); }},
    {"sftp_socks_user_code", "proxy/sftp_socks_user_code",
     [](CustomFtpServer& p) -> std::string { return p.sftp_socks_user_code = "sftp_socks_user_code text &<>"; }},
    {"sftp_socks_password", "proxy/sftp_socks_password",
     [](CustomFtpServer& p) -> std::string { return p.sftp_socks_password = "sftp_socks_password text &<>"; }},
    {"sftp_web_tunnel_address", "proxy/sftp_web_tunnel_address",
     [](CustomFtpServer& p) -> std::string { return p.sftp_web_tunnel_address = "sftp_web_tunnel_address text &<>"; }},
    {"sftp_web_tunnel_port", "proxy/sftp_web_tunnel_port",
     [](CustomFtpServer& p) -> std::string { return Int(p.sftp_web_tunnel_port = 1137); }},
    {"sftp_web_tunnel_authentication", "proxy/sftp_web_tunnel_authentication",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.sftp_web_tunnel_authentication = !p.sftp_web_tunnel_authentication); }},
    {"sftp_web_tunnel_user_id", "proxy/sftp_web_tunnel_user_id",
     [](CustomFtpServer& p) -> std::string { return p.sftp_web_tunnel_user_id = "sftp_web_tunnel_user_id text &<>"; }},
    {"sftp_web_tunnel_password", "proxy/sftp_web_tunnel_password",
     [](CustomFtpServer& p)
         -> std::string { return p.sftp_web_tunnel_password = "sftp_web_tunnel_password text &<>"; }},
    {"sftp_privat_key_file", "proxy/sftp_privat_key_file",
     [](CustomFtpServer& p) -> std::string { return p.sftp_privat_key_file = "sftp_privat_key_file text &<>"; }},
    {"sftp_privat_key_passphrase", "proxy/sftp_privat_key_passphrase",
     [](CustomFtpServer& p)
         -> std::string { return p.sftp_privat_key_passphrase = "sftp_privat_key_passphrase text &<>"; }},
    {"bookmark", "bookmarks/bookmark",
     [](CustomFtpServer& p) -> std::
                                string {
                                  // The base profile has no bookmark, so this path is new in the
                                  // changed profile. The test accepts that because it leaves the
                                  // entry's own path out of the comparison with the base.
                                  p.bookmarks = {MakeBookmark("/pub/a & b")};
                                  // Returned as a literal because a Bookmark is a fixed character
                                  // buffer, not a std::string.
                                  return "/pub/a & b";
                                }},
    {"rule_number", "rules/rule/rule_number",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].rule_number = 1144); }},
    {"ftp_server_files", "rules/rule/ftp_server_files",
     [](CustomFtpServer& p) -> std::string { return p.rules[0].ftp_server_files = "ftp_server_files text &<>"; }},
    {"local_host_files", "rules/rule/local_host_files",
     [](CustomFtpServer& p) -> std::string { return p.rules[0].local_host_files = "local_host_files text &<>"; }},
    {"rule_mode", "rules/rule/rule_mode",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].rule_mode = 1147); }},
    {"SynchronizationType", "rules/rule/SynchronizationType",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].SynchronizationType = 1148); }},
    {"SynchronizationDelete", "rules/rule/SynchronizationDelete",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].SynchronizationDelete = !p.rules[0].SynchronizationDelete); }},
    {"rule_state", "rules/rule/rule_state",
     [](CustomFtpServer& p) -> std::string { return Flag(p.rules[0].rule_state = !p.rules[0].rule_state); }},
    {"extrude_by_extension", "rules/rule/extrude_by_extension",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].extrude_by_extension = !p.rules[0].extrude_by_extension); }},
    {"extrude_ext_list", "rules/rule/extrude_ext_list",
     [](CustomFtpServer& p) -> std::string { return p.rules[0].extrude_ext_list = "extrude_ext_list text &<>"; }},
    {"extrude_by_extension_inc_enc", "rules/rule/extrude_by_extension_inc_enc",
     [](CustomFtpServer& p) -> std::
                                string {
                                  // Like the other rule entries, this one changes rules[0], so the
                                  // profile passed in must already have a rule; the test adds it
                                  // to the base.
                                  return Flag(p.rules[0].extrude_by_extension_inc_enc =
                                                  !p.rules[0].extrude_by_extension_inc_enc);
                                }},
    {"extrude_by_filename", "rules/rule/extrude_by_filename",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].extrude_by_filename = !p.rules[0].extrude_by_filename); }},
    {"extrude_filename_list", "rules/rule/extrude_filename_list",
     [](CustomFtpServer& p)
         -> std::string { return p.rules[0].extrude_filename_list = "extrude_filename_list text &<>"; }},
    {"extrude_by_filename_inc_enc", "rules/rule/extrude_by_filename_inc_enc",
     [](CustomFtpServer& p) -> std::
                                string {
                                  return Flag(p.rules[0].extrude_by_filename_inc_enc =
                                                  !p.rules[0].extrude_by_filename_inc_enc);
                                }},
    {"FilterBySize", "rules/rule/FilterBySize",
     [](CustomFtpServer& p) -> std::string { return Flag(p.rules[0].FilterBySize = !p.rules[0].FilterBySize); }},
    {"FilterBySizeType", "rules/rule/FilterBySizeType",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].FilterBySizeType = 1158); }},
    {"FilterBySizeA_size", "rules/rule/FilterBySizeA_size",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].FilterBySizeA_size = 1159); }},
    {"FilterBySizeA_range", "rules/rule/FilterBySizeA_range",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].FilterBySizeA_range = 1160); }},
    {"FilterBySizeB_size", "rules/rule/FilterBySizeB_size",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].FilterBySizeB_size = 1161); }},
    {"FilterBySizeB_range", "rules/rule/FilterBySizeB_range",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].FilterBySizeB_range = 1162); }},
    {"extrude_folder_by_name", "rules/rule/extrude_folder_by_name",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].extrude_folder_by_name = !p.rules[0].extrude_folder_by_name); }},
    {"extrude_folder_list", "rules/rule/extrude_folder_list",
     [](CustomFtpServer& p) -> std::string { return p.rules[0].extrude_folder_list = "extrude_folder_list text &<>"; }},
    {"dest_file_exists", "rules/rule/dest_file_exists",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].dest_file_exists = 1165); }},
    {"process_not_older", "rules/rule/process_not_older",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].process_not_older = !p.rules[0].process_not_older); }},
    {"process_not_older_index", "rules/rule/process_not_older_index",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].process_not_older_index = 1167); }},
    {"run_after_complete", "rules/rule/run_after_complete",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].run_after_complete = !p.rules[0].run_after_complete); }},
    {"run_after_complete_param", "rules/rule/run_after_complete_param",
     [](CustomFtpServer& p)
         -> std::string { return p.rules[0].run_after_complete_param = "run_after_complete_param text &<>"; }},
    {"run_after_complete_param2", "rules/rule/run_after_complete_param2",
     [](CustomFtpServer& p)
         -> std::string { return p.rules[0].run_after_complete_param2 = "run_after_complete_param2 text &<>"; }},
    {"run_after_complete_param3", "rules/rule/run_after_complete_param3",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].run_after_complete_param3 = !p.rules[0].run_after_complete_param3); }},
    {"run_before_queue_build", "rules/rule/run_before_queue_build",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].run_before_queue_build = !p.rules[0].run_before_queue_build); }},
    {"run_before_queue_build_param", "rules/rule/run_before_queue_build_param",
     [](CustomFtpServer& p)
         -> std::string { return p.rules[0].run_before_queue_build_param = "run_before_queue_build_param text &<>"; }},
    {"run_before_queue_build_param2", "rules/rule/run_before_queue_build_param2",
     [](CustomFtpServer& p) -> std::string {
       return p.rules[0].run_before_queue_build_param2 = "run_before_queue_build_param2 text &<>";
     }},
    {"run_ftp_script_before_build_queue", "rules/rule/run_ftp_script_before_build_queue",
     [](CustomFtpServer& p) -> std::string {
       // Its name differs little from the script text's in the next entry. One is a flag and the
       // other a text, so exchanging the two elements changes both texts and is reported.
       return Flag(p.rules[0].run_ftp_script_before_build_queue = !p.rules[0].run_ftp_script_before_build_queue);
     }},
    {"ftp_script_text_before_build_queue", "rules/rule/ftp_script_text_before_build_queue",
     [](CustomFtpServer& p) -> std::string {
       return p.rules[0].ftp_script_text_before_build_queue =
                  "# ftp_script_text_before_build_queue\n  line two ]]> &\n";
     }},
    {"run_ftp_script_after_complete", "rules/rule/run_ftp_script_after_complete",
     [](CustomFtpServer& p) -> std::string {
       return Flag(p.rules[0].run_ftp_script_after_complete = !p.rules[0].run_ftp_script_after_complete);
     }},
    {"run_ftp_script_after_complete_param1", "rules/rule/run_ftp_script_after_complete_param1",
     [](CustomFtpServer& p) -> std::string {
       // Easily confused with the flag in the entry before. If the table wrote that flag here,
       // changing this member would leave the element at its old text and the comparison with the
       // expected text would fail.
       return Flag(p.rules[0].run_ftp_script_after_complete_param1 = !p.rules[0].run_ftp_script_after_complete_param1);
     }},
    {"ftp_script_text", "rules/rule/ftp_script_text",
     [](CustomFtpServer& p)
         -> std::string { return p.rules[0].ftp_script_text = "# ftp_script_text\n  line two ]]> &\n"; }},
    {"is_send_email_new", "rules/rule/is_send_email_new",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].is_send_email_new = emAfterAll); }},
    {"send_to_address", "rules/rule/send_to_address",
     [](CustomFtpServer& p) -> std::string { return p.rules[0].send_to_address = "send_to_address text &<>"; }},
    {"send_to_subject", "rules/rule/send_to_subject",
     [](CustomFtpServer& p) -> std::string { return p.rules[0].send_to_subject = "send_to_subject text &<>"; }},
    {"send_to_message_body", "rules/rule/send_to_message_body",
     [](CustomFtpServer& p)
         -> std::string { return p.rules[0].send_to_message_body = "# send_to_message_body\n  line two ]]> &\n"; }},
    {"send_to_attached_file", "rules/rule/send_to_attached_file",
     [](CustomFtpServer& p)
         -> std::string { return p.rules[0].send_to_attached_file = "send_to_attached_file text &<>"; }},
    {"del_after_upload", "rules/rule/del_after_upload",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].del_after_upload = !p.rules[0].del_after_upload); }},
    {"delete_source_sub_folders", "rules/rule/delete_source_sub_folders",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].delete_source_sub_folders = !p.rules[0].delete_source_sub_folders); }},
    {"no_compare_before_delete_source", "rules/rule/no_compare_before_delete_source",
     [](CustomFtpServer& p) -> std::string {
       return Flag(p.rules[0].no_compare_before_delete_source = !p.rules[0].no_compare_before_delete_source);
     }},
    {"check_source_is_locked", "rules/rule/check_source_is_locked",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].check_source_is_locked = !p.rules[0].check_source_is_locked); }},
    {"use_temp_destination_file", "rules/rule/use_temp_destination_file",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].use_temp_destination_file = !p.rules[0].use_temp_destination_file); }},
    {"wait_before_run", "rules/rule/wait_before_run",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].wait_before_run = 1190); }},
    {"is_wait_before_run", "rules/rule/is_wait_before_run",
     [](CustomFtpServer& p)
         -> std::string { return Flag(p.rules[0].is_wait_before_run = !p.rules[0].is_wait_before_run); }},
    {"chmod", "rules/rule/chmod",
     [](CustomFtpServer& p) -> std::string { return Flag(p.rules[0].chmod = !p.rules[0].chmod); }},
    {"chmod_value", "rules/rule/chmod_value",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].chmod_value = 1193); }},
    {"to_lower", "rules/rule/to_lower",
     [](CustomFtpServer& p) -> std::string { return Flag(p.rules[0].to_lower = !p.rules[0].to_lower); }},
    {"to_upper", "rules/rule/to_upper",
     [](CustomFtpServer& p) -> std::string { return Flag(p.rules[0].to_upper = !p.rules[0].to_upper); }},
    {"smart_transfer_type", "rules/rule/smart_transfer_type",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].smart_transfer_type = cmSize); }},
    {"MD5_COMMAND", "rules/rule/MD5_COMMAND",
     [](CustomFtpServer& p) -> std::string { return p.rules[0].MD5_COMMAND = "MD5_COMMAND text &<>"; }},
    {"sync_subfolder_level", "rules/rule/sync_subfolder_level",
     [](CustomFtpServer& p) -> std::string { return Int(p.rules[0].sync_subfolder_level = 1198); }},
};

// Each member, changed alone, changes its own element only, to the text expected, and reads back.
TEST(Writer, EachMemberWritesItsOwnElement) {
  // One rule is both needed and enough: the rule entries write to rules[0], and a second rule
  // would repeat the paths in ElementTexts.
  CustomFtpServer base;
  base.rules.resize(1);
  // Computed once, as the state that each changed profile is compared with.
  const std::map<std::string, std::string> before = ElementTexts(base);
  std::set<std::string> elements;
  for (const HandField& field : kHandFields) {
    SCOPED_TRACE(field.path);
    elements.insert(field.element);
    // A new copy of the base for each entry, so changes do not add up and a difference can only
    // come from the current member.
    CustomFtpServer changed = base;
    // Changes the profile and returns the expected text in one call, so it has to run before the
    // profile is written.
    const std::string expected = field.set(changed);
    const std::map<std::string, std::string> after = ElementTexts(changed);
    // Fatal, because at() below would throw for a missing path.
    ASSERT_EQ(after.count(field.path), 1u);
    EXPECT_EQ(after.at(field.path), expected);
    for (const auto& [path, text] : after) {
      if (path == field.path) continue;
      // The count is tested first, so at() is not reached for a path the base lacks. An element
      // that is new or has another text is reported here, for example when two elements are fed
      // from the same member.
      EXPECT_TRUE(before.count(path) && before.at(path) == text) << "also changed: " << path << " = " << text;
    }
    // The other direction: the loop above runs over the new paths only and would not notice an
    // element that vanished.
    for (const auto& [path, text] : before) EXPECT_TRUE(after.count(path)) << "gone: " << path;
    pugi::xml_document doc;
    // Written and read again without going through a file, so a failure here points at the writer
    // or the reader and not at saving or loading.
    WriteServerElement(doc.append_child("servers"), changed, true);
    CustomFtpServer read;
    ReadServerProfile(ServerNodes(doc).at(0), read);
    // Compared with the adjusted profile because some entries do not come back as set: a
    // FontHeight of -20 is read as -12, and a rule count of 7 as 1.
    EXPECT_TRUE(read == AsReadBack(changed));
  }
  // Every element of the table is written out here.
  for (const ProfileField& field : ProfileFields()) EXPECT_EQ(elements.count(field.element), 1u) << field.element;
}

}  // namespace
}  // namespace profiles
