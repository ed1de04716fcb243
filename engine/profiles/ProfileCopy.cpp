/*
 * Carries one profile's settings over to another by plain member assignment, in two stages. The
 * connection settings come first and are assigned on each call; the rules, actions, mail, schedule
 * and watched folder follow only on request, after an early return. The rule list is rebuilt from
 * empty, and its count is derived from what was copied. A member added to CustomFtpServer needs
 * its own assignment here, since dst would otherwise keep its former value without notice; its
 * place before or after the return decides whether a call without rules carries it.
 */
#include "engine/profiles/ProfileCopy.h"

#include <algorithm>

#include "engine/profiles/TextHelpers.h"

namespace profiles {

// src and dst must be two different objects: dst's rules are cleared before src's are read, so a
// profile copied onto itself would lose them. If an assignment throws, for example when memory
// runs out, dst is left with a mix of new and former settings.
void CopyServerProfile(const CustomFtpServer& src, CustomFtpServer& dst, bool withRules) {
  // Connection-level settings.
  dst.server_ip = src.server_ip;
  // Must be set before watch_filter_string further down, which reads this member from dst to
  // choose between the text as it stands and its lower-cased form. With the flag off, "BAK Tmp"
  // arrives in dst as "bak tmp".
  dst.mask_is_case_sencitive = src.mask_is_case_sencitive;
  dst.adjust_pasv_address = src.adjust_pasv_address;
  dst.cwd_before_stor = src.cwd_before_stor;
  dst.server_port = src.server_port;
  dst.relogin_count = src.relogin_count;
  dst.server_time_zone = src.server_time_zone;
  dst.server_time_zone_named = src.server_time_zone_named;
  dst.send_keepalive = src.send_keepalive;
  dst.send_keepalive_interval = src.send_keepalive_interval;
  dst.socket_timeout = src.socket_timeout;
  dst.server_user_name = src.server_user_name;
  dst.server_user_password = src.server_user_password;
  dst.xmd5_command = src.xmd5_command;
  dst.server_description = src.server_description;
  dst.server_status = src.server_status;
  dst.server_log_clear = src.server_log_clear;
  dst.server_passive = src.server_passive;
  dst.disable_utf8 = src.disable_utf8;
  dst.use_smart_compare = src.use_smart_compare;
  dst.detailed_log = src.detailed_log;
  // The general, HTTP, SOCKS and SFTP proxy settings are copied side by side, whichever type is
  // selected, so a later change of type in dst finds the values src had.
  dst.proxy_used_type = src.proxy_used_type;
  dst.proxy_ip = src.proxy_ip;
  dst.proxy_port = src.proxy_port;
  dst.ftp_proxy_auth_need = src.ftp_proxy_auth_need;
  dst.http_proxy_auth_need = src.http_proxy_auth_need;
  dst.socks_proxy_auth_need = src.socks_proxy_auth_need;
  dst.proxy_user_name = src.proxy_user_name;
  dst.proxy_user_password = src.proxy_user_password;
  dst.proxy_type = src.proxy_type;
  dst.proxy_http_ip = src.proxy_http_ip;
  dst.proxy_http_port = src.proxy_http_port;
  dst.proxy_http_user_name = src.proxy_http_user_name;
  dst.proxy_http_user_password = src.proxy_http_user_password;
  dst.proxy_http_auth = src.proxy_http_auth;
  dst.proxy_socks_ip = src.proxy_socks_ip;
  dst.proxy_socks_port = src.proxy_socks_port;
  dst.proxy_socks_user_name = src.proxy_socks_user_name;
  dst.proxy_socks_user_password = src.proxy_socks_user_password;
  dst.proxy_socks_ver = src.proxy_socks_ver;
  dst.proxy_socks_auth = src.proxy_socks_auth;
  dst.sftp_versions_new = src.sftp_versions_new;
  dst.sftp_mitigating_terrapin_attack = src.sftp_mitigating_terrapin_attack;
  dst.sftp_force_compression = src.sftp_force_compression;
  dst.sftp_compression_level = src.sftp_compression_level;
  dst.sftp_ssh_auth_order = src.sftp_ssh_auth_order;
  dst.sftp_auto_adjust_transfer_block = src.sftp_auto_adjust_transfer_block;
  dst.sftp_auto_adjust_ciphers = src.sftp_auto_adjust_ciphers;
  dst.sftp_use_well_known_algorithms = src.sftp_use_well_known_algorithms;
  dst.sftp_proxy_type = src.sftp_proxy_type;
  dst.sftp_socks_server = src.sftp_socks_server;
  dst.sftp_socks_version = src.sftp_socks_version;
  dst.sftp_socks_port = src.sftp_socks_port;
  dst.sftp_socks_authentication = src.sftp_socks_authentication;
  dst.sftp_socks_user_code = src.sftp_socks_user_code;
  dst.sftp_socks_password = src.sftp_socks_password;
  dst.sftp_web_tunnel_address = src.sftp_web_tunnel_address;
  dst.sftp_web_tunnel_port = src.sftp_web_tunnel_port;
  dst.sftp_web_tunnel_authentication = src.sftp_web_tunnel_authentication;
  dst.sftp_web_tunnel_user_id = src.sftp_web_tunnel_user_id;
  dst.sftp_web_tunnel_password = src.sftp_web_tunnel_password;
  dst.sftp_privat_key_file = src.sftp_privat_key_file;
  dst.sftp_privat_key_passphrase = src.sftp_privat_key_passphrase;
  dst.server_log_max_size = src.server_log_max_size;
  dst.down_band_limit = src.down_band_limit;
  dst.uplo_band_limit = src.uplo_band_limit;
  dst.data_recv_buff_size = src.data_recv_buff_size;
  dst.data_send_buff_size = src.data_send_buff_size;
  dst.command_recv_buff_size = src.command_recv_buff_size;
  dst.command_send_buff_size = src.command_send_buff_size;
  dst.list_command_index = src.list_command_index;
  dst.list_command_text = src.list_command_text;
  dst.protocol_type = src.protocol_type;
  dst.transfer_type = src.transfer_type;
  dst.ssl_type = src.ssl_type;
  dst.ssl_auth_type = src.ssl_auth_type;
  dst.ssl_tlsondata = src.ssl_tlsondata;
  dst.use_ssl_session_resumption = src.use_ssl_session_resumption;
  dst.ignore_crl_and_ocsp = src.ignore_crl_and_ocsp;
  dst.check_cert_subject = src.check_cert_subject;
  dst.ssl_pem_cert_file = src.ssl_pem_cert_file;
  dst.ssl_pem_cert_key = src.ssl_pem_cert_key;
  dst.ssl_pem_cert_key_pwd = src.ssl_pem_cert_key_pwd;
  dst.ssl_pkc_cert_file = src.ssl_pkc_cert_file;
  dst.ssl_pkc_key_pwd = src.ssl_pkc_key_pwd;

  // Runs on both paths, so that a call without rules leaves no former rules behind either. The
  // loop below appends; without this step the new rules would land after the old ones while the
  // count covered only the new.
  dst.ClearRules();
  if (!withRules) {
    // The count goes to zero with the list so that the two agree. Actions, schedule and watched
    // folder are not reached on this path and keep what dst held before the call.
    dst.server_rule_cout = 0;
    return;
  }
  // The rules that exist govern: a count beyond them must not send the copy past the list.
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(src.server_rule_cout, 0)), src.rules.size());
  // With the count known, the vector can allocate once instead of growing and moving the rules it
  // already holds.
  dst.rules.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The loop works on a copy, so src stays unchanged. initial_server_files then gets the path
    // src holds now, replacing whatever value the copied rule brought along; this has to happen
    // before the move, which gives up the rule's contents.
    CustomFtpRule rule = src.rules[i];
    rule.initial_server_files = src.rules[i].ftp_server_files;
    dst.rules.push_back(std::move(rule));
  }
  // Written from the clamped number, not from src: a src count of 5 with 3 rules gives 3, a count
  // of 2 with 3 rules gives 2, and a negative count gives 0.
  dst.server_rule_cout = static_cast<int32_t>(count);

  // Actions, failure e-mail, schedule and watched folder.
  dst.run_after_all_complete = src.run_after_all_complete;
  dst.run_after_all_complete_param1 = src.run_after_all_complete_param1;
  dst.run_after_all_complete_param2 = src.run_after_all_complete_param2;
  dst.run_after_all_complete_is_transfered = src.run_after_all_complete_is_transfered;
  dst.run_before_connect = src.run_before_connect;
  dst.run_before_connect_param1 = src.run_before_connect_param1;
  dst.run_before_connect_param2 = src.run_before_connect_param2;
  dst.run_before_connect_wait_done = src.run_before_connect_wait_done;
  dst.script_before_process = src.script_before_process;
  dst.script_before_process_param1 = src.script_before_process_param1;
  dst.script_after_process = src.script_after_process;
  dst.script_after_process_param1 = src.script_after_process_param1;
  dst.script_after_process_param2 = src.script_after_process_param2;
  dst.profile_is_send_email = src.profile_is_send_email;
  dst.profile_send_to_address = src.profile_send_to_address;
  dst.profile_send_to_subject = src.profile_send_to_subject;
  dst.profile_send_to_message_body = src.profile_send_to_message_body;
  dst.profile_send_to_attached_file = src.profile_send_to_attached_file;
  dst.scheduler_type_new = src.scheduler_type_new;
  dst.scheduler_repetitive = src.scheduler_repetitive;
  dst.scheduler_is_need_stop = src.scheduler_is_need_stop;
  dst.crontab_entries = src.crontab_entries;
  dst.watch_path = src.watch_path;
  dst.watch_subfolders = src.watch_subfolders;
  dst.watch_modify = src.watch_modify;
  dst.watch_rename = src.watch_rename;
  dst.watch_delete = src.watch_delete;
  dst.watch_filter_type = src.watch_filter_type;
  // Case-insensitive masks compare the watched-folder extensions in lower case.
  dst.watch_filter_string = dst.mask_is_case_sencitive ? src.watch_filter_string : LowerAscii(src.watch_filter_string);
  dst.wait_seconds = src.wait_seconds;
  dst.scheduler_interval = src.scheduler_interval;
  dst.server_work_days = src.server_work_days;
  dst.server_start_time = src.server_start_time;
  dst.server_stop_time = src.server_stop_time;
}

}  // namespace profiles
