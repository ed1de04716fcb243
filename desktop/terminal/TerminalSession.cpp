#include "desktop/terminal/TerminalSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <future>

#include "desktop/shell/DialogHelpers.h"
#include "net/SshShell.h"
#include "platform/AtomicFile.h"

namespace desktop {
namespace {

// The lines for a private key file that could not be used (the trusted keys have their own).
QString PrivateKeyErrorLine(net::SshKeyLoadError error) {
  switch (error) {
    case net::SshKeyLoadError::None: return {};
    case net::SshKeyLoadError::NotFound:
    case net::SshKeyLoadError::ReadFailed: return QStringLiteral("[Error] Private key - error of reading from file");
    case net::SshKeyLoadError::WrongPassphrase:
      return QStringLiteral("[Error] Private key - wrong password for private key");
    case net::SshKeyLoadError::Unsupported: return QStringLiteral("[Error] Private key - algorithm is unsupported");
    case net::SshKeyLoadError::Invalid: return QStringLiteral("[Error] Private key - private key is invalid");
  }
  return QStringLiteral("[Error] Private key - internal error");
}

// Each line of a server text, without its control characters; blank lines dropped.
QStringList ServerTextLines(const std::string& text) {
  QStringList lines;
  for (const QString& line : Q(text).split(u'\n')) {
    const QString clean = WithoutControlCharacters(line).trimmed();
    if (!clean.isEmpty()) lines << clean;
  }
  return lines;
}

}  // namespace

QString WithoutControlCharacters(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) continue;
    out += c;
  }
  return out;
}

TTerminalSession::TTerminalSession(QObject* parent) : QObject(parent) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TTerminalSession::~TTerminalSession() {
  Stop();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void TTerminalSession::Start(TerminalSessionSetup setup, PromptHandler prompt) {
  Stop();
  prompt_ = std::move(prompt);
  abort_.Reset();
  thread_ =
      std::jthread([this, setup = std::move(setup)](std::stop_token stop) mutable { Run(stop, std::move(setup)); });
}

void TTerminalSession::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  abort_.Raise();  // a socket still connecting gives up
  Wake();
  // A step blocked inside libssh (the handshake, a write to a server that stopped reading) is
  // cut by the session's watchdog within a quarter of a second.
  {
    std::lock_guard<std::mutex> lock(sessionMutex_);
    if (session_) session_->Interrupt(std::chrono::milliseconds(0));
  }
  thread_.join();
}

void TTerminalSession::SetSession(net::SshSession* session) {
  std::lock_guard<std::mutex> lock(sessionMutex_);
  session_ = session;
}

void TTerminalSession::Wake() {
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
  }
}

constexpr qsizetype kOutputSlice = 512 * 1024;         // written to the screen per turn of the event loop
constexpr qsizetype kOutputBacklog = 4 * 1024 * 1024;  // waiting output that stops the reading

void TTerminalSession::Deliver(const char* bytes, int size) {
  bool queue = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(bytes, size);
    queue = !std::exchange(drainQueued_, true);
  }
  if (queue) QMetaObject::invokeMethod(this, &TTerminalSession::DrainOutput, Qt::QueuedConnection);
}

bool TTerminalSession::OutputBacklogged() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_.size() >= kOutputBacklog;
}

void TTerminalSession::DrainOutput() {
  QByteArray slice;
  bool more = false, wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool wasBacklogged = output_.size() >= kOutputBacklog;
    slice = output_.left(kOutputSlice);
    output_.remove(0, slice.size());
    more = !output_.isEmpty();
    drainQueued_ = more;
    wake = (wasBacklogged && output_.size() < kOutputBacklog) || output_.isEmpty();
  }
  if (wake) Wake();
  // The rest after a zero timer: input and paint events are handled first.
  if (more) QTimer::singleShot(0, this, &TTerminalSession::DrainOutput);
  if (!slice.isEmpty()) emit Output(slice);
}

void TTerminalSession::Send(const QByteArray& bytes) {
  if (!shellOpen_.load() || bytes.isEmpty()) return;  // keys typed before the shell opens reach nobody
  {
    std::lock_guard<std::mutex> lock(mutex_);
    input_ += bytes;
  }
  Wake();
}

void TTerminalSession::Resize(int columns, int rows) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    size_ = std::make_pair(columns, rows);
  }
  Wake();
}

bool TTerminalSession::AskPrompts(std::stop_token stop, const net::SshKeyboardRequest& request,
                                  std::vector<std::string>& answers) {
  // The name and the instruction stand between empty lines, as the window's own lines.
  for (const std::string* text : {&request.name, &request.instruction}) {
    const QStringList lines = ServerTextLines(*text);
    if (lines.isEmpty()) continue;
    emit Line(QString());
    for (const QString& line : lines) emit Line(line);
  }
  answers.clear();
  for (const net::SshPrompt& prompt : request.prompts) {
    // Asked on the GUI thread; this thread waits for the answer but gives up when stopped, so a
    // window that closes never waits for us while we wait for it.
    auto answer = std::make_shared<std::promise<std::optional<QString>>>();
    std::future<std::optional<QString>> future = answer->get_future();
    const QString text = WithoutControlCharacters(Q(prompt.text));
    const bool echo = prompt.echo;
    PromptHandler handler = prompt_;
    QMetaObject::invokeMethod(
        this,
        [answer, text, echo, handler] {
          QString response;
          const bool confirmed = handler && handler(text, echo, response);
          answer->set_value(confirmed ? std::optional<QString>(response) : std::nullopt);
        },
        Qt::QueuedConnection);
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (stop.stop_requested()) return false;
    const std::optional<QString> response = future.get();
    answers.push_back(response ? response->toStdString() : std::string());  // cancelled: empty answer
  }
  return true;
}

void TTerminalSession::Run(std::stop_token stop, TerminalSessionSetup setup) {
  net::SshSession session;
  net::SshPrivateKey key;
  setup.ssh.abort = &abort_;
  setup.ssh.private_key = &key;

  net::SshEvents events;
  events.socket_connected = [&] {
    emit Line(QStringLiteral("Socket connection established"));
    std::error_code ec;
    if (!setup.private_key_file.empty() && std::filesystem::exists(setup.private_key_file, ec) && !setup.use_agent) {
      const net::SshKeyLoadError result = key.Load(setup.private_key_file, setup.private_key_passphrase);
      if (result == net::SshKeyLoadError::None)
        emit Line(QStringLiteral("Private key ") + Q(setup.private_key_file) + QStringLiteral(" loaded"));
      else
        emit Line(PrivateKeyErrorLine(result));
    }
    const std::string& trusted = setup.ssh.known_hosts_file;
    if (std::filesystem::exists(std::filesystem::symlink_status(trusted, ec))) {
      emit Line(QStringLiteral("Loading trusted public keys from ") + Q(trusted));
      const int fd = platform::OpenRegularFile(trusted, O_RDONLY);
      if (fd < 0)
        emit Line(QStringLiteral("[Error] Error of reading from file"));
      else
        ::close(fd);
    }
  };
  events.auth_failed = [&](net::SshAuthMethod method, const std::string&) {
    emit Line(QStringLiteral("[Error] Authentication type [") + QLatin1String(net::SshAuthTypeLogName(method)) +
              QStringLiteral("] failed."));
  };
  events.auth_succeeded = [&] { emit Line(QStringLiteral("Authentication succeeded")); };
  events.banner = [&](const std::string& text) {
    for (const QString& line : ServerTextLines(text)) emit Line(line);
  };
  // The terminal trusts only keys already stored; it never adds one.
  events.host_key = [&](const net::SshHostKey& hostKey, net::SshHostKeyStatus status) {
    const QString host = Q(setup.ssh.host);
    if (status == net::SshHostKeyStatus::Changed || status == net::SshHostKeyStatus::OtherType) {
      const QString where = host + u':' + QString::number(setup.ssh.port);
      emit Line(QStringLiteral("[Error] WARNING: THE HOST KEY OF ") + where + QStringLiteral(" HAS CHANGED!"));
      emit Line(
          QStringLiteral("[Error] Someone may be intercepting this connection, or the server's key was replaced."));
      emit Line(QStringLiteral("[Error] The server now offers a ") + Q(hostKey.type) +
                QStringLiteral(" key with fingerprint ") + Q(hostKey.sha256));
      emit Line(QStringLiteral(
          "[Error] The connection is refused. If the change is known to be genuine, remove the old key of"));
      emit Line(QStringLiteral("[Error] this host from ") + Q(setup.ssh.known_hosts_file) +
                QStringLiteral(" and add the new one through the explorer."));
      return false;
    }
    // Unknown, or a trusted-keys file that could not be read (no trusted keys then).
    const QString end = QStringLiteral("\r\n");
    emit Line(QStringLiteral("[Error] The authenticity of host ") + host + QStringLiteral(" cannot be established!") +
              end);
    emit Line(QStringLiteral("[Error] The fingerprint of the key is ") + Q(hostKey.md5_hex) + end);
    emit Line(QStringLiteral("[Error] The SHA-256 fingerprint of the key is ") + Q(hostKey.sha256) + end);
    emit Line(end);
    emit Line(QStringLiteral(" ***************************************************") + end);
    emit Line(QStringLiteral(" ****** TO ADD THIS KEY TO TRUSTED KEYS LIST *******") + end);
    emit Line(QStringLiteral(" *** OPEN SITE USING BUILD-IN EXPOLORER (Ctrl+B) ***") + end);
    emit Line(QStringLiteral(" ***************************************************") + end);
    emit Line(end);
    return false;
  };
  if (prompt_) {
    events.keyboard_prompt = [&](const net::SshKeyboardRequest& request, std::vector<std::string>& answers) {
      return AskPrompts(stop, request, answers);
    };
  }

  SetSession(&session);
  const net::SshConnectResult result = session.Connect(setup.ssh, events);
  if (stop.stop_requested()) {
    // The window is closing: the session ends with it, without further lines.
    SetSession(nullptr);
    session.Disconnect();
    emit Finished();
    return;
  }
  switch (result) {
    case net::SshConnectResult::Ok:
      emit Line(QStringLiteral("SSH connection opened"));
      emit ConnectedChanged(true);
      RunShell(stop, session, setup);
      if (stop.stop_requested()) break;
      emit Line(QStringLiteral("SSH Connection closed"));
      emit Line(QStringLiteral("Socket connection closed"));
      emit ConnectedChanged(false);
      break;
    case net::SshConnectResult::SocketFailed: emit ErrorLine(QStringLiteral("Socket error. Connection closed")); break;
    case net::SshConnectResult::HandshakeFailed:
      emit Line(QStringLiteral("SSH Error ") + WithoutControlCharacters(Q(session.last_error())));
      emit Line(QStringLiteral("Socket connection closed"));
      break;
    case net::SshConnectResult::HostKeyRefused:
    case net::SshConnectResult::AuthFailed:
      emit Line(QStringLiteral("SSH Connection closed"));
      emit Line(QStringLiteral("Socket connection closed"));
      break;
  }
  SetSession(nullptr);
  session.Disconnect();
  emit Finished();
}

void TTerminalSession::RunShell(std::stop_token stop, net::SshSession& session, const TerminalSessionSetup& setup) {
  net::SshShell shell(session);
  int columns = setup.columns, rows = setup.rows;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size_) std::tie(columns, rows) = *size_;
    size_.reset();
  }
  // A shell in the POSIX locale (no locale sent, none set on the server) counts each byte of a
  // UTF-8 character as a column: its line editor then puts the cursor where the screen has none,
  // and a long command line wraps back over the prompt's line. Where the screen reads UTF-8 the
  // shell is asked to as well; sshd passes LC_* where it accepts the client's locale.
  std::vector<std::pair<std::string, std::string>> environment;
  if (setup.utf8) environment.emplace_back("LC_CTYPE", "C.UTF-8");
  if (!shell.Open(setup.terminal_type, columns, rows, environment)) {
    if (!stop.stop_requested())
      emit Line(QStringLiteral("SSH Shell Connection error ") + WithoutControlCharacters(Q(shell.last_error())));
    return;
  }
  emit Line(QStringLiteral("Shell connection opened"));
  shellOpen_.store(true);
  std::vector<char> buffer(64 * 1024);
  bool failed = false;
  while (!stop.stop_requested()) {
    // Everything that has arrived, then what the window asked for, then wait for either side.
    int n = 0;
    const bool backlogged = OutputBacklogged();
    while (!backlogged && (n = shell.Read(buffer.data(), buffer.size())) > 0) {
      Deliver(buffer.data(), n);
      if (OutputBacklogged()) break;
    }
    if (n < 0) {
      failed = true;
      break;
    }
    if (!backlogged && n == 0 && shell.AtEnd()) break;
    QByteArray input;
    std::optional<std::pair<int, int>> size;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      input.swap(input_);
      size.swap(size_);
    }
    if (size) shell.Resize(size->first, size->second);
    if (!input.isEmpty() && !shell.Write(std::string_view(input.constData(), static_cast<size_t>(input.size())))) {
      failed = true;
      break;
    }
    if (!input.isEmpty() || size) continue;  // the server may already have answered
    // With the screen behind, only the GUI thread's wake-up (or a key, or stop) is waited for.
    pollfd fds[2] = {{backlogged || OutputBacklogged() ? -1 : shell.socket(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, 1000) > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
    }
  }
  shellOpen_.store(false);
  // The closing lines come after the last output on the screen.
  while (!stop.stop_requested()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (output_.isEmpty()) break;
    }
    pollfd wake{wakeFd_, POLLIN, 0};
    if (poll(&wake, 1, 100) > 0) {
      uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
    }
  }
  if (stop.stop_requested()) return;
  if (failed) {
    emit Line(QStringLiteral("SSH Shell Connection error ") + WithoutControlCharacters(Q(shell.last_error())));
    emit ErrorLine(QStringLiteral("Socket error. Connection closed"));
  }
  emit Line(QStringLiteral("SSH Shell Connection closed"));
  emit Line(QStringLiteral("Shell connection closed"));
  shell.Close();
}

}  // namespace desktop
