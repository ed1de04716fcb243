#pragma once
// The local pane's file list: one folder's entries, read by their bytes (LocalEntries.h) so that
// every name is listed, shown as the remote list shows names (ShownName), and held as RemoteText
// holds them so that each command reaches the entry's own bytes. The folder is read, sorted and
// watched on a thread of its own; the rows come to the GUI thread by a queued call, and a later
// read of the same folder changes only the rows that changed (the selection stays). The GUI thread
// never waits for a reader: one no longer wanted is told to stop and left to end by itself (a
// folder on a hung mount may hold it), and what it still sends is dropped.
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace desktop::explorer {

class TLocalListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kName, kSize, kType, kModified, kColumns };

  // One row; the type text is the file's type by its name (or empty for a folder).
  struct Row {
    QString name;  // as RemoteText holds it
    bool folder = false;
    int64_t size = 0;
    int64_t modifiedMs = 0;
    QString type;  // the file type's description, by the name
    QString mime;  // the file type, by the name
  };

  explicit TLocalListModel(QObject* parent = nullptr);
  ~TLocalListModel() override;

  // Lists `folder` (a path held as RemoteText holds names) and watches it; the rows come once read
  // (FolderRead). The same folder again reads it again.
  void SetFolder(const QString& folder);
  QString Folder() const { return folder_; }

  QString Name(int row) const;  // as held: RemoteBytes gives its bytes
  QString Path(int row) const;
  bool IsFolder(int row) const;
  int RowOf(const QString& name) const;  // -1 when not listed

  // Makes the folder `name` in the listed folder and lists it; its row, or -1 with errno.
  int MakeFolder(const QString& name);

  // Column titles (Name, Size, Type, Modified) and the type shown for folders; empty: the defaults.
  void SetTexts(const QStringList& headers, const QString& folderType);
  void SetLocale(const QLocale& locale);  // the locale sizes and times are shown in
  void SetThumbnails(bool shown);         // pictures as their own icons

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The name column's edit renames the entry: the user edits the shown name, and the characters he
  // left alone keep their bytes (EditedName). A name already there is never replaced.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

  static constexpr int kThumbnailSize = 96;

 signals:
  void FolderRead();  // the rows of the folder set last are in
  // A rename in place failed; the shown names and the reason.
  void RenameFailed(const QString& shownName, const QString& newShownName, const QString& reason);

 private:
  struct Mailbox;
  void Read();
  void TakeRows(uint64_t generation, std::vector<Row> rows, int column, Qt::SortOrder order);
  void MergeRows(std::vector<Row> fresh);  // the listed folder read again
  void StopReader();
  void SortRows();
  QIcon IconFor(const Row& row) const;
  QIcon Thumbnail(const Row& row) const;

  QString folder_;
  std::vector<Row> rows_;
  uint64_t generation_ = 0;  // of the folder set last: rows read for an earlier one are dropped
  int sortColumn_ = kName;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  QStringList headers_;
  QString folderType_;
  QLocale locale_;
  bool thumbnails_ = false;
  QIcon folderIcon_, fileIcon_;
  mutable QHash<QString, QIcon> icons_;           // by file type
  mutable QHash<QString, QIcon> thumbnailCache_;  // by path, time and size
  std::shared_ptr<Mailbox> mailbox_;              // the readers' way back to this model
  std::jthread reader_;                           // reads and watches folder_
};

}  // namespace desktop::explorer
