#include "engine/profiles/ProfileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <variant>

#include "engine/profiles/ProfileFields.h"
#include "engine/profiles/ProfileTime.h"
#include "engine/profiles/TextHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/XmlDepth.h"

namespace profiles {

namespace {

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

template <class M>
struct MemberOf;
template <class Record, class Value>
struct MemberOf<Value Record::*> {
  using RecordType = Record;
  using ValueType = Value;
};

// Reads the table's plain fields of one group from the element that holds them into record.
template <class Record>
void ReadPlainFields(const Values& v, FieldGroup group, Record& record) {
  for (const ProfileField& field : ProfileFields()) {
    if (field.group != group || field.reading != FieldReading::Plain) continue;
    const std::string text = v.Text(field.element, field.absent ? field.absent : "");
    std::visit(
        [&](auto member) {
          using Member = MemberOf<decltype(member)>;
          if constexpr (std::is_same_v<typename Member::RecordType, Record>) {
            using Value = typename Member::ValueType;
            int32_t number = 0;
            if constexpr (std::is_same_v<Value, std::string>) {
              record.*member = text;
            } else if constexpr (std::is_same_v<Value, bool>) {
              record.*member = ParseInteger(text, number) && number != 0;
            } else if constexpr (std::is_same_v<Value, int32_t> || std::is_same_v<Value, uint16_t>) {
              record.*member = static_cast<Value>(ParseInteger(text, number) ? number : 0);
            }
          }
        },
        field.member);
  }
}

void ReadTls(pugi::xml_node server, CustomFtpServer& p) {
  pugi::xml_node group = LastChild(server, "ssl_options");
  if (group) {
    const Values v(group);
    ReadPlainFields(v, FieldGroup::Tls, p);
    p.ssl_auth_type = v.Integer("ssl_auth_type");
  } else {
    // Older files keep the TLS elements directly under `server`, and had every check on.
    const Values v(server);
    ReadPlainFields(v, FieldGroup::Tls, p);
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
  ReadPlainFields(v, FieldGroup::Proxy, p);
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

  // Older files have no auth-need flags: a proxy needed a login when both its name and password were set.
  const auto both_set = [](const std::string& a, const std::string& b) { return !a.empty() && !b.empty(); };
  p.ftp_proxy_auth_need = v.Flag("ftp_proxy_auth_need", both_set(p.proxy_user_name, p.proxy_user_password));
  p.http_proxy_auth_need = v.Flag("http_proxy_auth_need", both_set(p.proxy_http_user_name, p.proxy_http_user_password));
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
  ReadPlainFields(v, FieldGroup::Rule, r);
  r.ftp_server_files = MigratePathTokens(CollapseDoubleSlashes(r.ftp_server_files));
  r.local_host_files = MigratePathTokens(r.local_host_files);
  if (v.Has("is_send_email_new")) {
    r.is_send_email_new = v.Integer("is_send_email_new");
  } else {
    // The older code 3 meant "after all files".
    const int32_t old_condition = v.Integer("is_send_email");
    r.is_send_email_new = old_condition == 3 ? emAfterAll : old_condition;
  }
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
  return ParseServersDocument(*bytes, path, doc, error);
}

bool ParseServersDocument(std::string_view bytes, const std::string& name, pugi::xml_document& doc,
                          std::string* error) {
  // parse_ws_pcdata_single keeps a text made only of blanks (a password of spaces) while the
  // indentation between elements still goes.
  const pugi::xml_parse_result result = doc.load_buffer(
      bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_utf8);
  if (!result) {
    if (error) *error = result.description();
    return false;
  }
  if (std::string_view(doc.document_element().name()) != "servers") {
    if (error) *error = "the root element is not servers";
    return false;
  }
  // No real profile nests that deep; an indented save of such a file would grow beyond bounds.
  if (platform::NestsDeeperThan<pugi::xml_node>(doc)) {
    doc.reset();
    if (error) *error = name + " nests elements deeper than " + std::to_string(platform::kMaxXmlNesting) + " levels";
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
  ReadPlainFields(v, FieldGroup::Server, p);

  if (p.server_description.empty()) p.server_description = "Site desription";
  // Only a pause outlives the program: every other stored state reads as waiting.
  p.server_status = (p.server_status == tsPaused || p.server_status == tsRunWhilePaused) ? tsPaused : tsWaiting;
  if (p.xmd5_command.empty()) p.xmd5_command = "XMD5";
  if (!p.server_log_file_name.empty() && !IsPlainFileName(p.server_log_file_name)) {
    std::string safe = SafeFileName(p.server_log_file_name);
    notes.push_back("The log file name \"" + p.server_log_file_name + "\" is not a plain file name; using \"" + safe +
                    "\" instead.");
    p.server_log_file_name = std::move(safe);
  }
  if (p.sftp_versions_new == 0) p.sftp_versions_new = 8;
  // Files from before the element: a zone other than 0 was named, 0 named none.
  p.server_time_zone_named = v.Flag("server_time_zone_named", p.server_time_zone != 0);
  if (p.list_command_text.empty() || p.list_command_text == "0") p.list_command_text = kDefaultListCommand;

  p.terminal = CustomTerminalSettings();
  if (pugi::xml_node terminal = LastChild(server, "terminal"))
    ReadPlainFields(Values(terminal), FieldGroup::Terminal, p.terminal);
  p.terminal.FontHeight = -12;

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

  if (v.Has("protocol_type")) {
    p.protocol_type = v.Integer("protocol_type");
  } else {
    // Older files: a TLS switch and an explicit/implicit switch.
    const bool tls = v.Integer("ssl_used") == 1;
    const int32_t explicit_mode = v.Integer("ssl_expl_impl");
    p.protocol_type = !tls ? ptFtp : explicit_mode == 1 ? ptFtpsExplicit : explicit_mode == 0 ? ptFtpsImplicit : ptFtp;
  }

  ReadTls(server, p);
  if (pugi::xml_node proxy = LastChild(server, "proxy")) ReadProxy(Values(proxy), p);

  // A port beyond 16 bits would reach another port once narrowed: it falls back, and says so.
  const CustomFtpServer defaults;
  const std::pair<const char*, int32_t CustomFtpServer::*> ports[] = {
      {"server_port", &CustomFtpServer::server_port},
      {"proxy_port", &CustomFtpServer::proxy_port},
      {"proxy_http_port", &CustomFtpServer::proxy_http_port},
      {"proxy_socks_port", &CustomFtpServer::proxy_socks_port},
      {"sftp_socks_port", &CustomFtpServer::sftp_socks_port},
      {"sftp_web_tunnel_port", &CustomFtpServer::sftp_web_tunnel_port},
  };
  for (const auto& [element, member] : ports) {
    if (p.*member >= 0 && p.*member <= 65535) continue;
    const int32_t fallback = member == &CustomFtpServer::server_port ? DefaultPort(p.protocol_type) : defaults.*member;
    notes.push_back("The stored " + std::string(element) + " " + std::to_string(p.*member) +
                    " is not a port (1 to 65535); using " + std::to_string(fallback) + ".");
    p.*member = fallback;
  }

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
    // Each rule takes kilobytes however short its element: a file (an import, say) that lists
    // endless rules must not take the engine's memory.
    size_t present = 0;
    for (pugi::xml_node rule : rules.children()) {
      if (rule.type() != pugi::node_element) continue;
      if (++present <= kMaxRulesPerProfile) p.rules.push_back(ReadRule(Values(rule)));
    }
    if (present > kMaxRulesPerProfile) {
      notes.push_back("The profile holds " + std::to_string(present) + " rules, more than the " +
                      std::to_string(kMaxRulesPerProfile) + " a profile may have; only the first " +
                      std::to_string(kMaxRulesPerProfile) + " are read.");
    }
  }
  // The rules present govern: a stored count that disagrees would send rule loops past the list.
  const int32_t rules_present = static_cast<int32_t>(p.rules.size());
  if (p.server_rule_cout != rules_present) {
    notes.push_back("The stored rule count " + std::to_string(p.server_rule_cout) + " differs from the " +
                    std::to_string(rules_present) + " rule(s) present; using " + std::to_string(rules_present) + ".");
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
  // Inside the real LOG/ folder only (a link a member put in its place is not followed), and
  // unlink, not remove: a folder of that name is never taken away.
  const std::string path = TaskLogPath(dataFolder, profile);
  const int logs = platform::OpenFolderNoFollow(path.substr(0, path.rfind('/')));
  if (logs < 0) return false;
  const bool removed = ::unlinkat(logs, profile.server_log_file_name.c_str(), 0) == 0;
  ::close(logs);
  return removed;
}

}  // namespace profiles
