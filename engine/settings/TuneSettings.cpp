/*
 * Maps the `tune` section of settings.xml to a TuneSettings and back. ReadTuneSection takes each
 * value from the section, fills gaps with defaults and then applies rules in which one option
 * depends on another, so the order of its statements matters. The stored file-type list is decoded
 * once and serves both `file_types` and the optional dialog data. BuildTuneSection writes the same
 * keys, so an option added to one of the two needs its twin in the other. The last two functions
 * divide the keys between a group and its members, and their two lists must agree.
 */
#include "engine/settings/TuneSettings.h"

#include <algorithm>
#include <array>

#include "platform/Text.h"

namespace settings {
namespace {

using platform::Trim;

constexpr size_t kDialogColumns = 2;

// Rule 3: without smtp_server_port, "host:port" gives the host and the port.
void SplitServerPort(TuneSettings& tune) {
  // The first colon decides: "mail.example.com: 2525" gives the server "mail.example.com" and port
  // 2525.
  const size_t colon = tune.smtp_server.find(':');
  if (colon == std::string::npos) {
    tune.smtp_server_port = kDefaultSmtpPort;
    return;
  }
  // The port text is taken before the server is shortened below, because that assignment drops
  // everything from the colon on.
  const std::string portText = Trim(std::string_view(tune.smtp_server).substr(colon + 1));
  // For "host:" the port already in `tune` stays, while the colon is still cut off.
  if (!portText.empty()) {
    // ParseInt gives 0 for text that is no number, so "host:abc" fails the range test just as
    // "host:70000" does.
    const int32_t port = ParseInt(portText);
    // A text that is no port number affects only the port.
    tune.smtp_server_port = port >= 1 && port <= 65535 ? port : kDefaultSmtpPort;
  }
  tune.smtp_server = Trim(std::string_view(tune.smtp_server).substr(0, colon));
}

}  // namespace

bool ReadTuneSection(const SettingsDocument& document, TuneSettings& tune, TuneFileTypes* list) {
  const Section s = document.Find("tune");
  // Leaves before the first assignment, so `tune` and `list` keep what they held.
  if (!s) return false;
  // Keys with a value of their own for a file that lacks them anywhere.
  auto absent = [&](const char* key) { return !document.HasElement(key); };

  tune.tray_icon = s.Flag("tray_icon");
  tune.task_bar = s.Flag("task_bar");
  if (!tune.tray_icon && !tune.task_bar) tune.task_bar = true;  // the program stays reachable
  tune.autostart = s.Flag("autostart");
  tune.noclose = s.Flag("noclose");
  // Runs after the task bar rule, so with both flags off and `noclose` on, the task bar and the
  // tray icon are both on.
  if (tune.noclose) tune.tray_icon = true;  // closing hides it in the tray, so the tray icon shows
  tune.start_minimized = s.Flag("start_minimized");

  // `absent` asks about the whole document but the value comes from this section: a key found only
  // in another section counts as present and reads here as empty, 0 or false.
  tune.smtp_server = absent("smtp_server") ? kPlaceholderSmtpServer : s.Text("smtp_server");
  if (absent("smtp_server_port")) {
    // Works on the server just stored, so it must follow that assignment. The placeholder has no
    // colon and gets the default port.
    SplitServerPort(tune);
  } else {
    tune.smtp_server_port = s.Int("smtp_server_port");
  }
  if (!absent("pop_server")) {
    tune.pop_server = s.Text("pop_server");
  } else {
    // Uses the server after the cut: "mail.example.com:2525" without `pop_server` gives the POP3
    // server "mail.example.com". When the SMTP server is missing too, the POP3 placeholder is used
    // instead of the SMTP one.
    tune.pop_server = absent("smtp_server") ? kPlaceholderPopServer : tune.smtp_server;
  }
  tune.smtp_user = s.Text("smtp_user");
  tune.smtp_password = s.Text("smtp_password");
  tune.smtp_account = absent("smtp_account") ? kPlaceholderSmtpAccount : s.Text("smtp_account");
  tune.smtp_ssl = s.Flag("smtp_ssl");
  tune.smtp_ssl_type = s.Int("smtp_ssl_type");
  tune.smtp_pop_beforesmtp = s.Flag("smtp_pop_beforesmtp");
  tune.smtp_pop_port = absent("smtp_pop_port") ? kDefaultPopPort : s.Int("smtp_pop_port");
  tune.smtp_detailed_log = s.Flag("smtp_detailed_log");
  tune.sasl_disable_all = s.Flag("sasl_disable_all");
  tune.UseDefaultEditor = absent("UseDefaultEditor") ? true : s.Flag("UseDefaultEditor");
  tune.UseSpecialEditor = s.Flag("UseSpecialEditor");
  tune.SpecialEditorPath = s.Text("SpecialEditorPath");
  tune.SpecialEditorFiles = absent("SpecialEditorFiles") ? kDefaultSpecialEditorFiles : s.Text("SpecialEditorFiles");
  tune.SpecialEditorParameters = s.Text("SpecialEditorParameters");
  tune.log_date_time = s.Flag("log_date_time");
  tune.show_hint = s.Flag("show_hint");
  tune.hook_main_window = s.Flag("hook_main_window");
  tune.top_box = s.Flag("top_box");
  tune.top_box_layout = s.Int("top_box_layout");
  tune.top_box_bk_color = s.Int("top_box_bk_color");
  tune.f_w = s.Int("f_w");
  tune.f_i = s.Flag("f_i");
  tune.f_u = s.Flag("f_u");
  tune.f_so = s.Flag("f_so");
  tune.f_n = s.Text("f_n");
  tune.f_he = s.Int("f_he");
  tune.text_color = s.Int("text_color");
  tune.speaker_notify = s.Flag("speaker_notify");
  tune.selected_wav = s.Int("selected_wav");
  tune.use_def_proxy = s.Flag("use_def_proxy");
  // With the flag off, `default_proxy` keeps its earlier contents; a second read into the same
  // object does not clear it.
  if (tune.use_def_proxy) {
    platform::zeProxySettings& p = tune.default_proxy;
    p.ftp_ip = s.Text("def_ftp_ip");
    p.ftp_port = s.Int("def_ftp_port");
    p.gopher_ip = s.Text("def_gopher_ip");
    p.gopher_port = s.Int("def_gopher_port");
    p.http_ip = s.Text("def_http_ip");
    p.http_port = s.Int("def_http_port");
    p.https_ip = s.Text("def_https_ip");
    p.https_port = s.Int("def_https_port");
    p.socks_ip = s.Text("def_socks_ip");
    p.socks_port = s.Int("def_socks_port");
    p.empty = s.Flag("def_proxy_empty");
  }

  bool complete = true;
  // A damaged list does not fail the read: the rows decoded before the damage are used, and only
  // `list` carries the news to the caller.
  const std::vector<FileTypeItem> items = DecodeListViewDump(DecodeHexText(s.Text("tune_ext_list")), &complete);
  tune.file_types = Captions(items);
  if (list) {
    list->hasColumns = s.HasColumns("tune_lv_columns");
    list->columns = s.Columns("tune_lv_columns", "tune_lv_column");
    // Only ever shortens: widths {161, 160, 67} become {161, 160}, and a single width stays
    // single.
    if (list->columns.size() > kDialogColumns) list->columns.resize(kDialogColumns);
    list->items = items;
    list->complete = complete;
  }
  return true;
}

SectionValues BuildTuneSection(TuneSettings& tune, const std::vector<int32_t>& columns,
                               const std::vector<FileTypeItem>& items) {
  const platform::zeProxySettings& p = tune.default_proxy;
  SectionValues values("tune");
  // The port and the POP3 server are always written, so reading the result back neither splits the
  // server name nor derives `pop_server`. The proxy values are written even while `use_def_proxy`
  // is off.
  values.Flag("tray_icon", tune.tray_icon)
      .Flag("task_bar", tune.task_bar)
      .Flag("autostart", tune.autostart)
      .Flag("noclose", tune.noclose)
      .Flag("start_minimized", tune.start_minimized)
      .Flag("show_hint", tune.show_hint)
      .Flag("hook_main_window", tune.hook_main_window)
      .Flag("top_box", tune.top_box)
      .Flag("log_date_time", tune.log_date_time)
      .Int("top_box_layout", tune.top_box_layout)
      .Int("top_box_bk_color", tune.top_box_bk_color)
      .Int("f_w", tune.f_w)
      .Flag("f_i", tune.f_i)
      .Flag("f_u", tune.f_u)
      .Flag("f_so", tune.f_so)
      .Text("f_n", tune.f_n)
      .Int("f_he", tune.f_he)
      .Int("text_color", tune.text_color)
      .Flag("speaker_notify", tune.speaker_notify)
      .Int("selected_wav", tune.selected_wav)
      .Flag("use_def_proxy", tune.use_def_proxy)
      .Text("def_ftp_ip", p.ftp_ip)
      .Int("def_ftp_port", p.ftp_port)
      .Text("def_gopher_ip", p.gopher_ip)
      .Int("def_gopher_port", p.gopher_port)
      .Text("def_http_ip", p.http_ip)
      .Int("def_http_port", p.http_port)
      .Text("def_https_ip", p.https_ip)
      .Int("def_https_port", p.https_port)
      .Text("def_socks_ip", p.socks_ip)
      .Int("def_socks_port", p.socks_port)
      .Flag("def_proxy_empty", p.empty)
      .Text("smtp_server", tune.smtp_server)
      .Int("smtp_server_port", tune.smtp_server_port)
      .Text("smtp_user", tune.smtp_user)
      .Text("smtp_password", tune.smtp_password)
      .Text("smtp_account", tune.smtp_account)
      .Flag("smtp_ssl", tune.smtp_ssl)
      .Int("smtp_ssl_type", tune.smtp_ssl_type)
      .Flag("smtp_pop_beforesmtp", tune.smtp_pop_beforesmtp)
      .Text("pop_server", tune.pop_server)
      .Int("smtp_pop_port", tune.smtp_pop_port)
      .Flag("smtp_detailed_log", tune.smtp_detailed_log)
      .Flag("sasl_disable_all", tune.sasl_disable_all)
      .Flag("UseDefaultEditor", tune.UseDefaultEditor)
      .Flag("UseSpecialEditor", tune.UseSpecialEditor)
      .Text("SpecialEditorPath", tune.SpecialEditorPath)
      .Text("SpecialEditorFiles", tune.SpecialEditorFiles)
      .Text("SpecialEditorParameters", tune.SpecialEditorParameters)
      .Columns("tune_lv_columns", "tune_lv_column", columns)
      .Cdata("tune_ext_list", EncodeHexText(EncodeListViewDump(items)));
  // The rows written come from `items`, not from the old `file_types`, so the captions are
  // refreshed to match the section being returned.
  tune.file_types = Captions(items);
  return values;
}

bool IsGroupTuneKey(std::string_view key) {
  // Names match exactly, letter case included. The array size must equal the number of names: with
  // fewer, the spare entries would be empty views and match an empty key.
  static constexpr std::array<std::string_view, 14> kGroupKeys = {
      "smtp_server",       "smtp_server_port", "smtp_user",           "smtp_password", "smtp_account",
      "smtp_ssl",          "smtp_ssl_type",    "smtp_pop_beforesmtp", "pop_server",    "smtp_pop_port",
      "smtp_detailed_log", "sasl_disable_all", "log_date_time",       "tune_ext_list"};
  return std::find(kGroupKeys.begin(), kGroupKeys.end(), key) != kGroupKeys.end();
}

void TakeGroupTuneKeys(TuneSettings& own, const TuneSettings& group) {
  // Assigns only the MailAccount base, which covers the twelve mail keys in one step; the fields
  // TuneSettings adds itself stay the member's own, apart from the two copied below.
  static_cast<net::MailAccount&>(own) = group;
  own.log_date_time = group.log_date_time;
  own.file_types = group.file_types;
}

}  // namespace settings
