// The remote explorer on a folder of many entries (FTP on vsftpd, SFTP on sshd): from the start
// of the connection to the rows shown in the window, the process's peak memory and the longest
// stall of the window's thread, against the bare transport connecting and listing the same folder.
// Each run is a process of its own (forked), so that peak memory is the run's own.
// Then the window on a folder of a million entries (the scripted FTP server, which makes the
// listing while it sends it): how long type-to-find, a sort by each column, a refresh and a Delete
// (which lists the folder again once the server has answered) hold up the window's thread, and the
// peak memory after each (the refresh's and the Delete's own peaks, and what is resident then); then the same for the
// log under a flood of lines; and, in a window of its own, how long closing the window on a million rows takes. Needs
// root (the server fixtures' test user).
//
//   explorer_bench [entries] [big-folder entries]     (default 20000, 1000000; 0 leaves a part out)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "bench/BenchSupport.h"
#include "desktop/explorer/FTPUnit.h"
#include "desktop/explorer/RemoteListModel.h"
#include "desktop/explorer/tests/WindowStall.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"
#include "engine/transports/tests/FakeFtpServer.h"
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

// Sets the process's peak resident size (VmHWM) back to what is resident now: the next reading of
// it is the peak of what came after.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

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

// How long typing `text` into the list holds up the window's thread: the longest keystroke.
double LongestKeystrokeMs(QAbstractItemView* list, const QString& text) {
  double longest = 0;
  for (const QChar character : text) {
    QElapsedTimer keystroke;
    keystroke.start();
    QTest::keyClicks(list, QString(character));
    longest = std::max(longest, keystroke.nsecsElapsed() / 1e6);
  }
  return longest;
}

// The server lists a folder of `entries` files (every tenth a folder, `withFolders`), sent in
// chunks as it is read.
void ListFolderOf(FakeFtpServer& server, int entries, bool withFolders) {
  constexpr int kLinesPerChunk = 10000;
  server.floods["LIST"] = {[entries, withFolders](uint64_t chunk) {
                             std::string text;
                             const int first = static_cast<int>(chunk) * kLinesPerChunk;
                             for (int i = first; i < std::min(first + kLinesPerChunk, entries); ++i)
                               text += withFolders && i % 10 == 0
                                           ? "drwxr-xr-x 2 0 0 4096 Jan 02 2023 dir_" + std::to_string(i) + "\r\n"
                                           : "-rw-r--r-- 1 0 0 " + std::to_string(i) + " Jan 02 2023 file_" +
                                                 std::to_string(i) + ".txt\r\n";
                             return text;
                           },
                           0, true};
}

// An explorer on `server`, with `data` as its data folder.
desktop::explorer::ExplorerContext ContextOn(const FakeFtpServer& server, const testsupport::TempDir& data) {
  desktop::explorer::ExplorerContext context;
  context.dataFolder = QString::fromStdString(data.path().string() + "/");
  context.fillProfile = [port = server.port()](profiles::CustomFtpServer& profile) {
    profile.server_ip = "127.0.0.1";
    profile.server_port = port;
    profile.server_user_name = "bob";
    profile.server_user_password = "pw";
  };
  return context;
}

// The big folder's commands, each on a window filled with the listing.
RunResult BigFolderCommands(int entries) {
  int argc = 1;
  char name[] = "explorer_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  FakeFtpServer server;
  ListFolderOf(server, entries, true);
  testsupport::TempDir data("quilexplorerbig");
  const desktop::explorer::ExplorerContext context = ContextOn(server, data);
  // The LISTs the server was asked for and the DELEs (counted on the server's thread).
  std::atomic<int> listings = 0, deletes = 0;
  server.on_command = [&](const std::string& command) {
    if (command == "LIST") ++listings;
    if (command.rfind("DELE ", 0) == 0) ++deletes;
  };
  // On the heap: its closing, which lets the million rows go, is measured at the end.
  auto owned = std::make_unique<desktop::explorer::TFTPExplorer>(context);
  desktop::explorer::TFTPExplorer& window = *owned;
  auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("ListView1"));
  auto* refresh = window.findChild<QToolButton*>(QStringLiteral("ToolButton2"));
  // The transfer buttons are off from the moment a listing is asked for until its rows are shown.
  auto* upload = window.findChild<QToolButton*>(QStringLiteral("ToolButton12"));
  window.show();
  QCoreApplication::processEvents();
  // The rows of listing number `listing` are shown.
  const auto filled = [&](int listing) {
    return listings >= listing && upload->isEnabled() && list->model()->rowCount() == entries + 1;
  };
  explorertest::StallMeter fillStalls;
  const auto fillStart = bench::Clock::now();
  fillStalls.Start();
  if (!explorertest::RunUntil([&] { return filled(1); }, 600000)) return {};
  fillStalls.Stop();
  const long filledKiB = PeakKiB();
  printf("%-34s fill: rows shown in %.2f s, longest GUI stall %.0f ms, peak RSS %.1f MiB, resident now %.1f MiB\n",
         "FTP big folder", bench::SecondsSince(fillStart), fillStalls.LongestSeconds() * 1000, filledKiB / 1024.0,
         bench::StatusKiB("VmRSS") / 1024.0);
  fflush(stdout);
  list->setFocus();
  // The characters of each search make one search (however slow a keystroke); a pause between
  // the searches starts the next afresh.
  constexpr int kInterval = 2000;
  QApplication::setKeyboardInputInterval(kInterval);

  list->setCurrentIndex(list->model()->index(1, 0));
  const double noMatch = LongestKeystrokeMs(list, QStringLiteral("nomatch"));
  // From the third row on, "dir_0" is found only round the end, on the second row.
  QTest::qWait(kInterval + 100);
  list->setCurrentIndex(list->model()->index(2, 0));
  const double wrap = LongestKeystrokeMs(list, QStringLiteral("dir_0"));
  const bool wrapped = list->currentIndex().row() == 1;
  printf("%-34s type-to-find longest keystroke: no match %.1f ms | round the end %.1f ms%s\n", "FTP big folder",
         noMatch, wrap, wrapped ? "" : " (NOT FOUND)");

  auto* table = qobject_cast<QTableView*>(list);
  for (int column = 0; column < list->model()->columnCount(); ++column) {
    QElapsedTimer sort;
    sort.start();
    table->sortByColumn(column, Qt::AscendingOrder);
    QCoreApplication::processEvents();
    printf("%-34s sort by column %d: %.1f ms\n", "FTP big folder", column, sort.nsecsElapsed() / 1e6);
  }

  // A refresh, as after a Delete: the window answers while the folder is listed again.
  explorertest::StallMeter stalls;
  const auto start = bench::Clock::now();
  ResetPeakResident();  // the refresh's own peak, below the fill's as it may be
  stalls.Start();
  refresh->click();
  const bool refreshed = explorertest::RunUntil([&] { return filled(2); }, 600000);
  stalls.Stop();
  RunResult result;
  if (refreshed) result.seconds = bench::SecondsSince(start);
  result.stallSeconds = stalls.LongestSeconds();
  result.peakKiB = PeakKiB();
  printf(
      "%-34s refresh: rows shown in %.2f s, longest GUI stall %.0f ms, peak RSS %.1f MiB after the fill, "
      "%.1f MiB through the refresh, resident now %.1f MiB\n",
      "FTP big folder", result.seconds, result.stallSeconds * 1000, filledKiB / 1024.0,
      bench::StatusKiB("VmHWM") / 1024.0, bench::StatusKiB("VmRSS") / 1024.0);
  fflush(stdout);

  // A Delete of one file, answered yes: the server deletes it and the folder is listed again.
  int doomedRow = 1;
  while (!list->model()->index(doomedRow, 0).data().toString().startsWith(QStringLiteral("file_"))) ++doomedRow;
  const std::string doomed = list->model()->index(doomedRow, 0).data().toString().toStdString();
  server.files["/" + doomed] = "x";
  list->setCurrentIndex(list->model()->index(doomedRow, 0));
  desktop::testing::ScriptedDialogs dialogs;
  dialogs.messageAnswers = {desktop::IDYES};
  explorertest::StallMeter deleteStalls;
  const auto deleteStart = bench::Clock::now();
  ResetPeakResident();
  deleteStalls.Start();
  QTest::keyClick(list, Qt::Key_Delete);
  const bool relisted = explorertest::RunUntil([&] { return filled(3); }, 600000);
  deleteStalls.Stop();
  printf("%-34s delete then refresh: %s in %.2f s, longest GUI stall %.0f ms, peak RSS %.1f MiB\n", "FTP big folder",
         deletes == 1 && relisted ? "rows shown" : "FAILED", bench::SecondsSince(deleteStart),
         deleteStalls.LongestSeconds() * 1000, bench::StatusKiB("VmHWM") / 1024.0);
  fflush(stdout);

  // The log under a flood: a reply of 20,000 lines, then Ctrl+P (the raw listing of every entry, a
  // line each), then 50 listing lines of 1 MiB each: how long the window's thread stands still
  // until the last line is in, the log's size and the peak memory after.
  const QTextDocument* log = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->document();
  std::string reply = "211-Status";
  for (int i = 0; i < 20000; ++i) reply += "\r\n status line " + std::to_string(i);
  server.script["STAT"] = reply + "\r\n211 End of status";
  const auto logFlood = [&](const char* what, const std::function<void()>& start, const QString& top) {
    explorertest::StallMeter logStalls;
    const auto floodStart = bench::Clock::now();
    logStalls.Start();
    start();
    // The line that comes last is in the log: so is every line before it.
    const bool shown = explorertest::RunUntil([&] { return !log->find(top).isNull(); }, 600000);
    logStalls.Stop();
    // The bottom line counts the lines left out, those that waited for the window beyond the bound
    // in bytes among them.
    const QString bottom = log->lastBlock().text();
    printf("%-34s log %s: %s in %.2f s, longest GUI stall %.0f ms, %d lines of %.1f MiB (%s), peak RSS %.1f MiB\n",
           "FTP big folder", what, shown ? "shown" : "FAILED", bench::SecondsSince(floodStart),
           logStalls.LongestSeconds() * 1000, log->blockCount(), log->characterCount() * 2 / 1048576.0,
           bottom.contains(QLatin1String("left out")) ? qPrintable(bottom.trimmed()) : "none left out",
           PeakKiB() / 1024.0);
    fflush(stdout);
  };
  auto* commandLine = window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  logFlood(
      "20,000-line reply",
      [&] {
        commandLine->setText(QStringLiteral("STAT"));
        window.RunClick();
      },
      QStringLiteral("211 End of status"));
  logFlood(
      "Ctrl+P", [&] { QTest::keyClick(list, Qt::Key_P, Qt::ControlModifier); }, QStringLiteral("Raw server response"));
  // The scripted server runs in this process: the listing is made in its table alone, and while it
  // sends it the server holds a second copy. Both count in the peak; the line after says how much.
  server.floods.erase("LIST");
  std::string& junk = server.listings["LIST"];
  constexpr size_t kJunkLines = 50, kJunkLine = size_t{1} << 20;
  junk.reserve(kJunkLines * (kJunkLine + 4));
  for (size_t i = 0; i < kJunkLines; ++i) junk.append(kJunkLine, 'j').append(std::to_string(i) + "\r\n");
  logFlood(
      "50 listing lines of 1 MiB", [&] { refresh->click(); }, QStringLiteral("not fully understood"));
  printf(
      "%-34s log 50 listing lines of 1 MiB: %.1f MiB of that peak is the scripted server's (its listing and "
      "the copy it sends)\n",
      "FTP big folder", 2.0 * static_cast<double>(junk.capacity()) / 1048576.0);
  fflush(stdout);
  window.reject();
  return result;
}

// The window on a folder of a million entries closed: how long closing it and letting its rows go
// holds up the thread it runs on.
void BigFolderClosed(int entries) {
  int argc = 1;
  char name[] = "explorer_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  FakeFtpServer server;
  ListFolderOf(server, entries, false);
  testsupport::TempDir data("quilexplorerclose");
  const desktop::explorer::ExplorerContext context = ContextOn(server, data);
  auto window = std::make_unique<desktop::explorer::TFTPExplorer>(context);
  auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("ListView1"));
  auto* upload = window->findChild<QToolButton*>(QStringLiteral("ToolButton12"));
  window->show();
  if (!explorertest::RunUntil([&] { return upload->isEnabled() && list->model()->rowCount() == entries + 1; },
                              600000)) {
    printf("%-34s close: FAILED\n", "FTP big folder");
    return;
  }
  QElapsedTimer closing;
  closing.start();
  window->reject();
  window.reset();
  const double closeMs = closing.nsecsElapsed() / 1e6;
  explorertest::StallMeter after;  // what the closing left to the event loop
  after.Start();
  explorertest::RunUntil([] { return false; }, 300);
  after.Stop();
  printf("%-34s close: window gone in %.0f ms, then longest GUI stall %.0f ms, resident now %.1f MiB\n",
         "FTP big folder", closeMs, after.LongestSeconds() * 1000, bench::StatusKiB("VmRSS") / 1024.0);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int bigEntries = argc > 2 ? std::atoi(argv[2]) : 1000000;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (bigEntries > 0) {
    printf("%-34s %s\n", "FTP big folder", EntriesText(bigEntries).c_str());
    fflush(stdout);
    if (InChild([&] { return BigFolderCommands(bigEntries); }).seconds < 0) printf("big folder: the run failed\n");
    InChild([&] {
      BigFolderClosed(bigEntries);
      return RunResult{};
    });
  }
  if (entries == 0) return 0;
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
