#pragma once
// The log pane's reader: TzeLogTailThread loads the tail of a task's log and then follows the file,
// handing lines to the main thread by queued signals. It never blocks the main thread.
#include <QObject>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace desktop {

// The longest piece of a line handed over; a longer line arrives in pieces.
inline constexpr size_t kLogLineMaxBytes = 1023;
// A log larger than this shows only its last part (whole lines of it).
inline constexpr int64_t kLogTailBytes = 1024 * 1024;

// Cuts `line` into pieces of at most `maxBytes` bytes, each ending at a UTF-8 character boundary
// (a character is never split; a byte run that is not UTF-8 is cut at `maxBytes`).
std::vector<std::string_view> CutLongLine(std::string_view line, size_t maxBytes = kLogLineMaxBytes);

// Follows one log file at a time. Retargeting (SetFileName) starts a new generation: lines of an
// older generation still in the main thread's queue are recognised by their number and dropped.
class TzeLogTailThread : public QObject {
  Q_OBJECT
 public:
  // `pollInterval`: how often the file is looked at while nothing new arrived.
  explicit TzeLogTailThread(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(1000),
                            QObject* parent = nullptr);
  ~TzeLogTailThread() override;  // stops and joins the thread

  // Follows `path` from now on: its tail is loaded first (Loaded), then every complete line
  // written after it (LinesAppended). An empty path follows nothing. Returns the new generation.
  uint64_t SetFileName(const QString& path);
  // Lets go of the file; the follower waits until the next SetFileName.
  void Pause();
  void StopThread();

 signals:
  // The file's tail as it was when loaded, in file order (an unterminated last line is left for
  // the follower, which hands it over once complete).
  void Loaded(quint64 generation, const QStringList& lines);
  void LinesAppended(quint64 generation, const QStringList& lines);

 private:
  void Run(std::stop_token stop);

  const std::chrono::milliseconds pollInterval_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::string path_;  // guarded by mutex_
  uint64_t generation_ = 0;
  std::jthread thread_;
};

}  // namespace desktop
