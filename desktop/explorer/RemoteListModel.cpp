#include "desktop/explorer/RemoteListModel.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <cmath>

#include "desktop/explorer/ExplorerPaths.h"
#include "desktop/explorer/RemoteNames.h"

namespace desktop::explorer {

QString ListingTimeText(const platform::DateTime& time, const QLocale& locale) {
  const platform::DateTimeParts parts = time.Decode();
  const QDate date(parts.year, parts.month, parts.day);
  const QTime clock(parts.hour, parts.minute, parts.second);
  const double value = time.Value();
  if (std::fabs(value) < 1.0) return locale.toString(clock, QLocale::ShortFormat);
  if (parts.hour == 0 && parts.minute == 0 && parts.second == 0 && parts.millisecond == 0)
    return locale.toString(date, QLocale::ShortFormat);
  return locale.toString(QDateTime(date, clock), QLocale::ShortFormat);
}

TRemoteListModel::TRemoteListModel(QObject* parent) : QAbstractTableModel(parent) {
  const char* titles[kColumns] = {"        Name", "Type", "Size", "Modified", "Attributes"};
  for (int i = 0; i < kColumns; ++i) titles_[i] = QString::fromLatin1(titles[i]);
  folderIcon_ = QFileIconProvider().icon(QFileIconProvider::Folder);
}

void TRemoteListModel::SetListing(RemoteListingPtr listing) {
  beginResetModel();
  listing_ = std::move(listing);
  names_.clear();
  if (listing_) {
    names_.reserve(static_cast<qsizetype>(listing_->entries.size()));
    for (const TransportListingItem& item : listing_->entries) names_.append(RemoteText(item.name));
  }
  endResetModel();
}

void TRemoteListModel::SetTypeTexts(const QString& folderText, const QString& fileText) {
  folderText_ = folderText;
  fileText_ = fileText;
  if (rowCount() > 0) emit dataChanged(index(0, kType), index(rowCount() - 1, kType));
}

void TRemoteListModel::SetLocale(const QLocale& locale) {
  locale_ = locale;
  if (rowCount() > 0) emit dataChanged(index(0, kSize), index(rowCount() - 1, kModified));
}

const TransportListingItem* TRemoteListModel::Entry(int row) const {
  if (!listing_ || row < 1 || row > static_cast<int>(listing_->entries.size())) return nullptr;
  return &listing_->entries[static_cast<size_t>(row - 1)];
}

QString TRemoteListModel::Name(int row) const {
  if (row == 0 && listing_) return QStringLiteral("..");
  return Entry(row) ? names_[row - 1] : QString();
}

const QString& TRemoteListModel::NameRef(int row) const {
  static const QString parent = QStringLiteral("..");
  return row == 0 ? parent : names_[row - 1];
}

bool TRemoteListModel::IsFolder(int row) const {
  if (row == 0) return true;
  const TransportListingItem* entry = Entry(row);
  return entry && entry->is_dir;
}

QString TRemoteListModel::Permissions(int row) const {
  const TransportListingItem* entry = Entry(row);
  return entry ? QString::fromStdString(entry->permissions) : QString();
}

QString TRemoteListModel::Text(int row, int column) const {
  const TransportListingItem* entry = Entry(row);
  switch (column) {
    case kName: return ReadableName(Name(row));
    case kType: return IsFolder(row) ? folderText_ : fileText_;
    case kSize: return (entry && !entry->is_dir) ? locale_.toString(static_cast<qlonglong>(entry->size)) : QString();
    case kModified: return entry ? ListingTimeText(entry->time, locale_) : QString();
    case kAttributes: return entry ? QString::fromStdString(entry->permissions) : QString();
    default: return {};
  }
}

int TRemoteListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !listing_) return 0;
  return static_cast<int>(listing_->entries.size()) + 1;
}

int TRemoteListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QIcon TRemoteListModel::IconFor(int row) const {
  if (IsFolder(row)) return folderIcon_;
  // By name alone: the local disk is never looked at.
  const QString suffix = QFileInfo(Name(row)).suffix().toLower();
  auto found = icons_.constFind(suffix);
  if (found != icons_.constEnd()) return *found;
  static const QMimeDatabase mime;
  const QMimeType type = mime.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
  return icons_.insert(suffix, icon).value();
}

QVariant TRemoteListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole: return Text(index.row(), index.column());
    case Qt::DecorationRole: return index.column() == kName ? QVariant(IconFor(index.row())) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == kSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default: return {};
  }
}

QVariant TRemoteListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return titles_[section];
  if (role == Qt::TextAlignmentRole && section == kSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

bool TRemoteListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns || role != Qt::EditRole) return false;
  titles_[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

TRemoteSortProxy::TRemoteSortProxy(TRemoteListModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(source);
}

bool TRemoteSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const int a = left.row(), b = right.row();
  return CompareRows(source_->NameRef(a), source_->IsFolder(a), source_->NameRef(b), source_->IsFolder(b)) < 0;
}

}  // namespace desktop::explorer
