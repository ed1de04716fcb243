#pragma once
// The task profile records: one profile (CustomFtpServer) with its rules (CustomFtpRule), terminal
// options (CustomTerminalSettings) and bookmarks, plus the small CustomRuleInfo record.
// Every field is named after the servers.xml element that stores it; keep the names as they are.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/profiles/ProfileTypes.h"
#include "platform/DateTime.h"

namespace profiles {

// A time of day as a date-time value on day 0 (only the fraction, the time of day, counts).
constexpr platform::DateTime TimeOfDay(int hours, int minutes, int seconds) {
  return platform::DateTime((hours * 3600 + minutes * 60 + seconds) / 86400.0);
}

// The e-mail-shaped password of anonymous FTP logins; also what an export without credentials
// writes in place of the password.
inline constexpr const char* kPlaceholderPassword = "anonymous@example.com";
// The recipient that a missing e-mail address element reads as.
inline constexpr const char* kPlaceholderMailAddress = "user@example.com";
// The custom listing command that a new profile starts with.
inline constexpr const char* kDefaultListCommand = "LIST -ls --format=long --time-style=+%Y%m%d%H%M%S";

// One remote-folder bookmark: a zero-terminated text of at most 260 bytes in a zero-filled buffer.
using Bookmark = std::array<char, 261>;
inline constexpr std::size_t kMaxBookmarkLength = 260;
// A bookmark holding text; a longer text is cut to 260 bytes, never inside a UTF-8 character.
Bookmark MakeBookmark(std::string_view text);
// The text of a bookmark (up to its first zero byte).
std::string BookmarkText(const Bookmark& bookmark);

// The terminal options of a profile, used by the desktop program's SSH terminal window.
struct CustomTerminalSettings {
  std::string TerminalType = "xterm";
  bool AutoWrap = true;
  bool GraphicDraw = true;
  bool AutoRepaint = true;
  bool LocalEcho = false;
  bool AutoLF = false;
  bool AutoCR = false;
  bool Xlat = false;
  bool MonoChrome = false;
  int32_t Rows = 80;  // stored this way round (80 and 24); the terminal window interprets them
  int32_t Cols = 24;
  int32_t BackRows = 500;
  int32_t BackColor = 0;
  int32_t LineHeight = 12;
  int32_t CharWidth = 8;
  bool NoScrollBar = false;
  int32_t SelectMode = 1;
  std::string FontName = "Courier New";
  int32_t FontSize = 10;
  int32_t FontHeight = -12;
  int32_t CaretType = 1;
  std::string FuncKeysFile = "xterm.kbd";

  bool operator==(const CustomTerminalSettings&) const = default;
};

// One rule of a profile. The constructor's defaults: every text empty, use_temp_destination_file
// true, wait_before_run 10, every other number and flag 0; whoever builds a rule sets all fields.
struct CustomFtpRule {
  int32_t rule_number = 0;
  bool rule_state = false;  // active
  std::string ftp_server_files;
  std::string local_host_files;
  int32_t rule_mode = 0;            // RuleMode
  int32_t SynchronizationType = 0;  // SyncType
  bool SynchronizationDelete = false;
  bool extrude_by_extension = false;
  std::string extrude_ext_list;
  bool extrude_by_extension_inc_enc = false;
  bool extrude_by_filename = false;
  std::string extrude_filename_list;
  bool extrude_by_filename_inc_enc = false;
  bool FilterBySize = false;
  int32_t FilterBySizeType = 0;
  int32_t FilterBySizeA_size = 0;
  int32_t FilterBySizeA_range = 0;
  int32_t FilterBySizeB_size = 0;
  int32_t FilterBySizeB_range = 0;
  bool extrude_folder_by_name = false;
  std::string extrude_folder_list;
  bool del_after_upload = false;
  bool delete_source_sub_folders = false;
  bool no_compare_before_delete_source = false;
  bool check_source_is_locked = false;
  bool use_temp_destination_file = true;
  // Not stored in servers.xml: an upload over a file asks the server first whether this user may
  // write it, even where no temporary name is to be used, so that a staged copy is never renamed
  // over a file the server would not let the user replace (the explorer's save of an edit). A
  // refusal, with temporary names off, fails the file and leaves the server's file as it is.
  bool check_destination_writable = false;
  bool is_wait_before_run = false;
  int32_t wait_before_run = 10;
  bool chmod = false;
  int32_t chmod_value = 0;
  bool to_lower = false;
  bool to_upper = false;
  int32_t smart_transfer_type = 0;  // CompareMode
  std::string MD5_COMMAND;
  int32_t sync_subfolder_level = 0;  // 0 none; 1 or more: every depth
  // The remote path as it stood when the profile was copied (CopyServerProfile); the per-file step
  // creates remote folders below it. Not stored in servers.xml.
  std::string initial_server_files;
  int32_t dest_file_exists = 0;  // DestExistsAction
  bool process_not_older = false;
  int32_t process_not_older_index = 0;  // 0 to 6: 1 to 7 days
  bool run_after_complete = false;
  std::string run_after_complete_param;
  std::string run_after_complete_param2;
  bool run_after_complete_param3 = false;  // once after all files instead of after each
  bool run_before_queue_build = false;
  std::string run_before_queue_build_param;
  std::string run_before_queue_build_param2;
  bool run_ftp_script_before_build_queue = false;
  std::string ftp_script_text_before_build_queue;
  bool run_ftp_script_after_complete = false;
  std::string ftp_script_text;
  bool run_ftp_script_after_complete_param1 = false;  // once after all files instead of after each
  int32_t is_send_email_new = 0;                      // EmailCondition
  std::string send_to_address;
  std::string send_to_subject;
  std::string send_to_message_body;
  std::string send_to_attached_file;

  bool operator==(const CustomFtpRule&) const = default;
};

// One task profile: connection, proxy, TLS and SSH options, schedule, watched folder, actions,
// failure e-mail, log settings, state, rules, terminal options and bookmarks.
// Passwords and pass phrases are held as plain text: never write them to a log line.
struct CustomFtpServer {
  std::string server_ip;  // may carry a URL: split it with SplitUrl
  int32_t server_port = 21;
  std::string server_user_name = "anonymous";
  std::string server_user_password = kPlaceholderPassword;
  int32_t protocol_type = 0;  // ProtocolType
  int32_t transfer_type = 0;  // 0 automatic, 1 binary, 2 ASCII
  bool server_passive = true;
  int32_t relogin_count = 10;
  int32_t server_time_zone = 0;  // hours from UTC of the server's listing times, when named
  // The profile names the server's zone (server_time_zone, 0 for UTC); when not, the engine learns
  // it from the server.
  bool server_time_zone_named = false;
  bool disable_utf8 = false;
  std::string server_description = "Site description";
  int32_t proxy_used_type = 0;  // 0 none, 1 FTP proxy, 2 SOCKS, 3 HTTP CONNECT
  std::string proxy_ip;
  int32_t proxy_port = 1021;
  int32_t proxy_type = 0;
  bool ftp_proxy_auth_need = false;
  std::string proxy_user_name;
  std::string proxy_user_password;
  std::string proxy_http_ip;
  int32_t proxy_http_port = 1080;
  bool http_proxy_auth_need = false;
  std::string proxy_http_user_name;
  std::string proxy_http_user_password;
  int32_t proxy_http_auth = 0;
  std::string proxy_socks_ip;
  int32_t proxy_socks_port = 1080;
  bool socks_proxy_auth_need = false;
  std::string proxy_socks_user_name;
  std::string proxy_socks_user_password;
  int32_t proxy_socks_ver = 0;
  int32_t proxy_socks_auth = 0;
  int32_t ssl_auth_type = 0;  // 0 none, 1 PEM certificate and key, 2 PKCS#12
  int32_t ssl_type = 0;
  std::string ssl_pem_cert_file;
  std::string ssl_pem_cert_key;
  std::string ssl_pem_cert_key_pwd;
  std::string ssl_pkc_cert_file;
  std::string ssl_pkc_key_pwd;
  bool ssl_tlsondata = true;
  bool use_ssl_session_resumption = true;
  bool ignore_crl_and_ocsp = true;
  bool check_cert_subject = true;
  int32_t list_command_index = 0;  // 0 "LIST", 1 "LIST -la", 2 "MLSD", 3 list_command_text
  std::string list_command_text = kDefaultListCommand;
  bool mask_is_case_sencitive = false;
  bool adjust_pasv_address = true;
  bool cwd_before_stor = false;
  std::string xmd5_command = "XMD5";
  bool use_smart_compare = true;
  int32_t down_band_limit = 0;  // KB per second, 0 for none
  int32_t uplo_band_limit = 0;
  std::string server_log_file_name;   // a plain file name in the data folder's LOG/ folder
  int32_t server_log_max_size = 500;  // KB
  bool server_log_clear = false;      // clear the task log when the engine starts
  bool detailed_log = true;
  int32_t data_recv_buff_size = 0;
  int32_t data_send_buff_size = 0;
  int32_t command_recv_buff_size = 0;
  int32_t command_send_buff_size = 0;
  bool send_keepalive = false;
  int32_t send_keepalive_interval = 60;
  int32_t socket_timeout = 60;
  int32_t scheduler_type_new = 0;                                // ScheduleKind
  std::array<int32_t, 7> server_work_days{1, 1, 1, 1, 1, 1, 1};  // index 0 Sunday to 6 Saturday
  // Times of day: only the fraction of these date-time values counts.
  platform::DateTime server_start_time = TimeOfDay(0, 0, 0);
  platform::DateTime server_stop_time = TimeOfDay(23, 59, 0);
  platform::DateTime scheduler_interval = TimeOfDay(0, 15, 0);  // a length, held as the time of day equal to it
  bool scheduler_repetitive = false;
  bool scheduler_is_need_stop = false;
  std::string crontab_entries;
  std::string watch_path;
  bool watch_subfolders = true;
  bool watch_modify = true;
  bool watch_rename = true;
  bool watch_delete = true;
  int32_t watch_filter_type = 0;
  std::string watch_filter_string;  // extensions separated by spaces
  int32_t wait_seconds = 30;
  bool run_before_connect = false;
  std::string run_before_connect_param1;
  std::string run_before_connect_param2;
  bool run_before_connect_wait_done = false;  // do not wait for the program to end
  bool script_before_process = false;
  std::string script_before_process_param1;
  bool script_after_process = false;
  std::string script_after_process_param1;
  bool script_after_process_param2 = false;
  bool run_after_all_complete = false;
  std::string run_after_all_complete_param1;
  std::string run_after_all_complete_param2;
  bool run_after_all_complete_is_transfered = true;
  int32_t sftp_proxy_type = 0;
  std::string sftp_socks_server;
  int32_t sftp_socks_version = 0;
  int32_t sftp_socks_port = 0;
  bool sftp_socks_authentication = false;
  std::string sftp_socks_user_code;
  std::string sftp_socks_password;
  std::string sftp_web_tunnel_address;
  int32_t sftp_web_tunnel_port = 0;
  bool sftp_web_tunnel_authentication = false;
  std::string sftp_web_tunnel_user_id;
  std::string sftp_web_tunnel_password;
  std::string sftp_privat_key_file;
  std::string sftp_privat_key_passphrase;
  uint16_t sftp_versions_new = 8;  // bit n allows SFTP version n
  bool sftp_mitigating_terrapin_attack = false;
  bool sftp_force_compression = false;
  int32_t sftp_compression_level = 9;
  int32_t sftp_ssh_auth_order = 0;
  bool sftp_auto_adjust_transfer_block = true;
  bool sftp_auto_adjust_ciphers = true;
  bool sftp_use_well_known_algorithms = false;
  bool profile_is_send_email = false;
  std::string profile_send_to_address;
  std::string profile_send_to_subject;
  std::string profile_send_to_message_body;
  std::string profile_send_to_attached_file;
  int32_t server_status = tsWaiting;  // TaskState
  // The number of rules. The reader and the copy keep it equal to rules.size(); loops over the
  // rules should still be bounded by rules.size().
  int32_t server_rule_cout = 0;
  CustomTerminalSettings terminal;
  std::vector<CustomFtpRule> rules;
  std::vector<Bookmark> bookmarks;

  // Frees every rule and leaves the list empty without spare capacity; server_rule_cout stays.
  void ClearRules();

  bool operator==(const CustomFtpServer&) const = default;
};

// A remote and a local file name that a desktop transfer thread hands to the main window
// (the file-edit message); the other fields are filled by nothing.
struct CustomRuleInfo {
  std::string spare_text1;
  std::string remote_file_name;
  std::string local_file_name;
  int32_t spare_number = 0;
  std::string spare_text2;
};

}  // namespace profiles
