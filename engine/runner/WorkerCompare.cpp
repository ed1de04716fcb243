// The worker's comparison methods (MD5 digest, size, time stamp with tolerance, files present on
// one side only) and the reading and setting of file times.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/profiles/TextHelpers.h"
#include "engine/runner/OwnFiles.h"
#include "engine/runner/ThreadCBCB.h"
#include "net/FtpClient.h"
#include "platform/LocalPath.h"

namespace {

// A path that may stand in a command line: a line break (or NUL) in it could add a command.
bool FitsInCommand(const std::string& path) {
  return path.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// MD5 of a local file's bytes as 32 lower-case hex digits; "" when the file cannot be read.
// An empty file has a digest too (d41d8cd98f00b204e9800998ecf8427e).
std::string LocalMd5Hex(const std::string& path) {
  const int fd = platform::OpenLocal(path, O_RDONLY);
  if (fd < 0) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n)) == 1;
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return {};
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

bool IsHexDigest(const std::string& token) {
  if (token.size() != 32) return false;
  for (unsigned char c : token)
    if (!std::isxdigit(c)) return false;
  return true;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

namespace runner {

std::string Md5DigestFromReply(const std::string& reply) {
  std::string rest = reply;
  // An FTP reply line: only a positive completion (2xx) carries a digest; the code is skipped so
  // that it is never taken for part of one.
  if (rest.size() >= 4 && std::isdigit(static_cast<unsigned char>(rest[0])) &&
      std::isdigit(static_cast<unsigned char>(rest[1])) && std::isdigit(static_cast<unsigned char>(rest[2])) &&
      (rest[3] == ' ' || rest[3] == '-')) {
    if (rest[0] != '2') return {};
    rest = rest.substr(4);
  }
  size_t pos = 0;
  while (pos < rest.size()) {
    while (pos < rest.size() && std::isspace(static_cast<unsigned char>(rest[pos]))) ++pos;
    size_t end = pos;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    std::string token = rest.substr(pos, end - pos);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') token = token.substr(1, token.size() - 2);
    if (IsHexDigest(token)) return token;
    pos = end;
  }
  return {};
}

std::optional<TimeSpan> RemoteTimeSpan(const FileInHand& file) {
  if (!file.remote_time_date_only && !file.remote_time_zone_unknown && file.remote_time_slack_minutes == 0)
    return std::nullopt;
  TimeSpan span{file.remote_time, file.remote_time_date_only ? file.remote_time.AddDays(1) : file.remote_time};
  if (file.remote_time_zone_unknown) {
    // The time as listed is the server's wall clock: read as UTC, then widened by every zone.
    constexpr long long kZonesMs = 14LL * 3600 * 1000;
    span.start = span.start.AddMilliseconds(-kZonesMs).UtcToLocal();
    span.end = span.end.AddMilliseconds(kZonesMs).UtcToLocal();
  } else {
    // A zone known but for its season (or for which of two readings holds).
    const long long slack_ms = file.remote_time_slack_minutes * 60000LL;
    span.start = span.start.AddMilliseconds(-slack_ms);
    span.end = span.end.AddMilliseconds(slack_ms);
  }
  return span;
}

bool WithinTolerance(platform::DateTime a, platform::DateTime b, int32_t tolerance_seconds) {
  const long long difference_ms =
      std::llabs(std::llround((a.Value() - b.Value()) * platform::DateTime::kMillisecondsPerDay));
  return difference_ms <= static_cast<long long>(tolerance_seconds) * 1000;
}

std::string DateTimeText(platform::DateTime time) {
  const platform::DateTimeParts p = time.Decode();
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour, p.minute, p.second);
  return text;
}

LocalIdentity LocalIdentityOf(const std::string& path) {
  LocalIdentity identity;
  struct stat st {};
  if (platform::StatLocal(path, st) != 0) return identity;
  identity.exists = true;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  identity.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return identity;
}

Presence LocalPresence(const std::string& path) {
  struct stat st {};
  // The name itself first: where nothing has it, one look says so. A link refused on the way, or
  // one whose target is gone (a drive not mounted), does not prove the file is gone.
  if (platform::StatLocal(path, st, false) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Presence::Absent : Presence::Unknown;
  if (S_ISLNK(st.st_mode) && platform::StatLocal(path, st) != 0) return Presence::Unknown;
  return S_ISREG(st.st_mode) ? Presence::Present : Presence::Unknown;
}

}  // namespace runner

bool TzeFTPClientThread::CompareByMd5(const std::string& command, const std::string& remote_path,
                                      const std::string& local_path) {
  const std::string remote = runner::Md5DigestFromReply(transport->GetRemoteHash(remote_path, command));
  const std::string local = LocalMd5Hex(local_path);
  const bool identical = !local.empty() && !remote.empty() && SameIgnoringCase(local, remote);
  if (profile->detailed_log) WriteLog(log_date_time, " MD5 digest for " + local_path + " is " + local);
  WriteLog(log_date_time,
           identical ? " Compare files by MD5 hash: identical." : " Compare files by MD5 hash: different.");
  return identical;
}

bool TzeFTPClientThread::CompareBySize(int32_t rule_mode, const std::string& local_path, int64_t remote_size) {
  int64_t local_size = -1;
  bool identical = false;
  if (rule_mode == profiles::rmDownload) {
    const int fd = platform::OpenLocal(local_path, O_RDONLY);
    if (fd >= 0) {
      const off_t end = ::lseek(fd, 0, SEEK_END);
      ::close(fd);
      local_size = end < 0 ? -1 : static_cast<int64_t>(end);
      identical = local_size >= 0 && SizesAgree(local_path, local_size, remote_size);
    }
  } else {
    local_size = GetLocalFileSize(local_path);
    identical = SizesAgree(local_path, local_size, remote_size);
  }
  WriteLog(log_date_time, std::string(" Compare files by size: ") + (identical ? "identical" : "different") +
                              " size. Remote size: " + std::to_string(remote_size) +
                              ", Local size: " + std::to_string(local_size));
  return identical;
}

void TzeFTPClientThread::GetLocalFileTime(const std::string& local_path, platform::DateTime& time) {
  // A file that cannot be read (or is not a plain file) has no time.
  struct stat st {};
  time = platform::DateTime();
  if (platform::StatLocal(local_path, st) != 0 || !S_ISREG(st.st_mode)) return;
  const platform::LocalFd readable(platform::OpenLocal(local_path, O_RDONLY | O_NONBLOCK));
  if (!readable) return;
  time = platform::DateTime::FromTimeT(st.st_mtim.tv_sec).AddMilliseconds(st.st_mtim.tv_nsec / 1000000);
}

runner::RemoteTimeAnswer TzeFTPClientThread::AskMdtmTime(const std::string& remote_path, platform::DateTime& time,
                                                         bool* zone_unknown, int32_t* slack) {
  // MDTM is an FTP command: over SFTP it would be run in the server's shell, so it is never sent
  // there (SFTP listing times are exact).
  if (use_mdtm && !profiles::IsSftp(profile->protocol_type)) {
    const runner::RemoteTimeAnswer answer = SendMdtm(remote_path, time, zone_unknown, slack);
    if (answer != runner::RemoteTimeAnswer::Listing) return answer;
  }
  if (profile->detailed_log)
    WriteLog(log_date_time, " MDTM value taken from raw-listing: " + runner::DateTimeText(time));
  if (mdtm_refused || profiles::IsSftp(profile->protocol_type)) use_mdtm = false;
  return runner::RemoteTimeAnswer::Listing;
}

runner::RemoteTimeAnswer TzeFTPClientThread::SendMdtm(const std::string& remote_path, platform::DateTime& time,
                                                      bool* zone_unknown, int32_t* slack) {
  using runner::RemoteTimeAnswer;
  // A path that holds a line break could add a command: it is not asked, and its time is unknown.
  if (!FitsInCommand(remote_path)) return RemoteTimeAnswer::Unknown;
  transport->SetTransferType(true);
  // Asked before: this MDTM's own answer cannot be what shows that the server answers MDTM.
  const bool tells_gone = transport->MdtmTellsGoneFiles();
  const int32_t code = transport->SendCommand("MDTM " + remote_path);
  return TakeMdtmReply(remote_path, code, code == 213 ? transport->GetLastReplyText() : std::string(), tells_gone, time,
                       zone_unknown, slack);
}

runner::RemoteTimeAnswer TzeFTPClientThread::TakeMdtmReply(const std::string& remote_path, int32_t code,
                                                           const std::string& reply_text, bool tells_gone,
                                                           platform::DateTime& time, bool* zone_unknown,
                                                           int32_t* slack) {
  using runner::RemoteTimeAnswer;
  if (code == 213) {
    // Only this command's "213" reply is read; one that does not parse is no time at all.
    if (auto told = net::MdtmReplyTime(reply_text)) {
      mdtm_told_path = remote_path;
      mdtm_told = *told;
      // Where the zone of the server's MDTM times is not known, the time is taken as the server
      // gives it, as a listed time in an unknown zone is.
      int32_t zone_slack = 0;
      const std::optional<platform::DateTime> local = transport->MdtmTimeToLocal(*told, &zone_slack);
      time = local.value_or(*told);
      if (zone_unknown) *zone_unknown = !local;
      if (slack) *slack = local ? zone_slack : 0;
      return RemoteTimeAnswer::Time;
    }
    return RemoteTimeAnswer::Unknown;
  }
  // A 550 from a server that never gave a time on this session may be its refusal of MDTM: the
  // listing's time stands for this file (and MDTM stays on: a later time proves it).
  if (code == 550) return tells_gone ? RemoteTimeAnswer::Gone : RemoteTimeAnswer::Listing;
  // No reply (the connection is gone) or a transient refusal ("450 Resource busy"): no time for
  // this file now, and MDTM stays on for the others.
  if (code < 0 || (code >= 400 && code < 500)) return RemoteTimeAnswer::Unknown;
  mdtm_refused = true;
  return RemoteTimeAnswer::Listing;
}

bool TzeFTPClientThread::RemoteTimeUndecided(const RuleRun& run) {
  const runner::FileInHand& file = run.file;
  const std::optional<runner::TimeSpan> span = runner::RemoteTimeSpan(file);
  const bool both_present =
      file.item && file.item->RemoteExists && runner::LocalPresence(file.local_file) == runner::Presence::Present;
  if (!span || !both_present || file.local_file_time.Value() == 0.0 || file.remote_time.Value() == 0.0) return false;
  // Times that are the same (within the tolerance) are taken for one copy's.
  if (runner::WithinTolerance(file.remote_time, file.local_file_time, run.time_tolerance)) return false;
  const long long tolerance_ms = static_cast<long long>(run.time_tolerance) * 1000;
  return file.local_file_time >= span->start.AddMilliseconds(-tolerance_ms) &&
         file.local_file_time < span->end.AddMilliseconds(tolerance_ms);
}

void TzeFTPClientThread::AskExactRemoteTime(RuleRun& run) {
  runner::FileInHand& file = run.file;
  if (file.remote_answer != runner::RemoteTimeAnswer::Listing || !runner::RemoteTimeSpan(file) || mdtm_refused ||
      profiles::IsSftp(profile->protocol_type))
    return;
  platform::DateTime time = file.remote_time;
  bool zone_unknown = false;
  int32_t slack = 0;
  if (SendMdtm(file.remote_file, time, &zone_unknown, &slack) != runner::RemoteTimeAnswer::Time) return;
  file.remote_answer = runner::RemoteTimeAnswer::Time;
  file.remote_time_told = mdtm_told;
  TakeServerTime(file, time, zone_unknown, slack);
}

void TzeFTPClientThread::MatchOtherSeason(RuleRun& run) {
  runner::FileInHand& file = run.file;
  if (file.remote_time_zone_unknown || file.remote_time_date_only || file.remote_time_slack_minutes < 60 ||
      file.local_file_time.Value() == 0.0 ||
      runner::WithinTolerance(file.remote_time, file.local_file_time, run.time_tolerance))
    return;
  for (const int64_t hour : {-3600000LL, 3600000LL}) {
    const platform::DateTime other_season = file.remote_time.AddMilliseconds(hour);
    if (runner::WithinTolerance(other_season, file.local_file_time, run.time_tolerance))
      file.remote_time = other_season;
  }
}

// The probe is recorded as this engine's own file before it is written: a run that ends before
// removing it leaves a file that the next listing of its folder removes. Where a probe is left in
// the folder still (the server refused its removal), no other is written: each run would leave
// one more.
void TzeFTPClientThread::WriteClockProbe(const std::string& folder) {
  const std::string in_folder = folder.ends_with('/') ? folder : folder + "/";
  for (const auto& [path, made] : runner::RecordedFiles(OwnFilesFolder(), ServerPlace(), in_folder)) {
    if (!TBaseTransport::IsClockProbeName(TextAfterLastDelimiter(path, "/"))) continue;
    if (probes_left_told_.insert(in_folder).second)
      WriteLog(log_date_time, " The server's clock is not probed in " + in_folder + ": the probe " + path +
                                  " an earlier run wrote is left there.");
    return;
  }
  runner::OwnFileRecord record;
  const bool removed = transport->WriteClockProbe(folder, [&](const std::string& path) {
    if (record.Write(OwnFilesFolder(), ServerPlace(), path)) return true;
    LogSystemError(errno, OwnFilesFolder(), true);
    return false;
  });
  if (removed && record.held()) record.Finish();
}

void TzeFTPClientThread::SettleRemoteTime(RuleRun& run) {
  if (!RemoteTimeUndecided(run)) return;
  AskExactRemoteTime(run);
  // Where the server's clock is known no more closely, copies an hour apart are one copy's.
  if (!RemoteTimeUndecided(run) || mdtm_refused || !transport->ServerClockUnproven()) return MatchOtherSeason(run);
  // A file written to the server tells its clock. Only a rule that writes to the server anyway
  // writes one: never an upload rule (its folder may hand every file on), a download rule or a
  // mirror of the server's side.
  const int32_t sync_type = run.rule ? run.rule->SynchronizationType : profiles::stMirrorBoth;
  if (run.rule_mode != profiles::rmSynchronize || sync_type == profiles::stMirrorRemote) return MatchOtherSeason(run);
  WriteClockProbe(profiles::ExtractPathToLastDelimiter(run.file.remote_file, "/"));
  // The file's MDTM time, read again in the zone now known.
  runner::FileInHand& file = run.file;
  if (file.remote_answer == runner::RemoteTimeAnswer::Time && mdtm_told_path == file.remote_file) {
    int32_t slack = 0;
    if (const std::optional<platform::DateTime> local = transport->MdtmTimeToLocal(mdtm_told, &slack))
      TakeServerTime(file, *local, false, slack);
  }
  MatchOtherSeason(run);
}

void TzeFTPClientThread::TakeServerTime(runner::FileInHand& file, platform::DateTime time, bool zone_unknown,
                                        int32_t slack) {
  // A listed time of a known zone is worth more than an MDTM time of an unknown one, and one
  // known more closely than an MDTM time known less closely.
  const bool listed_known = !file.remote_time_date_only && !file.remote_time_zone_unknown;
  if (listed_known && (zone_unknown || slack > file.remote_time_slack_minutes)) return;
  file.remote_time = time;
  file.remote_time_date_only = false;
  file.remote_time_zone_unknown = zone_unknown;
  file.remote_time_slack_minutes = zone_unknown ? 0 : slack;
}

void TzeFTPClientThread::AskTimeOfSourceToDelete(RuleRun& run) {
  runner::FileInHand& file = run.file;
  if (file.remote_answer == runner::RemoteTimeAnswer::Time || mdtm_refused || profiles::IsSftp(profile->protocol_type))
    return;
  // Asked with the transfer's command, it is still answered before the server reads the file.
  if (FitsInCommand(file.remote_file) &&
      transport->AskBeforeDownload(file.remote_file, "MDTM " + file.remote_file)) {
    file.time_asked_with_download = true;
    return;
  }
  platform::DateTime time = file.remote_time;
  if (SendMdtm(file.remote_file, time) != runner::RemoteTimeAnswer::Time) return;
  // Only the digits are kept: the time the decision went by stays the listed one.
  file.remote_answer = runner::RemoteTimeAnswer::Time;
  file.remote_time_told = mdtm_told;
}

void TzeFTPClientThread::TakeTimeAskedWithDownload(RuleRun& run) {
  runner::FileInHand& file = run.file;
  if (!file.time_asked_with_download) return;
  file.time_asked_with_download = false;
  const auto [code, text] = transport->AnswerBeforeDownload();
  if (code < 0) return;  // not sent, or not answered: no time told, as when MDTM gives none
  platform::DateTime time = file.remote_time;
  if (TakeMdtmReply(file.remote_file, code, text, transport->MdtmTellsGoneFiles(), time) !=
      runner::RemoteTimeAnswer::Time)
    return;
  file.remote_answer = runner::RemoteTimeAnswer::Time;
  file.remote_time_told = mdtm_told;
}

bool TzeFTPClientThread::ReadMdtmTime(const std::string& remote_path, platform::DateTime& time) {
  return AskMdtmTime(remote_path, time) == runner::RemoteTimeAnswer::Time;
}

void TzeFTPClientThread::GetRemoteFileTime(const std::string& remote_path, platform::DateTime& time) {
  ReadMdtmTime(remote_path, time);
}

namespace {
constexpr int32_t kMostTimesAhead = 64;
}  // namespace

void TzeFTPClientThread::GetRemoteTimeForCompare(RuleRun& run) {
  runner::FileInHand& file = run.file;
  // A batch that failed closed the session: this file is asked alone, on a new one.
  if (!AskRemoteTimesAhead(run)) ReconnectForQuestion();
  platform::DateTime time = file.remote_time;
  bool zone_unknown = false;
  int32_t slack = 0;
  file.remote_answer = AskMdtmTime(file.remote_file, time, &zone_unknown, &slack);
  // The question itself lost the session: asked once more after a reconnect, never answered
  // from the listing instead.
  if (file.remote_answer == runner::RemoteTimeAnswer::Unknown && !transport->connected && ReconnectForQuestion())
    file.remote_answer = AskMdtmTime(file.remote_file, time, &zone_unknown, &slack);
  if (file.remote_answer == runner::RemoteTimeAnswer::Time) {
    file.remote_time_told = mdtm_told;
    TakeServerTime(file, time, zone_unknown, slack);
  }
}

bool TzeFTPClientThread::ReconnectForQuestion() {
  if (transport->connected) return true;
  if (abort_requested || stop_requested || Terminated()) return false;
  transport->Reconnect();
  return transport->connected;
}

bool TzeFTPClientThread::RemoteTimeServes(RuleRun& run) {
  using runner::RemoteTimeAnswer;
  runner::FileInHand& file = run.file;
  const int32_t ts = log_date_time;
  // For a file the listing did not show, "550" is the answer expected.
  if (!file.item || !file.item->RemoteExists) return true;
  if (file.remote_answer == RemoteTimeAnswer::Gone && run.rule_mode != profiles::rmUpload) {
    // Gone since the listing, or not readable: there is nothing to copy or to compare with, and
    // nothing is deleted on its account. The next listing tells what became of it.
    WriteLog(ts, " [Info] File " + file.remote_file + " is no longer on the server or cannot be read. Skip");
    file.skip_file = true;
    file.need_transfer = false;
    return false;
  }
  if (file.remote_answer == RemoteTimeAnswer::Unknown &&
      runner::LocalPresence(file.local_file) == runner::Presence::Present) {
    WriteLog(ts, " [Error] The server gave no time for " + file.remote_file +
                     ": the two copies cannot be compared. File skipped.");
    file.skip_file = true;
    file.need_transfer = false;
    FailFile(run);
    return false;
  }
  return true;
}

// A listing may leave out a file the server holds: vsftpd, ProFTPD and Pure-FTPd leave names that
// begin with "." out of a plain LIST, and servers hide names their configuration lists. Such a file
// looks present on the local side only; before that look deletes the local copy or sends it over
// the server's, the server is asked for the file by its name (an MDTM time already answered is
// that answer). A file it holds is compared with nothing, and left as it is on both sides.
bool TzeFTPClientThread::ServerHoldsUnlistedFile(RuleRun& run) {
  using runner::RemoteTimeAnswer;
  const runner::FileInHand& file = run.file;
  const bool held = file.remote_answer == RemoteTimeAnswer::Time ||
                    (file.remote_answer != RemoteTimeAnswer::Gone && transport->FileSizeNow(file.remote_file) >= 0);
  if (held)
    WriteLog(log_date_time, " [Error] File " + file.remote_file +
                                " is on the server, but the listing of its folder does not show it: the two copies "
                                "cannot be compared. Nothing deleted, file skipped.");
  return held;
}

// In the usual unattended run nothing changed, and each file's comparison waits for one MDTM
// round trip. Sent ahead, a batch of them costs one. The questions are those ReadMdtmTime asks,
// in its order; one it asks differently is simply sent (the answers ahead are then dropped).
bool TzeFTPClientThread::AskRemoteTimesAhead(RuleRun& run) {
  const int32_t index = run.file.queue_index;
  if (!use_mdtm || profiles::IsSftp(profile->protocol_type) || run.times_ahead < 2 || index < 0 ||
      index < run.times_asked_until)
    return true;
  const std::string folder = profiles::ExtractPathToLastDelimiter(run.file.remote_file, "/");
  std::vector<std::string> commands;
  int32_t next = index;
  for (; next < static_cast<int32_t>(run.queue.size()) && static_cast<int32_t>(commands.size()) < run.times_ahead;
       ++next) {
    const tTransferQueueItem& item = run.queue[static_cast<size_t>(next)];
    // A file of another folder comes after that folder's own commands; a line break is never sent.
    const std::string path = item.RemotePath();
    if (item.RemoteFolder() != folder || !FitsInCommand(path)) break;
    commands.push_back("MDTM " + path);
  }
  run.times_asked_until = next;
  transport->SetTransferType(true);
  if (transport->SendCommandsAhead(commands)) return true;
  run.times_ahead = 0;
  return false;
}

void TzeFTPClientThread::NoteCompareOutcome(RuleRun& run) {
  if (run.times_ahead == 0 || !run.file.item) return;
  run.times_ahead = run.file.item->TransferMode == 2 ? std::min(run.times_ahead * 2, kMostTimesAhead) : 1;
}

bool TzeFTPClientThread::CompareByTimestamp(RuleRun& run, int32_t rule_mode, int32_t sync_type,
                                            platform::DateTime remote, platform::DateTime local, bool sync_delete,
                                            const std::string& local_path, const std::string& remote_path) {
  const int32_t ts = log_date_time;
  runner::FileInHand& file = run.file;
  if (rule_mode == profiles::rmSynchronize) {
    // Presence comes from the listing entry and a local stat, never from a time of 0.
    file.local = runner::LocalPresence(local_path);
    file.remote = file.item && file.item->RemoteExists ? runner::Presence::Present : runner::Presence::Absent;
    if (sync_type != profiles::stMirrorBoth) {
      if (file.local == runner::Presence::Unknown) {
        // Cannot tell whether the local copy exists: nothing is deleted, nothing moves.
        WriteLog(ts, " [Error] Unable to tell whether " + local_path + " exists. Nothing deleted, file skipped.");
        file.need_transfer = false;
        return true;
      }
      const bool only_remote = file.local == runner::Presence::Absent && file.remote == runner::Presence::Present;
      const bool only_local = file.remote == runner::Presence::Absent && file.local == runner::Presence::Present;
      if (sync_type == profiles::stMirrorLocal && only_remote) {
        if (sync_delete) {
          WriteLog(ts, " [Info] File " + remote_path + " present only on remote side! Deleting...");
          try {
            if (!transport->DeleteFile(remote_path) && transport->connected)
              WriteLog(ts, " [Error] File " + remote_path +
                               " not deleted: the server refused it: " + transport->GetLastReplyText());
          } catch (...) {
          }
        } else {
          WriteLog(ts, " [Info] File " + remote_path + " present only on remote side! Skip");
        }
        file.need_transfer = false;
        return true;
      }
      if (sync_type == profiles::stMirrorRemote && only_local) {
        if (sync_delete && ServerHoldsUnlistedFile(run)) {
          FailFile(run);
        } else if (sync_delete) {
          WriteLog(ts, " [Info] File " + local_path + " present only on local side! Deleting...");
          NoteOwnLocalChange(local_path);
          platform::UnlinkLocal(local_path);
        } else {
          WriteLog(ts, " [Info] File " + local_path + " present only on local side! Skip");
        }
        file.need_transfer = false;
        return true;
      }
    }
  }
  const std::string dates =
      " Remote date: " + runner::DateTimeText(remote) + ", Local date: " + runner::DateTimeText(local);
  if (remote == local) {
    WriteLog(ts, " Compare files by timestamp: identical." + dates);
    file.need_transfer = false;
    return true;
  }
  if (runner::WithinTolerance(remote, local, run.time_tolerance)) {
    WriteLog(ts, " Compare files by timestamp: identical. The difference less than " +
                     std::to_string(run.time_tolerance) + " seconds is ignored." + dates);
    file.need_transfer = false;
    return true;
  }
  WriteLog(ts, " Compare files by timestamp: different." + dates);
  file.need_transfer = true;
  return false;
}
