#pragma once
// The local pane's folder tree: the folders from "/" down, read by their bytes (LocalEntries.h) so
// that a folder whose name is not UTF-8 is there too, each shown as the file list shows it
// (ShownName) and held as RemoteText holds names. A folder's subfolders are read on a thread of
// their own when it is first expanded, and again each time it is expanded later; the folder the
// file list shows follows its changes (TakeSubfolders). Reads come to the GUI thread by a queued
// call. The GUI thread never waits for a read: a read on a hung mount holds its own thread alone,
// and what comes for a folder no longer in the tree is dropped.
#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/explorer/LocalEntries.h"

namespace desktop::explorer {

// How the tree reads a folder (ReadLocalFolder); a test puts one here that holds the read back.
extern std::function<bool(const std::string& folder, std::vector<LocalListEntry>& entries)> FolderTreeRead;

class TLocalFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TLocalFolderTreeModel(QObject* parent = nullptr);
  ~TLocalFolderTreeModel() override;

  // The row of the folder `path` (absolute, held as RemoteText holds names). Rows are made for it
  // and the folders above it where their parents are not read yet; no disk is touched.
  QModelIndex IndexOf(const QString& path);
  QString Path(const QModelIndex& index) const;  // held as RemoteText holds names
  // Reads the folder's subfolders again, when they were read before and no read is under way.
  void ReadAgain(const QModelIndex& index);
  // The subfolders of `path` as another read of it found them (the file list's, which follows the
  // folder it shows): a folder read before shows them, with no read of its own.
  void TakeSubfolders(const QString& path, std::vector<QString> names);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // A folder not read yet may have subfolders; one read has them when it shows them.
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;  // not read yet
  void fetchMore(const QModelIndex& parent) override;           // starts its read
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Node;
  struct Mailbox;
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOfNode(const Node* node) const;
  QString PathOf(const Node* node) const;
  Node* FindNode(const QString& path) const;  // null when the tree does not hold it
  void Read(Node* node);
  // The read of `path`: its subfolders' names in the shown order; `whole` when the folder could be
  // read to its end (else its rows stay as they are).
  void TakeFolders(const QString& path, const std::vector<QString>& names, bool whole);
  void Renumber(Node* node);

  std::unique_ptr<Node> root_;        // above "/", never shown
  std::shared_ptr<Mailbox> mailbox_;  // the readers' way back to this model
  QIcon driveIcon_, folderIcon_;
};

}  // namespace desktop::explorer
