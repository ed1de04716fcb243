/*
 * Starts programs with posix_spawn, waits for them and stops them with all their descendants.
 * StartServer() is the usual way in: it asks for a plan, launches it, waits until the process
 * itself holds listening sockets on the planned ports, and tries again with a new plan when the
 * log speaks of a taken port. The process and socket checks read /proc, so this works on Linux
 * only. ServerProcess keeps the pid and whether it was reaped; once reaped, the pid may belong to
 * another process and must not be signalled.
 */
#include "tests/support/ServerProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/LoopbackListener.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace testsupport {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> MergedEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& x : extra) {
    // The prefix includes the '=', so "A=1" replaces "A=0" but leaves "AB=2" alone. Each extra
    // entry needs an '=', as an empty prefix would match the whole environment.
    auto name = x.substr(0, x.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(x);
  }
  return env;
}

// The pointers lead into the strings of `v`, which must outlive them unchanged; the null pointer
// ends the list as exec expects.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn with stdin/stdout/stderr redirected to files, own process group, default signals.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, const std::string& stdinPath,
            int stdinFlags, const std::string& outPath, bool searchPath) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdinPath.c_str(), stdinFlags, 0600);
  // Append mode keeps the output of earlier attempts that used the same log file.
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  // File actions run in the order they were added, so this comes after the redirections. It keeps
  // the test's own sockets and pipes out of the child.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&defaults, s);
  // The signal mask and ignored signals survive an exec; without the reset a server could start
  // deaf to SIGTERM.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child the leader of a new group numbered like its pid, which is what
  // kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  auto env = MergedEnv(extraEnv);
  auto cargv = CStrings(argv);
  auto cenv = CStrings(env);
  pid_t pid = -1;
  int rc = searchPath ? posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data())
                      : posix_spawn(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Waits for a child until the deadline; true when it was reaped (status filled in).
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status) {
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    // ECHILD means there is no such child left to wait for; it counts as ended, and `status` keeps
    // its old value.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// parent pid -> children, from /proc/*/stat.
std::multimap<pid_t, pid_t> ProcessTree() {
  std::multimap<pid_t, pid_t> tree;
  DIR* d = opendir("/proc");
  if (!d) return tree;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Skips entries that are not processes, such as "self".
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The program name stands in parentheses and may itself contain spaces or parentheses, so
    // parsing starts behind the last one: "42 (a) b) S 7" gives state S and parent 7. A process
    // that ended meanwhile leaves the line empty and is skipped.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid) tree.emplace(ppid, static_cast<pid_t>(pid));
  }
  closedir(d);
  return tree;
}

// The root is not part of the result: if 10 has children 11 and 12, and 11 has 13, the answer for
// 10 is 11, 12 and 13. It is one snapshot, so Stop() repeats it to catch processes forked
// meanwhile.
std::set<pid_t> Descendants(pid_t root) {
  auto tree = ProcessTree();
  std::set<pid_t> out;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    auto [b, e] = tree.equal_range(p);
    for (auto it = b; it != e; ++it)
      if (out.insert(it->second).second) todo.push_back(it->second);
  }
  return out;
}

// Socket inodes listening on 127.0.0.1:port or 0.0.0.0:port.
std::set<std::string> ListeningInodes(int port) {
  std::set<std::string> inodes;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  char want1[32], want2[32];
  std::snprintf(want1, sizeof want1, "0100007F:%04X", port);
  std::snprintf(want2, sizeof want2, "00000000:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, st, queues, timer, retr, uid, timeout, inode;
    f >> slot >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
    // State 0A is LISTEN. The inode is stored in the form that the links in /proc/<pid>/fd have,
    // so HoldsAny() can compare text.
    if (st == "0A" && (local == want1 || local == want2)) inodes.insert("socket:[" + inode + "]");
  }
  return inodes;
}

// Tells whether this very process has one of the sockets open, which a mere connection test could
// not. Descriptors that vanish during the scan are passed over, and an unreadable folder gives
// false.
bool HoldsAny(pid_t pid, const std::set<std::string>& inodes) {
  if (inodes.empty()) return false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    auto target = fs::read_symlink(it->path(), ec2);
    if (!ec2 && inodes.count(target.string())) return true;
  }
  return false;
}

// Binds without SO_REUSEADDR, so a port still in TIME_WAIT counts as taken. The caller closes the
// socket.
int BindLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options) {
  TempDir io("quilcmd");
  std::string in = "/dev/null";
  if (!options.input.empty()) {
    in = (io / "stdin").string();
    WriteFile(in, options.input);
  }
  // Output goes to a file rather than a pipe, so a talkative command cannot block on a full pipe
  // while this side only polls for its end.
  std::string out = (io / "output").string();
  CommandResult result;
  pid_t pid;
  try {
    pid = Spawn(argv, options.env, in, O_RDONLY, out, true);
  } catch (const std::exception& e) {
    result.output = e.what();
    return result;
  }
  int status = 0;
  if (!WaitUntil(pid, std::chrono::steady_clock::now() + options.timeout, &status)) {
    // The group goes first, to take along children the command started in it.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    result.output = ReadFile(out) + "\n[killed after the time-out]";
    return result;
  }
  result.output = ReadFile(out);
  // A command ended by a signal has no exit code and yields -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The temporary listener is gone on return, so the port is free but not reserved; StartServer()
// makes up for one lost in between by retrying.
int FreePort() { return LoopbackListener(1).port(); }

int FreePortRange(int count) {
  static std::mt19937 rng(std::random_device{}());
  // Both bounds are inclusive: with a count of 10 the last start is 31990 and the last port 31999.
  std::uniform_int_distribution<int> pick(20000, 32000 - count);
  // A port a closed connection left in TIME_WAIT cannot be bound for about a minute; where many
  // test runs share the machine such ports can cover the whole range, so look again until they
  // have expired.
  int base = -1;
  WaitUntil([&] {
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int first = pick(rng);
      std::vector<int> fds;
      // All sockets of the range stay open until the last is bound, which shows that the ports are
      // free at the same time. A failed bind ends the try, and the size test below notices it.
      for (int p = first; p < first + count; ++p) {
        const int fd = BindLoopback(p);
        if (fd < 0) break;
        fds.push_back(fd);
      }
      const bool ok = static_cast<int>(fds.size()) == count;
      for (int fd : fds) close(fd);
      if (ok) {
        base = first;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return false;
  });
  if (base >= 0) return base;
  throw std::runtime_error("no free range of " + std::to_string(count) + " ports on 127.0.0.1");
}

std::unique_ptr<ServerProcess> ServerProcess::Launch(const Spec& spec) {
  // Spawn() is called without a PATH search here, so the path has to be complete.
  if (spec.argv.empty() || spec.argv[0].empty() || spec.argv[0][0] != '/')
    throw std::runtime_error("ServerProcess needs an absolute program path");
  if (access(spec.argv[0].c_str(), X_OK) != 0)
    throw std::runtime_error(spec.argv[0] + " is not installed (run scripts/setup.sh --test)");
  std::unique_ptr<ServerProcess> p(new ServerProcess);
  p->log_ = spec.log;
  std::string log = spec.log.string();
  if (spec.stdinIsLog) {
    // make sure the file exists before it is opened read-write as stdin
    std::ofstream(spec.log, std::ios::app).close();
    p->pid_ = Spawn(spec.argv, spec.env, log, O_RDWR | O_APPEND, log, false);
  } else {
    p->pid_ = Spawn(spec.argv, spec.env, "/dev/null", O_RDONLY, log, false);
  }
  // Needs pid_, which the shell script contains, so it follows the spawn.
  p->StartWatchdog();
  return p;
}

void ServerProcess::StartWatchdog() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;  // no watchdog: only matters if the test process crashes
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  // The shell must not keep a copy of the write end, or its "read" would never see the end of
  // file.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own keeps the watchdog alive when a signal such as Ctrl-C hits the test's
  // group.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  std::string pid = std::to_string(pid_);
  // "read" returns only at EOF: when every copy of the write end is closed, i.e. this process is gone.
  std::string script = "read _; kill -9 -" + pid + " " + pid + " 2>/dev/null";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  if (posix_spawn(&watchdog_, argv[0], &fa, &attr, const_cast<char**>(argv), environ) != 0) watchdog_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  // Nothing is ever written to the pipe; holding the write end open is the whole signal. When the
  // shell did not start, it is closed at once.
  if (watchdog_ > 0)
    watchdogPipe_ = fds[1];
  else
    close(fds[1]);
}

ServerProcess::~ServerProcess() { Stop(); }

bool ServerProcess::Running() {
  if (reaped_) return false;
  int status;
  // This call also reaps the process, so the result is remembered and the pid is not waited for
  // again.
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

bool ServerProcess::WaitListening(const std::vector<int>& ports, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the ports, so a server that exits early fails at once instead of using up the
    // timeout.
    if (!Running()) return false;
    // Only the process itself counts, not its children. An empty port list is satisfied as soon as
    // the process runs.
    bool all = std::all_of(ports.begin(), ports.end(), [&](int port) { return HoldsAny(pid_, ListeningInodes(port)); });
    if (all) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

void ServerProcess::Stop() {
  if (watchdog_ > 0) {  // first, so it cannot fire at a reused pid later
    // Kill and wait must come before the close: an end of file seen by a living shell would make
    // it run its kill command.
    kill(watchdog_, SIGKILL);
    waitpid(watchdog_, nullptr, 0);
    close(watchdogPipe_);
    watchdog_ = -1;
  }
  if (pid_ <= 0 || reaped_) return;
  // Freeze the whole tree first so nothing forks while it is gathered, then kill it at once.
  kill(pid_, SIGSTOP);
  std::set<pid_t> frozen;
  // A stopped process cannot fork, so once a round finds nothing new the set is complete; the
  // limit bounds the loop if the tree keeps growing.
  for (int round = 0; round < 10; ++round) {
    bool grew = false;
    for (pid_t d : Descendants(pid_)) {
      if (frozen.insert(d).second) {
        kill(d, SIGSTOP);
        grew = true;
      }
    }
    if (!grew) break;
  }
  for (pid_t d : frozen) kill(d, SIGKILL);
  kill(pid_, SIGKILL);
  int status;
  // Only the direct child can be waited for here; reaping it releases its pid.
  waitpid(pid_, &status, 0);
  reaped_ = true;
}

std::string ServerProcess::LogText() const { return ReadLog(log_); }

std::string ReadLog(const fs::path& file) {
  std::string text = ReadFile(file);
  constexpr size_t kMax = 8000;
  // Keeps the end, where the failure usually shows: of 8100 bytes the first 100 are dropped.
  if (text.size() > kMax) text = "[...]\n" + text.substr(text.size() - kMax);
  return text;
}

std::unique_ptr<ServerProcess> StartServer(const std::string& name, const std::function<LaunchPlan()>& plan) {
  static const std::regex kPortTaken("in use|could not bind|cannot bind|already using|bind\\(\\) failed",
                                     std::regex::icase);
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    // Called anew on each attempt, so that the plan can choose other ports.
    LaunchPlan p = plan();
    auto proc = ServerProcess::Launch(p.spec);
    if (proc->WaitListening(p.ports, kEventWait)) return proc;
    // Asked before Stop(), after which any process would count as exited.
    bool exited = !proc->Running();
    proc->Stop();
    std::string log = proc->LogText();
    for (const auto& extra : p.extraLogs) log += "\n--- " + extra.string() + ":\n" + ReadLog(extra);
    // Other failures are not repeated, and the fifth attempt throws whatever the log says.
    if (attempt < kAttempts && std::regex_search(log, kPortTaken)) continue;
    std::string cmd;
    for (const auto& a : p.spec.argv) cmd += (cmd.empty() ? "" : " ") + a;
    throw std::runtime_error(name + (exited ? " exited during start-up" : " did not listen within 20 s") +
                             "\ncommand: " + cmd + "\nlog " + p.spec.log.string() + ":\n" + log);
  }
}

}  // namespace testsupport
