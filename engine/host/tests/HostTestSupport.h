#pragma once
// Test side of the engine host and launcher tests: a child process with line-wise output, and the
// desktop program's two channel ends (a command sender, a notification listener) from engine/ipc.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ipc/CommandChannel.h"
#include "engine/ipc/NotifyChannel.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "tests/support/Waiting.h"

namespace hosttest {

using namespace std::chrono_literals;

// A child process whose stdout is read line by line and whose stdin can be written; stderr goes
// to a file for inspection.
class TestProcess {
 public:
  TestProcess(std::vector<std::string> argv, const std::string& stderrPath) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) dup2(err, 2);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~TestProcess() {
    Kill();
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }
  pid_t Pid() const { return pid_; }

  // The next output line, or nullopt when none came within `timeout` (or the output ended).
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = testsupport::kEventWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Reads lines until one starts with `prefix`; that line, or nullopt.
  std::optional<std::string> ReadLineStartingWith(const std::string& prefix,
                                                  std::chrono::milliseconds timeout = testsupport::kEventWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (auto line = ReadLine(
               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
      if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
  }
  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) < 0) perror("write");
  }
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }
  // Waits up to `timeout` for the child to end; its exit code, -1 on a time-out or a signal.
  int Wait(std::chrono::milliseconds timeout = testsupport::kEventWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

// The desktop program's command sender, on the channel's own end (engine/ipc).
class CommandSender {
 public:
  explicit CommandSender(bool serviceMode = false) : sender_(serviceMode) {}

  bool Ok() const { return sender_.IsOpen(); }

  // Sends one command; true when the engine answered within `timeout`. `answer` gets the second
  // argument as the engine left it.
  bool Send(int32_t command, std::optional<int32_t> first = std::nullopt, std::optional<int32_t> second = std::nullopt,
            int32_t* answer = nullptr, std::chrono::milliseconds timeout = testsupport::kEventWait) {
    return sender_.Send(command, first, second, timeout, timeout, answer) == ipc::SendResult::Answered;
  }
  // Sets POST without a new request (what a stray or duplicated signal looks like); true when the
  // engine answered the signal.
  bool PostOnly(std::chrono::milliseconds timeout = testsupport::kEventWait) {
    auto post = platform::NamedEvent::Open(ipc::ObjectName(true, ipc::kCommandPostName));
    auto done = platform::NamedEvent::Open(ipc::ObjectName(true, ipc::kCommandDoneName));
    auto mutex = platform::NamedMutex::Open(ipc::ObjectName(true, ipc::kCommandMutexName));
    platform::NamedMutexGuard lock(*mutex, timeout);
    done->Reset();
    post->Set();
    const bool answered = done->Wait(timeout);
    done->Reset();
    return answered;
  }
  // The state of task `index` (command 25); nullopt when the engine left the answer alone.
  std::optional<int32_t> QueryState(int32_t index) {
    int32_t answer = 0;
    if (!Send(25, index, -777, &answer) || answer == -777) return std::nullopt;
    return answer;
  }
  int32_t RecordCommand() { return sender_.RecordCode(); }

 private:
  ipc::CommandSender sender_;
};

using Notification = ipc::Notification;

// The desktop program's notification listener (engine/ipc), on its own thread.
class NotifyListener {
 public:
  NotifyListener() {
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        auto record = listener_.Next(50ms);
        if (!record) continue;
        std::lock_guard lock(m_);
        received_.push_back(*record);
      }
    });
  }
  std::vector<Notification> Received() {
    std::lock_guard lock(m_);
    return received_;
  }
  void Clear() {
    std::lock_guard lock(m_);
    received_.clear();
  }
  bool Saw(int32_t kind) {
    for (const auto& n : Received())
      if (n.kind == kind) return true;
    return false;
  }
  // Waits until a record of `kind` arrived.
  bool WaitFor(int32_t kind, std::chrono::milliseconds timeout = testsupport::kEventWait) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Saw(kind)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  ipc::NotifyListener listener_;
  std::mutex m_;
  std::vector<Notification> received_;
  std::jthread thread_;
};

}  // namespace hosttest
