// The desktop program's main window, measured (not a test):
//   bench_desktop log <MiB> [pairs=5]   the window without the engine, one task whose log has that
//                                  size: the log pane shows its last kLogTailBytes; time from
//                                  asking for the log until its last line shows, against
//                                  `tail -c <kLogTailBytes>` of the same file from its process start
//                                  to its exit, in alternating pairs (both outputs checked: the pane
//                                  holds exactly the whole lines of that tail, tail printed exactly
//                                  its bytes); then resident memory, and the lag of the follower
//                                  while 1,000 lines a second are appended for 5 s
//   bench_desktop window <tasks>   the main window on a servers.xml of that many on-demand tasks,
//                                  the engine loaded in this process: time to first show, memory;
//                                  the task list must hold every task
// Run by bench/run-desktop-bench.sh, each case in a process of its own (the window case five
// times, reported as median and min-max).
#include <QApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "desktop/main/LogFollower.h"
#include "desktop/main/LogPane.h"
#include "desktop/main/MainWindow.h"
#include "desktop/tasks/TaskList.h"

namespace {

using bench::Clock;

long ResidentKiB() { return bench::StatusKiB("VmRSS"); }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <typename Done>
bool Pump(Done done, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
  }
  return done();
}

// The one object of type T named `name` (any name when empty) under the window, reached as the
// window's tests reach its controls; null when there is none or more than one.
template <class T>
T* Only(const QObject& owner, const QString& name = QString()) {
  const QList<T*> found = owner.findChildren<T*>(name);
  return found.size() == 1 ? found.first() : nullptr;
}

// The whole lines the pane shows of the file: those inside its last kLogTailBytes.
int LinesInTail(const std::filesystem::path& file, QString* first) {
  std::ifstream in(file, std::ios::binary);
  const auto size = static_cast<int64_t>(std::filesystem::file_size(file));
  const int64_t from = std::max<int64_t>(0, size - desktop::kLogTailBytes);
  in.seekg(from);
  std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (from > 0) tail.erase(0, tail.find('\n') + 1);  // a cut first line is not shown
  *first = QString::fromStdString(tail.substr(0, tail.find('\n')));
  return static_cast<int>(std::count(tail.begin(), tail.end(), '\n'));
}

int Log(const std::filesystem::path& folder, long mib, int pairs) {
  std::filesystem::create_directories(folder / "LOG");
  {
    // One task, whose log is bench.log.
    std::ofstream out(folder / "servers.xml", std::ios::binary);
    out << "<servers><server><server_ip>a</server_ip><server_log_file_name>bench.log</server_log_file_name>"
        << "<rules/></server></servers>";
  }
  const auto log = folder / "LOG" / "bench.log";
  {
    std::ofstream out(log, std::ios::binary);
    const std::string filler(80, 'x');
    long written = 0;
    for (long i = 0; written < mib * 1024 * 1024; ++i) {
      const std::string line = "14.12.2026 02:00:01 => line " + std::to_string(i) + " " + filler + "\n";
      out << line;
      written += static_cast<long>(line.size());
    }
    out << "last line\n";
  }
  QString firstLine;
  const int lines = LinesInTail(log, &firstLine);
  const auto tailBytes = std::min<uintmax_t>(std::filesystem::file_size(log), desktop::kLogTailBytes);

  desktop::TMain::Options options;
  options.logPollInterval = std::chrono::milliseconds(1000);
  desktop::TMain main(options);
  main.PrepareWithoutEngine(QString::fromStdString(folder.string() + "/"), QStringLiteral("English"));
  if (main.Tasks().LoadServers() != tasks::TaskList::LoadResult::Loaded || main.Tasks().RowCount() != 1) {
    std::fprintf(stderr, "the task list did not take the one task\n");
    return 3;
  }
  main.show();
  const auto* panePointer = Only<desktop::TLogPane>(main, QStringLiteral("RichEdit1"));
  if (!panePointer) {
    std::fprintf(stderr, "no single log pane RichEdit1 in the window\n");
    return 3;
  }
  const long before = ResidentKiB();
  const auto& pane = *panePointer;
  auto ours = [&] {
    const auto start = Clock::now();
    main.ShowTaskLog(0);  // clears the pane and loads the tail of the task's log again
    if (!Pump([&] { return pane.LineCount() > 0 && pane.Line(pane.LineCount() - 1) == QStringLiteral("last line"); },
              60000))
      return -1.0;
    const double seconds = bench::SecondsSince(start);
    if (pane.LineCount() != lines || pane.Line(0) != firstLine) {
      std::fprintf(stderr, "the pane holds %d lines from \"%s\", not %d\n", pane.LineCount(), qPrintable(pane.Line(0)),
                   lines);
      return -1.0;
    }
    return seconds;
  };
  auto peer = [&] {
    const auto start = Clock::now();
    const auto r = testsupport::RunCommand({"tail", "-c", std::to_string(desktop::kLogTailBytes), log.string()});
    const double seconds = bench::SecondsSince(start);
    if (r.exitCode != 0 || r.output.size() != tailBytes || !r.output.ends_with("\nlast line\n")) {
      std::fprintf(stderr, "tail failed or printed %zu bytes\n", r.output.size());
      return -1.0;
    }
    return seconds;
  };
  bench::Report("log pane, " + std::to_string(mib) + " MiB log", "tail -c", bench::PairedRuns(pairs, ours, peer));
  const long after = ResidentKiB();

  auto* follower = Only<desktop::TzeLogTailThread>(main);
  if (!follower) {
    std::fprintf(stderr, "no single log follower in the window\n");
    return 3;
  }
  // Follow: 1,000 lines a second for 5 s, each carrying its write time.
  const int total = 5000;
  std::thread writer([&] {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    const auto begin = Clock::now();
    for (int i = 0; i < total; ++i) {
      std::this_thread::sleep_until(begin + std::chrono::milliseconds(i));
      out << "stamp " << Clock::now().time_since_epoch().count() << "\n" << std::flush;
    }
  });
  double maxLag = 0, sumLag = 0;
  int seen = 0;
  QObject::connect(follower, &desktop::TzeLogTailThread::LinesAppended, &main, [&](quint64, const QStringList& lines) {
    const auto now = Clock::now().time_since_epoch().count();
    for (const QString& line : lines) {
      if (!line.startsWith(QStringLiteral("stamp "))) continue;
      const double lag = (now - line.mid(6).toLongLong()) / 1e6;
      maxLag = std::max(maxLag, lag);
      sumLag += lag;
      ++seen;
    }
  });
  Pump([&] { return seen >= total; }, 20000);
  writer.join();
  std::printf(
      "%-34s resident %ld MiB (+%ld MiB for the pane); following 1,000 lines/s: %d lines, lag mean %.0f ms, "
      "max %.0f ms\n",
      "", after / 1024, (after - before) / 1024, seen, seen ? sumLag / seen : 0.0, maxLag);
  main.FormClose();
  return 0;
}

int Window(const std::filesystem::path& folder, int tasks) {
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "servers.xml", std::ios::binary);
    out << "<?xml version=\"1.0\"?>\r\n<servers>";
    for (int i = 0; i < tasks; ++i)
      out << "<server><server_ip>host" << i << ".example</server_ip><server_status>11</server_status>"
          << "<scheduler_type_new>5</scheduler_type_new><server_log_file_name>t" << i
          << ".log</server_log_file_name><rules/></server>";
    out << "</servers>";
  }
  const long before = ResidentKiB();
  const auto start = Clock::now();
  desktop::TMain main;
  if (!main.FormCreate()) return 2;
  main.show();
  Pump([&] { return main.isVisible(); }, 5000);
  QApplication::processEvents();
  const double shownMs = Ms(Clock::now() - start);
  if (main.Tasks().RowCount() != tasks) {
    std::fprintf(stderr, "the task list holds %d tasks, not %d\n", main.Tasks().RowCount(), tasks);
    return 3;
  }
  std::printf(
      "window with %d tasks (engine loaded here, its fixed 1 s start pause included): first show after "
      "%.0f ms; resident %ld MiB (+%ld MiB)\n",
      tasks, shownMs, ResidentKiB() / 1024, (ResidentKiB() - before) / 1024);
  main.FormClose();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string mode = argc > 2 ? argv[1] : "";
  const auto folder =
      std::filesystem::path(std::getenv("QUILLBECK_DATA_DIR") ? std::getenv("QUILLBECK_DATA_DIR") : "/tmp/qb-bench");
  if (mode == "log") return Log(folder, std::atol(argv[2]), std::max(argc > 3 ? std::atoi(argv[3]) : 5, 5));
  if (mode == "window") return Window(folder, std::atoi(argv[2]));
  std::fprintf(stderr, "usage: bench_desktop log <MiB> [pairs] | window <tasks>\n");
  return 2;
}
