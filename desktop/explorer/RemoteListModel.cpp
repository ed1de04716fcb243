#include "desktop/explorer/RemoteListModel.h"

#include <malloc.h>

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QStyle>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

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
  sliceTimer_.setInterval(5);
  connect(&sliceTimer_, &QTimer::timeout, this, &TRemoteListModel::AddSlice);
}

namespace {

// Frees a listing on a thread of the pool: letting a million entries go (their blocks, their
// names) would hold up the window's thread, and the memory is handed back to the system there too,
// so that the next listing of the folder does not come on top of what this one left.
void ReleaseElsewhere(RemoteListingPtr listing) {
  if (!listing) return;
  QThreadPool::globalInstance()->start([listing = std::move(listing)]() mutable {
    listing.reset();
    malloc_trim(0);
  });
}

// Hands back to the system, on a thread of the pool, what the view's growth left free: the view
// keeps a record per row, made again and again bigger as the slices come, and the blocks it left
// would otherwise stay the process's while the next listing of the folder is read.
void TrimElsewhere() {
  QThreadPool::globalInstance()->start([] { malloc_trim(0); });
}

}  // namespace

TRemoteListModel::~TRemoteListModel() { ReleaseElsewhere(std::move(listing_)); }

void TRemoteListModel::SetListing(RemoteListingPtr listing) {
  sliceTimer_.stop();
  beginResetModel();
  ReleaseElsewhere(std::exchange(listing_, std::move(listing)));
  shown_ = listing_ ? static_cast<int>(std::min<size_t>(listing_->order.size(), kSliceRows)) : 0;
  endResetModel();
  if (!listing_) return;
  if (static_cast<size_t>(shown_) < listing_->order.size())
    sliceTimer_.start();
  else
    emit ListingFilled();
}

void TRemoteListModel::AddSlice() {
  // The view takes a slice in at once; the pause between slices lets the window answer (input,
  // painting, Cancel) while a big folder fills.
  const int total = static_cast<int>(listing_->order.size());
  const int more = std::min(kSliceRows, total - shown_);
  beginInsertRows({}, shown_ + 1, shown_ + more);
  shown_ += more;
  endInsertRows();
  if (shown_ < total) return;
  sliceTimer_.stop();
  TrimElsewhere();
  emit ListingFilled();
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

int64_t TRemoteListModel::Entry(int row) const {
  if (!listing_ || row < 1 || row > shown_) return -1;
  return listing_->order[static_cast<size_t>(row - 1)];
}

QString TRemoteListModel::Name(int row) const {
  if (row == 0 && listing_) return QStringLiteral("..");
  const int64_t entry = Entry(row);
  return entry >= 0 ? RemoteText(listing_->entries.Name(entry)) : QString();
}

QList<RemoteRow> TRemoteListModel::NamesAnUploadMayMeet() const {
  if (!listing_) return {};
  const TransportListing& entries = listing_->entries;
  QList<RemoteRow> names;
  std::set<std::string, std::less<>> readable;  // UTF-8 bytes of the foreign names' readable forms
  for (size_t i = 0; i < entries.size(); ++i) {
    if (IsUtf8(entries.Name(i))) continue;
    names.append({RemoteText(entries.Name(i)), entries.IsDir(i)});
    readable.insert(ReadableName(names.back().name).toStdString());
  }
  if (names.isEmpty()) return {};
  for (size_t i = 0; i < entries.size(); ++i)
    if (readable.contains(entries.Name(i))) names.append({RemoteText(entries.Name(i)), entries.IsDir(i)});
  return names;
}

bool TRemoteListModel::IsFolder(int row) const {
  if (row == 0) return true;
  const int64_t entry = Entry(row);
  return entry >= 0 && listing_->entries.IsDir(entry);
}

QString TRemoteListModel::Permissions(int row) const {
  const int64_t entry = Entry(row);
  return entry >= 0 ? QString::fromStdString(listing_->entries.Permissions(entry)) : QString();
}

QString TRemoteListModel::Text(int row, int column) const {
  const int64_t entry = Entry(row);
  const TransportListing* entries = entry >= 0 ? &listing_->entries : nullptr;
  switch (column) {
    case kName: return ShownName(Name(row));
    case kType: return IsFolder(row) ? folderText_ : fileText_;
    case kSize:
      return (entries && !entries->IsDir(entry)) ? locale_.toString(static_cast<qlonglong>(entries->Size(entry)))
                                                 : QString();
    case kModified: return entries ? ListingTimeText(entries->Time(entry), locale_) : QString();
    case kAttributes: return Permissions(row);
    default: return {};
  }
}

int TRemoteListModel::FindRow(const QString& typed, int from) const {
  const int rows = rowCount();
  const TypedPrefix prefix(typed);
  for (int step = 0; step < rows; ++step) {
    const int row = (from + step) % rows;
    const int64_t entry = Entry(row);
    const std::optional<bool> starts =
        entry >= 0 ? prefix.Starts(listing_->entries.Name(static_cast<size_t>(entry))) : std::nullopt;
    if (starts ? *starts : Text(row, kName).startsWith(typed, Qt::CaseInsensitive)) return row;
  }
  return -1;
}

int TRemoteListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !listing_) return 0;
  return shown_ + 1;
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

Qt::ItemFlags TRemoteListModel::flags(const QModelIndex& index) const {
  // Rows have no children: the view then never asks, row by row, whether they do.
  return QAbstractTableModel::flags(index) | Qt::ItemNeverHasChildren;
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

TRemoteListView::TRemoteListView(QWidget* parent) : QTableView(parent) {
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // rows are never measured one by one
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(true);
  FitRowHeight();
}

void TRemoteListView::keyboardSearch(const QString& search) {
  // QAbstractItemView::keyboardSearch's rules, with the rows found by name by the model.
  auto* rows = qobject_cast<TRemoteListModel*>(model());
  if (!rows) return QTableView::keyboardSearch(search);
  if (rows->rowCount() == 0) return;
  const QModelIndex current = currentIndex();
  const bool typedBefore = typedTimer_.isValid();
  const qint64 sinceLast = typedBefore ? typedTimer_.restart() : (typedTimer_.start(), 0);
  // A new search starts after the current row; more characters typed soon enough add to it.
  bool afterCurrent = false;
  if (search.isEmpty() || !typedBefore || sinceLast > QApplication::keyboardInputInterval()) {
    typed_ = search;
    afterCurrent = current.isValid();
  } else {
    typed_ += search;
  }
  // The same key typed again ("aaa") goes on to the next row starting with it.
  const bool sameKey = typed_.size() > 1 && typed_.count(typed_.back()) == typed_.size();
  if (sameKey) afterCurrent = true;
  int from = current.isValid() ? current.row() : 0;
  if (afterCurrent) from = from + 1 < rows->rowCount() ? from + 1 : 0;
  const int found = rows->FindRow(sameKey ? typed_.left(1) : typed_, from);
  if (found >= 0) setCurrentIndex(rows->index(found, current.isValid() ? current.column() : 0));
}

QModelIndex TRemoteListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  const int column = current.isValid() ? current.column() : 0;
  switch (action) {
    case MoveHome: return model()->index(0, column);
    case MoveEnd: return model()->index(model()->rowCount() - 1, column);
    case MoveLeft:
    case MoveRight:
      horizontalScrollBar()->triggerAction(action == MoveLeft ? QAbstractSlider::SliderSingleStepSub
                                                              : QAbstractSlider::SliderSingleStepAdd);
      return current;
    default: return QTableView::moveCursor(action, modifiers);
  }
}

void TRemoteListView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitRowHeight();
}

void TRemoteListView::FitRowHeight() {
  const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  const int height = std::max(fontMetrics().height(), icon) + 2 * style()->pixelMetric(QStyle::PM_FocusFrameVMargin);
  verticalHeader()->setMinimumSectionSize(height);
  verticalHeader()->setDefaultSectionSize(height);
}

namespace {

// A byte of a name that is UTF-8 throughout, as the list orders names: letters a to z as A to Z,
// and the lead bytes of characters beyond U+FFFF (F0 to F4) before those of U+E000 to U+FFFF (EE,
// EF), as UTF-16 orders them (its surrogates come before U+E000). Its bytes then compare as its
// text does.
unsigned SortByte(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return byte - ('a' - 'A');
  if (byte < 0xEE) return byte;
  return byte >= 0xF0 ? byte - 2 : byte + 5;
}

int CompareSortBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned x = SortByte(static_cast<unsigned char>(a[i])), y = SortByte(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// One entry for the sort, in 16 bytes, so that sorting a million entries takes little memory
// beside the listing. Most pairs are told apart by their first 12 sort bytes alone, without a
// look at the names.
struct SortKey {
  uint64_t head;      // the first 8 sort bytes, zero-padded, most significant first
  uint32_t nextHead;  // the 4 sort bytes after them
  uint32_t marked;    // the entry's index, with the two marks below

  static constexpr uint32_t kFolder = 1u << 31;
  static constexpr uint32_t kUtf8 = 1u << 30;  // compared by its sort bytes; else as the text it shows
  static constexpr uint32_t kMaxIndex = kUtf8 - 1;
  uint32_t Index() const { return marked & kMaxIndex; }
  bool Folder() const { return (marked & kFolder) != 0; }
  bool Utf8() const { return (marked & kUtf8) != 0; }
};
static_assert(sizeof(SortKey) == 16);

SortKey KeyOf(const TransportListing& entries, uint32_t index) {
  const std::string_view name = entries.Name(index);
  SortKey key{0, 0, index | (entries.IsDir(index) ? SortKey::kFolder : 0) | (IsUtf8(name) ? SortKey::kUtf8 : 0)};
  for (size_t i = 0; i < 12; ++i) {
    const unsigned byte = i < name.size() ? SortByte(static_cast<unsigned char>(name[i])) : 0;
    if (i < 8)
      key.head = (key.head << 8) | byte;
    else
      key.nextHead = (key.nextHead << 8) | byte;
  }
  return key;
}

}  // namespace

std::vector<uint32_t> RowOrder(const TransportListing& entries, size_t runEntries) {
  // The model counts its rows in an int: far below the indexes a key can hold.
  if (entries.size() > SortKey::kMaxIndex) throw std::length_error("The listing has too many entries to show");
  const auto compare = [&](const SortKey& a, const SortKey& b) {
    if (a.Folder() != b.Folder()) return a.Folder() ? -1 : 1;
    const std::string_view nameA = entries.Name(a.Index()), nameB = entries.Name(b.Index());
    if (!a.Utf8() || !b.Utf8()) return CompareRows(RemoteText(nameA), a.Folder(), RemoteText(nameB), b.Folder());
    if (a.head != b.head) return a.head < b.head ? -1 : 1;
    if (a.nextHead != b.nextHead) return a.nextHead < b.nextHead ? -1 : 1;
    return CompareSortBytes(nameA, nameB);
  };
  const auto before = [&](const SortKey& a, const SortKey& b) {
    const int order = compare(a, b);
    return order != 0 ? order < 0 : a.Index() < b.Index();
  };
  const auto key = [&](size_t index) { return KeyOf(entries, static_cast<uint32_t>(index)); };
  // Runs of the listing sorted one at a time: only one run's keys are held.
  runEntries = std::max<size_t>(runEntries, 1);
  std::vector<uint32_t> runs(entries.size());
  {
    std::vector<SortKey> keys;
    keys.reserve(std::min(runEntries, entries.size()));
    for (size_t first = 0; first < entries.size(); first += runEntries) {
      const size_t end = std::min(first + runEntries, entries.size());
      keys.clear();
      for (size_t i = first; i < end; ++i) keys.push_back(key(i));
      std::sort(keys.begin(), keys.end(), before);
      for (size_t i = first; i < end; ++i) runs[i] = keys[i - first].Index();
    }
  }
  if (entries.size() <= runEntries) return runs;
  // The runs merged: each one's next entry waits with its key, the first of them taken each time.
  struct Next {
    SortKey key;
    size_t at, end;  // in runs
  };
  std::vector<Next> next;
  for (size_t first = 0; first < entries.size(); first += runEntries)
    next.push_back({key(runs[first]), first, std::min(first + runEntries, entries.size())});
  const auto later = [&](const Next& a, const Next& b) { return before(b.key, a.key); };
  std::make_heap(next.begin(), next.end(), later);
  std::vector<uint32_t> order;
  order.reserve(entries.size());
  while (!next.empty()) {
    std::pop_heap(next.begin(), next.end(), later);
    Next& run = next.back();
    order.push_back(run.key.Index());
    if (++run.at < run.end) {
      run.key = key(runs[run.at]);
      std::push_heap(next.begin(), next.end(), later);
    } else {
      next.pop_back();
    }
  }
  return order;
}

}  // namespace desktop::explorer
