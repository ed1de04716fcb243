#pragma once
// The folders of the explorer's edits and the copies they keep. Each edit downloads into a private
// folder of its own under the user's data folder ("edits/"), not the temp folder, which may be
// emptied at boot. Beside the copy lies a record of where it came from (server, user, remote path
// and the server's version as the edit last saw it; never a password). A copy whose changes did
// not reach the server stays with its record and is listed at the next start (Retry, Remove).
#include <QList>
#include <QString>
#include <memory>

#include "desktop/explorer/RemoteFileProbe.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop {

// "edits/" in the user's own data folder.
QString DefaultEditsFolder();

// Removes what an edit made in its folder (the copy named `copyName`, the record and the copy an
// upload read), then the folder once nothing else is in it: a file someone else put there stays,
// and so does its folder.
void RemoveEditFolder(const QString& folder, const QString& copyName);

// What an upload of the copy at `localPath` reads: the bytes it sends, in a file of their own
// (the same name, in a folder of the edit's folder), so that a save while it runs changes the
// copy and never what goes to the server.
QString UploadCopyPath(const QString& localPath);
// Removes that file, and its folder once empty.
void RemoveUploadCopy(const QString& localPath);

// One edit's private folder: what the edit made in it goes when the last holder lets it go,
// unless told to stay.
class EditFolder {
 public:
  // A fresh folder (0700) under `parent` (made when missing); isValid() says whether it could be.
  static std::shared_ptr<EditFolder> Create(const QString& parent);
  // A folder kept by an earlier edit, holding the copy `copyName`.
  static std::shared_ptr<EditFolder> Adopt(const QString& path, const QString& copyName);
  ~EditFolder();
  EditFolder(const EditFolder&) = delete;
  EditFolder& operator=(const EditFolder&) = delete;

  bool isValid() const { return !path_.isEmpty(); }
  const QString& path() const { return path_; }
  void setAutoRemove(bool remove) { autoRemove_ = remove; }
  // The name of the copy the edit downloads into the folder.
  void setCopyName(const QString& name) { copyName_ = name; }

 private:
  explicit EditFolder(QString path) : path_(std::move(path)) {}
  QString path_;
  QString copyName_;
  bool autoRemove_ = true;
};

// Where an edit's copy came from, as its record keeps it.
struct KeptEdit {
  QString folder;      // the edit's private folder
  QString localPath;   // the copy
  QString remotePath;  // where its saves go
  int protocol = 0;
  QString host;
  int port = 0;
  QString user;
  RemoteFileState seen;  // the server's version as the edit last saw it
  // The same server and user as `profile`.
  bool SameServer(const profiles::CustomFtpServer& profile) const;
  // "remote path (user@host)".
  QString Title() const;
};

KeptEdit KeptEditFor(const profiles::CustomFtpServer& profile, const QString& remotePath, const QString& localPath);
// Writes the record into the edit's folder (beside the copy); false when it could not.
bool WriteKeptEdit(const KeptEdit& edit);
// The kept copies under `editsFolder`, oldest first: every folder that still holds a copy.
QList<KeptEdit> ListKeptEdits(const QString& editsFolder);

}  // namespace desktop
