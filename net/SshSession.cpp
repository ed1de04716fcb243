#include "net/SshSession.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <linux/tcp.h>  // struct tcp_info with its byte counters
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "net/Proxy.h"
#include "net/Socket.h"
#include "net/TrustFile.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace net {
namespace {

// Private key files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxKeyFileBytes = std::size_t{1} << 20;

// The trusted keys file held open while libssh reads it through /proc/self/fd.
struct KnownHostsFile {
  int fd = -1;
  KnownHostsFile() = default;
  KnownHostsFile(const KnownHostsFile&) = delete;
  KnownHostsFile& operator=(const KnownHostsFile&) = delete;
  ~KnownHostsFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Keeps the reason a server gives with SSH_MSG_DISCONNECT while the calling thread works in
// libssh. libssh 0.10 keeps that reason only as the session's error text, and a socket error that
// follows at once (libssh flushing what it still had to send into the socket the DISCONNECT closed)
// replaces the text with "Socket error: Success"; the packet's own log line is never replaced, so
// the reason is taken from there. libssh's log level, callback and user data belong to the calling
// thread: they are set while the capture lives and put back after (a thread that had no callback
// keeps this one, which then passes nothing on, as libssh cannot be given none again).
class DisconnectCapture {
 public:
  explicit DisconnectCapture(std::string& reason)
      : reason_(reason),
        level_(ssh_get_log_level()),
        callback_(ssh_get_log_callback()),
        userdata_(ssh_get_log_userdata()) {
    reason_.clear();
    ssh_set_log_callback(&DisconnectCapture::Log);
    ssh_set_log_userdata(this);
    ssh_set_log_level(std::max(level_, static_cast<int>(SSH_LOG_PACKET)));
  }
  ~DisconnectCapture() {
    ssh_set_log_level(level_);
    if (callback_) ssh_set_log_callback(callback_);
    ssh_set_log_userdata(userdata_);
  }
  DisconnectCapture(const DisconnectCapture&) = delete;
  DisconnectCapture& operator=(const DisconnectCapture&) = delete;

 private:
  static void Log(int priority, const char* function, const char* text, void* userdata) {
    auto* self = static_cast<DisconnectCapture*>(userdata);
    if (self == nullptr || text == nullptr) return;
    // libssh's line: "<function>: Received SSH_MSG_DISCONNECT <code>:<reason>".
    constexpr std::string_view kPacket = "Received SSH_MSG_DISCONNECT ";
    const std::string_view line(text);
    if (const size_t at = line.find(kPacket); at != std::string_view::npos && self->reason_.empty())
      self->reason_ = "Received SSH_MSG_DISCONNECT: " + std::string(line.substr(at + kPacket.size()));
    if (self->callback_ && priority <= self->level_) self->callback_(priority, function, text, self->userdata_);
  }

  std::string& reason_;
  const int level_;
  const ssh_logging_callback callback_;
  void* const userdata_;
};

std::string HexUpper(const unsigned char* bytes, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string KeyHashHex(ssh_key key, ssh_publickey_hash_type type) {
  unsigned char* hash = nullptr;
  size_t size = 0;
  if (key == nullptr || ssh_get_publickey_hash(key, type, &hash, &size) != SSH_OK) return "";
  std::string hex = HexUpper(hash, size);
  ssh_clean_pubkey_hash(&hash);
  return hex;
}

std::string KeySha256(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t size = 0;
  if (key == nullptr || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &size) != SSH_OK) return "";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, size);
  std::string out = text ? text : "";
  ssh_string_free_char(text);
  ssh_clean_pubkey_hash(&hash);
  return out;
}

void SetKeepAlive(int fd, int seconds) {
  if (seconds <= 0) return;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
  int probes = 3;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

bool IsEncryptedKeyFile(const std::string& text) {
  if (text.find("ENCRYPTED") != std::string::npos) return true;  // PEM and PKCS#8 forms
  // OpenSSH's own format names its cipher right after the magic "openssh-key-v1\0".
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  size_t start = text.find(begin);
  if (start == std::string::npos) return false;
  std::string b64;
  for (size_t i = start + begin.size(); i < text.size() && text[i] != '-'; ++i)
    if (!isspace(static_cast<unsigned char>(text[i]))) b64 += text[i];
  b64.resize(std::min<size_t>(b64.size(), 64) & ~size_t{3});
  unsigned char raw[64];
  int n = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  const size_t magic = 15;  // "openssh-key-v1" and its NUL
  if (n < static_cast<int>(magic + 8)) return false;
  uint32_t len = (uint32_t{raw[magic]} << 24) | (uint32_t{raw[magic + 1]} << 16) | (uint32_t{raw[magic + 2]} << 8) |
                 raw[magic + 3];
  std::string cipher(reinterpret_cast<const char*>(raw + magic + 4), std::min<size_t>(len, n - magic - 4));
  return cipher != "none";
}

}  // namespace

const char* SshAuthMethodName(SshAuthMethod method) {
  switch (method) {
    case SshAuthMethod::Password: return "password";
    case SshAuthMethod::PublicKey: return "publickey";
    case SshAuthMethod::KeyboardInteractive: return "keyboard-interactive";
    case SshAuthMethod::Agent: return "agent";
  }
  return "unknown";
}

const char* SshAuthTypeLogName(SshAuthMethod method) {
  switch (method) {
    case SshAuthMethod::Password: return "SSH_AUTH_TYPE_PASSWORD";
    case SshAuthMethod::PublicKey: return "SSH_AUTH_TYPE_PUBLICKEY";
    case SshAuthMethod::KeyboardInteractive: return "SSH_AUTH_TYPE_KEYBOARD";
    case SshAuthMethod::Agent: return "SSH_AUTH_TYPE_PUBLICKEYAGENT";
  }
  return "SSH_AUTH_TYPE_UNKNOWN";
}

// ---- SshPrivateKey -------------------------------------------------------------------------

SshPrivateKey::~SshPrivateKey() {
  if (key_) ssh_key_free(key_);
}

SshKeyLoadError SshPrivateKey::Load(const std::string& file, const std::string& passphrase) {
  if (key_) {
    ssh_key_free(key_);
    key_ = nullptr;
  }
  comment_.clear();
  // A key file is the user's own choice (a link is followed), but never a FIFO or device that
  // would hang the session, nor a file larger than any key.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return SshKeyLoadError::NotFound;
  const std::optional<std::string> read =
      platform::ReadWholeFile(file, nullptr, kMaxKeyFileBytes, platform::LinkRule::kFollow);
  if (!read) return SshKeyLoadError::ReadFailed;
  const std::string& text = *read;
  // Always a pass phrase, even empty: with none, OpenSSL would prompt on the terminal.
  int rc = ssh_pki_import_privkey_base64(text.c_str(), passphrase.c_str(), nullptr, nullptr, &key_);
  if (rc != SSH_OK) {
    key_ = nullptr;
    if (text.find("-----BEGIN") == std::string::npos) return SshKeyLoadError::Unsupported;
    if (IsEncryptedKeyFile(text)) return SshKeyLoadError::WrongPassphrase;
    return SshKeyLoadError::Invalid;
  }
  const std::optional<std::string> pubText =
      platform::ReadWholeFile(file + ".pub", nullptr, kMaxKeyFileBytes, platform::LinkRule::kFollow);
  std::istringstream pub(pubText.value_or(std::string{}));
  std::string type, blob;
  if (pub >> type >> blob) {
    std::getline(pub, comment_);
    size_t first = comment_.find_first_not_of(" \t");
    comment_ = first == std::string::npos ? "" : comment_.substr(first);
  }
  return SshKeyLoadError::None;
}

std::string SshPrivateKey::Type() const { return key_ ? ssh_key_type_to_char(ssh_key_type(key_)) : ""; }
std::string SshPrivateKey::Md5Hex() const { return KeyHashHex(key_, SSH_PUBLICKEY_HASH_MD5); }
std::string SshPrivateKey::Sha1Hex() const { return KeyHashHex(key_, SSH_PUBLICKEY_HASH_SHA1); }
std::string SshPrivateKey::Sha256() const { return KeySha256(key_); }

// ---- SshSession ----------------------------------------------------------------------------

SshSession::SshSession() = default;

SshSession::~SshSession() { Disconnect(); }

std::string SshErrorText(ssh_session_struct* session) {
  return platform::EscapeControlCharacters(ssh_get_error(session));
}

void SshSession::SetError(const std::string& text) { last_error_ = text; }

std::string SshSession::FailureText() const {
  return server_disconnect_.empty() ? SshErrorText(session_) : platform::EscapeControlCharacters(server_disconnect_);
}

// Bytes the kernel has received on the socket and seen acknowledged: what moved either way.
uint64_t SocketTraffic(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  return info.tcpi_bytes_received + info.tcpi_bytes_acked;
}

SshSession::Watch::Watch(SshSession& session) : session_(session) {
  std::lock_guard<std::mutex> lock(session_.watch_mutex_);
  ++session_.busy_;
  ++session_.steps_;
}

SshSession::Watch::~Watch() {
  std::lock_guard<std::mutex> lock(session_.watch_mutex_);
  --session_.busy_;
}

bool SshSession::stalled() const {
  std::lock_guard<std::mutex> lock(watch_mutex_);
  return stalled_;
}

void SshSession::StartWatchdog(int fd, int timeout_seconds) {
  StopWatchdog();
  {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    watch_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (watch_fd_ < 0) return;
    watch_stop_ = false;
    stalled_ = false;
    cut_at_.reset();
  }
  const auto limit = std::chrono::seconds(timeout_seconds > 0 ? timeout_seconds : 60);
  watchdog_ = std::thread([this, limit] {
    std::unique_lock<std::mutex> lock(watch_mutex_);
    uint64_t last = SocketTraffic(watch_fd_);
    auto last_change = std::chrono::steady_clock::now();
    while (!watch_stop_) {
      watch_wake_.wait_for(lock, std::chrono::milliseconds(250));
      const uint64_t now_traffic = SocketTraffic(watch_fd_);
      const auto now = std::chrono::steady_clock::now();
      if (cut_at_ && now >= *cut_at_) {
        if (busy_ > 0 && steps_ == cut_step_) shutdown(watch_fd_, SHUT_RDWR);
        cut_at_.reset();
      }
      if (busy_ == 0 || now_traffic != last) {
        last = now_traffic;
        last_change = now;
      } else if (!stalled_ && now - last_change >= limit) {
        // Both directions: libssh's wait sees the end of the stream and fails.
        shutdown(watch_fd_, SHUT_RDWR);
        stalled_ = true;
      }
    }
  });
}

void SshSession::StopWatchdog() {
  if (watchdog_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(watch_mutex_);
      watch_stop_ = true;
    }
    watch_wake_.notify_all();
    watchdog_.join();
  }
  std::lock_guard<std::mutex> lock(watch_mutex_);  // Interrupt() may be using the descriptor
  if (watch_fd_ >= 0) close(watch_fd_);
  watch_fd_ = -1;
}

void SshSession::Interrupt(std::chrono::milliseconds grace) {
  std::lock_guard<std::mutex> lock(watch_mutex_);
  if (watch_fd_ < 0 || busy_ == 0) return;
  cut_at_ = std::chrono::steady_clock::now() + grace;
  cut_step_ = steps_;
}

void SshSession::Disconnect() {
  StopWatchdog();
  if (session_ == nullptr) return;
  // The socket is ours to close once libssh lets go of it: from 0.10 on, ssh_disconnect forgets a
  // descriptor it was given without closing it (only ssh_free of a session that still holds one
  // closes it), where older versions closed it there.
  const int fd = ssh_get_fd(session_);
  if (ssh_is_connected(session_)) ssh_disconnect(session_);
  const bool let_go = fd >= 0 && ssh_get_fd(session_) < 0 && LIBSSH_VERSION_INT >= SSH_VERSION_INT(0, 10, 0);
  ssh_free(session_);
  session_ = nullptr;
  if (let_go) close(fd);
}

bool SshSession::IsConnected() const { return session_ != nullptr && ssh_is_connected(session_); }

SshConnectResult SshSession::Connect(const SshSettings& settings, const SshEvents& events) {
  Disconnect();
  last_error_.clear();
  host_key_ = SshHostKey{};

  int fd = -1;
  try {
    const int ms = (settings.timeout_seconds > 0 ? settings.timeout_seconds : 60) * 1000;
    Socket socket = ConnectVia(settings.proxy, settings.host, static_cast<uint16_t>(settings.port), Timeouts{ms, ms},
                               settings.abort);
    fd = socket.Release();  // libssh owns it from here and closes it with the session
  } catch (const std::exception& e) {
    SetError(e.what());
    return SshConnectResult::SocketFailed;
  }
  SetKeepAlive(fd, settings.keepalive_seconds);
  if (events.socket_connected) {
    try {
      events.socket_connected();
    } catch (...) {
    }
  }
  StartWatchdog(fd, settings.timeout_seconds);
  Watch watch(*this);

  session_ = ssh_new();
  if (session_ == nullptr) {
    close(fd);
    StopWatchdog();
    SetError("Out of memory");
    return SshConnectResult::HandshakeFailed;
  }
  // Nothing from ~/.ssh/config or the user's own known_hosts: the profile alone decides.
  bool no = false;
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session_, SSH_OPTIONS_HOST, settings.host.c_str());
  unsigned int port = static_cast<unsigned int>(settings.port);
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session_, SSH_OPTIONS_USER, settings.user.c_str());
  long timeout = settings.timeout_seconds > 0 ? settings.timeout_seconds : 60;
  ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
  socket_t sock = fd;
  ssh_options_set(session_, SSH_OPTIONS_FD, &sock);
  // libssh opens the trusted keys file by name (in the handshake and in the check): it is handed
  // the file opened here, a regular file of bounded size and no link, so that a FIFO or device
  // planted at the name never stalls the connection. One that cannot be read trusts no key.
  std::string known = "/dev/null";
  KnownHostsFile knownFile;
  bool knownHostsReadable = true;
  if (!settings.known_hosts_file.empty()) {
    knownFile.fd = platform::OpenRegularFile(settings.known_hosts_file, O_RDONLY);
    struct stat st {};
    if (knownFile.fd >= 0 && ::fstat(knownFile.fd, &st) == 0 &&
        static_cast<std::uintmax_t>(st.st_size) <= platform::kMaxReadBytes)
      known = "/proc/self/fd/" + std::to_string(knownFile.fd);
    else
      knownHostsReadable = knownFile.fd < 0 && errno == ENOENT;
  }
  ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, known.c_str());
  ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  if (settings.compression) {
    ssh_options_set(session_, SSH_OPTIONS_COMPRESSION, "yes");
    int level = settings.compression_level;
    if (level < 1) level = 1;
    if (level > 9) level = 9;
    ssh_options_set(session_, SSH_OPTIONS_COMPRESSION_LEVEL, &level);
  } else {
    ssh_options_set(session_, SSH_OPTIONS_COMPRESSION, "no");
  }
  struct ListOption {
    ssh_options_e option;
    const std::string& value;
    const char* what;
  };
  const ListOption lists[] = {
      {SSH_OPTIONS_CIPHERS_C_S, settings.ciphers, "encryption"},
      {SSH_OPTIONS_CIPHERS_S_C, settings.ciphers, "encryption"},
      {SSH_OPTIONS_KEY_EXCHANGE, settings.key_exchange, "key exchange"},
      {SSH_OPTIONS_HMAC_C_S, settings.macs, "MAC"},
      {SSH_OPTIONS_HMAC_S_C, settings.macs, "MAC"},
      {SSH_OPTIONS_HOSTKEYS, settings.host_key_types, "host key"},
  };
  for (const ListOption& list : lists) {
    if (list.value.empty()) continue;
    if (ssh_options_set(session_, list.option, list.value.c_str()) != SSH_OK) {
      SetError(std::string("No supported ") + list.what + " algorithm in \"" + list.value + "\"");
      Disconnect();
      return SshConnectResult::HandshakeFailed;
    }
  }

  // From the handshake to the end of the authentication a server may close the connection with
  // its reason.
  DisconnectCapture capture(server_disconnect_);
  if (ssh_connect(session_) != SSH_OK) {
    SetError(FailureText());
    Disconnect();
    return SshConnectResult::HandshakeFailed;
  }
  if (!VerifyHostKey(settings, events, knownHostsReadable)) {
    Disconnect();
    return SshConnectResult::HostKeyRefused;
  }
  if (!Authenticate(settings, events)) {
    Disconnect();
    return SshConnectResult::AuthFailed;
  }
  return SshConnectResult::Ok;
}

bool SshSession::VerifyHostKey(const SshSettings& settings, const SshEvents& events, bool knownHostsReadable) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session_, &key) != SSH_OK) {
    SetError(std::string("Server host key not available: ") + FailureText());
    return false;
  }
  host_key_.type = ssh_key_type_to_char(ssh_key_type(key));
  host_key_.sha256 = KeySha256(key);
  host_key_.md5_hex = KeyHashHex(key, SSH_PUBLICKEY_HASH_MD5);
  host_key_.sha1_hex = KeyHashHex(key, SSH_PUBLICKEY_HASH_SHA1);
  ssh_key_free(key);
  char* line = nullptr;
  if (ssh_session_export_known_hosts_entry(session_, &line) == SSH_OK && line) {
    host_key_.known_hosts_line = line;
    while (!host_key_.known_hosts_line.empty() &&
           (host_key_.known_hosts_line.back() == '\n' || host_key_.known_hosts_line.back() == '\r'))
      host_key_.known_hosts_line.pop_back();
  }
  ssh_string_free_char(line);

  SshHostKeyStatus status;
  switch (knownHostsReadable ? ssh_session_is_known_server(session_) : SSH_KNOWN_HOSTS_ERROR) {
    case SSH_KNOWN_HOSTS_OK: status = SshHostKeyStatus::Trusted; break;
    case SSH_KNOWN_HOSTS_CHANGED: status = SshHostKeyStatus::Changed; break;
    case SSH_KNOWN_HOSTS_OTHER: status = SshHostKeyStatus::OtherType; break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: status = SshHostKeyStatus::Unknown; break;
    default: status = SshHostKeyStatus::Error; break;
  }
  if (status == SshHostKeyStatus::Trusted) return true;
  const std::string where = "[" + settings.host + "]:" + std::to_string(settings.port);
  switch (status) {
    case SshHostKeyStatus::Changed:
    case SshHostKeyStatus::OtherType:
      SetError("The host key of " + where + " has changed (" + host_key_.type + " " + host_key_.sha256 +
               "); the connection was refused");
      break;
    case SshHostKeyStatus::Error:
      SetError("The trusted host keys file " + settings.known_hosts_file + " could not be read");
      break;
    default:
      SetError("The host key of " + where + " is not trusted (" + host_key_.type + " " + host_key_.sha256 + ")");
      break;
  }
  // A changed key is never accepted here, whatever the handler says: the user has to remove the
  // old line from the trusted keys himself.
  bool accept = events.host_key ? events.host_key(host_key_, status) : false;
  return accept && status == SshHostKeyStatus::Unknown;
}

// Keyboard-interactive through the owner's prompt: every request of the server goes to it in turn.
int SshSession::AskKeyboardRequests(const SshEvents& events) {
  int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
  for (int round = 0; rc == SSH_AUTH_INFO && round < 10; ++round) {
    SshKeyboardRequest request;
    const char* name = ssh_userauth_kbdint_getname(session_);
    const char* instruction = ssh_userauth_kbdint_getinstruction(session_);
    request.name = name ? name : "";
    request.instruction = instruction ? instruction : "";
    const int count = ssh_userauth_kbdint_getnprompts(session_);
    for (int i = 0; i < count; ++i) {
      char echo = 0;
      const char* text = ssh_userauth_kbdint_getprompt(session_, i, &echo);
      request.prompts.push_back({text ? text : "", echo != 0});
    }
    if (count == 0 && request.name.empty() && request.instruction.empty()) {
      // OpenSSH ends a PAM conversation with an empty request: nothing to ask anyone.
      rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
      continue;
    }
    std::vector<std::string> answers;
    bool answered;
    {
      // The user may take his time: the stall watch rests while he is asked.
      std::lock_guard<std::mutex> lock(watch_mutex_);
      --busy_;
    }
    try {
      answered = events.keyboard_prompt(request, answers);
    } catch (...) {
      answered = false;
    }
    {
      std::lock_guard<std::mutex> lock(watch_mutex_);
      ++busy_;
    }
    if (!answered) return SSH_AUTH_DENIED;
    answers.resize(request.prompts.size());
    for (int i = 0; i < count; ++i) ssh_userauth_kbdint_setanswer(session_, i, answers[i].c_str());
    // The answers may be secrets: gone from our memory as soon as libssh has its copy.
    for (std::string& answer : answers) std::fill(answer.begin(), answer.end(), '\0');
    rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
  }
  return rc == SSH_AUTH_INFO ? SSH_AUTH_DENIED : rc;
}

int SshSession::TryMethod(SshAuthMethod method, const SshSettings& settings, const SshEvents& events) {
  switch (method) {
    case SshAuthMethod::Password: return ssh_userauth_password(session_, nullptr, settings.password.c_str());
    case SshAuthMethod::PublicKey: return ssh_userauth_publickey(session_, nullptr, settings.private_key->handle());
    case SshAuthMethod::Agent: return ssh_userauth_agent(session_, nullptr);
    case SshAuthMethod::KeyboardInteractive: {
      if (events.keyboard_prompt) return AskKeyboardRequests(events);
      // Hidden prompts get the password, visible ones the user name; the password is given at
      // most once so that a server that keeps asking does not lock the account.
      bool password_given = false;
      int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
      for (int round = 0; rc == SSH_AUTH_INFO && round < 10; ++round) {
        int prompts = ssh_userauth_kbdint_getnprompts(session_);
        for (int i = 0; i < prompts; ++i) {
          char echo = 0;
          ssh_userauth_kbdint_getprompt(session_, i, &echo);
          if (echo) {
            ssh_userauth_kbdint_setanswer(session_, i, settings.user.c_str());
          } else {
            if (password_given) return SSH_AUTH_DENIED;
            ssh_userauth_kbdint_setanswer(session_, i, settings.password.c_str());
            password_given = true;
          }
        }
        rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
      }
      return rc == SSH_AUTH_INFO ? SSH_AUTH_DENIED : rc;
    }
  }
  return SSH_AUTH_DENIED;
}

bool SshSession::Authenticate(const SshSettings& settings, const SshEvents& events) {
  int rc = ssh_userauth_none(session_, nullptr);
  if (char* banner = ssh_get_issue_banner(session_)) {
    if (events.banner && banner[0] != '\0') events.banner(banner);
    ssh_string_free_char(banner);
  }
  if (rc == SSH_AUTH_SUCCESS) {
    if (events.auth_succeeded) events.auth_succeeded();
    return true;
  }
  if (rc == SSH_AUTH_ERROR) {
    SetError(FailureText());
    return false;
  }
  std::string failures;
  for (SshAuthMethod method : settings.auth_order) {
    int offered = ssh_userauth_list(session_, nullptr);
    bool usable = false;
    switch (method) {
      case SshAuthMethod::Password: usable = offered & SSH_AUTH_METHOD_PASSWORD; break;
      case SshAuthMethod::KeyboardInteractive: usable = offered & SSH_AUTH_METHOD_INTERACTIVE; break;
      case SshAuthMethod::PublicKey:
        usable = (offered & SSH_AUTH_METHOD_PUBLICKEY) && settings.private_key && settings.private_key->loaded();
        break;
      case SshAuthMethod::Agent: usable = offered & SSH_AUTH_METHOD_PUBLICKEY; break;
    }
    if (!usable) continue;
    rc = TryMethod(method, settings, events);
    if (rc == SSH_AUTH_SUCCESS) {
      if (events.auth_succeeded) events.auth_succeeded();
      return true;
    }
    std::string comment = FailureText();
    if (comment.empty()) comment = "Access denied";
    if (events.auth_failed) events.auth_failed(method, comment);
    failures += std::string(failures.empty() ? "" : "; ") + SshAuthMethodName(method) + ": " + comment;
    if (!ssh_is_connected(session_)) break;  // a method that failed locally (no agent) is no reason to stop
  }
  SetError(failures.empty() ? "No authentication method that the server offers could be used"
                            : "Authentication failed (" + failures + ")");
  return false;
}

std::string SshSession::ServerSoftware() const {
  if (!session_) return "";
  const char* banner = ssh_get_serverbanner(session_);
  std::string text = banner ? banner : "";
  if (text.rfind("SSH-2.0-", 0) == 0) text.erase(0, 8);
  return text;
}
std::string SshSession::HostKeyType() const { return host_key_.type; }
std::string SshSession::KeyExchange() const {
  const char* s = session_ ? ssh_get_kex_algo(session_) : nullptr;
  return s ? s : "";
}
std::string SshSession::CipherIn() const {
  const char* s = session_ ? ssh_get_cipher_in(session_) : nullptr;
  return s ? s : "";
}
std::string SshSession::MacIn() const {
  const char* s = session_ ? ssh_get_hmac_in(session_) : nullptr;
  return s ? s : "";
}

int SshSession::Execute(const std::string& command, std::string& output, int timeout_ms, std::string& error) {
  output.clear();
  if (!IsConnected()) {
    error = "Not connected";
    return -1;
  }
  ssh_channel channel = ssh_channel_new(session_);
  if (channel == nullptr) {
    error = SshErrorText(session_);
    return -1;
  }
  int status = -1;
  {
    // Only the start is watched: the command may run silently for a while, and the reading
    // below has its own time limit.
    Watch watch(*this);
    if (ssh_channel_open_session(channel) != SSH_OK || ssh_channel_request_exec(channel, command.c_str()) != SSH_OK) {
      error = SshErrorText(session_);
      ssh_channel_free(channel);
      return -1;
    }
  }
  // No input will come: a command waiting for some sees end of input, not a hang.
  ssh_channel_send_eof(channel);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string err_text;
  char buffer[4096];
  bool failed = false;
  while (!ssh_channel_is_eof(channel)) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      error = "The command did not end within " + std::to_string(timeout_ms / 1000) + " seconds";
      failed = true;
      break;
    }
    int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, static_cast<int>(std::min<long>(left, 500)));
    if (n == SSH_ERROR) {
      error = SshErrorText(session_);
      failed = true;
      break;
    }
    if (n > 0) output.append(buffer, n);
    int m = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1);
    if (m > 0) err_text.append(buffer, m);
  }
  if (!failed) {
    int m;
    while ((m = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1)) > 0) err_text.append(buffer, m);
    output += err_text;
    status = ssh_channel_get_exit_status(channel);
    if (status < 0) status = 0;
  }
  ssh_channel_close(channel);
  ssh_channel_free(channel);
  return failed ? -1 : status;
}

// ---- known_hosts file ----------------------------------------------------------------------

bool AppendKnownHostsLine(const std::string& file, const std::string& line, std::string& error) {
  return AppendTrustFileLine(file, line, error);
}

}  // namespace net
