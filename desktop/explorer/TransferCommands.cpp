#include "desktop/explorer/TransferCommands.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include "desktop/explorer/LocalEntries.h"
#include "desktop/explorer/RemoteNames.h"

namespace desktop {
namespace {

const QString kDestinationParent = QStringLiteral("Destination path .. not allowed!");
const QString kMultipleDestination = QStringLiteral("Multiple destination not allowed!");
const QString kSourceParent = QStringLiteral("Source .. not allowed!");
const QString kDestinationMissing = QStringLiteral("Destination not allowed!");

QString JoinWithSlash(const QString& folder, const QString& name) {
  QString joined = folder;
  if (!joined.endsWith(QLatin1Char('/'))) joined += QLatin1Char('/');
  joined += name;
  while (joined.contains(QLatin1String("//"))) joined.replace(QLatin1String("//"), QLatin1String("/"));
  return joined;
}

// A remote or local name shown as the lists show it: its controls written out.
QString NameRefusal(const QString& name) { return QStringLiteral("Name not allowed: ") + ShownName(name); }

bool HasWildcard(const QString& name) { return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')); }

// A file name that the runner can name exactly on the other side.
bool IsExactFileName(const QString& name) { return IsPlainName(name) && !HasWildcard(name); }

// The last component of a path ("" for the root).
QString LastComponent(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (path == QLatin1String("/")) return {};
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileNameOf(const QString& path) { return LastComponent(path); }

void AddPair(TransferPlan& plan, const QString& remote, const QString& local) {
  plan.request.RemoteNames << remote;
  plan.request.LocalNames << local;
}

TransferPlan Refused(const QString& text) {
  TransferPlan plan;
  plan.refusal = text;
  return plan;
}

// The local name of a remote row: its readable form. A name whose bytes are not UTF-8 is noted,
// to be told to the user: local names here are UTF-8 text.
QString LocalNameOf(TransferPlan& plan, const QString& remoteName) {
  const QString local = ReadableName(remoteName);
  if (HasForeignBytes(remoteName)) plan.renamedLocally << local;
  return local;
}

// The names listed in an upload's target folder, looked up by a local name: made once per
// command, so that many local entries against many listed names cost one pass over the names.
class ListedNames {
 public:
  ListedNames() = default;
  explicit ListedNames(const QList<RemoteRow>& listed) {
    for (const RemoteRow& row : listed) {
      asListed_.insert(row.name);
      if (!HasForeignBytes(row.name)) continue;
      QHash<QString, QString>& byReadable = row.folder ? folders_ : files_;
      const QString readable = ReadableName(row.name);
      // Two names that read alike: neither is guessed (an empty name marks it).
      byReadable.insert(readable, byReadable.contains(readable) ? QString() : row.name);
    }
  }

  // The name a local file or folder takes there: its own, or the listed name of its kind that is
  // not UTF-8 whose readable local name it is (see TransferCommands.h).
  QString NameOf(const QString& localName, bool folder) const {
    if (asListed_.contains(localName)) return localName;
    const QString found = (folder ? folders_ : files_).value(localName);
    return found.isEmpty() ? localName : found;
  }

 private:
  QSet<QString> asListed_;
  QHash<QString, QString> files_, folders_;  // by readable name
};

// The remote side of a local file uploaded into `folder`: `ownName` (the folder, or its "*") when
// the file keeps its own name, else the listed name it goes back to.
QString UploadTarget(const QString& folder, const QString& ownName, const QString& fileName,
                     const ListedNames& listed) {
  const QString name = listed.NameOf(fileName, false);
  return JoinWithSlash(folder, name == fileName ? ownName : name);
}

TransferPlan Cancelled() {
  TransferPlan plan;
  plan.cancelled = true;
  return plan;
}

}  // namespace

bool IsPlainName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u == u'/' || u == u'\\' || u < 32 || u == 127) return false;
  }
  return true;
}

QString JoinRemote(const QString& folder, const QString& name) { return JoinWithSlash(folder, name); }

QString JoinLocal(const QString& folder, const QString& name) { return JoinWithSlash(folder, name); }

TransferPlan DownloadSelected(const QString& localFolder, const QString& remoteFolder,
                              const QList<RemoteRow>& selected) {
  TransferPlan plan;
  for (const RemoteRow& row : selected) {
    if (row.name == QLatin1String("..") || row.name == QLatin1String(".")) continue;
    if (row.folder) {
      if (!IsPlainName(row.name)) return Refused(NameRefusal(row.name));
      const QString folder = JoinLocal(localFolder, LocalNameOf(plan, row.name));
      plan.localFoldersToCreate << folder;
      AddPair(plan, JoinRemote(JoinRemote(remoteFolder, row.name), QStringLiteral("*")),
              JoinLocal(folder, QStringLiteral("*")));
    } else {
      if (!IsExactFileName(row.name)) return Refused(NameRefusal(row.name));
      // A name that is not UTF-8 is given its local name; any other keeps its own.
      const QString local = HasForeignBytes(row.name) ? LocalNameOf(plan, row.name) : QStringLiteral("*");
      AddPair(plan, JoinRemote(remoteFolder, row.name), JoinLocal(localFolder, local));
    }
  }
  return plan;
}

TransferPlan UploadFile(const QString& remoteFolder, const QString& file, const QList<RemoteRow>& listed) {
  if (!IsExactFileName(FileNameOf(file))) return Refused(NameRefusal(FileNameOf(file)));
  TransferPlan plan;
  plan.request.Upload = true;
  AddPair(plan, UploadTarget(remoteFolder, QStringLiteral("*"), FileNameOf(file), ListedNames(listed)), file);
  return plan;
}

TransferPlan UploadFolder(const QString& remoteFolder, const QList<RemoteRow>& selected, const QString& picked,
                          const QList<RemoteRow>& listed) {
  TransferPlan plan;
  plan.request.Upload = true;
  QString target = remoteFolder;
  // Only the current folder's names are known.
  ListedNames targetNames(listed);
  if (!selected.isEmpty() && selected.first().folder) {
    target = JoinRemote(target, selected.first().name);
    targetNames = ListedNames();
  }
  if (explorer::IsLocalFolder(RemoteBytes(picked))) {
    const QString name = LastComponent(picked);
    if (!name.isEmpty()) {
      if (!IsPlainName(name)) return Refused(NameRefusal(name));
      target = JoinRemote(target, targetNames.NameOf(name, true));
      plan.remoteFolderToCreate = target;
    }
    AddPair(plan, JoinRemote(target, QStringLiteral("*")), JoinLocal(picked, QStringLiteral("*")));
    return plan;
  }
  if (!IsExactFileName(FileNameOf(picked))) return Refused(NameRefusal(FileNameOf(picked)));
  AddPair(plan, UploadTarget(target, QStringLiteral("*"), FileNameOf(picked), targetNames), picked);
  return plan;
}

TransferPlan UploadButton(const QString& remoteFolder, const QList<RemoteRow>& selectedRemote,
                          const QString& localFolder, const QList<LocalEntry>& selectedLocal, const ConfirmAll& confirm,
                          const QList<RemoteRow>& listed) {
  QString extraName;
  if (selectedLocal.isEmpty()) {
    if (!confirm(QStringLiteral("Upload ALL files and subfolders from\n\n") + ShownName(localFolder) +
                 QStringLiteral(" ?")))
      return Cancelled();
    extraName = LastComponent(localFolder);
  }

  // The target folder, ending in "/", and the names known to be listed there.
  QString target = JoinRemote(remoteFolder, QString());
  ListedNames targetNames(listed);
  if (selectedRemote.size() == 1) {
    const RemoteRow& row = selectedRemote.first();
    if (row.name == QLatin1String("..")) return Refused(kDestinationParent);
    if (row.folder) {
      target = JoinRemote(JoinRemote(remoteFolder, row.name), QString());
      targetNames = ListedNames();
    }
  } else if (selectedRemote.size() > 1) {
    for (const RemoteRow& row : selectedRemote)
      if (row.folder) return Refused(kMultipleDestination);
  }
  if (!extraName.isEmpty()) {
    if (!IsPlainName(extraName)) return Refused(NameRefusal(extraName));
    target = JoinRemote(JoinRemote(target, targetNames.NameOf(extraName, true)), QString());
    targetNames = ListedNames();
  }

  TransferPlan plan;
  plan.request.Upload = true;
  if (selectedLocal.isEmpty()) {
    AddPair(plan, target, JoinLocal(localFolder, QStringLiteral("*")));
    return plan;
  }
  for (const LocalEntry& entry : selectedLocal) {
    const QString name = FileNameOf(entry.path);
    if (entry.file) {
      if (!IsExactFileName(name)) return Refused(NameRefusal(name));
      AddPair(plan, UploadTarget(target, QString(), name, targetNames), entry.path);
    } else {
      if (!IsPlainName(name)) return Refused(NameRefusal(name));
      AddPair(plan, JoinRemote(JoinRemote(target, targetNames.NameOf(name, true)), QString()),
              JoinLocal(entry.path, QStringLiteral("*")));
    }
  }
  return plan;
}

TransferPlan DownloadButton(const QString& remoteHost, const QString& remoteFolder,
                            const QList<RemoteRow>& selectedRemote, const QString& localFolder,
                            const QList<LocalEntry>& selectedLocal, const ConfirmAll& confirm) {
  QString extraName;
  if (selectedRemote.size() == 1 && selectedRemote.first().name == QLatin1String("..")) return Refused(kSourceParent);
  if (selectedRemote.isEmpty()) {
    const QString where = JoinRemote(JoinRemote(remoteHost, remoteFolder), QString());
    if (!confirm(QStringLiteral("Download ALL files and subfolders from\n\n") + where + QStringLiteral(" ?")))
      return Cancelled();
    extraName = LastComponent(remoteFolder);
  }

  // The chosen local folder.
  QString target = localFolder;
  if (selectedLocal.size() == 1) {
    if (!selectedLocal.first().file) target = selectedLocal.first().path;
  } else if (selectedLocal.size() > 1) {
    for (const LocalEntry& entry : selectedLocal)
      if (!entry.file) return Refused(kMultipleDestination);
  }
  // The folder the user chose must exist; a subfolder for an ALL download is made by the runner.
  if (!explorer::IsLocalFolder(RemoteBytes(target))) return Refused(kDestinationMissing);
  if (!extraName.isEmpty()) {
    if (!IsPlainName(extraName)) return Refused(NameRefusal(extraName));
    target = JoinLocal(target, extraName);
  }

  TransferPlan plan;
  if (selectedRemote.isEmpty()) {
    AddPair(plan, JoinRemote(remoteFolder, QStringLiteral("*")), JoinLocal(target, QStringLiteral("*")));
    return plan;
  }
  for (const RemoteRow& row : selectedRemote) {
    if (row.name == QLatin1String("..") || row.name == QLatin1String(".")) continue;
    if (row.folder) {
      if (!IsPlainName(row.name)) return Refused(NameRefusal(row.name));
      AddPair(plan, JoinRemote(JoinRemote(remoteFolder, row.name), QStringLiteral("*")),
              JoinLocal(JoinLocal(target, LocalNameOf(plan, row.name)), QStringLiteral("*")));
    } else {
      if (!IsExactFileName(row.name)) return Refused(NameRefusal(row.name));
      AddPair(plan, JoinRemote(remoteFolder, row.name), JoinLocal(target, LocalNameOf(plan, row.name)));
    }
  }
  return plan;
}

}  // namespace desktop
