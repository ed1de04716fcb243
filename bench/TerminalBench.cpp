// The terminal window under a flood: `cat` of a large text file until the shell's prompt returns,
// against OpenSSH's ssh client whose output for the same command is fed into a bare libvterm screen
// of the same size. Needs root (the sshd fixture's test user).
//
// Both sides keep one logged-in session open and are timed alike: from sending the command line
// `cat FILE; echo DONE$((1000+n))` to the moment the line DONE<1000+n> is there. A run counts only
// when its screen then shows the file's last line ("end of file") right above that line. Runs
// alternate ours/ssh, at least five pairs, after one untimed run each; the median and min-max of the per-pair time
// ratio are reported (bench/BenchSupport.h). ssh runs as its users run it: its defaults, a forced terminal
// (-tt), batch mode with the fixture's client key and known_hosts.
// Also printed, for ours: the GUI thread's CPU time and how late a 20 ms timer on the GUI thread
// fired while the flood ran (typing stays answered while that lag stays small); for ssh: the CPU
// time of feeding its output to the screen.
//
//   terminal_bench [size-in-MB=50] [pairs=5]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "desktop/terminal/TerminalScreen.h"
#include "desktop/terminal/XTermForm.h"
#include "engine/profiles/CustomFtpServer.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using bench::Clock;

const QString kLastLine = QStringLiteral("end of file");

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string TextFile(size_t bytes) {
  std::string text;
  text.reserve(bytes + 100);
  for (size_t line = 0; text.size() < bytes; ++line)
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\n";
  return text + kLastLine.toStdString() + "\n";
}

// The command of run n and the line that ends its output (the typed line itself never holds it).
std::string Command(const std::string& file, int n) {
  return "cat " + file + "; echo DONE$((1000+" + std::to_string(n) + "))";
}
QString DoneLine(int n) { return QStringLiteral("DONE%1").arg(1000 + n); }

// True when the screen's rows hold `done` with the file's last line right above it.
bool EndsRight(const QStringList& rows, const QString& done, const char* who) {
  const qsizetype at = rows.indexOf(done);
  if (at > 0 && rows[at - 1] == kLastLine) return true;
  std::fprintf(stderr, "%s: the screen does not end with the file's last line:\n%s\n", who,
               qPrintable(rows.join(u'\n')));
  return false;
}

struct Medians {
  std::vector<double> cpu, lag;
};

// Our terminal window with its session open.
class Ours {
 public:
  Ours(const testsupport::SshServer& server, const testsupport::TempDir& data) {
    profiles::CustomFtpServer profile;
    profile.protocol_type = 3;
    profile.server_ip = "127.0.0.1";
    profile.server_port = server.port();
    profile.server_user_name = server.user();
    profile.server_user_password = server.password();
    window_ = desktop::CreateTerminalWindow(nullptr, profile,
                                            {QString::fromStdString(data.path().string()) + u'/', "Quillbeck", ""});
    screen_ = window_->findChild<desktop::TTerminalScreen*>(QStringLiteral("EmulVT1"));
    window_->show();
    tick_.setInterval(20);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = since_.elapsed();
      worstLag_ = std::max(worstLag_, now - lastFire_ - 20);
      lastFire_ = now;
    });
  }
  desktop::TTerminalScreen* screen() const { return screen_; }

  bool WaitForShell() {
    if (!QTest::qWaitFor([&] { return screen()->ScreenText().contains("Shell connection opened"); }, 30000))
      return false;
    QTest::keyClicks(screen(), "echo READY$((2+3))");
    QTest::keyClick(screen(), Qt::Key_Return);
    return QTest::qWaitFor([&] { return screen()->ScreenText().split(u'\n').contains("READY5"); }, 30000);
  }

  double Run(const std::string& file, int n, Medians& extra) {
    QTest::keyClicks(screen(), QString::fromStdString(Command(file, n)));
    const QString done = DoneLine(n);
    worstLag_ = 0;
    lastFire_ = 0;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    since_.start();
    tick_.start();
    QTest::keyClick(screen(), Qt::Key_Return);
    const bool finished = QTest::qWaitFor([&] { return screen()->ScreenText().split(u'\n').contains(done); }, 600000);
    const double seconds = bench::SecondsSince(start);
    const double cpu = ThreadCpuSeconds() - cpuStart;
    tick_.stop();
    if (!finished || !EndsRight(screen()->ScreenText().split(u'\n'), done, "quillbeck")) return -1;
    extra.cpu.push_back(cpu);
    extra.lag.push_back(static_cast<double>(worstLag_));
    return seconds;
  }

 private:
  std::unique_ptr<desktop::TXFormTerm> window_;
  desktop::TTerminalScreen* screen_ = nullptr;
  QTimer tick_;
  QElapsedTimer since_;
  qint64 lastFire_ = 0, worstLag_ = 0;
};

// OpenSSH's client in a forced terminal, its output fed to a bare libvterm screen.
class Peer {
 public:
  Peer(const testsupport::SshServer& server, int rows, int cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::vector<std::string> argv = {"ssh",
                                           "-tt",
                                           "-q",
                                           "-o",
                                           "BatchMode=yes",
                                           "-o",
                                           "UserKnownHostsFile=" + server.knownHosts().string(),
                                           "-o",
                                           "StrictHostKeyChecking=yes",
                                           "-i",
                                           server.clientKey().string(),
                                           "-p",
                                           std::to_string(server.port()),
                                           server.user() + "@127.0.0.1"};
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "ssh", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Peer() {
    if (to_ >= 0) {
      (void)!write(to_, "exit\n", 5);
      close(to_);
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) close(from_);
    vterm_free(vt_);
  }

  bool WaitForShell() { return pid_ > 0 && Send("echo READY$((2+3))") && ReadUntil("READY5"); }

  double Run(const std::string& file, int n, Medians& extra) {
    const std::string done = DoneLine(n).toStdString();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    if (!Send(Command(file, n)) || !ReadUntil(done)) return -1;
    const double seconds = bench::SecondsSince(start);
    extra.cpu.push_back(ThreadCpuSeconds() - cpuStart);
    return EndsRight(Rows(), QString::fromStdString(done), "ssh") ? seconds : -1;
  }

 private:
  bool Send(const std::string& line) {
    const std::string text = line + "\n";
    return write(to_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Feeds the output to the screen until `marker` has come (it may be split across reads).
  bool ReadUntil(const std::string& marker) {
    std::string tail;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(from_, buffer, sizeof buffer);
      if (n <= 0) return false;
      vterm_input_write(vt_, buffer, static_cast<size_t>(n));
      tail.append(buffer, static_cast<size_t>(n));
      if (tail.find(marker) != std::string::npos) {
        // The marker's line is complete once its line end has come too.
        if (tail.find('\n', tail.find(marker)) != std::string::npos) return true;
        continue;
      }
      if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
    }
  }
  QStringList Rows() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_, &rows, &cols);
    QStringList out;
    for (int r = 0; r < rows; ++r) {
      QString line;
      for (int c = 0; c < cols; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        line +=
            cell.chars[0] ? QString::fromUcs4(reinterpret_cast<const char32_t*>(cell.chars), 1) : QStringLiteral(" ");
      }
      out << line.trimmed();
    }
    return out;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

void ReportExtra(const char* who, const Medians& m) {
  if (m.cpu.empty()) return;
  std::printf("%-34s %s CPU per run median %.2f s", "", who, bench::Median(m.cpu));
  if (!m.lag.empty())
    std::printf("; worst GUI timer lag per run median %.0f ms (max %.0f ms)", bench::Median(m.lag),
                *std::max_element(m.lag.begin(), m.lag.end()));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
  const int pairs = std::max(argc > 2 ? std::atoi(argv[2]) : 5, 5);
  auto server = testsupport::SshServer::Start();
  server->PutFile("big.txt", TextFile(megabytes * 1000 * 1000));
  const std::string remote = (server->root() / "big.txt").string();
  testsupport::TempDir data("quiltermbench");
  std::filesystem::copy_file(server->knownHosts(), data / "tkstorage.dat");
  const std::string_view keyMap = quil_builtin::Find("xterm.kbd");
  std::ofstream(data / "xterm.kbd", std::ios::binary).write(keyMap.data(), static_cast<std::streamsize>(keyMap.size()));

  Ours ours(*server, data);
  if (!ours.WaitForShell()) {
    std::fprintf(stderr, "no shell in the window:\n%s\n", qPrintable(ours.screen()->ScreenText()));
    return 1;
  }
  Peer peer(*server, ours.screen()->Rows(), ours.screen()->Cols());
  if (!peer.WaitForShell()) {
    std::fprintf(stderr, "no shell through ssh\n");
    return 1;
  }
  std::printf("terminal: %d rows x %d columns, file %zu MB, %d pairs\n", ours.screen()->Rows(), ours.screen()->Cols(),
              megabytes, pairs);
  std::fflush(stdout);
  Medians oursExtra, peerExtra, warmUp;
  int run = 0;
  // One untimed run each first: the first flood through a fresh session is slower on both sides.
  if (ours.Run(remote, ++run, warmUp) < 0 || peer.Run(remote, ++run, warmUp) < 0) return 1;
  const auto times = bench::PairedRuns(
      pairs, [&] { return ours.Run(remote, ++run, oursExtra); }, [&] { return peer.Run(remote, ++run, peerExtra); });
  bench::Report("terminal cat " + std::to_string(megabytes) + " MB", "ssh+vterm", times);
  ReportExtra("quillbeck GUI thread", oursExtra);
  ReportExtra("ssh output into libvterm", peerExtra);
  return 0;
}
