// Integrity of transferred files against real servers (vsftpd for FTP and FTPS, OpenSSH for
// SFTP): a connection cut in the middle of a download or an upload, in overwriting and appending
// rules, ends with the server's or the local file byte-equal to its source; a download that never
// completes leaves the old local copy as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "engine/runner/OwnFiles.h"
#include "engine/runner/tests/PerFileSupport.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "platform/LocalPath.h"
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
  testsupport::WaitUntil([&] { return watch.final_state() >= 0; });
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

// Runs the task once; `change` alters the server's or the local file each time the worker starts
// downloading or uploading a file (after the listing and its decision), `at_progress` at the first
// transfer's first progress report (while its bytes go). The run's final state.
int32_t RunChangingFilesAtTransfer(WorkerFixture& f, const std::function<void()>& change,
                                   const std::function<void()>& at_progress = {}) {
  std::mutex mutex;
  int32_t final_state = -1;
  bool moving = false, progressed = false;
  f.channel.SetAttached(true);
  f.channel.done_timeout = std::chrono::milliseconds(0);
  f.channel.tap = [&](int32_t kind, const std::vector<int32_t>& values) {
    std::lock_guard<std::mutex> lock(mutex);
    if (kind == nkProgress && moving && !progressed && values.at(1) >= 0 && at_progress) {
      progressed = true;
      at_progress();
    }
    if (kind != nkTaskState) return;
    if (values.at(1) == profiles::tsDownloading || values.at(1) == profiles::tsUploading) {
      moving = true;
      if (change) change();
    }
    if (values.at(1) == profiles::tsSuccess || values.at(1) == profiles::tsFailed) final_state = values.at(1);
  };
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  clock.SetAutoAdvance(true);
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.SetRunNow(true);
  worker.Start();
  testsupport::WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return final_state >= 0;
  });
  worker.StopThread();
  f.channel.tap = nullptr;
  f.channel.SetAttached(false);
  std::lock_guard<std::mutex> lock(mutex);
  return final_state;
}

// A real transport whose server file grows just before its size is asked (once the download is
// over, where the question goes ahead or on its own): another writer's bytes after the download.
template <class Transport>
class GrowsBeforeItsSizeIsAsked : public Transport {
 public:
  explicit GrowsBeforeItsSizeIsAsked(std::filesystem::path on_disk) : Transport(false), on_disk_(std::move(on_disk)) {}
  bool SendCommandsAhead(const std::vector<std::string>& commands) override {
    Grow();
    return Transport::SendCommandsAhead(commands);
  }
  TBaseTransport::FileNowAnswer FileNow(std::string remote_path, bool with_time) override {
    Grow();
    return Transport::FileNow(remote_path, with_time);
  }

 private:
  void Grow() {
    if (std::exchange(grown_, true)) return;
    std::ofstream(on_disk_, std::ios::app | std::ios::binary) << "written after the download\n";
  }
  std::filesystem::path on_disk_;
  bool grown_ = false;
};

// A real transport that does `change` to the server's file on disk right before its download of
// `remote` begins: the file removed (another task took it) or made unreadable, after the listing.
template <class Transport>
class ChangesBeforeItsDownload : public Transport {
 public:
  ChangesBeforeItsDownload(std::string remote, std::function<void()> change)
      : Transport(false), remote_(std::move(remote)), change_(std::move(change)) {}
  int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) override {
    if (remote_path == remote_) change_();
    return Transport::DownloadFile(remote_path, local_path, resume);
  }

 private:
  std::string remote_;
  std::function<void()> change_;
};

// A real transport that calls `during` with the upload's number (1 for the first) while the bytes
// of each upload go: when its first bytes went (at the first look at the progress clock).
template <class Transport>
class ChangesWhileItsUploadGoes : public Transport {
 public:
  explicit ChangesWhileItsUploadGoes(std::function<void(int)> during) : Transport(false), during_(std::move(during)) {}
  int32_t UploadFile(std::string local_path, std::string remote_path, bool resume, int64_t start_offset) override {
    ++uploads_;
    changed_ = false;
    return Transport::UploadFile(local_path, remote_path, resume, start_offset);
  }

 protected:
  std::chrono::steady_clock::time_point SteadyNow() const override {
    if (uploads_ > 0 && !changed_) {
      changed_ = true;
      during_(uploads_);
    }
    return Transport::SteadyNow();
  }

 private:
  std::function<void(int)> during_;
  int uploads_ = 0;
  mutable bool changed_ = false;
};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The fixture's profile on a server on loopback, with the real transports.
void UseServer(WorkerFixture& f, int port, const std::string& user, const std::string& password) {
  f.transports = runner::RealTransportFactory();
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = port;
  f.profile.server_user_name = user;
  f.profile.server_user_password = password;
  f.profile.socket_timeout = 5;
}

void UseServer(WorkerFixture& f, const FakeFtpServer& server) { UseServer(f, server.port(), "bob", "pw"); }

void UseSftp(WorkerFixture& f, const testsupport::SshServer& server) {
  UseServer(f, server.port(), server.user(), server.password());
  f.profile.protocol_type = profiles::ptSftp;
  std::filesystem::copy_file(server.knownHosts(), f.data_folder + "tkstorage.dat",
                             std::filesystem::copy_options::overwrite_existing);
}

void UseServer(WorkerFixture& f, const testsupport::FtpServer& server) {
  UseServer(f, server.port(), server.user(), server.password());
}

// The fixture's profile on vsftpd or on sshd, for an upload into `folder`, which holds a file
// f.bin with `existing` unless that is empty: the rule's remote folder, and f.bin's place on disk.
std::pair<std::string, std::filesystem::path> UploadInto(WorkerFixture& f, bool sftp, const testsupport::FtpServer& ftp,
                                                         const testsupport::SshServer& ssh, const std::string& folder,
                                                         const std::string& existing = {}) {
  if (sftp) {
    UseSftp(f, ssh);
  } else {
    UseServer(f, ftp);
  }
  if (!existing.empty()) sftp ? ssh.PutFile(folder + "/f.bin", existing) : ftp.PutFile(folder + "/f.bin", existing);
  const std::filesystem::path root = sftp ? ssh.root() : ftp.root();
  return {(sftp ? ssh.root().string() : std::string()) + "/" + folder + "/", root / folder / "f.bin"};
}

// The scripted server's listing of one folder holding these files.
std::string ListingOf(const std::map<std::string, std::string>& files) {
  std::string listing;
  for (const auto& [name, bytes] : files)
    listing += "-rw-r--r-- 1 0 0 " + std::to_string(bytes.size()) + " Jan 02 2023 " + name + "\r\n";
  return listing;
}

// Numbered log lines from `first` to `last`, as a log that grows collects them.
std::string LogLines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "2026-03-02 10:00:00 event number " + std::to_string(i) + " happened\n";
  return text;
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

// A text download the server ends with 226 after half of the file: even with every line end
// counted as the CR LF it was on the wire, the copy holds fewer bytes than the listing showed. It
// is a broken attempt, as a binary copy cut short is: yesterday's copy stays, the file fails, and
// a rule that moves its files keeps the source. A whole text copy, its line ends converted, is
// taken (and its source goes).
TEST(PerFileServers, CutTextDownloadKeepsTheOldCopy) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + " of the report\r\n";
  std::string local_text = text;
  for (size_t at = local_text.find("\r\n"); at != std::string::npos; at = local_text.find("\r\n", at))
    local_text.erase(at, 1);
  struct Case {
    const char* what;
    bool cut, moves;
  } cases[] = {
      {"cut, copied", true, false},
      {"cut, moved", true, true},
      {"whole, copied", false, false},
      {"whole, moved", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFtpServer server;
    server.folders = {"/", "/in"};
    server.files["/in/report.txt"] = c.cut ? text.substr(0, text.size() / 2) : text;
    server.listings["LIST"] = "-rw-r--r-- 1 0 0 " + std::to_string(text.size()) + " Jan 02 2023 report.txt\r\n";
    WorkerFixture f;
    UseServer(f, server);
    f.profile.transfer_type = 2;  // text
    f.profile.relogin_count = 1;
    testsupport::WriteFile(f.local + "report.txt", "yesterday's whole copy\n");
    f.AddRule("/in/*.txt", f.local).del_after_upload = c.moves;
    EXPECT_EQ(RunOnce(f), c.cut ? profiles::tsFailed : profiles::tsSuccess) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + "report.txt"), c.cut ? "yesterday's whole copy\n" : local_text)
        << f.Log();
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"report.txt"}) << f.Log();
    EXPECT_EQ(server.files.count("/in/report.txt"), c.cut || !c.moves ? 1u : 0u) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), c.cut ? " Processed 1 file(s) Failed: 1 file(s), Success: 0 file(s)."
                                        : " Processed 1 file(s) Failed: 0 file(s), Success: 1 file(s)."))
        << f.Log();
  }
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
    const int32_t final_state = RunChangingFilesAtTransfer(f, [&] { std::filesystem::remove(on_disk); });
    EXPECT_EQ(final_state, profiles::tsFailed) << f.Log();
    if (local_content.empty())
      EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{}) << f.Log();
    else
      EXPECT_EQ(testsupport::ReadFile(f.local + "f.bin"), local_content) << f.Log();
  }
}

// A file gone from the server between the listing and its download (another task took it) is
// "File not found!" on the same session, over FTP and SFTP: no other attempt, no second login, and
// the next file comes down on that session. A file that is there but that the server will not send
// (no permission to read it) answers FTP's RETR with the same 550, yet is no missing file: its
// transfer is broken and tried again, over FTP on the same session (the refusal left it in step),
// over SFTP on a new one.
TEST(PerFileServers, FileGoneSinceTheListingIsNotFoundOnTheSameSession) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  struct Case {
    const char* name;
    bool sftp;
    bool gone;  // else still there, unreadable
    const char* line;
    size_t logins;  // the first, then one for each attempt and file after a broken transfer
  };
  const Case cases[] = {
      {"FTP, gone", false, true, " [Error] File not found!\n", 1},
      {"FTP, unreadable", false, false, " [Error] File transfer broken.\n", 1},
      {"SFTP, gone", true, true, " [Error] File not found!\n", 1},
      {"SFTP, unreadable", true, false, " [Error] File transfer broken.\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string(c.gone ? "gone" : "unreadable") + "/";
    const std::filesystem::path root = c.sftp ? ssh->root() : ftp->root();
    const std::string remote_root = c.sftp ? ssh->root().string() + "/" : "/";
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
      if (c.sftp)
        ssh->PutFile(folder + name, std::string("bytes of ") + name);
      else
        ftp->PutFile(folder + name, std::string("bytes of ") + name);
    }
    const std::filesystem::path b_on_disk = root / folder / "b.bin";
    const auto change = [&] {
      if (c.gone)
        std::filesystem::remove(b_on_disk);
      else
        std::filesystem::permissions(b_on_disk, std::filesystem::perms::none);
    };
    WorkerFixture f;
    if (c.sftp) {
      UseSftp(f, *ssh);
      f.transports = [&](int32_t) {
        return std::make_unique<ChangesBeforeItsDownload<TSFTPTransport>>(remote_root + folder + "b.bin", change);
      };
    } else {
      UseServer(f, *ftp);
      f.transports = [&](int32_t) {
        return std::make_unique<ChangesBeforeItsDownload<TFTPTransport>>(remote_root + folder + "b.bin", change);
      };
    }
    f.profile.relogin_count = 1;
    f.AddRule(remote_root + folder + "*.bin", f.local).del_after_upload = true;
    const std::string login = c.sftp ? "Accepted password for " : "\"USER ";
    const size_t logins_before = Occurrences((c.sftp ? ssh->LogText() : ftp->LogText()), login);

    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    const std::string log = f.Log();
    if (getenv("QUIL_SHOW_LOG")) std::cout << log;
    EXPECT_EQ(Occurrences(log, c.line), c.gone ? 1u : 2u) << log;
    EXPECT_EQ(Contains(log, " Attempt 1 of 1 "), !c.gone) << log;
    EXPECT_EQ(Occurrences((c.sftp ? ssh->LogText() : ftp->LogText()), login) - logins_before, c.logins) << log;
    // The others came down, and their sources went; the refused file's stays.
    EXPECT_EQ(FolderNames(f.local), (std::vector<std::string>{"a.bin", "c.bin"})) << log;
    EXPECT_EQ(testsupport::ReadFile(f.local + "c.bin"), "bytes of c.bin") << log;
    EXPECT_FALSE(std::filesystem::exists(root / folder / "a.bin")) << log;
    EXPECT_FALSE(std::filesystem::exists(root / folder / "c.bin")) << log;
    EXPECT_EQ(std::filesystem::exists(b_on_disk), !c.gone) << log;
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
        RunChangingFilesAtTransfer(f, [&] { testsupport::WriteFile(on_disk, c.now_on_server); });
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

// An appending download whose server file was replaced by another, longer one (a log rotated and
// grown past the local copy since): the bytes before the local end that the continuation asks
// again differ, so the local file keeps every byte and the file fails with its line. vsftpd (FTP)
// and sshd (SFTP).
TEST(PerFileServers, AppendingDownloadOfAReplacedLongerFileKeepsTheLocalFile) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  const std::string collected = LogLines(1, 300);
  const std::string replaced = LogLines(5001, 5400);  // other lines, longer than the local copy
  for (const bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    WorkerFixture f;
    std::string remote_root = "/";
    if (sftp) {
      UseServer(f, ssh->port(), ssh->user(), ssh->password());
      f.profile.protocol_type = profiles::ptSftp;
      std::filesystem::copy_file(ssh->knownHosts(), f.data_folder + "tkstorage.dat",
                                 std::filesystem::copy_options::overwrite_existing);
      ssh->PutFile("rotated/app.log.bin", replaced);
      remote_root = ssh->root().string() + "/";
    } else {
      UseServer(f, *ftp);
      ftp->PutFile("rotated/app.log.bin", replaced);
    }
    testsupport::WriteFile(f.local + "app.log.bin", collected);
    profiles::CustomFtpRule& rule = f.AddRule(remote_root + "rotated/*.bin", f.local);
    rule.dest_file_exists = profiles::deAppend;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    EXPECT_TRUE(testsupport::ReadFile(f.local + "app.log.bin") == collected) << f.Log();
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"app.log.bin"}) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " [Error] Local file " + f.local +
                                      "app.log.bin cannot be continued: the server's file does not hold its last "
                                      "bytes where they end (the server ignored the offset, or the file was "
                                      "replaced); it is kept as it is.\n"))
        << f.Log();
  }
}

// An appending download that cannot continue leaves the local file exactly as it was before its
// first attempt, against the scripted server: one that takes the offset (350) but sends its file
// from the start is told by the bytes before the local file's end that it sends again, with or
// without a break in its transfer; a transfer that breaks at every attempt is cut back to the
// local file's first length, not to the last attempt's start. A break followed by a good attempt
// appends the rest. The source that the rule would delete stays on the server unless it came whole.
TEST(PerFileServers, AppendingDownloadThatCannotContinueKeepsTheLocalFile) {
  const std::string head = LogLines(1, 400);  // more than the bytes asked again before its end
  const std::string whole = head + LogLines(401, 800);
  struct Case {
    const char* name;
    bool ignores_rest;
    int cuts;  // RETRs cut after some appended bytes (-1 every one)
    bool appended;
  };
  const Case cases[] = {
      {"ignores the offset", true, 0, false},
      {"ignores the offset, breaks", true, -1, false},
      {"breaks at every attempt", false, -1, false},
      {"breaks once", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer server;
    server.folders = {"/", "/in"};
    server.files["/in/f.log.bin"] = whole;
    server.listings["LIST"] = ListingOf({{"f.log.bin", whole}});
    server.ignores_rest = c.ignores_rest;
    server.cut_downloads = c.cuts;
    if (c.cuts != 0) server.cut_download_after = 4096 + 1000;  // the bytes asked again, then 1000 new ones
    WorkerFixture f;
    UseServer(f, server);
    f.profile.relogin_count = 2;
    testsupport::WriteFile(f.local + "f.log.bin", head);
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", f.local);
    rule.dest_file_exists = profiles::deAppend;
    rule.del_after_upload = true;
    const int32_t state = RunOnce(f);
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.log.bin"}) << f.Log();
    if (c.appended) {
      EXPECT_EQ(state, profiles::tsSuccess) << f.Log();
      EXPECT_TRUE(testsupport::ReadFile(f.local + "f.log.bin") == whole) << f.Log();
      continue;
    }
    EXPECT_EQ(state, profiles::tsFailed) << f.Log();
    EXPECT_TRUE(testsupport::ReadFile(f.local + "f.log.bin") == head)
        << testsupport::ReadFile(f.local + "f.log.bin").size() << " bytes\n"
        << f.Log();
    if (c.ignores_rest) {
      EXPECT_TRUE(Contains(f.Log(), " [Error] Local file " + f.local +
                                        "f.log.bin cannot be continued: the server's file does not hold its last "
                                        "bytes where they end (the server ignored the offset, or the file was "
                                        "replaced); it is kept as it is.\n"))
          << f.Log();
      EXPECT_FALSE(Contains(f.Log(), " Attempt 1 of ")) << f.Log();  // asking again gives the same
    }
    for (const std::string& command : server.Transcript()) EXPECT_NE(command.rfind("DELE", 0), 0u) << command;
  }
}

// A server that takes the offset (350) but sends its file from the start, with content that
// repeats (a log of identical lines): the bytes asked again before the local end arrive equal, as
// the file's start looks like any later line start. The local copy then ends longer than the
// server's file, which proves the continuation misplaced: an appended destination is cut back to
// its first length and the file fails with its line; this run's own partial file (an overwriting
// rule whose first attempt broke) is fetched again from its start. The scripted server.
TEST(PerFileServers, ContinuationFromTheFilesStartIsToldByItsLength) {
  const std::string line = "0123456789abcde\n";  // 16 bytes, a divisor of the bytes asked again
  std::string head, whole;
  for (int i = 0; i < 625; ++i) head += line;    // 10,000 bytes
  for (int i = 0; i < 1000; ++i) whole += line;  // 16,000 bytes
  for (const bool append : {true, false}) {
    SCOPED_TRACE(append ? "appended to the destination" : "continuing this run's partial file");
    FakeFtpServer server;
    server.folders = {"/", "/in"};
    server.files["/in/f.log.bin"] = whole;
    server.listings["LIST"] = ListingOf({{"f.log.bin", whole}});
    server.ignores_rest = true;
    WorkerFixture f;
    UseServer(f, server);
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", f.local);
    if (append) {
      testsupport::WriteFile(f.local + "f.log.bin", head);
      rule.dest_file_exists = profiles::deAppend;
      EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
      EXPECT_TRUE(testsupport::ReadFile(f.local + "f.log.bin") == head) << f.Log();
      EXPECT_TRUE(Contains(f.Log(), " [Error] Local file " + f.local +
                                        "f.log.bin is longer than the server's file after appending (21904 of 16000 "
                                        "bytes): the server's bytes did not continue it where it ended (the server "
                                        "ignored the offset, or its file changed). It is cut back to its 10000 "
                                        "bytes.\n"))
          << f.Log();
    } else {
      server.cut_downloads = 1;
      server.cut_download_after = static_cast<int64_t>(head.size());
      f.profile.relogin_count = 1;
      testsupport::WriteFile(f.local + "f.log.bin", "yesterday's copy");
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_TRUE(testsupport::ReadFile(f.local + "f.log.bin") == whole) << f.Log();
    }
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.log.bin"}) << f.Log();
  }
}

// A downloaded source is deleted on the server only while the server's size of it is still the
// one its download went by: a file another writer still fills (a log, another client's upload)
// keeps the bytes written after the download ended. A server that does not tell the size deletes
// as before. FTP against the scripted server (its SIZE reply tells the size now), SFTP against
// sshd and text FTP against proftpd (the file grows just before its size is asked).
TEST(PerFileServers, DownloadedSourceThatGrewOnTheServerIsKept) {
  const std::string bytes = LogLines(1, 50);
  struct Case {
    const char* name;
    std::string size_reply;  // "" the server's own
    bool compare_before_deletion;
    bool kept;
  };
  const Case cases[] = {
      {"unchanged", "", true, false},
      {"grown", "213 " + std::to_string(bytes.size() + 80), true, true},
      {"grown, deleted without comparing", "213 " + std::to_string(bytes.size() + 80), false, true},
      {"size not told", "502 Command not implemented", true, false},
  };
  const std::string kept_line =
      " [Error] Source file /in/app.log.bin not deleted: it changed on the server after its download.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer server;
    server.folders = {"/", "/in"};
    server.files["/in/app.log.bin"] = bytes;
    server.listings["LIST"] = ListingOf({{"app.log.bin", bytes}});
    if (!c.size_reply.empty()) server.script["SIZE /in/app.log.bin"] = c.size_reply;
    WorkerFixture f;
    UseServer(f, server);
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", f.local);
    rule.del_after_upload = true;
    rule.no_compare_before_delete_source = !c.compare_before_deletion;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_TRUE(testsupport::ReadFile(f.local + "app.log.bin") == bytes) << f.Log();
    EXPECT_EQ(server.files.count("/in/app.log.bin"), c.kept ? 1u : 0u) << f.Log();
    EXPECT_EQ(Contains(f.Log(), kept_line), c.kept) << f.Log();
  }

  auto ssh = testsupport::SshServer::Start();
  for (const bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "SFTP, grown" : "SFTP, unchanged");
    ssh->PutFile("grew/app.log.bin", bytes);
    const std::filesystem::path on_disk = ssh->root() / "grew/app.log.bin";
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();
    if (grows)
      f.transports = [&](int32_t) { return std::make_unique<GrowsBeforeItsSizeIsAsked<TSFTPTransport>>(on_disk); };
    f.profile.protocol_type = profiles::ptSftp;
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = ssh->port();
    f.profile.server_user_name = ssh->user();
    f.profile.server_user_password = ssh->password();
    std::filesystem::copy_file(ssh->knownHosts(), f.data_folder + "tkstorage.dat",
                               std::filesystem::copy_options::overwrite_existing);
    f.AddRule(ssh->root().string() + "/grew/*.bin", f.local).del_after_upload = true;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_TRUE(testsupport::ReadFile(f.local + "app.log.bin") == bytes) << f.Log();
    EXPECT_EQ(std::filesystem::exists(on_disk), grows) << f.Log();
    EXPECT_EQ(Contains(f.Log(), " not deleted: it changed on the server after its download."), grows) << f.Log();
  }

  // A text (ASCII) download against proftpd, which answers SIZE in binary mode only: the size is
  // asked in binary mode, and the grown file is kept.
  auto proftpd = testsupport::ProftpdServer::Start(testsupport::FtpTls::None);
  proftpd->PutFile("grew/app.log", "one\r\ntwo\r\n");
  const std::filesystem::path on_disk = proftpd->root() / "grew/app.log";
  WorkerFixture f;
  UseServer(f, *proftpd);
  f.transports = [&](int32_t) { return std::make_unique<GrowsBeforeItsSizeIsAsked<TFTPTransport>>(on_disk); };
  f.profile.transfer_type = 2;  // text
  f.AddRule("/grew/*.log", f.local).del_after_upload = true;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "app.log"), "one\ntwo\n") << f.Log();
  EXPECT_TRUE(std::filesystem::exists(on_disk)) << f.Log();
  EXPECT_TRUE(Contains(f.Log(),
                       " [Error] Source file /grew/app.log not deleted: it changed on the server after its "
                       "download.\n"))
      << f.Log();
}

// A log that grows on the server while it is appended to: the bytes that arrive beyond the size
// the server gave are the log's new lines, and each run appends what came since the last. FTP
// against the scripted server (SIZE tells the size before RETR sends more), SFTP against sshd (the
// file grows while its bytes arrive).
TEST(PerFileServers, AppendingAGrowingLogAdvancesEachRun) {
  std::string server_log = LogLines(1, 100);
  std::string local_log = LogLines(1, 40);
  FakeFtpServer server;
  server.folders = {"/", "/in"};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("FTP run " + std::to_string(run));
    const std::string listed = server_log;
    server_log += LogLines(100 * run + 1, 100 * run + 20);  // written during the transfer
    server.files["/in/app.log.bin"] = server_log;
    server.listings["LIST"] = ListingOf({{"app.log.bin", listed}});
    // Asked before RETR, SIZE tells the listed size; asked after, the grown one.
    server.replies_once["SIZE /in/app.log.bin"] = {"213 " + std::to_string(listed.size())};
    WorkerFixture f;
    UseServer(f, server);
    testsupport::WriteFile(f.local + "app.log.bin", local_log);
    f.AddRule("/in/*.bin", f.local).dest_file_exists = profiles::deAppend;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    local_log = testsupport::ReadFile(f.local + "app.log.bin");
    EXPECT_TRUE(local_log == server_log) << local_log.size() << " of " << server_log.size() << " bytes\n" << f.Log();
    server_log += LogLines(100 * run + 21, 100 * run + 100);  // written between the runs
  }

  auto ssh = testsupport::SshServer::Start();
  const std::string head = TestBytes(100 * 1000);
  std::string sftp_log = head + TestBytes(4 * 1024 * 1024);  // long enough to be still arriving when it grows
  ssh->PutFile("grow/app.log.bin", sftp_log);
  const std::filesystem::path on_disk = ssh->root() / "grow/app.log.bin";
  std::string local = head;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("SFTP run " + std::to_string(run));
    const std::string more = LogLines(1000 * run, 1000 * run + 30);
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();
    f.profile.protocol_type = profiles::ptSftp;
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = ssh->port();
    f.profile.server_user_name = ssh->user();
    f.profile.server_user_password = ssh->password();
    std::filesystem::copy_file(ssh->knownHosts(), f.data_folder + "tkstorage.dat",
                               std::filesystem::copy_options::overwrite_existing);
    testsupport::WriteFile(f.local + "app.log.bin", local);
    f.AddRule(ssh->root().string() + "/grow/*.bin", f.local).dest_file_exists = profiles::deAppend;
    const int32_t state = RunChangingFilesAtTransfer(f, {}, [&] {
      std::ofstream(on_disk, std::ios::app | std::ios::binary) << more;
      sftp_log += more;
    });
    EXPECT_EQ(state, profiles::tsSuccess) << f.Log();
    local = testsupport::ReadFile(f.local + "app.log.bin");
    EXPECT_EQ(local.size(), sftp_log.size()) << f.Log();
    EXPECT_TRUE(local == sftp_log) << f.Log();
    const std::string between = TestBytes(4 * 1024 * 1024);  // written between the runs
    std::ofstream(on_disk, std::ios::app | std::ios::binary) << between;
    sftp_log += between;
  }
}

// An append rule never replaces the file it appends to where it cannot continue it: with text
// (ASCII) transfers, whose line ends differ on the two sides, a local log holding an earlier day's
// lines, shorter than the server's file (rotated since), keeps every byte, and so does a server
// file that an upload would append to; the same with a server that does not resume. The file
// fails with a line that says why. vsftpd and the scripted server.
TEST(PerFileServers, AppendThatCannotContinueKeepsTheDestination) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::string kept = "day 1: first line\nday 1: last line\n";
  const std::string other = "day 2: the file after the rotation\nday 2: longer than the day before\n";
  struct Case {
    const char* name;
    bool scripted, download, text;  // text, else a server that does not resume
  };
  const Case cases[] = {
      {"vsftpd, text download", false, true, true},         {"vsftpd, text upload", false, false, true},
      {"scripted, text download", true, true, true},        {"scripted, text upload", true, false, true},
      {"scripted, no resume, download", true, true, false}, {"scripted, no resume, upload", true, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "/append" + std::to_string(n++) + "/";
    FakeFtpServer fake;
    WorkerFixture f;
    std::function<std::string()> server_copy;
    const std::string on_server = c.download ? other : kept;
    if (c.scripted) {
      fake.folders = {"/", folder.substr(0, folder.size() - 1)};
      fake.files[folder + "app.log"] = on_server;
      fake.listings["LIST"] = ListingOf({{"app.log", on_server}});
      if (!c.text) {
        fake.features = {"EPSV", "PASV", "SIZE"};
        fake.script["REST 1"] = "501 No restart beyond 0";
      }
      server_copy = [&] { return fake.files[folder + "app.log"]; };
      UseServer(f, fake);
    } else {
      vsftpd->PutFile(folder.substr(1) + "app.log", on_server);
      server_copy = [&] { return testsupport::ReadFile(vsftpd->root() / folder.substr(1) / "app.log"); };
      UseServer(f, *vsftpd);
    }
    f.profile.transfer_type = c.text ? 2 : 1;
    testsupport::WriteFile(f.local + "app.log", c.download ? kept : other);
    profiles::CustomFtpRule& rule =
        c.download ? f.AddRule(folder + "*.log", f.local) : f.AddRule(folder, f.local + "*.log", profiles::rmUpload);
    rule.dest_file_exists = profiles::deAppend;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    EXPECT_EQ(c.download ? testsupport::ReadFile(f.local + "app.log") : server_copy(), kept) << f.Log();
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"app.log"}) << f.Log();
    const std::string destination = c.download ? " [Error] Local file " + f.local : " [Error] Server file " + folder;
    const std::string why = c.text ? "in text (ASCII) mode, whose line ends differ on the two sides"
                                   : "(the server does not resume transfers)";
    EXPECT_TRUE(Contains(f.Log(), destination + "app.log cannot be appended to " + why + "; it is kept as it is.\n"))
        << f.Log();
  }
}

// A local file saved while its newer copy downloads (after the decision, before the copy takes the
// name), as a new file under its name or written in place, is kept, in overwrite and in backup
// mode, whether the copy is put in place with its group or on its own (a rule that deletes its
// sources): the file fails with a line, no backup is made, no partial file stays and the server
// keeps its file. vsftpd and the scripted server.
TEST(PerFileServers, LocalFileEditedDuringItsDownloadIsKept) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::string edit = "the user's edit, saved during the download\n";
  int n = 0;
  for (const bool scripted : {false, true}) {
    for (const int32_t action : {profiles::deOverwrite, profiles::deBackup}) {
      for (const auto& [delete_source, in_place] :
           {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(std::string(scripted ? "scripted" : "vsftpd") +
                     (action == profiles::deBackup ? ", backup" : ", overwrite") +
                     (delete_source ? ", source deleted" : "") + (in_place ? ", written in place" : ""));
        const std::string folder = "/edit" + std::to_string(n++) + "/";
        const std::string newer = "the server's newer copy\n";
        FakeFtpServer fake;
        WorkerFixture f;
        std::function<bool()> server_has_it;
        if (scripted) {
          fake.folders = {"/", folder.substr(0, folder.size() - 1)};
          fake.files[folder + "notes.bin"] = newer;
          fake.listings["LIST"] = ListingOf({{"notes.bin", newer}});
          server_has_it = [&] { return fake.files.count(folder + "notes.bin") > 0; };
          UseServer(f, fake);
        } else {
          vsftpd->PutFile(folder.substr(1) + "notes.bin", newer);
          server_has_it = [&] { return std::filesystem::exists(vsftpd->root() / folder.substr(1) / "notes.bin"); };
          UseServer(f, *vsftpd);
        }
        testsupport::WriteFile(f.local + "notes.bin", "the local copy the decision saw\n");
        profiles::CustomFtpRule& rule = f.AddRule(folder + "*.bin", f.local);
        rule.dest_file_exists = action;
        rule.del_after_upload = delete_source;
        const int32_t state = RunChangingFilesAtTransfer(f, [&] {
          if (in_place) {
            // The same file, other bytes.
            std::ofstream(f.local + "notes.bin", std::ios::binary | std::ios::trunc) << edit;
            return;
          }
          // Saved as many editors do: a new file under the name.
          testsupport::WriteFile(f.local + "notes.bin.new", edit);
          std::filesystem::rename(f.local + "notes.bin.new", f.local + "notes.bin");
        });
        EXPECT_EQ(state, profiles::tsFailed) << f.Log();
        EXPECT_EQ(testsupport::ReadFile(f.local + "notes.bin"), edit) << f.Log();
        EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"notes.bin"}) << f.Log();
        EXPECT_TRUE(server_has_it()) << f.Log();
        EXPECT_TRUE(Contains(f.Log(), " [Error] Local file " + f.local +
                                          "notes.bin changed during the download; it is kept as it is and the "
                                          "downloaded copy is dropped.\n"))
            << f.Log();
      }
    }
  }
}

// A file another program makes (and holds locked) under a download's name where the decision found
// none, as the download starts: not the file the decision saw, so it stays as it is, the copy is
// dropped and the file fails; the source stays. vsftpd.
TEST(PerFileServers, ALocalFileMadeWhereNoneWasDuringItsDownloadIsKept) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  for (const bool delete_source : {false, true}) {
    SCOPED_TRACE(delete_source ? "source deleted" : "source kept");
    const std::string folder = delete_source ? "made1/" : "made0/";
    vsftpd->PutFile(folder + "notes.bin", "the server's copy\n");
    WorkerFixture f;
    UseServer(f, *vsftpd);
    f.AddRule("/" + folder + "*.bin", f.local).del_after_upload = delete_source;
    const std::string theirs = "another program's file\n";
    platform::LocalFd held;
    const int32_t state = RunChangingFilesAtTransfer(f, [&] {
      if (held) return;
      testsupport::WriteFile(f.local + "notes.bin", theirs);
      held = platform::LocalFd(::open((f.local + "notes.bin").c_str(), O_RDONLY | O_CLOEXEC));
      ::flock(held.get(), LOCK_EX);
    });
    EXPECT_EQ(state, profiles::tsFailed) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + "notes.bin"), theirs) << f.Log();
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"notes.bin"}) << f.Log();
    EXPECT_TRUE(std::filesystem::exists(vsftpd->root() / folder / "notes.bin")) << f.Log();
  }
}

// A local source that changes while it is uploaded. Rewritten as its upload starts, it may reach
// the server torn (old bytes and new): the upload does not count as done, its source is not
// deleted, and the torn copy does not stay on the server. Grown while its bytes go (a log), it went
// as it was when the upload began, overwriting or appending: the upload is done, with a line, and
// a rule that deletes its sources keeps this one (at once or after the queue), whose new bytes the
// server lacks. A source changed after its upload (while the next file goes) is neither deleted
// after the queue, though its size still agrees with the server's copy, nor given the server's
// time, which would hide the change from the next comparison. vsftpd.
TEST(PerFileServers, SourceChangedDuringOrAfterItsUploadIsKept) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::string sent = TestBytes(1024 * 1024);
  enum When { AsItStarts, WhileItGoes, AfterItWent };
  enum Deletion { Kept, DeletedAtOnce, DeletedAfterTheQueue };
  struct Case {
    const char* name;
    When when;
    bool append;        // the server holds the first 1000 bytes, and the rule appends
    Deletion deletion;  // Kept: the sources stay (taking the server's times after the queue)
  };
  const Case cases[] = {
      {"rewritten as its upload starts", AsItStarts, false, DeletedAtOnce},
      {"growing while its bytes go", WhileItGoes, false, DeletedAtOnce},
      {"growing while appended, kept", WhileItGoes, true, Kept},
      {"growing while appended, deleted at once", WhileItGoes, true, DeletedAtOnce},
      {"growing while appended, deleted after the queue", WhileItGoes, true, DeletedAfterTheQueue},
      {"rewritten after its upload, sources deleted", AfterItWent, false, DeletedAfterTheQueue},
      {"rewritten after its upload, times kept", AfterItWent, false, Kept},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "upchange" + std::to_string(n++);
    WorkerFixture f;
    UseServer(f, *vsftpd);
    testsupport::WriteFile(f.local + "a.bin", sent);
    if (c.when == AfterItWent) testsupport::WriteFile(f.local + "b.bin", sent);
    if (c.append) vsftpd->PutFile(folder + "/a.bin", sent.substr(0, 1000));
    profiles::CustomFtpRule& rule = f.AddRule("/" + folder + "/", f.local + "*.bin", profiles::rmUpload);
    if (c.append) rule.dest_file_exists = profiles::deAppend;
    rule.del_after_upload = c.deletion != Kept;
    rule.no_compare_before_delete_source = c.deletion == DeletedAtOnce;
    if (c.deletion == Kept && c.when == AfterItWent) rule.smart_transfer_type = profiles::cmTimestamp;
    std::string changed;  // the name of the file changed
    std::string changed_bytes = sent;
    struct stat changed_at {};
    const auto change = [&] {
      if (!changed.empty()) return;
      changed = "a.bin";
      if (c.when == AfterItWent) {
        // The file that went first, when the second starts.
        const auto on_server = [&](const char* name) {
          return std::filesystem::exists(vsftpd->root() / folder / name);
        };
        changed = on_server("a.bin") ? "a.bin" : on_server("b.bin") ? "b.bin" : "";
        if (changed.empty()) return;
      }
      if (c.when == WhileItGoes) {
        std::ofstream(f.local + changed, std::ios::app | std::ios::binary) << "more";
        changed_bytes += "more";
      } else {
        std::fstream(f.local + changed, std::ios::in | std::ios::out | std::ios::binary) << "edited";
        changed_bytes.replace(0, 6, "edited");
      }
      stat((f.local + changed).c_str(), &changed_at);
    };
    const int32_t state =
        c.when == WhileItGoes ? RunChangingFilesAtTransfer(f, {}, change) : RunChangingFilesAtTransfer(f, change);
    const std::string log = f.Log();
    ASSERT_FALSE(changed.empty()) << log;
    EXPECT_TRUE(testsupport::ReadFile(f.local + changed) == changed_bytes) << log;
    if (c.deletion != Kept) {
      EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{changed}) << log;
    }
    const std::string not_deleted =
        " [Error] Source file " + f.local + changed + " not deleted: it changed since its upload began.\n";
    EXPECT_EQ(Contains(log, not_deleted), c.when != AsItStarts && c.deletion != Kept) << log;
    if (c.when == AsItStarts) {
      EXPECT_EQ(state, profiles::tsFailed) << log;
      EXPECT_FALSE(std::filesystem::exists(vsftpd->root() / folder / changed)) << log;
      EXPECT_TRUE(
          Contains(log, " [Error] Local file " + f.local + changed +
                            " changed during the upload; the server's copy may not be the file as it is now.\n"))
          << log;
      EXPECT_TRUE(Contains(log, " [Error] Local file " + f.local + changed +
                                    " changed while it was uploaded; the server holds no complete copy of it.\n"))
          << log;
      continue;
    }
    const std::string on_server = testsupport::ReadFile(vsftpd->root() / folder / changed);
    EXPECT_TRUE(on_server == sent) << on_server.size() << " bytes\n" << log;
    if (c.when == WhileItGoes) {
      EXPECT_EQ(state, profiles::tsSuccess) << log;
      EXPECT_TRUE(Contains(log, " Local file " + f.local + changed +
                                    " grew during the upload; the server's copy is the file as it was when the upload "
                                    "began.\n"))
          << log;
    } else {
      struct stat now {};
      stat((f.local + changed).c_str(), &now);
      EXPECT_EQ(now.st_mtim.tv_sec, changed_at.st_mtim.tv_sec) << log;
      EXPECT_EQ(now.st_mtim.tv_nsec, changed_at.st_mtim.tv_nsec) << log;
    }
  }
}

// An overwriting upload of a file that changes during every attempt, with restore attempts (a
// live log appended to every few milliseconds, a status file rewritten in place as often), against
// vsftpd and sshd: the server is never left without a copy. The log goes as it was
// when its upload began, a consistent copy of its start, and the upload is done with a line that
// says it grew; the status file is sent again at each attempt, and once every attempt found it
// changed the server keeps yesterday's copy, whole, and the file fails with a line that says so.
TEST(PerFileServers, UploadOfAFileChangingDuringEveryAttemptLeavesACopy) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  const std::string start = TestBytes(1024 * 1024);
  int n = 0;
  for (const bool sftp : {false, true}) {
    for (const bool appended : {true, false}) {
      SCOPED_TRACE(std::string(sftp ? "SFTP, " : "FTP, ") + (appended ? "appended to" : "rewritten in place"));
      const std::string folder = "changing" + std::to_string(n++);
      WorkerFixture f;
      const auto [remote_folder, on_disk] = UploadInto(f, sftp, *vsftpd, *ssh, folder, "yesterday's copy");
      f.profile.relogin_count = 2;
      f.profile.uplo_band_limit = 4096;  // KB per second: each attempt takes about a quarter of a second
      testsupport::WriteFile(f.local + "f.bin", start);
      f.AddRule(remote_folder, f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = false;
      std::atomic<bool> stop{false};
      const auto write = [&] {
        const int fd = ::open((f.local + "f.bin").c_str(), O_WRONLY | O_CLOEXEC | (appended ? O_APPEND : 0));
        for (unsigned long long i = 0; !stop; ++i) {
          char line[32];
          const int size = std::snprintf(line, sizeof line, "line %05llu\n", i % 100000);
          EXPECT_EQ(appended ? ::write(fd, line, size) : ::pwrite(fd, line, size, 0), size);
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        ::close(fd);
      };
      std::thread writer;
      const int32_t state = RunChangingFilesAtTransfer(f, [&] {
        if (!writer.joinable()) writer = std::thread(write);
      });
      stop = true;
      if (writer.joinable()) writer.join();
      const std::string log = f.Log();
      const std::string local = testsupport::ReadFile(f.local + "f.bin");
      ASSERT_TRUE(std::filesystem::exists(on_disk)) << log;
      const std::string on_server = testsupport::ReadFile(on_disk);
      if (appended) {
        EXPECT_EQ(state, profiles::tsSuccess) << log;
        EXPECT_GE(on_server.size(), start.size()) << log;
        EXPECT_TRUE(local.starts_with(on_server)) << on_server.size() << " of " << local.size() << " bytes\n" << log;
        EXPECT_TRUE(Contains(log, " Local file " + f.local +
                                      "f.bin grew during the upload; the server's copy is the file as it was when the "
                                      "upload began.\n"))
            << log;
        continue;
      }
      EXPECT_EQ(state, profiles::tsFailed) << log;
      EXPECT_EQ(on_server, "yesterday's copy") << log;
      EXPECT_EQ(FolderNames(on_disk.parent_path().string() + "/"), std::vector<std::string>{"f.bin"}) << log;
      size_t superseded = 0;
      for (size_t at = 0; (at = log.find(" changed during the upload;", at)) != std::string::npos; ++at) ++superseded;
      EXPECT_EQ(superseded, 3u) << log;
      EXPECT_TRUE(Contains(log, " [Error] Local file " + f.local +
                                    "f.bin changed while it was uploaded; the server's file " + remote_folder +
                                    "f.bin stays as it was before.\n"))
          << log;
    }
  }
}

// A source that grows longer while its upload goes, after its first bytes went: a log appended to
// went as it was when its upload began (the bytes sent are still its start), and the upload is
// done with a line that says so; a report rewritten in place, ending longer, may have gone torn:
// it is not taken for a file that grew, but sent again beside the server's complete copy, and
// renamed over it: the server ends with the file as it is now, under its name alone. vsftpd and
// sshd.
TEST(PerFileServers, SourceRewrittenLongerDuringItsUploadIsSentAgain) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  const std::string start = TestBytes(1024 * 1024);
  int n = 0;
  for (const bool sftp : {false, true}) {
    for (const bool rewritten : {false, true}) {
      SCOPED_TRACE(std::string(sftp ? "SFTP, " : "FTP, ") + (rewritten ? "rewritten in place, longer" : "appended to"));
      const std::string folder = "longer" + std::to_string(n++);
      WorkerFixture f;
      const auto [remote_folder, on_disk] = UploadInto(f, sftp, *vsftpd, *ssh, folder);
      f.profile.relogin_count = 1;
      testsupport::WriteFile(f.local + "f.bin", start);
      f.AddRule(remote_folder, f.local + "*.bin", profiles::rmUpload);
      std::string now = start + "more";
      if (rewritten) now.replace(0, 6, "edited");
      const int32_t state = RunChangingFilesAtTransfer(f, {}, [&] {
        if (rewritten) std::fstream(f.local + "f.bin", std::ios::in | std::ios::out | std::ios::binary) << "edited";
        std::ofstream(f.local + "f.bin", std::ios::app | std::ios::binary) << "more";
      });
      const std::string log = f.Log();
      EXPECT_EQ(state, profiles::tsSuccess) << log;
      ASSERT_TRUE(testsupport::ReadFile(f.local + "f.bin") == now) << log;
      const std::string on_server = testsupport::ReadFile(on_disk);
      EXPECT_TRUE(on_server == (rewritten ? now : start)) << on_server.size() << " bytes\n" << log;
      EXPECT_EQ(FolderNames(on_disk.parent_path().string() + "/"), std::vector<std::string>{"f.bin"}) << log;
      EXPECT_EQ(Contains(log, " Local file " + f.local +
                                  "f.bin grew during the upload; the server's copy is the file as it was when the "
                                  "upload began.\n"),
                !rewritten)
          << log;
      EXPECT_EQ(Contains(log, " [Error] Local file " + f.local +
                                  "f.bin changed during the upload; the server's copy may not be the file as it is "
                                  "now.\n"),
                rewritten)
          << log;
    }
  }
}

// A report that its generator writes again while it is uploaded over yesterday's copy: cut back
// (truncated and rewritten, or shrunk) or replaced by a new file while the first attempt reads it,
// and its new version not yet all written when the next attempt begins. That attempt sends the
// start present then, and the rest arrives while it goes: its bytes are still the file's start,
// but the file is not a log that grew. No attempt after one that found the source cut back or
// replaced is taken as grown: when the attempts run out the server keeps yesterday's copy and
// the file fails; an attempt that finds the source unchanged sends it whole. vsftpd and sshd.
TEST(PerFileServers, SourceRegeneratedDuringItsUploadNeverGoesAsItsStart) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  const std::string yesterday = "yesterday's whole report\n";
  const std::string first = TestBytes(3 * 1024 * 1024);
  const std::string second = "version two " + TestBytes(3 * 1024 * 1024 - 12).substr(7);
  enum Regeneration { TruncatedAndRewritten, Shrunk, Replaced };
  struct Case {
    const char* name;
    Regeneration how;
  };
  const Case cases[] = {
      {"truncated and rewritten", TruncatedAndRewritten},
      {"shrunk, then written on", Shrunk},
      {"replaced by a new file", Replaced},
  };
  int n = 0;
  for (const bool sftp : {false, true}) {
    for (const Case& c : cases) {
      for (const int32_t retries : {1, 2}) {
        SCOPED_TRACE(std::string(sftp ? "SFTP, " : "FTP, ") + c.name + (retries == 1 ? ", attempts run out" : ""));
        const std::string folder = "regenerated" + std::to_string(n++);
        WorkerFixture f;
        const auto [remote_folder, on_disk] = UploadInto(f, sftp, *vsftpd, *ssh, folder, yesterday);
        f.profile.relogin_count = retries;
        const std::string source = f.local + "f.bin";
        testsupport::WriteFile(source, first);
        f.AddRule(remote_folder, f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = false;
        // The version the generator writes, and how much of it is there when the next attempt starts.
        const std::string& final_bytes = c.how == Shrunk ? first : second;
        const size_t head = 1024 * 1024;
        const auto regenerate = [&](int upload) {
          if (upload == 1) {
            if (c.how == Replaced) {
              testsupport::WriteFile(source + ".new", final_bytes.substr(0, head));
              std::filesystem::rename(source + ".new", source);
            } else if (c.how == Shrunk) {
              std::filesystem::resize_file(source, head);
            } else {
              testsupport::WriteFile(source, final_bytes.substr(0, head));  // truncated, then written
            }
          } else if (upload == 2) {
            std::ofstream(source, std::ios::app | std::ios::binary) << final_bytes.substr(head);
          }
        };
        f.transports = [&](int32_t) -> std::unique_ptr<TBaseTransport> {
          if (sftp) return std::make_unique<ChangesWhileItsUploadGoes<TSFTPTransport>>(regenerate);
          return std::make_unique<ChangesWhileItsUploadGoes<TFTPTransport>>(regenerate);
        };
        const int32_t state = RunOnce(f);
        const std::string log = f.Log();
        ASSERT_TRUE(testsupport::ReadFile(source) == final_bytes) << log;
        const std::string on_server = testsupport::ReadFile(on_disk);
        EXPECT_FALSE(Contains(log, " grew during the upload")) << log;
        EXPECT_EQ(FolderNames(on_disk.parent_path().string() + "/"), std::vector<std::string>{"f.bin"}) << log;
        if (retries == 1) {
          EXPECT_EQ(state, profiles::tsFailed) << log;
          EXPECT_EQ(on_server, yesterday) << on_server.size() << " bytes\n" << log;
          EXPECT_TRUE(Contains(log, " [Error] Local file " + source +
                                        " changed while it was uploaded; the server's file " + remote_folder +
                                        "f.bin stays as it was before.\n"))
              << log;
        } else {
          EXPECT_EQ(state, profiles::tsSuccess) << log;
          EXPECT_TRUE(on_server == final_bytes) << on_server.size() << " bytes\n" << log;
        }
      }
    }
  }
}

// An overwriting upload into a folder where the user may write the files there but make no new
// one: the server refuses the new name beside the file, and the file goes over the server's file
// itself, as an upload without a new name does, for rules with temporary names too. vsftpd and
// sshd.
TEST(PerFileServers, OverwriteWhereNoNewFileMayBeMadeGoesOverTheFile) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  const std::string now = TestBytes(256 * 1024);
  int n = 0;
  for (const bool sftp : {false, true}) {
    for (const bool temporary_names : {false, true}) {
      SCOPED_TRACE(std::string(sftp ? "SFTP" : "FTP") + (temporary_names ? ", temporary names" : ""));
      const std::string folder = "nonew" + std::to_string(n++);
      WorkerFixture f;
      const auto [remote_folder, on_disk] = UploadInto(f, sftp, *vsftpd, *ssh, folder, "yesterday's copy");
      std::filesystem::permissions(on_disk.parent_path(),
                                   std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                       std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
      testsupport::WriteFile(f.local + "f.bin", now);
      f.AddRule(remote_folder, f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = temporary_names;
      const int32_t state = RunOnce(f);
      std::filesystem::permissions(on_disk.parent_path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
      const std::string log = f.Log();
      EXPECT_EQ(state, profiles::tsSuccess) << log;
      EXPECT_TRUE(testsupport::ReadFile(on_disk) == now) << log;
      EXPECT_EQ(FolderNames(on_disk.parent_path().string() + "/"), std::vector<std::string>{"f.bin"}) << log;
      EXPECT_TRUE(Contains(log, " The server refused the new file " + remote_folder + "f.bin.quillbeck-")) << log;
      EXPECT_TRUE(Contains(log, "; the file is sent over " + remote_folder + "f.bin itself.\n")) << log;
    }
  }
}

// An overwrite by a rule that answers a refused destination with a temporary name (the default),
// against vsftpd, proftpd and sshd: the new copy goes beside the server's file and takes its name
// in one rename once complete (a new file under the name, not the old one written over); a cut
// with no attempt left leaves yesterday's copy whole, and nothing beside it; a read-only file in a
// folder this user may write is never replaced (a rename over it would need the folder's right
// only): it stays as it was, time included, and the new copy, complete, takes a temporary name, as
// an upload the server refuses does. The new copy is recorded while it goes, and the record goes
// with it.
TEST(PerFileServers, DefaultRuleOverwriteKeepsYesterdaysCopyUntilTheNewOneMayReplaceIt) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto proftpd = testsupport::ProftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  const std::string yesterday = "yesterday's whole copy";
  const std::string now = TestBytes(3 * 1024 * 1024);
  enum Case { Replaced, CutWithNoAttemptLeft, ReadOnly };
  const std::pair<Case, const char*> cases[] = {
      {Replaced, "replaced"}, {CutWithNoAttemptLeft, "cut, no attempt left"}, {ReadOnly, "read-only file"}};
  const std::pair<const testsupport::FtpServer*, const char*> servers[] = {
      {vsftpd.get(), "vsftpd"}, {proftpd.get(), "proftpd"}, {nullptr, "sshd"}};
  int n = 0;
  for (const auto& [ftp, server] : servers) {
    for (const auto& [c, name] : cases) {
      SCOPED_TRACE(std::string(server) + ", " + name);
      const std::string folder = "default" + std::to_string(n++);
      WorkerFixture f;
      const bool sftp = ftp == nullptr;
      const auto [remote_folder, on_disk] = UploadInto(f, sftp, sftp ? *vsftpd : *ftp, *ssh, folder, yesterday);
      if (c == ReadOnly) std::filesystem::permissions(on_disk, std::filesystem::perms::owner_read);
      struct stat before {};
      ASSERT_EQ(stat(on_disk.c_str(), &before), 0);
      testsupport::WriteFile(f.local + "f.bin", now);
      f.profile.relogin_count = 0;
      ASSERT_TRUE(f.AddRule(remote_folder, f.local + "*.bin", profiles::rmUpload).use_temp_destination_file);
      // While its bytes go, the new copy is recorded: a run killed then leaves a copy that the
      // next run removes.
      std::map<std::string, std::optional<runner::MadeFile>> recorded_while_sent;
      const std::string place = runner::ServerPlace(f.profile);
      const int32_t state = RunChangingFilesAtTransfer(f, {}, [&] {
        recorded_while_sent = runner::RecordedFiles(f.OwnFilesFolder(), place);
        if (c == CutWithNoAttemptLeft) CutLoopbackConnections();
      });
      const std::string log = f.Log();
      struct stat after {};
      EXPECT_EQ(stat(on_disk.c_str(), &after), 0) << "no file under its name\n" << log;
      std::vector<std::string> names = FolderNames(on_disk.parent_path().string() + "/");
      const std::string staged = remote_folder + "f.bin.quillbeck-";
      EXPECT_TRUE(Contains(log, " Uploading file " + f.local + "f.bin to " + staged)) << log;
      EXPECT_EQ(recorded_while_sent.size(), 1u) << log;
      EXPECT_TRUE(!recorded_while_sent.empty() && recorded_while_sent.begin()->first.starts_with(staged)) << log;
      EXPECT_TRUE(runner::RecordedFiles(f.OwnFilesFolder(), place).empty()) << log;
      if (c == Replaced) {
        EXPECT_EQ(state, profiles::tsSuccess) << log;
        EXPECT_TRUE(testsupport::ReadFile(on_disk) == now) << log;
        EXPECT_NE(after.st_ino, before.st_ino) << log;  // a new file took the name
        EXPECT_EQ(names, std::vector<std::string>{"f.bin"}) << log;
      } else if (c == CutWithNoAttemptLeft) {
        EXPECT_EQ(state, profiles::tsFailed) << log;
        EXPECT_EQ(testsupport::ReadFile(on_disk), yesterday) << log;
        EXPECT_EQ(names, std::vector<std::string>{"f.bin"}) << log;
      } else {
        std::filesystem::permissions(on_disk, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        EXPECT_EQ(state, profiles::tsSuccess) << log;
        EXPECT_EQ(testsupport::ReadFile(on_disk), yesterday) << log;
        EXPECT_EQ(after.st_ino, before.st_ino) << log;
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << log;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << log;
        std::erase(names, "f.bin");
        EXPECT_EQ(names.size(), 1u) << log;
        const std::string temporary = names.empty() ? std::string("(none)") : names[0];
        EXPECT_TRUE(temporary.starts_with("f.bin.2026-")) << temporary;
        EXPECT_TRUE(testsupport::ReadFile(on_disk.parent_path() / temporary) == now) << log;
        EXPECT_TRUE(
            Contains(log, " Destination file is locked! Try to upload file as " + remote_folder + temporary + "\n"))
            << log;
      }
    }
  }
}

// A server that knows no write check (no APPE): a check that cannot be made proves nothing, so the
// file goes to its destination as the rule says, replaced by the complete new copy, with one line
// that says why. The scripted server.
TEST(PerFileServers, DefaultRuleOverwriteWhereTheServerKnowsNoWriteCheckReplacesTheFile) {
  FakeFtpServer server;
  server.folders = {"/", "/out"};
  server.files["/out/f.bin"] = "yesterday's copy";
  server.files["/out/g.bin"] = "yesterday's g";
  server.listings["LIST"] = ListingOf({{"f.bin", "yesterday's copy"}, {"g.bin", "yesterday's g"}});
  server.script["APPE /out/f.bin"] = "502 Command not implemented.";
  server.script["APPE /out/g.bin"] = "502 Command not implemented.";
  WorkerFixture f;
  UseServer(f, server);
  testsupport::WriteFile(f.local + "f.bin", "today's copy");
  testsupport::WriteFile(f.local + "g.bin", "today's g");
  f.AddRule("/out/", f.local + "*.bin", profiles::rmUpload);
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  std::map<std::string, std::string> expected{{"/out/f.bin", "today's copy"}, {"/out/g.bin", "today's g"}};
  EXPECT_EQ(server.files, expected) << f.Log();
  const std::string told =
      " The server gives no answer to the check whether a file may be written; files go to "
      "their destination as the rule says.\n";
  EXPECT_TRUE(Contains(f.Log(), told)) << f.Log();
  EXPECT_EQ(f.Log().find(told), f.Log().rfind(told)) << f.Log();
  EXPECT_FALSE(Contains(f.Log(), "Destination file is locked!")) << f.Log();
}

// Replacing a server's file is what the server allows, never a way round its refusal. Two files
// in one folder, by the default rule (temporary names) and by a rule without temporary names:
//  - proftpd with AllowOverwrite off (its own default) refuses both the rename over a file and a
//    file sent over it: each file stays as it was (bytes and inode), and the new copy goes under a
//    temporary name where the rule asks for one; without, the file fails; nothing is left beside;
//  - vsftpd denying APPE refuses the write check even for our own new copy: the check proves
//    nothing, and the files are replaced;
//  - a server that renames only onto free names but takes a file sent over another (as Windows
//    servers do): the first file is sent over the file itself; the second, the server having shown
//    that it takes such a write, steps the old file aside, said once; one whole copy of each, and
//    nothing beside them.
TEST(PerFileServers, ReplacingAFileIsOnlyWhatTheServerAllows) {
  testsupport::FtpOptions forbid;
  forbid.allowOverwrite = false;
  auto proftpd = testsupport::ProftpdServer::Start(forbid);
  testsupport::FtpOptions no_appe;
  no_appe.refusedCommands = {"APPE"};
  auto vsftpd = testsupport::VsftpdServer::Start(no_appe);
  enum World { ForbidsOverwrite, RefusesAppe, RenamesOntoFreeNamesOnly };
  const std::pair<World, const char*> worlds[] = {{ForbidsOverwrite, "proftpd, AllowOverwrite off"},
                                                  {RefusesAppe, "vsftpd, cmds_denied=APPE"},
                                                  {RenamesOntoFreeNamesOnly, "renames onto free names only"}};
  const std::string yesterday = "yesterday's copy";
  const std::map<std::string, std::string> today = {{"f.bin", TestBytes(64 * 1024)}, {"g.bin", "today's g"}};
  int n = 0;
  for (const auto& [world, world_name] : worlds) {
    for (const bool temporary_names : {true, false}) {
      SCOPED_TRACE(std::string(world_name) + (temporary_names ? ", temporary names" : ", no temporary names"));
      WorkerFixture f;
      FakeFtpServer scripted;
      std::string remote_folder;
      std::filesystem::path on_disk;  // the real server's folder
      if (world == RenamesOntoFreeNamesOnly) {
        scripted.renames_onto_free_names_only = true;
        scripted.folders = {"/", "/out"};
        for (const auto& [name, bytes] : today) scripted.files["/out/" + name] = yesterday;
        scripted.listings["LIST"] = ListingOf({{"f.bin", yesterday}, {"g.bin", yesterday}});
        UseServer(f, scripted);
        remote_folder = "/out/";
      } else {
        const testsupport::FtpServer& server =
            world == ForbidsOverwrite ? static_cast<const testsupport::FtpServer&>(*proftpd) : *vsftpd;
        const std::string folder = "allows" + std::to_string(n++);
        UseServer(f, server);
        for (const auto& [name, bytes] : today) server.PutFile(folder + "/" + name, yesterday);
        remote_folder = "/" + folder + "/";
        on_disk = server.root() / folder;
      }
      std::map<std::string, ino_t> inodes_before;
      for (const auto& [name, bytes] : today) {
        testsupport::WriteFile(f.local + name, bytes);
        struct stat st {};
        if (!on_disk.empty() && stat((on_disk / name).c_str(), &st) == 0) inodes_before[name] = st.st_ino;
      }
      f.profile.relogin_count = 1;
      f.AddRule(remote_folder, f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = temporary_names;
      const int32_t state = RunOnce(f);
      const std::string log = f.Log();
      // The server's folder after the run: name -> bytes.
      std::map<std::string, std::string> left;
      if (world == RenamesOntoFreeNamesOnly) {
        for (const auto& [path, bytes] : scripted.files)
          if (path.starts_with(remote_folder)) left[path.substr(remote_folder.size())] = bytes;
      } else {
        for (const std::string& name : FolderNames(on_disk.string() + "/"))
          left[name] = testsupport::ReadFile(on_disk / name);
      }
      std::vector<std::string> others;
      for (const auto& [name, bytes] : left)
        if (!today.count(name)) others.push_back(name);
      if (world == ForbidsOverwrite) {
        EXPECT_EQ(state, temporary_names ? profiles::tsSuccess : profiles::tsFailed) << log;
        for (const auto& [name, bytes] : today) {
          EXPECT_EQ(left[name], yesterday) << name << "\n" << log;
          struct stat st {};
          EXPECT_EQ(stat((on_disk / name).c_str(), &st), 0) << name;
          EXPECT_EQ(st.st_ino, inodes_before[name]) << name << "\n" << log;
        }
        EXPECT_EQ(others.size(), temporary_names ? today.size() : 0u) << log;
        for (const std::string& other : others) {
          const std::string name = other.substr(0, 5);
          EXPECT_TRUE(other.starts_with(name + ".2026-") && today.count(name)) << other;
          EXPECT_TRUE(left[other] == today.at(name)) << other << "\n" << log;
          EXPECT_TRUE(Contains(log, " Destination file is locked! Try to upload file as " + remote_folder + other))
              << log;
        }
        EXPECT_FALSE(Contains(log, ".bak")) << log;
      } else {
        EXPECT_EQ(state, profiles::tsSuccess) << log;
        for (const auto& [name, bytes] : today) EXPECT_TRUE(left[name] == bytes) << name << "\n" << log;
        EXPECT_EQ(others, std::vector<std::string>{}) << log;
        EXPECT_FALSE(Contains(log, "Destination file is locked!")) << log;
      }
      const std::string stepped = " The server renames only onto free names in " + remote_folder +
                                  " and takes a file sent over another there: an upload over a file steps the old "
                                  "file aside for the complete new copy.\n";
      std::size_t told = 0;
      for (std::size_t at = log.find(stepped); at != std::string::npos; at = log.find(stepped, at + 1)) ++told;
      EXPECT_EQ(told, world == RenamesOntoFreeNamesOnly ? 1u : 0u) << log;
      EXPECT_TRUE(runner::RecordedFiles(f.OwnFilesFolder(), runner::ServerPlace(f.profile)).empty()) << log;
    }
  }
}

// A cut copy goes only where the server shows it no longer than what this run sent: where its size
// cannot be told now (here vsftpd hides names beginning with "." from its listings), another
// client's file may stand under the name, so it is left, and the log says where it is.
TEST(PerFileServers, ACutCopyWhoseSizeIsNotToldIsLeft) {
  testsupport::FtpOptions hidden;
  hidden.hideDotFiles = true;
  auto vsftpd = testsupport::VsftpdServer::Start(hidden);
  WorkerFixture f;
  UseServer(f, *vsftpd);
  vsftpd->PutFile("cut/.keep", "");
  testsupport::WriteFile(f.local + ".f.bin", TestBytes(3 * 1024 * 1024));
  f.profile.relogin_count = 0;
  f.profile.uplo_band_limit = 1024;  // KB per second: the cut comes while the bytes go
  f.AddRule("/cut/", f.local + "*.bin", profiles::rmUpload);
  const int32_t state = RunChangingFilesAtTransfer(f, {}, [] { CutLoopbackConnections(); });
  const std::string log = f.Log();
  EXPECT_EQ(state, profiles::tsFailed) << log;
  const std::filesystem::path copy = vsftpd->root() / "cut" / ".f.bin";
  EXPECT_TRUE(std::filesystem::exists(copy)) << log;
  EXPECT_FALSE(Contains(log, " Removing the incomplete copy on the server")) << log;
  EXPECT_TRUE(Contains(log,
                       " The server does not show the size of its copy since the upload broke; it is left as it "
                       "is: /cut/.f.bin\n"))
      << log;
}

// An upload into a folder named by the source's date that already holds the file: the listing the
// queue was built from is not that folder's, yet the overwrite goes beside the file as any other,
// so a cut with no attempt left leaves yesterday's copy whole, and nothing beside it.
TEST(PerFileServers, OverwriteIntoADatedFolderKeepsYesterdaysCopyWhole) {
  auto vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  WorkerFixture f;
  UseServer(f, *vsftpd);
  const std::string yesterday = "yesterday's whole copy";
  vsftpd->PutFile("dated/2024/f.bin", yesterday);
  testsupport::WriteFile(f.local + "f.bin", TestBytes(3 * 1024 * 1024));
  SetMtime(f.local + "f.bin", platform::DateTime::Encode(2024, 7, 9, 10, 0, 0));
  f.profile.relogin_count = 0;
  f.profile.uplo_band_limit = 1024;  // KB per second: the cut comes while the bytes go
  f.AddRule("/dated/%s_yyyy%/", f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = false;
  const int32_t state = RunChangingFilesAtTransfer(f, {}, [] { CutLoopbackConnections(); });
  const std::string log = f.Log();
  EXPECT_EQ(state, profiles::tsFailed) << log;
  EXPECT_TRUE(Contains(log, " Uploading file " + f.local + "f.bin to /dated/2024/f.bin.quillbeck-")) << log;
  EXPECT_EQ(testsupport::ReadFile(vsftpd->root() / "dated" / "2024" / "f.bin"), yesterday) << log;
  EXPECT_EQ(FolderNames((vsftpd->root() / "dated" / "2024").string() + "/"), std::vector<std::string>{"f.bin"}) << log;
}

// A step aside cut between its renames (the session lost as the new copy takes the file's name):
// the file set aside is known by its record. The log says where the server's file is; the next
// run puts it back under its name, which is empty, then sends the file again; no rule lists the
// file under its step-aside name meanwhile, and nothing is left beside the files. Where the new
// copy took the name before the end, the next run removes the file set aside. The scripted server
// that renames only onto free names (its first file is sent over the file itself; the second
// steps aside).
TEST(PerFileServers, AStepAsideCutBetweenItsRenamesIsSettledByTheNextRun) {
  for (const bool new_copy_in_place : {false, true}) {
    SCOPED_TRACE(new_copy_in_place ? "cut after the new copy took the name" : "cut as the new copy takes the name");
    FakeFtpServer server;
    server.lists_files = true;
    server.renames_onto_free_names_only = true;
    server.folders = {"/", "/out"};
    const time_t now = std::time(nullptr);
    for (const char* name : {"/out/f.bin", "/out/g.bin"}) {
      server.files[name] = "yesterday's copy";
      server.times[name] = now - 86400;
    }
    std::string aside;
    server.on_command = [&](const std::string& command) {
      if (command.starts_with("RNTO /out/g.bin.") && command.ends_with(".bak")) aside = command.substr(5);
      if (new_copy_in_place ? command.starts_with("DELE /out/g.bin.") : command == "RNTO /out/g.bin")
        server.replies_once[command].push_back(FakeFtpServer::kHangUp);
    };
    WorkerFixture f;
    UseServer(f, server);
    f.profile.relogin_count = 0;
    testsupport::WriteFile(f.local + "f.bin", "today's f");
    testsupport::WriteFile(f.local + "g.bin", "today's g");
    f.AddRule("/out/", f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = false;
    RunOnce(f);
    const std::string first = f.Log();
    ASSERT_FALSE(aside.empty()) << first;
    EXPECT_TRUE(Contains(first, " The server's file /out/g.bin steps aside as " + aside + " for the new copy.\n"))
        << first;
    EXPECT_EQ(server.files.count(aside), 1u) << first;

    server.on_command = nullptr;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    const std::string log = f.Log().substr(first.size());
    const std::map<std::string, std::string> expected{{"/out/f.bin", "today's f"}, {"/out/g.bin", "today's g"}};
    EXPECT_EQ(server.files, expected) << first << log;
    EXPECT_TRUE(Contains(log, new_copy_in_place
                                  ? " The server's file " + aside +
                                        " was left there by an earlier run that ended as "
                                        "the new copy took its name /out/g.bin: removing it.\n"
                                  : " The server's file /out/g.bin was left as " + aside +
                                        " by an earlier run that ended before the new copy took its name: renaming it "
                                        "back.\n"))
        << log;
    EXPECT_FALSE(Contains(log, "Uploading file " + aside)) << log;
    EXPECT_TRUE(runner::RecordedFiles(f.OwnFilesFolder(), runner::ServerPlace(f.profile)).empty()) << log;
  }
}

// A local log replaced while an append rule downloads into it (rotated, or saved by an editor as a
// new file under its name): the download does not complete and its source is not deleted, and the
// new file loses none of its bytes. Replaced before the bytes arrive, the new file's last bytes are
// not the server's (the continuation breaks off, and cuts back nothing of the new file); replaced
// while they arrive, they go to the file replaced. The scripted server.
TEST(PerFileServers, AppendingDownloadIntoAReplacedLocalFileKeepsIt) {
  const std::string head = LogLines(1, 400);
  const std::string whole = head + LogLines(401, 800);
  const std::string replacement = LogLines(1, 700) + "the new file, longer than the old one before it\n";
  for (const bool while_arriving : {false, true}) {
    SCOPED_TRACE(while_arriving ? "replaced while its bytes arrive" : "replaced before its bytes arrive");
    FakeFtpServer server;
    server.folders = {"/", "/in"};
    server.files["/in/f.log.bin"] = whole;
    server.listings["LIST"] = ListingOf({{"f.log.bin", whole}});
    server.slow_download_ms = 50;  // the progress report comes before the second half
    WorkerFixture f;
    UseServer(f, server);
    testsupport::WriteFile(f.local + "f.log.bin", head);
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", f.local);
    rule.dest_file_exists = profiles::deAppend;
    rule.del_after_upload = true;
    rule.no_compare_before_delete_source = true;
    const auto replace = [&] {
      testsupport::WriteFile(f.local + "f.log.bin.new", replacement);
      std::filesystem::rename(f.local + "f.log.bin.new", f.local + "f.log.bin");
    };
    const int32_t state =
        while_arriving ? RunChangingFilesAtTransfer(f, {}, replace) : RunChangingFilesAtTransfer(f, replace);
    EXPECT_EQ(state, profiles::tsFailed) << f.Log();
    EXPECT_TRUE(testsupport::ReadFile(f.local + "f.log.bin") == replacement) << f.Log();
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.log.bin"}) << f.Log();
    EXPECT_EQ(server.files.count("/in/f.log.bin"), 1u) << f.Log();
    if (while_arriving) {
      EXPECT_TRUE(Contains(f.Log(), " [Error] Local file " + f.local +
                                        "f.log.bin was replaced during the download; the file now there is kept "
                                        "as it is.\n"))
          << f.Log();
    }
  }
}

// An appending upload whose server file was replaced by a shorter one after the decision (a log
// rotated on the server): its last bytes are not the local file's bytes before the place where it
// ends, so it is not continued (and never past its end, a hole of zeros): the server's file stays
// as it is and the file fails with its line, over FTP and SFTP alike. vsftpd and sshd.
TEST(PerFileServers, AppendingUploadOverAShorterReplacementKeepsIt) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  const std::string local = LogLines(1, 300);
  const std::string rotated = "rotated\n";
  for (const bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    WorkerFixture f;
    std::filesystem::path on_disk;
    std::string remote_folder = "/rotated/";
    if (sftp) {
      UseSftp(f, *ssh);
      ssh->PutFile("rotated/app.log.bin", LogLines(1, 100));
      on_disk = ssh->root() / "rotated/app.log.bin";
      remote_folder = ssh->root().string() + "/rotated/";
    } else {
      UseServer(f, *ftp);
      ftp->PutFile("rotated/app.log.bin", LogLines(1, 100));
      on_disk = ftp->root() / "rotated/app.log.bin";
    }
    testsupport::WriteFile(f.local + "app.log.bin", local);
    f.AddRule(remote_folder, f.local + "*.bin", profiles::rmUpload).dest_file_exists = profiles::deAppend;
    EXPECT_EQ(RunChangingFilesAtTransfer(f, [&] { testsupport::WriteFile(on_disk, rotated); }), profiles::tsFailed)
        << f.Log();
    EXPECT_EQ(testsupport::ReadFile(on_disk), rotated) << f.Log();
    const std::string line = " [Error] Server file " + remote_folder +
                             "app.log.bin cannot be continued: its last bytes are not those of " + f.local +
                             "app.log.bin at the same place (it was replaced or changed); it is kept as it is.\n";
    EXPECT_TRUE(Contains(f.Log(), line)) << f.Log();
  }
}

// An appending upload to a file the account may write but not read (a drop folder): the server
// will not send back the file's last bytes, so it cannot be shown to end as the source does there;
// the file fails with a line that names that refusal, and not a file replaced or changed, and the
// server's file stays as it is. The scripted server (RETR refused with 550) and sshd (a file its
// owner may only write).
TEST(PerFileServers, AppendingUploadToAFileTheServerWillNotSendBackNamesTheRefusal) {
  auto ssh = testsupport::SshServer::Start();
  const std::string held = LogLines(1, 100);
  for (const bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    FakeFtpServer fake;
    WorkerFixture f;
    std::string remote_folder = "/dropbox/";
    std::function<std::string()> server_copy;
    if (sftp) {
      UseSftp(f, *ssh);
      ssh->PutFile("dropbox/app.log.bin", held);
      const std::filesystem::path on_disk = ssh->root() / "dropbox/app.log.bin";
      std::filesystem::permissions(on_disk, std::filesystem::perms::owner_write);
      server_copy = [on_disk] { return testsupport::ReadFile(on_disk); };
      remote_folder = ssh->root().string() + remote_folder;
    } else {
      fake.folders = {"/", "/dropbox"};
      fake.files["/dropbox/app.log.bin"] = held;
      fake.listings["LIST"] = ListingOf({{"app.log.bin", held}});
      fake.script["RETR /dropbox/app.log.bin"] = "550 Permission denied.";
      server_copy = [&] { return fake.files["/dropbox/app.log.bin"]; };
      UseServer(f, fake);
    }
    testsupport::WriteFile(f.local + "app.log.bin", LogLines(1, 300));
    f.AddRule(remote_folder, f.local + "*.bin", profiles::rmUpload).dest_file_exists = profiles::deAppend;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    EXPECT_EQ(server_copy(), held) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " [Error] Server file " + remote_folder +
                                      "app.log.bin cannot be continued: the server would not send back its last "
                                      "bytes, to show that they are those of " +
                                      f.local + "app.log.bin at the same place ("))
        << f.Log();
    EXPECT_FALSE(Contains(f.Log(), "replaced or changed")) << f.Log();
  }
}

// A link at an append rule's local destination (planted in a shared folder, naming a file outside
// it) is not appended to through: the file it names and the link stay as they are, and the file
// fails with its line. The scripted server.
TEST(PerFileServers, AppendingDownloadDoesNotWriteThroughALink) {
  const std::string head = LogLines(1, 10);
  FakeFtpServer server;
  server.folders = {"/", "/in"};
  server.files["/in/f.log.bin"] = head + LogLines(11, 20);
  server.listings["LIST"] = ListingOf({{"f.log.bin", server.files["/in/f.log.bin"]}});
  WorkerFixture f;
  UseServer(f, server);
  const std::string outside = (f.dir / "outside.log").string();
  testsupport::WriteFile(outside, head);
  std::filesystem::create_symlink(outside, f.local + "f.log.bin");
  f.AddRule("/in/*.bin", f.local).dest_file_exists = profiles::deAppend;
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(outside), head) << f.Log();
  EXPECT_TRUE(std::filesystem::is_symlink(f.local + "f.log.bin")) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " [Error] Local file " + f.local +
                                    "f.log.bin is a link: it is not appended to through the link, and is kept as it "
                                    "is.\n"))
      << f.Log();
}

namespace {

// A tmpfs of `size` mounted on a folder of its own for the test's life (root only).
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) : dir_("smalldisk") {
    if (geteuid() != 0) {
      why_not_ = "needs root to mount a tmpfs";
      return;
    }
    const std::string options = "size=" + size;
    if (::mount("quilsmall", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_not_ = "cannot mount a tmpfs";
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  const std::string& why_not() const { return why_not_; }
  std::string path() const { return dir_.path().string(); }

 private:
  testsupport::TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace

// A rule that moves files (its sources deleted), and one that synchronises both ways, onto a disk
// that fills in the middle, over FTP and SFTP: the log names the full disk once, when it happens;
// the file being written fails and leaves no partial file, and every file after it fails at once
// with that cause, without being read from the server, with no restore attempt and no new login.
// The moved copies in place have lost their sources; every other source is still on the server,
// and an old copy stays as it was.
TEST(PerFileServers, FullDiskStopsTheRulesDownloads) {
  if (!SmallDisk("4k").why_not().empty()) GTEST_SKIP() << SmallDisk("4k").why_not();
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  // 24 files of 64 KiB, the sixth of 16 MiB: the first five fit, and the disk fills while the sixth
  // still comes.
  const auto bytes_of = [](const std::string& name) {
    return name + TestBytes(name == "f05.bin" ? 16 * 1024 * 1024 : 64 * 1024);
  };
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    names.push_back(name);
    ftp->PutFile(std::string("full/") + name, bytes_of(name));
    ssh->PutFile(std::string("full/") + name, bytes_of(name));
  }
  struct Case {
    const char* what;
    std::function<void(WorkerFixture&)> use;
    std::filesystem::path remote_folder;  // on disk
    std::string remote;                   // as the rule names it
    const char* login;                    // the line of each login
  } cases[] = {
      {"FTP", [&](WorkerFixture& f) { UseServer(f, *ftp); }, ftp->root() / "full", "/full/",
       " <= 230 Login successful.\n"},
      {"SFTP", [&](WorkerFixture& f) { UseSftp(f, *ssh); }, ssh->root() / "full", ssh->root().string() + "/full/",
       " <= Sftp connection established\n"},
  };
  // The synchronisation first: it leaves the server's files as they are, for the moves after it.
  for (const Case& c : cases)
    for (const bool synchronise : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (synchronise ? ", synchronise" : ", download"));
      SmallDisk disk("1m");
      WorkerFixture f;
      c.use(f);
      const std::string dest = disk.path() + "/" + c.what + "/";
      std::filesystem::create_directories(dest);
      testsupport::WriteFile(dest + "f23.bin", "old copy");
      if (synchronise) {
        // Older than the server's copy: to be downloaded, by the same road as the others.
        std::filesystem::last_write_time(dest + "f23.bin",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        f.AddRule(c.remote, dest, profiles::rmSynchronize);
      } else {
        f.AddRule(c.remote + "*.bin", dest).del_after_upload = true;
      }
      EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
      const std::string log = f.Log();

      const std::string cause = "Unable to write into local folder " + dest + ": No space left on device";
      const std::string named = " [Error] " + cause + ". The rule's remaining downloads are not tried.\n";
      const size_t at = log.find(named);
      ASSERT_NE(at, std::string::npos) << log;
      EXPECT_EQ(at, log.rfind(named)) << log;
      EXPECT_FALSE(Contains(log, " Attempt ")) << log;
      EXPECT_NE(log.find(c.login), std::string::npos) << log;
      EXPECT_EQ(log.find(c.login), log.rfind(c.login)) << log;
      int placed = 0, failed_at_once = 0;
      for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string remote = c.remote + name;
        const bool downloaded = Contains(log, " Downloading file " + remote + " ");
        const bool failed = Contains(log, " [Error] File " + remote + " not downloaded: " + cause + ".\n");
        const bool copied = std::filesystem::exists(dest + name) && testsupport::ReadFile(dest + name) != "old copy";
        // Each file either went whole and lost its source, or kept its source; one that was not read
        // after the disk filled failed at once.
        if (copied) {
          ++placed;
          EXPECT_EQ(testsupport::ReadFile(dest + name), bytes_of(name));
          EXPECT_EQ(std::filesystem::exists(c.remote_folder / name), synchronise);
        } else {
          EXPECT_TRUE(std::filesystem::exists(c.remote_folder / name));
        }
        EXPECT_NE(downloaded, failed) << log;
        if (failed) {
          ++failed_at_once;
          EXPECT_GT(log.find(" [Error] File " + remote + " not downloaded"), at);
        }
      }
      EXPECT_GT(placed, 0) << log;
      EXPECT_GT(failed_at_once, 0) << log;
      if (!synchronise) EXPECT_EQ(testsupport::ReadFile(dest + "f23.bin"), "old copy");
      for (const std::string& name : FolderNames(dest)) EXPECT_FALSE(runner::IsPartialFileName(name)) << name;
      EXPECT_TRUE(Contains(log, " Processed 24 file(s) Failed: " + std::to_string(24 - placed) +
                                    " file(s), Success: " + std::to_string(placed) + " file(s)."))
          << log;
    }
}
