// The task log: data_folder + "LOG/" + server_log_file_name, appended to line by line, closed
// between runs and renamed to a dated ".bak" name after a run that left it over its size limit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "engine/runner/ThreadCBCB.h"
#include "platform/LastError.h"

namespace {

std::string FormatLocal(const std::tm& tm, const char* format) {
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

// Every occurrence of a secret replaced by asterisks.
void MaskSecrets(std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    for (size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + 8))
      text.replace(pos, secret.size(), "********");
  }
}

}  // namespace

std::string TzeFTPClientThread::LogFilePath() const {
  return data_folder + "LOG/" + profile->server_log_file_name;
}

void TzeFTPClientThread::OpenLogFile() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (log_stream_ || !engine_mode || log_path_.empty()) return;
  // Append mode: every write lands at the end, also while the desktop program reads the file.
  log_stream_ = std::fopen(log_path_.c_str(), "ab");
}

void TzeFTPClientThread::CloseLogFile() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (log_stream_) std::fclose(log_stream_);
  log_stream_ = nullptr;
}

void TzeFTPClientThread::WriteLog(int32_t time_stamp_flag, const std::string& text_arg) {
  std::string text = text_arg;
  const size_t marker = text.find("<EO");
  if (marker != std::string::npos) text.erase(marker);
  if (text.empty()) return;
  if (!engine_mode) {
    if (desktop_hooks) desktop_hooks->LogLine(text);
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(log_mutex_);
    MaskSecrets(text, secrets_);
    if (!log_stream_) {
      // The log opens with its first line, and that line is written too.
      if (log_path_.empty()) return;
      log_stream_ = std::fopen(log_path_.c_str(), "ab");
      if (!log_stream_) return;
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
    std::fwrite(line.data(), 1, line.size(), log_stream_);
    if (!log_held_ || text.find("[Error]") != std::string::npos) std::fflush(log_stream_);
  } catch (...) {
  }
}

void TzeFTPClientThread::HoldLogLines(bool hold) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  log_held_ = hold;
  log_held_since_ = std::chrono::steady_clock::now();
  if (!hold && log_stream_) std::fflush(log_stream_);
}

void TzeFTPClientThread::WriteHeldLogLines() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (log_stream_) std::fflush(log_stream_);
}

void TzeFTPClientThread::WriteHeldLogLinesAfterASecond() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (!log_held_ || std::chrono::steady_clock::now() - log_held_since_ < std::chrono::seconds(1)) return;
  if (log_stream_) std::fflush(log_stream_);
  log_held_since_ = std::chrono::steady_clock::now();
}

void TzeFTPClientThread::RotateLogFile(const std::string& path, int32_t limit_kb) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  if (st.st_size <= static_cast<off_t>(limit_kb) * 1024) return;
  const time_t now = clock_.NowTimeT();
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string rotated = path + "." + FormatLocal(tm, "%Y-%m-%d_%H-%M-%S") + ".bak";
  // Never replace an earlier rotated file.
  if (::access(rotated.c_str(), F_OK) == 0) return;
  std::rename(path.c_str(), rotated.c_str());
}

void TzeFTPClientThread::LogSystemError(const std::string& subject, bool as_error) {
  LogSystemError(errno, subject, as_error);
}

void TzeFTPClientThread::LogSystemError(int error_code, const std::string& subject, bool as_error) {
  const std::string message = platform::ErrorText(error_code);
  if (as_error && error_code != 0)
    WriteLog(log_date_time, " [Error] " + message + " " + subject);
  else
    WriteLog(log_date_time, " " + message + " " + subject);
}

std::string TzeFTPClientThread::TextAfterLastDelimiter(const std::string& text,
                                                       const std::string& delimiters) {
  const size_t pos = text.find_last_of(delimiters);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}
