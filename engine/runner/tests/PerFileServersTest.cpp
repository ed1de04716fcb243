// Integrity of transferred files against real servers (vsftpd for FTP and FTPS, OpenSSH for
// SFTP): a connection cut in the middle of a download or an upload, in overwriting and appending
// rules, ends with the server's or the local file byte-equal to its source; a download that never
// completes leaves the old local copy as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>

#include "engine/runner/tests/PerFileSupport.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestPki.h"

using namespace perfiletest;

namespace {

// Shuts down every TCP connection of this process to 127.0.0.1: a cut connection, as a broken
// network gives it, seen from our side (control and data connections alike).
void CutLoopbackConnections() {
  std::set<std::string> inodes;
  std::ifstream tcp("/proc/self/net/tcp");
  std::string line;
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode;
    in >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode;
    if (remote.rfind("0100007F:", 0) == 0 && st == "01") inodes.insert(inode);
  }
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) {
    char target[64] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    const std::string t = target;
    if (t.rfind("socket:[", 0) == 0 && inodes.count(t.substr(8, t.size() - 9))) shutdown(atoi(e->d_name), SHUT_RDWR);
  }
  closedir(dir);
}

// Watches the worker's notifications: once the file's transfer has started (state 3 or 4), the
// first progress report of the transport cuts the connections, once. Also keeps the final state.
class CutOnProgress {
 public:
  explicit CutOnProgress(NotifyChannel& channel) : channel_(channel) {
    channel_.SetAttached(true);
    channel_.done_timeout = std::chrono::milliseconds(0);
    channel_.tap = [this](int32_t kind, const std::vector<int32_t>& values) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (kind == nkTaskState) {
        const int32_t state = values.at(1);
        if (state == profiles::tsDownloading || state == profiles::tsUploading) moving_ = true;
        if (state == profiles::tsSuccess || state == profiles::tsFailed) final_state_ = state;
      } else if (kind == nkProgress && moving_ && !cut_ && values.at(1) >= 0) {
        cut_ = true;
        CutLoopbackConnections();
      }
    };
  }
  ~CutOnProgress() {
    channel_.tap = nullptr;
    channel_.SetAttached(false);
  }
  bool cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cut_;
  }
  int32_t final_state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return final_state_;
  }

 private:
  NotifyChannel& channel_;
  std::mutex mutex_;
  bool moving_ = false;
  bool cut_ = false;
  int32_t final_state_ = -1;
};

std::string TestBytes(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 2463534242u;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return data;
}

struct Server {
  std::string name;
  int32_t protocol;
  int port;
  std::string user, password;
  std::filesystem::path root;  // where the session starts, on disk
  std::string remote_root;     // the same as a remote path, ending in "/"
  std::function<void(const std::string&, const std::string&)> put;
  std::filesystem::path known_hosts;  // SFTP only
};

enum class Direction { Download, Upload };

// One run: a 3 MB file moved with a cut after its first progress report. With `retries` 0 the
// cut file fails. Returns the log.
std::string RunCutTransfer(const Server& s, Direction direction, int32_t action, int32_t retries,
                           const std::string& case_name) {
  const std::string data = TestBytes(3 * 1024 * 1024);
  const std::string prefix = data.substr(0, 700 * 1024);
  WorkerFixture f;
  f.transports = runner::RealTransportFactory();  // the real transports
  f.profile.protocol_type = s.protocol;
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = s.port;
  f.profile.server_user_name = s.user;
  f.profile.server_user_password = s.password;
  f.profile.relogin_count = retries;
  if (!s.known_hosts.empty())
    std::filesystem::copy_file(s.known_hosts, f.data_folder + "tkstorage.dat",
                               std::filesystem::copy_options::overwrite_existing);
  const std::string folder = case_name + "/";
  if (direction == Direction::Download) {
    s.put(folder + "f.bin", data);
    testsupport::WriteFile(f.local + "f.bin", action == profiles::deAppend ? prefix : std::string("old copy"));
    f.AddRule(s.remote_root + folder + "*.bin", f.local).dest_file_exists = action;
  } else {
    s.put(folder + "f.bin", action == profiles::deAppend ? prefix : std::string("an older copy on the server"));
    testsupport::WriteFile(f.local + "f.bin", data);
    f.AddRule(s.remote_root + folder, f.local + "*.bin", profiles::rmUpload).dest_file_exists = action;
  }
  CutOnProgress watch(f.channel);
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  clock.SetAutoAdvance(true);  // restore pauses pass at once
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.SetRunNow(true);  // before the start, so the idle worker does not run the clock ahead
  worker.Start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (watch.final_state() < 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  worker.StopThread();
  const std::string log = f.Log();
  if (getenv("QUIL_SHOW_LOG")) std::cout << log;
  EXPECT_TRUE(watch.cut()) << log;
  if (retries == 0) {
    EXPECT_EQ(watch.final_state(), profiles::tsFailed) << log;
    if (direction == Direction::Download && action == profiles::deOverwrite) {
      // The old copy is untouched and no partial file is left beside it.
      EXPECT_EQ(testsupport::ReadFile(f.local + "f.bin"), "old copy") << log;
      EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.bin"}) << log;
    }
    return log;
  }
  EXPECT_EQ(watch.final_state(), profiles::tsSuccess) << log;
  EXPECT_TRUE(Contains(log, " Attempt 1 of ")) << log;
  const std::string result = direction == Direction::Download ? testsupport::ReadFile(f.local + "f.bin")
                                                              : testsupport::ReadFile(s.root / folder / "f.bin");
  EXPECT_EQ(result.size(), data.size()) << log;
  EXPECT_TRUE(result == data) << log;
  if (direction == Direction::Download) {
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.bin"});
  }
  return log;
}

void RunAllCases(const Server& s) {
  for (Direction direction : {Direction::Download, Direction::Upload}) {
    for (int32_t action : {profiles::deOverwrite, profiles::deAppend}) {
      const std::string name = std::string(direction == Direction::Download ? "down" : "up") +
                               (action == profiles::deAppend ? "-append" : "-overwrite");
      SCOPED_TRACE(s.name + " " + name);
      RunCutTransfer(s, direction, action, 3, name);
    }
  }
  SCOPED_TRACE(s.name + " download that never completes");
  RunCutTransfer(s, Direction::Download, profiles::deOverwrite, 0, "down-failed");
}

Server FromFtp(const testsupport::FtpServer& ftp, const std::string& name, int32_t protocol) {
  Server s;
  s.name = name;
  s.protocol = protocol;
  s.port = ftp.port();
  s.user = ftp.user();
  s.password = ftp.password();
  s.root = ftp.root();
  s.remote_root = "/";
  s.put = [&ftp](const std::string& path, const std::string& bytes) { ftp.PutFile(path, bytes); };
  return s;
}

// Runs the task once; `change` alters the server's file when the worker starts downloading it (after
// the listing and its decision). The run's final state.
int32_t RunChangingTheServerAtDownload(WorkerFixture& f, const std::function<void()>& change) {
  std::mutex mutex;
  int32_t final_state = -1;
  f.channel.SetAttached(true);
  f.channel.done_timeout = std::chrono::milliseconds(0);
  f.channel.tap = [&](int32_t kind, const std::vector<int32_t>& values) {
    if (kind != nkTaskState) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (values.at(1) == profiles::tsDownloading) change();
    if (values.at(1) == profiles::tsSuccess || values.at(1) == profiles::tsFailed) final_state = values.at(1);
  };
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  clock.SetAutoAdvance(true);
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.SetRunNow(true);
  worker.Start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (final_state >= 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.StopThread();
  f.channel.tap = nullptr;
  f.channel.SetAttached(false);
  std::lock_guard<std::mutex> lock(mutex);
  return final_state;
}

}  // namespace

TEST(PerFileServers, CutConnectionsOverFtp) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  RunAllCases(FromFtp(*ftp, "FTP", profiles::ptFtp));
}

TEST(PerFileServers, CutConnectionsOverFtps) {
  // The test CA is the trust store of this process.
  setenv("SSL_CERT_FILE", testsupport::TestPki::Get().caCert.c_str(), 1);
  auto ftps = testsupport::VsftpdServer::Start(testsupport::FtpTls::Explicit);
  RunAllCases(FromFtp(*ftps, "FTPS", profiles::ptFtpsExplicit));
}

TEST(PerFileServers, CutConnectionsOverSftp) {
  auto ssh = testsupport::SshServer::Start();
  Server s;
  s.name = "SFTP";
  s.protocol = profiles::ptSftp;
  s.port = ssh->port();
  s.user = ssh->user();
  s.password = ssh->password();
  s.root = ssh->root();
  s.remote_root = ssh->root().string() + "/";
  s.put = [&ssh](const std::string& path, const std::string& bytes) { ssh->PutFile(path, bytes); };
  s.known_hosts = ssh->knownHosts();
  RunAllCases(s);
}

// LIST times are read in the server's zone when the profile names one (vsftpd lists in UTC; the
// test's own zone is UTC, so the expected local time is the file's time minus the offset).
TEST(PerFileServers, ListTimesInTheServersZone) {
  const char* old_tz = getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  ftp->PutFile("z/f.txt", "x");
  const time_t file_time = (std::time(nullptr) - 86400) / 60 * 60;  // yesterday, a whole minute
  struct timespec times[2] = {{file_time, 0}, {file_time, 0}};
  utimensat(AT_FDCWD, (ftp->root() / "z/f.txt").c_str(), times, 0);
  for (int32_t zone : {0, 2, -5}) {
    SCOPED_TRACE("server_time_zone " + std::to_string(zone));
    profiles::CustomFtpServer profile;
    profile.server_ip = "127.0.0.1";
    profile.server_port = ftp->port();
    profile.server_user_name = ftp->user();
    profile.server_user_password = ftp->password();
    profile.server_time_zone = zone;
    testsupport::TempDir data("quilzone");
    TFTPTransport t(false);
    t.data_folder = data.path().string() + "/";
    t.ApplyServerSettings(&profile);
    ASSERT_TRUE(t.Connect());
    ASSERT_EQ(t.ChangeDirectory("/z"), 1);
    ASSERT_TRUE(t.ListDirectory("", "LIST -la", false));
    bool found = false;
    for (int32_t i = 0; i < t.GetListingCount(); ++i) {
      if (t.ListingItemName(i) != "f.txt") continue;
      found = true;
      EXPECT_EQ(t.ListingItemTime(i).ToTimeT(), file_time - zone * 3600);
    }
    EXPECT_TRUE(found);
    t.Disconnect();
  }
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// A two-way sync with no server zone in the profile, against vsftpd, which lists files older
// than half a year by their day only (in UTC), with this machine in two zones far from UTC: the
// listed day began somewhere within 14 hours of UTC's, so a local copy from within that span is
// skipped with its line, whichever copy is newer. Copies days apart are moved the right way.
TEST(PerFileServers, ListedDaysAreComparedInEveryZoneAServerCanBeIn) {
  const char* old_tz = getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const time_t day = 1678406400;  // 2023-03-10 00:00:00 UTC
  const struct {
    const char* name;
    time_t server, local;  // the copies' times
    char decision;         // 's' skipped, 'U' uploaded, 'D' downloaded
  } files[] = {
      {"server-newer.txt", day + 20 * 3600, day + 14 * 3600 + 1800, 's'},  // the server's 5.5 h newer
      {"local-newer.txt", day + 1 * 3600, day + 3 * 3600, 's'},            // the local copy 2 h newer
      {"local-days-newer.txt", day + 12 * 3600, day + 3 * 86400, 'U'},
      {"server-days-newer.txt", day + 12 * 3600, day - 3 * 86400, 'D'},
  };
  for (const char* zone : {"Australia/Sydney", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();  // the real transports
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = ftp->port();
    f.profile.server_user_name = ftp->user();
    f.profile.server_user_password = ftp->password();
    f.profile.use_smart_compare = true;  // the listing's times, no MDTM
    const std::string folder = std::string("zone-") + (zone[0] == 'A' ? "au" : "us");
    for (const auto& file : files) {
      ftp->PutFile(folder + "/" + file.name, "server");
      const timespec server_times[2] = {{file.server, 0}, {file.server, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (ftp->root() / folder / file.name).c_str(), server_times, 0), 0);
      const std::string local = f.local + file.name;
      testsupport::WriteFile(local, "local");
      const timespec local_times[2] = {{file.local, 0}, {file.local, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, local.c_str(), local_times, 0), 0);
    }
    f.AddRule("/" + folder + "/", f.local, profiles::rmSynchronize).SynchronizationType = profiles::stMirrorBoth;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    for (const auto& file : files) {
      SCOPED_TRACE(file.name);
      EXPECT_EQ(testsupport::ReadFile(ftp->root() / folder / file.name), file.decision == 'U' ? "local" : "server")
          << f.Log();
      EXPECT_EQ(testsupport::ReadFile(f.local + file.name), file.decision == 'D' ? "server" : "local");
      EXPECT_EQ(f.Log().find(" [Error] The listing gives only the date of /" + folder + "/" + file.name + ":") !=
                    std::string::npos,
                file.decision == 's');
    }
  }
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// An appending download whose server file is gone by the time it is fetched: the local copy
// keeps every byte it had, and where there was none, no empty file is left.
TEST(PerFileServers, AppendingDownloadOfAVanishedFileKeepsTheLocalCopy) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  for (const std::string& local_content : {std::string("complete"), std::string()}) {
    SCOPED_TRACE(local_content.empty() ? "no local file" : "the beginning of the file");
    const std::string folder = local_content.empty() ? "gone-new/" : "gone-old/";
    ftp->PutFile(folder + "f.bin", "complete copy");
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();  // the real transports
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = ftp->port();
    f.profile.server_user_name = ftp->user();
    f.profile.server_user_password = ftp->password();
    f.profile.relogin_count = 1;
    if (!local_content.empty()) testsupport::WriteFile(f.local + "f.bin", local_content);
    f.AddRule("/" + folder + "*.bin", f.local).dest_file_exists = profiles::deAppend;
    // The file disappears from the server once the worker has decided to fetch it.
    const std::filesystem::path on_disk = ftp->root() / folder / "f.bin";
    const int32_t final_state = RunChangingTheServerAtDownload(f, [&] { std::filesystem::remove(on_disk); });
    EXPECT_EQ(final_state, profiles::tsFailed) << f.Log();
    if (local_content.empty())
      EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{}) << f.Log();
    else
      EXPECT_EQ(testsupport::ReadFile(f.local + "f.bin"), local_content) << f.Log();
  }
}

// A text file that came down with its line ends converted (proftpd keeps CR LF on its disk, the
// local copy has LF) has the server's size as far as a size comparison goes: the next run finds
// it identical, and a rule that deletes its sources deletes the server's file.
TEST(PerFileServers, TextFilesCompareBySizeAcrossLineEnds) {
  auto ftp = testsupport::ProftpdServer::Start(testsupport::FtpTls::None);
  for (const bool delete_source : {false, true}) {
    SCOPED_TRACE(delete_source ? "source deleted after the download" : "compared by size");
    const std::string folder = delete_source ? "text-del/" : "text-size/";
    ftp->PutFile(folder + "notes.txt", "one\r\ntwo\r\n");
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();  // the real transports
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = ftp->port();
    f.profile.server_user_name = ftp->user();
    f.profile.server_user_password = ftp->password();
    f.profile.transfer_type = 2;  // text
    profiles::CustomFtpRule& rule = f.AddRule("/" + folder + "*.txt", f.local);
    rule.smart_transfer_type = profiles::cmSize;
    rule.del_after_upload = delete_source;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + "notes.txt"), "one\ntwo\n") << f.Log();
    if (delete_source) {
      EXPECT_FALSE(std::filesystem::exists(ftp->root() / folder / "notes.txt")) << f.Log();
      continue;
    }
    testsupport::WriteFile(f.data_folder + "LOG/task.log", "");
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " Compare files by size: identical size.")) << f.Log();
    EXPECT_FALSE(Contains(f.Log(), " Downloading file ")) << f.Log();
  }
}

// An appending download whose server file is no longer than the local one by the time it is
// fetched (a log rotated or replaced between the listing and the transfer): the local file is
// kept byte for byte and the log says why. FTP (SIZE) and SFTP (the open file's size).
TEST(PerFileServers, AppendingDownloadOfAShrunkFileKeepsTheLocalFile) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  const std::string local_content = "collected lines 1 to 3\n";
  struct Case {
    const char* name;
    bool sftp;
    std::string now_on_server;  // what the server holds when the file is fetched
  };
  const Case cases[] = {
      {"FTP, shorter", false, "line 1\n"},
      {"FTP, as long", false, std::string(local_content.size(), 'n')},
      {"SFTP, shorter", true, "line 1\n"},
      {"SFTP, as long", true, std::string(local_content.size(), 'n')},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "shrunk" + std::to_string(n++) + "/";
    const std::string listed = local_content + "lines 4 to 6 that the listing showed\n";
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();  // the real transports
    f.profile.server_ip = "127.0.0.1";
    std::filesystem::path on_disk;
    std::string remote_root = "/";
    if (c.sftp) {
      f.profile.protocol_type = profiles::ptSftp;
      f.profile.server_port = ssh->port();
      f.profile.server_user_name = ssh->user();
      f.profile.server_user_password = ssh->password();
      std::filesystem::copy_file(ssh->knownHosts(), f.data_folder + "tkstorage.dat",
                                 std::filesystem::copy_options::overwrite_existing);
      ssh->PutFile(folder + "f.log.bin", listed);
      on_disk = ssh->root() / folder / "f.log.bin";
      remote_root = ssh->root().string() + "/";
    } else {
      f.profile.server_port = ftp->port();
      f.profile.server_user_name = ftp->user();
      f.profile.server_user_password = ftp->password();
      ftp->PutFile(folder + "f.log.bin", listed);
      on_disk = ftp->root() / folder / "f.log.bin";
    }
    testsupport::WriteFile(f.local + "f.log.bin", local_content);
    f.AddRule(remote_root + folder + "*.bin", f.local).dest_file_exists = profiles::deAppend;
    // The server's file changes once the worker has decided to fetch it.
    const int32_t final_state =
        RunChangingTheServerAtDownload(f, [&] { testsupport::WriteFile(on_disk, c.now_on_server); });
    const std::string log = f.Log();
    EXPECT_EQ(final_state, profiles::tsSuccess) << log;
    EXPECT_EQ(testsupport::ReadFile(f.local + "f.log.bin"), local_content) << log;
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.log.bin"}) << log;
    EXPECT_TRUE(Contains(log, " Local file " + f.local + "f.log.bin is as long as the source or longer (" +
                                  std::to_string(local_content.size()) + " of " +
                                  std::to_string(c.now_on_server.size()) +
                                  " bytes); nothing to append, it is kept as it is.\n"))
        << log;
  }
}

// A server that takes the offset of an appending download (350) but sends its file from the
// start: the local file is cut back to the bytes it held before, the file fails with a line that
// says why, and the source the rule would delete stays on the server.
TEST(PerFileServers, AppendingDownloadFromAServerThatIgnoresTheOffset) {
  FakeFtpServer server;
  const std::string head = "collected lines 1 to 3\n";
  const std::string whole = head + "lines 4 to 6\n";
  server.folders = {"/", "/in"};
  server.files["/in/f.log.bin"] = whole;
  server.listings["LIST"] = "-rw-r--r-- 1 0 0 " + std::to_string(whole.size()) + " Jan 02 2023 f.log.bin\r\n";
  server.script["REST " + std::to_string(head.size())] = "350 Restarting at " + std::to_string(head.size());
  WorkerFixture f;
  f.transports = runner::RealTransportFactory();  // the real transports
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server.port();
  f.profile.server_user_name = "bob";
  f.profile.server_user_password = "pw";
  f.profile.socket_timeout = 5;
  testsupport::WriteFile(f.local + "f.log.bin", head);
  profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", f.local);
  rule.dest_file_exists = profiles::deAppend;
  rule.del_after_upload = true;
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "f.log.bin"), head) << f.Log();
  EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.log.bin"}) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " [Error] Local file " + f.local +
                                    "f.log.bin is longer than the source after appending (" +
                                    std::to_string(head.size() + whole.size()) + " of " + std::to_string(whole.size()) +
                                    " bytes): the server sent bytes it was not asked for. It is cut back to its " +
                                    std::to_string(head.size()) + " bytes.\n"))
      << f.Log();
  const std::vector<std::string> sent = server.Transcript();
  for (const std::string& command : sent) EXPECT_NE(command.rfind("DELE", 0), 0u) << command;
}
