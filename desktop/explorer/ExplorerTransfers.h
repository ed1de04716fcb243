#pragma once
// ExplorerTransfers: the explorer's in-process transfers. Each request runs on its own
// TzeFTPClientThread (desktop mode, one one-file rule per name pair) with its own TCopyForm; after
// each file the explorer is told which side to refresh. An Edit download goes into a fresh private
// folder and, once complete, into an edit round trip (EditSession) whose changes go back to the
// same remote path. The GUI thread never waits on the network: the runners report by queued calls.
// The transfers belong to the program, not to the explorer window: when the window closes, its
// runs, their dialogs and its edits go on under the program's window (OutliveOwner).
//
//   ExplorerTransfers transfers(explorerWindow, settings);
//   connect(&transfers, &ExplorerTransfers::RefreshExplorer, ...);
//   transfers.StartPlan(DownloadButton(...), browsingProfile, false);
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/explorer/KeptEdits.h"
#include "desktop/explorer/RemoteFileProbe.h"
#include "desktop/explorer/TransferCommands.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/settings/TuneSettings.h"
#include "engine/transports/BaseTransport.h"

class QWidget;

namespace desktop {

class EditSession;
class TCopyForm;

// What the transfers take from the program.
struct TransferSettings {
  QString dataFolder;                  // ends in "/": trusted host keys
  QString userFolder;                  // ends in "/": the user's own settings.xml (the file editor's
                                       // place); empty: dataFolder
  std::vector<std::string> fileTypes;  // extensions sent as text (TMain::FileTypeList)
  settings::TuneSettings editor;       // UseDefaultEditor, UseSpecialEditor, SpecialEditor*
  QString languageFile;                // for the file editor's "fileeditor" texts
  QString editsFolder;                 // where edits keep their copies; empty: DefaultEditsFolder()
};

class ExplorerTransfers : public QObject {
  Q_OBJECT
 public:
  // `owner` owns the copy dialogs and the editors (the explorer window).
  ExplorerTransfers(QWidget* owner, TransferSettings settings, QObject* parent = nullptr);
  // Breaks off what still runs (the program ends); an edit that is not over keeps its copy.
  ~ExplorerTransfers() override;

  // The owner window closes: the runs go on, their dialogs and the edits' windows and questions now
  // belong to `programWindow` (none: windows of their own), and this object deletes itself once
  // nothing runs, waits or is being edited.
  void OutliveOwner(QWidget* programWindow);

  // Starts one run with `profile` (the copy the explorer browses with). With `edit`, a download
  // goes into a fresh private folder and opens for editing once complete. Returns the run's id, or
  // 0 when nothing started (a request without pairs).
  int Start(const TransferRequest& request, const profiles::CustomFtpServer& profile, bool edit);
  // A command's plan: its refusal shown, its local folders made (a failure is shown and nothing
  // starts), then Start. The remote folder of Upload > Folder... is the window's to make first.
  int StartPlan(const TransferPlan& plan, const profiles::CustomFtpServer& profile, bool edit);

  // A copy kept by an earlier run (ListKeptEdits) is uploaded to where it came from with `profile`
  // (the same server and user), after the check of the server's version; KeptEditEnded tells how
  // it ended.
  void ResumeKeptEdit(const KeptEdit& kept, const profiles::CustomFtpServer& profile);

  int RunningCount() const { return static_cast<int>(runs_.size()); }
  int EditCount() const { return static_cast<int>(sessions_.size()); }
  int WaitingCount() const;         // requests held back until the running runs end
  TCopyForm* Dialog(int id) const;  // the run's dialog while it exists
  const TransferSettings& Settings() const { return settings_; }

 signals:
  // After each file: the local side (a download) or the remote side (an upload) changed.
  void RefreshExplorer(bool localSide);
  // A run is over (its dialog closed, or left open on a failure).
  void RunFinished(int id, bool failed);
  // An edit round trip opened its file (in an editor window, a program or the default application).
  void EditStarted(const QString& remotePath, const QString& localPath);
  // The upload of the kept copy in `folder` (ResumeKeptEdit) is over: it reached the server and the
  // copy is gone, or the copy stays and `why` says why.
  void KeptEditEnded(const QString& folder, bool uploaded, const QString& why);

 private:
  struct Run;
  struct Waiting;
  friend class TransferRunHooks;
  // With `editSave`, the upload is an edit's save: to the file's own name, or it fails.
  int Start(const TransferRequest& request, const profiles::CustomFtpServer& profile, bool edit, bool editSave);
  int Launch(Waiting waiting);
  bool ClassWideValuesFree();
  void StartWaiting();
  void OnLogLine(int id, const QString& line);
  void OnProgress(int id, int percent);
  void OnTransferStarting(int id, const QString& source, const QString& target);
  void OnEditDownloaded(int id, const QString& remote, const QString& local, bool complete);
  void OnRunFinished(int id, bool failed, const TransportFailure& why);
  void TellEditNotOpened(const TransferRequest& request, const TransportFailure& why) const;
  // An error box (detail "Error!").
  void ShowError(const QString& text) const;
  void Cancel(int id);
  EditSession* AddSession(const QString& remote, const QString& local, std::shared_ptr<EditFolder> folder,
                          const profiles::CustomFtpServer& profile);
  void ForgetSession(EditSession* session);
  // An edit of `remotePath` on `profile`'s server that is open or on its way, in any explorer.
  static bool BeingEdited(const profiles::CustomFtpServer& profile, const QString& remotePath);
  void EndWhenIdle();

  QPointer<QWidget> owner_;
  TransferSettings settings_;
  int nextId_ = 1;
  std::map<int, std::unique_ptr<Run>> runs_;
  std::deque<Waiting> waiting_;  // held until the runner class's shared values may change
  std::vector<std::unique_ptr<EditSession>> sessions_;
  std::map<int, QPointer<EditSession>> editUploads_;  // running uploads of edits, by run id
  std::vector<QPointer<TCopyForm>> dialogs_;          // also those of ended runs left open on a failure
  bool ownerGone_ = false;
  RemoteFileProbe probe_;
};

}  // namespace desktop
