#pragma once
// The program options of the `tune` section of settings.xml: the values the desktop program keeps
// (one field per element, named after it), the rules that read them, and the section the options
// dialog writes back. The engine reads the mail keys, `log_date_time` and the file-type list of the
// same section through the same document.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/ListViewDump.h"
#include "engine/settings/SettingsFile.h"
#include "net/MailAccount.h"
#include "platform/SystemProxy.h"

namespace settings {

// Stand-ins for mail keys the file lacks (reserved example names).
inline constexpr const char* kPlaceholderSmtpServer = "smtp.example.com";
inline constexpr const char* kPlaceholderPopServer = "pop.example.com";
inline constexpr const char* kPlaceholderSmtpAccount = "quillbeck@example.com";
inline constexpr const char* kDefaultSpecialEditorFiles = "TXT HTML CSS JS PHP ASP JSP INC";
inline constexpr int32_t kDefaultSmtpPort = net::kDefaultSmtpPort;
inline constexpr int32_t kDefaultPopPort = net::kDefaultPopPort;

// The options, with the values the main window starts with before any file is read; the mail
// account's elements are those of the one account record.
struct TuneSettings : net::MailAccount {
  bool tray_icon = false;
  bool task_bar = true;
  bool autostart = false;
  bool noclose = false;
  bool start_minimized = false;
  bool show_hint = false;
  bool hook_main_window = false;
  bool top_box = false;
  bool log_date_time = false;
  // The completion box: screen corner (0-3), colours (0x00BBGGRR, negative for system colours), font.
  int32_t top_box_layout = 0;
  int32_t top_box_bk_color = 0;
  int32_t f_w = 0;
  bool f_i = false, f_u = false, f_so = false;
  std::string f_n;
  int32_t f_he = 0;
  int32_t text_color = 0;
  bool speaker_notify = false;
  int32_t selected_wav = 0;
  bool use_def_proxy = false;
  platform::zeProxySettings default_proxy;  // the def_ elements
  bool UseDefaultEditor = true;
  bool UseSpecialEditor = false;
  std::string SpecialEditorPath;
  std::string SpecialEditorFiles = kDefaultSpecialEditorFiles;
  std::string SpecialEditorParameters;
  // The extensions sent in ASCII mode (the captions of the options dialog's file-type list).
  std::vector<std::string> file_types;

  bool operator==(const TuneSettings&) const = default;
};

// What a read gives the options dialog when it is open: its list's column widths and rows.
struct TuneFileTypes {
  bool hasColumns = false;       // tune_lv_columns present (else the widths stay as they are)
  std::vector<int32_t> columns;  // at most two; further entries are ignored
  std::vector<FileTypeItem> items;
  bool complete = true;  // false: the stored list was damaged; `items` holds what was read
};

// Reads `tune` of `document` into `tune` (nothing changes when the section is missing; the answer is
// then false). Missing keys read as 0, false or empty, except where the whole file lacks the element:
// `smtp_server`, `pop_server`, `smtp_account` (placeholders), `smtp_pop_port` (110),
// `UseDefaultEditor` (true), `SpecialEditorFiles` (the default list), and the port rules below.
// Rules: neither tray icon nor task bar gives the task bar; `noclose` gives the tray icon; without
// `smtp_server_port` a server "host:port" is cut at its first ":" and the port taken from it (a text
// that is no number gives 25, an empty one keeps the port), a server without ":" gives 25; without
// `pop_server` the POP3 server is the SMTP server after that cut; the default proxy is read only
// with `use_def_proxy`. `file_types` is rebuilt from the stored list; `list` (when given) receives
// the dialog's columns and rows.
bool ReadTuneSection(const SettingsDocument& document, TuneSettings& tune, TuneFileTypes* list = nullptr);

// The `tune` section to write: the options in the file's order, then the dialog's column widths and
// file-type rows. Refills `tune.file_types` with the rows' captions.
SectionValues BuildTuneSection(TuneSettings& tune, const std::vector<int32_t>& columns,
                               const std::vector<FileTypeItem>& items);

// The keys of `tune` the engine reads: the mail account, `log_date_time` and the file-type list.
// In service mode they are the group's, kept in the shared settings.xml; every other key (the editor
// program, sounds, the completion box, the proxy, the tray) acts in the user's own session and is kept
// in the user's own settings.xml, so that no member sets what runs in another member's session.
bool IsGroupTuneKey(std::string_view key);
// `own` takes the values of the group's keys from `group`.
void TakeGroupTuneKeys(TuneSettings& own, const TuneSettings& group);

}  // namespace settings
