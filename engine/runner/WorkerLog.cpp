// The task log: data_folder + "LOG/" + server_log_file_name, appended to line by line, closed
// between runs and renamed to a dated ".bak" name after a run that left it over its size limit.
#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine/runner/ThreadCBCB.h"
#include "platform/AtomicFile.h"
#include "platform/LastError.h"
#include "platform/LocalPath.h"
#include "platform/Text.h"

namespace {

std::string FormatLocal(const std::tm& tm, const char* format) {
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

// A profile without a log size (older files read it as 0) gets the usual limit, never none.
constexpr int32_t kDefaultLogLimitKb = 500;

int64_t LimitBytes(int32_t limit_kb) {
  return static_cast<int64_t>(limit_kb > 0 ? limit_kb : kDefaultLogLimitKb) * 1024;
}

// Every occurrence of a secret replaced by asterisks, copying as it goes: a line made of
// nothing but the secret costs no more than any other line.
void MaskSecrets(std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    size_t pos = text.find(secret);
    if (pos == std::string::npos) continue;
    std::string masked;
    size_t from = 0;
    for (; pos != std::string::npos; pos = text.find(secret, from)) {
      masked.append(text, from, pos - from);
      masked += "********";
      from = pos + secret.size();
    }
    masked.append(text, from, std::string::npos);
    text = std::move(masked);
  }
}

// "task.log" + "." + "2026-12-12_18-30-05" + optional "_000001" + ".bak": a rotated log of path.
bool IsRotatedName(const std::string& name, const std::string& base) {
  static const std::string stamp = "dddd-dd-dd_dd-dd-dd";
  if (name.size() < base.size() + 1 + stamp.size() + 4 || name.compare(0, base.size(), base) != 0 ||
      name[base.size()] != '.' || name.compare(name.size() - 4, 4, ".bak") != 0) {
    return false;
  }
  const std::string middle = name.substr(base.size() + 1, name.size() - base.size() - 5);
  const std::string pattern = middle.size() == stamp.size() ? stamp : stamp + "_dddddd";
  if (middle.size() != pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == 'd' ? !isdigit(static_cast<unsigned char>(middle[i])) : middle[i] != pattern[i]) return false;
  }
  return true;
}

// The rotated logs of the task log `base` in the open `folder` (file names), oldest first: the names
// sort by the stamp, then by the counter of logs rotated within the same second.
std::vector<std::string> RotatedLogs(int folder, const std::string& base) {
  std::vector<std::string> rotated;
  const int listed = ::dup(folder);
  DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
  if (!entries) {
    if (listed >= 0) ::close(listed);
    return rotated;
  }
  while (const dirent* entry = ::readdir(entries))
    if (IsRotatedName(entry->d_name, base)) rotated.push_back(entry->d_name);
  ::closedir(entries);
  std::sort(rotated.begin(), rotated.end());
  return rotated;
}

// The name for a log rotated now: stamped + ".bak", or after the newest of that second
// stamped + "_" + the next counter + ".bak", so it sorts as the newest.
std::string NextRotatedName(const std::string& stamped, const std::vector<std::string>& rotated) {
  const std::string prefix = std::filesystem::path(stamped).filename().string();
  int last = -1;
  for (const std::string& name : rotated) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    last = std::max(last, name.size() == prefix.size() + 4 ? 0 : std::atoi(name.c_str() + prefix.size() + 1));
  }
  if (last < 0) return stamped + ".bak";
  char counter[16];
  std::snprintf(counter, sizeof counter, "_%06d", last + 1);
  return stamped + counter + ".bak";
}

}  // namespace

std::string TzeFTPClientThread::LogFilePath() const { return data_folder + "LOG/" + profile->server_log_file_name; }

void TzeFTPClientThread::OpenLogFile() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  OpenLogLocked();  // nothing without a task log
}

bool TzeFTPClientThread::OpenLogLocked() {
  if (log_stream_) return true;
  if (log_path_.empty()) return false;
  // Append mode: every write lands at the end, also while the desktop program reads the file.
  // Never through a link planted at the log's name, nor into a FIFO or device that would hold the
  // worker up: only a regular file is appended to.
  // Nor through a link put in place of the LOG/ folder itself: the log is opened inside the real
  // folder (the data folder lets every member of the service's group rename LOG/).
  const std::filesystem::path log(log_path_);
  const int folder = platform::OpenFolderNoFollow(log.parent_path().string());
  if (folder < 0) {
    LogLinesLostLocked("the folder " + log.parent_path().string() +
                       "/ could not be opened: " + platform::ErrorText(errno));
    return false;
  }
  // Read access too: after lost lines, the notice must know whether the log ends in a cut line.
  const int fd =
      platform::OpenRegularFileAt(folder, log.filename().string(), O_RDWR | O_APPEND | O_CREAT, nullptr, 0666);
  const int open_error = errno;
  ::close(folder);
  if (fd < 0) {
    LogLinesLostLocked("it could not be opened: " + platform::ErrorText(open_error));
    return false;
  }
  // In the service's shared data folder a log this engine made is the group's, so that another
  // member's engine (or the service, after a member's run by hand) may append to it.
  struct stat made {};
  const std::optional<platform::ObjectAccess> shared = platform::SharedFolderAccess(log.parent_path().string());
  if (shared && ::fstat(fd, &made) == 0 && made.st_uid == ::geteuid() &&
      ((made.st_mode & 07777) != shared->mode || made.st_gid != shared->group)) {
    (void)!::fchown(fd, static_cast<uid_t>(-1), shared->group);
    (void)::fchmod(fd, shared->mode);
  }
  if (log_lines_lost_ && !WriteLostLinesNotice(fd)) {
    ::close(fd);
    return false;
  }
  log_stream_ = ::fdopen(fd, "ab");
  if (!log_stream_) {
    ::close(fd);
    return false;
  }
  struct stat st {};
  log_size_ = ::fstat(fileno(log_stream_), &st) == 0 ? st.st_size : 0;
  return true;
}

bool TzeFTPClientThread::WriteLostLinesNotice(int fd) {
  // A write cut off in the middle of a line left the log without its line end: the notice starts
  // a line of its own.
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
  const time_t now = clock_.NowTimeT();
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string notice = std::string(last == '\n' ? "" : "\n") + FormatLocal(tm, "%d.%m.%Y %H:%M:%S") +
                             " [Error] Lines of this log were lost: they could not be written (" + log_lost_reason_ +
                             ")\n";
  if (::write(fd, notice.data(), notice.size()) != static_cast<ssize_t>(notice.size())) return false;
  log_lines_lost_ = false;
  return true;
}

bool TzeFTPClientThread::FlushLogLocked() {
  if (!log_stream_) return true;
  if (std::fflush(log_stream_) == 0) return true;
  LogWriteFailedLocked(errno);
  return false;
}

void TzeFTPClientThread::LogLinesLostLocked(const std::string& reason) {
  if (log_lines_lost_) return;
  log_lines_lost_ = true;
  log_lost_reason_ = reason;
  const std::string text =
      platform::EscapeControlCharacters("Unable to write the task log " + log_path_ + ": " + reason +
                                        "; its lines are lost until it can be written again");
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void TzeFTPClientThread::LogWriteFailedLocked(int error_code) {
  LogLinesLostLocked(platform::ErrorText(error_code));
  // The buffer's lines are dropped, not written later behind a gap.
  __fpurge(log_stream_);
  std::fclose(log_stream_);
  log_stream_ = nullptr;
}

void TzeFTPClientThread::CloseLogFile() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (!FlushLogLocked()) return;
  if (log_stream_) std::fclose(log_stream_);
  log_stream_ = nullptr;
}

void TzeFTPClientThread::WriteLog(int32_t time_stamp_flag, const std::string& text_arg) {
  std::string text = text_arg;
  const size_t marker = text.find("<EO");
  if (marker != std::string::npos) text.erase(marker);
  // Lines carry names, replies and listing lines from servers: their control characters are
  // written out here, for every line, before the log or the live log pane sees it.
  text = platform::EscapeControlCharacters(text, true);
  if (text.empty()) return;
  if (file_lines_) {
    // A file of a committed group is in hand: its lines go out with it, in queue order.
    file_lines_->push_back({text, TaskLogLine(time_stamp_flag, text)});
    return;
  }
  if ((!pending_downloads_.Empty() || !syncing_groups_.empty() || placing_ || !groups_at_session_.empty()) &&
      !committing_downloads_) {
    // Downloads wait to be put in place, or their sources to be deleted alongside: their last
    // steps' lines come first. An error line is written at once, so they go before it.
    if (text.find("[Error]") != std::string::npos) {
      CommitPendingDownloads();
    } else {
      runner::PendingDownloads::HeldLine held{text, TaskLogLine(time_stamp_flag, text)};
      if (!pending_downloads_.Empty())
        pending_downloads_.HoldLine(std::move(held));
      else if (!syncing_groups_.empty())
        syncing_groups_.back().back().after.push_back(std::move(held));
      else if (placing_)
        placing_->files.back().after.push_back(std::move(held));
      else
        groups_at_session_.back().files.back().after.push_back(std::move(held));
      return;
    }
  }
  EmitLogLine(text, TaskLogLine(time_stamp_flag, text));
}

std::string TzeFTPClientThread::TaskLogLine(int32_t time_stamp_flag, std::string text) {
  if (!KeepsTaskLog()) return {};
  try {
    std::lock_guard<std::mutex> lock(log_mutex_);
    MaskSecrets(text, secrets_);
  } catch (...) {
    return {};
  }
  std::string line;
  if (time_stamp_flag != 0) {
    const time_t now = clock_.NowTimeT();
    std::tm tm{};
    localtime_r(&now, &tm);
    line = FormatLocal(tm, "%d.%m.%Y %H:%M:%S");
  }
  line += text;
  if (text.find('\n') == std::string::npos) line += '\n';
  return line;
}

void TzeFTPClientThread::EmitLogLine(const std::string& text, const std::string& line) {
  output_.LogLine(text);
  if (!KeepsTaskLog() || line.empty()) return;
  try {
    std::lock_guard<std::mutex> lock(log_mutex_);
    // The log opens with its first line, and that line is written too.
    if (!OpenLogLocked()) return;
    if (std::fwrite(line.data(), 1, line.size(), log_stream_) != line.size()) {
      LogWriteFailedLocked(errno);
      return;
    }
    if ((!log_held_ || text.find("[Error]") != std::string::npos) && !FlushLogLocked()) return;
    log_size_ += static_cast<int64_t>(line.size());
    if (log_size_ > LimitBytes(log_limit_kb_)) {
      // Past the limit in the middle of a run (a server that floods replies): rotate now; the
      // next line starts a new file.
      if (!FlushLogLocked()) return;
      std::fclose(log_stream_);
      log_stream_ = nullptr;
      RotateLogFile(log_path_, log_limit_kb_);
    }
  } catch (...) {
  }
}

void TzeFTPClientThread::HoldLogLines(bool hold) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  log_held_ = hold;
  log_held_since_ = std::chrono::steady_clock::now();
  if (!hold) FlushLogLocked();
}

void TzeFTPClientThread::WriteHeldLogLines() {
  CommitPendingDownloads();
  std::lock_guard<std::mutex> lock(log_mutex_);
  FlushLogLocked();
}

void TzeFTPClientThread::WriteHeldLogLinesAfterASecond() {
  SettleGroupsAtSession(false, false);  // a long transfer does not hold the lines of a group before it
  CommitPendingDownloadsWhenDue();
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (!log_held_ || std::chrono::steady_clock::now() - log_held_since_ < std::chrono::seconds(1)) return;
  FlushLogLocked();
  log_held_since_ = std::chrono::steady_clock::now();
}

void TzeFTPClientThread::RotateLogFile(const std::string& path, int32_t limit_kb) {
  const std::filesystem::path log(path);
  const std::string base = log.filename().string();
  // Inside the real LOG/ folder only, by names relative to it, as the log is opened.
  const int folder = platform::OpenFolderNoFollow(log.parent_path().string());
  if (folder < 0) return;
  struct stat st {};
  if (::fstatat(folder, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      st.st_size > LimitBytes(limit_kb)) {
    const time_t now = clock_.NowTimeT();
    std::tm tm{};
    localtime_r(&now, &tm);
    const std::string stamped = base + "." + FormatLocal(tm, "%Y-%m-%d_%H-%M-%S");
    // Never replace an earlier rotated file: another one within the same second gets a counter.
    std::vector<std::string> rotated = RotatedLogs(folder, base);
    const std::string target = NextRotatedName(stamped, rotated);
    if (::faccessat(folder, target.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 &&
        ::renameat(folder, base.c_str(), folder, target.c_str()) == 0) {
      // Keep the newest few; the oldest go.
      rotated.push_back(target);
      for (size_t i = 0; i + kKeptRotatedLogs < rotated.size(); ++i) ::unlinkat(folder, rotated[i].c_str(), 0);
    }
  }
  ::close(folder);
}

void TzeFTPClientThread::LogSystemError(const std::string& subject, bool as_error) {
  LogSystemError(errno, subject, as_error);
}

void TzeFTPClientThread::LogSystemError(int error_code, const std::string& subject, bool as_error) {
  // A local path refused for a link or the data folder on the way says which and why.
  const std::string message = platform::LocalErrorText(error_code);
  if (as_error && error_code != 0)
    WriteLog(log_date_time, " [Error] " + message + " " + subject);
  else
    WriteLog(log_date_time, " " + message + " " + subject);
}

std::string TzeFTPClientThread::TextAfterLastDelimiter(const std::string& text, const std::string& delimiters) {
  const size_t pos = text.find_last_of(delimiters);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}
