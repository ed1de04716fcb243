#pragma once
// The explorer's transfer commands turned into name pairs: the context-menu downloads, Edit,
// Upload > File... and Folder..., and the toolbar's Upload and Download (with their "ALL" questions
// and refusals). Nothing here transfers or shows anything: each command gives a TransferPlan that
// the window shows (refusal) or starts (ExplorerTransfers).
//
// Remote names use "/", local names "/" too; a name ending in "/*" stands for a folder with
// everything below it. A name that crosses from one side to the other becomes a path there only
// as one plain component (no "/", "\", "..", NUL or control character) and, for a file, only when
// it holds no "*" or "?" (the runner would read those as a mask and take other files): otherwise
// the command is refused.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace desktop {

// One transfer: RemoteNames[i] pairs with LocalNames[i]; Upload: local to remote.
struct TransferRequest {
  QStringList RemoteNames;
  QStringList LocalNames;
  bool Upload = false;
};

// A selected row of the remote list, in list order. Its exact listed name (as RemoteText holds
// it); ".." is a folder.
struct RemoteRow {
  QString name;
  bool folder = false;
};

// A selected entry of the local pane: its full path and whether a file of that path exists.
struct LocalEntry {
  QString path;
  bool file = false;
};

// What a command asks for.
struct TransferPlan {
  TransferRequest request;
  QString refusal;                   // not empty: tell the user (detail "Error!") and start nothing
  bool cancelled = false;            // the user answered Cancel; nothing to do
  QStringList localFoldersToCreate;  // made (one level) before the start; failures are reported
  QString remoteFolderToCreate;      // Upload > Folder...: made on the server before the start
  QStringList renamedLocally;        // remote names not UTF-8: the readable local names they get
  // A plan with no pair starts nothing.
  bool Startable() const { return refusal.isEmpty() && !cancelled && !request.RemoteNames.isEmpty(); }
};

// Asks an "ALL" question (OK / Cancel); true on OK.
using ConfirmAll = std::function<bool(const QString& question)>;

// A listed name that may become one path component on the other side.
bool IsPlainName(const QString& name);

// Joins with one "/" between the parts (a part that ends in "/" gets no second one) and reduces
// any doubled "/" to one.
QString JoinRemote(const QString& folder, const QString& name);
QString JoinLocal(const QString& folder, const QString& name);

// Download to > Desktop / Folder... and Edit: the selected rows of `remoteFolder` into `localFolder`.
TransferPlan DownloadSelected(const QString& localFolder, const QString& remoteFolder,
                              const QList<RemoteRow>& selected);
// The uploads take the names listed in the current remote folder (`listed`, as RemoteText holds
// them; those that are not UTF-8 and those that read as one of them are enough): a local file or
// folder whose name is the readable local name of a listed file or folder (the same kind) that is
// not UTF-8 (the copy a download made) goes back to that name's bytes, unless a listed name is the
// local name itself or two listed names of its kind read alike.

// Upload > File...: the chosen file into the current remote folder.
TransferPlan UploadFile(const QString& remoteFolder, const QString& file, const QList<RemoteRow>& listed = {});
// Upload > Folder...: `picked` (a local folder) into the current remote folder, or into the first
// selected row when that is a folder.
TransferPlan UploadFolder(const QString& remoteFolder, const QList<RemoteRow>& selected, const QString& picked,
                          const QList<RemoteRow>& listed = {});
// The toolbar's Upload: the selected local entries, or (asked) the whole current local folder.
TransferPlan UploadButton(const QString& remoteFolder, const QList<RemoteRow>& selectedRemote,
                          const QString& localFolder, const QList<LocalEntry>& selectedLocal, const ConfirmAll& confirm,
                          const QList<RemoteRow>& listed = {});
// The toolbar's Download: the selected remote rows, or (asked) the whole current remote folder.
TransferPlan DownloadButton(const QString& remoteHost, const QString& remoteFolder,
                            const QList<RemoteRow>& selectedRemote, const QString& localFolder,
                            const QList<LocalEntry>& selectedLocal, const ConfirmAll& confirm);

}  // namespace desktop
