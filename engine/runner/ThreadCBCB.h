#pragma once
// TzeFTPClientThread: the worker that runs one task profile for the engine's whole life: it waits
// for its schedule, connects, builds each rule's transfer queue, hands every queued file to the
// per-file work, runs the event actions, writes its task log and reports to the desktop program.
//
// Threads. The worker's own thread (a std::jthread started by Start()) is the only one that
// touches the profile copy, the transport's operations, the queue and the per-run fields. The
// engine host's thread only calls the "host commands" below: they store requests in atomics and
// wake the worker, which applies them at its next safe point (new settings at the schedule wait,
// a queue emptied at the file loop's head). The one call into a running transport from the host's
// thread is TBaseTransport::AbortTransfer, made under transport_mutex so that the transport is
// never freed under it. StopThread asks the worker to end and joins it.
//
// The definitions are spread over several files by subject: ThreadCBCB.cpp (construction, host
// commands, run cycle, connecting, rule loop, session end), WorkerLog.cpp (task log),
// WorkerNotify.cpp (reports to the output), WorkerSchedule.cpp (schedule waits),
// WorkerQueue.cpp (transfer queue), WorkerFileOps.cpp and its neighbours (per-file work) and
// WorkerEvents.cpp and its neighbours (variables, programs, command lists, mail, after-queue work).
//
// What the worker reports (states, progress, log lines, the explorer's moments) goes to its
// WorkerOutput (engine/runner/WorkerOutput.h), chosen by the constructor: docs/architecture.md.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ipc/Channels.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/runner/FileInHand.h"
#include "engine/runner/NotificationMail.h"
#include "engine/runner/RunVariables.h"
#include "engine/runner/TransportFactory.h"
#include "engine/runner/WorkerOutput.h"
#include "engine/transports/BaseTransport.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

class ChannelOutput;
class NotifyChannel;
class TDirMon;
class TkvCronJob;

// One queued file. A new entry has empty paths, sizes -1, times 0 and TransferMode 2.
class tTransferQueueItem {
 public:
  std::string LocalPath;              // full local file path
  int64_t LocalSize = -1;             // -1: missing or size not obtained
  platform::DateTime LocalTime;       // last-write time (local time); 0: not obtained
  std::string RemotePath;             // full remote path
  int64_t RemoteSize = -1;            // -1: not found in the listing
  platform::DateTime RemoteTime;      // time from the listing; 0: not found
  int32_t TransferMode = 2;           // 0 download, 1 upload, 2 synchronise / no transfer
  bool Transferred = false;           // this run moved the file completely (set by the per-file work)
  // Whether the file was seen on each side. "Present on one side only" is decided from these, never
  // from a size of -1 or a time of 0. A side whose listing failed is never reached: such a folder
  // queues nothing.
  bool LocalExists = false;
  bool RemoteExists = false;
  // Another entry's local or remote path differs from this one's only in letter case: where a
  // disk or server ignores case the two are one file, so neither source is deleted.
  bool DestinationCaseTwin = false;
};

// One subfolder waiting to be scanned by the queue builder (folder path + "/" + the file mask).
class TtmpFTPDirsListItem {
 public:
  std::string RemoteFolder;
  std::string LocalFolder;
  // The remote side is known not to exist (absent from a listing that succeeded): an empty remote
  // listing for it is a fact, not a failure.
  bool RemoteAbsent = false;
};

using TransferQueue = std::vector<std::unique_ptr<tTransferQueueItem>>;

// The values of the rule in hand, taken once when the rule starts (rule loop) and handed to the
// per-file work and the after-queue work.
struct RuleWorkingValues {
  profiles::CustomFtpRule* rule = nullptr;
  int32_t rule_index = 0;
  std::string remote_path;                 // the rule's absolute remote path
  int32_t rule_mode = 0;                   // RuleMode
  int32_t dest_exists_action = 0;          // DestExistsAction
  bool delete_source = false;              // del_after_upload
  bool delete_without_compare = false;     // no_compare_before_delete_source
  bool run_program_after_file = false;     // run_after_complete
  std::string after_file_program;          // run_after_complete_param
  std::string after_file_params;           // run_after_complete_param2
  bool program_after_all_only = false;     // run_after_complete_param3
  bool run_commands_after_file = false;    // run_ftp_script_after_complete
  bool commands_after_all_only = false;    // run_ftp_script_after_complete_param1
};

// Kinds of the notification channel's record (engine/ipc).
using GuiNotifyKind = ipc::NotifyKind;
using ipc::nkClearLog;
using ipc::nkEngineStopped;
using ipc::nkProgress;
using ipc::nkTaskState;
using ipc::nkTaskSummary;

class TzeFTPClientThread {
 public:
  // An engine task (not yet running): runs `profile` (with its rules) on its schedule for the
  // engine's whole life, keeps its task log in data_folder + "LOG/" and reports on `channel`
  // (owned by the engine's manager, outlives the worker). The clock drives every wait and pause;
  // `transports` makes each run's transport (empty: the real ones).
  TzeFTPClientThread(int32_t task_index, const profiles::CustomFtpServer& profile,
                     const std::string& data_folder, NotifyChannel& channel,
                     platform::Clock& clock = platform::SystemClock(),
                     runner::TransportFactory transports = {});
  // An explorer transfer for the desktop program (not yet running): `profile`'s connection
  // without its rules; the caller adds the rules to `profile` (the worker's copy) and sets
  // edit_mode before Start. Start makes one run at once, then the thread ends. It writes no task
  // log and sends no record: everything goes to `output` (owned by the caller, outlives the worker).
  TzeFTPClientThread(const profiles::CustomFtpServer& profile, WorkerOutput& output,
                     platform::Clock& clock = platform::SystemClock(),
                     runner::TransportFactory transports = {});
  // Stops the thread (as StopThread) and frees what the worker owns.
  ~TzeFTPClientThread();
  TzeFTPClientThread(const TzeFTPClientThread&) = delete;
  TzeFTPClientThread& operator=(const TzeFTPClientThread&) = delete;

  // Starts the thread ("resume" after construction).
  void Start();
  // True while the thread runs.
  bool Running() const { return thread_running_.load(); }

  // ---- Host commands (engine host's thread) ----
  // Commands 12, 14, 18: takes a copy of the profile; the worker uses it from its next wait.
  void ApplySettings(const profiles::CustomFtpServer& profile);
  // Command 20: 9 requests a stop of the run; any other value is stored as the task state.
  void SetStateCommand(int32_t value);
  // Command 22: breaks off the running transfer or listing.
  void AbortTransfer();
  // Command 16 and engine shutdown: breaks off what runs, ends the thread and waits for it.
  void StopThread();
  // The first half of StopThread, without the wait: lets an owner stop many workers together
  // before joining each.
  void RequestStop();
  // Command 15 (class-wide value).
  void SetSelectedTask(int32_t index);
  // Command 18, after ApplySettings.
  void SetRunNow(bool value);
  // Command 25.
  int32_t GetTaskState() const { return server_status.load(); }
  // Engine start and command 26: the file types sent as text ("." + each entry).
  static void SetExtensionList(const std::vector<std::string>& extensions);
  // Whether ".ext" (with its dot, any letter case) is in the extension list.
  static bool IsTextExtension(const std::string& dotted_extension);

  // ---- Fields (worker thread unless marked atomic) ----
  std::unique_ptr<profiles::CustomFtpServer> profile;  // the worker's own copy
  std::atomic<int32_t> task_index{0};  // row index; written by the host on 16, 17, 19
  bool edit_mode = false;  // explorer transfers only: a download is handed back for editing
  std::atomic<bool> service_mode{false};
  std::atomic<bool> run_now{false};
  std::atomic<bool> abort_requested{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> restart_wait{false};
  std::atomic<int32_t> pause_after_run{0};
  // The task state (TaskState). This atomic is the task's state; profile->server_status is not
  // read during a run.
  std::atomic<int32_t> server_status{11};

  std::unique_ptr<TBaseTransport> transport;  // none between runs
  std::mutex transport_mutex;  // held to create or free the transport and for host-side aborts
  std::unique_ptr<TransferQueue> transfer_queue;  // the queue of the rule in hand; none otherwise
  int32_t rule_count = 0;
  int32_t retry_count = 20;
  int32_t retry_delay = 10;  // seconds
  int32_t files_processed = 0;
  int32_t files_succeeded = 0;
  int32_t files_failed = 0;
  bool files_transferred = false;
  platform::DateTime run_started_at;
  std::unique_ptr<TDirMon> folder_monitor;
  bool watch_event = false;
  bool cron_fired = false;
  // The last local wall minute offered to the cron jobs, as whole minutes since 1899-12-30;
  // remembered with its date so that an hourly job runs every hour.
  int64_t cron_minute = -1;
  std::string last_local_folder;
  std::string local_file;
  std::string remote_file;
  int32_t compare_mode = 0;
  bool skip_file = false;
  std::string run_summary;
  // Current values of the run variables.
  runner::RunVariables variable_values;
  std::string mail_to;
  std::string mail_subject;
  std::string mail_body;
  std::string mail_attachment;
  runner::SmtpSettings smtp;

  // Run and rule values.
  bool use_mdtm = true;
  bool to_lower = false;
  bool to_upper = false;
  bool append_mode = false;
  bool chmod = false;
  int32_t chmod_value = 0;
  std::string md5_command;
  bool compare_by_time = false;
  int32_t time_tolerance = 10;  // seconds
  // Source subfolders that the queue builder scanned, each before its parent; present only for a
  // rule with sync_subfolder_level > 0 and delete_source_sub_folders set.
  std::unique_ptr<std::deque<std::string>> source_folder_list;
  // A folder of the rule could not be listed: the rule counts as failed and the after-queue work
  // must not delete anything on the strength of this queue.
  bool rule_listing_failed = false;

  // Values of the file in hand.
  platform::DateTime remote_time;
  platform::DateTime local_file_time;
  platform::DateTime source_file_time;
  bool need_transfer = true;

  // Replaces the transport factory (before Start; empty: the real transports).
  void SetTransportFactory(runner::TransportFactory transports);

  // ---- Class-wide members ----
  static std::string data_folder;  // ends in "/"; set by an engine task's construction
  static std::atomic<int32_t> selected_task;
  static std::atomic<int32_t> log_date_time;  // non-zero: time-stamped task-log lines

  // ---- Task log (WorkerLog.cpp) ----
  void OpenLogFile();
  void CloseLogFile();
  void WriteLog(int32_t time_stamp_flag, const std::string& text);
  // Lines of the file in hand are written together when it ends (LogBatch), error lines at once,
  // and held lines after a second, so a long transfer shows what led to it.
  class LogBatch;
  void HoldLogLines(bool hold);
  void WriteHeldLogLines();  // before anything else reads the task log
  void WriteHeldLogLinesAfterASecond();
  // Renames the log to a dated ".bak" name when it is over limit_kb (0 or less: the default
  // 500 KB), keeping the newest kKeptRotatedLogs of those. WriteLog calls it too, as a run's
  // lines pass the limit, so no run can fill the disk.
  void RotateLogFile(const std::string& path, int32_t limit_kb);
  static constexpr int kKeptRotatedLogs = 10;
  // The system's text for errno: " [Error] " + text + " " + subject (as_error and errno != 0),
  // else " " + text + " " + subject. Nothing for ENOENT-like "no more files".
  void LogSystemError(const std::string& subject, bool as_error = true);
  void LogSystemError(int error_code, const std::string& subject, bool as_error);
  static std::string TextAfterLastDelimiter(const std::string& text, const std::string& delimiters);
  // data_folder + "LOG/" + server_log_file_name.
  std::string LogFilePath() const;

  // ---- Reports to the worker's output (WorkerNotify.cpp) ----
  void SendTaskState(int32_t state);
  void SendProgress(int32_t percent);
  void SendRuleSummary(int32_t task, int32_t rule_number, int32_t processed, int32_t succeeded);
  void SendClearLog();
  void ResetProgress() { SendProgress(-1); }
  void OnTransportProgress(int32_t percent) {
    WriteHeldLogLinesAfterASecond();
    SendProgress(percent);
  }
  // Reports state X unless the task is paused (2) or runs while paused (7); for X = 10 and 8 a
  // state 7 is sent again.
  void ReportRunState(int32_t state);

  // ---- Per-file work (WorkerFileOps.cpp: decision and outcome steps; WorkerCompare.cpp:
  // comparisons and file times; WorkerTransfer.cpp: destination preparation and transfer;
  // WorkerFileActions.cpp: per-file mail and after-file actions) ----
  void ProcessQueueItem(const RuleWorkingValues& values, int32_t index);
  void GetRemoteFileTime(const std::string& remote_path, platform::DateTime& time);
  // GetRemoteFileTime's work: true only when this file's MDTM reply gave a time.
  bool ReadMdtmTime(const std::string& remote_path, platform::DateTime& time);
  void PrepareLocalFolder();
  bool CompareByMd5(const std::string& command, const std::string& remote_path, const std::string& local_path);
  bool CompareBySize(int32_t rule_mode, const std::string& local_path, int64_t size);
  void GetLocalFileTime(const std::string& local_path, platform::DateTime& time);
  bool CompareByTimestamp(int32_t rule_mode, int32_t sync_type, platform::DateTime remote,
                          platform::DateTime local, bool sync_delete, const std::string& local_path,
                          const std::string& remote_path);
  bool PrepareDestination(const RuleWorkingValues& values);
  void DownloadStep(const RuleWorkingValues& values);
  void UploadStep(const RuleWorkingValues& values);
  void RecordFileOutcome();
  void SendFileMail(const RuleWorkingValues& values);
  // The rule's mail when it asks for one on a missing (5) or unavailable (6) source and this
  // rule's run found that; the rule's paths stand for the file variables.
  void SendSourceAlertMail(const profiles::CustomFtpRule& rule, const std::string& local_path,
                           const std::string& remote_path);
  void SendMailWithRuleTexts(const profiles::CustomFtpRule& rule, const std::string& local_path,
                             const std::string& remote_path);
  // What this rule's run found of its source (reset at each rule start).
  bool rule_source_missing_ = false;      // the source folder, or the one file named, is not there
  bool rule_source_unavailable_ = false;  // it could not be listed or read, or a source file is locked
  void RunAfterFileActions(const RuleWorkingValues& values);
  void DeleteSourceAfterTransfer(const RuleWorkingValues& values);
  runner::FileInHand file_in_hand;  // what the per-file steps hand on to each other
  void DecideDownload(const RuleWorkingValues& values);
  void DecideUpload(const RuleWorkingValues& values);
  void DecideSynchronise(const RuleWorkingValues& values);
  void CompareByMode(int32_t rule_mode);
  void EnsureRemoteFolder(const RuleWorkingValues& values);
  void CheckRemoteSourceLock();
  void CheckLocalSourceLock();
  // Name -> size of a remote folder's entries from a fresh listing; nullopt when it failed.
  std::optional<std::map<std::string, int64_t>> RemoteFolderEntries(const std::string& folder);
  int64_t RemoteFileSizeNow(const std::string& remote_path);  // -1: unknown or absent
  bool WillDeleteSource(const RuleWorkingValues& values) const;
  std::string FileStamp();  // local now as "yyyy-mm-dd_hh-mm-ss"
  std::string TemporaryDestinationName(const std::string& path, bool local);
  bool MakeLocalBackup(const std::string& path, const std::string& stamp);
  bool MakeRemoteBackup(const std::string& path, const std::string& stamp);
  bool StartAttempt(int32_t& attempt);  // false: no further attempt
  void CountFile();
  void FailFile();
  // A step of the file raised an error: the file counts once, as failed, also when it was
  // counted as succeeded before the error.
  void CountFileFailedAfterError();

  // ---- Variables, programs, command lists, mail, after-queue work (WorkerEvents.cpp) ----
  static void InitVariablePatterns() { runner::InitVariablePatterns(); }
  void ResetVariables();
  void SetDateVariables(platform::DateTime time);
  void SetSourceDateVariables(platform::DateTime time);
  void SetLocalFileVariables(const std::string& local_path, bool quote);
  void SetRemoteFileVariables(const std::string& remote_path, bool quote);
  bool ApplyVariables(std::string& text, const std::string& pattern, bool replace);
  bool RunProgram(const std::string& command_line, const std::string& work_folder, bool no_wait);
  // Starts argv (no shell); waits unless no_wait (a worker stop ends the wait). False and the
  // reason in `error` when it cannot start.
  bool RunProgram(const std::vector<std::string>& argv, const std::string& work_folder, bool no_wait,
                  std::string* error);
  void RunServerCommands(const std::string& text);
  // Sends a command list line by line, each line's `allowed_groups` variables filled in after the
  // split; a value holding CR, LF or NUL refuses its line (an error line), SFTP values are
  // shell-quoted.
  void RunServerCommands(const std::string& text, const std::string& allowed_groups);
  // The program action of an event point: the checking line, the check of the parameters against
  // the point's refused groups, the argument vector (words first, then values), " Running external
  // program: ...", the start, and " Success" or " [Error] " + the reason.
  void RunProgramAction(const std::string& checking_line, const std::string& program,
                        const std::string& parameters, runner::ActionText point, bool no_wait);
  // The command-list action: the checking line, the check, the starting line, the list, the done line.
  void RunCommandListAction(const std::string& checking_line, const std::string& commands,
                            runner::ActionText point, const std::string& starting_line,
                            const std::string& done_line);
  void LoadLogSettings();
  // False (after the error line) when settings.xml exists but cannot be read: the caller skips its
  // mail. The file is never rewritten from here.
  bool LoadSmtpSettings();
  void SendNotificationMail(int32_t kind = 0);
  // The attachment step of a notification mail on mail_attachment: check against the point's
  // refused groups, fill in the allowed ones (unquoted: it is a file path), " [Error] Unable to
  // locate attached file " when there is no such file (the mail goes without), and a private copy
  // for the task log. Returns the copy to pass to RemoveMailCopy after the mail ("" for none).
  std::string PrepareMailAttachment(runner::ActionText point);
  static void RemoveMailCopy(const std::string& copy);
  void FinishRuleQueue(const RuleWorkingValues& values);
  void SendRuleSummaryMail(const profiles::CustomFtpRule& rule);
  void CleanUpUploadedSources(const profiles::CustomFtpRule& rule);
  void RemoveEmptySourceFolders(const profiles::CustomFtpRule& rule);
  // Sets a local file's access and modification times; logs (detailed) " Change local file
  // timestamp to " + the time.
  void SetLocalFileTime(const std::string& path, platform::DateTime time);
  // An event action's text: checks it against the point's refused groups (an error line per
  // match; false: the action is skipped), then fills in its allowed groups.
  bool PrepareActionText(std::string& text, runner::ActionText point);

  // ---- Transfer queue (WorkerQueue.cpp) ----
  // Scans one folder level of the rule and recurses; appends to transfer_queue. depth is 0 for
  // the rule's own paths (date variables are expanded there only).
  void BuildTransferQueue(profiles::CustomFtpRule& rule, const std::string& remote_path,
                          const std::string& local_path, int32_t depth = 0,
                          bool remote_absent = false);
  // Lists a remote folder into the transport's listing with restore attempts. Returns true when
  // the listing is known (listed, or refused by the server), false when it failed or was not
  // fully understood (not asked again: it would read the same).
  bool ListRemoteFolder(const std::string& remote_folder);
  // Logs a remote entry whose kind cannot be told; the rule counts as failed.
  void LogKindUnknown(const std::string& remote_path);
  // The result of the last ListRemoteFolder: 1 listed, 0 refused by the server, -1 failed.
  int32_t last_listing_result = -1;
  void AddRemoteFileToQueue(int32_t index, const std::string& remote_folder,
                            const std::string& local_folder, const std::string& local_name,
                            profiles::CustomFtpRule& rule);
  void AddLocalFileToQueue(const std::string& local_path, const std::string& remote_folder,
                           const std::string& remote_name, profiles::CustomFtpRule& rule);
  bool FilterByExtension(profiles::CustomFtpRule& rule, const std::string& folder,
                         const std::string& name);
  bool FilterByName(profiles::CustomFtpRule& rule, const std::string& folder,
                    const std::string& name);
  bool FilterBySize(profiles::CustomFtpRule& rule, int64_t size);
  bool MatchMaskList(const std::string& list, const std::string& name, const std::string& name2);
  bool MatchMaskListSpaced(const std::string& list, const std::string& name,
                           const std::string& name2);
  bool IsFolderExcluded(const std::string& list, const std::string& folder_name);
  static std::string ExtractFileNamePart(const std::string& path);
  int64_t GetLocalFileSize(const std::string& path);
  void GetLocalFileDate(const std::string& path, platform::DateTime& time);
  // A remote name that may become one local path component: not empty, not "." or "..", no "/",
  // "\", NUL or control character.
  static bool IsSafeRemoteName(const std::string& name);
  // A name converted by the rule's to_lower / to_upper option.
  std::string ConvertNameCase(const std::string& name) const;
  bool QueueHasDestinationOf(const tTransferQueueItem& item);
  // Sets DestinationCaseTwin on the entries of the finished queue.
  void MarkDestinationCaseTwins();

  // ---- Schedule waits and watched folder (WorkerSchedule.cpp) ----
  void SetupFolderMonitor();
  void OnWatchChange(const std::string& file_name, const std::string& log_text);
  void OnCronAlert(TkvCronJob* sender);

  // ---- Waits: a pause that only the end of the thread shortens ----
  // Sleeps for `ms` on the worker's clock; false when the thread was told to end.
  bool Pause(int64_t ms);
  bool Terminated() const { return stop_source_.stop_requested(); }
  platform::Clock& clock() { return clock_; }

 private:
  // ---- What an explorer transfer leaves out of an engine task's run ----
  // Each names one difference of the two kinds of worker, fixed at construction. Where reports
  // go is not among them: that is the output's business.
  // One run at once, then the thread ends (after its pauses at the disconnect and at the end).
  bool RunsOnce() const { return explorer_transfer_; }
  // The task's event actions and mails (before connect, after login, after each file) and the
  // run's start time that their date variables take.
  bool RunsTaskActions() const { return !explorer_transfer_; }
  // The queue applies the rule's age filter and looks at a download's local destination; an
  // explorer transfer moves what its caller chose.
  bool QueueChoosesFiles() const { return !explorer_transfer_; }
  // Progress is reset after a failed file and at each rule's end and shows a resumed download's
  // start; an explorer transfer's dialog is reset when the run ends.
  bool ShowsQueueProgress() const { return !explorer_transfer_; }
  // data_folder + "LOG/" + server_log_file_name is written, and rotated after each run.
  bool KeepsTaskLog() const { return !explorer_transfer_; }
  const bool explorer_transfer_;
  std::unique_ptr<ChannelOutput> channel_output_;  // an engine task's output
  WorkerOutput& output_;
  runner::TransportFactory transports_;

  // The construction both kinds share.
  void Initialise(const profiles::CustomFtpServer& profile);
  void Execute(std::stop_token stop);
  void RunCycle();
  void Run();
  void EndOfRun();
  void PrepareRun();
  void BeforeConnectAction();
  void ConnectLoop();
  void ConnectionFailure();
  void AfterLoginAction();
  void RuleLoop();
  void ProcessRule(int32_t rule_index, const std::string& login_folder);
  void SessionEnd();
  void ScheduleWait();
  void WaitTimeWindow();
  void WaitCrontab();
  void WaitWatchFolder();
  void WaitManual();
  void WaitingRefresh();
  // The age filter's threshold: now minus (process_not_older_index + 1) days; logs its line.
  platform::DateTime AgeThreshold(const profiles::CustomFtpRule& rule);
  // Local folders being scanned, outermost first (device, inode): a link back into one of them
  // is not followed.
  std::vector<std::pair<uint64_t, uint64_t>> scan_chain_;
  // Remote folders being scanned, by the signature of their listings (WorkerQueue.cpp).
  std::vector<std::string> remote_chain_;
  class RemoteChainGuard;
  // Takes over settings that ApplySettings stored (worker thread).
  void ApplyPendingSettings();
  // Sleeps at most `max_ms` on the worker's clock, less when a host command wakes the worker.
  // False when the thread was told to end.
  bool WaitForRequest(int64_t max_ms);
  void Wake();
  // Empties the queue when a pause or stop asked for it; true when it did.
  bool TakeQueueClearRequest();

  platform::Clock& clock_;
  std::jthread thread_;
  std::stop_source stop_source_;
  std::atomic<bool> thread_running_{false};

  std::mutex settings_mutex_;
  std::unique_ptr<profiles::CustomFtpServer> pending_profile_;

  std::mutex wake_mutex_;
  std::stop_source wake_source_;

  std::atomic<bool> queue_exists_{false};
  std::atomic<bool> queue_clear_requested_{false};

  std::mutex log_mutex_;
  std::FILE* log_stream_ = nullptr;
  bool log_held_ = false;                            // lines wait in log_stream_'s buffer
  std::chrono::steady_clock::time_point log_held_since_;
  std::string log_path_;  // the task log's path; "" when the worker writes no log
  int32_t log_limit_kb_ = 0;  // the profile's server_log_max_size
  int64_t log_size_ = 0;      // bytes in the open log
  bool OpenLogLocked();

  // Time-window schedule: the last moment (time_t) up to which due runs have been taken.
  int64_t window_checked_until_ = -1;
  // The three-minute state refresh: the last moment (time_t) looked at.
  int64_t refresh_checked_until_ = -1;
  // Watched folder: a change passed the filter since the last run began.
  std::atomic<bool> watch_pending_{false};

  // The run in hand was aborted by a command (abort, pause, stop); cleared when a run starts.
  std::atomic<bool> run_aborted_{false};
  // Held by the worker to create or free folder_monitor, and by the host's thread to interrupt a
  // wait blocked on it.
  std::mutex monitor_mutex_;
  void InterruptMonitor();
  // A run has begun: from the moment the schedule wait ended until the run is over. A stop or
  // pause that comes in that time belongs to this run.
  std::atomic<bool> run_active_{false};
  // Requested by a stop command (and by the worker's end) during a run: it ends a wait on a
  // program. Guarded by transport_mutex; a new one for every run.
  std::stop_source run_stop_;
  void BeginRun();
  // Local paths this run wrote, renamed or deleted: a watched folder's changes to them are the
  // run's own and start no run. Worker thread only.
  std::set<std::string> own_local_changes_;
  void NoteOwnLocalChange(const std::string& path);
  // Takes the changes that the watched folder queued during the run, dropping the run's own.
  void DropOwnWatchChanges();
  // Files that failed, and folders that could not be listed, in the run in hand.
  int32_t run_failed_count_ = 0;
  // Texts that never reach the log (passwords, pass phrases); guarded by log_mutex_.
  std::vector<std::string> secrets_;
  void CollectSecrets();

  friend class WorkerTestAccess;
};

// Holds the task log's lines while one file is in hand; they are written when it ends, also when
// it ends by an exception.
class TzeFTPClientThread::LogBatch {
 public:
  explicit LogBatch(TzeFTPClientThread& worker) : worker_(worker) { worker_.HoldLogLines(true); }
  ~LogBatch() { worker_.HoldLogLines(false); }
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;

 private:
  TzeFTPClientThread& worker_;
};
