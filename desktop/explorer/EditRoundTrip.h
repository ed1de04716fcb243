#pragma once
// EditSession: one edit round trip of a downloaded remote file. The file sits alone in its own
// private temporary folder; it opens in the configured program (started on its own: program, its
// split parameters and the path; no shell; never stopped by us), in the desktop's default
// application (only for the files MayOpenWithDefaultApplication lets through; its saves seen by a
// file watch) or in the built-in TFileEditor (a file it cannot show as it is goes to the program or the application
// instead, after a question). A copy whose bytes differ from what the server holds is offered for
// upload (the built-in editor's Save uploads at once). The folder goes only when the session is
// over and its last upload reached the server; an upload that failed leaves the copy where it is,
// says where, and may be tried again.
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "engine/settings/TuneSettings.h"

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;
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
  // An edit that is not over keeps its copy; a program editing it goes on running.
  ~EditSession() override;

  // Opens the file; false when nothing could be opened (the session is then over).
  bool Open();
  // No window, program or watch left and no upload outstanding.
  bool Over() const { return closed_ && uploads_.isEmpty(); }
  // The upload asked for last (UploadRequested) runs as `id`; it ended, `failed` or not.
  void UploadStarted(int id);
  void UploadEnded(int id, bool failed);
  // The window the questions and the editor belong to from now on (none: their own windows).
  void SetOwner(QWidget* owner);
  const QString& RemotePath() const { return remotePath_; }
  const QString& LocalPath() const { return localPath_; }
  TFileEditor* Editor() const { return editor_; }

 signals:
  // The local copy changed: send it to the remote path.
  void UploadRequested(const QString& remotePath, const QString& localPath);
  // Over() became true.
  void Finished();

 private:
  bool OpenBuiltIn();
  bool OpenProgram();
  bool OpenDefaultApplication();
  // The built-in editor cannot show the file as it is: offer the program or the application.
  bool OfferOtherEditor();
  void ProgramEnded();
  // The copy differs from what the server has: ask (unless `ask` is false) and upload.
  void OfferUpload(bool ask);
  void UploadFailed();
  void Close();

  EditContext context_;
  QString remotePath_;
  QString localPath_;
  std::shared_ptr<QTemporaryDir> folder_;
  QByteArray serverBytes_;         // what the server holds, as far as this session knows
  QByteArray declinedBytes_;       // the copy as it was when the user chose not to upload it
  QByteArray requested_;           // the bytes of the upload asked for last
  QMap<int, QByteArray> uploads_;  // running uploads: run id, the bytes it sends
  QPointer<TFileEditor> editor_;
  int programEnd_ = -1;  // a pidfd that becomes readable when the editor program ends
  QSocketNotifier* programWatch_ = nullptr;
  QTimer* programPoll_ = nullptr;  // where there are no pidfds
  QFileSystemWatcher* watcher_ = nullptr;
  bool asking_ = false;
  bool closed_ = false;
  bool keepCopy_ = false;  // changes that did not reach the server: the folder stays
};

}  // namespace desktop
