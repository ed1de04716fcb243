#pragma once
// TSynaThred: the remote explorer's worker. It owns the explorer's transport and is the only thread
// that ever calls it; the window raises requests (connect, list, show the listing, raw command,
// folder operations, close) and gets every answer back on its own thread by queued signals. Only
// Abort reaches the transport from the window's thread.
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/runner/TransportFactory.h"
#include "engine/transports/BaseTransport.h"

namespace platform {
class Clock;
}

namespace desktop::explorer {

// One listing as the worker took it from its transport (shared with it, not copied), with the
// folder it was taken in and the order the list shows its entries in (RowOrder).
struct RemoteListing {
  TransportListing entries;
  std::vector<uint32_t> order;
  QString folder;
  bool failed = false;
};
using RemoteListingPtr = std::shared_ptr<const RemoteListing>;

// What a folder operation came back with: done or refused, the server's reply and the folder the
// session is in afterwards.
struct OperationResult {
  bool ok = false;
  int code = 0;  // ChangeDirectory's result (1 changed, 0 refused, -1 error) for a change of folder
  QString reply;
  QString folder;
};

class TSynaThred : public QObject {
  Q_OBJECT
 public:
  // Asks the user a yes/no question on the window's thread (caption, text, detail); true is Yes.
  using AskUser = std::function<bool(const QString& caption, const QString& text, const QString& detail)>;
  using Completion = std::function<void(const OperationResult&)>;

  // `factory` makes the transport for each session; unset, the real transports, which ask the user
  // about unknown host keys and certificates. `clock` paces the pauses between connection attempts
  // (the real clock when null).
  explicit TSynaThred(runner::TransportFactory factory = {}, platform::Clock* clock = nullptr,
                      QObject* parent = nullptr);
  ~TSynaThred() override;  // Shutdown, then joins: never waits on the window

  // Set before Start.
  QString DataFolder;  // ends with "/"; the trusted keys live there
  AskUser askUser;     // unset: every question is answered No

  void Start();

  // A fresh session for `profile` on the next connect request (the old transport is closed first).
  void Renew(const profiles::CustomFtpServer& profile);
  void RequestConnect();
  void RequestList();
  void RequestShowList();
  void RequestClose();
  // Stored only while connected; the answer reaches the log alone.
  void SendRawCommand(const QString& command);

  // Folder operations, served in the worker's next pass; `done` runs on the window's thread.
  void ChangeDir(const QString& path, Completion done);
  void MakeDir(const QString& name, Completion done);
  void Rename(const QString& oldName, const QString& newName, Completion done);
  void DeleteItem(const QString& path, bool isFolder, Completion done);
  void ChangeMode(const QString& path, int mode, Completion done);
  void LogRawListing();

  // Asks the running operation to stop (from the window's thread).
  void AbortCommand();
  // Ends the worker: a pending question is answered No, retries and their pauses end at once, the
  // operation in hand is aborted. Does not wait; the destructor joins.
  void Shutdown();

  bool Connected() const { return connected_.load(); }
  // The session's folder as last seen. The rows on screen may be of another: commands on them go
  // by the folder their listing names.
  QString CurrentDir() const;
  QString LastReply() const;
  int ReconnectAttempts() const { return reconnectAttempts_.load(); }

  // The log lines that wait for the window, oldest first, and how many older ones were left out so
  // that those waiting stay within kLogBytesWaiting. Taking them empties the wait.
  struct LogLines {
    std::deque<QString> lines;
    int leftOut = 0;
  };
  LogLines TakeLogLines();
  // What the lines waiting for the window may hold: about what the window's log keeps, in bytes
  // of text and of each line's keeping. Older lines beyond it would leave the log anyway.
  static constexpr size_t kLogBytesWaiting = size_t(2) << 20;
  static constexpr size_t kLogLineCost = 64;

 signals:
  void LogLinesWaiting();                                       // lines wait for TakeLogLines, as of none
  void ConnectResult(bool connected);                           // after every connect request
  void Listed();                                                // after every list request
  void ListShown(desktop::explorer::RemoteListingPtr listing);  // the listing to show
  void SessionLost();                                           // the session dropped outside a connect request
  void PassFailed(const QString& error);                        // an error escaped a pass (logged too)

 private:
  struct Operation {
    std::function<OperationResult(TBaseTransport&)> run;
    Completion done;
  };

  void Run(std::stop_token stop);
  void RunPass(std::stop_token stop);
  void ServeConnect(std::stop_token stop);
  void ServeList(std::stop_token stop);
  void ServeShowList();
  // The folder the next listing is of, entered by its path; empty when no folder is known.
  std::string EnterNamedFolder(bool listsByPath);
  void ServeOperation(Operation& operation);
  void Enqueue(Operation operation);
  void Wake();
  void Log(const std::string& line);
  void Tune(int attempt, int column);
  bool AskOnWindow(std::stop_token stop, const std::string& caption, const std::string& text,
                   const std::string& detail);
  void Attach(TBaseTransport& transport, std::stop_token stop);
  void NoteSession();
  void Answer(const Completion& done, const OperationResult& result);

  runner::TransportFactory factory_;
  platform::Clock* clock_;

  mutable std::mutex mutex_;  // guards the requests, the profile, the texts below
  std::condition_variable_any wake_;
  bool erConnect_ = false, erClose_ = false, erShowList_ = false, erListDir_ = false;
  bool renew_ = false;
  profiles::CustomFtpServer profile_;
  std::deque<std::string> pendingCommands_;  // in the order typed; none is lost to the next
  std::deque<Operation> operations_;
  QString lastReply_;
  QString currentDir_;

  std::mutex logMutex_;  // guards the log lines waiting for the window
  LogLines logWaiting_;
  size_t logBytesWaiting_ = 0;

  std::atomic<bool> connected_{false};
  std::atomic<int> reconnectAttempts_{1};

  // Only the worker thread touches *transport_; the mutex guards the pointer for Abort.
  std::mutex transportMutex_;
  std::unique_ptr<TBaseTransport> transport_;
  QString listedFolder_;  // the folder of the listing the transport holds; worker thread only

  std::jthread thread_;
};

}  // namespace desktop::explorer

Q_DECLARE_METATYPE(desktop::explorer::RemoteListingPtr)
