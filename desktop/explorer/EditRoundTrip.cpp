#include "desktop/explorer/EditRoundTrip.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "desktop/explorer/FileEditorU.h"
#include "desktop/main/DialogHelpers.h"
#include "desktop/settings/WindowSettings.h"
#include "engine/settings/SettingsFile.h"

namespace desktop {
namespace {

QByteArray ReadAll(const QString& path, bool* ok = nullptr) {
  QFile file(path);
  const bool opened = file.open(QIODevice::ReadOnly);
  if (ok) *ok = opened;
  return opened ? file.readAll() : QByteArray();
}

constexpr int kDefaultEditorHeight = 938;
constexpr int kDefaultEditorWidth = 1244;

}  // namespace

EditWith ChooseEditor(const settings::TuneSettings& options, const QString& localPath) {
  if (!options.UseDefaultEditor) return EditWith::BuiltInEditor;
  const QString type = QFileInfo(localPath).suffix().toLower();
  const QString types = QString::fromStdString(options.SpecialEditorFiles).toLower();
  if (options.UseSpecialEditor && !type.isEmpty() && types.contains(type)) return EditWith::ConfiguredProgram;
  // The default application stands in for the "edit" verb, but never for a file it might run.
  return MayOpenWithDefaultApplication(QFileInfo(localPath)) ? EditWith::DefaultApplication : EditWith::BuiltInEditor;
}

EditSession::EditSession(EditContext context, QString remotePath, QString localPath,
                         std::shared_ptr<QTemporaryDir> folder)
    : context_(std::move(context)),
      remotePath_(std::move(remotePath)),
      localPath_(std::move(localPath)),
      folder_(std::move(folder)) {}

EditSession::~EditSession() {
  if (process_) {
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished(1000);
  }
  if (editor_) {
    editor_->disconnect(this);
    delete editor_.data();
  }
}

bool EditSession::Open() {
  bool ok = false;
  serverBytes_ = ReadAll(localPath_, &ok);
  if (!ok) return false;
  switch (ChooseEditor(context_.options, localPath_)) {
    case EditWith::BuiltInEditor:
      OpenBuiltIn();
      return true;
    case EditWith::ConfiguredProgram:
      return OpenProgram();
    case EditWith::DefaultApplication:
      return OpenDefaultApplication();
  }
  return false;
}

void EditSession::OpenBuiltIn() {
  auto* editor = new TFileEditor(context_.owner);
  editor_ = editor;
  editor->RemoteFileName = remotePath_;
  editor->LocalFileName = localPath_;
  editor->Translate(context_.languageFile);
  editor->LoadFile();
  const settings::SettingsDocument document = settings::SettingsDocument::Load(context_.settingsFile.toStdString());
  if (const settings::Section section = document.Find("file_editor"))
    ApplyWindowPlacement(editor, section.Geometry("file_editor_form_"));
  else
    editor->resize(kDefaultEditorWidth, kDefaultEditorHeight);
  connect(editor, &TFileEditor::Saved, this, [this] { OfferUpload(false); });
  connect(editor, &TFileEditor::Closed, this, [this, editor] {
    // Only the editor's own section is rewritten; a file that cannot be read stays untouched.
    if (!context_.settingsFile.isEmpty())
      settings::WriteSettingsSection(context_.settingsFile.toStdString(),
                                     settings::SectionValues("file_editor").Geometry("file_editor_form_", WindowPlacement(editor)),
                                     context_.serviceMode);
    Close();
  });
  // Modal to the explorer only: the upload's copy dialog (Cancel) stays usable.
  editor->setWindowModality(Qt::WindowModal);
  editor->show();
}

bool EditSession::OpenProgram() {
  process_ = new QProcess(this);
  process_->setProgram(QString::fromStdString(context_.options.SpecialEditorPath));
  process_->setArguments(QProcess::splitCommand(QString::fromStdString(context_.options.SpecialEditorParameters))
                         << localPath_);
  process_->setWorkingDirectory(QFileInfo(localPath_).absolutePath());
  process_->setProcessChannelMode(QProcess::ForwardedChannels);
  connect(process_, &QProcess::finished, this, [this] {
    OfferUpload(true);
    Close();
  });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) Close();  // silent, as a program that cannot start is
  });
  process_->start();
  return true;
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
  if (ask) {
    asking_ = true;
    QWidget* owner = editor_ ? static_cast<QWidget*>(editor_.data()) : context_.owner;
    const int answer = TaskMessageBox(owner, kProductTitle, QStringLiteral("File was changed. Upload file?"), QString(),
                                      MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL);
    asking_ = false;
    if (answer != IDYES) {
      serverBytes_ = now;  // this state was declined; ask again only for a later change
      return;
    }
  }
  serverBytes_ = now;
  emit UploadRequested(remotePath_, localPath_);
}

void EditSession::UploadEnded() {
  if (uploadsPending_ > 0) --uploadsPending_;
  if (Over()) emit Finished();
}

void EditSession::Close() {
  closed_ = true;
  if (Over()) emit Finished();
}

}  // namespace desktop
