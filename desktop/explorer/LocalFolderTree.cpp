/*
 * Keeps a tree of folder nodes and merges finished folder reads into it, so that rows which stay
 * keep their nodes and their expanded state. fetchMore and ReadAgain start a read through Read,
 * whose thread lists and sorts the subfolders and posts them back; TakeSubfolders brings in a
 * listing made elsewhere. Both ways end in TakeFolders, which finds the node again by its path,
 * since the node may have been removed meanwhile. The tree is touched on the GUI thread alone, and
 * the mailbox is what the reading threads share with it. Children stay in ShownOrder, which the
 * merge depends on.
 */
#include "desktop/explorer/LocalFolderTree.h"

#include <QCollator>
#include <QFileIconProvider>
#include <QSet>
#include <algorithm>
#include <mutex>
#include <thread>

#include "desktop/explorer/RemoteNames.h"

namespace desktop::explorer {

// Each read copies this function when it starts, so a replacement takes effect from the next read
// on and leaves those under way alone.
std::function<bool(const std::string&, std::vector<LocalListEntry>&)> FolderTreeRead =
    [](const std::string& folder, std::vector<LocalListEntry>& entries) { return ReadLocalFolder(folder, entries); };

// One folder of the tree. Its address is the internal pointer of its model index, so a node stays
// in place on the heap while the vector around it grows or shifts. Unread goes to Reading when a
// read starts, and to Read when its result is taken, even a failed one.
struct TLocalFolderTreeModel::Node {
  enum class State { Unread, Reading, Read };

  QString name;  // as RemoteText holds it; "/" for the top
  Node* parent = nullptr;
  int row = 0;                                  // in the parent's children
  std::vector<std::unique_ptr<Node>> children;  // in the shown order
  State state = State::Unread;
};

// Outlives the model when a reading thread still holds it. The mutex covers both the check of the
// pointer and the posting of the call, so the model cannot go away between the two.
struct TLocalFolderTreeModel::Mailbox {
  std::mutex mutex;
  TLocalFolderTreeModel* model = nullptr;  // null once the model is gone
};

namespace {

// The file list's order (numbers as a person reads them, case aside); names that show alike by
// their text, so that the order is the same wherever it is made.
class ShownOrder {
 public:
  ShownOrder() {
    // Digits compare by value: "file2" comes before "file10".
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
  }
  bool operator()(const QString& a, const QString& b) const {
    const int order = collator_.compare(ShownName(a), ShownName(b));
    // Without the second comparison "Docs" and "docs" would count as equal, and two sorts could
    // place them differently; the merge in TakeFolders needs one fixed order.
    return order != 0 ? order < 0 : a < b;
  }

 private:
  QCollator collator_;
};

}  // namespace

TLocalFolderTreeModel::TLocalFolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent), root_(std::make_unique<Node>()), mailbox_(std::make_shared<Mailbox>()) {
  // The nodes above the disk are made here: a hidden root whose one child is "/". The root is
  // marked as read because its children are complete from the start.
  mailbox_->model = this;
  auto top = std::make_unique<Node>();
  top->name = QStringLiteral("/");
  top->parent = root_.get();
  root_->children.push_back(std::move(top));
  root_->state = Node::State::Read;
  driveIcon_ = QFileIconProvider().icon(QFileIconProvider::Drive);
  folderIcon_ = QFileIconProvider().icon(QFileIconProvider::Folder);
}

TLocalFolderTreeModel::~TLocalFolderTreeModel() {
  // Waits at most for a reader that is just posting its result. Calls already queued to this
  // object are dropped by Qt when the QObject is destroyed.
  std::lock_guard lock(mailbox_->mutex);
  mailbox_->model = nullptr;
}

TLocalFolderTreeModel::Node* TLocalFolderTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : root_.get();
}

// The index is built from the row stored in the node, so Renumber has to run after each change of
// the children and before views are told that the change is complete.
QModelIndex TLocalFolderTreeModel::IndexOfNode(const Node* node) const {
  return node == root_.get() ? QModelIndex() : createIndex(node->row, 0, const_cast<Node*>(node));
}

// Climbs to the top node, whose name is already "/", so no second slash is added there: "/" and
// "home" give "/home", then "user" gives "/home/user". Not to be called for the hidden root, which
// has no parent.
QString TLocalFolderTreeModel::PathOf(const Node* node) const {
  if (node->parent == root_.get()) return node->name;
  const QString above = PathOf(node->parent);
  return above.endsWith(u'/') ? above + node->name : above + u'/' + node->name;
}

QString TLocalFolderTreeModel::Path(const QModelIndex& index) const {
  return index.isValid() ? PathOf(NodeOf(index)) : QString();
}

// Goes down one name at a time, comparing the held names and not the shown ones. "/" has no parts
// and gives the top node. Empty parts are skipped, so "/home/" finds the same node as "/home".
TLocalFolderTreeModel::Node* TLocalFolderTreeModel::FindNode(const QString& path) const {
  if (!path.startsWith(u'/')) return nullptr;
  Node* node = root_->children.front().get();
  for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
    const auto found = std::find_if(node->children.begin(), node->children.end(),
                                    [&](const std::unique_ptr<Node>& child) { return child->name == part; });
    if (found == node->children.end()) return nullptr;
    node = found->get();
  }
  return node;
}

// Works like FindNode but makes what is missing. A node made here is Unread, and its parent keeps
// its own state, so a later read of the parent still happens; that read keeps the node if the disk
// has the folder and removes it otherwise.
QModelIndex TLocalFolderTreeModel::IndexOf(const QString& path) {
  if (!path.startsWith(u'/')) return {};
  const ShownOrder before;
  Node* node = root_->children.front().get();
  for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
    auto& children = node->children;
    auto found = std::find_if(children.begin(), children.end(),
                              [&](const std::unique_ptr<Node>& child) { return child->name == part; });
    if (found == children.end()) {
      // Not read yet (or made since): its row where the read will put it.
      found = std::lower_bound(
          children.begin(), children.end(), part,
          [&](const std::unique_ptr<Node>& child, const QString& name) { return before(child->name, name); });
      const int row = static_cast<int>(found - children.begin());
      beginInsertRows(IndexOfNode(node), row, row);
      auto child = std::make_unique<Node>();
      child->name = part;
      child->parent = node;
      found = children.insert(found, std::move(child));
      // Rows after the new one have moved by one, and views may ask for their indexes as soon as
      // endInsertRows is called.
      Renumber(node);
      endInsertRows();
    }
    node = found->get();
  }
  return IndexOfNode(node);
}

void TLocalFolderTreeModel::Renumber(Node* node) {
  for (size_t i = 0; i < node->children.size(); ++i) node->children[i]->row = static_cast<int>(i);
}

void TLocalFolderTreeModel::ReadAgain(const QModelIndex& index) {
  Node* node = NodeOf(index);
  // An Unread folder is left to fetchMore, and one in Reading gets its result anyway, so neither
  // starts a second thread.
  if (index.isValid() && node->state == Node::State::Read) Read(node);
}

void TLocalFolderTreeModel::TakeSubfolders(const QString& path, std::vector<QString> names) {
  const Node* node = FindNode(path);
  // A folder still being read takes its own read's result instead, and an unread one stays unread
  // until it is expanded.
  if (!node || node->state != Node::State::Read) return;
  std::sort(names.begin(), names.end(), ShownOrder());
  TakeFolders(path, names, true);
}

void TLocalFolderTreeModel::Read(Node* node) {
  // Set before the thread starts, so that canFetchMore refuses a second read while this one runs.
  node->state = Node::State::Reading;
  // The thread gets copies and the path, not the node: the node may be deleted while the read
  // runs, and only the GUI thread may look at it.
  std::thread([mailbox = mailbox_, read = FolderTreeRead, path = PathOf(node)] {
    std::vector<LocalListEntry> entries;
    const bool whole = read(RemoteBytes(path), entries);
    std::vector<QString> names;
    for (const LocalListEntry& entry : entries)
      if (entry.folder) names.push_back(RemoteText(entry.name));
    // Sorted here, off the GUI thread, since TakeFolders expects its names in this order.
    std::sort(names.begin(), names.end(), ShownOrder());
    std::lock_guard lock(mailbox->mutex);
    if (!mailbox->model) return;
    QMetaObject::invokeMethod(
        mailbox->model,
        [model = mailbox->model, path, names = std::move(names), whole] { model->TakeFolders(path, names, whole); },
        Qt::QueuedConnection);
  }).detach();  // it ends by itself; the GUI thread never waits for it
}

void TLocalFolderTreeModel::TakeFolders(const QString& path, const std::vector<QString>& names, bool whole) {
  Node* node = FindNode(path);
  if (!node) return;  // gone from the tree meanwhile
  // Set for a failed read too. Such a folder with no rows then shows no expander, and ReadAgain
  // can try it once more.
  node->state = Node::State::Read;
  const QModelIndex parent = IndexOfNode(node);
  if (!whole) {
    // A folder that could not be read (to its end) keeps the rows it has.
    emit dataChanged(parent, parent);
    return;
  }
  auto& children = node->children;

  // Rows no longer on the disk leave, a run of them at once.
  const QSet<QString> fresh(names.begin(), names.end());
  // Goes from the last row to the first, so a removal does not shift the rows still to be checked.
  // With rows a, b, c, d and fresh names a, d, it keeps d, removes rows 1 to 2 in one step, and
  // goes on at row 0.
  for (int end = static_cast<int>(children.size()) - 1; end >= 0;) {
    if (fresh.contains(children[end]->name)) {
      --end;
      continue;
    }
    int first = end;
    while (first > 0 && !fresh.contains(children[first - 1]->name)) --first;
    beginRemoveRows(parent, first, end);
    children.erase(children.begin() + first, children.begin() + end + 1);
    Renumber(node);
    endRemoveRows();
    end = first - 1;
  }

  // New ones come in where they sort, a run of them at once: the rows left are all in `names`, in
  // the same order.
  size_t row = 0;
  // Walks the rows and the names side by side. With rows a, d and names a, b, c, d, a matches;
  // then b and c are gathered until d matches row 1, and go in as rows 1 to 2. Both positions are
  // then 3, where d matches.
  for (size_t i = 0; i < names.size();) {
    const auto listed = [&](size_t at) { return row < children.size() && children[row]->name == names[at]; };
    if (listed(i)) {
      ++row;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < names.size() && !listed(end)) ++end;
    beginInsertRows(parent, static_cast<int>(row), static_cast<int>(row + end - i) - 1);
    for (size_t at = i; at < end; ++at) {
      auto child = std::make_unique<Node>();
      child->name = names[at];
      child->parent = node;
      children.insert(children.begin() + static_cast<std::ptrdiff_t>(row + at - i), std::move(child));
    }
    Renumber(node);
    endInsertRows();
    row += end - i;
    i = end;
  }
  emit dataChanged(parent, parent);  // whether it has subfolders is known now
}

QModelIndex TLocalFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return {};
  return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
}

QModelIndex TLocalFolderTreeModel::parent(const QModelIndex& child) const {
  // A child of the hidden root gets the invalid index as its parent, which is how Qt marks a
  // top-level row.
  return child.isValid() ? IndexOfNode(NodeOf(child)->parent) : QModelIndex();
}

int TLocalFolderTreeModel::rowCount(const QModelIndex& parent) const {
  return parent.column() > 0 ? 0 : static_cast<int>(NodeOf(parent)->children.size());
}

int TLocalFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TLocalFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  // Must say yes before the read, or the view would offer no expander and the folder would never
  // be fetched.
  return node->state != Node::State::Read || !node->children.empty();
}

bool TLocalFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  return parent.isValid() && NodeOf(parent)->state == Node::State::Unread;
}

void TLocalFolderTreeModel::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) Read(NodeOf(parent));
}

QVariant TLocalFolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  const bool top = node->parent == root_.get();
  switch (role) {
    case Qt::DisplayRole:
    // The top keeps its plain "/" and is not passed through ShownName.
    case Qt::EditRole: return top ? node->name : ShownName(node->name);
    case Qt::DecorationRole: return top ? driveIcon_ : folderIcon_;
    default: return {};
  }
}

}  // namespace desktop::explorer
