// The schedule wait: when the next run begins. The waits sleep until the next moment that can
// matter (a due run, a minute for the cron jobs, the three-minute state refresh) or until a host
// command wakes the worker, in place of polling every 10 ms.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "engine/profiles/TextHelpers.h"
#include "engine/runner/DirMon.h"
#include "engine/runner/Schedule.h"
#include "engine/runner/ThreadCBCB.h"
#include "engine/runner/kvTimer.h"

namespace {

constexpr int64_t kMaxSleepMs = 60000;  // re-read the wall clock at least once a minute

int64_t WallMs(platform::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.WallNow().time_since_epoch()).count();
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string TrimText(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

void TzeFTPClientThread::ScheduleWait() {
  // The state a run ended with stays until the next three-minute boundary after it: one that
  // passed while the run went on is not counted.
  if (refresh_checked_until_ >= 0) refresh_checked_until_ = WallMs(clock_) / 1000;
  while (restart_wait && !Terminated()) {
    restart_wait = false;
    ApplyPendingSettings();
    // Said at every wait, so that a desktop program attached since hears it too.
    if (schedule_fallback_) output_.ScheduleInForce(profile->scheduler_type_new);
    const int32_t kind = profile->scheduler_type_new;
    if (kind != profiles::skRepetitive && kind != profiles::skOnceADay && kind != profiles::skDaily) {
      window_checked_until_ = -1;
      window_grid_shift_ = {};
    }
    // Only the timed waits follow the clock's steps; another wait starts afresh.
    if (kind != profiles::skRepetitive && kind != profiles::skOnceADay && kind != profiles::skDaily &&
        kind != profiles::skCrontab)
      clock_seen_wall_ms_ = -1;
    switch (kind) {
      case profiles::skRepetitive:
      case profiles::skOnceADay:
      case profiles::skDaily: WaitTimeWindow(); break;
      case profiles::skCrontab: WaitCrontab(); break;
      case profiles::skWatchFolder: WaitWatchFolder(); break;
      case profiles::skManual: WaitManual(); break;
      default: break;  // no wait: runs follow each other
    }
  }
}

void TzeFTPClientThread::WaitingRefresh() {
  const int64_t now = WallMs(clock_) / 1000;
  // After a step back of the clock the boundaries count from the time it shows now.
  if (refresh_checked_until_ < 0 || refresh_checked_until_ > now) refresh_checked_until_ = now - 1;
  // A three-minute boundary of the time of day passed since the last look (the zone offsets
  // are whole quarter hours, so local and UTC boundaries agree).
  if (FloorDiv(now, 180) * 180 > refresh_checked_until_) {
    const int32_t state = server_status;
    if (state != profiles::tsPaused && state != profiles::tsWaiting) {
      server_status = profiles::tsWaiting;
      SendTaskState(profiles::tsWaiting);
    }
  }
  refresh_checked_until_ = now;
}

static std::string ClockText(int64_t wall_ms) {
  const platform::DateTimeParts p =
      platform::DateTime::FromTimeT(static_cast<time_t>(FloorDiv(wall_ms, 1000))).Decode();
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return text;
}

void TzeFTPClientThread::FollowClockStep() {
  const int64_t wall_ms = WallMs(clock_);
  const int64_t steady_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.SteadyNow().time_since_epoch()).count();
  const int64_t step_ms =
      clock_seen_wall_ms_ < 0 ? 0 : (wall_ms - clock_seen_wall_ms_) - (steady_ms - clock_seen_steady_ms_);
  clock_seen_wall_ms_ = wall_ms;
  clock_seen_steady_ms_ = steady_ms;
  if (std::abs(step_ms) <= kClockStepMs) return;  // small steps: the waits neither repeat nor skip
  const int64_t magnitude = std::abs(step_ms) / 1000;
  char amount[32];
  snprintf(amount, sizeof amount, "%02lld:%02lld:%02lld", static_cast<long long>(magnitude / 3600),
           static_cast<long long>(magnitude / 60 % 60), static_cast<long long>(magnitude % 60));
  WriteLog(log_date_time, std::string(" [Info] The system clock was set ") + (step_ms < 0 ? "back" : "forward") +
                              " by " + amount + ", from " + ClockText(wall_ms - step_ms) + " to " + ClockText(wall_ms) +
                              ".");
  const int64_t step_s = step_ms / 1000;
  // The interval counts real time: what it took moves with the clock, and so does the grid of
  // the window in progress (the window itself and the weekdays stay on the clock).
  if (window_checked_until_ >= 0) {
    window_checked_until_ += step_s;
    const int64_t begun = schedule::LastWindowStart(*profile, FloorDiv(wall_ms - step_ms, 1000));
    if (begun != window_grid_shift_.window_start) window_grid_shift_ = {begun, 0};
    window_grid_shift_.seconds += step_s;
  }
  // Crontab lines that are not at fixed hours run on through a step back; the fixed-time lines
  // wait until the clock shows a minute they were not offered yet. A step forward moves the last
  // minute offered on only as far as it undoes earlier steps back (the minutes it skips then ran
  // already, in real time); beyond that it is not moved: the minutes it skipped are offered once,
  // so what was due runs once.
  if (cron_real_minute >= 0) {
    const int64_t back_before = cron_steps_back_ms_;
    cron_steps_back_ms_ = step_ms < 0 ? back_before - step_ms : back_before - std::min(step_ms, back_before);
    cron_real_minute -= cron_steps_back_ms_ / 60000 - back_before / 60000;
  }
}

// A local wall time as whole minutes since 1899-12-30.
static int64_t LocalMinute(platform::DateTime local) {
  const platform::DateTimeParts p = local.Decode();
  const int64_t days = static_cast<int64_t>(local.DatePart().Value() + (local.Value() < 0 ? -0.5 : 0.5));
  return days * 1440 + p.hour * 60 + p.minute;
}

// Milliseconds until the next three-minute boundary.
static int64_t MsToRefresh(int64_t now_ms) { return (FloorDiv(now_ms, 180000) + 1) * 180000 - now_ms; }

void TzeFTPClientThread::WaitTimeWindow() {
  if (folder_monitor) {
    if (profile->detailed_log) WriteLog(log_date_time, " Stoping directory watch monitor...");
    std::lock_guard<std::mutex> lock(monitor_mutex_);
    folder_monitor.reset();
  }
  if (window_checked_until_ < 0) window_checked_until_ = WallMs(clock_) / 1000 - 1;
  for (;;) {
    FollowClockStep();
    WaitingRefresh();
    if (Terminated()) break;
    if (run_now) {
      run_now = false;
      restart_wait = false;
      break;
    }
    if (restart_wait) break;
    const int64_t now_ms = WallMs(clock_);
    const int64_t now = FloorDiv(now_ms, 1000);
    int64_t sleep_ms = std::min(kMaxSleepMs, MsToRefresh(now_ms));
    if (server_status == profiles::tsPaused) {
      // No run starts while paused, and none is owed for the paused time.
      window_checked_until_ = now;
    } else {
      // A moment that passed while the worker was busy or slow still gives its run.
      const int64_t next = schedule::NextWindowRun(*profile, window_checked_until_, window_grid_shift_);
      if (next >= 0 && next <= now) {
        window_checked_until_ = now;
        break;
      }
      if (next >= 0) sleep_ms = std::min(sleep_ms, next * 1000 - now_ms);
    }
    if (!WaitForRequest(std::max<int64_t>(sleep_ms, 1))) break;
  }
  if (run_now) {
    run_now = false;
    restart_wait = false;
  }
  OpenLogFile();
}

void TzeFTPClientThread::WaitCrontab() {
  if (Terminated() || restart_wait) return;
  std::vector<std::unique_ptr<TkvCronJob>> jobs;
  auto add_job = [&](const std::string& line) {
    auto job = std::make_unique<TkvCronJob>();
    job->SetCronMask("* " + line);
    job->Active = true;
    job->OnAlert = [this](TkvCronJob* sender) { OnCronAlert(sender); };
    if (!job->Valid()) {
      WriteLog(log_date_time, " [Error] Invalid crontab entry: " + line);
      return;
    }
    jobs.push_back(std::move(job));
  };
  std::string entries = profile->crontab_entries;
  std::replace(entries.begin(), entries.end(), '\r', '\n');
  std::istringstream in(entries);
  for (std::string line; std::getline(in, line);) {
    line = TrimText(line);
    if (line.empty() || line[0] == '#') continue;
    add_job(line);
  }
  if (jobs.empty()) {
    WriteLog(log_date_time, " [Error] No crontab entries specified! Use default entrie /15 * * * *");
    add_job("/15 * * * *");
  }
  cron_fired = false;
  while (!cron_fired) {
    FollowClockStep();
    WaitingRefresh();
    if (run_now || Terminated()) {
      restart_wait = false;
      break;
    }
    if (restart_wait) break;
    const int64_t now_ms = WallMs(clock_);
    OfferCronMinutes(jobs, FloorDiv(now_ms, 60000), LocalMinute(clock_.Now()));
    if (cron_fired) break;
    const int64_t to_next_minute = (FloorDiv(now_ms, 60000) + 1) * 60000 - now_ms;
    if (!WaitForRequest(std::max<int64_t>(1, std::min({to_next_minute, MsToRefresh(now_ms), kMaxSleepMs})))) continue;
  }
  cron_fired = false;
  if (run_now) {
    run_now = false;
    restart_wait = false;
  }
}

void TzeFTPClientThread::OfferCronMinutes(const std::vector<std::unique_ptr<TkvCronJob>>& jobs, int64_t real_minute,
                                          int64_t local_minute) {
  // The current minute is offered first.
  if (cron_minute < 0) cron_minute = local_minute - 1;
  if (cron_real_minute < 0) cron_real_minute = real_minute - 1;
  if (server_status == profiles::tsPaused) {
    // Nothing is offered while paused; the minute in which the pause ends still is.
    cron_minute = std::max(cron_minute, local_minute - 1);
    cron_real_minute = std::max(cron_real_minute, real_minute - 1);
    return;
  }
  // Every minute since the last one offered, so that a job due while a run went on (or the
  // machine was slow) still fires; at most one day back. Jobs at fixed hours are offered local
  // wall minutes, each once: an hour that autumn repeats is not offered again, and the minutes
  // of an hour that spring skips are offered right after it. The others are offered every real
  // minute as the wall clock shows it: the repeated hour too, the skipped one never.
  for (int64_t m = std::max(cron_minute + 1, local_minute - 1440); m <= local_minute; ++m) {
    const platform::DateTimeParts parts = platform::DateTime(static_cast<double>(m) / 1440.0).Decode();
    for (auto& job : jobs)
      if (job->FixedHour()) job->Update(parts);
  }
  for (int64_t m = std::max(cron_real_minute + 1, real_minute - 1440); m <= real_minute; ++m) {
    const platform::DateTimeParts parts = platform::DateTime::FromTimeT(static_cast<time_t>(m * 60)).Decode();
    for (auto& job : jobs)
      if (!job->FixedHour()) job->Update(parts);
  }
  cron_minute = std::max(cron_minute, local_minute);
  cron_real_minute = std::max(cron_real_minute, real_minute);
}

void TzeFTPClientThread::OnCronAlert(TkvCronJob*) { cron_fired = true; }

void TzeFTPClientThread::WaitManual() {
  for (;;) {
    WaitingRefresh();
    if (Terminated()) {
      restart_wait = false;
      return;
    }
    if (run_now) {
      run_now = false;
      restart_wait = false;
      return;
    }
    const int64_t now_ms = WallMs(clock_);
    WaitForRequest(std::max<int64_t>(1, std::min(MsToRefresh(now_ms), kMaxSleepMs)));
  }
}

// ---------------------------------------------------------------------------------------------
// Watched folder

void TzeFTPClientThread::SetupFolderMonitor() {
  if (!folder_monitor) return;
  // A running monitor of the same folder goes on, so that changes queued in it (made during a
  // run, say) are not lost; SetPath restarts it on a new folder.
  if (folder_monitor->WatchSubtree != profile->watch_subfolders) folder_monitor->Stop();
  folder_monitor->WatchSubtree = profile->watch_subfolders;
  folder_monitor->SetPath(profile->watch_path);
  folder_monitor->OnCreated = nullptr;
  folder_monitor->OnDeleted = nullptr;
  folder_monitor->OnModified = nullptr;
  folder_monitor->OnRenamed = nullptr;
  if (profile->watch_delete)
    folder_monitor->OnDeleted = [this](TDirMon*, const std::string& name) {
      OnWatchChange(name, " File deleted: " + name);
    };
  if (profile->watch_modify)
    folder_monitor->OnModified = [this](TDirMon*, const std::string& name) {
      OnWatchChange(name, " File created/modified: " + name);
    };
  if (profile->watch_rename)
    folder_monitor->OnRenamed = [this](TDirMon*, const std::string& from, const std::string& to) {
      OnWatchChange(to, " File renamed. Old name: " + from + " , New name: " + to);
    };
  folder_monitor->OnOverflow = [this](TDirMon*) {
    WriteLog(log_date_time, " [Info] Too many changes in the watched folder at once: running the task.");
    watch_pending_ = true;
  };
  // The line says the watch is armed: a change made after it is seen. A monitor that is not running
  // (new, or stopped above) is started by the wait, which says it then.
  if (folder_monitor->Active()) TellWatchArmed();
}

void TzeFTPClientThread::TellWatchArmed() { WriteLog(log_date_time, " Watch changes in " + folder_monitor->Path()); }

void TzeFTPClientThread::NoteOwnLocalChange(const std::string& path) {
  if (folder_monitor) own_local_changes_.insert(std::filesystem::path(path).lexically_normal().string());
}

void TzeFTPClientThread::DropOwnWatchChanges() {
  // The system queued the run's own changes as they were made; they are all there to be read.
  // (A request that came during the run makes one look return at once: look until two find
  // nothing.)
  if (folder_monitor && folder_monitor->Active()) {
    for (int batch = 0, idle = 0; batch < 1000 && idle < 2; ++batch)
      idle = folder_monitor->WaitForChanges(std::chrono::milliseconds(0)) ? 0 : idle + 1;
  }
  own_local_changes_.clear();
}

void TzeFTPClientThread::OnWatchChange(const std::string& file_name, const std::string& log_text) {
  const std::string path = (folder_monitor ? folder_monitor->Path() : std::string()) + file_name;
  // Files this run wrote (its partial files too), renamed or deleted, and another run's partial
  // files are the engine's own doing: they must not start the task again.
  if (own_local_changes_.count(std::filesystem::path(path).lexically_normal().string()) ||
      runner::IsRecordedFile(OwnFilesFolder(), runner::kLocalPlace, path))
    return;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return;
  bool passes = false;
  const int32_t type = profile->watch_filter_type;
  if (type == 0) {
    passes = true;
  } else if (type == 1 || type == 2) {
    // The extension of the last component, compared whole with each listed extension.
    const std::string name = TextAfterLastDelimiter(path, "/");
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    const bool case_sensitive = profile->mask_is_case_sencitive;
    if (!case_sensitive) extension = profiles::LowerAscii(extension);
    bool found = false;
    if (!extension.empty()) {
      std::string list = profile->watch_filter_string;
      std::replace(list.begin(), list.end(), ';', ' ');
      std::replace(list.begin(), list.end(), ',', ' ');
      std::istringstream in(list);
      for (std::string entry; in >> entry;) {
        if (entry.rfind("*.", 0) == 0)
          entry.erase(0, 2);
        else if (entry[0] == '.')
          entry.erase(0, 1);
        if (!case_sensitive) entry = profiles::LowerAscii(entry);
        if (entry == extension) {
          found = true;
          break;
        }
      }
    }
    passes = type == 1 ? found : !found;
  }
  if (!passes) return;
  WriteLog(log_date_time, log_text);
  watch_pending_ = true;
}

bool TzeFTPClientThread::WatchFolderThere() const {
  std::error_code ec;
  return std::filesystem::is_directory(profile->watch_path, ec);
}

bool TzeFTPClientThread::WatchedHere() const {
  const std::string& path = profile->watch_path;
  return folder_monitor && !path.empty() && folder_monitor->Path() == (path.back() == '/' ? path : path + "/");
}

void TzeFTPClientThread::NoteWatchFolderGone() {
  if (watch_folder_gone_ == profile->watch_path) return;
  watch_folder_gone_ = profile->watch_path;
  WriteLog(log_date_time,
           " [Error] Watch directory " + profile->watch_path + " is gone. Waiting for it to come back...");
}

void TzeFTPClientThread::WaitWatchFolder() {
  if (!WatchFolderThere()) {
    if (!WatchedHere()) {
      // Missing when its watch would begin: the profile's time window runs in its place until new
      // settings come, and the desktop program shows so.
      watch_folder_gone_.clear();
      WriteLog(log_date_time, " [Error] Unable to locate watch directory!");
      WriteLog(log_date_time, " [Error] Switching to time-based scheduler.");
      profile->scheduler_type_new = profiles::skRepetitive;
      schedule_fallback_ = true;
      output_.ScheduleInForce(profile->scheduler_type_new);
      return;
    }
    // A folder watched here went away (also while a run went on): it is waited for.
    NoteWatchFolderGone();
    if (!WaitForWatchFolderBack()) return;
  }
  const bool came_back = !watch_folder_gone_.empty();
  if (came_back) {
    WriteLog(log_date_time, " Watch directory " + profile->watch_path + " is back.");
    watch_folder_gone_.clear();
  }
  watch_event = false;
  if (!folder_monitor) {
    auto monitor = std::make_unique<TDirMon>();
    std::lock_guard<std::mutex> lock(monitor_mutex_);
    folder_monitor = std::move(monitor);
  }
  OpenLogFile();
  if (!folder_monitor->Active()) {
    SetupFolderMonitor();
    std::string error;
    if (!folder_monitor->Start(&error)) {
      if (!WatchFolderThere()) {  // gone since it was looked at: waited for
        NoteWatchFolderGone();
        restart_wait = true;
        return;
      }
      WriteLog(log_date_time, " [Error] " + error + " " + profile->watch_path);
      // Try again in a minute, or at once on new settings.
      WaitForRequest(kMaxSleepMs);
      if (!Terminated() && !run_now) restart_wait = true;
      if (run_now) {
        run_now = false;
        restart_wait = false;
      }
      return;
    }
    TellWatchArmed();
  }
  // Files made in the folder before its new watch began are changes all the same.
  if (came_back) TakeFilesAlreadyThere();
  for (;;) {
    if (Terminated()) break;
    if (run_now) {
      run_now = false;
      restart_wait = false;
      break;
    }
    if (restart_wait || !folder_monitor) break;
    const int32_t state = server_status;
    if (state == profiles::tsPaused || state == profiles::tsRunWhilePaused) {
      // Changes wait in the monitor until the pause ends.
      WaitForRequest(1000);
      continue;
    }
    if (watch_pending_.exchange(false)) {
      watch_event = true;
      restart_wait = false;
      break;
    }
    folder_monitor->WaitForChanges(std::chrono::milliseconds(kMaxSleepMs));
    if (!folder_monitor->Active()) {
      // The watch broke: the folder went away. The wait begins anew and waits for it; a folder
      // that is there again already is looked at in a second (a watch that keeps failing must
      // not spin).
      restart_wait = true;
      NoteWatchFolderGone();
      if (WatchFolderThere()) WaitForRequest(kWatchFolderRecheckMs);
      break;
    }
  }
  if (!watch_event) return;
  if (profile->detailed_log)
    WriteLog(log_date_time,
             " Waiting " + std::to_string(profile->wait_seconds) + " seconds before start tasks execution...");
  Pause(int64_t(profile->wait_seconds) * 1000);
}

bool TzeFTPClientThread::WaitForWatchFolderBack() {
  for (;;) {
    if (Terminated()) return false;
    if (run_now) {  // a run now, and the folder is waited for again afterwards
      run_now = false;
      restart_wait = false;
      return false;
    }
    if (restart_wait) return false;
    if (WatchFolderThere()) return true;
    WaitForRequest(kWatchFolderRecheckMs);
  }
}

void TzeFTPClientThread::TakeFilesAlreadyThere() {
  namespace fs = std::filesystem;
  const std::string root = folder_monitor->Path();
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end && !watch_pending_; it.increment(ec)) {
    if (!profile->watch_subfolders) it.disable_recursion_pending();
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const std::string name = it->path().string().substr(root.size());
    OnWatchChange(name, " File created/modified: " + name);
  }
}
