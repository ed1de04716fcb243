#pragma once
// The remote list's rows: TRemoteListModel shows one listing as the worker shared it (the parent
// row ".." first, then the entries in the explorer's order, which the worker worked out), with
// nothing kept per row: each row's texts are made when the view asks for them, so a folder of a
// million entries costs the window no more than the listing itself.
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "desktop/explorer/SynaThread.h"
#include "desktop/explorer/TransferCommands.h"

namespace desktop::explorer {

class TRemoteListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kName, kType, kSize, kModified, kAttributes, kColumns };

  explicit TRemoteListModel(QObject* parent = nullptr);
  ~TRemoteListModel() override;

  // Replaces every row, without a pass over the rows: the first kSliceRows at once, the rest in
  // slices a few milliseconds apart, so that the view takes in a big folder while the window goes
  // on answering. A null listing leaves the list empty. The listing replaced is freed on another
  // thread.
  void SetListing(RemoteListingPtr listing);
  void Clear() { SetListing(nullptr); }
  void SetTypeTexts(const QString& folderText, const QString& fileText);
  // The locale sizes and times are shown in (the interface language's).
  void SetLocale(const QLocale& locale);

  // Row 0 is "..", when the list is not empty.
  QString Name(int row) const;   // exactly as listed
  bool IsFolder(int row) const;  // ".." and folders; the sort and every command use this
  QString Permissions(int row) const;
  // The listed names an upload of a local copy may go back to (TransferCommands.h): those that are
  // not UTF-8 and any that reads as one of them. One pass over the names' bytes: a big folder's
  // other names are neither converted nor copied.
  QList<RemoteRow> NamesAnUploadMayMeet() const;
  QString Text(int row, int column) const;
  // The first row from `from` on, going round to row 0 after the last, whose shown name starts
  // with `typed` regardless of case; -1 when none does. The names are read as the listing holds
  // them: a search through a million rows makes a text only of the few names the bytes cannot
  // answer for.
  int FindRow(const QString& typed, int from) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;

  static constexpr int kSliceRows = 50000;  // rows handed to the view at a time

 signals:
  void ListingFilled();  // every row of the listing is in

 private:
  void AddSlice();
  // The listing's index of the entry on `row`; -1 for the parent row and rows out of range.
  int64_t Entry(int row) const;
  QIcon IconFor(int row) const;

  RemoteListingPtr listing_;
  int shown_ = 0;  // the listing's entries in the list so far
  QTimer sliceTimer_;
  QString folderText_ = QStringLiteral("Folder"), fileText_ = QStringLiteral("File");
  QString titles_[kColumns];
  QLocale locale_;
  mutable QHash<QString, QIcon> icons_;  // by file-name suffix
  QIcon folderIcon_;
};

// The remote list's view: a table that looks and answers like a list in report view (whole rows,
// no grid, Home and End go to the first and the last row, Left and Right scroll, Tab leaves it).
// A table rather than a tree: it keeps no item per row, so that a million rows cost it a few
// megabytes and each slice of them a moment. Typing goes to the next row whose name starts with
// the typed text, as in any item view, but finds it with the model's FindRow.
class TRemoteListView : public QTableView {
  Q_OBJECT
 public:
  explicit TRemoteListView(QWidget* parent = nullptr);

  void keyboardSearch(const QString& search) override;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void changeEvent(QEvent* event) override;

 private:
  void FitRowHeight();  // one text line and a small icon

  QString typed_;             // the characters typed within the keyboard input interval
  QElapsedTimer typedTimer_;  // since the last of them
};

// The order the list shows a listing's entries in, as entry indexes: folders, then files, each
// group by name as CompareRows orders names (equal names in the listing's order). Made on the
// worker's thread, so that sorting a million entries never holds up the window; sorted in runs of
// `runEntries`, then merged, so that the sort's keys of one run at a time are held beside the
// listing, not those of every entry.
std::vector<uint32_t> RowOrder(const TransportListing& entries, size_t runEntries = 65536);

// A listing time as the list shows it in `locale`: the time alone when the value is under one day,
// the date alone when it has no time of day, else both.
QString ListingTimeText(const platform::DateTime& time, const QLocale& locale);

}  // namespace desktop::explorer
