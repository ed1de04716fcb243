#pragma once
// SshShell: an interactive shell on a connected SshSession: a pseudo-terminal of a given type and
// size, the shell in it, size changes, reads that never wait and writes, end of channel and the
// shell's exit status. One thread uses a shell and its session at a time.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ssh_channel_struct;

namespace net {

class SshSession;

class SshShell {
 public:
  explicit SshShell(SshSession& session);
  ~SshShell();
  SshShell(const SshShell&) = delete;
  SshShell& operator=(const SshShell&) = delete;

  // Opens a session channel, asks for a pseudo-terminal of `terminal_type` with `columns` x `rows`
  // and starts the user's shell in it. False with last_error() set on failure. The `environment`
  // variables are asked for first; a server that refuses one (sshd's AcceptEnv) starts the shell
  // without it.
  bool Open(const std::string& terminal_type, int columns, int rows,
            const std::vector<std::pair<std::string, std::string>>& environment = {});
  bool IsOpen() const { return channel_ != nullptr; }

  // Tells the server the terminal's new size (window-change).
  bool Resize(int columns, int rows);

  // Takes what has arrived (the shell's output and error streams) without waiting. Returns the
  // number of bytes, 0 when nothing is there now, -1 when the session failed.
  int Read(char* buffer, size_t size);
  // Sends the bytes to the shell's input. False when the session failed.
  bool Write(std::string_view bytes);

  // True once the server has ended the channel (the shell exited) and all output has been read.
  bool AtEnd() const;
  // The shell's exit status once the channel ended; -1 while unknown.
  int ExitStatus() const;
  // The socket of the session, for waiting on it with poll().
  int socket() const;

  // Ends the channel; the session stays connected.
  void Close();
  const std::string& last_error() const { return last_error_; }

 private:
  SshSession& session_;
  ssh_channel_struct* channel_ = nullptr;
  std::string last_error_;
};

}  // namespace net
