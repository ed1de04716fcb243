/*
 * Copies a rule's settings into the run, so a later change to a working value, such as the
 * comparison mode, leaves the rule itself as configured. The rule is also kept by pointer, so it
 * must outlive the run.
 */
#include "engine/runner/RuleRun.h"

RuleRun::RuleRun(profiles::CustomFtpRule& rule_arg, int32_t rule_index_arg, const std::string& remote_path_arg,
                 const std::string& xmd5_command_arg)
    : rule(&rule_arg), rule_index(rule_index_arg), remote_path(remote_path_arg) {
  rule_mode = rule_arg.rule_mode;
  dest_file_exists = rule_arg.dest_file_exists;
  del_after_upload = rule_arg.del_after_upload;
  no_compare_before_delete_source = rule_arg.no_compare_before_delete_source;
  run_after_complete = rule_arg.run_after_complete;
  run_after_complete_param = rule_arg.run_after_complete_param;
  run_after_complete_param2 = rule_arg.run_after_complete_param2;
  run_after_complete_param3 = rule_arg.run_after_complete_param3;
  run_ftp_script_after_complete = rule_arg.run_ftp_script_after_complete;
  run_ftp_script_after_complete_param1 = rule_arg.run_ftp_script_after_complete_param1;
  to_lower = rule_arg.to_lower;
  to_upper = rule_arg.to_upper;
  chmod = rule_arg.chmod;
  chmod_value = rule_arg.chmod_value;
  xmd5_command = xmd5_command_arg;
  smart_transfer_type = rule_arg.smart_transfer_type;
  compare_by_time = smart_transfer_type == profiles::cmTimestamp;
  // Having the list at all is the signal: a level of 1 with deletion set gives an empty list ready
  // for filling, a level of 0 leaves the optional without a value.
  if (rule_arg.sync_subfolder_level > 0 && rule_arg.delete_source_sub_folders) source_folder_list.emplace();
}
