// The worker's run variables and its two event actions: external programs (argument vectors built
// before any value is filled in, started without a shell, always reaped) and server command lists
// (split into lines before any value is filled in).
#include <memory>

#include "engine/runner/EventActions.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/Process.h"

void TzeFTPClientThread::ResetVariables() {
  variable_values.Reset(profile->server_ip, profile->server_port, profile->server_user_name, LogFilePath());
}

void TzeFTPClientThread::SetCounterVariables() {
  if (rule_run_)
    variable_values.SetCounters(rule_run_->files_processed, rule_run_->files_succeeded, rule_run_->files_failed);
  else
    variable_values.SetCounters(0, 0, 0);
}

void TzeFTPClientThread::SetDateVariables(platform::DateTime time) { variable_values.SetDates(time); }

void TzeFTPClientThread::SetSourceDateVariables(platform::DateTime time) { variable_values.SetSourceDates(time); }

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
  SetCounterVariables();
  return variable_values.Replace(text, pattern);
}

bool TzeFTPClientThread::PrepareActionText(std::string& text, runner::ActionText point) {
  const runner::GroupSets& sets = runner::GroupSetsFor(point);
  if (ApplyVariables(text, sets.forbidden, false)) return false;
  ApplyVariables(text, sets.allowed, true);
  return true;
}

// ---------------------------------------------------------------------------------------------
// External programs

namespace {
// How long a program that a stopped run waited on may take to end by itself before it is killed.
constexpr std::chrono::milliseconds kProgramStopGrace{3000};
}  // namespace

bool TzeFTPClientThread::RunProgram(const std::vector<std::string>& argv, const std::string& work_folder, bool no_wait,
                                    std::string* error) {
  WriteHeldLogLines();  // the program may read the task log
  std::unique_ptr<platform::Process> process = platform::Process::Start(argv, work_folder, error);
  if (!process) return false;
  // A program left running is reaped in the background when `process` goes. A wait ends early
  // when the run is stopped (a stop command, the worker's end): the program is then ended too,
  // after a short grace, so that it does not go on working for a run that is over.
  if (no_wait) return true;
  std::stop_token stop;
  {
    std::lock_guard<std::mutex> lock(transport_mutex);
    stop = run_active_ ? run_stop_.get_token() : stop_source_.get_token();
  }
  if (!process->Wait(stop) && !process->Ended()) {
    WriteLog(log_date_time, " Stop requested: ending the program " + argv.front() + " (process " +
                                std::to_string(process->Pid()) + ")");
    if (!process->Terminate(kProgramStopGrace))
      WriteLog(log_date_time, " The program did not end within " + std::to_string(kProgramStopGrace.count() / 1000) +
                                  " seconds and was killed.");
  }
  return true;
}

bool TzeFTPClientThread::RunProgram(const std::string& command_line, const std::string& work_folder, bool no_wait) {
  std::string error;
  std::optional<std::vector<std::string>> argv = platform::SplitCommandLine(command_line, &error);
  if (!argv || argv->empty()) return false;
  return RunProgram(*argv, work_folder, no_wait, &error);
}

void TzeFTPClientThread::RunProgramAction(const std::string& checking_line, const std::string& program,
                                          const std::string& parameters, runner::ActionText point, bool no_wait) {
  const int32_t ts = log_date_time;
  WriteLog(ts, checking_line);
  const runner::GroupSets& sets = runner::GroupSetsFor(point);
  std::string checked = parameters;
  if (ApplyVariables(checked, sets.forbidden, false)) return;
  SetCounterVariables();
  const runner::ProgramCommand command = runner::PrepareProgram(program, parameters, variable_values, sets.allowed);
  WriteLog(ts, " Running external program: " + program + " " + command.parameters);
  std::string error;
  if (!command.error.empty()) {
    error = command.error;
  } else if (!command.refused_variable.empty()) {
    error = "The value of " + command.refused_variable + " holds a NUL character; the program was not started";
  } else if (command.argv.empty()) {
    error = "No program to run";
  } else if (RunProgram(command.argv, command.work_folder, no_wait, &error)) {
    WriteLog(ts, " Success");
    return;
  }
  WriteLog(ts, " [Error] " + error + " ");
}

// ---------------------------------------------------------------------------------------------
// Server command lists

void TzeFTPClientThread::RunServerCommands(const std::string& text) { RunServerCommands(text, std::string()); }

void TzeFTPClientThread::RunServerCommands(const std::string& text, const std::string& allowed_groups) {
  SetCounterVariables();
  const bool sftp = profiles::IsSftp(profile->protocol_type);
  for (const runner::PreparedCommand& command :
       runner::PrepareCommandList(text, variable_values, allowed_groups, sftp)) {
    if (!command.refused_variable.empty()) {
      WriteLog(log_date_time, runner::RefusedCommandLine(command));
      continue;
    }
    try {
      transport->SendCommand(command.command);
    } catch (...) {
      // A failing command never stops the list; the transport has logged it.
    }
  }
}

void TzeFTPClientThread::RunCommandListAction(const std::string& checking_line, const std::string& commands,
                                              runner::ActionText point, const std::string& starting_line,
                                              const std::string& done_line) {
  const int32_t ts = log_date_time;
  WriteLog(ts, checking_line);
  const runner::GroupSets& sets = runner::GroupSetsFor(point);
  std::string checked = commands;
  if (ApplyVariables(checked, sets.forbidden, false)) return;
  WriteLog(ts, starting_line);
  RunServerCommands(commands, sets.allowed);
  WriteLog(ts, done_line);
}
