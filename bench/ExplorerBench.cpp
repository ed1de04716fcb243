// The remote explorer on a folder of many entries (FTP on vsftpd, SFTP on sshd): from the start
// of the connection to the rows shown in the window, the process's peak memory and the longest
// stall of the window's thread, against the bare transport connecting and listing the same folder.
// Each run is a process of its own (forked), so that peak memory is the run's own.
// Needs root (the server fixtures' test user).
//
//   explorer_bench [entries]     (default 20000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <fstream>

#include "bench/BenchSupport.h"
#include "desktop/explorer/FTPUnit.h"
#include "desktop/explorer/RemoteListModel.h"
#include "desktop/explorer/tests/WindowStall.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

namespace {

struct RunResult {
  double seconds = -1;  // negative: the run failed
  long peakKiB = 0;
  double stallSeconds = 0;
};

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `body` in a child process and reads its result back.
RunResult InChild(const std::function<RunResult()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const RunResult result = body();
    (void)!write(fds[1], &result, sizeof result);
    _exit(0);
  }
  close(fds[1]);
  RunResult result;
  if (read(fds[0], &result, sizeof result) != sizeof result) result = {};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

RunResult BareListing(const profiles::CustomFtpServer& profile, const std::string& dataFolder,
                      const std::string& folder, int entries) {
  profiles::CustomFtpServer copy = profile;
  const auto start = bench::Clock::now();
  std::unique_ptr<TBaseTransport> transport;
  if (copy.protocol_type == 3)
    transport = std::make_unique<TSFTPTransport>(false);
  else
    transport = std::make_unique<TFTPTransport>(false);
  transport->data_folder = dataFolder;
  transport->ApplyServerSettings(&copy);
  if (!transport->Connect() || transport->ChangeDirectory(folder) != 1) return {};
  if (!transport->ListDirectory("", "", false) || transport->GetListingCount() != entries) return {};
  RunResult result;
  result.seconds = bench::SecondsSince(start);
  transport->Disconnect();
  result.peakKiB = PeakKiB();
  return result;
}

RunResult ExplorerListing(const profiles::CustomFtpServer& profile, const std::string& dataFolder, int entries) {
  int argc = 1;
  char name[] = "explorer_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  desktop::explorer::ExplorerContext context;
  context.dataFolder = QString::fromStdString(dataFolder);
  context.fillProfile = [profile](profiles::CustomFtpServer& copy) { copy = profile; };
  desktop::explorer::TFTPExplorer window(context);
  explorertest::StallMeter stalls;
  QAbstractItemView* list = window.findChild<QAbstractItemView*>(QStringLiteral("ListView1"));
  const auto start = bench::Clock::now();
  window.show();
  // The stall is measured from the window's first paint on: what the listing costs, not the showing.
  QCoreApplication::processEvents();
  stalls.Start();
  const bool shown = explorertest::RunUntil([&] { return list->model()->rowCount() == entries + 1; }, 600000);
  list->viewport()->repaint();
  RunResult result;
  if (shown) result.seconds = bench::SecondsSince(start);
  list->scrollToBottom();
  explorertest::RunUntil([] { return false; }, 50);
  stalls.Stop();
  result.stallSeconds = stalls.LongestSeconds();
  result.peakKiB = PeakKiB();
  window.reject();
  return result;
}

// The window alone, connecting nowhere: what Qt and the widgets cost before any row.
RunResult IdleWindow(const std::string& dataFolder) {
  int argc = 1;
  char name[] = "explorer_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  desktop::explorer::ExplorerContext context;
  context.dataFolder = QString::fromStdString(dataFolder);
  context.fillProfile = [](profiles::CustomFtpServer& copy) {
    copy.server_ip = "127.0.0.1";
    copy.server_port = 1;
    copy.relogin_count = 0;
  };
  desktop::explorer::TFTPExplorer window(context);
  window.show();
  QTest::qWait(500);
  RunResult result;
  result.seconds = 0;
  result.peakKiB = PeakKiB();
  window.reject();
  return result;
}

void Measure(const std::string& what, const profiles::CustomFtpServer& profile, const std::string& dataFolder,
             const std::string& folder, int entries) {
  std::vector<long> ourPeak, barePeak;
  std::vector<double> stalls;
  profiles::CustomFtpServer startInFolder = profile;
  startInFolder.server_ip = profile.server_ip + folder;
  const bench::PairTimes times = bench::PairedRuns(
      5,
      [&] {
        const RunResult r = InChild([&] { return ExplorerListing(startInFolder, dataFolder, entries); });
        if (r.seconds >= 0) {
          ourPeak.push_back(r.peakKiB);
          stalls.push_back(r.stallSeconds);
        }
        return r.seconds;
      },
      [&] {
        const RunResult r = InChild([&] { return BareListing(profile, dataFolder, folder, entries); });
        if (r.seconds >= 0) barePeak.push_back(r.peakKiB);
        return r.seconds;
      });
  bench::Report(what + " rows shown", "transport", times);
  auto median = [](std::vector<long> v) {
    std::vector<double> d(v.begin(), v.end());
    return bench::Median(d) / 1024.0;
  };
  printf("%-34s peak RSS ours %.1f MiB | transport %.1f MiB | longest GUI stall median %.0f ms (max %.0f ms)\n",
         what.c_str(), median(ourPeak), median(barePeak), bench::Median(stalls) * 1000,
         stalls.empty() ? 0.0 : *std::max_element(stalls.begin(), stalls.end()) * 1000);
  fflush(stdout);
}

void MakeEntries(const std::filesystem::path& folder, int entries) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < entries; ++i) {
    const bool isFolder = i % 10 == 0;
    const auto path = folder / ((isFolder ? "dir_" : "file_") + std::to_string(i) + (isFolder ? "" : ".txt"));
    if (isFolder)
      std::filesystem::create_directory(path);
    else
      std::ofstream(path) << i;
  }
}

// "1,000,000 entries".
std::string EntriesText(int entries) {
  std::string digits = std::to_string(entries);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits + " entries";
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testsupport::TempDir data("quilexplorerbench");
  const std::string dataFolder = data.path().string() + "/";

  const RunResult idle = InChild([&] { return IdleWindow(dataFolder); });
  printf("%-34s peak RSS %.1f MiB\n", "explorer window without rows", idle.peakKiB / 1024.0);
  auto ftp = testsupport::VsftpdServer::Start();
  MakeEntries(ftp->root() / "big", entries);
  profiles::CustomFtpServer ftpProfile;
  ftpProfile.server_ip = "127.0.0.1";
  ftpProfile.server_port = ftp->port();
  ftpProfile.server_user_name = ftp->user();
  ftpProfile.server_user_password = ftp->password();
  ftpProfile.relogin_count = 0;
  Measure("FTP " + EntriesText(entries), ftpProfile, dataFolder, "/big", entries);

  auto ssh = testsupport::SshServer::Start();
  MakeEntries(ssh->root() / "big", entries);
  std::filesystem::copy_file(ssh->knownHosts(), data.path() / "tkstorage.dat");
  profiles::CustomFtpServer sftpProfile = ftpProfile;
  sftpProfile.protocol_type = 3;
  sftpProfile.server_port = ssh->port();
  sftpProfile.server_user_name = ssh->user();
  sftpProfile.server_user_password = ssh->password();
  Measure("SFTP " + EntriesText(entries), sftpProfile, dataFolder, (ssh->root() / "big").string(), entries);
  return 0;
}
