#include "engine/profiles/ProfileReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/profiles/ProfileTime.h"
#include "engine/profiles/TextHelpers.h"
#include "platform/AtomicFile.h"

namespace profiles {

namespace {

// Texts a missing element reads as. Every line ends in a line feed.
constexpr const char* kSampleCommandsShort =
    "# It is an example of commands Quillbeck can execute\n"
    "# on the server after a successful file transfer.\n"
    "\n"
    "PWD\n"
    "CWD /\n";

constexpr const char* kSampleCrontab =
    "# A line in crontab file like below trigger from Monday\n"
    "# to Friday every 15 minute.\n"
    "\n"
    "0-59/15 * * * 1-5\n"
    "\n"
    "# and in Saturday and Sunday at 14:30 (2:30 PM) and 18:30 (6:30 PM).\n"
    "\n"
    "30 14,18 * * 6,0\n";

constexpr const char* kSampleCommandsVariablesHelp =
    "\n"
    "MDTM %remote_file%\n"
    "CWD %remote_file_path%\n"
    "MDTM %remote_file_name%\n"
    "PWD\n"
    "\n"
    "# You can use the following variables\n"
    "# as command parameters:\n"
    "# %remote_file% - the full name of the file (with the path) on the server\n"
    "# %remote_file_path% - the path to the file on the server\n"
    "# %remote_file_name% - the name of the file (with no path) on the server\n"
    "# %ctime% - current time\n"
    "# %cdate% - current date\n";

std::string SampleCommandsBeforeQueue() {
  return std::string("# It is an example of commands Quillbeck can execute\n"
                     "# on the server before build transfer queue.\n") +
         kSampleCommandsVariablesHelp;
}

std::string SampleCommandsAfterFile() {
  return std::string("# It is an example of commands Quillbeck can execute\n"
                     "# on the server after a successful file transfer.\n") +
         kSampleCommandsVariablesHelp;
}

// The minutes are %c_min%: %c_mm% is the month.
constexpr const char* kFailureMailBody =
    "%c_yyyy%-%c_mm%-%c_dd% at %c_hh%:%c_min%\n"
    "\n"
    "Unable to connect to %remote_host% - %result%\n";

constexpr const char* kRuleMailBody =
    "FTP file: %remote_file%\n"
    "Local file: %local_file%\n"
    "Action: %action%\n"
    "Rezult: %result%\n";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal int32 with an optional sign; nullopt-like false for anything else.
bool ParseInteger(std::string_view text, int32_t& value) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  long long result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    if (result > static_cast<long long>(INT32_MAX) + 1) return false;
  }
  if (negative) result = -result;
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

// An XPath number ("-12.5"; no exponent, no "+") cut toward zero; 0 when it is no number.
long long ParseXPathNumber(std::string_view text) {
  text = TrimBlanks(text);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  bool any_digit = false, dot = false;
  for (char c : digits) {
    if (c >= '0' && c <= '9') {
      any_digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return 0;
    }
  }
  if (!any_digit) return 0;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!std::isfinite(value)) return 0;
  if (value >= 9.0e18) return LLONG_MAX;
  if (value <= -9.0e18) return LLONG_MIN;
  return static_cast<long long>(std::trunc(value));
}

int32_t ClampToInt32(long long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The text content of an element: all of its text and CDATA children joined, so a text that
// the writer split over two CDATA sections (to hold "]]>") reads back whole.
std::string ElementText(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

// Values of the child elements of one element. When a name occurs more than once, the first counts.
class Values {
 public:
  explicit Values(pugi::xml_node element) : element_(element) {}

  bool Has(const char* name) const { return static_cast<bool>(element_.child(name)); }
  std::string Text(const char* name) const { return ElementText(element_.child(name)); }
  int32_t Integer(const char* name) const {
    int32_t value = 0;
    return ParseInteger(Text(name), value) ? value : 0;
  }
  bool Flag(const char* name) const { return Integer(name) != 0; }
  long long Number(const char* name) const { return ParseXPathNumber(Text(name)); }

  // The "tested" elements: read only when present, else the given default.
  std::string Text(const char* name, std::string_view absent) const {
    return Has(name) ? Text(name) : std::string(absent);
  }
  int32_t Integer(const char* name, int32_t absent) const { return Has(name) ? Integer(name) : absent; }
  bool Flag(const char* name, bool absent) const { return Has(name) ? Flag(name) : absent; }

 private:
  pugi::xml_node element_;
};

// The last child element of that name, or an empty node.
pugi::xml_node LastChild(pugi::xml_node parent, const char* name) {
  pugi::xml_node last;
  for (pugi::xml_node child : parent.children(name)) last = child;
  return last;
}

void ReadTerminal(const Values& v, CustomTerminalSettings& t) {
  t.TerminalType = v.Text("TerminalType");
  t.AutoWrap = v.Flag("AutoWrap");
  t.GraphicDraw = v.Flag("GraphicDraw");
  t.AutoRepaint = v.Flag("AutoRepaint");
  t.LocalEcho = v.Flag("LocalEcho");
  t.AutoLF = v.Flag("AutoLF");
  t.AutoCR = v.Flag("AutoCR");
  t.Xlat = v.Flag("Xlat");
  t.MonoChrome = v.Flag("MonoChrome");
  t.Rows = v.Integer("Rows");
  t.Cols = v.Integer("Cols");
  t.BackRows = v.Integer("BackRows");
  t.BackColor = v.Integer("BackColor");
  t.LineHeight = v.Integer("LineHeight");
  t.CharWidth = v.Integer("CharWidth");
  t.NoScrollBar = v.Flag("NoScrollBar");
  t.SelectMode = v.Integer("SelectMode");
  t.FontName = v.Text("FontName");
  t.FontSize = v.Integer("FontSize");
  t.CaretType = v.Integer("CaretType");
  t.FuncKeysFile = v.Text("FuncKeysFile");
}

// The TLS file and password texts and the version, shared by the group and the older flat form.
void ReadTlsFiles(const Values& v, CustomFtpServer& p) {
  p.ssl_type = v.Integer("ssl_type");
  p.ssl_pem_cert_file = v.Text("ssl_pem_cert_file");
  p.ssl_pem_cert_key = v.Text("ssl_pem_cert_key");
  p.ssl_pem_cert_key_pwd = v.Text("ssl_pem_cert_key_pwd");
  p.ssl_pkc_cert_file = v.Text("ssl_pkc_cert_file");
  p.ssl_pkc_key_pwd = v.Text("ssl_pkc_key_pwd");
}

void ReadTls(pugi::xml_node server, CustomFtpServer& p) {
  pugi::xml_node group = LastChild(server, "ssl_options");
  if (group) {
    const Values v(group);
    ReadTlsFiles(v, p);
    p.ssl_auth_type = v.Integer("ssl_auth_type");
    p.ssl_tlsondata = v.Flag("ssl_tlsondata", true);
    p.use_ssl_session_resumption = v.Flag("use_ssl_session_resumption", true);
    p.ignore_crl_and_ocsp = v.Flag("ignore_crl_and_ocsp", true);
    p.check_cert_subject = v.Flag("check_cert_subject", true);
  } else {
    // Older files keep the TLS elements directly under `server`.
    const Values v(server);
    ReadTlsFiles(v, p);
    p.ssl_tlsondata = p.use_ssl_session_resumption = p.ignore_crl_and_ocsp = p.check_cert_subject = true;
    if (v.Has("ssl_auth_type")) {
      p.ssl_auth_type = v.Integer("ssl_auth_type");
    } else if (v.Integer("ssl_use_cert") != 1) {
      p.ssl_auth_type = 0;
    } else if (!p.ssl_pem_cert_file.empty()) {
      p.ssl_auth_type = 1;
    } else if (!p.ssl_pkc_cert_file.empty()) {
      p.ssl_auth_type = 2;
    } else {
      p.ssl_auth_type = 1;
    }
  }
  if (p.ssl_auth_type < 0 || p.ssl_auth_type > 2) p.ssl_auth_type = 0;
}

void ReadProxy(const Values& v, CustomFtpServer& p) {
  if (v.Has("proxy_used_type")) {
    p.proxy_used_type = v.Integer("proxy_used_type");
  } else if (v.Integer("proxy_use") == 1) {
    p.proxy_used_type = 1;
  } else if (v.Integer("proxy_socks_use") == 1) {
    p.proxy_used_type = 2;
  } else if (v.Integer("proxy_http_use") == 1) {
    p.proxy_used_type = 3;
  } else {
    p.proxy_used_type = 0;
  }
  if (p.proxy_used_type < 0 || p.proxy_used_type > 3) p.proxy_used_type = 0;

  p.proxy_ip = v.Text("proxy_ip");
  p.proxy_port = v.Integer("proxy_port");
  p.proxy_user_name = v.Text("proxy_user_name");
  p.proxy_user_password = v.Text("proxy_user_password");
  p.proxy_type = v.Integer("proxy_type");
  p.proxy_http_ip = v.Text("proxy_http_ip");
  p.proxy_http_port = v.Integer("proxy_http_port");
  p.proxy_http_user_name = v.Text("proxy_http_user_name");
  p.proxy_http_user_password = v.Text("proxy_http_user_password");
  p.proxy_http_auth = v.Integer("proxy_http_auth");
  p.proxy_socks_ver = v.Integer("proxy_socks_ver");
  p.proxy_socks_auth = v.Integer("proxy_socks_auth");
  p.proxy_socks_ip = v.Text("proxy_socks_ip");
  p.proxy_socks_port = v.Integer("proxy_socks_port");
  p.proxy_socks_user_name = v.Text("proxy_socks_user_name");
  p.proxy_socks_user_password = v.Text("proxy_socks_user_password");
  p.sftp_proxy_type = v.Integer("sftp_proxy_type");
  p.sftp_socks_server = v.Text("sftp_socks_server");
  p.sftp_socks_version = v.Integer("sftp_socks_version");
  p.sftp_socks_port = v.Integer("sftp_socks_port");
  p.sftp_socks_authentication = v.Flag("sftp_socks_authentication");
  p.sftp_socks_user_code = v.Text("sftp_socks_user_code");
  p.sftp_socks_password = v.Text("sftp_socks_password");
  p.sftp_web_tunnel_address = v.Text("sftp_web_tunnel_address");
  p.sftp_web_tunnel_port = v.Integer("sftp_web_tunnel_port");
  p.sftp_web_tunnel_authentication = v.Flag("sftp_web_tunnel_authentication");
  p.sftp_web_tunnel_user_id = v.Text("sftp_web_tunnel_user_id");
  p.sftp_web_tunnel_password = v.Text("sftp_web_tunnel_password");
  p.sftp_privat_key_file = v.Text("sftp_privat_key_file");
  p.sftp_privat_key_passphrase = v.Text("sftp_privat_key_passphrase");

  // Older files have no auth-need flags: a proxy needed a login when both its name and password were set.
  const auto both_set = [](const std::string& a, const std::string& b) { return !a.empty() && !b.empty(); };
  p.ftp_proxy_auth_need = v.Flag("ftp_proxy_auth_need", both_set(p.proxy_user_name, p.proxy_user_password));
  p.http_proxy_auth_need =
      v.Flag("http_proxy_auth_need", both_set(p.proxy_http_user_name, p.proxy_http_user_password));
  p.socks_proxy_auth_need =
      v.Flag("socks_proxy_auth_need", both_set(p.proxy_socks_user_name, p.proxy_socks_user_password));
}

// Older rule paths wrote the date tokens as ^dd^ and the like.
std::string MigratePathTokens(std::string path) {
  path = ReplaceAllText(path, "^dd^", "%c_dd%");
  path = ReplaceAllText(path, "^mm^", "%c_mm%");
  path = ReplaceAllText(path, "^yyyy^", "%c_yyyy%");
  return ReplaceAllText(path, "^yy^", "%c_yy%");
}

CustomFtpRule ReadRule(const Values& v) {
  CustomFtpRule r;
  r.rule_number = v.Integer("rule_number");
  r.ftp_server_files = MigratePathTokens(CollapseDoubleSlashes(v.Text("ftp_server_files")));
  r.local_host_files = MigratePathTokens(v.Text("local_host_files"));
  r.rule_mode = v.Integer("rule_mode");
  r.SynchronizationType = v.Integer("SynchronizationType");
  r.SynchronizationDelete = v.Flag("SynchronizationDelete");
  r.extrude_by_extension = v.Flag("extrude_by_extension");
  r.extrude_by_extension_inc_enc = v.Flag("extrude_by_extension_inc_enc");
  r.extrude_folder_by_name = v.Flag("extrude_folder_by_name", false);
  r.extrude_folder_list = v.Text("extrude_folder_list", "/tmp; /temp; /old;");
  r.rule_state = v.Flag("rule_state", true);
  r.extrude_ext_list = v.Text("extrude_ext_list");
  r.extrude_by_filename = v.Flag("extrude_by_filename");
  r.extrude_by_filename_inc_enc = v.Flag("extrude_by_filename_inc_enc");
  r.extrude_filename_list = v.Text("extrude_filename_list");
  r.FilterBySize = v.Flag("FilterBySize");
  r.FilterBySizeType = v.Integer("FilterBySizeType");
  r.FilterBySizeA_size = v.Integer("FilterBySizeA_size");
  r.FilterBySizeA_range = v.Integer("FilterBySizeA_range");
  r.FilterBySizeB_size = v.Integer("FilterBySizeB_size");
  r.FilterBySizeB_range = v.Integer("FilterBySizeB_range");
  r.dest_file_exists = v.Integer("dest_file_exists");
  r.process_not_older = v.Flag("process_not_older");
  r.process_not_older_index = v.Integer("process_not_older_index");
  r.run_after_complete = v.Flag("run_after_complete");
  r.run_ftp_script_after_complete = v.Flag("run_ftp_script_after_complete");
  r.run_ftp_script_before_build_queue = v.Flag("run_ftp_script_before_build_queue");
  r.ftp_script_text_before_build_queue =
      v.Text("ftp_script_text_before_build_queue", SampleCommandsBeforeQueue());
  r.run_after_complete_param = v.Text("run_after_complete_param");
  r.run_after_complete_param2 = v.Text("run_after_complete_param2");
  r.run_after_complete_param3 = v.Flag("run_after_complete_param3");
  r.run_before_queue_build = v.Flag("run_before_queue_build");
  r.run_before_queue_build_param = v.Text("run_before_queue_build_param");
  r.run_before_queue_build_param2 = v.Text("run_before_queue_build_param2");
  r.run_ftp_script_after_complete_param1 = v.Flag("run_ftp_script_after_complete_param1");
  r.ftp_script_text = v.Text("ftp_script_text", SampleCommandsAfterFile());
  if (v.Has("is_send_email_new")) {
    r.is_send_email_new = v.Integer("is_send_email_new");
  } else {
    // The older code 3 meant "after all files".
    const int32_t old_condition = v.Integer("is_send_email");
    r.is_send_email_new = old_condition == 3 ? emAfterAll : old_condition;
  }
  r.send_to_address = v.Text("send_to_address", kPlaceholderMailAddress);
  r.send_to_subject = v.Text("send_to_subject", "Type message subject here");
  r.send_to_message_body = v.Text("send_to_message_body", kRuleMailBody);
  r.send_to_attached_file = v.Text("send_to_attached_file", "");
  r.del_after_upload = v.Flag("del_after_upload");
  r.delete_source_sub_folders = v.Flag("delete_source_sub_folders");
  r.no_compare_before_delete_source = v.Flag("no_compare_before_delete_source");
  r.check_source_is_locked = v.Flag("check_source_is_locked");
  r.use_temp_destination_file = v.Flag("use_temp_destination_file");
  r.is_wait_before_run = v.Flag("is_wait_before_run");
  r.wait_before_run = v.Integer("wait_before_run");
  r.chmod = v.Flag("chmod");
  r.chmod_value = v.Integer("chmod_value");
  r.to_lower = v.Flag("to_lower");
  r.to_upper = v.Flag("to_upper");
  if (v.Has("smart_transfer_type")) {
    r.smart_transfer_type = v.Integer("smart_transfer_type");
  } else if (v.Integer("MD5") != 0) {
    r.smart_transfer_type = cmMd5;
  } else if (v.Integer("by_timestamp") != 0) {
    r.smart_transfer_type = cmTimestamp;
  } else if (v.Integer("by_size") != 0) {
    r.smart_transfer_type = cmSize;
  } else {
    r.smart_transfer_type = cmOff;
  }
  r.MD5_COMMAND = v.Text("MD5_COMMAND");
  r.sync_subfolder_level = v.Integer("sync_subfolder_level");
  if (v.Has("sync_subfo")) {
    // Older files had an on/off switch beside the level.
    r.sync_subfolder_level = v.Integer("sync_subfo") != 0 ? r.sync_subfolder_level + 1 : 0;
  }
  return r;
}

// Seven digit characters, Sunday first. Anything else switches every day on.
void ReadWorkDays(std::string text, std::array<int32_t, 7>& days) {
  if (text.empty()) text = "1111111";
  bool valid = text.size() >= 7;
  for (std::size_t i = 0; valid && i < 7; ++i) {
    valid = text[i] >= '0' && text[i] <= '9';
    if (valid) days[i] = text[i] - '0';
  }
  if (!valid) days.fill(1);
}

}  // namespace

bool LoadServersDocument(const std::string& path, pugi::xml_document& doc, std::string* error) {
  // Read by us, not by the parser: a folder of that name is an error, not a size to allocate.
  std::string readError;
  const auto bytes = platform::ReadWholeFile(path, &readError);
  if (!bytes) {
    if (error) *error = readError;
    return false;
  }
  // parse_ws_pcdata_single keeps a text made only of blanks (a password of spaces) while the
  // indentation between elements still goes.
  const pugi::xml_parse_result result = doc.load_buffer(
      bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
  if (!result) {
    if (error) *error = result.description();
    return false;
  }
  if (std::string_view(doc.document_element().name()) != "servers") {
    if (error) *error = "the root element is not servers";
    return false;
  }
  return true;
}

std::vector<pugi::xml_node> ServerNodes(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> nodes;
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "servers") return nodes;
  for (pugi::xml_node child : root.children()) {
    if (child.type() == pugi::node_element) nodes.push_back(child);
  }
  return nodes;
}

std::vector<std::string> ReadServerProfile(pugi::xml_node server, CustomFtpServer& p) {
  std::vector<std::string> notes;
  const Values v(server);

  p.server_ip = v.Text("server_ip");
  p.server_description = v.Text("server_description");
  if (p.server_description.empty()) p.server_description = "Site desription";
  p.server_port = v.Integer("server_port");
  p.relogin_count = v.Integer("relogin_count", 3);
  p.send_keepalive = v.Flag("send_keepalive", false);
  p.send_keepalive_interval = v.Integer("send_keepalive_interval", 60);
  p.socket_timeout = v.Integer("socket_timeout", 60);
  p.server_time_zone = v.Integer("server_time_zone", 0);
  // Only a pause outlives the program: every other stored state reads as waiting.
  const int32_t stored_state = v.Integer("server_status");
  p.server_status = (stored_state == tsPaused || stored_state == tsRunWhilePaused) ? tsPaused : tsWaiting;
  p.server_user_name = v.Text("server_user_name");
  p.server_user_password = v.Text("server_user_password");
  p.xmd5_command = v.Text("xmd5_command");
  if (p.xmd5_command.empty()) p.xmd5_command = "XMD5";
  p.server_rule_cout = v.Integer("server_rule_cout");
  p.server_log_file_name = v.Text("server_log_file_name");
  if (!p.server_log_file_name.empty() && !IsPlainFileName(p.server_log_file_name)) {
    std::string safe = SafeFileName(p.server_log_file_name);
    notes.push_back("The log file name \"" + p.server_log_file_name + "\" is not a plain file name; using \"" +
                    safe + "\" instead.");
    p.server_log_file_name = std::move(safe);
  }
  p.server_log_clear = v.Flag("server_log_clear");
  p.server_log_max_size = v.Integer("server_log_max_size");
  p.server_passive = v.Flag("server_passive");
  p.disable_utf8 = v.Flag("disable_utf8", false);
  p.detailed_log = v.Flag("detailed_log", true);
  p.use_smart_compare = v.Flag("use_smart_compare", false);
  p.sftp_versions_new = static_cast<uint16_t>(v.Integer("sftp_versions_new"));
  if (p.sftp_versions_new == 0) p.sftp_versions_new = 8;
  p.sftp_mitigating_terrapin_attack = v.Flag("sftp_mitigating_terrapin_attack", false);
  p.sftp_force_compression = v.Flag("sftp_force_compression");
  p.sftp_compression_level = v.Integer("sftp_compression_level");
  p.sftp_ssh_auth_order = v.Integer("sftp_ssh_auth_order");
  p.sftp_auto_adjust_transfer_block = v.Flag("sftp_auto_adjust_transfer_block", true);
  p.sftp_auto_adjust_ciphers = v.Flag("sftp_auto_adjust_ciphers", true);
  p.sftp_use_well_known_algorithms = v.Flag("sftp_use_well_known_algorithms", false);

  p.terminal = CustomTerminalSettings();
  if (pugi::xml_node terminal = LastChild(server, "terminal")) ReadTerminal(Values(terminal), p.terminal);
  p.terminal.FontHeight = -12;

  p.scheduler_repetitive = v.Flag("scheduler_repetitive", false);
  p.scheduler_is_need_stop = v.Flag("scheduler_is_need_stop", false);
  if (v.Has("scheduler_type_new")) {
    p.scheduler_type_new = ClampToInt32(v.Number("scheduler_type_new"));
  } else if (v.Has("scheduler_type")) {
    // Older schedule kinds: 1 watched a folder, every other kind was a daily window.
    if (v.Number("scheduler_type") == 1) {
      p.scheduler_type_new = skWatchFolder;
    } else {
      p.scheduler_type_new = skDaily;
      p.scheduler_repetitive = p.scheduler_is_need_stop = true;
    }
  } else {
    p.scheduler_type_new = skRepetitive;
  }

  p.watch_path = v.Text("watch_path");
  p.watch_subfolders = v.Flag("watch_subfolders");
  p.watch_modify = v.Flag("watch_modify", true);
  p.watch_rename = v.Flag("watch_rename", true);
  p.watch_delete = v.Flag("watch_delete", true);
  p.watch_filter_type = v.Integer("watch_filter_type");
  p.watch_filter_string = v.Text("watch_filter_string", "bak tmp temp old");
  p.wait_seconds = v.Integer("wait_seconds", 30);

  std::string interval_text;
  if (v.Has("scheduler_interval")) {
    interval_text = v.Text("scheduler_interval");
  } else {
    // Older files held the interval in milliseconds.
    const long long ms = v.Number("server_rule_interval");
    uint16_t hours = 0, minutes = 0, seconds = 0;
    MillisecondsToHms(static_cast<uint32_t>(std::clamp<long long>(ms, 0, UINT32_MAX)), hours, minutes, seconds);
    if (hours == 0 && minutes == 0 && seconds == 0) minutes = 15;
    // A time of day cannot reach 24 hours: longer intervals become the longest one it can hold.
    if (hours > 23) hours = 23, minutes = 59, seconds = 59;
    interval_text = FormatProfileTime(TimeOfDay(hours, minutes, seconds));
  }
  const std::string work_days_text = v.Text("server_work_days");
  const std::string start_text = v.Text("server_start_time");
  const std::string stop_text = v.Text("server_stop_time");

  p.down_band_limit = v.Integer("down_band_limit");
  p.uplo_band_limit = v.Integer("uplo_band_limit");
  p.mask_is_case_sencitive = v.Flag("mask_is_case_sencitive", true);
  p.adjust_pasv_address = v.Flag("adjust_pasv_address", true);
  p.cwd_before_stor = v.Flag("cwd_before_stor", false);
  p.data_recv_buff_size = v.Integer("data_recv_buff_size", 11);
  p.data_send_buff_size = v.Integer("data_send_buff_size", 9);
  p.command_recv_buff_size = v.Integer("command_recv_buff_size", 11);
  p.command_send_buff_size = v.Integer("command_send_buff_size", 9);
  p.list_command_index = v.Integer("list_command_index", 0);
  p.list_command_text = v.Text("list_command_text", kDefaultListCommand);
  if (p.list_command_text.empty() || p.list_command_text == "0") p.list_command_text = kDefaultListCommand;
  p.profile_is_send_email = v.Flag("profile_is_send_email", false);
  p.profile_send_to_address = v.Text("profile_send_to_address", kPlaceholderMailAddress);
  p.profile_send_to_subject = v.Text("profile_send_to_subject", "[Error] - %remote_host%");
  p.profile_send_to_message_body = v.Text("profile_send_to_message_body", kFailureMailBody);
  p.profile_send_to_attached_file = v.Text("profile_send_to_attached_file", "");
  p.run_after_all_complete = v.Flag("run_after_all_complete", false);
  p.run_after_all_complete_param1 = v.Text("run_after_all_complete_param1", "");
  p.run_after_all_complete_param2 = v.Text("run_after_all_complete_param2", "");
  p.run_after_all_complete_is_transfered = v.Flag("run_after_all_complete_is_transfered", true);
  p.run_before_connect = v.Flag("run_before_connect", false);
  p.run_before_connect_param1 = v.Text("run_before_connect_param1", "");
  p.run_before_connect_param2 = v.Text("run_before_connect_param2", "");
  p.run_before_connect_wait_done = v.Flag("run_before_connect_wait_done", false);
  p.script_before_process = v.Flag("script_before_process", false);
  p.script_before_process_param1 = v.Text("script_before_process_param1", kSampleCommandsShort);
  p.script_after_process = v.Flag("script_after_process", false);
  p.script_after_process_param1 = v.Text("script_after_process_param1", kSampleCommandsShort);
  p.script_after_process_param2 = v.Flag("script_after_process_param2", false);
  if (v.Has("protocol_type")) {
    p.protocol_type = v.Integer("protocol_type");
  } else {
    // Older files: a TLS switch and an explicit/implicit switch.
    const bool tls = v.Integer("ssl_used") == 1;
    const int32_t explicit_mode = v.Integer("ssl_expl_impl");
    p.protocol_type = !tls ? ptFtp : explicit_mode == 1 ? ptFtpsExplicit : explicit_mode == 0 ? ptFtpsImplicit : ptFtp;
  }
  p.transfer_type = v.Integer("transfer_type", 0);

  ReadTls(server, p);
  for (pugi::xml_node proxy : server.children("proxy")) ReadProxy(Values(proxy), p);

  p.crontab_entries = v.Text("crontab_entries", kSampleCrontab);

  if (pugi::xml_node bookmarks = server.child("bookmarks")) {
    for (pugi::xml_node bookmark : bookmarks.children()) {
      if (bookmark.type() != pugi::node_element) continue;
      const std::string text = ElementText(bookmark);
      if (text.size() > kMaxBookmarkLength) {
        notes.push_back("A bookmark longer than 260 characters was shortened.");
      }
      p.bookmarks.push_back(MakeBookmark(text));
    }
  }

  if (pugi::xml_node rules = LastChild(server, "rules")) {
    for (pugi::xml_node rule : rules.children()) {
      if (rule.type() == pugi::node_element) p.rules.push_back(ReadRule(Values(rule)));
    }
  }
  // The rules present govern: a stored count that disagrees would send rule loops past the list.
  const int32_t rules_present = static_cast<int32_t>(p.rules.size());
  if (p.server_rule_cout != rules_present) {
    notes.push_back("The stored rule count " + std::to_string(p.server_rule_cout) + " differs from the " +
                    std::to_string(rules_present) + " rule(s) present; using " + std::to_string(rules_present) +
                    ".");
    p.server_rule_cout = rules_present;
  }

  ReadWorkDays(work_days_text, p.server_work_days);
  // A time that is stored but cannot be read falls back, and says so: the task's schedule changes.
  const auto read_time = [&notes](const char* element, const std::string& text, platform::DateTime fallback,
                                  platform::DateTime& time) {
    if (ParseProfileTime(text, time)) return;
    time = fallback;
    if (!TrimBlanks(text).empty())
      notes.push_back("The stored " + std::string(element) + " \"" + text + "\" is not a time; using " +
                      FormatProfileTime(fallback) + ".");
  };
  read_time("server_start_time", start_text, TimeOfDay(0, 0, 0), p.server_start_time);
  read_time("server_stop_time", stop_text, TimeOfDay(23, 59, 59), p.server_stop_time);
  read_time("scheduler_interval", interval_text, TimeOfDay(0, 15, 0), p.scheduler_interval);
  return notes;
}

std::string TaskLogPath(const std::string& dataFolder, const CustomFtpServer& profile) {
  std::string path = dataFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "LOG/" + profile.server_log_file_name;
}

bool ClearTaskLog(const std::string& dataFolder, const CustomFtpServer& profile) {
  if (!profile.server_log_clear || !IsPlainFileName(profile.server_log_file_name)) return false;
  // unlink, not remove: a folder of that name is never taken away.
  return ::unlink(TaskLogPath(dataFolder, profile).c_str()) == 0;
}

}  // namespace profiles
