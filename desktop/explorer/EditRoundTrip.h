#pragma once
// EditSession: one edit round trip of a downloaded remote file. The file sits alone in its own
// private temporary folder; it opens in the configured program (QProcess: program, its split
// parameters and the path; no shell), in the desktop's default application (only for the files
// MayOpenWithDefaultApplication lets through; its saves seen by a file watch) or in the built-in
// TFileEditor. A copy
// whose bytes differ from what went to the server last is offered for upload (the built-in editor's
// Save uploads at once); the folder goes when the session ends, after its upload.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "engine/settings/TuneSettings.h"

class QFileSystemWatcher;
class QProcess;
class QTemporaryDir;
class QWidget;

namespace desktop {

class TFileEditor;

// How a file is opened, from the editor options and the file.
enum class EditWith { BuiltInEditor, ConfiguredProgram, DefaultApplication };
EditWith ChooseEditor(const settings::TuneSettings& options, const QString& localPath);

struct EditContext {
  settings::TuneSettings options;
  QString languageFile;  // "fileeditor" texts
  QString settingsFile;  // the file_editor section (window placement)
  bool serviceMode = false;
  QWidget* owner = nullptr;
};

class EditSession : public QObject {
  Q_OBJECT
 public:
  EditSession(EditContext context, QString remotePath, QString localPath, std::shared_ptr<QTemporaryDir> folder);
  ~EditSession() override;

  // Opens the file; false when nothing could be opened (the session is then over).
  bool Open();
  // No window, program or watch left and no upload outstanding.
  bool Over() const { return closed_ && uploadsPending_ == 0; }
  void UploadStarted() { ++uploadsPending_; }
  void UploadEnded();
  const QString& RemotePath() const { return remotePath_; }
  const QString& LocalPath() const { return localPath_; }
  TFileEditor* Editor() const { return editor_; }

 signals:
  // The local copy changed: send it to the remote path.
  void UploadRequested(const QString& remotePath, const QString& localPath);
  // Over() became true.
  void Finished();

 private:
  void OpenBuiltIn();
  bool OpenProgram();
  bool OpenDefaultApplication();
  // The copy differs from what the server has: ask (unless `ask` is false) and upload.
  void OfferUpload(bool ask);
  void Close();

  EditContext context_;
  QString remotePath_;
  QString localPath_;
  std::shared_ptr<QTemporaryDir> folder_;
  QByteArray serverBytes_;  // what the server holds, as far as this session knows
  QPointer<TFileEditor> editor_;
  QProcess* process_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
  bool asking_ = false;
  bool closed_ = false;
  int uploadsPending_ = 0;
};

}  // namespace desktop
