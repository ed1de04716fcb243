#include "desktop/explorer/SynaThread.h"

#include <QMetaObject>
#include <chrono>
#include <future>

#include "desktop/explorer/RemoteListModel.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace desktop::explorer {

namespace {

constexpr auto kIdlePause = std::chrono::milliseconds(1000);
constexpr auto kRetryPause = std::chrono::seconds(3);

// The tuning columns of the SFTP connection attempts.
enum TuningColumn { kWellKnownColumn, kAutoAdjustColumn, kNeitherColumn };

}  // namespace

TSynaThred::TSynaThred(runner::TransportFactory factory, platform::Clock* clock, QObject* parent)
    : QObject(parent),
      factory_(factory ? std::move(factory) : runner::RealTransportFactory(runner::TransportQuestions::AskUser)),
      clock_(clock ? clock : &platform::SystemClock()) {
  qRegisterMetaType<RemoteListingPtr>();
}

TSynaThred::~TSynaThred() {
  Shutdown();
  if (thread_.joinable()) thread_.join();
}

void TSynaThred::Start() {
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void TSynaThred::Wake() { wake_.notify_all(); }

void TSynaThred::Renew(const profiles::CustomFtpServer& profile) {
  std::lock_guard<std::mutex> lock(mutex_);
  profile_ = profile;
  renew_ = true;
  connected_ = false;
}

void TSynaThred::RequestConnect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    erConnect_ = true;
  }
  Wake();
}

void TSynaThred::RequestList() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    erListDir_ = true;
  }
  Wake();
}

void TSynaThred::RequestShowList() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    erShowList_ = true;
  }
  Wake();
}

void TSynaThred::RequestClose() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    erClose_ = true;
  }
  Wake();
}

void TSynaThred::SendRawCommand(const QString& command) {
  if (!connected_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingCommands_.push_back(RemoteBytes(command));
  }
  Wake();
}

void TSynaThred::Enqueue(Operation operation) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    operations_.push_back(std::move(operation));
  }
  Wake();
}

void TSynaThred::ChangeDir(const QString& path, Completion done) {
  Enqueue({[this, path](TBaseTransport& t) {
             OperationResult result;
             result.code = t.ChangeDirectory(RemoteBytes(path));
             result.ok = result.code == 1;
             result.reply = Q(t.GetLastReplyText());
             std::lock_guard<std::mutex> lock(mutex_);
             lastReply_ = result.reply;
             return result;
           },
           std::move(done)});
}

void TSynaThred::MakeDir(const QString& name, Completion done) {
  Enqueue({[name](TBaseTransport& t) {
             OperationResult result;
             result.ok = t.MakeDir(RemoteBytes(name));
             result.reply = Q(t.GetLastReplyText());
             return result;
           },
           std::move(done)});
}

void TSynaThred::Rename(const QString& oldName, const QString& newName, Completion done) {
  Enqueue({[oldName, newName](TBaseTransport& t) {
             OperationResult result;
             // An FTP rename replaces a file that has the new name (an SFTP rename and the local
             // pane's refuse): a name the server has a file of, listed or not, is refused here. The
             // server is asked by name (SIZE, then MDTM where it answers MDTM); where it tells
             // neither, nothing is renamed.
             const QString taken = QStringLiteral("%1 is there already; it is not replaced.").arg(ShownName(newName));
             if (t.FileSizeNow(RemoteBytes(newName)) >= 0) {
               result.reply = taken;
               return result;
             }
             const int32_t renamed = t.RenameOntoFreeName(RemoteBytes(oldName), RemoteBytes(newName));
             result.ok = renamed == 0;
             if (renamed == TBaseTransport::kNameTaken)
               result.reply = taken;
             else if (renamed == TBaseTransport::kNameNotTold)
               result.reply = QStringLiteral(
                                  "The server does not tell whether %1 is there already (it refuses SIZE and MDTM): "
                                  "not renamed, so that no file of that name is replaced.")
                                  .arg(ShownName(newName));
             else
               result.reply = Q(t.GetLastReplyText());
             return result;
           },
           std::move(done)});
}

void TSynaThred::DeleteItem(const QString& path, bool isFolder, Completion done) {
  Enqueue({[path, isFolder](TBaseTransport& t) {
             OperationResult result;
             result.ok = isFolder ? t.RemoveDir(RemoteBytes(path)) : t.DeleteFile(RemoteBytes(path));
             result.reply = Q(t.GetLastReplyText());
             return result;
           },
           std::move(done)});
}

void TSynaThred::ChangeMode(const QString& path, int mode, Completion done) {
  Enqueue({[path, mode](TBaseTransport& t) {
             OperationResult result;
             result.ok = t.ChangeMode(RemoteBytes(path), mode);
             result.reply = Q(t.GetLastReplyText());
             return result;
           },
           std::move(done)});
}

void TSynaThred::LogRawListing() {
  Enqueue({[](TBaseTransport& t) {
             t.LogRawListing();
             return OperationResult{true, 0, {}, {}};
           },
           {}});
}

void TSynaThred::AbortCommand() {
  std::lock_guard<std::mutex> lock(transportMutex_);
  if (transport_) transport_->Abort();
}

void TSynaThred::Shutdown() {
  RequestClose();
  thread_.request_stop();
  AbortCommand();
}

QString TSynaThred::CurrentDir() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentDir_;
}

QString TSynaThred::LastReply() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastReply_;
}

void TSynaThred::Log(const std::string& line) {
  std::string text = line;
  const size_t cut = text.find("<EO");
  if (cut != std::string::npos) text.resize(cut);
  // A reply or listing line of any length crosses to the window only as much as the log keeps.
  if (text.empty()) return;
  // Names in it keep their bytes, for the log to write out those that are not UTF-8. The lines wait
  // here, within a bound in bytes, not as one event each in the window's queue: a flood of lines
  // (the raw listing of a million entries) takes no more memory than the log would keep of it.
  QString shown = RemoteText(platform::CutLogLine(text));
  bool first;
  {
    std::lock_guard<std::mutex> lock(logMutex_);
    first = logWaiting_.lines.empty();
    logBytesWaiting_ += static_cast<size_t>(shown.size()) * sizeof(QChar) + kLogLineCost;
    logWaiting_.lines.push_back(std::move(shown));
    while (logBytesWaiting_ > kLogBytesWaiting && logWaiting_.lines.size() > 1) {
      logBytesWaiting_ -= static_cast<size_t>(logWaiting_.lines.front().size()) * sizeof(QChar) + kLogLineCost;
      logWaiting_.lines.pop_front();
      ++logWaiting_.leftOut;
    }
  }
  if (first) emit LogLinesWaiting();
}

TSynaThred::LogLines TSynaThred::TakeLogLines() {
  std::lock_guard<std::mutex> lock(logMutex_);
  logBytesWaiting_ = 0;
  return std::exchange(logWaiting_, LogLines());
}

void TSynaThred::Answer(const Completion& done, const OperationResult& result) {
  if (!done) return;
  QMetaObject::invokeMethod(
      this, [done, result] { done(result); }, Qt::QueuedConnection);
}

bool TSynaThred::AskOnWindow(std::stop_token stop, const std::string& caption, const std::string& text,
                             const std::string& detail) {
  if (!askUser || stop.stop_requested()) return false;
  // Asked on the window's thread; this thread waits for the answer but takes a stop request as No,
  // so a window that closes never waits for us while we wait for it.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> future = answer->get_future();
  AskUser ask = askUser;
  QMetaObject::invokeMethod(
      this, [answer, ask, c = Q(caption), t = Q(text), d = Q(detail)] { answer->set_value(ask(c, t, d)); },
      Qt::QueuedConnection);
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (stop.stop_requested()) return false;
  // An answer that comes with the window's closing counts as No.
  return future.get() && !stop.stop_requested();
}

void TSynaThred::Attach(TBaseTransport& transport, std::stop_token stop) {
  transport.on_log = [this](int32_t, const std::string& line) { Log(line); };
  transport.data_folder = S(DataFolder);
  // Unknown host keys (SFTP) and untrusted certificates (FTPS) are put to the user.
  auto ask = [this, stop](const std::string& caption, const std::string& text, const std::string& detail) {
    return AskOnWindow(stop, caption, text, detail);
  };
  if (auto* sftp = dynamic_cast<TSFTPTransport*>(&transport)) sftp->on_ask_user = ask;
  if (auto* ftp = dynamic_cast<TFTPTransport*>(&transport)) ftp->on_ask_user = ask;
}

void TSynaThred::NoteSession() {
  const bool now = transport_ && transport_->connected.load();
  if (connected_ && !now) {
    connected_ = false;
    emit SessionLost();
  }
}

void TSynaThred::Run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    try {
      RunPass(stop);
    } catch (const std::exception& e) {
      Log(std::string(" [Error] ") + e.what());
      emit PassFailed(Q(e.what()));
      // The session is opened again once; Connected then tells whether that worked.
      if (transport_) {
        try {
          transport_->Disconnect();
          if (connected_) transport_->Connect();
        } catch (...) {
        }
      }
      NoteSession();
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, stop, kIdlePause, [this] {
      return erConnect_ || erClose_ || !pendingCommands_.empty() || !operations_.empty() ||
             (connected_ && (erShowList_ || erListDir_));
    });
  }
  // The transport ends on this thread, the only one that ever used it.
  std::unique_ptr<TBaseTransport> last;
  {
    std::lock_guard<std::mutex> lock(transportMutex_);
    last = std::move(transport_);
  }
  if (last) last->Disconnect();
  // Questions nobody will answer any more.
  std::deque<Operation> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    left.swap(operations_);
  }
}

void TSynaThred::RunPass(std::stop_token stop) {
  auto take = [this](bool& slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool was = slot;
    slot = false;
    return was;
  };
  if (connected_ && take(erClose_)) {
    transport_->Disconnect();
    connected_ = false;
  }
  if (stop.stop_requested()) return;
  if (take(erConnect_)) ServeConnect(stop);
  if (stop.stop_requested()) return;

  std::deque<std::string> commands;
  std::deque<Operation> operations;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands.swap(pendingCommands_);
    operations.swap(operations_);
  }
  for (const std::string& command : commands) {
    if (stop.stop_requested()) return;
    if (transport_ && transport_->connected) {
      transport_->SendCommand(command);
      // Any command may have moved the session (CWD, a new login): the next listing is labelled,
      // and every command on its rows built, with the folder the server says it is in.
      if (transport_->connected) transport_->LearnCurrentDir();
      NoteSession();
    } else {
      Log(" [Error] Not connected: \"" + command + "\" was not sent.");
    }
  }
  while (!operations.empty()) {
    Operation operation = std::move(operations.front());
    operations.pop_front();
    if (stop.stop_requested()) return;
    try {
      ServeOperation(operation);
    } catch (...) {
      // The rest are answered as not done; the pass is given up.
      for (Operation& rest : operations) Answer(rest.done, OperationResult{});
      throw;
    }
  }
  if (stop.stop_requested()) return;
  if (connected_ && take(erShowList_)) ServeShowList();
  if (stop.stop_requested()) return;
  if (connected_ && take(erListDir_)) ServeList(stop);
}

void TSynaThred::ServeOperation(Operation& operation) {
  if (!transport_ || !transport_->connected) {
    Answer(operation.done, OperationResult{false, -1, QStringLiteral("Not connected."), CurrentDir()});
    return;
  }
  OperationResult result;
  try {
    result = operation.run(*transport_);
  } catch (...) {
    Answer(operation.done, OperationResult{});
    throw;
  }
  result.folder = RemoteText(transport_->GetCurrentDir());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    currentDir_ = result.folder;
  }
  NoteSession();
  Answer(operation.done, result);
}

void TSynaThred::Tune(int attempt, int column) {
  bool wellKnown = false, autoAdjust = false;
  const bool even = attempt % 2 == 0;  // attempts 2 and 4
  switch (column) {
    case kWellKnownColumn:
      wellKnown = false;
      autoAdjust = even;
      break;
    case kAutoAdjustColumn:
      wellKnown = even;
      autoAdjust = false;
      break;
    default:
      wellKnown = !even;
      autoAdjust = even;
      break;
  }
  Log(" Trying to tune SFTP settings...");
  transport_->SetUseWellKnownAlgorithms(wellKnown);
  transport_->SetAutoAdjustCiphers(autoAdjust);
  Log(std::string(" AutoAdjustCiphers=") + (autoAdjust ? "true" : "false") +
      ", UseWellKnownAlgorithms=" + (wellKnown ? "true" : "false"));
  Log(" See Profile => SFTP Option");
}

void TSynaThred::ServeConnect(std::stop_token stop) {
  profiles::CustomFtpServer profile;
  bool renew;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    profile = profile_;
    renew = renew_;
    renew_ = false;
  }
  if (renew || !transport_) {
    if (transport_) transport_->Disconnect();
    std::unique_ptr<TBaseTransport> fresh = factory_(profile.protocol_type);
    Attach(*fresh, stop);
    fresh->detailed_log = profile.detailed_log;
    fresh->ApplyServerSettings(&profile);
    fresh->connected = false;
    std::unique_ptr<TBaseTransport> old;
    {
      std::lock_guard<std::mutex> lock(transportMutex_);
      old = std::exchange(transport_, std::move(fresh));
    }
  } else {
    transport_->Disconnect();
  }
  connected_ = false;

  // Only an SFTP profile sets the further attempts; FTP keeps what the worker holds (one at first).
  const bool sftp = profiles::IsSftp(profile.protocol_type);
  if (sftp) reconnectAttempts_ = std::max(0, profile.relogin_count);
  const int further = reconnectAttempts_.load();
  const int column = profile.sftp_use_well_known_algorithms ? kWellKnownColumn
                     : profile.sftp_auto_adjust_ciphers     ? kAutoAdjustColumn
                                                            : kNeitherColumn;
  for (int attempt = 1; attempt <= 1 + further; ++attempt) {
    if (stop.stop_requested()) return;
    if (attempt >= 2) {
      Log(" [Error] Connection failed.");
      Log(" Attempt " + std::to_string(attempt - 1) + " of " + std::to_string(further) +
          " to reconnect within 3 seconds");
      if (!clock_->SleepFor(kRetryPause, stop)) return;
      if (sftp && attempt <= 5) Tune(attempt, column);
    }
    transport_->Connect();
    if (transport_->connected) break;
  }
  if (stop.stop_requested()) return;
  connected_ = transport_->connected.load();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastReply_ = Q(transport_->GetLastReplyText());
    currentDir_ = RemoteText(transport_->GetCurrentDir());
  }
  emit ConnectResult(connected_);
}

void TSynaThred::ServeList(std::stop_token stop) {
  profiles::CustomFtpServer profile;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    profile = profile_;
  }
  transport_->ClearListing();
  if (stop.stop_requested()) return;
  // A change of folder may be served before this listing is handed over: it keeps the folder it
  // was taken in.
  listedFolder_ = RemoteText(EnterNamedFolder(profiles::IsSftp(profile.protocol_type)));
  if (!transport_->connected) {
    NoteSession();
    emit Listed();
    return;
  }
  bool listed;
  switch (profile.list_command_index) {
    case 1: listed = transport_->ListDirectory("", "LIST -la", false); break;
    case 2: listed = transport_->ListDirectory("", "", true); break;
    case 3: listed = transport_->ListDirectory("", profile.list_command_text, false); break;
    default: listed = transport_->ListDirectory("", "", false); break;
  }
  (void)listed;
  if (stop.stop_requested()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastReply_ = Q(transport_->GetLastReplyText());
  }
  NoteSession();
  emit Listed();
}

std::string TSynaThred::EnterNamedFolder(bool listsByPath) {
  // A PWD answer is only the server's word: a server may name one folder while the session is in
  // another, and a bare LIST lists wherever the session is. The session enters the named folder
  // by its path before the listing, so the rows are of the folder they are labelled with and every
  // command built from them acts there. A name that is not an absolute path names no folder.
  const std::string named = transport_->GetCurrentDir();
  if (!named.starts_with('/')) return {};
  if (listsByPath) return named;  // SFTP lists the folder by its path already
  return transport_->ChangeDirectory(named) == 1 ? named : std::string();
}

void TSynaThred::ServeShowList() {
  // The listing is shared, not copied, and sorted here: the window never reaches into the
  // transport, nor spends its own time on the entries.
  auto listing = std::make_shared<RemoteListing>();
  listing->entries = transport_->Listing();
  listing->order = RowOrder(listing->entries);
  listing->folder = listedFolder_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    currentDir_ = RemoteText(transport_->GetCurrentDir());
  }
  emit ListShown(listing);
}

}  // namespace desktop::explorer
