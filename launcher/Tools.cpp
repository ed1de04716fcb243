/*
 * Spawns a tool with its stderr on a pipe, drains that pipe to its end, then reaps the child and
 * turns its wait status into an exit code or -1. The parent must close its own write end before
 * reading, or end of file would never come. Reading precedes waiting, since a tool blocked on a
 * full pipe would never exit.
 */
#include "launcher/Tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace launcher {
namespace {

// What a tool says on stderr, read to its end; more than this is dropped, not kept.
constexpr std::size_t kMaxToolMessage = 16 * 1024;

std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // Reading goes on past the limit to keep the pipe empty: with 16384 bytes held, another 4096
    // are appended and cut off again.
    if (text.size() > kMaxToolMessage) text.resize(kMaxToolMessage);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

int RunTool(const std::vector<std::string>& argv, std::string* error) {
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which must hold at least the tool's name.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int messages[2];
  // Close-on-exec keeps the pipe's own descriptors out of the tool; the copy made as descriptor 2
  // stays open.
  if (::pipe2(messages, O_CLOEXEC) != 0) {
    if (error) *error = argv[0] + ": " + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, messages[1], 2);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(messages[1]);
  if (started != 0) {
    ::close(messages[0]);
    // posix_spawnp returns its error number, so errno is not consulted here.
    if (error) *error = argv[0] + ": " + std::strerror(started);
    return -1;
  }
  const std::string said = ReadToEnd(messages[0]);
  ::close(messages[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = argv[0] + ": " + std::strerror(errno);
      return -1;
    }
  }
  if (!WIFEXITED(status)) {
    if (error) *error = argv[0] + " ended abnormally";
    return -1;
  }
  const int code = WEXITSTATUS(status);
  if (code != 0 && error) *error = said.empty() ? argv[0] + " failed with exit code " + std::to_string(code) : said;
  return code;
}

}  // namespace launcher
