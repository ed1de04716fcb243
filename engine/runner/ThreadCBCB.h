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
// WorkerQueue.cpp (transfer queue; the scan is runner::QueueBuilder's), WorkerFileOps.cpp and its
// neighbours (per-file work) and WorkerEvents.cpp and its neighbours (variables, programs, command
// lists, mail, after-queue work).
//
// A rule's run is a RuleRun, made once per rule by the rule loop and passed by reference to the
// queue, per-file and after-queue work: the rule's working values, its queue and counters, and the
// file in hand. The worker's fields are its own; the public surface is the host commands and the
// named entry points.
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
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/ipc/Channels.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/runner/DeletionSession.h"
#include "engine/runner/FileInHand.h"
#include "engine/runner/NotificationMail.h"
#include "engine/runner/OwnFiles.h"
#include "engine/runner/PendingDownloads.h"
#include "engine/runner/QueueBuilder.h"
#include "engine/runner/RuleRun.h"
#include "engine/runner/RunVariables.h"
#include "engine/runner/Schedule.h"
#include "engine/runner/SourceDeletionSteps.h"
#include "engine/runner/TransportFactory.h"
#include "engine/runner/UploadWay.h"
#include "engine/runner/WorkerOutput.h"
#include "engine/transports/BaseTransport.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

class ChannelOutput;
class NotifyChannel;
class TDirMon;
class TkvCronJob;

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
  TzeFTPClientThread(int32_t task_index, const profiles::CustomFtpServer& profile, const std::string& data_folder,
                     NotifyChannel& channel, platform::Clock& clock = platform::SystemClock(),
                     runner::TransportFactory transports = {});
  // An explorer transfer for the desktop program (not yet running): `profile`'s connection
  // without its rules; the caller adds the rules to `profile` (the worker's copy) and sets
  // edit_mode before Start. Start makes one run at once, then the thread ends. It writes no task
  // log and sends no record: everything goes to `output` (owned by the caller, outlives the worker).
  TzeFTPClientThread(const profiles::CustomFtpServer& profile, WorkerOutput& output,
                     platform::Clock& clock = platform::SystemClock(), runner::TransportFactory transports = {});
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
  // The engine could not read settings.xml: `line` goes into the task log once, at the next run
  // ("" withdraws a line not yet written).
  void NoteSettingsProblem(const std::string& line);
  // Command 25.
  int32_t GetTaskState() const { return server_status.load(); }
  // Why the last run failed: the failure of its last login attempt, or of its first file that
  // failed (kNone when nothing said why). Read on the worker's thread, from the output's RunFinished.
  const TransportFailure& RunFailure() const { return run_failure_; }
  // Engine start and command 26: the file types sent as text ("." + each entry).
  static void SetExtensionList(const std::vector<std::string>& extensions);
  // Whether ".ext" (with its dot, any letter case) is in the extension list.
  static bool IsTextExtension(const std::string& dotted_extension);
  // Commands 16, 17, 19: the task's row index.
  void SetTaskIndex(int32_t index) { task_index = index; }
  // The earlier row whose task has this task's log (a row pasted twice), or -1: while there is
  // one, this task does not run, and says so once.
  void SetSharedLogRow(int32_t row) { shared_log_row_ = row; }
  // The engine host runs as a service.
  void SetServiceMode(bool value) { service_mode = value; }
  // An explorer transfer, before Start: whether a download is handed back for editing, and the
  // rules of its one run.
  void SetEditMode(bool value) { edit_mode = value; }
  void AddRule(const profiles::CustomFtpRule& rule);
  // Replaces the transport factory (before Start; empty: the real transports).
  void SetTransportFactory(runner::TransportFactory transports);

 private:
  // ---- Fields (worker thread unless marked atomic) ----
  std::unique_ptr<profiles::CustomFtpServer> profile;  // the worker's own copy
  std::atomic<int32_t> task_index{0};                  // row index; written by the host on 16, 17, 19
  bool edit_mode = false;                              // explorer transfers only: a download is handed back for editing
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
  std::mutex transport_mutex;                 // held to create or free the transport and for host-side aborts
  int32_t rule_count = 0;
  int32_t retry_count = 20;
  int32_t retry_delay = 10;                           // seconds
  size_t queue_limit_bytes = runner::kMaxQueueBytes;  // a rule's transfer queue (QueueBuilderHost)
  bool files_transferred = false;
  platform::DateTime run_started_at;
  std::unique_ptr<TDirMon> folder_monitor;
  bool watch_event = false;
  bool cron_fired = false;
  // The last local wall minute offered to the cron jobs at fixed hours, as whole minutes since
  // 1899-12-30 (remembered with its date so that a daily job runs every day), and the last real
  // minute (minutes since the epoch) offered to the others.
  int64_t cron_minute = -1;
  int64_t cron_real_minute = -1;
  // How far steps back of the clock have moved cron_real_minute back, less what steps forward
  // have undone (milliseconds).
  int64_t cron_steps_back_ms_ = 0;
  std::string run_summary;
  // The run reads file times with MDTM until the server shows it cannot.
  bool use_mdtm = true;
  // The server refused MDTM in this run: it has none (a listed time is not asked of it again).
  bool mdtm_refused = false;
  // The last MDTM time told (its digits as they stand) and for which path: read again when the
  // zone of MDTM times becomes known more closely.
  std::string mdtm_told_path;
  platform::DateTime mdtm_told;
  // Current values of the run variables.
  runner::RunVariables variable_values;
  std::string mail_to;
  std::string mail_subject;
  std::string mail_body;
  std::string mail_attachment;
  runner::SmtpSettings smtp;
  bool smtp_in_force_ = false;  // smtp holds an account read from settings.xml

 public:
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
  void ProcessQueueItem(RuleRun& run, int32_t index);
  void GetRemoteFileTime(const std::string& remote_path, platform::DateTime& time);
  // GetRemoteFileTime's work: true only when this file's MDTM reply gave a time.
  bool ReadMdtmTime(const std::string& remote_path, platform::DateTime& time);
  // The MDTM digits of a source that its download is to delete, asked before the download where
  // the decision read none (FTP, MDTM not refused): at deletion the server's two answers for it
  // compare as they stand, where a listed time in a zone not known would allow 14 hours.
  void AskTimeOfSourceToDelete(RuleRun& run);
  // Takes the answer to the question AskTimeOfSourceToDelete sent with the download, if it did.
  void TakeTimeAskedWithDownload(RuleRun& run);
  // ReadMdtmTime's answer in full. Only a refusal of MDTM itself (5xx other than 550, or a reply
  // that is no answer) turns MDTM off for the run and leaves the listing's time (Listing).
  // `zone_unknown`, where given, tells whether a time given is in a zone not known (the server's
  // MDTM times may be on its own clock); `slack`, how far off a known zone may be for this file.
  runner::RemoteTimeAnswer AskMdtmTime(const std::string& remote_path, platform::DateTime& time,
                                       bool* zone_unknown = nullptr, int32_t* slack = nullptr);
  // One MDTM question, whatever the run's MDTM setting; Listing when the server refuses the
  // command itself (mdtm_refused is then set).
  runner::RemoteTimeAnswer SendMdtm(const std::string& remote_path, platform::DateTime& time,
                                    bool* zone_unknown = nullptr, int32_t* slack = nullptr);
  // SendMdtm's reading of an MDTM reply (its code, and the reply's line where the code is 213).
  runner::RemoteTimeAnswer TakeMdtmReply(const std::string& remote_path, int32_t code, const std::string& reply_text,
                                         bool tells_gone, platform::DateTime& time, bool* zone_unknown = nullptr,
                                         int32_t* slack = nullptr);
  // The server's own time for the file in hand, unless it tells less than its listed time.
  static void TakeServerTime(runner::FileInHand& file, platform::DateTime time, bool zone_unknown, int32_t slack);
  // Whether the file's listed remote time, which is no single moment (RemoteTimeSpan), cannot tell
  // which copy is newer.
  bool RemoteTimeUndecided(const RuleRun& run);
  // Where the file's listed remote time is no single moment, asks the server for this file's own
  // time (where it has MDTM), which then stands in its place.
  void AskExactRemoteTime(RuleRun& run);
  // Where the remote time cannot tell which copy is newer: the server's own time for the file,
  // and where that cannot either and the rule may write to the server, a probe of its clock.
  void SettleRemoteTime(RuleRun& run);
  // The transport's probe of the server's clock in `folder`, recorded as this engine's own file.
  void WriteClockProbe(const std::string& folder);
  // Copies exactly an hour apart, where the server's zone may be an hour off for this file, are
  // one copy's times read in the other half of the year: the remote time is taken as the local's.
  void MatchOtherSeason(RuleRun& run);
  // The file in hand's remote time for its comparison (run.file.remote_answer says what it is),
  // its MDTM question sent ahead with those of the next queued files of its folder while files
  // keep coming out unchanged. A question that cost the session is asked again after a reconnect.
  void GetRemoteTimeForCompare(RuleRun& run);
  // False when the batch failed (the session is then closed).
  bool AskRemoteTimesAhead(RuleRun& run);
  // Connects again after a lost session, unless the run is ending; true when connected.
  bool ReconnectForQuestion();
  // After GetRemoteTimeForCompare: false when the answer leaves the file without a decision, which
  // is then made here (skipped with its log line; a time unknown for a file on both sides fails it).
  bool RemoteTimeServes(RuleRun& run);
  // For a file its folder's listing lacks, before it is deleted locally or sent as new: true, with
  // its line, when the server answers for it by name all the same.
  bool ServerHoldsUnlistedFile(RuleRun& run);
  // After a file's decision: widens or narrows the run's window of times asked ahead.
  static void NoteCompareOutcome(RuleRun& run);
  void PrepareLocalFolder(RuleRun& run);
  // The error line of a local path of the run's files. A refusal (a link not followed, the data
  // folder) is said once a run: every file below one link meets the same.
  void LogLocalError(RuleRun& run, int error, const std::string& path);
  bool CompareByMd5(const std::string& command, const std::string& remote_path, const std::string& local_path);
  // Download: the local file's size against the listing's `remote_size`; upload: the local file's
  // size against `remote_size`.
  bool CompareBySize(int32_t rule_mode, const std::string& local_path, int64_t remote_size);
  void GetLocalFileTime(const std::string& local_path, platform::DateTime& time);
  bool CompareByTimestamp(RuleRun& run, int32_t rule_mode, int32_t sync_type, platform::DateTime remote,
                          platform::DateTime local, bool sync_delete, const std::string& local_path,
                          const std::string& remote_path);
  // Destination preparation, in its steps: source-date folder, transfer type, backup, append
  // position, bandwidth. False when the file is not to be moved.
  bool PrepareDestination(RuleRun& run);
  // The transfer with restore attempts.
  void DownloadStep(RuleRun& run);
  void UploadStep(RuleRun& run);
  void RecordFileOutcome(RuleRun& run);
  void SendFileMail(RuleRun& run);
  // The rule's mail when it asks for one on a missing (5) or unavailable (6) source and this
  // rule's run found that; the rule's paths stand for the file variables.
  void SendSourceAlertMail(const RuleRun& run, const profiles::CustomFtpRule& rule, const std::string& local_path,
                           const std::string& remote_path);
  void SendMailWithRuleTexts(const profiles::CustomFtpRule& rule, const std::string& local_path,
                             const std::string& remote_path);
  void RunAfterFileActions(RuleRun& run);
  void DeleteSourceAfterTransfer(RuleRun& run);
  // A source deletion's checks, in their order: the file was moved and its name is its own; a
  // download's local copy has the source's size (unless the rule deletes without comparing); the
  // server's file still has the size and time the download went by.
  bool SourceMayGo(const RuleRun& run);
  bool DownloadedCopyMatches(const RuleRun& run);
  // A server file as a fresh listing of its folder shows it; the listings of folders by path
  // (nullopt: the listing failed).
  struct ListedFile {
    int64_t size = -1;
    platform::DateTime time;
    bool date_only = false, zone_unknown = false;
    int32_t slack_minutes = 0;
  };
  using ListedFolders = std::map<std::string, std::optional<std::map<std::string, ListedFile>>>;
  // The server's file is still the one downloaded: its size and time asked again, or else a
  // listing of its folder, show it as the download found it. False (with its line) otherwise.
  bool SourceAsDownloaded(const RuleRun& run, ListedFolders& listed);
  void AskSourceQuestionsAhead(const RuleRun& run);
  // The moments a listed time may stand for (RemoteTimeSpan; a single moment where it names one).
  static runner::TimeSpan ListedSpan(platform::DateTime time, bool date_only, bool zone_unknown, int32_t slack_minutes);
  void DeleteDownloadedSource(const RuleRun& run);
  runner::SourceToDelete SourceOf(const RuleRun& run, const runner::FileInHand& file) const;
  runner::WriteLine LineWriter();
  bool UploadedSourceUnchanged(const TransferQueue& queue, const tTransferQueueItem& entry);
  void DecideDownload(RuleRun& run);
  void DecideUpload(RuleRun& run);
  void DecideSynchronise(RuleRun& run);
  void NoteUndecidedFile(RuleRun& run);
  // The rule's line about the files NoteUndecidedFile left (not synchronised), with what would let
  // them be compared; "" when there are none. It goes to the log, the run's summary and the
  // rule's summary mail.
  std::string UndecidedFilesLine(const RuleRun& run);
  void CompareByMode(RuleRun& run, int32_t rule_mode);
  void EnsureRemoteFolder(RuleRun& run);
  void CheckRemoteSourceLock(RuleRun& run);
  // Renames the lock probe's file back from `probe` to `name`, never over a file that took the
  // name meanwhile; true when it is back. `record` (of the rename) goes once that is settled.
  bool RenameProbedFileBack(const std::string& probe, const std::string& name, runner::OwnFileRecord& record);
  // Puts back the files that an earlier run left under the lock probe's name or a step-aside name
  // (it ended between the renames): their records tell which.
  void PutBackProbedFiles();
  void PutBackSteppedAsideFile(const std::string& aside, const std::string& name,
                               const std::map<std::string, int64_t>& entries, runner::OwnFileRecord& record);
  void CheckLocalSourceLock(RuleRun& run);
  // Name -> size of a remote folder's entries from a fresh listing; nullopt when it failed.
  std::optional<std::map<std::string, int64_t>> RemoteFolderEntries(const std::string& folder);
  std::optional<std::map<std::string, ListedFile>> RemoteFolderFiles(const std::string& folder);
  // Renames a server file to a name no file has, never over one (TBaseTransport::
  // RenameOntoFreeName); where the server does not tell, the folder's listing does.
  int32_t RenameOntoFreeRemoteName(const std::string& from, const std::string& to);
  int64_t RemoteFileSizeNow(const std::string& remote_path);  // -1: unknown or absent
  bool WillDeleteSource(const RuleRun& run) const;
  std::string FileStamp();  // local now as "yyyy-mm-dd_hh-mm-ss"
  std::string TemporaryDestinationName(const std::string& path, bool local);
  bool MakeLocalBackup(const std::string& path, const std::string& stamp);
  bool MakeRemoteBackup(const std::string& path, const std::string& stamp);
  bool StartAttempt(const RuleRun& run, int32_t& attempt);  // false: no further attempt
  void CountFile(RuleRun& run);
  void FailFile(RuleRun& run);
  // A step of the file raised an error: the file counts once, as failed, also when it was
  // counted as succeeded before the error.
  void CountFileFailedAfterError(RuleRun& run);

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
  void RunProgramAction(const std::string& checking_line, const std::string& program, const std::string& parameters,
                        runner::ActionText point, bool no_wait);
  // The command-list action: the checking line, the check, the starting line, the list, the done line.
  void RunCommandListAction(const std::string& checking_line, const std::string& commands, runner::ActionText point,
                            const std::string& starting_line, const std::string& done_line);
  void LoadLogSettings();
  // False (after the error line) when settings.xml exists but cannot be read and no account was
  // read before: the caller skips its mail. The file is never rewritten from here.
  bool LoadSmtpSettings();
  // Reads the account into smtp; false when settings.xml exists but cannot be read.
  bool ReadSmtpAccount();
  void SendNotificationMail(int32_t kind = 0);
  // The attachment step of a notification mail on mail_attachment: check against the point's
  // refused groups, fill in the allowed ones (unquoted: it is a file path), " [Error] Unable to
  // locate attached file " when there is no such file (the mail goes without), and a private copy
  // for the task log. Returns the copy to pass to RemoveMailCopy after the mail ("" for none).
  std::string PrepareMailAttachment(runner::ActionText point);
  static void RemoveMailCopy(const std::string& copy);
  void FinishRuleQueue(RuleRun& run);
  void SendRuleSummaryMail(const RuleRun& run, const profiles::CustomFtpRule& rule);
  void CleanUpUploadedSources(RuleRun& run);
  void RemoveEmptySourceFolders(RuleRun& run);
  // Sets a local file's access and modification times; logs (detailed) " Change local file
  // timestamp to " + the time.
  void SetLocalFileTime(const std::string& path, platform::DateTime time);
  // An event action's text: checks it against the point's refused groups (an error line per
  // match; false: the action is skipped), then fills in its allowed groups.
  bool PrepareActionText(std::string& text, runner::ActionText point);

  // ---- Transfer queue (WorkerQueue.cpp; the scan itself is runner::QueueBuilder's) ----
  // Builds the queue of `rule` into run.queue from its two paths.
  void BuildTransferQueue(RuleRun& run, profiles::CustomFtpRule& rule, const std::string& remote_path,
                          const std::string& local_path);
  // Lists a remote folder into the transport's listing with restore attempts. Returns true when
  // the listing is known (listed, or refused by the server), false when it failed or was not
  // fully understood (not asked again: it would read the same).
  bool ListRemoteFolder(const std::string& remote_folder);
  // The records of the files this engine makes under names of its own (runner::OwnFileRecord):
  // data_folder + "Unfinished/" ("" without a data folder), and the place of this task's server.
  std::string OwnFilesFolder() const;
  std::string ServerPlace() const;
  // Takes this engine's staged copies out of a folder's listing: no rule takes one for a user's
  // file. One that a run left behind (killed before it could remove it) is removed from the server.
  void SetAsideOwnServerFiles(const std::string& remote_folder);
  int64_t GetLocalFileSize(const std::string& path);
  // Whether a local file of `local_size` bytes and the server's copy of `remote_size` bytes agree
  // as far as sizes tell. A file that FTP moves as text may differ by its line ends: the server may
  // keep CR LF where the local file has LF, or LF where it has CR LF.
  bool SizesAgree(const std::string& local_path, int64_t local_size, int64_t remote_size);

  // ---- Schedule waits and watched folder (WorkerSchedule.cpp) ----
  void SetupFolderMonitor();
  void TellWatchArmed();  // " Watch changes in ...", once the folder's watch runs
  void OnWatchChange(const std::string& file_name, const std::string& log_text);
  void OnCronAlert(TkvCronJob* sender);

  // ---- Waits: a pause that only the end of the thread shortens ----
  // Sleeps for `ms` on the worker's clock; false when the thread was told to end.
  bool Pause(int64_t ms);
  bool Terminated() const { return stop_source_.stop_requested(); }
  platform::Clock& clock() { return clock_; }

 private:
  // The steps of PrepareDestination, DownloadStep and UploadStep (WorkerTransfer.cpp). An attempt
  // says how it ended; its Settle step decides what that end leaves behind and says whether the
  // file is done with (true) or is tried again.
  bool ExpandSourceDateFolder(RuleRun& run, bool download);
  void ChooseTransferType(runner::FileInHand& file, bool download);
  bool BackUpDestination(RuleRun& run, bool download);
  bool PrepareAppend(RuleRun& run, bool download);
  void ApplyBandwidthLimit(bool download);
  void CheckDownloadDestinationLock(RuleRun& run, int32_t attempt);
  // How an attempt ended; the Settle steps decide what each end leaves behind (WorkerTransfer.cpp).
  enum class DownloadEnd {
    Complete,             // every byte arrived (in the partial file, or after the destination's)
    Broken,               // cut short: another attempt follows
    Misplaced,            // the bytes appended did not continue the destination
    NotAContinuation,     // the server's file does not hold the destination's last bytes: nothing written
    NothingToAppend,      // the server's file is no longer than the destination
    SourceMissing,        // the server's file is not there
    DestinationReplaced,  // the destination appended to was replaced meanwhile
  };
  enum class UploadEnd {
    Complete,          // the source went whole, unchanged
    Grew,              // the source grew meanwhile: it went as it was when the attempt began
    Superseded,        // the transfer completed, but the source was rewritten meanwhile
    Cut,               // the transfer broke after the server's file was opened for writing
    NotAContinuation,  // the server's file does not end with the source's bytes there: nothing sent
    Refused,           // the server refused the destination before writing (550 or more)
    NotOpened,         // the server's file was never opened for writing
    FolderNotEntered,  // the remote folder could not be entered before STOR
  };
  // What an upload's attempts left on the server.
  struct ServerCopy {
    // An attempt found the source shrunk, replaced or rewritten while it went (a generator that
    // writes it again): from then on only an attempt that finds it unchanged completes the file.
    bool source_rewritten = false;
    // Where an overwriting upload's attempts write when the server holds a file under the
    // destination's name: the new copy takes the name only once complete, so a cut or superseded
    // attempt leaves the server's file be.
    std::string staging;
    // A file this run wrote that is not to stay (a cut copy, a copy of a source that changed while
    // it went, or a staged copy that could not take the destination's name), and the offset after
    // the last byte sent there.
    std::string stray;
    int64_t stray_end = -1;
    bool stray_whole = false;  // the staged copy, complete
    int64_t staged_end = -1;   // the offset after the complete staged copy's last byte
    // The record of the staged copy, held while the server may hold it (written before each
    // attempt that writes there).
    std::shared_ptr<runner::OwnFileRecord> staging_record;
    // How the copy reaches the destination (ChooseUploadWay).
    runner::UploadWay way = runner::UploadWay::kDirect;
  };
  bool OpenPartialFile(RuleRun& run);
  // "Unable to write into local folder <the path's folder>/: <the error's text>".
  static std::string UnableToWriteInto(const std::string& path, int error);
  // A full local disk (or spent quota) stops the rule's downloads: the files left fail at once.
  bool StopDownloadsWhenNoRoom(RuleRun& run, int error, const std::string& path);
  bool FailDownloadWithoutRoom(RuleRun& run);
  DownloadEnd FetchDownload(RuleRun& run, int32_t attempt);
  // Whether a listing of the server file's folder, read now, shows it gone.
  bool ListedWithout(const std::string& remote_path);
  bool ContinuationOverran(const runner::FileInHand& file, const std::string& target, int64_t& server_size);
  bool SettleDownloadAttempt(RuleRun& run, DownloadEnd end);
  bool TakeCompleteDownload(RuleRun& run);
  bool ReplaceDestination(runner::FileInHand& file);
  bool KeepDownloadWrittenInPlace(RuleRun& run);
  bool CutBackAppendedBytes(const runner::FileInHand& file);
  bool DestinationAsDecided(const runner::FileInHand& file);
  void FinishDownload(RuleRun& run);
  // Downloads made durable a group at a time (WorkerTransfer.cpp). A plain download whose last
  // steps touch only local things, or the server only to delete its source, waits in
  // pending_downloads_ complete in its partial file; the group is synced once and each file put in
  // place and finished in queue order. The task-log lines said meanwhile wait with it. A group is
  // committed when full or a second old, before an error line, before anything reads the task
  // log, and when the file loop ends (also on a stop). Between files the group's sync runs beside
  // the transfers (syncing_groups_); the next group grows meanwhile, and when full starts its own
  // sync beside it. Groups are put in place in queue order, each once its sync is done; the
  // transfers wait for one only where the syncing groups hold as many descriptors as they may.
  // A rule that deletes its sources has the group's folders synced too, then the sources deleted
  // together. That talks to the server, so it happens only between files (FinishPendingDownloads):
  // a group committed elsewhere (at an error line, a progress report) leaves its sources in
  // sources_to_delete_ for the next such place. Between files, with more to come, an FTP rule's
  // group goes to a second session (DeletionSession) while the transfers go on; its lines, and
  // every line after them, wait in groups_at_session_ until the session is through with it.
  bool CanDeferDownload(const RuleRun& run) const;
  void DeferDownload(RuleRun& run);
  void CommitPendingDownloads();  // anywhere: the sources to delete wait
  void CommitPendingDownloadsWhenDue();
  void FinishPendingDownloads();  // between files: the sources are deleted too
  // `files_left`: the queue's files from here on, the one about to begin among them.
  void FinishPendingDownloadsWhenDue(std::size_t files_left = SIZE_MAX);
  enum class SourceDeletion {
    kLater,            // the server cannot be asked here
    kHere,             // on the run's own session
    kHereOrAlongside,  // on a second session where one serves, while more files come
  };
  enum class SyncWait {
    kHere,    // the group is in place on return
    kBeside,  // its sync runs beside the transfers; a later place between files puts it in place
  };
  void CommitGroup(SourceDeletion deletion, SyncWait wait = SyncWait::kHere);
  // The groups whose syncs run beside the transfers: put in place once synced (with `deletion`),
  // oldest first; with `wait`, each waited for.
  // `in_server_waits`: a group may go in place a few files at a time while the server opens the
  // next downloads (PlacingGroup).
  void PlaceSyncedGroups(SourceDeletion deletion, SyncWait wait, bool in_server_waits = false);
  void PlaceOldestGroup(SourceDeletion deletion, bool in_server_waits = false);
  bool PlacesInServerWaits() const;
  void PlaceWhileServerOpens(const std::function<bool()>& answered);
  void FinishPlacing(SourceDeletion deletion);
  void PlaceNextFiles(const std::function<bool()>& enough);
  void ReleasePlacedRecords(std::size_t end);
  void EndPlacing(SourceDeletion deletion);
  void DeleteWaitingSources();
  void EmitGroupLines(runner::CommittedFiles& files);
  void ReleaseRecordsAside(std::vector<std::shared_ptr<const void>> records);
  bool PutDownloadInPlace(RuleRun& run, int sync_error);
  void SyncGroupFolders(RuleRun& run, runner::CommittedFiles& files, std::vector<bool>& placed);
  void FinishPlacedDownload(RuleRun& run, bool placed, bool take_remote_time);
  // Runs `step` with each of the files at positions `which` in hand (its argument: the position
  // in `which`), the lines written meanwhile kept as that file's own.
  void ForEachCommittedFile(RuleRun& run, runner::CommittedFiles& files, const std::vector<std::size_t>& which,
                            const std::function<void(std::size_t)>& step);
  void ForEachCommittedFile(RuleRun& run, runner::CommittedFiles& files, const std::function<void(std::size_t)>& step);
  // Each step after the commands of its file and the next ones went to the server together.
  using CommandFor = std::function<std::vector<std::string>(const runner::FileInHand&)>;
  void StepsWithCommandsAhead(RuleRun& run, runner::CommittedFiles& files, const std::vector<std::size_t>& which,
                              const CommandFor& command, const std::function<void(std::size_t, bool)>& step);
  std::vector<std::size_t> SourcesThatMayGo(RuleRun& run, runner::CommittedFiles& files);
  void DeleteSourcesHere(RuleRun& run, runner::CommittedFiles& files, const std::vector<std::size_t>& copied);
  // Stopped, with the run's own session cut off: the sources it has not deleted stay.
  bool StoppedWithoutSession() const;
  bool SourceLeftByStop(RuleRun& run);
  bool HandSourcesAlongside(RuleRun& run, runner::CommittedFiles& files, const std::vector<std::size_t>& sources,
                            SourceDeletion deletion);
  bool HandToDeletionSession(RuleRun& run, runner::CommittedFiles& files, const std::vector<std::size_t>& copied);
  runner::DeletionSession::MakeTransport DeletionSessionTransport() const;
  // Takes the groups the deletion session is through with, oldest first: their lines are written,
  // and the sources it could not settle deleted here, or (not `between_files`) left in
  // sources_to_delete_. With `wait`, every group.
  void SettleGroupsAtSession(bool wait, bool between_files);
  void SayWhyDeletionsComeBack();
  void EndDeletionSession();
  class CommitScope;
  // Backup mode: links the destination under its backup name before the new copy replaces it.
  bool BackUpBeforeReplace(runner::FileInHand& file);
  runner::PendingDownloads pending_downloads_;
  // Local folders made for downloads whose names are not on disk yet: synced with the next group
  // (or before a file put in place on its own takes its name), not in the transfers' way.
  std::vector<std::string> unsynced_folders_;
  std::deque<runner::CommittedFiles> syncing_groups_;  // their data goes to disk on syncing_'s threads; lines held
  runner::GroupSyncs syncing_;                         // oldest first, as syncing_groups_
  bool sync_groups_beside_transfers_ = true;           // else each group is waited for where it is due
  // A synced group whose copies take their names in queue order. Where the rule keeps its sources
  // and the next download's port is opened ahead, a few of them go in place each time the server
  // opens a download (the transport's work_while_server_opens), where the worker would only wait:
  // a whole group at once held the transfers up for milliseconds. It is finished before the next
  // group starts its sync, where the server's waits end, and wherever groups are waited for.
  struct PlacingGroup {
    runner::CommittedFiles files;
    std::vector<int> sync_errors;
    std::vector<bool> placed;
    std::vector<std::shared_ptr<const void>> records;  // the files' records, let go as they are placed
    std::size_t next = 0;                              // files[0, next) went in place or failed
    std::size_t released = 0;                          // records[0, released) went aside
  };
  std::optional<PlacingGroup> placing_;       // older than the syncing groups
  runner::RecordReleases records_going_;      // the records of placed groups (ReleaseRecordsAside)
  runner::CommittedFiles sources_to_delete_;  // in place and durable; their sources wait (same run)
  struct GroupAtSession {
    runner::CommittedFiles files;      // in place and durable, their lines held
    std::vector<std::size_t> sources;  // the files whose sources the session deletes
  };
  std::deque<GroupAtSession> groups_at_session_;
  std::unique_ptr<runner::DeletionSession> deletion_session_;  // a rule opens one at most
  bool deletion_session_failure_told_ = false;
  RuleRun* pending_run_ = nullptr;  // the rule run the pending files belong to
  bool committing_downloads_ = false;
  // While a committed file is in hand: where its lines go.
  std::vector<runner::PendingDownloads::HeldLine>* file_lines_ = nullptr;
  bool PlaceRestoreAttempt(RuleRun& run);
  UploadEnd UploadAttempt(RuleRun& run, const std::string& target, ServerCopy& copy);
  bool Overwrites(const RuleRun& run) const;
  // The one place an upload's way to its destination is chosen (runner::ChooseUploadWay, from what
  // the server showed in this session in the destination's folder); a way that the server's
  // answers chose is told once a folder.
  runner::UploadWay ChooseUploadWayFor(const RuleRun& run, bool replacement_refused);
  runner::ServerWrites& ServerWritesFor(const std::string& remote_file);
  // The server's write check of the destination, as PutStagedCopyInPlace weighs it: true when it
  // refused this user the file (a check the server refuses even for our own staged copy proves nothing).
  bool WriteCheckRefuses(const std::string& destination, const ServerCopy& copy);
  bool SendOverDestination(RuleRun& run, ServerCopy& copy);
  bool ReplaceStepAside(const runner::FileInHand& file, const ServerCopy& copy);
  // The end of the name a server's file steps aside under (a lock probe's name never ends so).
  static constexpr const char* kStepAsideEnd = ".bak";
  static bool IsStepAsideName(const std::string& path);
  bool Refused(UploadEnd end);
  bool SettleUploadAttempt(RuleRun& run, UploadEnd end, const std::string& target, ServerCopy& copy);
  bool PutStagedCopyInPlace(RuleRun& run, ServerCopy& copy);
  bool PutStagedCopyUnderTemporaryName(RuleRun& run, ServerCopy& copy);
  void LeaveStagedCopyOut(ServerCopy& copy);
  bool RecordStagedCopy(ServerCopy& copy);
  // What the server showed this session of the writes it allows (reset with each run).
  runner::ServerWriteMemory server_writes_;
  // The folders where a left clock probe kept this run from writing another, told once (WriteClockProbe).
  std::set<std::string> probes_left_told_;
  void FinishUpload(RuleRun& run, const ServerCopy& copy);
  void LeaveServerCopy(const runner::FileInHand& file, const ServerCopy& copy, bool appending);
  // The result of the last ListRemoteFolder: 1 listed, 0 refused by the server, -1 failed.
  int32_t last_listing_result = -1;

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
  // The local folder and error where the session ended over a download that could not write its
  // file (a full disk); "" otherwise.
  std::string LocalCauseOfSessionEnd() const;
  void AfterLoginAction();
  void RuleLoop();
  // One rule: its wait, set-up, before-queue actions, queue, file loop and after-queue work.
  void ProcessRule(int32_t rule_index, const std::string& login_folder);
  void WaitBeforeRule(const profiles::CustomFtpRule& rule);
  // The rule's remote path made absolute (a relative one starts in the login folder).
  std::string AbsoluteRemotePath(profiles::CustomFtpRule& rule, const std::string& login_folder);
  void BeforeQueueActions(const profiles::CustomFtpRule& rule, const std::string& remote);
  void FileLoop(RuleRun& run);
  void SessionEnd();
  void ScheduleWait();
  void WaitTimeWindow();
  void WaitCrontab();
  // Offers the cron jobs the minutes up to now that they have not been offered.
  void OfferCronMinutes(const std::vector<std::unique_ptr<TkvCronJob>>& jobs, int64_t real_minute,
                        int64_t local_minute);
  void WaitWatchFolder();
  bool WatchFolderThere() const;
  // The monitor watched the profile's folder (it went away since, if it is not there).
  bool WatchedHere() const;
  // The " is gone" line, once for each time the folder goes.
  void NoteWatchFolderGone();
  // Waits for the watched folder that went away to be there again, looking at it every
  // kWatchFolderRecheckMs; false when a request (run now, new settings, the end) ends the wait.
  bool WaitForWatchFolderBack();
  static constexpr int64_t kWatchFolderRecheckMs = 1000;
  // Passes each file of the (returned) watched folder to the watch filter until one passes.
  void TakeFilesAlreadyThere();
  void WaitManual();
  void WaitingRefresh();
  // Takes over settings that ApplySettings stored (worker thread).
  void ApplyPendingSettings();
  // Sleeps at most `max_ms` on the worker's clock, less when a host command wakes the worker.
  // False when the thread was told to end.
  bool WaitForRequest(int64_t max_ms);
  void Wake();
  // Empties the queue when a pause or stop asked for it; true when it did.
  bool TakeQueueClearRequest(RuleRun& run);

  platform::Clock& clock_;
  std::jthread thread_;
  std::stop_source stop_source_;
  std::atomic<bool> thread_running_{false};
  std::atomic<int32_t> shared_log_row_{-1};
  std::string claimed_log_;       // the log this run holds among the engine's running tasks
  std::string log_refusal_told_;  // the last refusal said, so that it is said once
  // Before a run: whether it may write its task log. Two tasks of one log never run at once
  // (whatever the rows), and the later of two rows with one log never runs; a refusal is said
  // once, on stderr (the journal) and in the log.
  bool ClaimTaskLog();
  void ReleaseTaskLog();

  std::mutex settings_mutex_;
  std::unique_ptr<profiles::CustomFtpServer> pending_profile_;
  std::string settings_notice_;  // NoteSettingsProblem's line, until a run writes it
  void WriteSettingsNotice();

  std::mutex wake_mutex_;
  std::stop_source wake_source_;

  std::atomic<bool> queue_exists_{false};
  std::atomic<bool> queue_clear_requested_{false};

  std::mutex log_mutex_;
  std::FILE* log_stream_ = nullptr;
  bool log_held_ = false;  // lines wait in log_stream_'s buffer
  std::chrono::steady_clock::time_point log_held_since_;
  std::string log_path_;      // the task log's path; "" when the worker writes no log
  int32_t log_limit_kb_ = 0;  // the profile's server_log_max_size
  int64_t log_size_ = 0;      // bytes in the open log
  // A write to the log failed (a full disk), or the log could not be opened: the reason, and lines are lost until a
  // write succeeds again; the first write that does says so in the log.
  bool log_lines_lost_ = false;
  std::string log_lost_reason_;
  bool OpenLogLocked();
  // Writes out the stream's buffer; false when that failed (LogWriteFailedLocked has run).
  bool FlushLogLocked();
  // Tells the first failed write on stderr (the journal) and gives up the stream with the lines in
  // its buffer: the next line opens the log anew.
  void LogWriteFailedLocked(int error_code);
  // Lines are lost from now on for `reason` (a failed write, a log that cannot be opened): said
  // once on stderr (the journal), and in the log once it can be written again.
  void LogLinesLostLocked(const std::string& reason);
  bool WriteLostLinesNotice(int fd);
  // WriteLog's two halves: the line as the log file takes it (time stamp, secrets masked; "" when
  // the worker keeps no log), and its writing to the output and the log file.
  std::string TaskLogLine(int32_t time_stamp_flag, std::string text);
  void EmitLogLine(const std::string& text, const std::string& line);

  // Time-window schedule: the last moment (time_t) up to which due runs have been taken.
  int64_t window_checked_until_ = -1;
  // The window's grid as steps of the system clock moved it.
  schedule::GridShift window_grid_shift_;
  // The wall and steady clocks (ms) at the timed waits' last look; a difference between their
  // advances since is a step of the system clock. wall < 0: no look yet.
  int64_t clock_seen_wall_ms_ = -1;
  int64_t clock_seen_steady_ms_ = 0;
  // Looks for a step of the system clock since the last look. One of more than a minute is
  // logged and moves what the timed waits remember with it: the interval and the crontab lines
  // that are not at fixed hours keep to real time; a step back does not repeat the fixed-time
  // lines' wall times; a step forward leaves the skipped wall minutes to be offered once.
  void FollowClockStep();
  static constexpr int64_t kClockStepMs = 60000;
  // The three-minute state refresh: the last moment (time_t) looked at.
  int64_t refresh_checked_until_ = -1;
  // Watched folder: a change passed the filter since the last run began.
  std::atomic<bool> watch_pending_{false};
  // The watched folder that went away during its watch and is waited for; "" when none.
  std::string watch_folder_gone_;
  // The watched folder was missing when its wait began: the profile copy runs the time window
  // until new settings come.
  bool schedule_fallback_ = false;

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
  int32_t run_undecided_count_ = 0;  // files of this run's synchronisations left undecided
  // Why the run in hand failed (RunFailure); NoteRunFailure takes the transport's reason once.
  TransportFailure run_failure_;
  void NoteRunFailure();
  // The rule run in hand (none between rules): its counters are the values of %files_total%,
  // %files_success% and %files_failed%.
  const RuleRun* rule_run_ = nullptr;
  void SetCounterVariables();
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
