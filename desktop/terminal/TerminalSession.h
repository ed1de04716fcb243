#pragma once
// TTerminalSession: the SSH side of the terminal window, on its own thread. It connects (through
// the profile's proxy), checks the host key against the trusted keys without ever adding one,
// authenticates, opens the shell and then waits on the session's socket and an eventfd that wakes
// it for typed keys, size changes and stop. Everything it has to tell the window (its lines, the
// shell's output, the state) arrives by queued signals; the window never waits on the network.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "net/AbortSignal.h"
#include "net/SshSession.h"

namespace desktop {

struct TerminalSessionSetup {
  net::SshSettings ssh;          // server, login, algorithms, proxy; known_hosts_file = trusted keys
  std::string private_key_file;  // empty: none
  std::string private_key_passphrase;
  bool use_agent = false;  // sftp_ssh_auth_order 2: no key file is loaded
  std::string terminal_type = "xterm";
  bool utf8 = true;  // the screen reads and sends UTF-8
  int columns = 80, rows = 24;
};

class TTerminalSession : public QObject {
  Q_OBJECT
 public:
  // Asks one keyboard-interactive prompt on the GUI thread: true with the answer when confirmed.
  using PromptHandler = std::function<bool(const QString& prompt, bool echo, QString& answer)>;

  explicit TTerminalSession(QObject* parent = nullptr);
  ~TTerminalSession() override;  // stops and joins

  // Starts the thread. `prompt` is set only when keyboard-interactive authentication is wanted.
  void Start(TerminalSessionSetup setup, PromptHandler prompt);
  // Stops the session and joins the thread; bounded by the watchdog's cut of a blocked step.
  void Stop();

  // From the GUI thread: bytes for the shell (dropped while no shell is open), and a new size.
  void Send(const QByteArray& bytes);
  void Resize(int columns, int rows);
  bool ShellOpen() const { return shellOpen_.load(); }

 signals:
  void Line(const QString& text);         // one of the window's own lines
  void ErrorLine(const QString& text);    // a socket error line, shown in white on red
  void Output(const QByteArray& bytes);   // the shell's output, as sent (emitted on the GUI thread)
  void ConnectedChanged(bool connected);  // the SSH connection opened or closed
  void Finished();                        // the thread has ended its session

 private:
  void Run(std::stop_token stop, TerminalSessionSetup setup);
  void RunShell(std::stop_token stop, net::SshSession& session, const TerminalSessionSetup& setup);
  bool AskPrompts(std::stop_token stop, const net::SshKeyboardRequest& request, std::vector<std::string>& answers);
  void Wake();
  // The shell's output waits in one buffer that the GUI thread drains a slice at a time, so that
  // keys and timers get their turn in between; a full buffer stops the reading (the server then
  // waits on the SSH window) until the screen has caught up.
  void Deliver(const char* bytes, int size);
  bool OutputBacklogged();
  void DrainOutput();
  void SetSession(net::SshSession* session);

  PromptHandler prompt_;
  int wakeFd_ = -1;
  net::AbortSignal abort_;
  std::mutex sessionMutex_;  // guards session_ against the thread's end
  net::SshSession* session_ = nullptr;
  std::atomic<bool> shellOpen_{false};
  std::mutex mutex_;  // guards the four below
  QByteArray input_;
  std::optional<std::pair<int, int>> size_;  // columns, rows
  QByteArray output_;
  bool drainQueued_ = false;
  std::jthread thread_;
};

// A text from the server made safe to show as one of the window's own lines: control characters
// (escape sequences, carriage returns, line feeds) are removed.
QString WithoutControlCharacters(const QString& text);

}  // namespace desktop
