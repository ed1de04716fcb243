// The worker's run variables, external programs, server command lists, mail settings and mail,
// and the after-queue work of a rule.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <sstream>

#include "engine/profiles/TextHelpers.h"
#include "engine/runner/ThreadCBCB.h"

extern char** environ;

namespace {

std::string TrimText(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

void TzeFTPClientThread::ResetVariables() {
  variable_values.Reset(profile->server_ip, profile->server_port, profile->server_user_name,
                        LogFilePath());
}

void TzeFTPClientThread::SetDateVariables(platform::DateTime time) { variable_values.SetDates(time); }

void TzeFTPClientThread::SetSourceDateVariables(platform::DateTime time) {
  variable_values.SetSourceDates(time);
}

void TzeFTPClientThread::SetLocalFileVariables(const std::string& local_path, bool quote) {
  variable_values.SetLocalFile(local_path, quote);
}

void TzeFTPClientThread::SetRemoteFileVariables(const std::string& remote_path, bool quote) {
  variable_values.SetRemoteFile(remote_path, quote);
}

bool TzeFTPClientThread::ApplyVariables(std::string& text, const std::string& pattern, bool replace) {
  if (!replace) {
    const std::vector<std::string> found = runner::RunVariables::Find(text, pattern);
    for (const std::string& variable : found)
      WriteLog(log_date_time, " [Error] Variable " + variable + " not allowed here!");
    return !found.empty();
  }
  variable_values.SetCounters(files_processed, files_succeeded, files_failed);
  return variable_values.Replace(text, pattern);
}

bool TzeFTPClientThread::RunProgram(const std::string& command_line, const std::string& work_folder,
                                    bool no_wait) {
  // The words of the command line, split at blanks; never run through a shell.
  std::vector<std::string> words;
  std::istringstream in(command_line);
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) {
    errno = ENOENT;
    return false;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!work_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, work_folder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  int status = 0;
  if (!no_wait) {
    waitpid(pid, &status, 0);
  } else {
    // Reaped in the background so that no zombie stays behind.
    std::thread([pid] {
      int ignored = 0;
      waitpid(pid, &ignored, 0);
    }).detach();
  }
  return true;
}

void TzeFTPClientThread::RunServerCommands(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (profile->protocol_type != profiles::ptSftp) line = profiles::CollapseDoubleSlashes(line);
    line = TrimText(line);
    if (line.empty() || line[0] == '#') continue;
    try {
      transport->SendCommand(line);
    } catch (...) {
    }
  }
}

void TzeFTPClientThread::LoadLogSettings() {
  int32_t value = 0;
  const runner::SettingsRead read = runner::ReadLogDateTime(data_folder + "settings.xml", value);
  if (read == runner::SettingsRead::Failed) {
    WriteLog(log_date_time, runner::kSettingsErrorLine);
    return;
  }
  log_date_time = value;
}

void TzeFTPClientThread::LoadSmtpSettings() {
  if (runner::ReadSmtpSettings(data_folder + "settings.xml", smtp) == runner::SettingsRead::Failed)
    WriteLog(log_date_time, runner::kSettingsErrorLine);
  CollectSecrets();
}

void TzeFTPClientThread::SendNotificationMail(int32_t) {
  runner::MailContent mail{mail_to, mail_subject, mail_body, mail_attachment};
  runner::SendMail(smtp, mail, [this](const std::string& line) { WriteLog(log_date_time, line); });
}

void TzeFTPClientThread::FinishRuleQueue(const RuleWorkingValues& values) {
  if (engine_mode) ResetProgress();
  const int32_t rule_number = values.rule ? values.rule->rule_number : 0;
  if (files_processed > 0 && !abort_requested)
    SendRuleSummary(task_index, rule_number, files_processed, files_succeeded);
  const std::string line = " The Task #" + std::to_string(rule_number) + " is done. Processed " +
                           std::to_string(files_processed) + " file(s) Failed: " +
                           std::to_string(files_failed) + " file(s), Success: " +
                           std::to_string(files_succeeded) + " file(s).";
  WriteLog(log_date_time, line);
  run_summary += line + "\n";
  ResetVariables();
  SetDateVariables(run_started_at);
}

bool TzeFTPClientThread::PrepareActionText(std::string& text, runner::ActionText point) {
  const runner::GroupSets& sets = runner::GroupSetsFor(point);
  if (ApplyVariables(text, sets.forbidden, false)) return false;
  ApplyVariables(text, sets.allowed, true);
  return true;
}
