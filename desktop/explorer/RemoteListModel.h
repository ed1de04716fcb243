#pragma once
// The remote list's rows: TRemoteListModel shows one listing copied by the worker (the parent row
// ".." first, then the entries in the listing's order) without an item object per row, and
// TRemoteSortProxy puts them in the explorer's order.
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QLocale>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <vector>

#include "desktop/explorer/SynaThread.h"

namespace desktop::explorer {

class TRemoteListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kName, kType, kSize, kModified, kAttributes, kColumns };

  explicit TRemoteListModel(QObject* parent = nullptr);

  // Replaces every row in one reset; a null listing leaves the list empty.
  void SetListing(RemoteListingPtr listing);
  void Clear() { SetListing(nullptr); }
  void SetTypeTexts(const QString& folderText, const QString& fileText);
  // The locale sizes and times are shown in (the interface language's).
  void SetLocale(const QLocale& locale);

  // Row 0 is "..", when the list is not empty.
  QString Name(int row) const;  // exactly as listed
  // The same without a copy, for the sort; row must be valid.
  const QString& NameRef(int row) const;
  bool IsFolder(int row) const;  // ".." and folders; the sort and every command use this
  QString Permissions(int row) const;
  QString Text(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override;

 private:
  const TransportListingItem* Entry(int row) const;
  QIcon IconFor(int row) const;

  RemoteListingPtr listing_;
  QStringList names_;  // the entries' names as text, made once per listing
  QString folderText_ = QStringLiteral("Folder"), fileText_ = QStringLiteral("File");
  QString titles_[kColumns];
  QLocale locale_;
  mutable QHash<QString, QIcon> icons_;  // by file-name suffix
  QIcon folderIcon_;
};

class TRemoteSortProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit TRemoteSortProxy(TRemoteListModel* source, QObject* parent = nullptr);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  TRemoteListModel* source_;
};

// A listing time as the list shows it in `locale`: the time alone when the value is under one day,
// the date alone when it has no time of day, else both.
QString ListingTimeText(const platform::DateTime& time, const QLocale& locale);

}  // namespace desktop::explorer
