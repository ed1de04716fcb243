// TzeFTPClientThread: construction, host commands, the run cycle, connecting, the rule loop and
// the session end.
#include "engine/runner/ThreadCBCB.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <mutex>
#include <set>

#include "engine/profiles/ProfileCopy.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/runner/DirMon.h"
#include "engine/runner/NameLimit.h"
#include "engine/runner/NotifyChannel.h"
#include "engine/runner/QueueBuilder.h"
#include "platform/LastError.h"
#include "platform/LocalPath.h"
#include "platform/Text.h"

using profiles::CustomFtpRule;
using profiles::CustomFtpServer;

std::string TzeFTPClientThread::data_folder;
std::atomic<int32_t> TzeFTPClientThread::selected_task{0};
std::atomic<int32_t> TzeFTPClientThread::log_date_time{0};

namespace {

constexpr int32_t kPaused = profiles::tsPaused;
constexpr int32_t kRunWhilePaused = profiles::tsRunWhilePaused;

bool PausedOrRunWhilePaused(int32_t state) { return state == kPaused || state == kRunWhilePaused; }

using platform::Trim;

const std::string kStars(95, '*');

// The worker's copy of a profile (rules only with `with_rules`), with the log file name, which
// the profile copy leaves alone.
void CopyProfile(const CustomFtpServer& source, CustomFtpServer& destination, bool with_rules) {
  profiles::CopyServerProfile(source, destination, with_rules);
  destination.server_log_file_name = source.server_log_file_name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

TzeFTPClientThread::TzeFTPClientThread(int32_t task_index_arg, const CustomFtpServer& profile_arg,
                                       const std::string& data_folder_arg, NotifyChannel& channel,
                                       platform::Clock& clock, runner::TransportFactory transports)
    : explorer_transfer_(false),
      channel_output_(std::make_unique<ChannelOutput>(channel, task_index)),
      output_(*channel_output_),
      transports_(std::move(transports)),
      clock_(clock) {
  task_index = task_index_arg;
  run_now = false;
  std::string folder = data_folder_arg;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // Every worker gets the same folder; assigning it only when it changes keeps the running
  // workers' reads safe.
  if (folder != data_folder) data_folder = folder;
  // No rule reads or writes the engine's own files (servers.xml with every task's password).
  platform::SetProtectedDataFolder(folder);
  Initialise(profile_arg);
}

TzeFTPClientThread::TzeFTPClientThread(const CustomFtpServer& profile_arg, WorkerOutput& output, platform::Clock& clock,
                                       runner::TransportFactory transports)
    : explorer_transfer_(true), output_(output), transports_(std::move(transports)), clock_(clock) {
  run_now = true;
  Initialise(profile_arg);
}

void TzeFTPClientThread::Initialise(const CustomFtpServer& profile_arg) {
  if (!transports_) transports_ = runner::RealTransportFactory();
  profile = std::make_unique<CustomFtpServer>();
  // An explorer transfer's rules are its caller's.
  CopyProfile(profile_arg, *profile, !RunsOnce());
  rule_count = static_cast<int32_t>(profile->rules.size());
  server_status = profile_arg.server_status;
  abort_requested = false;
  stop_requested = false;
  selected_task = 0;
  retry_count = 20;
  retry_delay = 10;
  ReadSmtpAccount();  // the account in force from the start, for a mail after the file broke
  LoadLogSettings();
  restart_wait = false;
}

void TzeFTPClientThread::AddRule(const profiles::CustomFtpRule& rule) {
  profile->rules.push_back(rule);
  profile->server_rule_cout = static_cast<int32_t>(profile->rules.size());
  rule_count = profile->server_rule_cout;
}

void TzeFTPClientThread::SetTransportFactory(runner::TransportFactory transports) {
  transports_ = transports ? std::move(transports) : runner::RealTransportFactory();
}

TzeFTPClientThread::~TzeFTPClientThread() {
  StopThread();
  ReleaseTaskLog();
  {
    std::lock_guard<std::mutex> lock(transport_mutex);
    transport.reset();
  }
  CloseLogFile();
  {
    std::lock_guard<std::mutex> lock(monitor_mutex_);
    folder_monitor.reset();
  }
}

void TzeFTPClientThread::Start() {
  if (thread_.joinable()) return;
  thread_running_ = true;
  thread_ = std::jthread([this](std::stop_token) { Execute(stop_source_.get_token()); });
}

// ---------------------------------------------------------------------------------------------
// Host commands

void TzeFTPClientThread::ApplySettings(const CustomFtpServer& new_profile) {
  auto copy = std::make_unique<CustomFtpServer>();
  CopyProfile(new_profile, *copy, !RunsOnce());
  // The state comes with the profile at once, as the copy in place did.
  server_status = new_profile.server_status;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    pending_profile_ = std::move(copy);
  }
  restart_wait = true;
  LoadLogSettings();
  // A worker blocked on its watched folder must see the new settings now.
  InterruptMonitor();
  Wake();
}

void TzeFTPClientThread::SetStateCommand(int32_t value) {
  if (value == profiles::tsStopRequest) {
    stop_requested = true;
  } else {
    server_status = value;
  }
  pause_after_run = (value == kPaused || value == kRunWhilePaused) ? 7 : 0;
  if (value == kPaused || stop_requested) {
    std::lock_guard<std::mutex> lock(transport_mutex);
    // A run that has begun but has no transport yet (the wait just ended) is aborted too.
    if (transport || run_active_) {
      abort_requested = true;
      run_aborted_ = true;
    }
    if (stop_requested && run_active_) run_stop_.request_stop();
    if (transport) {
      try {
        transport->AbortTransfer();
      } catch (...) {
      }
    }
    // The worker empties its queue at the file loop's head; the entry in hand stays valid.
    if (queue_exists_) queue_clear_requested_ = true;
  }
  Wake();
}

void TzeFTPClientThread::AbortTransfer() {
  abort_requested = true;
  std::lock_guard<std::mutex> lock(transport_mutex);
  if (transport) {
    run_aborted_ = true;
    try {
      transport->AbortTransfer();
    } catch (...) {
    }
  }
}

void TzeFTPClientThread::StopThread() {
  if (!thread_.joinable()) return;
  RequestStop();
  thread_.join();
}

void TzeFTPClientThread::RequestStop() {
  if (!thread_.joinable()) return;
  stop_source_.request_stop();
  stop_requested = true;
  {
    std::lock_guard<std::mutex> lock(transport_mutex);
    run_stop_.request_stop();
    if (transport) {
      abort_requested = true;
      try {
        transport->AbortTransfer();
      } catch (...) {
      }
    }
  }
  InterruptMonitor();
  Wake();
}

void TzeFTPClientThread::SetSelectedTask(int32_t index) { selected_task = index; }

void TzeFTPClientThread::NoteSettingsProblem(const std::string& line) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  settings_notice_ = line;
}

void TzeFTPClientThread::WriteSettingsNotice() {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    line.swap(settings_notice_);
  }
  if (!line.empty()) WriteLog(log_date_time, line);
}

void TzeFTPClientThread::SetRunNow(bool value) {
  run_now = value;
  if (value) {
    InterruptMonitor();
  }
  Wake();
}

// ---------------------------------------------------------------------------------------------
// Waking and waiting

void TzeFTPClientThread::InterruptMonitor() {
  std::lock_guard<std::mutex> lock(monitor_mutex_);
  if (folder_monitor) folder_monitor->Interrupt();
}

void TzeFTPClientThread::Wake() {
  std::lock_guard<std::mutex> lock(wake_mutex_);
  wake_source_.request_stop();
}

bool TzeFTPClientThread::WaitForRequest(int64_t max_ms) {
  std::stop_token token;
  {
    std::lock_guard<std::mutex> lock(wake_mutex_);
    if (wake_source_.stop_requested()) {
      // A command came since the last wait: let the caller look at the flags first.
      wake_source_ = std::stop_source();
      return !Terminated();
    }
    token = wake_source_.get_token();
  }
  if (Terminated()) return false;
  // End the sleep on a host command or on the end of the thread.
  std::stop_callback on_end(stop_source_.get_token(), [this] { Wake(); });
  if (max_ms > 0) clock_.SleepUntil(clock_.SteadyNow() + std::chrono::milliseconds(max_ms), token);
  return !Terminated();
}

bool TzeFTPClientThread::Pause(int64_t ms) {
  if (Terminated()) return false;
  if (ms > 0) clock_.SleepUntil(clock_.SteadyNow() + std::chrono::milliseconds(ms), stop_source_.get_token());
  return !Terminated();
}

bool TzeFTPClientThread::TakeQueueClearRequest(RuleRun& run) {
  if (!queue_clear_requested_.exchange(false)) return false;
  FinishPendingDownloads();  // the waiting downloads' entries are in the queue
  run.queue.clear();
  return true;
}

void TzeFTPClientThread::ApplyPendingSettings() {
  std::unique_ptr<CustomFtpServer> next;
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    next = std::move(pending_profile_);
  }
  if (!next) return;
  // Moments of an old time window that passed unrun are not owed under a new one.
  const bool same_window =
      next->scheduler_type_new == profile->scheduler_type_new &&
      next->server_start_time == profile->server_start_time && next->server_stop_time == profile->server_stop_time &&
      next->scheduler_interval == profile->scheduler_interval && next->server_work_days == profile->server_work_days;
  if (!same_window) {
    window_checked_until_ = -1;
    window_grid_shift_ = {};
  }
  profile = std::move(next);
  if (schedule_fallback_) {
    schedule_fallback_ = false;
    output_.ScheduleInForce(profile->scheduler_type_new);
  }
  rule_count = static_cast<int32_t>(profile->rules.size());
  CollectSecrets();
  if (profile->scheduler_type_new == profiles::skWatchFolder) {
    SetupFolderMonitor();
  } else if (folder_monitor) {
    std::lock_guard<std::mutex> lock(monitor_mutex_);
    folder_monitor.reset();
  }
}

void TzeFTPClientThread::CollectSecrets() {
  std::vector<std::string> list;
  const CustomFtpServer& p = *profile;
  for (const std::string* s : std::initializer_list<const std::string*>{
           &p.server_user_password, &p.proxy_user_password, &p.proxy_http_user_password, &p.proxy_socks_user_password,
           &p.ssl_pem_cert_key_pwd, &p.ssl_pkc_key_pwd, &p.sftp_socks_password, &p.sftp_web_tunnel_password,
           &p.sftp_privat_key_passphrase, &smtp.smtp_password}) {
    if (s->size() < 3) continue;
    list.push_back(*s);
    // A line reaches the log with its control characters written out (WriteLog), and so does a
    // secret that holds one: it is masked in that form too.
    std::string written = platform::EscapeControlCharacters(*s, true);
    if (written != *s) list.push_back(std::move(written));
  }
  std::lock_guard<std::mutex> lock(log_mutex_);
  secrets_ = std::move(list);
  log_path_ =
      (!KeepsTaskLog() || data_folder.empty() || p.server_log_file_name.empty()) ? std::string() : LogFilePath();
  log_limit_kb_ = p.server_log_max_size;
}

// ---------------------------------------------------------------------------------------------
// The run cycle

void TzeFTPClientThread::Execute(std::stop_token) {
  while (!Terminated()) {
    bool failed = true;
    try {
      RunCycle();
      failed = false;
    } catch (const std::exception& e) {
      // No error ends the worker: it is logged and the cycle goes on.
      WriteLog(log_date_time, std::string(" [Error] Unexpected error: ") + e.what());
    } catch (...) {
      WriteLog(log_date_time, " [Error] Unexpected error.");
    }
    if (RunsOnce()) break;
    // An error that keeps coming back must not spin the worker and flood its log.
    if (failed) clock_.SleepUntil(clock_.SteadyNow() + std::chrono::seconds(5), stop_source_.get_token());
  }
  thread_running_ = false;
}

void TzeFTPClientThread::RunCycle() {
  restart_wait = true;
  ScheduleWait();
  if (Terminated()) return;
  BeginRun();
  ApplyPendingSettings();
  if (!ClaimTaskLog()) {
    std::lock_guard<std::mutex> lock(transport_mutex);
    run_active_ = false;
    return;
  }
  try {
    Run();
  } catch (const std::exception& e) {
    WriteLog(log_date_time, std::string(" [Error] Unexpected error: ") + e.what());
  } catch (...) {
    WriteLog(log_date_time, " [Error] Unexpected error.");
  }
  EndOfRun();
  ReleaseTaskLog();
}

namespace {
// The task logs of the engine tasks that run now, by path.
std::mutex running_logs_mutex;
std::set<std::string> running_logs;
}  // namespace

bool TzeFTPClientThread::ClaimTaskLog() {
  if (!KeepsTaskLog()) return true;
  const std::string log = LogFilePath();
  const int32_t row = task_index, earlier = shared_log_row_;
  std::string refusal;
  if (earlier >= 0) {
    refusal = "Task " + std::to_string(row + 1) + " is not run: task " + std::to_string(earlier + 1) +
              " has the same log file " + profile->server_log_file_name +
              ", and two tasks with one log would run over the same files. Give one of them a log file of its own.";
  } else {
    std::lock_guard<std::mutex> lock(running_logs_mutex);
    if (running_logs.insert(log).second)
      claimed_log_ = log;
    else
      refusal = "Task " + std::to_string(row + 1) + " is not run now: another task with the same log file " +
                profile->server_log_file_name + " is running.";
  }
  if (refusal.empty()) {
    log_refusal_told_.clear();
    return true;
  }
  if (refusal != log_refusal_told_) {
    log_refusal_told_ = refusal;
    const std::string line = platform::EscapeControlCharacters(refusal);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    WriteLog(log_date_time, " [Error] " + refusal);
    CloseLogFile();
  }
  return false;
}

void TzeFTPClientThread::ReleaseTaskLog() {
  if (claimed_log_.empty()) return;
  std::lock_guard<std::mutex> lock(running_logs_mutex);
  running_logs.erase(claimed_log_);
  claimed_log_.clear();
}

void TzeFTPClientThread::BeginRun() {
  // A stop or pause that came while the worker waited has nothing to stop; one that comes from
  // now on stops this run, also before its transport exists.
  std::lock_guard<std::mutex> lock(transport_mutex);
  stop_requested = false;
  abort_requested = false;
  run_aborted_ = false;
  run_stop_ = std::stop_source();
  if (Terminated()) run_stop_.request_stop();
  run_active_ = true;
}

void TzeFTPClientThread::Run() {
  PrepareRun();
  ConnectLoop();
  ResetVariables();
  if (!transport->connected) {
    NoteRunFailure();
    ConnectionFailure();
    return;
  }
  if (RunsTaskActions()) AfterLoginAction();
  RuleLoop();
  SessionEnd();
}

void TzeFTPClientThread::EndOfRun() {
  if (!ShowsQueueProgress()) ResetProgress();
  if (server_status == profiles::tsFailed) NoteRunFailure();  // a failure no file was counted for
  {
    std::lock_guard<std::mutex> lock(transport_mutex);
    transport.reset();
  }
  run_active_ = false;
  DropOwnWatchChanges();
  CloseLogFile();
  queue_exists_ = false;
  queue_clear_requested_ = false;
  if (KeepsTaskLog()) RotateLogFile(LogFilePath(), profile->server_log_max_size);
  output_.RunFinished();
  if (RunsOnce()) {
    Pause(5000);
    stop_source_.request_stop();
    return;
  }
  if (pause_after_run == 7) {
    server_status = kPaused;
    pause_after_run = 0;
    SendTaskState(kPaused);
  }
  stop_requested = false;
}

void TzeFTPClientThread::ReportRunState(int32_t state) {
  const int32_t current = server_status;
  if (!PausedOrRunWhilePaused(current)) {
    SendTaskState(state);
    server_status = state;
  } else if (current == kRunWhilePaused && (state == profiles::tsConnecting || state == profiles::tsProcessing)) {
    SendTaskState(kRunWhilePaused);
  }
}

// ---------------------------------------------------------------------------------------------
// Connecting

void TzeFTPClientThread::PrepareRun() {
  output_.RunStarting();
  use_mdtm = !profile->use_smart_compare;
  mdtm_refused = false;
  server_writes_.Forget();
  probes_left_told_.clear();
  retry_count = profile->relogin_count;
  auto made = transports_(profile->protocol_type);
  if (!made) made = std::make_unique<TBaseTransport>();
  {
    std::lock_guard<std::mutex> lock(transport_mutex);
    transport = std::move(made);
  }
  run_failed_count_ = 0;
  run_undecided_count_ = 0;
  run_failure_ = {};
  transport->on_log = [this](int32_t flag, const std::string& line) { WriteLog(flag, line); };
  runner::SetUpForServer(*transport, *profile, data_folder, log_date_time);
  transport->on_progress = [this](int32_t percent) { OnTransportProgress(percent); };
  transport->work_while_server_opens = [this](const std::function<bool()>& answered) {
    PlaceWhileServerOpens(answered);
  };
  files_transferred = false;
  run_summary.clear();
  if (task_index == selected_task) SendClearLog();
  if (RunsTaskActions()) {
    run_started_at = clock_.Now();
    if (profile->run_before_connect) BeforeConnectAction();
  }
}

void TzeFTPClientThread::BeforeConnectAction() {
  ResetVariables();
  SetDateVariables(run_started_at);
  RunProgramAction(" Before connect action. Checking parameters...", profile->run_before_connect_param1,
                   profile->run_before_connect_param2, runner::ActionText::BeforeConnectProgram,
                   profile->run_before_connect_wait_done);
}

void TzeFTPClientThread::ConnectLoop() {
  const bool sftp = profiles::IsSftp(profile->protocol_type);
  // SFTP tuning rows: {well-known, auto-adjust, text} for counters 2/4 and 3/5.
  struct Tuning {
    bool well_known;
    bool auto_adjust;
    const char* text;
  };
  static const Tuning kAutoOn{false, true, " AutoAdjustCiphers=true, UseWellKnownAlgorithms=false"};
  static const Tuning kWellKnown{true, false, " AutoAdjustCiphers=false, UseWellKnownAlgorithms=true"};
  static const Tuning kBothOff{false, false, " AutoAdjustCiphers=false, UseWellKnownAlgorithms=false"};
  Tuning first = kAutoOn, second = kWellKnown;                                      // row A
  if (profile->sftp_auto_adjust_ciphers) first = kWellKnown, second = kBothOff;     // row B
  if (profile->sftp_use_well_known_algorithms) first = kAutoOn, second = kBothOff;  // row C

  int32_t counter = 0;
  do {
    if (counter > retry_count) break;
    ++counter;
    const int32_t ts = log_date_time;
    if (stop_requested || Terminated()) {
      WriteLog(ts, " User abort connect...");
      break;
    }
    if (server_status == kPaused && abort_requested) {
      // Paused by a command after the wait ended (a run asked for while paused goes on).
      WriteLog(ts, " Pausing transfer...");
      break;
    }
    ReportRunState(profiles::tsConnecting);
    if (counter >= 2) {
      WriteLog(ts, " [Error] Connection failed.");
      WriteLog(ts, " Attempt " + std::to_string(counter - 1) + " of " + std::to_string(retry_count) +
                       " to reconnect within " + std::to_string(retry_delay) + " seconds");
      if (!Pause(int64_t(retry_delay) * 1000)) {
        WriteLog(ts, " User abort connect...");
        break;
      }
      if (sftp && counter <= 5) {
        const Tuning& row = (counter == 2 || counter == 4) ? first : second;
        WriteLog(ts, " Trying to tune SFTP settings...");
        transport->SetUseWellKnownAlgorithms(row.well_known);
        transport->SetAutoAdjustCiphers(row.auto_adjust);
        WriteLog(ts, row.text);
        WriteLog(ts, " See Profile => SFTP Option");
      }
    }
    WriteLog(0, "\n" + kStars + "\n");
    if (log_date_time != 1) WriteLog(1, " Beginning task(s) execution...");
    if (counter == 1) WriteSettingsNotice();
    bool ok = false;
    try {
      transport->Connect();
      ok = transport->connected;
    } catch (...) {
      ok = false;
    }
    if (ok) {
      if (!profile->detailed_log) WriteLog(log_date_time, " Connected.");
      ReportRunState(profiles::tsProcessing);
    } else if (!PausedOrRunWhilePaused(server_status)) {
      SendTaskState(profiles::tsFailed);
      server_status = profiles::tsFailed;
      WriteLog(log_date_time, " [Error] Connection failed.");
    }
    // Someone waits for an explorer transfer: a refused login is told at once, as trying the same
    // password again cannot help and may lock the account.
    if (!ok && RunsOnce() && transport->last_failure.kind == TransportFailureKind::kLoginRefused) break;
  } while (!transport->connected);
}

std::string TzeFTPClientThread::LocalCauseOfSessionEnd() const {
  if (!transport || transport->local_write_error == 0) return {};
  return UnableToWriteInto(transport->local_write_file, transport->local_write_error);
}

void TzeFTPClientThread::NoteRunFailure() {
  if (run_failure_.kind == TransportFailureKind::kNone && transport) run_failure_ = transport->last_failure;
}

void TzeFTPClientThread::ConnectionFailure() {
  if (abort_requested) return;
  const int32_t ts = log_date_time;
  // A session that ended over a local file that could not be written (a full disk) names that
  // first: the user must not look at the network.
  const std::string local_cause = LocalCauseOfSessionEnd();
  if (!local_cause.empty()) WriteLog(ts, " [Error] " + local_cause);
  WriteLog(ts, " Unable connect to " + profile->server_ip + ":" + std::to_string(profile->server_port));
  if (!profile->profile_is_send_email) return;
  ResetVariables();
  SetDateVariables(run_started_at);
  mail_to = profile->profile_send_to_address;
  mail_subject = profile->profile_send_to_subject;
  mail_body = profile->profile_send_to_message_body;
  mail_attachment = profile->profile_send_to_attached_file;
  variable_values.Set("result", local_cause.empty() ? transport->GetLastReplyText() : local_cause);
  // The mail names the local cause also where its text has no place for the result.
  if (!local_cause.empty() && mail_body.find("%result%") == std::string::npos) mail_body += "\n" + local_cause + "\n";
  WriteLog(ts, " Send email action. Checking parameters...");
  const bool detailed = profile->detailed_log;
  if (detailed) WriteLog(ts, " Checking subject...");
  PrepareActionText(mail_subject, runner::ActionText::ConnectionFailedMailSubject);
  if (detailed) WriteLog(ts, " Checking message...");
  PrepareActionText(mail_body, runner::ActionText::ConnectionFailedMailBody);
  if (detailed) WriteLog(ts, " Checking attach...");
  const std::string log_copy = PrepareMailAttachment(runner::ActionText::ConnectionFailedMailAttachment);
  if (LoadSmtpSettings()) SendNotificationMail(0);
  RemoveMailCopy(log_copy);
}

// ---------------------------------------------------------------------------------------------
// After login and the rule loop

void TzeFTPClientThread::AfterLoginAction() {
  if (!profile->script_before_process) return;
  ResetVariables();
  SetDateVariables(run_started_at);
  RunCommandListAction(" After login action. Checking parameters...", profile->script_before_process_param1,
                       runner::ActionText::AfterLoginCommands, " Starting after login action.",
                       " After login action done.");
}

void TzeFTPClientThread::RuleLoop() {
  const int32_t ts = log_date_time;
  if (profile->detailed_log) {
    if (profile->mask_is_case_sencitive)
      WriteLog(ts,
               " [Info] Case sensitive mask used. File.txt match to this mask - *.txt, but "
               "file.TXT doesn't match this mask.");
    else
      WriteLog(ts, " [Info] Case insensitive mask used. File.txt and file.TXT match to this mask - *.txt");
  }
  // The rule list's real size bounds the loop, whatever server_rule_cout says.
  const int32_t count = std::min<int32_t>(profile->server_rule_cout, static_cast<int32_t>(profile->rules.size()));
  // Relative remote paths start in the folder of the login, wherever a rule's work leaves the session.
  const std::string login_folder = transport->GetCurrentDir();
  PutBackProbedFiles();
  for (int32_t index = 0; index < count; ++index) {
    if (server_status == kPaused) {
      WriteLog(log_date_time, " Pausing transfer...");
      break;
    }
    if (stop_requested || Terminated()) {
      WriteLog(log_date_time, " Aborting transfer...");
      break;
    }
    ProcessRule(index, login_folder);
  }
  // The state after the loop. A run that was stopped, aborted, lost its connection, failed files
  // or left files undecided (not synchronised) is not reported as a success.
  const int32_t current = server_status;
  if (current == kRunWhilePaused) {
    server_status = kPaused;
    SendTaskState(kPaused);
  } else if (current != kPaused) {
    int32_t final_state = profiles::tsSuccess;
    if (stop_requested || Terminated())
      final_state = profiles::tsWaiting;
    else if (run_aborted_ || !transport->connected || run_failed_count_ > 0 || run_undecided_count_ > 0)
      final_state = profiles::tsFailed;
    server_status = final_state;
    SendTaskState(final_state);
  }
}

void TzeFTPClientThread::ProcessRule(int32_t rule_index, const std::string& login_folder) {
  CustomFtpRule& rule = profile->rules[rule_index];
  if (!rule.rule_state) {
    if (profile->detailed_log)
      WriteLog(log_date_time, " Task #" + std::to_string(rule.rule_number) + " is paused. Task skipped.");
    return;
  }
  if (rule.is_wait_before_run) WaitBeforeRule(rule);
  // A relative remote path starts in the login folder; when the server did not name it, the root
  // folder is not taken in its place.
  if (login_folder.empty() && (rule.ftp_server_files.empty() || rule.ftp_server_files[0] != '/')) {
    WriteLog(log_date_time, " [Error] The server did not say which folder the session is in, and the remote path \"" +
                                rule.ftp_server_files + "\" is relative. Nothing of this rule is processed.");
    ++run_failed_count_;
    return;
  }

  // Rule set-up.
  RuleRun run(rule, rule_index, std::string(), profile->xmd5_command);
  // Below the rule's own folder (its path before any variable) only its owner's links are followed.
  const std::string& local_path = rule.local_host_files;
  const std::string local_folder =
      profiles::ExtractPathToLastDelimiter(local_path.substr(0, local_path.find('%')), "/");
  const platform::LocalTreeScope local_tree(local_folder);
  // The rule's listings leave out names that no file in its local folder can take, nor any name
  // this engine makes on the server beside a local one.
  transport->listing_name_limit = std::max(runner::LocalNameLimit(local_folder), runner::kRemoteNameLimit);
  rule_run_ = &run;
  // The counters' variables and the listings' limit never outlive the run, also when an error
  // breaks it off.
  struct RuleRunEnd {
    TzeFTPClientThread& worker;
    ~RuleRunEnd() {
      worker.rule_run_ = nullptr;
      if (worker.transport) worker.transport->listing_name_limit = 0;
    }
  } rule_run_end{*this};
  ResetVariables();
  SetDateVariables(run_started_at);
  queue_clear_requested_ = false;
  queue_exists_ = true;
  transport->SetTransferType(true);
  run.remote_path = AbsoluteRemotePath(rule, login_folder);
  BeforeQueueActions(rule, run.remote_path);

  BuildTransferQueue(run, rule, run.remote_path, rule.local_host_files);
  runner::QueueBuilder::MarkDestinationCaseTwins(run.queue);
  WriteLog(log_date_time, " " + std::to_string(run.queue.size()) + " file(s) added into processing queue.");
  FileLoop(run);
  TakeQueueClearRequest(run);
  FinishRuleQueue(run);

  // Rule end.
  run_failed_count_ += run.files_failed;
  run_undecided_count_ += run.undecided_files;
  queue_exists_ = false;
  queue_clear_requested_ = false;
}

void TzeFTPClientThread::WaitBeforeRule(const CustomFtpRule& rule) {
  WriteLog(log_date_time,
           " Waiting " + std::to_string(rule.wait_before_run) + " seconds before start tasks execution...");
  for (int32_t waited = 0; rule.wait_before_run > waited; waited += 10) {
    if (!Pause(4000)) break;
    if (server_status == kPaused) {
      WriteLog(log_date_time, " Pausing transfer...");
      break;
    }
    if (!Pause(2000)) break;
    if (stop_requested) {
      WriteLog(log_date_time, " Aborting transfer...");
      break;
    }
    if (!Pause(4000)) break;
  }
  WriteLog(log_date_time, " Done");
}

std::string TzeFTPClientThread::AbsoluteRemotePath(CustomFtpRule& rule, const std::string& login_folder) {
  const bool detailed = profile->detailed_log;
  std::string remote = rule.ftp_server_files;
  if (!remote.empty() && remote[0] == '/') {
    if (detailed) WriteLog(log_date_time, " Absolute path specified.");
    return remote;
  }
  if (detailed) WriteLog(log_date_time, " Relative path specified. Transform path to absolute...");
  remote = profiles::CollapseDoubleSlashes(login_folder + "/" + remote);
  if (detailed) WriteLog(log_date_time, " Absolute path is: " + remote);
  rule.ftp_server_files = remote;
  return remote;
}

void TzeFTPClientThread::BeforeQueueActions(const CustomFtpRule& rule, const std::string& remote) {
  if (rule.run_before_queue_build) {
    RunProgramAction(" Before build transfer queue action. Checking parameters...", rule.run_before_queue_build_param,
                     rule.run_before_queue_build_param2, runner::ActionText::BeforeQueueProgram, false);
  }
  if (rule.run_ftp_script_before_build_queue && !transport->transfer_broken && !abort_requested && !stop_requested) {
    SetRemoteFileVariables(remote, false);
    RunCommandListAction(" Before build transfer queue action. Checking parameters...",
                         rule.ftp_script_text_before_build_queue, runner::ActionText::BeforeQueueCommands,
                         " Starting before build transfer queue action.", " Before build transfer queue action done.");
    SetRemoteFileVariables(remote, true);
  }
}

void TzeFTPClientThread::FileLoop(RuleRun& run) {
  transport->existing_folder.clear();
  // Downloads still waiting are put in place however the loop ends.
  struct CommitAtEnd {
    TzeFTPClientThread& worker;
    ~CommitAtEnd() {
      try {
        worker.FinishPendingDownloads();
      } catch (...) {
      }
      worker.sources_to_delete_.clear();   // kept on the server: their entries go with the queue
      worker.placing_.reset();             // cut off by a failure: the rest stay partial files
      while (worker.syncing_.Running()) {  // cut off by a failure: their copies stay partial files
        worker.syncing_.TakeOldest();
        worker.syncing_groups_.pop_front();
      }
      worker.EndDeletionSession();
      worker.pending_run_ = nullptr;
    }
  } commit_at_end{*this};
  for (int32_t index = 0; index < static_cast<int32_t>(run.queue.size()); ++index) {
    FinishPendingDownloadsWhenDue(run.queue.size() - static_cast<std::size_t>(index));
    if (TakeQueueClearRequest(run) || Terminated()) break;
    if (server_status == kPaused) {
      WriteLog(log_date_time, " Pausing transfer...");
      break;
    }
    if (stop_requested) {
      WriteLog(log_date_time, " Aborting transfer...");
      break;
    }
    LogBatch batch(*this);
    ProcessQueueItem(run, index);
  }
}

// ---------------------------------------------------------------------------------------------
// Session end

void TzeFTPClientThread::SessionEnd() {
  const int32_t ts = log_date_time;
  const bool detailed = profile->detailed_log;
  // Before-disconnect action.
  if (!stop_requested && profile->run_after_all_complete) {
    if (profile->run_after_all_complete_is_transfered && !files_transferred) {
      if (detailed) WriteLog(ts, " No files was transfered. External prog executing skipped.");
    } else {
      RunProgramAction(" Before disconnect action. Checking parameters...", profile->run_after_all_complete_param1,
                       profile->run_after_all_complete_param2, runner::ActionText::BeforeDisconnectProgram, true);
    }
  }
  // Connection check.
  if (!transport->connected) {
    NoteRunFailure();
    ConnectionFailure();
    return;
  }
  // Before-logout action.
  if (profile->script_after_process) {
    if (profile->script_after_process_param2 && !files_transferred) {
      if (detailed) WriteLog(ts, " No files was transfered. Before logout action skipped.");
    } else {
      RunCommandListAction(" Before logout action. Checking parameters...", profile->script_after_process_param1,
                           runner::ActionText::BeforeLogoutCommands, " Starting before logout action.",
                           " Before logout action done.");
    }
  }
  // Run summary.
  if (!Trim(run_summary).empty()) {
    WriteLog(ts, kStars + "\n" + run_summary + kStars + "\n");
    run_summary.clear();
  }
  // Disconnect.
  try {
    transport->Disconnect();
    if (RunsOnce()) Pause(2000);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------------
// The file types sent as text

namespace {

std::mutex extension_mutex;
std::vector<std::string> extension_list;

}  // namespace

void TzeFTPClientThread::SetExtensionList(const std::vector<std::string>& extensions) {
  std::lock_guard<std::mutex> lock(extension_mutex);
  extension_list.clear();
  for (const std::string& entry : extensions) extension_list.push_back("." + entry);
}

bool TzeFTPClientThread::IsTextExtension(const std::string& dotted_extension) {
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string wanted = lower(dotted_extension);
  std::lock_guard<std::mutex> lock(extension_mutex);
  for (const std::string& entry : extension_list)
    if (lower(entry) == wanted) return true;
  return false;
}
