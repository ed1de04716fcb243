// The explorer's in-process download (ExplorerTransfers: a desktop-mode runner with its copy
// dialog) against the engine's own transfer of the same file (an engine-mode runner with the same
// one-file rule), over FTP (vsftpd) and SFTP (sshd) on loopback. Each run's copy is checked.
//   build/default/bench/explorer_transfer_bench [MiB]   (root: uses the server fixtures)
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <fstream>
#include <thread>

#include "bench/BenchSupport.h"
#include "desktop/explorer/ExplorerTransfers.h"
#include "engine/runner/NotifyChannel.h"
#include "engine/runner/ThreadCBCB.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"

namespace {

namespace fs = std::filesystem;

// Each 8-byte word mixes the block number, in its upper half, with the offset times a large odd
// constant. Words within a block therefore all differ, and two blocks differ at every offset: at
// offset 0, block 0 holds 0 and block 1 holds 0x100000000. A misplaced or repeated block then
// changes the content hash. A size of 0 leaves an empty file.
void WriteBigFile(const fs::path& path, int mib) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (int i = 0; i < mib; ++i) {
    for (size_t j = 0; j < block.size(); j += 8) {
      const uint64_t word = (uint64_t(i) << 32) ^ (j * 0x9E3779B97F4A7C15ULL);
      std::memcpy(block.data() + j, &word, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

// The size is read through an error code, so a missing copy is reported as a difference instead of
// throwing. The code is tested before the digests are compared, because a failed size call still
// returns a number.
bool SameFile(const fs::path& copy, const bench::FileDigest& expected, const char* who) {
  std::error_code ec;
  const bench::FileDigest got{fs::file_size(copy, ec), bench::HashFile(copy)};
  if (!ec && got == expected) return true;
  fprintf(stderr, "%s: %s differs from the source\n", who, copy.c_str());
  return false;
}

// Returns the seconds taken, or -1 when a wait runs out, the run reports failure or the copy
// differs from the source.
double OursOnce(const profiles::CustomFtpServer& profile, const QString& remote, const fs::path& local,
                const fs::path& dataFolder, const bench::FileDigest& expected) {
  // Emptying the folder first means a copy left by an earlier pair can't pass the check for this
  // one.
  fs::remove_all(local);
  fs::create_directories(local);
  QWidget window;
  desktop::TransferSettings settings;
  settings.dataFolder = QString::fromStdString(dataFolder.string()) + "/";
  desktop::ExplorerTransfers transfers(&window, settings);
  // Both spies are connected before Start, so a signal sent early in the run is still counted.
  QSignalSpy finished(&transfers, &desktop::ExplorerTransfers::RunFinished);
  QSignalSpy refreshed(&transfers, &desktop::ExplorerTransfers::RefreshExplorer);
  desktop::TransferRequest request;
  request.RemoteNames << remote;
  request.LocalNames << QString::fromStdString(local.string()) + "/*";
  const auto start = bench::Clock::now();
  transfers.Start(request, profile, false);
  // Timed until the window hears that the file is there; the run then still waits the desktop
  // mode's 2 s after the disconnect before its dialog closes.
  if (!QTest::qWaitFor([&] { return !refreshed.isEmpty(); }, 30 * 60 * 1000)) return -1;
  const double seconds = bench::SecondsSince(start);
  // The run has to end before this function returns, since the window and the transfers object are
  // destroyed there. This wait comes after the time was taken and doesn't add to it.
  if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60 * 1000)) return -1;
  // A true second argument counts as a failed run, even though the refresh signal has already
  // come.
  if (finished.first().at(1).toBool()) return -1;
  return SameFile(local / "big.bin", expected, "ours") ? seconds : -1;
}

// The profile is taken by value because the rule and the schedule are written into it, so the
// caller's copy stays as it was for the next pair. Returns seconds or -1, like OursOnce.
double EngineOnce(profiles::CustomFtpServer profile, const std::string& remote, const fs::path& local,
                  const fs::path& dataFolder, const bench::FileDigest& expected) {
  fs::remove_all(local);
  fs::create_directories(local);
  profiles::CustomFtpRule rule;
  rule.rule_state = true;
  rule.ftp_server_files = remote;
  rule.local_host_files = local.string() + "/*";
  rule.rule_mode = profiles::rmDownload;
  profile.rules = {rule};
  profile.server_rule_cout = 1;
  // With a manual schedule the run is started by SetRunNow below.
  profile.scheduler_type_new = profiles::skManual;
  const auto start = bench::Clock::now();
  NotifyChannel channel(false);
  TzeFTPClientThread worker(0, profile, dataFolder.string() + "/", channel);
  worker.Start();
  worker.SetRunNow(true);
  int32_t state = 0;
  // The state is polled, so the measured time can be late by about one 2 ms sleep, which is small
  // beside a large transfer.
  while ((state = worker.GetTaskState()) != profiles::tsSuccess && state != profiles::tsFailed)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Read before StopThread, so that ending the worker is not part of the time.
  const double seconds = bench::SecondsSince(start);
  worker.StopThread();
  if (state != profiles::tsSuccess) return -1;
  return SameFile(local / "big.bin", expected, "engine") ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which is when Qt picks its platform plugin;
  // the bench then needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int mib = argc > 1 ? std::atoi(argv[1]) : 1024;
  testsupport::TempDir work{"explorer-transfer-bench"};
  // The final 0 keeps a value that the environment already has.
  setenv("QUILLBECK_RUNTIME_DIR", (work / "run").c_str(), 0);
  fs::create_directories(work / "run");
  const fs::path dataFolder = work / "data";
  fs::create_directories(dataFolder);

  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  fs::copy_file(ssh->knownHosts(), dataFolder / "tkstorage.dat", fs::copy_options::overwrite_existing);
  const fs::path source = ftp->root() / "big.bin";
  WriteBigFile(source, mib);
  // Both servers hold the same bytes, so one expected digest serves both cases.
  fs::copy_file(source, ssh->root() / "big.bin");
  const bench::FileDigest expected{fs::file_size(source), bench::HashFile(source)};

  struct Case {
    const char* name;
    profiles::CustomFtpServer profile;
    std::string remote;
  };
  profiles::CustomFtpServer ftpProfile;
  ftpProfile.server_ip = "127.0.0.1";
  ftpProfile.server_port = ftp->port();
  ftpProfile.server_user_name = ftp->user();
  ftpProfile.server_user_password = ftp->password();
  ftpProfile.relogin_count = 0;
  profiles::CustomFtpServer sftpProfile = ftpProfile;
  sftpProfile.protocol_type = profiles::ptSftp;
  sftpProfile.server_port = ssh->port();
  sftpProfile.server_user_name = ssh->user();
  sftpProfile.server_user_password = ssh->password();
  // The FTP path starts at the server's root folder, while the SFTP path is the file's full path
  // on this machine.
  const Case cases[] = {{"FTP", ftpProfile, "/big.bin"}, {"SFTP", sftpProfile, (ssh->root() / "big.bin").string()}};
  for (const Case& c : cases) {
    const auto times = bench::PairedRuns(
        5, [&] { return OursOnce(c.profile, QString::fromStdString(c.remote), work / "ours", dataFolder, expected); },
        [&] { return EngineOnce(c.profile, c.remote, work / "engine", dataFolder, expected); });
    bench::Report(std::string(c.name) + " download " + std::to_string(mib) + " MiB", "engine", times, mib);
  }
  return 0;
}
