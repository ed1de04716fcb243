#include "desktop/explorer/ExplorerTransfers.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <mutex>

#include "desktop/explorer/CopyFormU.h"
#include "desktop/explorer/EditRoundTrip.h"
#include "desktop/explorer/EditTexts.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/explorer/LocalEntries.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/settings/OptionsHelpers.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/ProfileTypes.h"
#include "engine/runner/ThreadCBCB.h"

namespace desktop {

// What a runner shows, carried from its thread to the GUI thread by queued calls. Only this class
// knows the runner's hook interface.
class TransferRunHooks : public WorkerOutput {
 public:
  TransferRunHooks(ExplorerTransfers* owner, int id) : owner_(owner), id_(id) {}
  TzeFTPClientThread* runner = nullptr;

  void RunStarting() override {}
  void LogLine(const std::string& line) override {
    Post([o = owner_, id = id_, text = QString::fromStdString(line)] { o->OnLogLine(id, text); });
  }
  void Progress(int32_t percent) override {
    Post([o = owner_, id = id_, percent] { o->OnProgress(id, percent); });
  }
  void RunFinished() override {
    const bool failed = runner && runner->GetTaskState() == profiles::tsFailed;
    TransportFailure why;
    if (failed) why = runner->RunFailure();
    Post([o = owner_, id = id_, failed, why] { o->OnRunFinished(id, failed, why); });
  }
  void TransferStarting(const std::string& source, const std::string& destination) override {
    // One side is remote: its name shown readably, as the list shows it.
    Post([o = owner_, id = id_, s = ShownName(RemoteText(source)), d = ShownName(RemoteText(destination))] {
      o->OnTransferStarting(id, s, d);
    });
  }
  void RefreshExplorer(bool local_side) override {
    Post([o = owner_, local_side] { emit o->RefreshExplorer(local_side); });
  }
  void EditRemoteFile(const profiles::CustomRuleInfo& info, bool complete) override {
    Post([o = owner_, id = id_, r = RemoteText(info.remote_file_name), l = QString::fromStdString(info.local_file_name),
          complete] { o->OnEditDownloaded(id, r, l, complete); });
  }

 private:
  template <typename F>
  void Post(F&& call) {
    QMetaObject::invokeMethod(owner_, std::forward<F>(call), Qt::QueuedConnection);
  }
  ExplorerTransfers* owner_;
  int id_;
};

struct ExplorerTransfers::Waiting {
  int id = 0;
  TransferRequest request;
  profiles::CustomFtpServer profile;
  bool edit = false;
  bool editSave = false;  // an edit's changes go to the file they came from
  std::shared_ptr<EditFolder> editFolder;
};

struct ExplorerTransfers::Run {
  Waiting what;
  std::unique_ptr<TransferRunHooks> hooks;
  std::unique_ptr<TzeFTPClientThread> runner;
  QPointer<TCopyForm> dialog;
  bool editOpened = false;  // an edit download went into an edit
};

namespace {

// The runner class's shared values as this process last set them.
std::mutex shared_values_mutex;
std::string shared_data_folder;
std::vector<std::string> shared_file_types;
bool shared_values_set = false;

// Every ExplorerTransfers of the process (GUI thread only): when a run of one ends, the requests
// that any of them holds back may start.
std::vector<ExplorerTransfers*> all_transfers;

// The process's runners: only the explorers make them in the desktop program.
int LiveRunnerCount() {
  int count = 0;
  for (const ExplorerTransfers* transfers : all_transfers) count += transfers->RunningCount();
  return count;
}

// One one-file rule of a pair: active, overwrite, temporary destination name, no comparison, no
// filters, actions or mail; all subfolders when the source side names a folder ("*"). The save of
// an edit goes to the file itself or nowhere: the user believes the file saved, so a file the
// server would not let be written fails (and the edit says so) instead of going under another name.
profiles::CustomFtpRule OneFileRule(const QString& remote, const QString& local, bool upload, bool editSave) {
  profiles::CustomFtpRule rule;
  rule.rule_number = 0;
  rule.rule_state = true;
  rule.ftp_server_files = RemoteBytes(remote);
  rule.local_host_files = RemoteBytes(local);  // local paths are held as remote ones: a name keeps its bytes
  rule.initial_server_files = rule.ftp_server_files;
  rule.rule_mode = upload ? profiles::rmUpload : profiles::rmDownload;
  const QString& source = upload ? local : remote;
  rule.sync_subfolder_level = source.contains(QLatin1Char('*')) ? 1 : 0;
  rule.dest_file_exists = 0;
  rule.use_temp_destination_file = !editSave;
  rule.check_destination_writable = editSave;
  rule.wait_before_run = 10;
  rule.is_wait_before_run = false;
  rule.smart_transfer_type = 0;
  return rule;
}

}  // namespace

ExplorerTransfers::ExplorerTransfers(QWidget* owner, TransferSettings settings, QObject* parent)
    : QObject(parent), owner_(owner), settings_(std::move(settings)) {
  if (!settings_.dataFolder.isEmpty() && !settings_.dataFolder.endsWith(QLatin1Char('/')))
    settings_.dataFolder += QLatin1Char('/');
  if (settings_.userFolder.isEmpty()) settings_.userFolder = settings_.dataFolder;
  all_transfers.push_back(this);
}

ExplorerTransfers::~ExplorerTransfers() {
  std::erase(all_transfers, this);
  // Ask every runner to stop first, then wait for each: a stop breaks off the network at once.
  for (auto& [id, run] : runs_) run->runner->RequestStop();
  for (auto& [id, run] : runs_) {
    run->runner.reset();
    if (run->dialog) delete run->dialog;
  }
  runs_.clear();
  sessions_.clear();
  for (ExplorerTransfers* transfers : std::vector<ExplorerTransfers*>(all_transfers)) transfers->StartWaiting();
}

void ExplorerTransfers::OutliveOwner(QWidget* programWindow) {
  QWidget* old = owner_;
  owner_ = programWindow;
  ownerGone_ = true;
  setParent(programWindow);
  std::erase_if(dialogs_, [](const QPointer<TCopyForm>& dialog) { return dialog.isNull(); });
  for (const QPointer<TCopyForm>& dialog : dialogs_) {
    if (dialog->parentWidget() != old) continue;
    const bool shown = dialog->isVisible();
    dialog->setParent(programWindow, dialog->windowFlags());
    if (shown) dialog->show();
  }
  for (const auto& session : sessions_) session->SetOwner(programWindow);
  EndWhenIdle();
}

void ExplorerTransfers::EndWhenIdle() {
  if (ownerGone_ && runs_.empty() && waiting_.empty() && sessions_.empty()) deleteLater();
}

int ExplorerTransfers::StartPlan(const TransferPlan& plan, const profiles::CustomFtpServer& profile, bool edit) {
  if (!plan.refusal.isEmpty()) {
    ShowError(plan.refusal);
    return 0;
  }
  if (!plan.Startable()) return 0;
  if (!edit) {
    for (const QString& folder : plan.localFoldersToCreate) {
      // By the path's bytes: the local folder shown may have a name that is not UTF-8.
      if (explorer::IsLocalFolder(RemoteBytes(folder))) continue;
      if (::mkdir(RemoteBytes(folder).c_str(), 0777) != 0) {
        ShowError(LoadEditTexts(settings_.languageFile).cannotCreateFolder.arg(ShownName(folder)));
        return 0;
      }
    }
  }
  return Start(plan.request, profile, edit);
}

void ExplorerTransfers::ShowError(const QString& text) const {
  TaskMessageBox(owner_, kProductTitle, text, LoadEditTexts(settings_.languageFile).error,
                 MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

int ExplorerTransfers::Start(const TransferRequest& request, const profiles::CustomFtpServer& profile, bool edit) {
  return Start(request, profile, edit, false);
}

int ExplorerTransfers::Start(const TransferRequest& request, const profiles::CustomFtpServer& profile, bool edit,
                             bool editSave) {
  const int pairs = static_cast<int>(std::min(request.RemoteNames.size(), request.LocalNames.size()));
  if (pairs == 0) return 0;
  Waiting waiting;
  waiting.id = nextId_++;
  waiting.request.Upload = request.Upload;
  waiting.request.RemoteNames = request.RemoteNames.mid(0, pairs);
  waiting.request.LocalNames = request.LocalNames.mid(0, pairs);
  waiting.profile = profile;
  // Defaults of an anonymous login go into this copy only.
  if (waiting.profile.server_user_name.empty()) waiting.profile.server_user_name = "anonymous";
  if (waiting.profile.server_user_password.empty() && !profiles::IsSftp(waiting.profile.protocol_type))
    waiting.profile.server_user_password = profiles::kPlaceholderPassword;
  waiting.edit = edit && !request.Upload;
  waiting.editSave = editSave && request.Upload;
  if (waiting.edit) {
    // A file already being edited is not fetched again: its editor comes forward.
    for (qsizetype i = waiting.request.RemoteNames.size() - 1; i >= 0; --i) {
      if (!BeingEdited(waiting.profile, waiting.request.RemoteNames[i])) continue;
      waiting.request.RemoteNames.removeAt(i);
      waiting.request.LocalNames.removeAt(i);
    }
    if (waiting.request.RemoteNames.isEmpty()) return 0;
    waiting.profile.transfer_type = 1;  // binary: the copy is the server's bytes, and so is each upload
    // Each edit downloads into its own private folder, so that nothing else is ever taken for it.
    const QString editsFolder = settings_.editsFolder.isEmpty() ? DefaultEditsFolder() : settings_.editsFolder;
    waiting.editFolder = EditFolder::Create(editsFolder);
    if (!waiting.editFolder->isValid()) {
      ShowError(LoadEditTexts(settings_.languageFile).cannotCreateFolder.arg(editsFolder));
      return 0;
    }
    for (QString& local : waiting.request.LocalNames)
      local = JoinLocal(waiting.editFolder->path(), QFileInfo(local).fileName());
  }
  const int id = waiting.id;
  if (!waiting_.empty() || !ClassWideValuesFree()) {
    waiting_.push_back(std::move(waiting));
    return id;
  }
  return Launch(std::move(waiting));
}

// The runner class keeps the data folder and the text file types for all its runners: they are set
// only while no runner exists, and a request that needs other values waits for the running ones.
bool ExplorerTransfers::ClassWideValuesFree() {
  std::lock_guard<std::mutex> lock(shared_values_mutex);
  const std::string folder = settings_.dataFolder.toStdString();
  if (LiveRunnerCount() == 0) {
    TzeFTPClientThread::data_folder = folder;
    TzeFTPClientThread::SetExtensionList(settings_.fileTypes);
    shared_data_folder = folder;
    shared_file_types = settings_.fileTypes;
    shared_values_set = true;
    return true;
  }
  return shared_values_set && shared_data_folder == folder && shared_file_types == settings_.fileTypes;
}

void ExplorerTransfers::StartWaiting() {
  while (!waiting_.empty() && ClassWideValuesFree()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    Launch(std::move(next));
  }
}

int ExplorerTransfers::Launch(Waiting waiting) {
  auto run = std::make_unique<Run>();
  const int id = waiting.id;
  run->what = std::move(waiting);
  const TransferRequest& request = run->what.request;

  run->dialog = new TCopyForm(owner_);
  dialogs_.push_back(run->dialog);
  run->dialog->SetUpload(request.Upload);
  if (owner_) run->dialog->move(owner_->window()->pos());
  connect(run->dialog, &TCopyForm::CancelRequested, this, [this, id] { Cancel(id); });
  run->dialog->show();

  run->hooks = std::make_unique<TransferRunHooks>(this, id);
  run->runner = std::make_unique<TzeFTPClientThread>(run->what.profile, *run->hooks);
  TzeFTPClientThread& runner = *run->runner;
  runner.SetEditMode(run->what.edit);
  for (int i = 0; i < request.RemoteNames.size(); ++i)
    runner.AddRule(OneFileRule(request.RemoteNames[i], request.LocalNames[i], request.Upload, run->what.editSave));
  run->hooks->runner = &runner;
  runs_[id] = std::move(run);
  runner.Start();
  return id;
}

int ExplorerTransfers::WaitingCount() const { return static_cast<int>(waiting_.size()); }

TCopyForm* ExplorerTransfers::Dialog(int id) const {
  const auto it = runs_.find(id);
  return it == runs_.end() ? nullptr : it->second->dialog.data();
}

void ExplorerTransfers::OnLogLine(int id, const QString& line) {
  if (TCopyForm* dialog = Dialog(id)) dialog->AddLogLine(line);
}

void ExplorerTransfers::OnProgress(int id, int percent) {
  if (TCopyForm* dialog = Dialog(id)) dialog->SetProgress(percent);
}

void ExplorerTransfers::OnTransferStarting(int id, const QString& source, const QString& target) {
  if (TCopyForm* dialog = Dialog(id)) dialog->TransferStarting(source, target);
}

// Cancel: the runner is told to stop; it breaks off the file in hand, drops its queue and its
// further rules itself, and ends the session.
void ExplorerTransfers::Cancel(int id) {
  const auto it = runs_.find(id);
  if (it == runs_.end()) return;
  if (it->second->what.profile.detailed_log && it->second->dialog)
    it->second->dialog->AddLogLine(QStringLiteral(" <= ABOR"));
  it->second->runner->SetStateCommand(profiles::tsStopRequest);
}

void ExplorerTransfers::OnEditDownloaded(int id, const QString& remote, const QString& local, bool complete) {
  const auto it = runs_.find(id);
  if (it == runs_.end() || !complete) return;  // a failed download opens nothing; its folder goes with the run
  it->second->editOpened = true;
  it->second->what.editFolder->setCopyName(QFileInfo(local).fileName());
  EditSession* session = AddSession(remote, local, it->second->what.editFolder, it->second->what.profile);
  if (session->Open()) {
    emit EditStarted(remote, local);
  } else {
    ForgetSession(session);
  }
}

void ExplorerTransfers::ResumeKeptEdit(const KeptEdit& kept, const profiles::CustomFtpServer& profile) {
  profiles::CustomFtpServer binary = profile;
  binary.transfer_type = 1;
  if (binary.server_user_name.empty()) binary.server_user_name = "anonymous";
  if (binary.server_user_password.empty() && !profiles::IsSftp(binary.protocol_type))
    binary.server_user_password = profiles::kPlaceholderPassword;
  EditSession* session = AddSession(kept.remotePath, kept.localPath,
                                    EditFolder::Adopt(kept.folder, QFileInfo(kept.localPath).fileName()), binary);
  connect(session, &EditSession::Finished, this, [this, session, folder = kept.folder] {
    const QString why = session->NotUploadedBecause();
    emit KeptEditEnded(folder, !session->KeepsCopy(),
                       why.isEmpty() ? LoadEditTexts(settings_.languageFile).unknownFailure : why);
  });
  session->Resume(kept.seen);
}

EditSession* ExplorerTransfers::AddSession(const QString& remote, const QString& local,
                                           std::shared_ptr<EditFolder> folder,
                                           const profiles::CustomFtpServer& profile) {
  EditContext context;
  context.options = settings_.editor;
  context.languageFile = settings_.languageFile;
  context.settingsFile = SettingsFilePath(settings_.userFolder);  // private to the user: no service mode
  context.owner = owner_;
  context.server = profile;
  auto session = std::make_unique<EditSession>(context, remote, local, std::move(folder));
  EditSession* raw = session.get();
  connect(raw, &EditSession::UploadRequested, this, [this, raw, profile](const QString& r, const QString& l) {
    TransferRequest upload;
    upload.RemoteNames << r;
    upload.LocalNames << l;
    upload.Upload = true;
    const int uploadId = Start(upload, profile, false, true);
    if (uploadId == 0) return;
    raw->UploadStarted(uploadId);
    editUploads_[uploadId] = raw;
  });
  connect(raw, &EditSession::ServerStateWanted, this, [this, raw, profile](const QString& remotePath) {
    probe_.Look(profile, settings_.dataFolder, remotePath, [session = QPointer<EditSession>(raw)](const auto& state) {
      if (session) session->ServerStateKnown(state);
    });
  });
  connect(raw, &EditSession::Finished, this, [this, raw] { ForgetSession(raw); });
  sessions_.push_back(std::move(session));
  return raw;
}

bool ExplorerTransfers::BeingEdited(const profiles::CustomFtpServer& profile, const QString& remotePath) {
  const auto sameServer = [&profile](const profiles::CustomFtpServer& other) {
    return other.protocol_type == profile.protocol_type && other.server_ip == profile.server_ip &&
           other.server_port == profile.server_port && other.server_user_name == profile.server_user_name;
  };
  for (ExplorerTransfers* transfers : all_transfers) {
    for (const auto& session : transfers->sessions_) {
      if (session->RemotePath() != remotePath || !sameServer(session->Server())) continue;
      session->Raise();
      return true;
    }
    for (const auto& [id, run] : transfers->runs_)
      if (run->what.edit && sameServer(run->what.profile) && run->what.request.RemoteNames.contains(remotePath))
        return true;  // on its way
    for (const Waiting& waiting : transfers->waiting_)
      if (waiting.edit && sameServer(waiting.profile) && waiting.request.RemoteNames.contains(remotePath)) return true;
  }
  return false;
}

void ExplorerTransfers::ForgetSession(EditSession* session) {
  const auto it =
      std::find_if(sessions_.begin(), sessions_.end(), [session](const auto& s) { return s.get() == session; });
  if (it == sessions_.end()) return;
  // Not from inside the session's own signal: it goes once control is back in the event loop.
  it->release()->deleteLater();
  sessions_.erase(it);
  EndWhenIdle();
}

void ExplorerTransfers::OnRunFinished(int id, bool failed, const TransportFailure& why) {
  const auto it = runs_.find(id);
  if (it == runs_.end()) return;
  std::unique_ptr<Run> run = std::move(it->second);
  runs_.erase(it);
  // The runner only waits out its pause now; its end request cuts that short.
  run->runner->RequestStop();
  run->runner.reset();
  const bool editNotOpened = run->what.edit && failed && !run->editOpened;
  if (run->dialog) {
    run->dialog->RunEnded(failed);
    // The box that says why the edit did not open is all there is left to read.
    if (editNotOpened) run->dialog->close();
  }
  emit RunFinished(id, failed);
  if (const auto upload = editUploads_.extract(id); upload && upload.mapped())
    upload.mapped()->UploadEnded(id, failed, why);
  if (editNotOpened) TellEditNotOpened(run->what.request, why);
  for (ExplorerTransfers* transfers : std::vector<ExplorerTransfers*>(all_transfers)) transfers->StartWaiting();
  EndWhenIdle();
}

// An edit's download failed: nothing opens, and the user is told why.
void ExplorerTransfers::TellEditNotOpened(const TransferRequest& request, const TransportFailure& why) const {
  const EditTexts texts = LoadEditTexts(settings_.languageFile);
  for (const QString& remote : request.RemoteNames)
    TaskMessageBox(owner_, kProductTitle, texts.WithReason(texts.openFailed.arg(ShownName(remote)), why), texts.error,
                   MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace desktop
