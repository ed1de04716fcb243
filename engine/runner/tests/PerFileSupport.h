#pragma once
// Helpers for the per-file tests: one run of a worker on the fake server, file times, locks.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "engine/runner/tests/WorkerTestAccess.h"
#include "engine/runner/tests/WorkerTestSupport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

namespace perfiletest {

using namespace runnertest;

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the fixture's profile once (run now) and waits for its end; `armed` is called with the
// worker before the run starts (for hooks that send it commands). Returns the final task state.
// With `restore_pauses` the clock jumps over every pause (restore attempts pass at once);
// without, it stands at 2026-03-02 10:00:00 for the whole run (time stamps are known).
inline int32_t RunOnce(WorkerFixture& f, const std::function<void(TzeFTPClientThread&)>& armed = {},
                       bool restore_pauses = true) {
  RecordLog records(f.channel);
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  clock.SetAutoAdvance(restore_pauses);
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  // Whatever else this machine writes meanwhile, the groups sync their file system as beside a
  // quiet disk; a test of the other way arms it.
  WorkerTestAccess::SeeUnwrittenBytes(worker, 0);
  if (armed) armed(worker);
  // Asked before the thread starts: an idle worker on an auto-advancing clock would otherwise
  // race ahead through its schedule waits (days on a busy machine) before the run begins.
  worker.SetRunNow(true);
  worker.Start();
  int32_t state = -1;
  testsupport::WaitUntil([&] {
    for (int32_t s : records.States())
      if (s == profiles::tsSuccess || s == profiles::tsFailed) state = s;
    return state >= 0;
  });
  worker.StopThread();
  f.remote->on_operation = nullptr;
  return state;
}

// Gives a local file a modification time.
inline void SetMtime(const std::string& path, platform::DateTime local) {
  struct timespec times[2];
  times[0].tv_sec = local.ToTimeT();
  times[0].tv_nsec = 0;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline time_t Mtime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Holds an advisory lock on a file for its lifetime, as another program would.
class HeldLock {
 public:
  HeldLock(const std::string& path, bool exclusive) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_ = -1;
};

// The fixture's profile on a real server on loopback, through the real transports; an SFTP
// server's host keys (known_hosts) are trusted beforehand.
inline void UseRealServer(WorkerFixture& f, int32_t protocol, int port, const std::string& user,
                          const std::string& password, const std::filesystem::path& known_hosts = {}) {
  f.transports = runner::RealTransportFactory();
  f.profile.protocol_type = protocol;
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = port;
  f.profile.server_user_name = user;
  f.profile.server_user_password = password;
  f.profile.socket_timeout = 5;
  if (!known_hosts.empty())
    std::filesystem::copy_file(known_hosts, f.data_folder + "tkstorage.dat",
                               std::filesystem::copy_options::overwrite_existing);
}

// Sets the process's time zone (TZ) for its lifetime, as a machine in that zone would have it.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// Files of a local folder, names only, sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A server on loopback for the cases run over FTP and SFTP alike: where its folder "in" lies on
// disk, how a rule names it, and the profile that reaches it.
struct LoopbackServer {
  std::string name;
  std::filesystem::path folder;  // on disk
  std::string remote;            // the same folder as a rule names it, ending in "/"
  std::function<void(const std::string&, const std::string&)> put;
  std::function<void(WorkerFixture&)> use;
};

inline std::vector<LoopbackServer> LoopbackServers(const testsupport::FtpServer& ftp,
                                                   const testsupport::SshServer& ssh) {
  return {
      {"FTP", ftp.root() / "in", "/in/",
       [&ftp](const std::string& n, const std::string& b) { ftp.PutFile("in/" + n, b); },
       [&ftp](WorkerFixture& f) { UseRealServer(f, profiles::ptFtp, ftp.port(), ftp.user(), ftp.password()); }},
      {"SFTP", ssh.root() / "in", (ssh.root() / "in").string() + "/",
       [&ssh](const std::string& n, const std::string& b) { ssh.PutFile("in/" + n, b); },
       [&ssh](WorkerFixture& f) {
         UseRealServer(f, profiles::ptSftp, ssh.port(), ssh.user(), ssh.password(), ssh.knownHosts());
       }},
  };
}

}  // namespace perfiletest
