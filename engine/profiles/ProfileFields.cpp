/*
 * Describes, as one constant table, how the members of a profile, its terminal settings and its
 * rules map to named stored values. A row ties a name to a group, an encoding and a pointer to
 * member, so code that walks ProfileFields() can handle a value without naming the member itself.
 * Some rows also carry a text, either a short literal or one of the sample texts defined ahead of
 * the table. GroupElement gives the element name that belongs to a row's group. The data is
 * constant and fixed at compile time, so no setup call is needed.
 */
#include "engine/profiles/ProfileFields.h"

namespace profiles {

// Every line of these texts ends in a line feed.
const char kSampleCrontab[] =
    "# A line in crontab file like below trigger from Monday\n"
    "# to Friday every 15 minute.\n"
    "\n"
    "0-59/15 * * * 1-5\n"
    "\n"
    "# and in Saturday and Sunday at 14:30 (2:30 PM) and 18:30 (6:30 PM).\n"
    "\n"
    "30 14,18 * * 6,0\n";

// Rows 59 and 61 both point at this array, so an edit shows up in the script text for before and
// after the process alike. It sticks to PWD and CWD with a fixed path and uses no %...% variables,
// unlike the longer samples below, whose commands speak of one remote file. Being an array at
// namespace scope, it has a fixed address, which is what lets the constexpr table hold a pointer
// to it; a text built at run time could not take its place.
const char kSampleCommandsShort[] =
    "# It is an example of commands Quillbeck can execute\n"
    "# on the server after a successful file transfer.\n"
    "\n"
    "PWD\n"
    "CWD /\n";

// A macro rather than a constant, because adjacent string literals are joined at compile time and
// an array cannot take part in that. The text opens with a blank line that sets the commands apart
// from the heading put before it. The order of the commands matters: CWD enters the file's folder,
// so that the second MDTM can name the file without its path. Each line but the last needs its
// backslash as the very last character, and a // comment inside would swallow the rest.
#define QUIL_SAMPLE_VARIABLES_HELP                                              \
  "\n"                                                                          \
  "MDTM %remote_file%\n"                                                        \
  "CWD %remote_file_path%\n"                                                    \
  "MDTM %remote_file_name%\n"                                                   \
  "PWD\n"                                                                       \
  "\n"                                                                          \
  "# You can use the following variables\n"                                     \
  "# as command parameters:\n"                                                  \
  "# %remote_file% - the full name of the file (with the path) on the server\n" \
  "# %remote_file_path% - the path to the file on the server\n"                 \
  "# %remote_file_name% - the name of the file (with no path) on the server\n"  \
  "# %ctime% - current time\n"                                                  \
  "# %cdate% - current date\n"

// Yields two heading lines followed by the 13 shared ones, and is the text of row 177. The space
// between the last literal and the macro name is needed: since C++11 a name directly after a
// closing quote is read as a literal suffix, and the macro would not expand. The heading ends in a
// line feed of its own; without it the first line feed of the shared part would merely end the
// heading, and the blank line would be lost.
const char kSampleCommandsBeforeQueue[] =
    "# It is an example of commands Quillbeck can execute\n"
    "# on the server before build transfer queue.\n" QUIL_SAMPLE_VARIABLES_HELP;

// The text of row 180, differing from the one above in its second line only; changes to the shared
// part reach both. %ctime% and %cdate%, listed there, are not variables of the %c_ family:
// ExpandDateVariables looks for an underscore or hyphen after the letter c, so it leaves these two
// as they stand. The array must be defined before the macro is undefined, as the name is expanded
// at this point and would afterwards be an unknown identifier.
const char kSampleCommandsAfterFile[] =
    "# It is an example of commands Quillbeck can execute\n"
    "# on the server after a successful file transfer.\n" QUIL_SAMPLE_VARIABLES_HELP;

#undef QUIL_SAMPLE_VARIABLES_HELP

// The minutes are %c_min%: %c_mm% is the month.
const char kFailureMailBody[] =
    "%c_yyyy%-%c_mm%-%c_dd% at %c_hh%:%c_min%\n"
    "\n"
    "Unable to connect to %remote_host% - %result%\n";

// The text of row 184, the message body of a rule. Its four variables stand for a remote file, a
// local file, an action and a result, where the failure text above has the remote host and the %c_
// date forms. ExpandDateVariables passes these four through unchanged, since none has the shape
// %c_..%, %y_..% or %t_..%; their values have to come from another replacement step. Each label
// shares a line with its value, so an empty value still leaves the label on its own line.
const char kRuleMailBody[] =
    "FTP file: %remote_file%\n"
    "Local file: %local_file%\n"
    "Action: %action%\n"
    "Rezult: %result%\n";

namespace {

using G = FieldGroup;
using E = FieldEncoding;
using Read = FieldReading;
using S = CustomFtpServer;
using T = CustomTerminalSettings;
using R = CustomFtpRule;

// The number after each row is its place in the write order.
constexpr ProfileField kFields[] = {
    {"server_ip", G::Server, E::Text, &S::server_ip},                                                       // 1
    {"server_description", G::Server, E::Text, &S::server_description},                                     // 2
    {"server_port", G::Server, E::Integer, &S::server_port},                                                // 3
    {"mask_is_case_sencitive", G::Server, E::Flag, &S::mask_is_case_sencitive, Read::Plain, "1"},           // 4
    {"adjust_pasv_address", G::Server, E::Flag, &S::adjust_pasv_address, Read::Plain, "1"},                 // 5
    {"cwd_before_stor", G::Server, E::Flag, &S::cwd_before_stor},                                           // 6
    {"relogin_count", G::Server, E::Integer, &S::relogin_count, Read::Plain, "3"},                          // 7
    {"send_keepalive", G::Server, E::Flag, &S::send_keepalive},                                             // 8
    {"send_keepalive_interval", G::Server, E::Integer, &S::send_keepalive_interval, Read::Plain, "60"},     // 9
    {"socket_timeout", G::Server, E::Integer, &S::socket_timeout, Read::Plain, "60"},                       // 10
    {"server_time_zone", G::Server, E::Integer, &S::server_time_zone},                                      // 11
    {"server_time_zone_named", G::Server, E::Flag, &S::server_time_zone_named, Read::Own},                  // 12
    {"server_user_name", G::Server, E::Text, &S::server_user_name},                                         // 13
    {"server_user_password", G::Server, E::Text, &S::server_user_password, Read::Plain, nullptr, true},     // 14
    {"xmd5_command", G::Server, E::Text, &S::xmd5_command},                                                 // 15
    {"server_status", G::Server, E::Integer, &S::server_status},                                            // 16
    {"server_rule_cout", G::Server, E::Integer, &S::server_rule_cout},                                      // 17
    {"server_log_file_name", G::Server, E::Text, &S::server_log_file_name},                                 // 18
    {"server_log_clear", G::Server, E::Flag, &S::server_log_clear},                                         // 19
    {"server_log_max_size", G::Server, E::Integer, &S::server_log_max_size},                                // 20
    {"server_passive", G::Server, E::Flag, &S::server_passive},                                             // 21
    {"disable_utf8", G::Server, E::Flag, &S::disable_utf8},                                                 // 22
    {"use_smart_compare", G::Server, E::Flag, &S::use_smart_compare},                                       // 23
    {"detailed_log", G::Server, E::Flag, &S::detailed_log, Read::Plain, "1"},                               // 24
    {"transfer_type", G::Server, E::Integer, &S::transfer_type},                                            // 25
    {"scheduler_type_new", G::Server, E::Integer, &S::scheduler_type_new, Read::Own},                       // 26
    {"scheduler_repetitive", G::Server, E::Flag, &S::scheduler_repetitive},                                 // 27
    {"scheduler_is_need_stop", G::Server, E::Flag, &S::scheduler_is_need_stop},                             // 28
    {"server_work_days", G::Server, E::WorkDays, &S::server_work_days, Read::Own},                          // 29
    {"server_start_time", G::Server, E::Time, &S::server_start_time, Read::Own},                            // 30
    {"server_stop_time", G::Server, E::Time, &S::server_stop_time, Read::Own},                              // 31
    {"scheduler_interval", G::Server, E::Time, &S::scheduler_interval, Read::Own},                          // 32
    {"crontab_entries", G::Server, E::Cdata, &S::crontab_entries, Read::Plain, kSampleCrontab},             // 33
    {"watch_path", G::Server, E::Text, &S::watch_path},                                                     // 34
    {"watch_subfolders", G::Server, E::Flag, &S::watch_subfolders},                                         // 35
    {"watch_modify", G::Server, E::Flag, &S::watch_modify, Read::Plain, "1"},                               // 36
    {"watch_rename", G::Server, E::Flag, &S::watch_rename, Read::Plain, "1"},                               // 37
    {"watch_delete", G::Server, E::Flag, &S::watch_delete, Read::Plain, "1"},                               // 38
    {"watch_filter_type", G::Server, E::Integer, &S::watch_filter_type},                                    // 39
    {"watch_filter_string", G::Server, E::Text, &S::watch_filter_string, Read::Plain, "bak tmp temp old"},  // 40
    {"wait_seconds", G::Server, E::Integer, &S::wait_seconds, Read::Plain, "30"},                           // 41
    {"down_band_limit", G::Server, E::Integer, &S::down_band_limit},                                        // 42
    {"uplo_band_limit", G::Server, E::Integer, &S::uplo_band_limit},                                        // 43
    {"data_recv_buff_size", G::Server, E::Integer, &S::data_recv_buff_size, Read::Plain, "11"},             // 44
    {"data_send_buff_size", G::Server, E::Integer, &S::data_send_buff_size, Read::Plain, "9"},              // 45
    {"command_recv_buff_size", G::Server, E::Integer, &S::command_recv_buff_size, Read::Plain, "11"},       // 46
    {"command_send_buff_size", G::Server, E::Integer, &S::command_send_buff_size, Read::Plain, "9"},        // 47
    {"list_command_index", G::Server, E::Integer, &S::list_command_index},                                  // 48
    {"list_command_text", G::Server, E::Text, &S::list_command_text, Read::Plain, kDefaultListCommand},     // 49
    {"run_after_all_complete", G::Server, E::Flag, &S::run_after_all_complete},                             // 50
    {"run_after_all_complete_param1", G::Server, E::Text, &S::run_after_all_complete_param1},               // 51
    {"run_after_all_complete_param2", G::Server, E::Text, &S::run_after_all_complete_param2},               // 52
    {"run_after_all_complete_is_transfered", G::Server, E::Flag, &S::run_after_all_complete_is_transfered, Read::Plain,
     "1"},                                                                                   // 53
    {"run_before_connect", G::Server, E::Flag, &S::run_before_connect},                      // 54
    {"run_before_connect_param1", G::Server, E::Text, &S::run_before_connect_param1},        // 55
    {"run_before_connect_param2", G::Server, E::Text, &S::run_before_connect_param2},        // 56
    {"run_before_connect_wait_done", G::Server, E::Flag, &S::run_before_connect_wait_done},  // 57
    {"script_before_process", G::Server, E::Flag, &S::script_before_process},                // 58
    {"script_before_process_param1", G::Server, E::Cdata, &S::script_before_process_param1, Read::Plain,
     kSampleCommandsShort},                                                  // 59
    {"script_after_process", G::Server, E::Flag, &S::script_after_process},  // 60
    {"script_after_process_param1", G::Server, E::Cdata, &S::script_after_process_param1, Read::Plain,
     kSampleCommandsShort},                                                                // 61
    {"script_after_process_param2", G::Server, E::Flag, &S::script_after_process_param2},  // 62
    {"protocol_type", G::Server, E::Integer, &S::protocol_type, Read::Own},                // 63
    {"profile_is_send_email", G::Server, E::Flag, &S::profile_is_send_email},              // 64
    {"profile_send_to_address", G::Server, E::Text, &S::profile_send_to_address, Read::Plain,
     kPlaceholderMailAddress},  // 65
    {"profile_send_to_subject", G::Server, E::Text, &S::profile_send_to_subject, Read::Plain,
     "[Error] - %remote_host%"},  // 66
    {"profile_send_to_message_body", G::Server, E::Cdata, &S::profile_send_to_message_body, Read::Plain,
     kFailureMailBody},                                                                            // 67
    {"profile_send_to_attached_file", G::Server, E::Text, &S::profile_send_to_attached_file},      // 68
    {"sftp_versions_new", G::Server, E::Integer, &S::sftp_versions_new},                           // 69
    {"sftp_mitigating_terrapin_attack", G::Server, E::Flag, &S::sftp_mitigating_terrapin_attack},  // 70
    {"sftp_force_compression", G::Server, E::Flag, &S::sftp_force_compression},                    // 71
    {"sftp_compression_level", G::Server, E::Integer, &S::sftp_compression_level},                 // 72
    {"sftp_ssh_auth_order", G::Server, E::Integer, &S::sftp_ssh_auth_order},                       // 73
    {"sftp_auto_adjust_transfer_block", G::Server, E::Flag, &S::sftp_auto_adjust_transfer_block, Read::Plain,
     "1"},                                                                                                        // 74
    {"sftp_auto_adjust_ciphers", G::Server, E::Flag, &S::sftp_auto_adjust_ciphers, Read::Plain, "1"},             // 75
    {"sftp_use_well_known_algorithms", G::Server, E::Flag, &S::sftp_use_well_known_algorithms},                   // 76
    {"TerminalType", G::Terminal, E::Text, &T::TerminalType},                                                     // 77
    {"AutoWrap", G::Terminal, E::Flag, &T::AutoWrap},                                                             // 78
    {"GraphicDraw", G::Terminal, E::Flag, &T::GraphicDraw},                                                       // 79
    {"AutoRepaint", G::Terminal, E::Flag, &T::AutoRepaint},                                                       // 80
    {"LocalEcho", G::Terminal, E::Flag, &T::LocalEcho},                                                           // 81
    {"AutoLF", G::Terminal, E::Flag, &T::AutoLF},                                                                 // 82
    {"AutoCR", G::Terminal, E::Flag, &T::AutoCR},                                                                 // 83
    {"Xlat", G::Terminal, E::Flag, &T::Xlat},                                                                     // 84
    {"MonoChrome", G::Terminal, E::Flag, &T::MonoChrome},                                                         // 85
    {"NoScrollBar", G::Terminal, E::Flag, &T::NoScrollBar},                                                       // 86
    {"Rows", G::Terminal, E::Integer, &T::Rows},                                                                  // 87
    {"Cols", G::Terminal, E::Integer, &T::Cols},                                                                  // 88
    {"BackRows", G::Terminal, E::Integer, &T::BackRows},                                                          // 89
    {"BackColor", G::Terminal, E::Integer, &T::BackColor},                                                        // 90
    {"LineHeight", G::Terminal, E::Integer, &T::LineHeight},                                                      // 91
    {"CharWidth", G::Terminal, E::Integer, &T::CharWidth},                                                        // 92
    {"SelectMode", G::Terminal, E::Integer, &T::SelectMode},                                                      // 93
    {"FontName", G::Terminal, E::Text, &T::FontName},                                                             // 94
    {"FontSize", G::Terminal, E::Integer, &T::FontSize},                                                          // 95
    {"FontHeight", G::Terminal, E::Integer, &T::FontHeight, Read::Own},                                           // 96
    {"CaretType", G::Terminal, E::Integer, &T::CaretType},                                                        // 97
    {"FuncKeysFile", G::Terminal, E::Text, &T::FuncKeysFile},                                                     // 98
    {"ssl_type", G::Tls, E::Integer, &S::ssl_type},                                                               // 99
    {"ssl_auth_type", G::Tls, E::Integer, &S::ssl_auth_type, Read::Own},                                          // 100
    {"ssl_tlsondata", G::Tls, E::Flag, &S::ssl_tlsondata, Read::Plain, "1"},                                      // 101
    {"use_ssl_session_resumption", G::Tls, E::Flag, &S::use_ssl_session_resumption, Read::Plain, "1"},            // 102
    {"ignore_crl_and_ocsp", G::Tls, E::Flag, &S::ignore_crl_and_ocsp, Read::Plain, "1"},                          // 103
    {"check_cert_subject", G::Tls, E::Flag, &S::check_cert_subject, Read::Plain, "1"},                            // 104
    {"ssl_pem_cert_file", G::Tls, E::Text, &S::ssl_pem_cert_file},                                                // 105
    {"ssl_pem_cert_key", G::Tls, E::Text, &S::ssl_pem_cert_key},                                                  // 106
    {"ssl_pem_cert_key_pwd", G::Tls, E::Text, &S::ssl_pem_cert_key_pwd, Read::Plain, nullptr, true},              // 107
    {"ssl_pkc_cert_file", G::Tls, E::Text, &S::ssl_pkc_cert_file},                                                // 108
    {"ssl_pkc_key_pwd", G::Tls, E::Text, &S::ssl_pkc_key_pwd, Read::Plain, nullptr, true},                        // 109
    {"proxy_used_type", G::Proxy, E::Integer, &S::proxy_used_type, Read::Own},                                    // 110
    {"proxy_ip", G::Proxy, E::Text, &S::proxy_ip},                                                                // 111
    {"proxy_port", G::Proxy, E::Integer, &S::proxy_port},                                                         // 112
    {"ftp_proxy_auth_need", G::Proxy, E::Flag, &S::ftp_proxy_auth_need, Read::Own},                               // 113
    {"http_proxy_auth_need", G::Proxy, E::Flag, &S::http_proxy_auth_need, Read::Own},                             // 114
    {"socks_proxy_auth_need", G::Proxy, E::Flag, &S::socks_proxy_auth_need, Read::Own},                           // 115
    {"proxy_user_name", G::Proxy, E::Text, &S::proxy_user_name},                                                  // 116
    {"proxy_user_password", G::Proxy, E::Text, &S::proxy_user_password, Read::Plain, nullptr, true},              // 117
    {"proxy_type", G::Proxy, E::Integer, &S::proxy_type},                                                         // 118
    {"proxy_http_ip", G::Proxy, E::Text, &S::proxy_http_ip},                                                      // 119
    {"proxy_http_port", G::Proxy, E::Integer, &S::proxy_http_port},                                               // 120
    {"proxy_http_user_name", G::Proxy, E::Text, &S::proxy_http_user_name},                                        // 121
    {"proxy_http_user_password", G::Proxy, E::Text, &S::proxy_http_user_password, Read::Plain, nullptr, true},    // 122
    {"proxy_http_auth", G::Proxy, E::Integer, &S::proxy_http_auth},                                               // 123
    {"proxy_socks_ver", G::Proxy, E::Integer, &S::proxy_socks_ver},                                               // 124
    {"proxy_socks_auth", G::Proxy, E::Integer, &S::proxy_socks_auth},                                             // 125
    {"proxy_socks_ip", G::Proxy, E::Text, &S::proxy_socks_ip},                                                    // 126
    {"proxy_socks_port", G::Proxy, E::Integer, &S::proxy_socks_port},                                             // 127
    {"proxy_socks_user_name", G::Proxy, E::Text, &S::proxy_socks_user_name},                                      // 128
    {"proxy_socks_user_password", G::Proxy, E::Text, &S::proxy_socks_user_password, Read::Plain, nullptr, true},  // 129
    {"sftp_proxy_type", G::Proxy, E::Integer, &S::sftp_proxy_type},                                               // 130
    {"sftp_socks_server", G::Proxy, E::Text, &S::sftp_socks_server},                                              // 131
    {"sftp_socks_version", G::Proxy, E::Integer, &S::sftp_socks_version},                                         // 132
    {"sftp_socks_port", G::Proxy, E::Integer, &S::sftp_socks_port},                                               // 133
    {"sftp_socks_authentication", G::Proxy, E::Flag, &S::sftp_socks_authentication},                              // 134
    {"sftp_socks_user_code", G::Proxy, E::Text, &S::sftp_socks_user_code},                                        // 135
    {"sftp_socks_password", G::Proxy, E::Text, &S::sftp_socks_password, Read::Plain, nullptr, true},              // 136
    {"sftp_web_tunnel_address", G::Proxy, E::Text, &S::sftp_web_tunnel_address},                                  // 137
    {"sftp_web_tunnel_port", G::Proxy, E::Integer, &S::sftp_web_tunnel_port},                                     // 138
    {"sftp_web_tunnel_authentication", G::Proxy, E::Flag, &S::sftp_web_tunnel_authentication},                    // 139
    {"sftp_web_tunnel_user_id", G::Proxy, E::Text, &S::sftp_web_tunnel_user_id},                                  // 140
    {"sftp_web_tunnel_password", G::Proxy, E::Text, &S::sftp_web_tunnel_password, Read::Plain, nullptr, true},    // 141
    {"sftp_privat_key_file", G::Proxy, E::Text, &S::sftp_privat_key_file},                                        // 142
    {"sftp_privat_key_passphrase", G::Proxy, E::Text, &S::sftp_privat_key_passphrase, Read::Plain, nullptr,
     true},                                                                                                 // 143
    {"bookmark", G::Bookmarks, E::Text, &S::bookmarks, Read::Own},                                          // 144
    {"rule_number", G::Rule, E::Integer, &R::rule_number},                                                  // 145
    {"ftp_server_files", G::Rule, E::Text, &R::ftp_server_files},                                           // 146
    {"local_host_files", G::Rule, E::Text, &R::local_host_files},                                           // 147
    {"rule_mode", G::Rule, E::Integer, &R::rule_mode},                                                      // 148
    {"SynchronizationType", G::Rule, E::Integer, &R::SynchronizationType},                                  // 149
    {"SynchronizationDelete", G::Rule, E::Flag, &R::SynchronizationDelete},                                 // 150
    {"rule_state", G::Rule, E::Flag, &R::rule_state, Read::Plain, "1"},                                     // 151
    {"extrude_by_extension", G::Rule, E::Flag, &R::extrude_by_extension},                                   // 152
    {"extrude_ext_list", G::Rule, E::Text, &R::extrude_ext_list},                                           // 153
    {"extrude_by_extension_inc_enc", G::Rule, E::Flag, &R::extrude_by_extension_inc_enc},                   // 154
    {"extrude_by_filename", G::Rule, E::Flag, &R::extrude_by_filename},                                     // 155
    {"extrude_filename_list", G::Rule, E::Text, &R::extrude_filename_list},                                 // 156
    {"extrude_by_filename_inc_enc", G::Rule, E::Flag, &R::extrude_by_filename_inc_enc},                     // 157
    {"FilterBySize", G::Rule, E::Flag, &R::FilterBySize},                                                   // 158
    {"FilterBySizeType", G::Rule, E::Integer, &R::FilterBySizeType},                                        // 159
    {"FilterBySizeA_size", G::Rule, E::Integer, &R::FilterBySizeA_size},                                    // 160
    {"FilterBySizeA_range", G::Rule, E::Integer, &R::FilterBySizeA_range},                                  // 161
    {"FilterBySizeB_size", G::Rule, E::Integer, &R::FilterBySizeB_size},                                    // 162
    {"FilterBySizeB_range", G::Rule, E::Integer, &R::FilterBySizeB_range},                                  // 163
    {"extrude_folder_by_name", G::Rule, E::Flag, &R::extrude_folder_by_name},                               // 164
    {"extrude_folder_list", G::Rule, E::Text, &R::extrude_folder_list, Read::Plain, "/tmp; /temp; /old;"},  // 165
    {"dest_file_exists", G::Rule, E::Integer, &R::dest_file_exists},                                        // 166
    {"process_not_older", G::Rule, E::Flag, &R::process_not_older},                                         // 167
    {"process_not_older_index", G::Rule, E::Integer, &R::process_not_older_index},                          // 168
    {"run_after_complete", G::Rule, E::Flag, &R::run_after_complete},                                       // 169
    {"run_after_complete_param", G::Rule, E::Text, &R::run_after_complete_param},                           // 170
    {"run_after_complete_param2", G::Rule, E::Text, &R::run_after_complete_param2},                         // 171
    {"run_after_complete_param3", G::Rule, E::Flag, &R::run_after_complete_param3},                         // 172
    {"run_before_queue_build", G::Rule, E::Flag, &R::run_before_queue_build},                               // 173
    {"run_before_queue_build_param", G::Rule, E::Text, &R::run_before_queue_build_param},                   // 174
    {"run_before_queue_build_param2", G::Rule, E::Text, &R::run_before_queue_build_param2},                 // 175
    {"run_ftp_script_before_build_queue", G::Rule, E::Flag, &R::run_ftp_script_before_build_queue},         // 176
    {"ftp_script_text_before_build_queue", G::Rule, E::Cdata, &R::ftp_script_text_before_build_queue, Read::Plain,
     kSampleCommandsBeforeQueue},                                                                          // 177
    {"run_ftp_script_after_complete", G::Rule, E::Flag, &R::run_ftp_script_after_complete},                // 178
    {"run_ftp_script_after_complete_param1", G::Rule, E::Flag, &R::run_ftp_script_after_complete_param1},  // 179
    {"ftp_script_text", G::Rule, E::Cdata, &R::ftp_script_text, Read::Plain, kSampleCommandsAfterFile},    // 180
    {"is_send_email_new", G::Rule, E::Integer, &R::is_send_email_new, Read::Own},                          // 181
    {"send_to_address", G::Rule, E::Text, &R::send_to_address, Read::Plain, kPlaceholderMailAddress},      // 182
    {"send_to_subject", G::Rule, E::Text, &R::send_to_subject, Read::Plain, "Type message subject here"},  // 183
    {"send_to_message_body", G::Rule, E::Cdata, &R::send_to_message_body, Read::Plain, kRuleMailBody},     // 184
    {"send_to_attached_file", G::Rule, E::Text, &R::send_to_attached_file},                                // 185
    {"del_after_upload", G::Rule, E::Flag, &R::del_after_upload},                                          // 186
    {"delete_source_sub_folders", G::Rule, E::Flag, &R::delete_source_sub_folders},                        // 187
    {"no_compare_before_delete_source", G::Rule, E::Flag, &R::no_compare_before_delete_source},            // 188
    {"check_source_is_locked", G::Rule, E::Flag, &R::check_source_is_locked},                              // 189
    {"use_temp_destination_file", G::Rule, E::Flag, &R::use_temp_destination_file},                        // 190
    {"wait_before_run", G::Rule, E::Integer, &R::wait_before_run},                                         // 191
    {"is_wait_before_run", G::Rule, E::Flag, &R::is_wait_before_run},                                      // 192
    {"chmod", G::Rule, E::Flag, &R::chmod},                                                                // 193
    {"chmod_value", G::Rule, E::Integer, &R::chmod_value},                                                 // 194
    {"to_lower", G::Rule, E::Flag, &R::to_lower},                                                          // 195
    {"to_upper", G::Rule, E::Flag, &R::to_upper},                                                          // 196
    {"smart_transfer_type", G::Rule, E::Integer, &R::smart_transfer_type, Read::Own},                      // 197
    {"MD5_COMMAND", G::Rule, E::Text, &R::MD5_COMMAND},                                                    // 198
    {"sync_subfolder_level", G::Rule, E::Integer, &R::sync_subfolder_level},                               // 199
};

// Stops the build when rows are added or removed without changing this number, a prompt to
// renumber the place comments as well: a row inserted after row 17 shifts the 182 later ones by
// one. The total is made up of 76 server, 22 terminal, 11 TLS, 34 proxy, 1 bookmark and 55 rule
// rows. Only the count is checked. Two rows swapped, a name given twice or a name paired with the
// wrong member of a matching type would still compile, so those need care by hand.
static_assert(std::size(kFields) == 199);

}  // namespace

// Returns a view of the table without copying it. The array has static storage duration, so the
// span and the name and text pointers in its rows stay valid for the whole run, and callers may
// keep them. The table is constant, so several threads may walk it at once. Rows come in write
// order with each group in one unbroken stretch: server first, then terminal, TLS, proxy, the
// bookmark row and last the rule rows. A walker can therefore open a group's element when the
// group changes and close it at the next change.
std::span<const ProfileField> ProfileFields() { return kFields; }

// Maps a group to the element name its values are kept under. The texts are literals: they live as
// long as the program, and the caller must not free them. Changing one means that values stored
// under the old name are no longer found, while renaming an enumerator has no such effect.
const char* GroupElement(FieldGroup group) {
  // With no default label, compilers that check enum switches, such as GCC and Clang with
  // -Wswitch, can point out a FieldGroup value added without a case here. A default would silence
  // that, and the new group would quietly share the server group's empty name.
  switch (group) {
    // Rows 1 to 76 get an empty name, which tells the caller that these values have no group
    // element of their own. The caller has to test for it before opening an element, because an
    // empty text is not usable as an element name. The pointer itself is never null, so a look at
    // the first character is enough.
    case FieldGroup::Server: return "";
    // Rows 77 to 98. These hold pointers to members of CustomTerminalSettings, not of
    // CustomFtpServer, so a reader or writer must apply them to a terminal settings object; a
    // member pointer works only with an object of its own class. CopyServerProfile leaves that
    // part of a profile alone.
    case FieldGroup::Terminal: return "terminal";
    // Rows 99 to 109. The name differs from the enumerator, so it cannot be derived from the
    // enum's spelling. The values are members of CustomFtpServer itself, like those of the server
    // and proxy groups: the group decides where a value is kept, not which class it lives in. Rows
    // 107 and 109 are passwords and carry the closing true found on the password and passphrase
    // rows, with nullptr filling the text position before it because the initializers go by
    // position.
    case FieldGroup::Tls: return "ssl_options";
    // Rows 110 to 143. Besides the general, HTTP and SOCKS proxies this takes in the SFTP proxy
    // and web tunnel values and, at its end, sftp_privat_key_file and its passphrase, while other
    // sftp_ values, rows 69 to 76, stand in the server group. Moving a row to another group
    // changes the element its value belongs under, so profiles already stored would no longer
    // yield that value there.
    case FieldGroup::Proxy: return "proxy";
    // Row 144 alone. The row is named "bookmark" and the element "bookmarks", one letter apart, so
    // the two are easily mixed up in a search. The rows marked Read::Own, this one among them,
    // carry no text in the table, so code that reads them cannot expect to find one there.
    case FieldGroup::Bookmarks: return "bookmarks";
    // Rows 145 to 199. They describe one rule through pointers to members of CustomFtpRule, so
    // they have to be applied once per entry of a profile's rules. With three rules that makes 3
    // times 55, or 165 values. The number of rules is itself a value, server_rule_cout in row 17,
    // and so precedes them in write order. initial_server_files has no row: CopyServerProfile
    // fills it from ftp_server_files when it copies a rule.
    case FieldGroup::Rule: return "rules";
  }
  // Reached only by a value that is no enumerator, for instance one cast from an integer. Leaving
  // the function without a return would be undefined behaviour, so the empty name is given
  // instead; the caller cannot tell this result from that of the server group.
  return "";
}

}  // namespace profiles
