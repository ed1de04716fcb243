#pragma once
// SshSession: one SSH connection on libssh over a socket we open ourselves (directly or through a
// proxy), with host keys checked against a known_hosts file bound to host and port, and password,
// public-key, keyboard-interactive and agent authentication in a given order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/AbortSignal.h"
#include "net/Proxy.h"

struct ssh_session_struct;
struct ssh_key_struct;

namespace net {

// libssh's last error of `session` as one line: it may carry the server's own text (the reason a
// server gave for ending the session), whose line breaks and control characters are written out.
std::string SshErrorText(ssh_session_struct* session);

enum class SshAuthMethod { Password, PublicKey, KeyboardInteractive, Agent };

// The verdict of the known-hosts file on the key a server presented.
enum class SshHostKeyStatus {
  Trusted,    // the file holds this key for this host and port
  Unknown,    // the file knows no key for this host and port
  Changed,    // the file holds another key of the same type: possible attack
  OtherType,  // the file holds keys of other types only: treated like Changed
  Error,      // the file could not be read
};

struct SshHostKey {
  std::string type;              // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
  std::string sha256;            // "SHA256:" + base64, as OpenSSH shows it
  std::string md5_hex;           // upper-case hexadecimal, no separators
  std::string sha1_hex;          // upper-case hexadecimal, no separators
  std::string known_hosts_line;  // the line that would trust this key ("[host]:port type key")
};

// Why a private key file could not be used.
enum class SshKeyLoadError { None, NotFound, ReadFailed, WrongPassphrase, Unsupported, Invalid };

// A user's private key, loaded from an OpenSSH or PEM file.
class SshPrivateKey {
 public:
  SshPrivateKey() = default;
  ~SshPrivateKey();
  SshPrivateKey(const SshPrivateKey&) = delete;
  SshPrivateKey& operator=(const SshPrivateKey&) = delete;

  SshKeyLoadError Load(const std::string& file, const std::string& passphrase);
  bool loaded() const { return key_ != nullptr; }
  std::string Type() const;
  std::string Md5Hex() const;
  std::string Sha1Hex() const;
  std::string Sha256() const;
  // The comment of the matching ".pub" file, when there is one.
  const std::string& comment() const { return comment_; }
  ssh_key_struct* handle() const { return key_; }

 private:
  ssh_key_struct* key_ = nullptr;
  std::string comment_;
};

struct SshSettings {
  std::string host;
  int port = 22;
  std::string user;
  std::string password;                        // for password and keyboard-interactive prompts; never logged
  const SshPrivateKey* private_key = nullptr;  // used by PublicKey when loaded
  std::vector<SshAuthMethod> auth_order{SshAuthMethod::Password, SshAuthMethod::PublicKey,
                                        SshAuthMethod::KeyboardInteractive};
  int timeout_seconds = 60;   // every blocking SSH step
  int keepalive_seconds = 0;  // TCP keep-alive idle time on the socket; 0 = off
  bool compression = false;
  int compression_level = 6;
  // Comma-separated algorithm lists in order of preference; empty keeps libssh's defaults.
  std::string ciphers, key_exchange, macs, host_key_types;
  std::string known_hosts_file;  // trusted host keys (OpenSSH known_hosts lines)
  ProxySettings proxy;           // kind None: a direct connection
  AbortSignal* abort = nullptr;  // when raised by another thread, connecting the socket ends at once
};

// One question of a keyboard-interactive request.
struct SshPrompt {
  std::string text;
  bool echo = false;  // false: the answer is a secret and must not be shown
};

// A keyboard-interactive request as the server sent it (name and instruction may be empty).
struct SshKeyboardRequest {
  std::string name;
  std::string instruction;
  std::vector<SshPrompt> prompts;
};

// What happens inside Connect, for the owner's log.
struct SshEvents {
  // The socket is connected (directly or through the proxy); the SSH handshake comes next.
  std::function<void()> socket_connected;
  std::function<void(SshAuthMethod, const std::string& comment)> auth_failed;
  std::function<void()> auth_succeeded;
  std::function<void(const std::string& text)> banner;
  // Asked for a key that is not Trusted; returns true to go on with it (only sensible for Unknown).
  std::function<bool(const SshHostKey& key, SshHostKeyStatus status)> host_key;
  // Asked for each keyboard-interactive request; fills one answer per prompt and returns true, or
  // returns false to give the method up. Without it the password answers hidden prompts (once)
  // and the user name visible ones. No time limit runs while it is asked.
  std::function<bool(const SshKeyboardRequest& request, std::vector<std::string>& answers)> keyboard_prompt;
};

enum class SshConnectResult { Ok, SocketFailed, HandshakeFailed, HostKeyRefused, AuthFailed };

class SshSession {
 public:
  SshSession();
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  SshConnectResult Connect(const SshSettings& settings, const SshEvents& events);
  void Disconnect();
  bool IsConnected() const;
  // The reason of the last failure, as text for the log.
  const std::string& last_error() const { return last_error_; }

  // Negotiated facts, valid while connected.
  std::string ServerSoftware() const;  // "OpenSSH_9.2p1 Debian-2+deb12u3"
  std::string HostKeyType() const;
  std::string KeyExchange() const;
  std::string CipherIn() const;
  std::string MacIn() const;
  const SshHostKey& host_key() const { return host_key_; }

  // Runs one command on the server; output holds stdout then stderr. Returns the exit status,
  // or -1 when the command could not be run or did not end within timeout_ms (then error is set).
  int Execute(const std::string& command, std::string& output, int timeout_ms, std::string& error);

  ssh_session_struct* handle() const { return session_; }

  // Marks a blocking step (an SFTP request, a transfer). libssh 0.10 waits without limit for a
  // server that stops answering; while a Watch lives, a connection on which nothing moves either
  // way for the session's time-out is cut, so that the waiting call fails instead.
  class Watch {
   public:
    explicit Watch(SshSession& session);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    SshSession& session_;
  };
  // True when the last connection was cut because the server stopped answering.
  bool stalled() const;
  // From another thread: cuts the connection when the step now waiting on it (the handshake, a
  // request, a transfer) has not ended within `grace`, so that it fails then instead of at the
  // server's time-out. A step that ends in time keeps the session.
  void Interrupt(std::chrono::milliseconds grace);

 private:
  bool VerifyHostKey(const SshSettings& settings, const SshEvents& events, bool knownHostsReadable);
  bool Authenticate(const SshSettings& settings, const SshEvents& events);
  int TryMethod(SshAuthMethod method, const SshSettings& settings, const SshEvents& events);
  int AskKeyboardRequests(const SshEvents& events);
  void SetError(const std::string& text);
  // Why the session failed: the server's own reason when it closed the connection with one during
  // Connect, else libssh's error text.
  std::string FailureText() const;
  void StartWatchdog(int fd, int timeout_seconds);
  void StopWatchdog();

  ssh_session_struct* session_ = nullptr;
  // The stall watchdog: its own duplicate of the session's socket (never reused while it runs).
  std::thread watchdog_;
  mutable std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  int watch_fd_ = -1;
  int busy_ = 0;
  uint64_t steps_ = 0;  // blocking steps begun: tells an interrupted step from a later one
  std::optional<std::chrono::steady_clock::time_point> cut_at_;  // an interrupt's deadline
  uint64_t cut_step_ = 0;
  bool watch_stop_ = false;
  bool stalled_ = false;
  SshHostKey host_key_;
  std::string last_error_;
  std::string server_disconnect_;  // the server's SSH_MSG_DISCONNECT in Connect, as libssh words it
};

// Adds a line to a known_hosts file (AppendTrustFileLine, TrustFile.h).
bool AppendKnownHostsLine(const std::string& file, const std::string& line, std::string& error);

// Name of an authentication method for log lines ("password", "publickey", ...).
const char* SshAuthMethodName(SshAuthMethod method);
// The name a failed method has in the task and terminal logs ("SSH_AUTH_TYPE_PASSWORD", ...).
const char* SshAuthTypeLogName(SshAuthMethod method);

}  // namespace net
