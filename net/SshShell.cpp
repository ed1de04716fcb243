/*
 * Drives an interactive shell over one libssh channel of a borrowed SshSession, which must outlive
 * this object because even the destructor reaches into it. Open has to succeed first: before that,
 * and after Close, the null channel makes reads, writes and resizes fail and AtEnd report true.
 * Steps that may block on the server (opening, resizing, writing) hold a Watch, while Read polls
 * and needs none.
 */
#include "net/SshShell.h"

#include <libssh/libssh.h>

#include "net/SshSession.h"

namespace net {

SshShell::SshShell(SshSession& session) : session_(session) {}

SshShell::~SshShell() { Close(); }

bool SshShell::Open(const std::string& terminal_type, int columns, int rows,
                    const std::vector<std::pair<std::string, std::string>>& environment) {
  // A second Open replaces the earlier shell, whose channel would otherwise leak when channel_ is
  // overwritten.
  Close();
  last_error_.clear();
  ssh_session session = session_.handle();
  if (session == nullptr || !session_.IsConnected()) {
    last_error_ = "Not connected";
    return false;
  }
  channel_ = ssh_channel_new(session);
  if (channel_ == nullptr) {
    last_error_ = SshErrorText(session);
    return false;
  }
  SshSession::Watch watch(session_);
  const std::string type = terminal_type.empty() ? "xterm" : terminal_type;
  bool opened = ssh_channel_open_session(channel_) == SSH_OK &&
                ssh_channel_request_pty_size(channel_, type.c_str(), columns, rows) == SSH_OK;
  for (const auto& [name, value] : environment)
    if (opened) (void)ssh_channel_request_env(channel_, name.c_str(), value.c_str());  // refused: not needed
  if (!opened || ssh_channel_request_shell(channel_) != SSH_OK) {
    // The error text is taken before the channel is released, and the null pointer keeps IsOpen
    // false after a half-finished setup.
    last_error_ = SshErrorText(session);
    ssh_channel_free(channel_);
    channel_ = nullptr;
    return false;
  }
  return true;
}

bool SshShell::Resize(int columns, int rows) {
  if (channel_ == nullptr) return false;
  SshSession::Watch watch(session_);
  if (ssh_channel_change_pty_size(channel_, columns, rows) != SSH_OK) {
    last_error_ = SshErrorText(session_.handle());
    return false;
  }
  return true;
}

int SshShell::Read(char* buffer, size_t size) {
  if (channel_ == nullptr) return -1;
  // The byte count comes back as an int, so the request is capped at 1 GiB to keep it positive.
  const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(size, 1u << 30));
  int n = ssh_channel_read_nonblocking(channel_, buffer, limit, 0);
  if (n == 0) n = ssh_channel_read_nonblocking(channel_, buffer, limit, 1);
  if (n == SSH_ERROR) {
    last_error_ = SshErrorText(session_.handle());
    return -1;
  }
  return n < 0 ? 0 : n;  // SSH_EOF (-127) counts as nothing more to read now
}

bool SshShell::Write(std::string_view bytes) {
  if (channel_ == nullptr) return false;
  SshSession::Watch watch(session_);  // a server that stops reading cannot hold us for ever
  // Advances by what libssh reports as written, at most 32 KiB a round: 70000 bytes taken in full
  // go out as 32768, 32768 and 4464.
  while (!bytes.empty()) {
    const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(bytes.size(), 32 * 1024));
    const int n = ssh_channel_write(channel_, bytes.data(), chunk);
    if (n == SSH_ERROR || n < 0) {
      last_error_ = SshErrorText(session_.handle());
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool SshShell::AtEnd() const {
  if (channel_ == nullptr) return true;
  if (ssh_channel_is_eof(channel_) == 0 && ssh_channel_is_closed(channel_) == 0) return false;
  // Output can still be buffered after the end arrives, so both streams must be empty; a negative
  // poll result counts as empty too.
  return ssh_channel_poll(channel_, 0) <= 0 && ssh_channel_poll(channel_, 1) <= 0;
}

int SshShell::ExitStatus() const {
  if (channel_ == nullptr) return -1;
  if (ssh_channel_is_eof(channel_) == 0 && ssh_channel_is_closed(channel_) == 0) return -1;
  return ssh_channel_get_exit_status(channel_);
}

int SshShell::socket() const {
  ssh_session session = session_.handle();
  return session ? ssh_get_fd(session) : -1;
}

void SshShell::Close() {
  if (channel_ == nullptr) return;
  // The close message needs a live connection, but the local channel is freed either way.
  if (session_.IsConnected() && ssh_channel_is_closed(channel_) == 0) ssh_channel_close(channel_);
  ssh_channel_free(channel_);
  channel_ = nullptr;
}

}  // namespace net
