#pragma once
// TBaseTransport: the one interface through which the engine and the desktop program talk to a
// remote server. TFTPTransport (FTP, FTPS) and TSFTPTransport (SFTP) implement it.
//
// Contract for every implementation:
//  - operations return results and never throw;
//  - every line goes to on_log(log_time_stamp, line), one complete line per call;
//  - a transport is used by its owner's thread only; Abort()/AbortTransfer() may come from another
//    thread and only ask the running operation to stop (it then fails on the owner's thread).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transports/TransportListing.h"
#include "net/SentBytes.h"
#include "platform/DateTime.h"

namespace profiles {
struct CustomFtpServer;
}
using profiles::CustomFtpServer;

// Log sink: (time-stamp flag, one complete line). Lines built by the transports begin with a blank.
using TTransportLogEvent = std::function<void(int32_t time_stamp_flag, const std::string& line)>;
// Progress sink: the percent of the whole file moved so far.
using TTransportProgressEvent = std::function<void(int32_t percent)>;
// Asks the user a yes/no question (caption, main text, detail text); true means Yes. An
// interactive owner (the desktop program's explorer) sets it; the engine never does.
using TTransportAskUserEvent =
    std::function<bool(const std::string& caption, const std::string& text, const std::string& detail)>;

// Whether a profile's port number names a TCP port (1 to 65535).
inline bool ValidPort(int64_t port) { return port >= 1 && port <= 65535; }

// Why a connection or a file transfer failed, as a person needs to be told it (the explorer's
// edits say it in their boxes; the log has the whole story).
enum class TransportFailureKind {
  kNone,
  kUnreachable,   // no session with the server: name unknown, connection refused or lost, time-out, proxy
  kLoginRefused,  // the server refused the user name, password or key
  kPermission,    // the server refused to read or write the file or its folder
  kNoSpace,       // the server has no room for the file (disk or quota full)
  kLocalFile,     // the file on this computer could not be read or written
  kOther,
};
struct TransportFailure {
  TransportFailureKind kind = TransportFailureKind::kNone;
  std::string detail;  // the error as the log has it (the server's reply, the system's error text)
};

class TBaseTransport {
 public:
  TBaseTransport() = default;
  TBaseTransport(const TBaseTransport&) = delete;
  TBaseTransport& operator=(const TBaseTransport&) = delete;

  // --- Public fields the owner fills in and reads ---
  bool disable_utf8 = false;  // send "OPTS UTF8 OFF" instead of "OPTS UTF8 ON" after login
  bool detailed_log = false;  // verbose transport lines (folder-creation trace, certificate log)
  int32_t last_percent = -1;  // percent of the previous progress event; -1 none
  int32_t percent = 0;        // percent of the latest progress event
  // Progress throttling is measured on the steady clock (immune to wall-clock changes and midnight).
  std::chrono::steady_clock::time_point progress_time{};
  std::chrono::steady_clock::time_point last_report_time{};
  int32_t log_time_stamp = 0;                // passed as the first argument of every on_log call
  std::atomic<bool> transfer_broken{false};  // the last transfer failed
  std::atomic<bool> connected{false};        // the session is up
  std::string forced_folder;                 // the remote folder ForceDirectories last made sure of
  std::string existing_folder;               // the remote folder ForceDirectories last found existing
  std::atomic<int64_t> transfer_size{1};     // size of the file being moved (percent denominator)
  std::atomic<int64_t> transferred{0};       // bytes moved in the current transfer (from its start offset)
  // The owner starts moving a file of `size` bytes: the progress counts from here.
  void BeginFileTransfer(int64_t size) {
    transfer_size = size;
    transferred = 0;
  }
  std::string data_folder;  // the owner's data folder, ending in "/"
  // The last listing held lines that could not be read: it failed, and asking again gives the same.
  bool listing_incomplete = false;
  // Entries whose name is longer than this many bytes are left out of every listing, so that a
  // name no local file can take is never held whole (0: none are). Each one left out is noted,
  // shortened (platform::ShortenedName), in listing_names_left_out: the first kNamesLeftOutKept
  // of them; listing_names_left_out_count counts them all.
  size_t listing_name_limit = 0;
  static constexpr size_t kNamesLeftOutKept = 10000;
  std::vector<std::string> listing_names_left_out;
  size_t listing_names_left_out_count = 0;
  // Set by UploadFile: where the attempt left the server's file. -1 when it never opened the file
  // for writing (refused before STOR/APPE, no connection); else the offset after the last byte
  // it sent on the data connection opened for it.
  int64_t upload_end = -1;
  // DownloadFile's answer for a local file it was asked to continue and left as it is.
  static constexpr int32_t kNothingToContinue = 1;
  // DownloadFile's answer for a local file it was asked to continue whose last bytes the server's
  // file does not hold at the same place (the server ignored the offset, or its file was replaced
  // by another): nothing was written to it. UploadFile's for a server file it was asked to
  // continue that does not end with the local file's bytes before that place, or whose server
  // refuses to send them: nothing was sent.
  static constexpr int32_t kNotAContinuation = 2;
  // DownloadFile's answer for a server file that is not there (gone since it was listed): the
  // session goes on.
  static constexpr int32_t kSourceGone = 550;
  // DownloadFile's answer for a server file the server refused to send without saying whether it
  // is there (FTP's 550 stands for both, and MDTM does not tell where the server refuses it): the
  // session goes on; a listing of its folder tells whether it is gone.
  static constexpr int32_t kSourceRefused = 3;
  // Set by DownloadFile when it was asked to continue a local file that holds bytes: the size of
  // the server's file it found; -1 when unknown.
  int64_t resume_source_size = -1;
  // Set by UploadFile: the local file ended before the size it had when the upload opened it (cut
  // short or rewritten meanwhile), so what went is not the file as it was at any one moment. An
  // upload sends the file's bytes up to that size only: bytes appended meanwhile are not sent.
  bool upload_source_shrank = false;
  // Set by UploadFile: the local file's bytes it read and sent, where they lie in the file and
  // their digest; once the upload is over it tells whether the file still holds them.
  net::SentBytes upload_sent;
  // Set by UploadFile when it answers kNotAContinuation because the server refused to send back
  // the bytes before the offset (a folder one may write but not read): its answer. "" when the
  // server sent them and they differ.
  std::string continuation_refusal;
  // Set by DownloadFile: the local file it could not write, and the system's error number
  // (0 when the last download had no such failure). A session that ends over it names it.
  int local_write_error = 0;
  std::string local_write_file;
  // Set by DownloadFile and UploadFile: the text (ASCII) transfer asked for went byte for byte,
  // as the file is not 8-bit text (platform::IsEightBitText).
  bool went_as_binary = false;
  // Bandwidth limit of the transfer in hand, bytes per second (0: none). The transfer loops'
  // progress calls wait so that the transfer's average rate stays within it.
  std::atomic<int64_t> rate_limit{0};
  // Asked while a transfer waits for its rate; true ends the wait at once (an abort).
  std::function<bool()> rate_wait_cancelled;
  // Local work done while the server opens a download (where this side would only wait then);
  // `answered` tells once the server has replied. It must not throw. Used where
  // OpensNextDownloadAhead says so.
  std::function<void(const std::function<bool()>& answered)> work_while_server_opens;
  TTransportLogEvent on_log;
  TTransportProgressEvent on_progress;
  // Why the last Connect, DownloadFile or UploadFile that failed did (kNone until one fails).
  TransportFailure last_failure;

  // --- The operations. Each base version does nothing and returns a neutral value. ---
  // 1 binary, 0 ASCII.
  virtual void SetTransferType(bool binary) { (void)binary; }
  virtual ~TBaseTransport() = default;
  // Copies the profile's connection settings; called once before the first Connect. Never fails;
  // files that fail to load are reported as log lines.
  virtual void ApplyServerSettings(CustomFtpServer* profile) { (void)profile; }
  virtual void SetAutoAdjustCiphers(bool value) { (void)value; }
  virtual void SetUseWellKnownAlgorithms(bool value) { (void)value; }
  // Opens the session and logs in; returns connected.
  virtual bool Connect() { return false; }
  // Opens the session again after a break; returns connected.
  virtual bool Reconnect() { return false; }
  // Sends one raw command; returns the reply code (FTP: -1 when sending failed).
  virtual int32_t SendCommand(std::string command) {
    (void)command;
    return 0;
  }
  // Whether the next download does work_while_server_opens: its data port is being opened ahead.
  virtual bool OpensNextDownloadAhead() const { return false; }
  // Asks the server these commands' replies ahead, for the same commands through SendCommand (or
  // FileSizeNow, DeleteFile) next, in the same order (FTP: one round trip for many MDTM or SIZE
  // questions, or for many DELE commands already decided on); elsewhere nothing is sent.
  // False when the session failed on the way (the replies lost, out of step or too long): the
  // session is then closed, and the FTP transport sends nothing ahead again.
  virtual bool SendCommandsAhead(const std::vector<std::string>& commands) {
    (void)commands;
    return true;
  }
  // A raw question (MDTM) for the server on `remote_path`'s download by the next DownloadFile of
  // that path, sent in the same write as the transfer's command and answered before it (FTP; one
  // round trip less per file). False where it is not asked that way: the caller asks it now.
  // DownloadFile forgets the question whether it sent it or not.
  virtual bool AskBeforeDownload(const std::string& remote_path, const std::string& question) {
    (void)remote_path;
    (void)question;
    return false;
  }
  // The reply to the question of the last DownloadFile: its code and last line, or code -1 when it
  // was not sent or not answered.
  virtual std::pair<int32_t, std::string> AnswerBeforeDownload() const { return {-1, {}}; }
  // The folder the session is in, as the server last named it; empty while that is not known (the
  // server did not name it after the session may have moved).
  virtual std::string GetCurrentDir() { return {}; }
  // Asks the server which folder the session is in, for GetCurrentDir: a raw command may have
  // moved it. Where raw commands cannot move the session (SFTP runs them apart), nothing is sent.
  virtual void LearnCurrentDir() {}
  // 0 on success, non-zero on failure (FTP: the server's reply code, -1 without a reply).
  virtual int32_t Rename(std::string old_name, std::string new_name) {
    (void)old_name;
    (void)new_name;
    return 0;
  }
  // Renames old_name over new_name, which it replaces in one step; 0 on success, else non-zero
  // and new_name as it was. The base uses Rename: FTP's rename replaces an existing file on most
  // servers and is refused by the others.
  virtual int32_t ReplaceFile(std::string old_name, std::string new_name) { return Rename(old_name, new_name); }
  // RenameOntoFreeName's answers: a file has the name new_name (nothing renamed); the server
  // would not say whether one has (nothing renamed: the caller may look in a listing).
  static constexpr int32_t kNameTaken = 4;
  static constexpr int32_t kNameNotTold = 5;
  // Renames old_name to new_name only where no file has that name, which it never replaces: 0 on
  // success, kNameTaken, kNameNotTold, else as Rename. SFTP's plain rename (protocol version 3)
  // refuses a taken name itself. FTP has no such rename (RNTO replaces a file on most servers):
  // the FTP transport asks MDTM of new_name just before RNFR and renames only on its 550 from a
  // server that answers MDTM; a file made under that name in the round trips of RNFR and RNTO is
  // still replaced. The base uses Rename.
  virtual int32_t RenameOntoFreeName(std::string old_name, std::string new_name) { return Rename(old_name, new_name); }
  // Whether the server lets this session write the file remote_path, asked without changing it
  // (neither its bytes nor its time): FTP appends nothing to it (APPE), SFTP opens it for writing
  // without creating or truncating it. A file gone meanwhile is writable (nothing there to
  // refuse; FTP may make it, empty). kUnknown when no answer came (the session failed, or the
  // server knows no such command).
  enum class WriteAnswer { kWritable, kRefused, kUnknown };
  virtual WriteAnswer MayWriteFile(std::string remote_path) {
    (void)remote_path;
    return WriteAnswer::kUnknown;
  }
  virtual int32_t GetLastReplyCode() { return 0; }
  // Makes sure the folder part of remote_file_path exists; 1 when a folder was created, else 0.
  // start_folder plays no part.
  virtual int32_t ForceDirectories(std::string start_folder, std::string remote_file_path) {
    (void)start_folder;
    (void)remote_file_path;
    return 0;
  }
  // 0 on success; kNothingToContinue when resume was asked and the local file holds bytes but
  // the server's file is not longer (or cannot be continued): the local file is left as it is,
  // resume_source_size says the server's size (-1 unknown); kNotAContinuation when the server's
  // bytes before the local file's end differ from it; kSourceGone when the server's file is not
  // there; kSourceRefused when the server refused to send it and did not tell which; else non-zero on failure (and
  // transfer_broken set). With resume a local file that holds bytes is never emptied.
  virtual int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) {
    (void)remote_path;
    (void)local_path;
    (void)resume;
    return 0;
  }
  // 0 on success; kNotAContinuation when resume was asked and the server's file does not end with
  // the local file's bytes before the offset it would be continued at (up to 4096 of them, read
  // back first), or the server refuses to send them: the server's file is left as it is; else
  // non-zero on failure (and transfer_broken set).
  virtual int32_t UploadFile(std::string local_path, std::string remote_path, bool resume, int64_t start_offset) {
    (void)local_path;
    (void)remote_path;
    (void)resume;
    (void)start_offset;
    return 0;
  }
  // True when the file was deleted; else false, the server's reply in GetLastReplyText.
  virtual bool DeleteFile(std::string remote_path) {
    (void)remote_path;
    return false;
  }
  // The file's size on the server as it is now, in bytes as stored there; -1 when the server
  // does not say.
  virtual int64_t FileSizeNow(std::string remote_path) {
    (void)remote_path;
    return -1;
  }
  // What the server tells of a file now (FileNow).
  struct FileNowAnswer {
    int64_t size = -1;  // in bytes as stored there; -1 when the server does not say
    // Its modification time as the server gives it: an MDTM reply's digits as they stand (FTP),
    // its stat's time in local time (SFTP); nullopt when the server does not say.
    std::optional<platform::DateTime> time;
    bool time_unknown_to_server = false;  // the server has no command that tells a file's time
  };
  // The file's size and, with `with_time`, its time as the server tells them now: SIZE then MDTM
  // (FTP, each answer taken where it was sent ahead), one stat (SFTP).
  virtual FileNowAnswer FileNow(std::string remote_path, bool with_time) {
    (void)with_time;
    FileNowAnswer answer;
    answer.size = FileSizeNow(std::move(remote_path));
    answer.time_unknown_to_server = true;
    return answer;
  }
  virtual bool IsResumeSupported() { return false; }
  virtual bool RemoveDir(std::string remote_folder) {
    (void)remote_folder;
    return false;
  }
  virtual void Disconnect() {}
  // 1 changed, 0 refused by the server, -1 other error (connected cleared).
  virtual int32_t ChangeDirectory(std::string remote_folder) {
    (void)remote_folder;
    return 0;
  }
  // Replaces the listing. Returns false when the listing failed or was not fully understood (a
  // line the parser could not read): the folder's content is then unknown, neither empty nor
  // complete. After a listing that was not fully understood listing_incomplete is set and the
  // listing holds the entries that were read, for display only.
  virtual bool ListDirectory(std::string folder, std::string list_command, bool use_mlsd) {
    (void)folder;
    (void)list_command;
    (void)use_mlsd;
    return false;
  }
  virtual void ClearListing() {
    listing.clear();
    listing_names_left_out.clear();
    listing_names_left_out_count = 0;
  }
  virtual void DeleteListingItem(int32_t index) {
    if (ValidIndex(index)) listing.Erase(index);
  }
  virtual std::string GetLastReplyText() { return {}; }
  // Whether an MDTM answer of 550 says "no such file" on this session: only where MDTM answered
  // with a time on it before (a server that refuses MDTM may answer 550 for every file, and one
  // that hides a file from its listing still holds it).
  virtual bool MdtmTellsGoneFiles() { return true; }
  // A time an MDTM reply gave (its digits as they stand) in local time; nullopt where the server's
  // MDTM times are in a zone not known. MDTM times are UTC (RFC 3659) unless a transport knows
  // better. `slack_minutes`, where given, tells how far off the zone may be for this file.
  virtual std::optional<platform::DateTime> MdtmTimeToLocal(const platform::DateTime& told,
                                                            int32_t* slack_minutes = nullptr) {
    if (slack_minutes) *slack_minutes = 0;
    return told.UtcToLocal();
  }
  // Whether a file written to the server now could tell the zone its times are given in more
  // closely than this session knows it (see WriteClockProbe).
  virtual bool ServerClockUnproven() { return false; }
  // Writes a small file into `folder`, reads the server's time for it against this machine's
  // clock, and removes it: the zones of the server's times as it gives them now. Asked at most
  // once a session; a file of the probe's name already there is never replaced. `record` is
  // handed the probe's path just before it is written, so that a run ended before the removal
  // leaves a file the next run knows as its own; where it answers false nothing is written.
  // False when a probe file may be left on the server (its removal failed).
  // A name of the kind WriteClockProbe writes ("quillbeck-clock-<12 hex digits>.tmp").
  static bool IsClockProbeName(const std::string& name);
  virtual bool WriteClockProbe(const std::string& folder, const std::function<bool(const std::string&)>& record) {
    (void)folder;
    (void)record;
    return true;
  }
  // Cancels the operation in progress; may be called from another thread.
  virtual void Abort() {}
  virtual bool MakeDir(std::string remote_folder) {
    (void)remote_folder;
    return false;
  }
  virtual void LogRawListing() {}
  virtual int32_t GetListingCount() { return static_cast<int32_t>(listing.size()); }
  // A folder, or a symbolic link to one. A link to a file is a file.
  virtual bool ListingItemIsDir(int32_t index) { return ValidIndex(index) && listing.IsDir(index); }
  // Neither a file nor a folder can be told (see TransportListingItem::kind_unknown).
  virtual bool ListingItemKindUnknown(int32_t index) { return ValidIndex(index) && listing.KindUnknown(index); }
  // A symbolic link, whatever it leads to.
  // A special file (see TransportListingItem::special).
  virtual bool ListingItemSpecial(int32_t index) { return ValidIndex(index) && listing.Special(index); }
  virtual bool ListingItemIsLink(int32_t index) { return ValidIndex(index) && listing.IsLink(index); }
  virtual std::string ListingItemName(int32_t index) {
    return ValidIndex(index) ? std::string(listing.Name(index)) : std::string();
  }
  virtual int64_t ListingItemSize(int32_t index) { return ValidIndex(index) ? listing.Size(index) : 0; }
  virtual platform::DateTime ListingItemTime(int32_t index) {
    return ValidIndex(index) ? listing.Time(index) : platform::DateTime();
  }
  // The entry's size is no exact byte count (see TransportListingItem::size_approximate).
  virtual bool ListingItemSizeApproximate(int32_t index) { return ValidIndex(index) && listing.SizeApproximate(index); }
  // The entry's time is a day without its time of day (see TransportListingItem::date_only).
  virtual bool ListingItemDateOnly(int32_t index) { return ValidIndex(index) && listing.DateOnly(index); }
  // The entry's time is in a zone the profile does not name (see TransportListingItem::zone_unknown).
  virtual bool ListingItemZoneUnknown(int32_t index) { return ValidIndex(index) && listing.ZoneUnknown(index); }
  // How many minutes the entry's time may be off either way (see TransportListingItem::zone_slack_minutes).
  virtual int32_t ListingItemZoneSlack(int32_t index) {
    return ValidIndex(index) ? listing.ZoneSlackMinutes(index) : 0;
  }
  virtual std::string ListingItemPermissions(int32_t index) {
    return ValidIndex(index) ? listing.Permissions(index) : std::string();
  }
  // mode's decimal digits are the octal permission digits (644 = rw-r--r--; four digits keep the
  // set-user, set-group and sticky bits). True when the server changed them; else false, the
  // server's reply in GetLastReplyText.
  virtual bool ChangeMode(std::string remote_path, int32_t mode) {
    (void)remote_path;
    (void)mode;
    return false;
  }
  // FTP: the server's reply line to the hash command (the caller extracts the digest);
  // SFTP: the digest in upper-case hex. Empty when the request failed.
  virtual std::string GetRemoteHash(std::string remote_path, std::string command) {
    (void)remote_path;
    (void)command;
    return {};
  }
  // Cancels the running transfer; may be called from another thread.
  virtual void AbortTransfer() {}

  // The listing, shared with the caller rather than copied: for owners that want it whole.
  TransportListing Listing() const { return listing; }

 protected:
  // Writes one line to the log sink.
  void Log(const std::string& line) {
    if (on_log) on_log(log_time_stamp, line);
  }
  // A download could not write its local file `path` (`error` != 0): kept for the owner.
  void NoteLocalWriteFailure(int error, const std::string& path) {
    if (error == 0) return;
    local_write_error = error;
    local_write_file = path;
  }
  // The progress rule: called by a transfer with the bytes moved so far in this transfer.
  // percent = (resume_offset + done) * 100 / transfer_size (size <= 0 counts as 1), reported
  // only when it changed and more than 3 seconds passed since the last report.
  void ReportProgress(int64_t resume_offset, int64_t done);
  // The bandwidth limit: waits until `done` bytes of the transfer in hand are within rate_limit.
  // A `done` smaller than the last one starts a new transfer.
  void WaitForRate(int64_t done);
  // The clock of the progress rule and the bandwidth limit, and the limit's sleep; tests
  // override both.
  virtual std::chrono::steady_clock::time_point SteadyNow() const { return std::chrono::steady_clock::now(); }
  virtual void RateSleep(std::chrono::steady_clock::duration duration);

  bool ValidIndex(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < listing.size(); }
  // Whether a listed entry of this name joins the listing: one longer than listing_name_limit is
  // noted among the names left out instead.
  bool TakesListedName(std::string_view name);

  TransportListing listing;

 private:
  std::chrono::steady_clock::time_point rate_start_{};
  int64_t rate_start_done_ = 0;
  int64_t rate_last_done_ = -1;
};
