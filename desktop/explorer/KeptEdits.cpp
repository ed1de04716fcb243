/*
 * Gives each edit of a remote file a folder of its own and keeps a JSON record there of where the
 * copy came from. EditFolder makes or adopts the folder, and its destructor passes the cleanup to
 * RemoveEditFolder unless autoRemove_ was switched off. KeptEditFor fills a record from a server
 * profile, WriteKeptEdit stores it beside the copy, and ListKeptEdits reads the folders back,
 * checking the names and paths it finds. Cleanup deletes by known name and then tries rmdir, so a
 * folder holding something else survives.
 */
#include "desktop/explorer/KeptEdits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>

#include "desktop/explorer/RemoteNames.h"
#include "platform/Folders.h"

namespace desktop {
namespace {

const QString kRecordName = QStringLiteral(".edit-record.json");

// The folder of the copy an upload reads, in the edit's folder: never the name of the edit's copy.
QString UploadFolderName(const QString& copyName) {
  // A file and a folder cannot share one name: a copy that is itself called ".upload" gets the
  // folder ".upload-2", any other copy gets ".upload".
  const QString name = QStringLiteral(".upload");
  return copyName == name ? name + QStringLiteral("-2") : name;
}

QJsonObject ToJson(const KeptEdit& edit) {
  // Only the copy's file name is stored, and ListKeptEdits joins it to the folder it found the
  // record in. The size goes as text because a number held as a double is exact only up to 2^53.
  QJsonObject json{{"copy", QFileInfo(edit.localPath).fileName()},
                   {"remote_path", ReadableName(edit.remotePath)},
                   {"protocol", edit.protocol},
                   {"host", edit.host},
                   {"port", edit.port},
                   {"user", edit.user},
                   {"seen_known", edit.seen.known},
                   {"seen_exists", edit.seen.exists},
                   {"seen_size", QString::number(edit.seen.size)},
                   {"seen_time", edit.seen.time}};
  // JSON text cannot hold a name's bytes that are not UTF-8: the path's bytes go beside it.
  if (HasForeignBytes(edit.remotePath))
    json.insert("remote_path_bytes",
                QString::fromLatin1(QByteArray::fromStdString(RemoteBytes(edit.remotePath)).toHex()));
  return json;
}

// The copy in a folder without a record: its only file.
QString OnlyFile(const QString& folder) {
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  QStringList copies;
  for (const QFileInfo& file : files)
    if (file.fileName() != kRecordName) copies << file.absoluteFilePath();
  // With two or more candidates nothing tells which one is the copy, so the result is empty, as it
  // is for none.
  return copies.size() == 1 ? copies.first() : QString();
}

}  // namespace

QString DefaultEditsFolder() { return QString::fromStdString(platform::UserDataFolder()) + QStringLiteral("edits/"); }

std::shared_ptr<EditFolder> EditFolder::Create(const QString& parent) {
  // Failure is an EditFolder with an empty path, not a null pointer, so callers test isValid().
  if (!QDir().mkpath(parent)) return std::shared_ptr<EditFolder>(new EditFolder(QString()));
  QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QTemporaryDir made(QDir(parent).filePath(QStringLiteral("edit-XXXXXX")));  // 0700
  // Otherwise QTemporaryDir would delete the folder at the end of this function. From here on
  // ~EditFolder decides about it.
  made.setAutoRemove(false);
  return std::shared_ptr<EditFolder>(new EditFolder(made.isValid() ? made.path() : QString()));
}

std::shared_ptr<EditFolder> EditFolder::Adopt(const QString& path, const QString& copyName) {
  auto folder = std::shared_ptr<EditFolder>(new EditFolder(path));
  folder->setCopyName(copyName);
  return folder;
}

EditFolder::~EditFolder() {
  // The isValid() test matters: a QDir of an empty path means the current directory, and the
  // removal would work there.
  if (autoRemove_ && isValid()) RemoveEditFolder(path_, copyName_);
}

void RemoveEditFolder(const QString& folder, const QString& copyName) {
  QDir dir(folder);
  // A name with a slash could lead out of the folder, so it deletes nothing; the record and the
  // empty folder may still go.
  if (!copyName.isEmpty() && !copyName.contains(QLatin1Char('/'))) {
    dir.remove(copyName);
    RemoveUploadCopy(dir.filePath(copyName));  // left by an upload cut off
  }
  dir.remove(kRecordName);
  QDir().rmdir(folder);  // only when empty
}

QString UploadCopyPath(const QString& localPath) {
  const QFileInfo copy(localPath);
  // For "/e/edit-a/notes.txt" this gives "/e/edit-a/.upload/notes.txt". The path is only computed;
  // no folder is made here.
  return QDir(copy.absolutePath()).filePath(UploadFolderName(copy.fileName()) + QLatin1Char('/') + copy.fileName());
}

void RemoveUploadCopy(const QString& localPath) {
  const QString path = UploadCopyPath(localPath);
  QFile::remove(path);
  QDir().rmdir(QFileInfo(path).absolutePath());  // only when empty
}

bool KeptEdit::SameServer(const profiles::CustomFtpServer& profile) const {
  return profile.protocol_type == protocol && QString::fromStdString(profile.server_ip) == host &&
         profile.server_port == port && QString::fromStdString(profile.server_user_name) == user;
}

QString KeptEdit::Title() const { return QStringLiteral("%1 (%2@%3)").arg(ShownName(remotePath), user, host); }

KeptEdit KeptEditFor(const profiles::CustomFtpServer& profile, const QString& remotePath, const QString& localPath) {
  KeptEdit edit;
  // The folder is taken from localPath, so the copy must lie directly in the edit's folder. The
  // field seen keeps its default, as a profile says nothing of the server's version.
  edit.folder = QFileInfo(localPath).absolutePath();
  edit.localPath = localPath;
  edit.remotePath = remotePath;
  edit.protocol = profile.protocol_type;
  edit.host = QString::fromStdString(profile.server_ip);
  edit.port = profile.server_port;
  edit.user = QString::fromStdString(profile.server_user_name);
  return edit;
}

bool WriteKeptEdit(const KeptEdit& edit) {
  // QSaveFile writes to a temporary file and replaces the record in commit(), so a failed write
  // leaves an earlier record whole. commit() also reports an error from write().
  QSaveFile file(QDir(edit.folder).filePath(kRecordName));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(ToJson(edit)).toJson());
  return file.commit();
}

QList<KeptEdit> ListKeptEdits(const QString& editsFolder) {
  QList<KeptEdit> kept;
  QFileInfoList folders = QDir(editsFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
  // A folder's time changes when an entry in it is made, removed or renamed, not when a file is
  // rewritten in place.
  std::sort(folders.begin(), folders.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
  for (const QFileInfo& folder : folders) {
    KeptEdit edit;
    edit.folder = folder.absoluteFilePath();
    QFile record(QDir(edit.folder).filePath(kRecordName));
    // A missing or unreadable record becomes an empty object: each field falls back to its default
    // and OnlyFile looks for the copy.
    const QJsonObject json =
        record.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(record.readAll()).object() : QJsonObject();
    const QString copy = json.value("copy").toString();
    // Only a plain name is taken from the record: the copy lies in the edit's own folder.
    edit.localPath = !copy.isEmpty() && !copy.contains('/') && copy != ".." ? QDir(edit.folder).filePath(copy)
                                                                            : OnlyFile(edit.folder);
    if (edit.localPath.isEmpty() || !QFileInfo(edit.localPath).isFile()) {
      // A folder without a usable copy is not listed, but it is deleted only when completely
      // empty. One that still holds a record or several files stays.
      if (QDir(edit.folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir().rmdir(edit.folder);  // nothing left to keep
      continue;
    }
    const QString bytes = json.value("remote_path_bytes").toString();
    // The hex form wins when present because it keeps the exact bytes: "2fe9" is a slash and the
    // byte E9, which is not UTF-8 by itself.
    edit.remotePath = bytes.isEmpty() ? json.value("remote_path").toString()
                                      : RemoteText(QByteArray::fromHex(bytes.toLatin1()).toStdString());
    // A path that could not have come from an edit is not sent anywhere: the copy may only be removed.
    if (!edit.remotePath.startsWith(QLatin1Char('/')) ||
        std::any_of(edit.remotePath.begin(), edit.remotePath.end(), [](QChar c) { return c.unicode() < 0x20; }))
      edit.remotePath.clear();
    edit.protocol = json.value("protocol").toInt();
    edit.host = json.value("host").toString();
    edit.port = json.value("port").toInt();
    edit.user = json.value("user").toString();
    edit.seen.known = json.value("seen_known").toBool();
    edit.seen.exists = json.value("seen_exists").toBool();
    edit.seen.size = json.value("seen_size").toString().toLongLong();
    edit.seen.time = json.value("seen_time").toString();
    kept << edit;
  }
  return kept;
}

}  // namespace desktop
