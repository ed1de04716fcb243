// The product end to end: quilsrv runs one task profile against loopback servers, timed from the
// run's start (the task log's first line) to the rule's summary line, against peer tools timed
// from their process start to their exit:
//   (a) a folder of many small files (default 2,000), download and upload, over FTP (vsftpd), FTPS
//       (pure-ftpd: lftp cannot serve vsftpd's required TLS session reuse) and SFTP (OpenSSH's
//       sshd), against lftp mirror / mirror -R (SFTP also against OpenSSH sftp get -r / put -r);
//   (b) one large file (default 1 GiB) each way against curl (FTP, FTPS) and OpenSSH sftp;
//   (c) a synchronisation of the same folder when nothing changed against lftp mirror --only-newer;
//   (d) a download of the folder that deletes each source on the server once its copy is here,
//       over FTP, against lftp mirror --Remove-source-files;
//   (e) beside a busy disk: (a)'s FTP download and (d) again while another process writes
//       gigabytes to the same file system without syncing them (as backups, builds and databases
//       do), so that every sync of the file system waits for that data too.
// The FTP servers open their passive ports wherever the system gives them, as they do by default:
// with the tests' range of ten ports, each pair's thousands of data connections left hundreds of
// TIME_WAIT sockets on every port, and each later listen looked through them all, so that both
// sides slowed from pair to pair (by up to 0.8 ms a file) until the earlier ones had expired.
// Pairs alternate and every output is checked on both sides (bench/BenchSupport.h). The engine's
// peak resident memory (VmHWM) is printed for each case, and its start-up from the launcher's process
// start to the first log line (not in the timed part; about 1 s of it is the engine's fixed pause at
// start, TCoreManager::kStartPause).
// Peer settings: lftp's defaults, plus the test CA (ssl:ca-file), TLS required for FTPS
// (ftp:ssl-force, ftp:ssl-protect-data), net:max-retries 1 and, for SFTP, an ssh command line that
// names the fixture's known_hosts file; curl with -u, --ssl-reqd and --cacert; OpenSSH sftp in
// batch mode with the fixture's client key and known_hosts. The engine writes every downloaded file
// to disk before it takes the destination's name (one sync for each group of up to 256 files);
// the peers do not.
//
// Usage (root: the fixtures' test user):
//   engine_bench [pairs=5] [files=2000] [MiB=1024] [cases=all|small|large|sync|delete|busy]
//                [profile=tuned|defaults] [protocols=all|ftp|ftps|sftp]
// The source deletion case alone, as its goal is stated (1,000 files): engine_bench 7 1000 0 delete
// QUIL_BENCH_QUILSRV=/path/to/quilsrv runs another build of the launcher.
// "tuned" profiles use passive mode and binary transfers; "defaults" leave both to the profile's
// defaults (active mode, automatic type).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "bench/BenchSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::PairTimes;
using testsupport::FtpTls;

testsupport::FtpOptions BenchServer(FtpTls tls) {
  testsupport::FtpOptions options;
  options.tls = tls;
  options.passivePortsAnywhere = true;
  return options;
}

std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool g_tuned = true;

struct Login {
  int protocol;  // 0 FTP, 1 explicit FTPS, 3 SFTP
  int port;
  std::string user, password;
};

// One task, one rule; a one-second interval, so that the first run starts within a second (the
// engine is stopped once its summary line is there).
std::string Task(const Login& login, const std::string& remote, const std::string& local, int ruleMode,
                 const std::string& ruleExtra = "") {
  const std::string tuning = g_tuned ? "<server_passive>1</server_passive><transfer_type>1</transfer_type>" : "";
  return "<?xml version=\"1.0\"?>\r\n<servers><server><server_ip>127.0.0.1</server_ip><server_port>" +
         std::to_string(login.port) + "</server_port><server_user_name>" + Xml(login.user) +
         "</server_user_name><server_user_password>" + Xml(login.password) + "</server_user_password><protocol_type>" +
         std::to_string(login.protocol) + "</protocol_type>" + tuning +
         "<server_status>11</server_status><relogin_count>2</relogin_count>"
         "<scheduler_type_new>0</scheduler_type_new><scheduler_interval>00:00:01</scheduler_interval>"
         "<server_start_time>00:00:00</server_start_time><server_stop_time>23:59:59</server_stop_time>"
         "<server_log_file_name>task.log</server_log_file_name><server_log_max_size>1000000</server_log_max_size>"
         "<server_rule_cout>1</server_rule_cout><rules><rule><rule_number>1</rule_number><rule_state>1</rule_state>"
         "<ftp_server_files>" +
         Xml(remote) + "</ftp_server_files><local_host_files>" + Xml(local) + "</local_host_files><rule_mode>" +
         std::to_string(ruleMode) + "</rule_mode>" + ruleExtra + "</rule></rules></server></servers>";
}

struct EngineRun {
  double seconds = -1;  // first log line to the summary line
  double startup = 0;   // the launcher's process start to the first log line (not in `seconds`)
  long peakKb = 0;      // the engine process's VmHWM when the summary line arrived
  std::string log;
};

long PeakKb(pid_t pid) { return bench::StatusKiB("VmHWM", std::to_string(pid)); }

// Starts quilsrv on a fresh data folder holding `serversXml`, waits for the rule's summary line
// in the task log (read as it grows), then stops the engine.
EngineRun RunEngine(const fs::path& work, const std::string& serversXml, const fs::path& knownHosts) {
  static int counter = 0;
  const fs::path data = work / ("data" + std::to_string(++counter));
  fs::create_directories(data / "LOG");
  fs::create_directories(work / "run");
  { std::ofstream(data / "servers.xml", std::ios::binary) << serversXml; }
  if (!knownHosts.empty()) fs::copy_file(knownHosts, data / "tkstorage.dat");
  setenv("QUILLBECK_DATA_DIR", (data.string() + "/").c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (work / "run").c_str(), 1);
  unsetenv("NOTIFY_SOCKET");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (data / "quilsrv.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // QUIL_BENCH_QUILSRV names another build of the launcher (to compare two builds).
  const char* other = getenv("QUIL_BENCH_QUILSRV");
  const std::string program = other && *other ? other : QUIL_QUILSRV;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  EngineRun run;
  const auto spawned = Clock::now();
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);

  const fs::path logPath = data / "LOG" / "task.log";
  const std::string summary = " The Task #1 is done. Processed ";
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  Clock::time_point first{};
  int fd = -1;
  char buffer[1 << 16];
  while (Clock::now() < deadline) {
    if (fd < 0) fd = ::open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
    bool grew = false;
    if (fd >= 0) {
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        if (run.log.empty()) {
          first = Clock::now();
          run.startup = std::chrono::duration<double>(first - spawned).count();
        }
        const size_t from = run.log.size() > summary.size() ? run.log.size() - summary.size() : 0;
        run.log.append(buffer, static_cast<size_t>(n));
        grew = true;
        const size_t at = run.log.find(summary, from);
        if (at != std::string::npos || run.log.find(summary) != std::string::npos) {
          // The whole line must be there.
          const size_t found = run.log.find(summary);
          if (run.log.find('\n', found) != std::string::npos) {
            run.seconds = std::chrono::duration<double>(Clock::now() - first).count();
            run.peakKb = PeakKb(pid);
            break;
          }
        }
      }
      if (run.seconds >= 0) break;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    if (!grew) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (fd >= 0) ::close(fd);
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
  }
  if (run.seconds < 0 || run.log.find(" Failed: 0 file(s)") == std::string::npos) {
    fprintf(stderr, "engine run failed:\n%s\n",
            run.log.substr(run.log.size() > 4000 ? run.log.size() - 4000 : 0).c_str());
    run.seconds = -1;
  }
  return run;
}

void WritePattern(const fs::path& file, int64_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = 88172645463325252ULL;
  for (int64_t left = size; left > 0; left -= static_cast<int64_t>(block.size() * 8)) {
    for (auto& v : block) {  // xorshift: incompressible, so no compression flatters anyone
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(block.size() * 8))));
  }
}

// The many small files: 1 to 4 KiB each, distinct contents.
void WriteSmallFiles(const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    std::string bytes(1024 + (i * 37) % 3072, static_cast<char>('a' + i % 26));
    bytes.replace(0, std::to_string(i).size(), std::to_string(i));
    std::ofstream(folder / ("f" + std::to_string(i) + ".txt"), std::ios::binary) << bytes;
  }
}

void GiveTo(const fs::path& root, const fs::path& sample) {
  struct stat st {};
  ::stat(sample.c_str(), &st);
  for (const auto& e : fs::recursive_directory_iterator(root)) (void)::lchown(e.path().c_str(), st.st_uid, st.st_gid);
  (void)::lchown(root.c_str(), st.st_uid, st.st_gid);
}

void Clear(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// What the engine runs of a case showed besides their times, printed after its line: the peak
// resident memory and the start-up before the first log line (outside the timed part).
struct EngineExtras {
  std::vector<long> peaks;
  std::vector<double> startups;
  void clear() { peaks.clear(), startups.clear(); }
};

void ReportExtras(const EngineExtras& extras) {
  if (extras.peaks.empty()) return;
  printf("%-34s engine peak resident memory %ld-%ld KB; start-up before the first log line median %.3f s\n", "",
         *std::min_element(extras.peaks.begin(), extras.peaks.end()),
         *std::max_element(extras.peaks.begin(), extras.peaks.end()), bench::Median(extras.startups));
  fflush(stdout);
}

struct Setup {
  int pairs;
  int files;
  int64_t mib;
  fs::path work;
  bool busy_disk = false;  // another program writes to the work folder's file system (BesideBusyDisk)
};

// Before each side of a download: what the side before left unwritten (lftp syncs nothing) is
// written first, untimed, so that each side starts on a quiet disk. Beside the busy writer that
// would write out the writer's own gigabytes too and leave a quiet second after it, which the side
// whose clock starts at once (lftp) would have and the one whose clock starts after its start-up
// (the engine) would not; there both sides run in the writer's steady state instead.
void SettleDisk(const Setup& s) {
  if (!s.busy_disk) ::sync();
}

// The lftp command line for `commands` against an FTP fixture (lftp's defaults, plus the CA to trust
// and, for FTPS, TLS required as the server requires it).
std::vector<std::string> LftpFtp(const testsupport::FtpServer& server, const std::string& commands) {
  std::string settings = "set net:max-retries 1; ";
  if (server.tls() != FtpTls::None)
    settings +=
        "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file " + server.caCert().string() + "; ";
  return {"lftp",
          "-u",
          server.user() + "," + server.password(),
          "-p",
          std::to_string(server.port()),
          "-e",
          settings + commands + "; quit",
          "127.0.0.1"};
}

std::vector<std::string> LftpSftp(const testsupport::SshServer& server, const std::string& commands) {
  const std::string settings = "set net:max-retries 1; set sftp:connect-program \"ssh -a -x -o UserKnownHostsFile=" +
                               server.knownHosts().string() + " -o StrictHostKeyChecking=yes\"; ";
  return {"lftp",
          "-u",
          server.user() + "," + server.password(),
          "-e",
          settings + commands + "; quit",
          "sftp://127.0.0.1:" + std::to_string(server.port())};
}

std::vector<std::string> OpenSshSftp(const testsupport::SshServer& server, const fs::path& batch) {
  return {"sftp",
          "-q",
          "-b",
          batch.string(),
          "-P",
          std::to_string(server.port()),
          "-i",
          server.clientKey().string(),
          "-o",
          "IdentitiesOnly=yes",
          "-o",
          "BatchMode=yes",
          "-o",
          "StrictHostKeyChecking=yes",
          "-o",
          "UserKnownHostsFile=" + server.knownHosts().string(),
          server.user() + "@127.0.0.1"};
}

// A side that times an engine run and checks its output.
bench::Side EngineSide(const Setup& s, std::function<void()> prepare, std::function<std::string()> xml,
                       fs::path knownHosts, std::function<bool()> check, EngineExtras* extras,
                       std::string logMustSay = "") {
  return [=, &s] {
    prepare();
    const EngineRun r = RunEngine(s.work, xml(), knownHosts);
    if (r.seconds < 0 || !check()) return -1.0;
    if (!logMustSay.empty() && r.log.find(logMustSay) == std::string::npos) {
      fprintf(stderr, "engine log lacks \"%s\":\n%.3000s\n", logMustSay.c_str(), r.log.c_str());
      return -1.0;
    }
    extras->peaks.push_back(r.peakKb);
    extras->startups.push_back(r.startup);
    return r.seconds;
  };
}

bench::Side PeerSide(std::function<void()> prepare, std::vector<std::string> argv, std::function<bool()> check) {
  return [=] {
    prepare();
    const double t = bench::TimedCommand(argv);
    if (t < 0 || !check()) return -1.0;
    return t;
  };
}

// (a) and (c) for one FTP fixture.
void SmallFilesFtp(const Setup& s, const testsupport::FtpServer& server, const std::string& mode, bool sync,
                   bool upload = true) {
  const Login login{server.tls() == FtpTls::None ? 0 : 1, server.port(), server.user(), server.password()};
  const fs::path root = server.root();
  const fs::path source = root / "many";
  Clear(source);
  WriteSmallFiles(source, s.files);
  GiveTo(source, root);
  const auto sourceDigest = bench::TreeDigest(source);
  const fs::path localOurs = s.work / "ours-many", localPeer = s.work / "peer-many";
  const std::string n = std::to_string(s.files);
  EngineExtras extras;

  if (!sync) {
    // Download. Each side starts on a settled disk (SettleDisk).
    auto ours = EngineSide(
        s,
        [&] {
          Clear(localOurs);
          SettleDisk(s);
        },
        [&] { return Task(login, "/many/", localOurs.string() + "/", 0); }, {},
        [&] { return bench::SameTree(sourceDigest, localOurs, "engine"); }, &extras);
    auto peer = PeerSide(
        [&] {
          Clear(localPeer);
          SettleDisk(s);
        },
        LftpFtp(server, "mirror /many " + localPeer.string()),
        [&] { return bench::SameTree(sourceDigest, localPeer, "lftp"); });
    bench::Report(mode + " " + n + " files download", "lftp", bench::PairedRuns(s.pairs, ours, peer));
    ReportExtras(extras);
    extras.clear();
    if (!upload) return;

    // Upload (the local copy of the folder is the source).
    const fs::path upSource = s.work / "up-source";
    Clear(upSource);
    fs::copy(source, upSource);
    const auto upDigest = bench::TreeDigest(upSource);
    auto oursUp = EngineSide(
        s,
        [&] {
          Clear(root / "up-ours");
          server.PutFile("up-ours/.keep", "");
          fs::remove(root / "up-ours/.keep");
          ::sync();
        },
        [&] { return Task(login, "/up-ours/", upSource.string() + "/", 2); }, {},
        [&] { return bench::SameTree(upDigest, root / "up-ours", "engine"); }, &extras);
    auto peerUp = PeerSide(
        [&] {
          Clear(root / "up-peer");
          ::sync();
        },
        LftpFtp(server, "mirror -R " + upSource.string() + " /up-peer"),
        [&] { return bench::SameTree(upDigest, root / "up-peer", "lftp"); });
    bench::Report(mode + " " + n + " files upload", "lftp", bench::PairedRuns(s.pairs, oursUp, peerUp));
    ReportExtras(extras);
    return;
  }

  // (c) Nothing changed: both sides start from a complete copy made by lftp (times kept).
  Clear(localPeer);
  if (bench::TimedCommand(LftpFtp(server, "mirror /many " + localPeer.string())) < 0) {
    printf("%-34s lftp cannot serve this server (no first copy), no ratio\n", (mode + " " + n + " files sync").c_str());
    return;
  }
  const std::string rule = "<SynchronizationType>2</SynchronizationType><smart_transfer_type>1</smart_transfer_type>";
  auto unchanged = [&](const std::string& who) { return bench::SameTree(sourceDigest, localPeer, who); };
  auto ours = EngineSide(
      s, [] {}, [&] { return Task(login, "/many/", localPeer.string() + "/", 3, rule); }, {},
      [&] { return unchanged("engine"); }, &extras, " Processed 0 file(s)");
  auto peer = PeerSide([] {}, LftpFtp(server, "mirror --only-newer /many " + localPeer.string()),
                       [&] { return unchanged("lftp"); });
  bench::Report(mode + " " + n + " files sync, unchanged", "lftp", bench::PairedRuns(s.pairs, ours, peer));
  ReportExtras(extras);
}

// (d) Download and delete the sources. Each side starts from the same fresh server folder, written
// to disk before the clock starts; each ends with every file here and the server's folder empty.
void DownloadAndDeleteFtp(const Setup& s, const testsupport::FtpServer& server, const std::string& mode = "FTP") {
  const Login login{0, server.port(), server.user(), server.password()};
  const fs::path root = server.root();
  const fs::path source = root / "moved", original = s.work / "moved-original";
  Clear(original);
  WriteSmallFiles(original, s.files);
  const auto sourceDigest = bench::TreeDigest(original);
  const fs::path localOurs = s.work / "ours-moved", localPeer = s.work / "peer-moved";
  auto refill = [&](const fs::path& local) {
    Clear(local);
    Clear(source);
    fs::copy(original, source);
    GiveTo(source, root);
    SettleDisk(s);
  };
  auto moved = [&](const fs::path& local, const std::string& who) {
    if (!bench::TreeDigest(source).empty()) {
      fprintf(stderr, "%s: sources left on the server in %s\n", who.c_str(), source.c_str());
      return false;
    }
    return bench::SameTree(sourceDigest, local, who);
  };
  EngineExtras extras;
  auto ours = EngineSide(
      s, [&] { refill(localOurs); },
      [&] { return Task(login, "/moved/", localOurs.string() + "/", 0, "<del_after_upload>1</del_after_upload>"); }, {},
      [&] { return moved(localOurs, "engine"); }, &extras);
  auto peer =
      PeerSide([&] { refill(localPeer); }, LftpFtp(server, "mirror --Remove-source-files /moved " + localPeer.string()),
               [&] { return moved(localPeer, "lftp"); });
  bench::Report(mode + " " + std::to_string(s.files) + " files download+delete", "lftp",
                bench::PairedRuns(s.pairs, ours, peer));
  ReportExtras(extras);
  Clear(source);
}

// Another program writing to the work folder's file system all along, never syncing: it writes a
// file over and over from its start, as a program streaming new data does, so that the system's
// unwritten data stays at its write-back threshold and the disk writes all along. (A file truncated
// each round dropped its unwritten data unwritten: the disk rested meanwhile, for a varying share
// of each run.)
class BusyWriter {
 public:
  explicit BusyWriter(const fs::path& folder)
      : thread_([file = folder / "busy-writer.bin"](std::stop_token stop) {
          constexpr std::size_t kBlock = 4 << 20;
          constexpr int64_t kFileBytes = int64_t{3} << 30;
          const std::string block(kBlock, 'b');
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
          for (int64_t at = 0; fd >= 0 && !stop.stop_requested(); at = (at + kBlock) % kFileBytes)
            if (::pwrite(fd, block.data(), block.size(), at) < 0) break;
          if (fd >= 0) ::close(fd);
          fs::remove(file);
        }) {}

 private:
  std::jthread thread_;
};

void BesideBusyDisk(Setup s, const testsupport::FtpServer& server) {
  printf("%-34s another thread writes to %s without syncing\n", "beside a busy disk:", s.work.c_str());
  s.busy_disk = true;
  BusyWriter writer(s.work);
  std::this_thread::sleep_for(std::chrono::seconds(5));  // the writer's data piles up first
  SmallFilesFtp(s, server, "busy FTP", false, false);
  DownloadAndDeleteFtp(s, server, "busy FTP");
}

void SmallFilesSftp(const Setup& s, const testsupport::SshServer& server, bool sync) {
  const Login login{3, server.port(), server.user(), server.password()};
  const fs::path root = server.root();
  const fs::path source = root / "many";
  Clear(source);
  WriteSmallFiles(source, s.files);
  GiveTo(source, root);
  const auto sourceDigest = bench::TreeDigest(source);
  const fs::path localOurs = s.work / "ours-many", localPeer = s.work / "peer-many";
  const std::string n = std::to_string(s.files);
  const fs::path known = server.knownHosts();
  EngineExtras extras;

  if (!sync) {
    auto ours = EngineSide(
        s, [&] { Clear(localOurs); }, [&] { return Task(login, source.string() + "/", localOurs.string() + "/", 0); },
        known, [&] { return bench::SameTree(sourceDigest, localOurs, "engine"); }, &extras);
    auto lftp =
        PeerSide([&] { Clear(localPeer); }, LftpSftp(server, "mirror " + source.string() + " " + localPeer.string()),
                 [&] { return bench::SameTree(sourceDigest, localPeer, "lftp"); });
    bench::Report("SFTP " + n + " files download", "lftp", bench::PairedRuns(s.pairs, ours, lftp));
    std::ofstream(s.work / "get.batch") << "get -r " << source.string() << " " << localPeer.string() << "\n";
    auto sftp = PeerSide([&] { Clear(localPeer); }, OpenSshSftp(server, s.work / "get.batch"),
                         [&] { return bench::SameTree(sourceDigest, localPeer, "sftp"); });
    bench::Report("SFTP " + n + " files download", "sftp", bench::PairedRuns(s.pairs, ours, sftp));
    ReportExtras(extras);
    extras.clear();

    const fs::path upSource = s.work / "up-source";
    Clear(upSource);
    fs::copy(source, upSource);
    const auto upDigest = bench::TreeDigest(upSource);
    const fs::path upOurs = root / "up-ours", upPeer = root / "up-peer";
    auto oursUp = EngineSide(
        s,
        [&] {
          Clear(upOurs);
          fs::create_directories(upOurs);
          GiveTo(upOurs, root);
        },
        [&] { return Task(login, upOurs.string() + "/", upSource.string() + "/", 2); }, known,
        [&] { return bench::SameTree(upDigest, upOurs, "engine"); }, &extras);
    auto lftpUp =
        PeerSide([&] { Clear(upPeer); }, LftpSftp(server, "mirror -R " + upSource.string() + " " + upPeer.string()),
                 [&] { return bench::SameTree(upDigest, upPeer, "lftp"); });
    bench::Report("SFTP " + n + " files upload", "lftp", bench::PairedRuns(s.pairs, oursUp, lftpUp));
    std::ofstream(s.work / "put.batch") << "put -r " << upSource.string() << " " << upPeer.string() << "\n";
    auto sftpUp = PeerSide([&] { Clear(upPeer); }, OpenSshSftp(server, s.work / "put.batch"),
                           [&] { return bench::SameTree(upDigest, upPeer, "sftp"); });
    bench::Report("SFTP " + n + " files upload", "sftp", bench::PairedRuns(s.pairs, oursUp, sftpUp));
    ReportExtras(extras);
    return;
  }

  Clear(localPeer);
  if (bench::TimedCommand(LftpSftp(server, "mirror " + source.string() + " " + localPeer.string())) < 0) return;
  const std::string rule = "<SynchronizationType>2</SynchronizationType><smart_transfer_type>1</smart_transfer_type>";
  auto ours = EngineSide(
      s, [] {}, [&] { return Task(login, source.string() + "/", localPeer.string() + "/", 3, rule); }, known,
      [&] { return bench::SameTree(sourceDigest, localPeer, "engine"); }, &extras, " Processed 0 file(s)");
  auto peer = PeerSide([] {}, LftpSftp(server, "mirror --only-newer " + source.string() + " " + localPeer.string()),
                       [&] { return bench::SameTree(sourceDigest, localPeer, "lftp"); });
  bench::Report("SFTP " + n + " files sync, unchanged", "lftp", bench::PairedRuns(s.pairs, ours, peer));
  ReportExtras(extras);
}

// (b) One large file each way.
void LargeFile(const Setup& s, const Login& login, const fs::path& root, const std::string& remoteRoot,
               const std::string& mode, const fs::path& known,
               const std::function<std::vector<std::string>(bool)>& peerArgs, const std::string& peerName,
               const std::function<void(const fs::path&)>& makeRemoteDir) {
  const double mib = static_cast<double>(s.mib);
  const fs::path big = root / "big" / "big.bin";
  std::map<std::string, bench::FileDigest> digest;
  digest["big.bin"] = {static_cast<uintmax_t>(s.mib << 20), bench::HashFile(big)};
  const fs::path down = s.work / "big-down";
  EngineExtras extras;
  auto ours = EngineSide(
      s,
      [&] {
        Clear(down);
        sync();
      },
      [&] { return Task(login, remoteRoot + "big/", down.string() + "/", 0); }, known,
      [&] { return bench::SameTree(digest, down, "engine"); }, &extras);
  auto peer = PeerSide(
      [&] {
        Clear(down);
        fs::create_directories(down);
        sync();
      },
      peerArgs(true), [&] { return bench::SameTree(digest, down, peerName); });
  bench::Report(mode + " " + std::to_string(s.mib) + " MiB download", peerName, bench::PairedRuns(s.pairs, ours, peer),
                mib);

  const fs::path up = root / "big-up";
  auto oursUp = EngineSide(
      s,
      [&] {
        Clear(up);
        makeRemoteDir(up);
        sync();
      },
      [&] { return Task(login, remoteRoot + "big-up/", (s.work / "big-src").string() + "/", 2); }, known,
      [&] { return bench::SameTree(digest, up, "engine"); }, &extras);
  auto peerUp = PeerSide(
      [&] {
        Clear(up);
        makeRemoteDir(up);
        sync();
      },
      peerArgs(false), [&] { return bench::SameTree(digest, up, peerName); });
  bench::Report(mode + " " + std::to_string(s.mib) + " MiB upload", peerName,
                bench::PairedRuns(s.pairs, oursUp, peerUp), mib);
  ReportExtras(extras);
  Clear(up);
  Clear(down);
}

}  // namespace

int main(int argc, char** argv) {
  Setup s;
  s.pairs = std::max(argc > 1 ? atoi(argv[1]) : 5, 5);
  s.files = argc > 2 ? atoi(argv[2]) : 2000;
  s.mib = argc > 3 ? atoll(argv[3]) : 1024;
  const std::string cases = argc > 4 ? argv[4] : "all";
  g_tuned = !(argc > 5 && std::string(argv[5]) == "defaults");
  const std::string protocols = argc > 6 ? argv[6] : "all";
  auto wanted = [&](const std::string& mode) {
    std::string lower = mode;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return protocols == "all" || protocols == lower;
  };
  const bool small = cases == "all" || cases == "small", large = cases == "all" || cases == "large",
             syncs = cases == "all" || cases == "sync", deletes = cases == "all" || cases == "delete",
             busy = cases == "all" || cases == "busy";
  setenv("SSL_CERT_FILE", testsupport::TestPki::Get().caCert.c_str(), 1);
  testsupport::TempDir work("enginebench");
  s.work = work.path();
  printf("engine end to end: %d pairs, %d files, %lld MiB, %s profiles; load average at start: ", s.pairs, s.files,
         static_cast<long long>(s.mib), g_tuned ? "passive+binary" : "default");
  std::ifstream("/proc/loadavg") >> std::cout.rdbuf();
  fflush(stdout);

  auto ftp = testsupport::VsftpdServer::Start(BenchServer(FtpTls::None));
  auto ftps = testsupport::VsftpdServer::Start(BenchServer(FtpTls::Explicit));
  auto ssh = testsupport::SshServer::Start();
  if (small || syncs) {
    // lftp cannot serve vsftpd's FTPS: vsftpd requires each data connection to reuse the control
    // connection's TLS session and lftp's data connections are refused until it gives up and retries
    // (seen: 10 times our time). The FTPS folder cases therefore run on pure-ftpd (TLS required,
    // no session-reuse requirement), where both sides work as their users would see them.
    auto pure = testsupport::PureFtpdServer::Start(BenchServer(FtpTls::Explicit));
    printf("%-34s on pure-ftpd: lftp cannot serve vsftpd's required TLS session reuse\n", "FTPS folder cases");
    for (auto* server :
         {static_cast<testsupport::FtpServer*>(ftp.get()), static_cast<testsupport::FtpServer*>(pure.get())}) {
      const std::string mode = server == ftp.get() ? "FTP" : "FTPS";
      if (!wanted(mode)) continue;
      if (small) SmallFilesFtp(s, *server, mode, false);
      if (syncs) SmallFilesFtp(s, *server, mode, true);
    }
  }
  if (deletes && wanted("FTP")) DownloadAndDeleteFtp(s, *ftp);
  if (busy && wanted("FTP")) BesideBusyDisk(s, *ftp);
  if (small && wanted("SFTP")) SmallFilesSftp(s, *ssh, false);
  if (syncs && wanted("SFTP")) SmallFilesSftp(s, *ssh, true);

  if (large) {
    fs::create_directories(s.work / "big-src");
    WritePattern(s.work / "big-src" / "big.bin", s.mib << 20);
    for (auto* server :
         {static_cast<testsupport::FtpServer*>(ftp.get()), static_cast<testsupport::FtpServer*>(ftps.get())}) {
      const std::string mode = server == ftp.get() ? "FTP" : "FTPS";
      if (!wanted(mode)) continue;
      server->PutFile("big/big.bin", "");
      fs::copy_file(s.work / "big-src" / "big.bin", server->root() / "big" / "big.bin",
                    fs::copy_options::overwrite_existing);
      const Login login{mode == "FTP" ? 0 : 1, server->port(), server->user(), server->password()};
      auto curl = [&, server](bool download) {
        std::vector<std::string> a{"curl", "-sS", "-u", server->user() + ":" + server->password()};
        if (server->tls() != FtpTls::None) a.insert(a.end(), {"--ssl-reqd", "--cacert", server->caCert().string()});
        if (download)
          a.insert(a.end(), {"-o", (s.work / "big-down" / "big.bin").string(), server->url() + "big/big.bin"});
        else
          a.insert(a.end(), {"-T", (s.work / "big-src" / "big.bin").string(), server->url() + "big-up/big.bin"});
        return a;
      };
      LargeFile(s, login, server->root(), "/", mode, {}, curl, "curl", [server](const fs::path&) {
        server->PutFile("big-up/.keep", "");
        fs::remove(server->root() / "big-up/.keep");
      });
      Clear(server->root() / "big");
    }
    if (!wanted("SFTP")) return 0;
    fs::create_directories(ssh->root() / "big");
    fs::copy_file(s.work / "big-src" / "big.bin", ssh->root() / "big" / "big.bin");
    GiveTo(ssh->root() / "big", ssh->root());
    const Login login{3, ssh->port(), ssh->user(), ssh->password()};
    auto sftp = [&](bool download) {
      const fs::path batch = s.work / (download ? "big-get.batch" : "big-put.batch");
      std::ofstream(batch) << (download ? "get " + (ssh->root() / "big/big.bin").string() + " " +
                                              (s.work / "big-down").string()
                                        : "put " + (s.work / "big-src/big.bin").string() + " " +
                                              (ssh->root() / "big-up").string())
                           << "\n";
      return OpenSshSftp(*ssh, batch);
    };
    LargeFile(s, login, ssh->root(), ssh->root().string() + "/", "SFTP", ssh->knownHosts(), sftp, "sftp",
              [&](const fs::path& up) {
                fs::create_directories(up);
                GiveTo(up, ssh->root());
              });
  }
  return 0;
}
