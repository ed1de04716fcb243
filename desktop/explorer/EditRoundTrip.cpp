#include "desktop/explorer/EditRoundTrip.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>

#include "desktop/explorer/EditTexts.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/settings/WindowSettings.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/settings/SettingsFile.h"

namespace desktop {
namespace {

QByteArray ReadAll(const QString& path, bool* ok = nullptr) {
  QFile file(path);
  const bool opened = file.open(QIODevice::ReadOnly);
  if (ok) *ok = opened;
  return opened ? file.readAll() : QByteArray();
}

// Every session of the program (GUI thread only).
QList<const EditSession*> all_sessions;

constexpr int kDefaultEditorHeight = 938;
constexpr int kDefaultEditorWidth = 1244;

// "name (2).ext", "name (3).ext", ...: the first that is not among `taken`.
QString FreeName(const QString& name, const QStringList& taken) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
    if (!taken.contains(candidate)) return candidate;
  }
}

}  // namespace

EditWith ChooseEditor(const settings::TuneSettings& options, const QString& localPath) {
  if (!options.UseDefaultEditor) return EditWith::BuiltInEditor;
  const QString type = QFileInfo(localPath).suffix().toLower();
  const QString types = QString::fromStdString(options.SpecialEditorFiles).toLower();
  if (options.UseSpecialEditor && !type.isEmpty() && types.contains(type)) return EditWith::ConfiguredProgram;
  // The default application stands in for the "edit" verb, but never for a file it might run.
  return MayOpenWithDefaultApplication(QFileInfo(localPath)) ? EditWith::DefaultApplication : EditWith::BuiltInEditor;
}

EditSession::EditSession(EditContext context, QString remotePath, QString localPath, std::shared_ptr<EditFolder> folder)
    : context_(std::move(context)),
      remotePath_(std::move(remotePath)),
      localPath_(std::move(localPath)),
      folder_(std::move(folder)) {
  all_sessions << this;
}

EditSession::~EditSession() {
  all_sessions.removeAll(this);
  // The user may still be working on the copy (a program, the default application) or its last
  // changes never reached the server: then it stays where it is, the editor's unsaved text with it.
  // A copy the built-in editor shows unchanged goes.
  if (editor_ && editor_->IsModified()) editor_->KeepUnsavedText();
  const bool unchanged = editor_ && !editor_->IsModified() && ReadAll(localPath_) == serverBytes_;
  if (folder_ && (!Over() || keepCopy_) && !unchanged) folder_->setAutoRemove(false);
  if (!uploads_.isEmpty()) RemoveUploadCopy(localPath_);  // the program ends: its run has been stopped
  delete programWatch_;
  if (programEnd_ >= 0) ::close(programEnd_);
  if (editor_) {
    editor_->disconnect(this);
    delete editor_.data();
  }
}

bool EditSession::Open() {
  bool ok = false;
  serverBytes_ = ReadAll(localPath_, &ok);
  bool opened = false;
  if (ok) {
    WriteRecord();
    switch (ChooseEditor(context_.options, localPath_)) {
      case EditWith::BuiltInEditor:
        opened = QFileInfo(localPath_).size() > kBuiltInEditorLimit ? OfferOtherEditorForSize() : OpenBuiltIn();
        break;
      case EditWith::ConfiguredProgram: opened = OpenProgram(); break;
      case EditWith::DefaultApplication: opened = OpenDefaultApplication(); break;
    }
  }
  if (!opened) {
    Close();  // nothing has the copy: it goes with its folder
    return false;
  }
  LookAtServer();  // the version the edit starts from
  return true;
}

void EditSession::Resume(const RemoteFileState& seen) {
  seen_ = seen;
  closed_ = true;    // nothing shows the copy
  keepCopy_ = true;  // until it reached the server
  OfferUpload(false);
  if (Over()) emit Finished();
}

int EditSession::OpenInEditorCount() {
  return static_cast<int>(std::count_if(all_sessions.begin(), all_sessions.end(),
                                        [](const EditSession* session) { return session->InEditor(); }));
}

bool EditSession::Raise() {
  if (!editor_) return false;
  editor_->show();
  editor_->raise();
  editor_->activateWindow();
  return true;
}

void EditSession::SetOwner(QWidget* owner) {
  context_.owner = owner;
  if (!editor_) return;
  const bool shown = editor_->isVisible();
  editor_->setParent(owner, editor_->windowFlags());
  editor_->setWindowModality(Qt::NonModal);  // the window it was modal to has gone
  if (shown) editor_->show();
}

QWidget* EditSession::QuestionOwner() const { return editor_ ? static_cast<QWidget*>(editor_.data()) : context_.owner; }

void EditSession::WriteRecord() {
  if (!folder_) return;
  KeptEdit record = KeptEditFor(context_.server, remotePath_, localPath_);
  record.seen = seen_;
  WriteKeptEdit(record);
}

bool EditSession::OpenBuiltIn() {
  auto* editor = new TFileEditor(context_.owner);
  editor->SetFiles(remotePath_, localPath_);
  editor->Translate(context_.languageFile);
  switch (editor->LoadFile()) {
    case TFileEditor::LoadResult::Loaded: break;
    case TFileEditor::LoadResult::Unreadable: delete editor; return false;
    case TFileEditor::LoadResult::NotText: delete editor; return OfferOtherEditor();
  }
  editor_ = editor;
  const settings::SettingsDocument document = settings::SettingsDocument::Load(context_.settingsFile.toStdString());
  if (const settings::Section section = document.Find("file_editor"))
    ApplyWindowPlacement(editor, section.Geometry("file_editor_form_"));
  else
    editor->resize(kDefaultEditorWidth, kDefaultEditorHeight);
  connect(editor, &TFileEditor::Saved, this, [this] { OfferUpload(false); });
  connect(editor, &TFileEditor::Closed, this, [this, editor] {
    // Only the editor's own section is rewritten; a file that cannot be read stays untouched.
    if (!context_.settingsFile.isEmpty())
      settings::WriteSettingsSection(
          context_.settingsFile.toStdString(),
          settings::SectionValues("file_editor").Geometry("file_editor_form_", WindowPlacement(editor)),
          context_.serviceMode);
    Close();
  });
  // Modal to the explorer only: the upload's copy dialog (Cancel) stays usable.
  editor->setWindowModality(Qt::WindowModal);
  editor->show();
  return true;
}

bool EditSession::OfferOtherEditor() { return OfferEditor(LoadEditTexts(context_.languageFile).binaryFile); }

bool EditSession::OfferOtherEditorForSize() {
  return OfferEditor(LoadEditTexts(context_.languageFile).tooLarge.arg(kBuiltInEditorLimit / (1024 * 1024)));
}

bool EditSession::OfferEditor(const QString& why) {
  const bool program = !context_.options.SpecialEditorPath.empty();
  const bool application = !program && MayOpenWithDefaultApplication(QFileInfo(localPath_));
  const EditTexts texts = LoadEditTexts(context_.languageFile);
  if (!program && !application) {
    TaskMessageBox(context_.owner, kProductTitle, why, texts.chooseProgram, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    return false;
  }
  const QString offer = program ? texts.offerProgram.arg(QString::fromStdString(context_.options.SpecialEditorPath))
                                : texts.offerApplication;
  if (TaskMessageBox(context_.owner, kProductTitle, why, offer, MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
    return false;
  return program ? OpenProgram() : OpenDefaultApplication();
}

bool EditSession::OpenProgram() {
  // The program is started on its own, so that it outlives this session and the explorer: only its
  // end is watched (a pidfd), and nothing here ever stops it.
  QProcess process;
  process.setProgram(QString::fromStdString(context_.options.SpecialEditorPath));
  process.setArguments(QProcess::splitCommand(QString::fromStdString(context_.options.SpecialEditorParameters))
                       << localPath_);
  process.setWorkingDirectory(QFileInfo(localPath_).absolutePath());
  qint64 pid = 0;
  if (!process.startDetached(&pid) || pid <= 0) return false;  // silent, as a program that cannot start is
  programEnd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (programEnd_ >= 0) {
    programWatch_ = new QSocketNotifier(programEnd_, QSocketNotifier::Read, this);
    connect(programWatch_, &QSocketNotifier::activated, this, [this] {
      programWatch_->setEnabled(false);
      programWatch_->deleteLater();
      programWatch_ = nullptr;
      ::close(programEnd_);
      programEnd_ = -1;
      ProgramEnded();
    });
  } else if (errno == ESRCH) {
    QTimer::singleShot(0, this, &EditSession::ProgramEnded);  // it has ended already
  } else {
    programPoll_ = new QTimer(this);
    connect(programPoll_, &QTimer::timeout, this, [this, pid] {
      if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return;
      programPoll_->stop();
      ProgramEnded();
    });
    programPoll_->start(500);
  }
  return true;
}

void EditSession::ProgramEnded() {
  OfferUpload(true);
  Close();
}

bool EditSession::OpenDefaultApplication() {
  // The application may hand the file to an instance that is already running and return at once:
  // its saves are seen by watching the file (and its folder, where editors replace files).
  watcher_ = new QFileSystemWatcher(this);
  watcher_->addPath(localPath_);
  watcher_->addPath(QFileInfo(localPath_).absolutePath());
  auto changed = [this] {
    if (!watcher_->files().contains(localPath_) && QFileInfo::exists(localPath_)) watcher_->addPath(localPath_);
    OfferUpload(true);
  };
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
  if (!UrlOpener || !UrlOpener(QUrl::fromLocalFile(localPath_))) {
    delete watcher_;
    watcher_ = nullptr;
    return false;
  }
  return true;
}

void EditSession::OfferUpload(bool ask) {
  if (asking_) return;
  bool ok = false;
  const QByteArray now = ReadAll(localPath_, &ok);
  if (!ok || now == serverBytes_) return;  // nothing new for the server
  for (const QByteArray& sending : uploads_)
    if (sending == now) return;  // on its way already
  if (checking_ && checked_ == now) return;
  // One upload of the file at a time: a later save follows the one that runs.
  if (!uploads_.isEmpty() || checking_) {
    queued_ = true;
    return;
  }
  if (ask) {
    if (now == declinedBytes_) return;  // this state was declined; ask again only for a later change
    asking_ = true;
    const int answer =
        TaskMessageBox(QuestionOwner(), kProductTitle, LoadEditTexts(context_.languageFile).uploadQuestion, QString(),
                       MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL);
    asking_ = false;
    if (answer != IDYES) {
      declinedBytes_ = now;
      return;
    }
  }
  checked_ = now;
  checking_ = true;
  if (!looking_) LookAtServer();  // else the look that runs is followed by the check
}

void EditSession::LookAtServer() {
  looking_ = true;
  lookIsCheck_ = checking_;
  emit ServerStateWanted(remotePath_);
}

void EditSession::ServerStateKnown(const RemoteFileState& state) {
  looking_ = false;
  if (!lookIsCheck_) {
    seen_ = state;
    WriteRecord();
    if (checking_) LookAtServer();
    return;
  }
  checking_ = false;
  // A check that could not log in compares nothing, and an upload that logs in a moment later
  // would replace whatever is there: the changes stay, and Retry checks again.
  if (!state.reached) {
    UploadFailed(state.failure);
    if (Over()) emit Finished();
    return;
  }
  // Both looks must have listed the folder to tell a change. Where one could not, the user decides.
  const EditTexts texts = LoadEditTexts(context_.languageFile);
  const bool compared = seen_.known && state.known;
  const bool upload = compared ? SameVersion(seen_, state) || ResolveChangeOnServer(state) : UploadWithoutComparison();
  if (!upload) {
    KeepChanges();
    notUploadedBecause_ = (compared ? texts.changedOnServer : texts.notCompared).arg(ShownName(remotePath_));
    if (Over()) emit Finished();
    return;
  }
  requested_ = checked_;
  TransportFailure notWritten;
  if (!WriteUploadCopy(notWritten)) {
    UploadFailed(notWritten);
    if (Over()) emit Finished();
    return;
  }
  emit UploadRequested(remotePath_, UploadCopyPath(localPath_));
  if (Over()) emit Finished();
}

bool EditSession::WriteUploadCopy(TransportFailure& why) {
  const QString path = UploadCopyPath(localPath_);
  QDir().mkpath(QFileInfo(path).absolutePath());  // else opening it says why
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(requested_) == requested_.size() && file.commit()) return true;
  why = TransportFailure{TransportFailureKind::kLocalFile,
                         (path + QStringLiteral(": ") + file.errorString()).toStdString()};
  return false;
}

bool EditSession::ResolveChangeOnServer(const RemoteFileState& now) {
  const QString folder = remotePath_.left(remotePath_.lastIndexOf(QLatin1Char('/')) + 1);
  const QString name = FreeName(remotePath_.mid(folder.size()), now.siblings);
  const EditTexts texts = LoadEditTexts(context_.languageFile);
  asking_ = true;
  // A file that is no longer there was removed or renamed: saying "changed" would mislead.
  const QString& what = seen_.exists && !now.exists ? texts.goneFromServer : texts.changedOnServer;
  const int answer = TaskMessageBox(QuestionOwner(), kProductTitle, what.arg(ShownName(remotePath_)),
                                    texts.changedOnServerChoice.arg(ShownName(name), ShownName(localPath_)),
                                    MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3 | MB_TASKMODAL);
  asking_ = false;
  if (answer == IDYES) return true;
  if (answer != IDNO) return false;
  remotePath_ = folder + name;
  seen_ = RemoteFileState();  // nothing was seen there yet
  if (editor_) {
    editor_->SetFiles(remotePath_, localPath_);
    editor_->setWindowTitle(ShownName(remotePath_));
  }
  WriteRecord();
  return true;
}

bool EditSession::UploadWithoutComparison() {
  const EditTexts texts = LoadEditTexts(context_.languageFile);
  asking_ = true;
  const int answer = TaskMessageBox(QuestionOwner(), kProductTitle, texts.notCompared.arg(ShownName(remotePath_)),
                                    texts.notComparedChoice.arg(ShownName(localPath_)),
                                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL);
  asking_ = false;
  return answer == IDYES;
}

void EditSession::KeepChanges() {
  keepCopy_ = true;
  if (folder_) folder_->setAutoRemove(false);
  if (editor_) editor_->MarkNotUploaded();  // Save tries again; closing asks
  WriteRecord();
}

void EditSession::UploadStarted(int id) { uploads_.insert(id, requested_); }

void EditSession::UploadEnded(int id, bool failed, const TransportFailure& why) {
  if (!uploads_.contains(id)) return;
  const QByteArray sent = uploads_.take(id);
  RemoveUploadCopy(localPath_);  // its run is over
  if (!failed) {
    serverBytes_ = sent;
    keepCopy_ = false;
    notUploadedBecause_.clear();
    if (folder_) folder_->setAutoRemove(true);
    LookAtServer();  // the server's version is now this upload's
    if (queued_) {
      queued_ = false;
      OfferUpload(false);
    }
  } else {
    queued_ = false;  // Retry sends the copy as it is then
    UploadFailed(why);
  }
  if (Over()) emit Finished();
}

// The server still holds the previous version: the copy is the only place of the changes. The box
// says why, from the transfer's own error.
void EditSession::UploadFailed(const TransportFailure& why) {
  KeepChanges();
  const EditTexts texts = LoadEditTexts(context_.languageFile);
  notUploadedBecause_ = texts.Reason(why);
  asking_ = true;
  const int answer = TaskMessageBox(
      QuestionOwner(), kProductTitle, texts.WithReason(texts.uploadFailed.arg(ShownName(remotePath_)), why),
      texts.changesKept.arg(ShownName(localPath_)), MB_RETRYCANCEL | MB_ICONWARNING | MB_TASKMODAL);
  asking_ = false;
  if (answer == IDRETRY) OfferUpload(false);
}

void EditSession::Close() {
  closed_ = true;
  if (Over()) emit Finished();
}

}  // namespace desktop
