#pragma once
// EditSession: one edit round trip of a downloaded remote file. The file sits alone in its own
// private folder (EditFolder, with the record of where it came from); it opens in the configured program (started on
// its own: program, its split parameters and the path; no shell; never stopped by us), in the desktop's default
// application (only for the files MayOpenWithDefaultApplication lets through; its saves seen by a
// file watch) or in the built-in TFileEditor (a file it cannot show as it is goes to the program or the application
// instead, after a question; so does a file too large for it). A copy whose bytes differ from what
// the server holds is offered for upload (the built-in editor's Save uploads at once). Before each
// upload the server's version is looked at again (ServerStateWanted): when someone else changed the
// file since, the user chooses between replacing it, keeping both (the copy goes under a free name
// beside it) and not uploading. One upload runs at a time; a save meanwhile follows it: each upload
// reads a copy of the bytes it was checked with (UploadCopyPath), which that save leaves alone. The
// folder goes only when the session is over and its last upload reached the server; an upload that
// failed or was not made leaves the copy where it is, says where, and may be tried again.
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "desktop/explorer/KeptEdits.h"
#include "engine/settings/TuneSettings.h"
#include "engine/transports/BaseTransport.h"

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;
class QWidget;

namespace desktop {

class TFileEditor;

// How a file is opened, from the editor options and the file.
enum class EditWith { BuiltInEditor, ConfiguredProgram, DefaultApplication };
EditWith ChooseEditor(const settings::TuneSettings& options, const QString& localPath);

// Files larger than this go to the editor program (or the default application): the built-in
// editor holds the whole text in memory and would keep the window busy.
inline constexpr qint64 kBuiltInEditorLimit = 10 * 1024 * 1024;

struct EditContext {
  settings::TuneSettings options;
  QString languageFile;  // "fileeditor" texts
  QString settingsFile;  // the file_editor section (window placement)
  bool serviceMode = false;
  QWidget* owner = nullptr;
  profiles::CustomFtpServer server;  // the server and user the file came from (its record names them)
};

class EditSession : public QObject {
  Q_OBJECT
 public:
  EditSession(EditContext context, QString remotePath, QString localPath, std::shared_ptr<EditFolder> folder);
  // An edit that is not over keeps its copy (with the built-in editor's unsaved text); a program
  // editing it goes on running.
  ~EditSession() override;

  // Opens the file; false when nothing could be opened (the session is then over and its folder goes).
  bool Open();
  // A copy kept by an earlier run of the program, with the server's version it saw then: uploads it
  // (after the same check as every upload) without opening it.
  void Resume(const RemoteFileState& seen);
  // No window, program or watch left and no upload or check outstanding.
  bool Over() const { return closed_ && uploads_.isEmpty() && !checking_ && !queued_; }
  // Still open in the built-in editor or a program (not the default application, whose end nobody sees).
  bool InEditor() const { return !closed_ && !watcher_; }
  // Edits of the whole program still open in the built-in editor or a program.
  static int OpenInEditorCount();
  // Brings the built-in editor to the front; false when the file is open elsewhere.
  bool Raise();
  // The server's version, as asked for by ServerStateWanted.
  void ServerStateKnown(const RemoteFileState& state);
  // The upload asked for last (UploadRequested) runs as `id`; it ended, `failed` (and `why`) or not.
  void UploadStarted(int id);
  void UploadEnded(int id, bool failed, const TransportFailure& why = {});
  // The window the questions and the editor belong to from now on (none: their own windows).
  void SetOwner(QWidget* owner);
  const QString& RemotePath() const { return remotePath_; }
  const profiles::CustomFtpServer& Server() const { return context_.server; }
  const QString& LocalPath() const { return localPath_; }
  TFileEditor* Editor() const { return editor_; }
  // The changes are only in the copy, which stays (an upload failed or was not made).
  bool KeepsCopy() const { return keepCopy_; }
  // Why they did not reach the server, as the user was told (empty when not told).
  const QString& NotUploadedBecause() const { return notUploadedBecause_; }

 signals:
  // The local copy changed and the server's version was checked: send `uploadCopy` (the copy's
  // bytes as checked) to the remote path.
  void UploadRequested(const QString& remotePath, const QString& uploadCopy);
  // Look at the remote file: ServerStateKnown with the answer.
  void ServerStateWanted(const QString& remotePath);
  // Over() became true.
  void Finished();

 private:
  bool OpenBuiltIn();
  bool OpenProgram();
  bool OpenDefaultApplication();
  // The built-in editor cannot show the file as it is: offer the program or the application.
  bool OfferOtherEditor();
  void ProgramEnded();
  // The built-in editor would hold a file this large: offer the program or the application.
  bool OfferOtherEditorForSize();
  bool OfferEditor(const QString& why);
  // The copy differs from what the server has: ask (unless `ask` is false), check the server, upload.
  void OfferUpload(bool ask);
  void LookAtServer();
  // Someone else changed the file: replace it, keep both (true, remotePath_ is then a free name) or neither.
  bool ResolveChangeOnServer(const RemoteFileState& now);
  // Asks whether to upload where the two looks could not be compared: true to upload.
  bool UploadWithoutComparison();
  // The changes stay in the copy only: the folder and its record stay; Save tries again.
  void KeepChanges();
  void UploadFailed(const TransportFailure& why);
  // Writes the bytes of the upload asked for where its run reads them; false (`why` says why) when
  // they cannot be written.
  bool WriteUploadCopy(TransportFailure& why);
  void WriteRecord();
  QWidget* QuestionOwner() const;
  void Close();

  EditContext context_;
  QString remotePath_;
  QString localPath_;
  std::shared_ptr<EditFolder> folder_;
  RemoteFileState seen_;           // the server's version as this session last saw it
  bool looking_ = false;           // a look at the server runs
  bool lookIsCheck_ = false;       // ... for an upload (else for the version the edit starts from)
  bool checking_ = false;          // an upload waits for the look
  bool queued_ = false;            // a save waits for the upload that runs
  QByteArray checked_;             // the bytes of the upload that waits for the look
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
  QString notUploadedBecause_;
};

}  // namespace desktop
