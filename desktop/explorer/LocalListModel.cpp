/*
 * Lists one local folder as a sortable table and keeps it up to date while the folder changes.
 * SetFolder starts a reader thread that lists the folder, finds the types, sorts, and queues the
 * rows to TakeRows, then waits on a directory watch and does it again. TakeRows drops results of
 * earlier readers by their generation number and merges the others, so that selections and other
 * persistent indexes survive. The rows belong to the GUI thread; a reader works on copies and
 * reaches the model only through the locked mailbox. Renaming and making folders change the disk
 * first and the rows after it.
 */
#include "desktop/explorer/LocalListModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QDateTime>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include "desktop/explorer/LocalEntries.h"
#include "desktop/explorer/RemoteNames.h"
#include "platform/DirectoryWatch.h"

namespace desktop::explorer {

// Shared with the reader threads, which may outlive the model. A reader holds the mutex while it
// checks the pointer and posts its rows, so the destructor cannot run in between.
struct TLocalListModel::Mailbox {
  std::mutex mutex;
  TLocalListModel* model = nullptr;  // null once the model is gone
};

namespace {

// Made anew for each sort, so the reader thread and the GUI thread do not share a collator. "img9"
// comes before "img10", and "A" and "a" compare as equal.
QCollator NameCollator() {
  QCollator collator;
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

// Whether `a` comes before `b` in the ascending order of `column`: folders before files by name
// and by size; equal values by name, as a person reads numbers in names.
bool Before(const TLocalListModel::Row& a, const TLocalListModel::Row& b, int column, const QCollator& names) {
  // For the type and the date, folders are mixed with the files; folders have an empty type text
  // here, whatever the view shows for them.
  if ((column == TLocalListModel::kName || column == TLocalListModel::kSize) && a.folder != b.folder) return a.folder;
  if (column == TLocalListModel::kSize && a.size != b.size) return a.size < b.size;
  if (column == TLocalListModel::kModified && a.modifiedMs != b.modifiedMs) return a.modifiedMs < b.modifiedMs;
  if (column == TLocalListModel::kType) {
    const int order = names.compare(a.type, b.type);
    if (order != 0) return order < 0;
  }
  return names.compare(ShownName(a.name), ShownName(b.name)) < 0;
}

void SortInto(std::vector<TLocalListModel::Row>& rows, int column, Qt::SortOrder order) {
  const QCollator names = NameCollator();
  // Stable, so rows that compare as equal keep the order they came in. The reversal below turns
  // the whole list round: in descending order by name or size, the folders come last.
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return Before(a, b, column, names); });
  if (order == Qt::DescendingOrder) std::reverse(rows.begin(), rows.end());
}

// The type of a file whose name tells none, by its first bytes; never a pipe or device, which
// could hold the reader.
QMimeType TypeByContent(const QMimeDatabase& types, const std::string& path, const QMimeType& byName) {
  // O_NONBLOCK lets the open of a pipe without a writer return at once. The kind is then checked
  // on the open descriptor and not on the path, so what is checked is what is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  QFile file;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    // The descriptor is closed here when QFile has not taken it over; after a successful open,
    // QFile closes it at the end of the function.
    if (fd >= 0) ::close(fd);
    return byName;
  }
  return types.mimeTypeForData(&file);
}

// The rows of `folder`'s entries, each file's type found by its name (once per name ending), or by
// its first bytes when the name tells none.
std::vector<TLocalListModel::Row> RowsOf(const std::string& folder, const std::vector<LocalListEntry>& entries,
                                         std::stop_token stop = {}) {
  // One database serves all callers, on the reader threads and the GUI thread alike; QMimeDatabase
  // is thread-safe.
  static const QMimeDatabase types;
  QHash<QString, QMimeType> byEnding;
  std::vector<TLocalListModel::Row> rows;
  rows.reserve(entries.size());
  for (const LocalListEntry& entry : entries) {
    // The rows made so far are returned, so a caller that passes a token has to check it again
    // before using them.
    if (stop.stop_requested()) break;  // a reader no longer wanted
    TLocalListModel::Row& row = rows.emplace_back();
    row.name = RemoteText(entry.name);
    row.folder = entry.folder;
    row.size = entry.size;
    row.modifiedMs = entry.modifiedMs;
    // A folder keeps its type and mime empty: data() gives its type text and IconFor its icon.
    if (entry.folder) continue;
    // The whole ending in lower case is the key: "photo.JPG" gives "jpg" and "backup.tar.gz" gives
    // "tar.gz". A thousand .jpg files need one lookup.
    const QString ending = QFileInfo(ReadableName(row.name)).completeSuffix().toLower();
    auto found = byEnding.constFind(ending);
    if (found == byEnding.constEnd())
      found =
          byEnding.insert(ending, types.mimeTypeForFile(QStringLiteral("x.") + ending, QMimeDatabase::MatchExtension));
    // The default type means that the ending told nothing. The answer from the content is not put
    // in the table, because two files with the same unknown ending may hold different things.
    const QMimeType type = found->isDefault() ? TypeByContent(types, folder + '/' + entry.name, *found) : *found;
    row.type = type.comment().isEmpty() ? type.name() : type.comment();
    row.mime = type.name();
  }
  return rows;
}

// A name the rename in place may give: one name in the folder.
bool IsOneName(const QString& name) {
  // A slash would make the rename a move to another folder, and a zero character would cut the
  // path short when it is passed to the system as a C string.
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString SystemText(int error) { return QString::fromStdString(std::generic_category().message(error)); }

}  // namespace

TLocalListModel::TLocalListModel(QObject* parent) : QAbstractTableModel(parent), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->model = this;
  folderIcon_ = QFileIconProvider().icon(QFileIconProvider::Folder);
  fileIcon_ = QFileIconProvider().icon(QFileIconProvider::File);
}

TLocalListModel::~TLocalListModel() {
  {
    // The pointer is cleared first, so that a reader still at work finds no model and returns. The
    // lock is released before the reader is stopped.
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->model = nullptr;
  }
  StopReader();
}

void TLocalListModel::StopReader() {
  // Without the detach, assigning to or destroying the jthread would join it, and the window would
  // hang for as long as a slow disk does. A thread that has been detached is no longer joinable,
  // so a second call does nothing.
  if (!reader_.joinable()) return;
  reader_.request_stop();
  reader_.detach();  // it ends at its next entry; the GUI thread does not wait for it
}

void TLocalListModel::SetFolder(const QString& folder) {
  // Setting the same folder again keeps its rows on screen and only reads anew; the result is
  // merged into them.
  if (folder != folder_) {
    // Rows of another folder never stay under this one's path.
    beginResetModel();
    rows_.clear();
    folder_ = folder;
    endResetModel();
  }
  Read();
}

void TLocalListModel::Read() {
  StopReader();
  // Marks the results of this reader. If reader 4 has queued its rows when reader 5 starts,
  // TakeRows sees 4 against 5 and drops them; stopping the thread cannot take back a call already
  // queued.
  const uint64_t generation = ++generation_;
  // Everything the thread needs is copied at its start, the sort order included. If the user picks
  // another order later, TakeRows sees the difference and sorts again.
  reader_ = std::jthread([mailbox = mailbox_, generation, folder = RemoteBytes(folder_), column = sortColumn_,
                          order = sortOrder_](std::stop_token stop) {
    using platform::WatchFilter;
    // Started before the first read, so that a change made during the read can still be reported
    // by the wait that follows it.
    const std::unique_ptr<platform::DirectoryWatch> watch = platform::DirectoryWatch::Start(
        folder, false,
        platform::kWatchFileName | platform::kWatchDirName | platform::kWatchSize | platform::kWatchLastWrite);
    // Ends a wait that is under way when a stop is requested; the token alone would not wake it.
    // It is declared after the watch, so it is destroyed first and never uses a watch that is
    // gone.
    const std::stop_callback wake(stop, [&] {
      if (watch) watch->Stop();
    });
    for (;;) {
      std::vector<LocalListEntry> entries;
      ReadLocalFolder(folder, entries, stop);
      // A stopped read may hold only some of the entries, and showing them would remove rows that
      // still exist.
      if (stop.stop_requested()) return;
      std::vector<Row> rows = RowsOf(folder, entries, stop);
      if (stop.stop_requested()) return;
      SortInto(rows, column, order);
      {
        // Held through the posting, which only queues the call, so the GUI thread is not kept
        // waiting by the work done above.
        std::lock_guard lock(mailbox->mutex);
        if (!mailbox->model) return;
        QMetaObject::invokeMethod(
            mailbox->model,
            [model = mailbox->model, generation, rows = std::move(rows), column, order]() mutable {
              model->TakeRows(generation, std::move(rows), column, order);
            },
            Qt::QueuedConnection);
      }
      // Read again after a change, with the changes of the moment after it (a copy under way
      // changes the folder many times).
      std::vector<platform::FolderChange> changes;
      // Without a watch the folder is read this one time and the thread ends.
      if (!watch || watch->Wait(changes) != platform::DirectoryWatch::WaitResult::Changes) return;
      // Gives a burst of changes up to 300 ms to gather before the next read. Only a stop ends the
      // loop here; running out of time leads to the read.
      if (watch->Wait(changes, std::chrono::milliseconds(300)) == platform::DirectoryWatch::WaitResult::Stopped) return;
    }
  });
}

void TLocalListModel::TakeRows(uint64_t generation, std::vector<Row> fresh, int column, Qt::SortOrder order) {
  if (generation != generation_) return;
  // With no rows there is no selection to keep, so a plain reset does. The merge is for a list
  // that is already shown.
  if (rows_.empty()) {
    beginResetModel();
    rows_ = std::move(fresh);
    endResetModel();
  } else {
    MergeRows(std::move(fresh));
  }
  // Rows sorted while the user chose another order are sorted again.
  if (column != sortColumn_ || order != sortOrder_) SortRows();
  emit FolderRead();
}

// Brings the rows to the new state in steps that views can follow: rows gone are removed, new ones
// are put at the end, and then one layout change puts all in the order of the fresh list and
// brings in the new sizes and times.
void TLocalListModel::MergeRows(std::vector<Row> fresh) {
  QHash<QString, int> freshAt;
  freshAt.reserve(static_cast<qsizetype>(fresh.size()));
  for (size_t i = 0; i < fresh.size(); ++i) freshAt.insert(fresh[i].name, static_cast<int>(i));

  // The folder read again: rows gone are removed, new ones added, then all take the new order.
  for (int end = static_cast<int>(rows_.size()) - 1; end >= 0;) {
    if (freshAt.contains(rows_[end].name)) {
      --end;
      continue;
    }
    // Neighbouring rows that are gone leave in one step, from the end of the list upwards so that
    // the rows still to be checked keep their numbers. If rows 2, 3 and 7 are gone, 7 is removed
    // first, then 2 to 3.
    int first = end;
    while (first > 0 && !freshAt.contains(rows_[first - 1].name)) --first;
    beginRemoveRows({}, first, end);
    rows_.erase(rows_.begin() + first, rows_.begin() + end + 1);
    endRemoveRows();
    end = first - 1;
  }
  QSet<QString> listed;
  for (const Row& row : rows_) listed.insert(row.name);
  std::vector<Row> added;
  for (const Row& row : fresh)
    if (!listed.contains(row.name)) added.push_back(row);
  // beginInsertRows needs a last row that is not before the first, so it must not be called with
  // nothing to add. Their place at the end is temporary.
  if (!added.empty()) {
    beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size() + added.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    endInsertRows();
  }

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // The old rows must still be in place here, as each index is turned into a name through them.
  // Each name is found in the fresh list, because the rows missing from it were removed above.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  for (const QModelIndex& index : before)
    after << index.siblingAtRow(freshAt.value(rows_[static_cast<size_t>(index.row())].name));
  rows_ = std::move(fresh);
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  // The layout change tells of moved rows only; this makes views fetch the sizes, times and types
  // that may have changed.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

void TLocalListModel::sort(int column, Qt::SortOrder order) {
  // A header may pass -1 for no sort column; the order in use is then kept.
  if (column < 0 || column >= kColumns) return;
  sortColumn_ = column;
  sortOrder_ = order;
  SortRows();
}

void TLocalListModel::SortRows() {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  QStringList names;
  // The names are noted before the sort, since a row number leads to another entry after it. RowOf
  // then finds where each went, so that the selection stays on the same files.
  for (const QModelIndex& index : before) names << rows_[static_cast<size_t>(index.row())].name;
  SortInto(rows_, sortColumn_, sortOrder_);
  QModelIndexList after;
  for (qsizetype i = 0; i < before.size(); ++i) after << before[i].siblingAtRow(RowOf(names[i]));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString TLocalListModel::Name(int row) const {
  return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].name : QString();
}

// The slash is added only where the folder does not end in one: "/" and "etc" give "/etc", not
// "//etc".
QString TLocalListModel::Path(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return (folder_.endsWith(QLatin1Char('/')) ? folder_ : folder_ + QLatin1Char('/')) + Name(row);
}

bool TLocalListModel::IsFolder(int row) const { return row >= 0 && row < rowCount() && rows_[row].folder; }

// Compares the held name exactly, not the shown one, and goes through the rows one by one; -1 when
// there is none.
int TLocalListModel::RowOf(const QString& name) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].name == name) return static_cast<int>(i);
  return -1;
}

int TLocalListModel::MakeFolder(const QString& name) {
  const QString path = (folder_.endsWith(QLatin1Char('/')) ? folder_ : folder_ + QLatin1Char('/')) + name;
  // Fails when the name is already taken, so an existing folder is never reported as new. The
  // permissions asked for are narrowed by the process's umask.
  if (::mkdir(RemoteBytes(path).c_str(), 0777) != 0) return -1;
  LocalListEntry entry;
  if (!StatLocalEntry(RemoteBytes(path), entry)) return -1;
  std::vector<LocalListEntry> entries{entry};
  // The row is shown at once, without waiting for the watch. When the reader reports the folder
  // later, MergeRows finds the name listed and adds no second row. The number returned is the row
  // after the sort.
  beginInsertRows({}, rowCount(), rowCount());
  rows_.push_back(RowsOf(RemoteBytes(folder_), entries).front());
  endInsertRows();
  SortRows();
  return RowOf(name);
}

void TLocalListModel::SetTexts(const QStringList& headers, const QString& folderType) {
  headers_ = headers;
  folderType_ = folderType;
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
  if (!rows_.empty()) emit dataChanged(index(0, kType), index(rowCount() - 1, kType));
}

void TLocalListModel::SetLocale(const QLocale& locale) {
  locale_ = locale;
  // The size and the date depend on the locale; the type column lies between them and is refreshed
  // along with them.
  if (!rows_.empty()) emit dataChanged(index(0, kSize), index(rowCount() - 1, kModified));
}

void TLocalListModel::SetThumbnails(bool shown) {
  if (shown == thumbnails_) return;
  thumbnails_ = shown;
  if (!rows_.empty()) emit dataChanged(index(0, kName), index(rowCount() - 1, kName), {Qt::DecorationRole});
}

int TLocalListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TLocalListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QIcon TLocalListModel::IconFor(const Row& row) const {
  if (row.folder) return folderIcon_;
  // Kept by mime type, so the theme is searched once for each type and not at every repaint. The
  // order of choice is the type's own icon, its generic one, then the plain file icon.
  auto found = icons_.constFind(row.mime);
  if (found != icons_.constEnd()) return *found;
  static const QMimeDatabase types;
  const QMimeType type = types.mimeTypeForName(row.mime);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = fileIcon_;
  return icons_.insert(row.mime, icon).value();
}

QIcon TLocalListModel::Thumbnail(const Row& row) const {
  if (row.folder) return {};
  const QString path = (folder_.endsWith(QLatin1Char('/')) ? folder_ : folder_ + QLatin1Char('/')) + row.name;
  // The time and size are part of the key, so a picture that is saved again gets a new thumbnail:
  // "/a/cat.png|1000|2048" becomes "/a/cat.png|5000|2100". The old one stays until the cache is
  // emptied.
  const QString key =
      path + QLatin1Char('|') + QString::number(row.modifiedMs) + QLatin1Char('|') + QString::number(row.size);
  if (auto found = thumbnailCache_.constFind(key); found != thumbnailCache_.constEnd()) return *found;

  QIcon picture;
  // Opened by its bytes; never a pipe or device, which could hold the window.
  const int fd = ::open(RemoteBytes(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  QFile file;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    QImageReader reader(&file);
    if (reader.canRead()) {
      QSize size = reader.size();
      // Only larger pictures are scaled, with their proportions kept; a small one is not blown up.
      // The size is set before the read so that formats which can decode at a smaller size save
      // time and memory.
      if (size.isValid() && (size.width() > kThumbnailSize || size.height() > kThumbnailSize)) {
        size.scale(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
      }
      const QImage image = reader.read();
      if (!image.isNull()) picture = QIcon(QPixmap::fromImage(image));
    }
  } else if (fd >= 0) {
    ::close(fd);
  }
  constexpr int kCacheLimit = 2000;
  // The cache is emptied as a whole when it is full, which needs no record of use; rows in view
  // make theirs again when they are next painted.
  if (thumbnailCache_.size() >= kCacheLimit) thumbnailCache_.clear();
  thumbnailCache_.insert(key, picture);  // a file that is no picture is remembered too
  return picture;
}

QVariant TLocalListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      switch (index.column()) {
        case kName: return ShownName(row.name);
        case kSize: return row.folder ? QString() : locale_.formattedDataSize(row.size);
        case kType: return !row.folder ? row.type : folderType_.isEmpty() ? QStringLiteral("Folder") : folderType_;
        case kModified: return locale_.toString(QDateTime::fromMSecsSinceEpoch(row.modifiedMs), QLocale::ShortFormat);
        default: return {};
      }
    case Qt::DecorationRole: {
      if (index.column() != kName) return {};
      if (thumbnails_) {
        const QIcon picture = Thumbnail(row);
        // A null icon means that there is no picture to show, and the type's icon takes its place.
        if (!picture.isNull()) return picture;
      }
      return IconFor(row);
    }
    case Qt::TextAlignmentRole:
      return index.column() == kSize ? QVariant(Qt::AlignTrailing | Qt::AlignVCenter) : QVariant();
    default: return {};
  }
}

bool TLocalListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != kName || role != Qt::EditRole || index.row() >= rowCount()) return false;
  const QString old = rows_[static_cast<size_t>(index.row())].name;
  const QString edited = value.toString();
  // Compared with the shown text, because that is what the editor was filled with. Closing the
  // editor unchanged thus never renames a file whose held name differs from its shown one.
  if (edited == ShownName(old)) return true;  // left as it was
  const QString name = EditedName(old, edited);
  if (!IsOneName(name)) {
    emit RenameFailed(ShownName(old), edited, QStringLiteral("a name may not be empty, \".\", \"..\" or hold \"/\""));
    return false;
  }
  const QString folder = folder_.endsWith(QLatin1Char('/')) ? folder_ : folder_ + QLatin1Char('/');
  if (RenameWithoutReplacing(RemoteBytes(folder + old), RemoteBytes(folder + name)) != 0) {
    emit RenameFailed(ShownName(old), ShownName(name),
                      errno == EEXIST ? QStringLiteral("the folder already holds that name") : SystemText(errno));
    return false;
  }
  rows_[static_cast<size_t>(index.row())].name = name;
  // Sent before the sort, while the index still points at the renamed row; SortRows may move the
  // row elsewhere.
  emit dataChanged(index, index);
  SortRows();
  return true;
}

Qt::ItemFlags TLocalListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemNeverHasChildren;
  if (index.column() == kName) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant TLocalListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::TextAlignmentRole && section == kSize) return QVariant(Qt::AlignTrailing | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  // A title that is missing or empty falls back to the English one below, whose order has to match
  // the column numbers.
  if (section < headers_.size() && !headers_.at(section).isEmpty()) return headers_.at(section);
  static const char* const kTitles[kColumns] = {"Name", "Size", "Type", "Date Modified"};
  return QString::fromLatin1(kTitles[section]);
}

}  // namespace desktop::explorer
