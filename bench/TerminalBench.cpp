// The terminal window under a flood: `cat` of a large text file until the shell's prompt returns,
// wall time and the GUI thread's CPU time, against OpenSSH's ssh client whose output for the same
// file is fed into a bare libvterm screen. While the flood runs, a timer on the GUI thread measures
// how late it fires: typing stays answered as long as that lag stays small.
// Needs root (the sshd fixture's test user).
//
//   terminal_bench [size-in-MB]     (default 50)
#include <time.h>
#include <vterm.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/explorer/TerminalScreen.h"
#include "desktop/explorer/XTermForm.h"
#include "engine/profiles/CustomFtpServer.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string TextFile(size_t bytes) {
  std::string text;
  text.reserve(bytes + 100);
  for (size_t line = 0; text.size() < bytes; ++line)
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ\n";
  text.resize(bytes);
  text.back() = '\n';
  return text;
}

QString AllText(const desktop::TTerminalScreen* screen) {
  QStringList lines;
  for (int i = 0; i < screen->ScrollbackRows(); ++i) lines << screen->ScrollbackRowText(i);
  lines << screen->ScreenText();
  return lines.join(u'\n');
}

// OpenSSH's client in a pseudo-terminal of the same size, its output fed to a bare libvterm screen.
void PeerRun(const testsupport::SshServer& server, const std::string& command, double& wall, double& cpu) {
  const std::string ssh = "ssh -tt -q -o BatchMode=yes -o UserKnownHostsFile=" + server.knownHosts().string() +
                          " -o StrictHostKeyChecking=yes -i " + server.clientKey().string() + " -p " +
                          std::to_string(server.port()) + " " + server.user() + "@127.0.0.1 '" + command + "'";
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  const double cpu_start = ProcessCpuSeconds();
  const auto start = Clock::now();
  FILE* pipe = popen((ssh + " </dev/null").c_str(), "r");
  char buffer[65536];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) vterm_input_write(vt, buffer, n);
  if (pipe) pclose(pipe);
  wall = Seconds(Clock::now() - start);
  cpu = ProcessCpuSeconds() - cpu_start;  // the feeding of the screen (the ssh process is apart)
  vterm_free(vt);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
  auto server = testsupport::SshServer::Start();
  server->PutFile("big.txt", TextFile(megabytes * 1000 * 1000));
  const std::string remote = (server->root() / "big.txt").string();
  testsupport::TempDir data("quiltermbench");
  std::filesystem::copy_file(server->knownHosts(), data / "tkstorage.dat");
  const std::string_view keyMap = quil_builtin::Find("xterm.kbd");
  std::ofstream(data / "xterm.kbd", std::ios::binary).write(keyMap.data(), static_cast<std::streamsize>(keyMap.size()));

  profiles::CustomFtpServer profile;
  profile.protocol_type = 3;
  profile.server_ip = "127.0.0.1";
  profile.server_port = server->port();
  profile.server_user_name = server->user();
  profile.server_user_password = server->password();
  auto window = desktop::CreateTerminalWindow(nullptr, profile,
                                              {QString::fromStdString(data.path().string()) + u'/', "Quillbeck", ""});
  window->show();
  desktop::TTerminalScreen* screen = window->EmulVT1;
  if (!QTest::qWaitFor([&] { return AllText(screen).contains("Shell connection opened"); }, 30000)) {
    std::fprintf(stderr, "no shell:\n%s\n", qPrintable(AllText(screen)));
    return 1;
  }
  QTest::qWait(500);
  std::printf("terminal: %d rows x %d columns, file %zu MB\n", screen->Rows(), screen->Cols(), megabytes);

  // The GUI thread's lag: a 20 ms timer that notes how late it fires while the flood runs.
  QElapsedTimer since;
  qint64 lastFire = 0, worstLag = 0;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = since.elapsed();
    worstLag = std::max(worstLag, now - lastFire - 20);
    lastFire = now;
  });

  QTest::keyClicks(screen, QString::fromStdString("cat " + remote + "; echo FLOOD$((40+2))"));
  const double cpu_start = ThreadCpuSeconds();
  const auto start = Clock::now();
  since.start();
  tick.start();
  QTest::keyClick(screen, Qt::Key_Return);
  const bool done = QTest::qWaitFor([&] { return screen->ScreenText().split(u'\n').contains("FLOOD42"); }, 600000);
  const double wall = Seconds(Clock::now() - start);
  const double cpu = ThreadCpuSeconds() - cpu_start;
  tick.stop();
  if (!done) {
    std::fprintf(stderr, "the prompt did not return\n");
    return 1;
  }
  std::printf("quillbeck terminal: wall %.2f s, GUI thread CPU %.2f s, worst GUI lag %lld ms\n", wall, cpu,
              static_cast<long long>(worstLag));

  double connect_wall = 0, connect_cpu = 0, peer_wall = 0, peer_cpu = 0;
  PeerRun(*server, "true", connect_wall, connect_cpu);
  PeerRun(*server, "cat " + remote, peer_wall, peer_cpu);
  std::printf("OpenSSH ssh -tt into a bare libvterm screen: wall %.2f s (%.2f s less its %.2f s of connecting), "
              "screen CPU %.2f s\n",
              peer_wall, peer_wall - connect_wall, connect_wall, peer_cpu);
  window.reset();
  return 0;
}
