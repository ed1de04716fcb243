/*
 * Builds the widgets of a file browser for local folders and keeps a path box, a folder tree and a
 * file list on one current folder. A move goes through ShowFolder, which checks the path, sets
 * current_, and updates the models and path box; SetCurrentFolder then records it in the history,
 * while the history commands move the index first and call ShowFolder alone. The list's rows
 * arrive later, with FolderRead, which refits the columns and hands the subfolders to the tree.
 * Paths travel in their held form and are turned into shown text just for display, so typed text
 * must be mapped back.
 */
#include "desktop/explorer/LocalPane.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/explorer/LocalEntries.h"
#include "desktop/explorer/LocalFolderTree.h"
#include "desktop/explorer/LocalListModel.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/shell/DialogHelpers.h"

namespace desktop::explorer {

// ---------------------------------------------------------------------------------------------
// History

void NavigationHistory::Add(const QString& folder) {
  // Reading the current folder again must not add a second entry, nor drop the entries that lie
  // forward of it.
  if (index_ >= 0 && entries_.at(index_) == folder) return;
  while (entries_.size() > index_ + 1) entries_.removeLast();  // a new way forward replaces the old one
  while (entries_.size() > kDepth) entries_.removeFirst();
  // The trim above ran before this append, so a full history stays at kDepth + 1: with 11 entries
  // at index 10, one is removed and one appended, giving 11 again. With 5 entries at index 2, the
  // two forward ones go first and the new folder lands at index 3.
  entries_.append(folder);
  index_ = static_cast<int>(entries_.size()) - 1;
}

bool NavigationHistory::Back() { return CanGoBack() && GoTo(index_ - 1); }

bool NavigationHistory::Forward() { return CanGoForward() && GoTo(index_ + 1); }

// Moves the index and leaves the entries alone, which is what keeps the way back and forward
// intact. An index out of range changes nothing and gives false, so a stale index from a menu is
// harmless to the list.
bool NavigationHistory::GoTo(int index) {
  if (index < 0 || index >= entries_.size()) return false;
  index_ = index;
  return true;
}

void NavigationHistory::Clear() {
  entries_.clear();
  // With -1, Current gives an empty path and the next Add starts again at index 0.
  index_ = -1;
}

// ---------------------------------------------------------------------------------------------
// The pane

namespace {

// The last part of the path, for the hints: "/home/a" gives "a". The root has no last part, so its
// whole path is shown instead.
QString DisplayName(const QString& folder) {
  const QString name = QFileInfo(folder).fileName();
  return ShownName(name.isEmpty() ? QDir::toNativeSeparators(folder) : name);
}

// A path as the pane shows it (path box, history).
QString ShownPath(const QString& path) { return ShownName(QDir::toNativeSeparators(path)); }

// Local paths are held as RemoteText holds names (LocalEntries.h): these work on them as text.
bool LocalExists(const QString& path) {
  LocalListEntry entry;
  // Success of the stat is the answer; the entry it fills is dropped. Files count as well as
  // folders.
  return StatLocalEntry(RemoteBytes(path), entry);
}

// The root already ends in a slash, so "/" and "home" give "/home", while "/home" and "a" give
// "/home/a".
QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The folder that holds `path`; empty for the root.
QString ParentFolder(const QString& path) {
  // The empty result ends the loops and commands that climb upward; without it the root would be
  // its own parent and FillPathBox would not stop.
  if (path == QLatin1String("/")) return {};
  const qsizetype slash = path.lastIndexOf(u'/');
  // For "/home/a" the last slash is at 5 and the result is "/home"; for "/home" it is at 0, where
  // left(0) would be empty, so the root is given instead. A trailing slash would yield the same
  // folder again, so the path must be cleaned first.
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The folder a path typed into the path box names: each part that is no name as typed is the name
// that shows as typed (a name with a control written out or not UTF-8, typed or completed as shown).
QString TypedFolder(const QString& typed) {
  const QString path = QDir::fromNativeSeparators(typed);
  // A path that exists exactly as typed wins over one that merely shows that way. A relative path
  // is handed back unchanged and ShowFolder then refuses it.
  if (!QDir::isAbsolutePath(path) || LocalExists(path)) return path;
  QString found = QDir::rootPath();
  for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
    QString next = JoinPath(found, part);
    // The folder is read just for a part that does not exist as typed, so ordinary paths cost one
    // stat for each part.
    if (!LocalExists(next)) {
      std::vector<LocalListEntry> entries;
      ReadLocalFolder(RemoteBytes(found), entries);
      for (const LocalListEntry& entry : entries)
        if (ShownName(RemoteText(entry.name)) == part) {
          // When several entries show the same text, the first one read is taken. The entry's held
          // name replaces the typed part, so the rest of the walk goes through its real bytes.
          next = JoinPath(found, RemoteText(entry.name));
          break;
        }
    }
    // A part that matched nothing is kept as typed; the result then names no folder and the
    // caller's check turns it down.
    found = next;
  }
  return found;
}

// The icon of a folder in the path box and the history menus.
QIcon FolderIcon(const QString& folder) {
  return QFileIconProvider().icon(folder == QLatin1String("/") ? QFileIconProvider::Drive : QFileIconProvider::Folder);
}

// Completes the path box from the folders the tree has read, shown as the tree shows them.
class ShownPathCompleter : public QCompleter {
 public:
  ShownPathCompleter(TLocalFolderTreeModel* folders, QObject* parent)
      : QCompleter(folders, parent), folders_(folders) {}

  // The completer walks the tree model one part at a time, so the root has to be a part of its
  // own. "/home/a" splits into "", "home", "a", and the empty first part becomes "/" to match the
  // model's root row.
  QStringList splitPath(const QString& path) const override {
    QStringList parts = QDir::fromNativeSeparators(path).split(u'/');
    if (QDir::fromNativeSeparators(path).startsWith(u'/')) parts[0] = QStringLiteral("/");
    return parts;
  }
  // The completed text is the shown form, which may differ from the held path; TypedFolder finds
  // the real folder when Return is pressed.
  QString pathFromIndex(const QModelIndex& index) const override { return ShownPath(folders_->Path(index)); }

 private:
  // Not owned: the pane owns the model, and the tree view uses the same one.
  TLocalFolderTreeModel* folders_;
};

}  // namespace

TLocalPane::TLocalPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LocalPane"));

  // Toolbar: Back, Forward (each with its history menu), Views.
  ToolBar = Named(new QToolBar(this), "ToolBar3");
  ToolBar->setIconSize(QSize(16, 16));
  // Makes one history button and stores its menu through the reference, so the member is set
  // before the aboutToShow connections below use it. The buttons start disabled because the
  // history is still empty.
  auto historyButton = [this](const char* name, const char* menuName, QStyle::StandardPixmap icon, QMenu*& menu) {
    auto* button = Named(new QToolButton(this), name);
    button->setIcon(style()->standardIcon(icon));
    menu = Named(new QMenu(button), menuName);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setEnabled(false);
    ToolBar->addWidget(button);
    return button;
  };
  ToolButton6 = historyButton("ToolButton6", "PopupMenu6", QStyle::SP_ArrowBack, PopupMenu6);
  ToolButton8 = historyButton("ToolButton8", "PopupMenu7", QStyle::SP_ArrowForward, PopupMenu7);
  connect(ToolButton6, &QToolButton::clicked, this, &TLocalPane::GoBack);
  connect(ToolButton8, &QToolButton::clicked, this, &TLocalPane::GoForward);
  connect(PopupMenu6, &QMenu::aboutToShow, this, [this] { FillHistoryMenu(PopupMenu6, true); });
  connect(PopupMenu7, &QMenu::aboutToShow, this, [this] { FillHistoryMenu(PopupMenu7, false); });

  ToolButton16 = Named(new QToolButton(this), "ToolButton16");
  ToolButton16->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
  ToolButton16->setToolTip(QStringLiteral("Views"));
  PopupMenu5 = Named(new QMenu(ToolButton16), "PopupMenu5");
  ToolButton16->setMenu(PopupMenu5);
  ToolButton16->setPopupMode(QToolButton::InstantPopup);
  ToolBar->addWidget(ToolButton16);
  viewGroup_ = new QActionGroup(this);
  // The order must be that of the ViewStyle values: the loop index is passed to SetViewStyle,
  // which also uses it to pick the action from viewGroup_ and the row of kLooks. A new style has
  // to be added at the same position in all of them.
  QAction** viewActions[] = {&Report1, &Icons1, &List1, &Thumbnails1, &SmallIcon1};
  const char* viewNames[][2] = {{"Report1", "Detail"},
                                {"Icons1", "Icons"},
                                {"List1", "List"},
                                {"Thumbnails1", "Thumbnails"},
                                {"SmallIcon1", "Small Icons"}};
  for (int style = 0; style < 5; ++style) {
    QAction* action = Named(PopupMenu5->addAction(QString::fromLatin1(viewNames[style][1])), viewNames[style][0]);
    action->setCheckable(true);
    viewGroup_->addAction(action);
    connect(action, &QAction::triggered, this, [this, style] { SetViewStyle(style); });
    *viewActions[style] = action;
  }
  // Checking an action in code does not emit triggered, so neither this nor the check in
  // SetViewStyle calls back into SetViewStyle.
  Report1->setChecked(true);

  // Path box.
  folders_ = new TLocalFolderTreeModel(this);
  VirtualExplorerCombobox1 = Named(new QComboBox(this), "VirtualExplorerCombobox1");
  VirtualExplorerCombobox1->setEditable(true);
  Named(VirtualExplorerCombobox1->lineEdit(), "VirtualExplorerCombobox1Edit");
  // Typed text must not become an item: the items are the current folder and its parents, built by
  // FillPathBox with the held path as their data.
  VirtualExplorerCombobox1->setInsertPolicy(QComboBox::NoInsert);
  VirtualExplorerCombobox1->setMaxVisibleItems(15);
  auto* completer = new ShownPathCompleter(folders_, VirtualExplorerCombobox1);
  completer->setMaxVisibleItems(15);
  VirtualExplorerCombobox1->setCompleter(completer);
  connect(VirtualExplorerCombobox1->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    // When the typed folder is refused, the box goes back to the folder still shown.
    if (!SetCurrentFolder(TypedFolder(VirtualExplorerCombobox1->currentText()))) FillPathBox();
  });
  connect(VirtualExplorerCombobox1, &QComboBox::activated, this,
          [this](int item) { SetCurrentFolder(VirtualExplorerCombobox1->itemData(item).toString()); });

  // Folder tree.
  VirtualExplorerTreeview1 = Named(new QTreeView(this), "VirtualExplorerTreeview1");
  VirtualExplorerTreeview1->setModel(folders_);
  VirtualExplorerTreeview1->setHeaderHidden(true);
  // The first expand reads a folder (fetchMore); a later one reads it again, to show what changed.
  connect(VirtualExplorerTreeview1, &QTreeView::expanded, folders_, &TLocalFolderTreeModel::ReadAgain);
  // The clicked signal is used because ShowFolder itself sets the tree's current index; a reaction
  // to every change of the current item would navigate again from there.
  connect(VirtualExplorerTreeview1, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { SetCurrentFolder(folders_->Path(index)); });

  // File list: one model, two views sharing one selection; no widget item per row.
  files_ = new TLocalListModel(this);
  connect(files_, &TLocalListModel::RenameFailed, this,
          [this](const QString& name, const QString& newName, const QString& reason) {
            TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                           QStringLiteral("%1 could not be renamed to %2: %3").arg(name, newName, reason), QString(),
                           MB_OK | MB_ICONERROR);
          });

  DetailView = Named(new QTreeView(this), "DetailView");
  DetailView->setModel(files_);
  DetailView->setRootIsDecorated(false);
  DetailView->setItemsExpandable(false);
  // Lets the view take one row's height for all, so a large folder is laid out without measuring
  // each row.
  DetailView->setUniformRowHeights(true);
  DetailView->setSortingEnabled(true);
  DetailView->sortByColumn(0, Qt::AscendingOrder);
  // The name takes the width the other columns leave, and gives way to them: Size, Type and
  // Modified start narrow and FitColumns makes them as wide as what they show, so that all stay
  // in sight at the pane's first width.
  QHeaderView* columns = DetailView->header();
  columns->setStretchLastSection(false);
  columns->setSectionResizeMode(TLocalListModel::kName, QHeaderView::Stretch);
  columns->setDefaultSectionSize(columns->minimumSectionSize());
  IconView = Named(new QListView(this), "IconView");
  IconView->setModel(files_);
  // This must follow setModel, which gives a view a selection model of its own. With one shared,
  // selection and current row survive a change of style, and the commands can ask DetailView
  // whichever view is in front.
  IconView->setSelectionModel(DetailView->selectionModel());
  // Items are laid out in batches with the event loop running between them, so a large folder does
  // not freeze the window.
  IconView->setLayoutMode(QListView::Batched);
  IconView->setMovement(QListView::Static);
  IconView->setResizeMode(QListView::Adjust);
  for (QAbstractItemView* view :
       {static_cast<QAbstractItemView*>(DetailView), static_cast<QAbstractItemView*>(IconView)}) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Double click is left out of the edit triggers because it activates the row.
    view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QAbstractItemView::doubleClicked, this, &TLocalPane::ActivateRow);
    view->installEventFilter(this);  // Return acts as a double click
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& at) { ListMenu->popup(view->viewport()->mapToGlobal(at)); });
  }
  VirtualExplorerListviewEx1 = Named(new QStackedWidget(this), "VirtualExplorerListviewEx1");
  VirtualExplorerListviewEx1->addWidget(DetailView);
  VirtualExplorerListviewEx1->addWidget(IconView);

  ListMenu = Named(new QMenu(this), "LocalListMenu");
  Open1 = Named(ListMenu->addAction(QStringLiteral("Open"), this, &TLocalPane::OpenSelected), "LocalOpen1");
  ListMenu->addSeparator();
  NewFolder1 =
      Named(ListMenu->addAction(QStringLiteral("New folder"), this, &TLocalPane::NewFolder), "LocalNewFolder1");
  Rename1 = Named(ListMenu->addAction(QStringLiteral("Rename"), this, &TLocalPane::RenameSelected), "LocalRename1");
  Delete1 = Named(ListMenu->addAction(QStringLiteral("Delete"), this, &TLocalPane::DeleteSelected), "LocalDelete1");
  // The state is worked out each time the menu opens, so nothing has to follow the selection in
  // between. New folder needs no selection and stays enabled.
  connect(ListMenu, &QMenu::aboutToShow, this, [this] {
    const bool selected = !SelectedPaths().isEmpty();
    Open1->setEnabled(selected);
    Rename1->setEnabled(selected);
    Delete1->setEnabled(selected);
  });

  // The folder tree's panel: a close button above the tree.
  Panel4 = Named(new QWidget(this), "Panel4");
  SpeedButton3 = Named(new QToolButton(Panel4), "SpeedButton3");
  SpeedButton3->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  SpeedButton3->setAutoRaise(true);
  SpeedButton3->setIconSize(QSize(10, 10));
  SpeedButton3->setToolTip(QStringLiteral("Close"));
  SpeedButton3->setAccessibleName(QStringLiteral("Close folders tree"));
  connect(SpeedButton3, &QToolButton::clicked, this, &TLocalPane::FolderTreeClosed);
  auto* treeBar = new QHBoxLayout;
  treeBar->setContentsMargins(0, 0, 0, 0);
  treeBar->addStretch();
  treeBar->addWidget(SpeedButton3);
  auto* treeLayout = new QVBoxLayout(Panel4);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  treeLayout->setSpacing(0);
  treeLayout->addLayout(treeBar);
  treeLayout->addWidget(VirtualExplorerTreeview1, 1);

  auto* splitter = Named(new QSplitter(Qt::Horizontal, this), "LocalSplitter");
  splitter->addWidget(Panel4);
  splitter->addWidget(VirtualExplorerListviewEx1);
  // The list takes the extra width when the pane grows; the tree keeps its own.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({150, 300});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(ToolBar);
  layout->addWidget(VirtualExplorerCombobox1);
  layout->addWidget(splitter, 1);

  // Size, Type and Modified are never narrower than what they show, in any language.
  connect(files_, &TLocalListModel::FolderRead, this, &TLocalPane::FitColumns);
  // The list follows the folder it shows; the tree takes the subfolders it finds there.
  connect(files_, &TLocalListModel::FolderRead, this, [this] {
    // Uses the rows just read, so the tree learns the subfolders without reading the folder a
    // second time. Names are passed as held, not as shown.
    std::vector<QString> subfolders;
    for (int row = 0; row < files_->rowCount(); ++row)
      if (files_->IsFolder(row)) subfolders.push_back(files_->Name(row));
    folders_->TakeSubfolders(files_->Folder(), std::move(subfolders));
  });

  // These calls come last because they use the views, models, buttons and path box made above. The
  // FolderChanged sent for the home folder comes before a creator can connect to it, so the first
  // folder has to be asked for with CurrentFolder.
  SetViewStyle(Detail);
  UpdateHistoryButtons();
  SetCurrentFolder(QDir::homePath());
}

void TLocalPane::SetListTexts(const QStringList& headers, const QString& folderType) {
  // New titles and type text can be wider than the old ones, hence the refit right after.
  files_->SetTexts(headers, folderType);
  FitColumns();
}

void TLocalPane::SetLocale(const QLocale& locale) {
  files_->SetLocale(locale);
  FitColumns();
}

void TLocalPane::FitColumns() {
  QHeaderView* header = DetailView->header();
  for (int column : {1, 2, 3}) {
    // The view's measure of the shown rows (public through the base class) and of the title.
    const int rows = static_cast<QAbstractItemView*>(DetailView)->sizeHintForColumn(column);
    const int wanted = std::max(rows, header->sectionSizeHint(column));
    // Columns grow and do not shrink, so a width the user made larger survives the next read. A
    // title needing 60 and values needing 85 bring a column of 50 to 85, while one of 120 stays.
    if (header->sectionSize(column) < wanted) header->resizeSection(column, wanted);
  }
}

TLocalPane::~TLocalPane() = default;

QString TLocalPane::CurrentFolder() const { return current_; }

// The history gets current_, the cleaned path, and not the argument: "/home/a/" and "/home/a"
// would otherwise be two entries. Since ShowFolder emits FolderChanged before the add, a directly
// connected slot sees the new CurrentFolder but not yet its history entry.
bool TLocalPane::SetCurrentFolder(const QString& folder) {
  if (!ShowFolder(folder)) return false;
  history_.Add(current_);
  UpdateHistoryButtons();
  return true;
}

bool TLocalPane::ShowFolder(const QString& folder) {
  // All checks come before the first change, so a refused folder leaves the pane as it was.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !IsLocalFolder(RemoteBytes(folder))) return false;
  // Brings "/home/a/../b/" to "/home/b". The comparison below, the history's check for the same
  // folder and ParentFolder all depend on this form.
  const QString path = QDir::cleanPath(folder);

  // The same folder is still read again below, but FolderChanged is kept for a real change.
  const bool changed = path != current_;
  current_ = path;
  // Returns before the rows are there, so nothing below may count on the new list; work that needs
  // the rows belongs on FolderRead.
  files_->SetFolder(path);
  DetailView->selectionModel()->clear();

  // The tree shows the folder, the folders above it expanded; its subfolders are read for the path
  // box's completer.
  const QModelIndex node = folders_->IndexOf(path);
  VirtualExplorerTreeview1->setCurrentIndex(node);
  VirtualExplorerTreeview1->scrollTo(node);
  folders_->fetchMore(node);
  FillPathBox();
  if (changed) emit FolderChanged(path);
  return true;
}

QStringList TLocalPane::SelectedPaths() const {
  QModelIndexList rows = DetailView->selectionModel()->selectedRows(0);
  // The selection model promises no order, so the rows are sorted to give the paths in list order.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList paths;
  for (const QModelIndex& row : rows) paths << files_->Path(row.row());
  return paths;
}

void TLocalPane::SetViewStyle(int style) {
  if (style < Detail || style > SmallIcons) return;
  viewStyle_ = style;
  viewGroup_->actions().at(style)->setChecked(true);
  // Set on every change, so that leaving Thumbnails also turns the picture icons off, even on the
  // way to Detail, which returns early.
  files_->SetThumbnails(style == Thumbnails);
  if (style == Detail) {
    VirtualExplorerListviewEx1->setCurrentWidget(DetailView);
    return;
  }
  struct Look {
    QListView::ViewMode mode;
    QListView::Flow flow;
    int icon;
    QSize grid;  // empty: sized by the items
  };
  // Indexed by the style value, so the unused first row must stay to keep the others in place. A
  // 96 pixel thumbnail in a 128 pixel cell leaves 32 pixels of height for the name and spacing.
  static const Look kLooks[] = {
      {},                                                                                               // Detail, above
      {QListView::IconMode, QListView::LeftToRight, 32, QSize(96, 72)},                                 // Icons
      {QListView::ListMode, QListView::TopToBottom, 16, QSize()},                                       // List
      {QListView::IconMode, QListView::LeftToRight, TLocalListModel::kThumbnailSize, QSize(128, 128)},  // Thumbnails
      {QListView::ListMode, QListView::LeftToRight, 16, QSize(160, 22)},                                // Small Icons
  };
  const Look& look = kLooks[style];
  // One IconView serves four styles, so every property that differs is set on each switch; a grid
  // size left out here would carry over from Icons to List.
  IconView->setViewMode(look.mode);
  IconView->setFlow(look.flow);
  IconView->setWrapping(true);
  IconView->setWordWrap(look.mode == QListView::IconMode);
  IconView->setIconSize(QSize(look.icon, look.icon));
  IconView->setGridSize(look.grid);
  IconView->setUniformItemSizes(true);
  IconView->setResizeMode(QListView::Adjust);
  IconView->setMovement(QListView::Static);
  VirtualExplorerListviewEx1->setCurrentWidget(IconView);
}

void TLocalPane::GoBack() {
  if (!history_.CanGoBack()) return;
  // The index moves first and ShowFolder adds no entry, so the folder being left stays ahead. With
  // a, b, c at index 2, this shows b at index 1 and Forward still leads to c.
  history_.Back();
  ShowFolder(history_.Current());
  UpdateHistoryButtons();
}

void TLocalPane::GoForward() {
  if (!history_.CanGoForward()) return;
  history_.Forward();
  ShowFolder(history_.Current());
  UpdateHistoryButtons();
}

void TLocalPane::GoUp() {
  const QString parent = ParentFolder(current_);
  // Going up is an ordinary move and is recorded, so Back returns to the subfolder. At the root
  // the parent is empty and nothing happens.
  if (!parent.isEmpty()) SetCurrentFolder(parent);
}

void TLocalPane::ClearHistory() {
  history_.Clear();
  // The folder on show becomes the single entry, at index 0: both buttons go off, and the next
  // move can still come back to it.
  if (!current_.isEmpty()) history_.Add(current_);
  UpdateHistoryButtons();
}

void TLocalPane::SetHistoryTexts(const HistoryTexts& texts) {
  historyTexts_ = texts;
  UpdateHistoryButtons();
}

void TLocalPane::SetPickerMode(bool picker) { setVisible(!picker); }

// Must be called after each change of history_ or historyTexts_, since neither reports one. The
// neighbours at i - 1 and i + 1 are read just under CanGoBack and CanGoForward, which keep those
// indexes in range.
void TLocalPane::UpdateHistoryButtons() {
  const QStringList& entries = history_.Entries();
  const int i = history_.Index();
  ToolButton6->setEnabled(history_.CanGoBack());
  ToolButton6->setToolTip(history_.CanGoBack()
                              ? PlainToolTip(historyTexts_.backTo + QLatin1Char(' ') + DisplayName(entries.at(i - 1)))
                              : historyTexts_.back);
  ToolButton8->setEnabled(history_.CanGoForward());
  ToolButton8->setToolTip(history_.CanGoForward() ? PlainToolTip(historyTexts_.forwardTo + QLatin1Char(' ') +
                                                                 DisplayName(entries.at(i + 1)))
                                                  : historyTexts_.forward);
}

void TLocalPane::FillHistoryMenu(QMenu* menu, bool back) {
  menu->clear();
  const QStringList& entries = history_.Entries();
  const int current = history_.Index();
  auto add = [&](int index) {
    // Menus read a single ampersand as the mark of a shortcut key, so "a&b" is passed as "a&&b" to
    // show correctly.
    QAction* entry = menu->addAction(FolderIcon(entries.at(index)), ShownPath(entries.at(index)).replace('&', "&&"));
    // The action keeps the index, not the path, so a choice jumps within the history and can skip
    // several steps. With five entries at index 2, the Back menu offers 1, 0 and the Forward menu
    // 3, 4, nearest first.
    connect(entry, &QAction::triggered, this, [this, index] {
      if (history_.GoTo(index)) ShowFolder(history_.Current());
      UpdateHistoryButtons();
    });
  };
  if (back)
    for (int index = current - 1; index >= 0; --index) add(index);
  else
    for (int index = current + 1; index < entries.size(); ++index) add(index);
}

void TLocalPane::FillPathBox() {
  // The current folder and the folders above it, nearest first.
  QSignalBlocker block(VirtualExplorerCombobox1);
  VirtualExplorerCombobox1->clear();
  // For "/home/a" the items are "/home/a", "/home" and "/". The text is the shown form; the held
  // path goes along as data, which is what choosing an item navigates by.
  for (QString folder = current_; !folder.isEmpty(); folder = ParentFolder(folder))
    VirtualExplorerCombobox1->addItem(FolderIcon(folder), ShownPath(folder), folder);
  VirtualExplorerCombobox1->setCurrentIndex(0);
  VirtualExplorerCombobox1->setEditText(ShownPath(current_));
}

// Both views share the selection, but an editor or a scroll has to go to the view in front.
QAbstractItemView* TLocalPane::CurrentView() const {
  return viewStyle_ == Detail ? static_cast<QAbstractItemView*>(DetailView) : IconView;
}

bool TLocalPane::eventFilter(QObject* watched, QEvent* event) {
  // Return on the list opens the current row, as a double click does; a Return that reaches the
  // list from a name edited in place (the list does not have the keyboard then) only ends the edit.
  if (event->type() == QEvent::KeyPress && (watched == DetailView || watched == IconView)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* view = static_cast<QAbstractItemView*>(watched);
    const QModelIndex current = view->currentIndex();
    // Enter on the number pad arrives with KeypadModifier, so that one is masked out; Return with
    // Ctrl, Shift or Alt goes on to the view.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && view->hasFocus() && current.isValid()) {
      ActivateRow(current);
      // Keeps the view from handling the same key a second time.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Only the row counts, so a double click in the Size or Modified column works as one on the name.
void TLocalPane::ActivateRow(const QModelIndex& index) {
  if (files_->IsFolder(index.row()))
    SetCurrentFolder(files_->Path(index.row()));
  else
    OpenFile(files_->Path(index.row()));
}

void TLocalPane::OpenFile(const QString& path) {
  // This test comes first because QFileInfo and QUrl below take the path as text, which would not
  // reach a file whose name has other bytes.
  if (HasForeignBytes(path)) {
    // The desktop's applications take a file's name as text, and this one is not.
    TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                   QStringLiteral("%1: its name is not UTF-8 text, so it is not opened from here.")
                       .arg(ShownName(QFileInfo(path).fileName())),
                   QString(), MB_OK | MB_ICONWARNING);
    return;
  }
  if (!MayOpenWithDefaultApplication(QFileInfo(path))) {
    TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                   QStringLiteral("%1 is a program or a script and is not opened from here.")
                       .arg(ShownName(QFileInfo(path).fileName())),
                   QString(), MB_OK | MB_ICONWARNING);
    return;
  }
  // Built with fromLocalFile so that characters with a meaning in URLs stay part of the name:
  // "a#b" becomes "a%23b" and is not cut at the hash.
  UrlOpener(QUrl::fromLocalFile(path));
}

void TLocalPane::OpenSelected() {
  const QModelIndexList rows = DetailView->selectionModel()->selectedRows(0);
  if (!rows.isEmpty()) ActivateRow(rows.first());
}

QString TLocalPane::NewFolder() {
  const QString base = QStringLiteral("New folder");
  QString name = base;
  // Counting starts at 2: if "New folder" exists, the next try is "New folder (2)", then "New
  // folder (3)". A file of that name blocks it too.
  for (int n = 2; LocalExists(JoinPath(current_, name)); ++n) name = base + QStringLiteral(" (%1)").arg(n);
  // The check above does not reserve the name, so creation can still fail. On success the row is
  // listed at once, which lets editing start without waiting for the reader.
  const int created = files_->MakeFolder(name);
  if (created < 0) {
    TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                   QStringLiteral("The folder %1 could not be created.").arg(name), QString(), MB_OK | MB_ICONERROR);
    return {};
  }
  const QModelIndex shown = files_->index(created, 0);
  QAbstractItemView* view = CurrentView();
  view->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(shown);
  view->edit(shown);
  // The editor is open but not finished here, so this is the path under the first name, not the
  // one the user is about to type.
  return files_->Path(created);
}

void TLocalPane::RenameSelected() {
  QAbstractItemView* view = CurrentView();
  QModelIndex row = view->selectionModel()->currentIndex();
  // The current row can be unselected, as after a Ctrl click that removes it from the selection;
  // the first selected row is then edited instead.
  if (!row.isValid() || !view->selectionModel()->isSelected(row)) {
    const QModelIndexList rows = view->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) return;
    row = rows.first();
  }
  // Names are edited in column 0, whichever column is current; the model's setData does the rename
  // and reports a failure by RenameFailed.
  view->edit(row.siblingAtColumn(0));
}

bool TLocalPane::DeleteSelected() {
  QStringList failed;
  // One failure does not stop the rest; the failures are gathered with their reasons for a single
  // message. With nothing selected the result is true.
  for (const QString& path : SelectedPaths()) {
    std::string reason;
    if (!MoveToTrash(RemoteBytes(path), reason))
      failed << ShownName(QFileInfo(path).fileName()) + QStringLiteral(" (") + QString::fromStdString(reason) + u')';
  }
  // Asks the model directly instead of ShowFolder, so the tree, path box and history are left
  // alone.
  files_->SetFolder(current_);
  if (!failed.isEmpty())
    TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                   QStringLiteral("These could not be moved to the trash: %1").arg(failed.join(QStringLiteral(", "))),
                   QString(), MB_OK | MB_ICONERROR);
  return failed.isEmpty();
}

void TLocalPane::SetFolderTreeShown(bool shown) { Panel4->setVisible(shown); }

// isHidden concerns the panel itself; isVisible would also be false while the window is not shown,
// and an open tree would then report 0.
int TLocalPane::FolderTreeWidth() const { return Panel4->isHidden() ? 0 : Panel4->width(); }

std::vector<int32_t> TLocalPane::ListColumnWidths() const {
  std::vector<int32_t> widths;
  for (int i = 0; i < DetailView->header()->count(); ++i) widths.push_back(DetailView->columnWidth(i));
  return widths;
}

void TLocalPane::SetListColumnWidths(const std::vector<int32_t>& widths) {
  const int columns = DetailView->header()->count();
  // The shorter of the two counts limits the loop, so columns without a stored width keep theirs.
  // The Name column is in stretch mode, and the header decides its width whatever is stored for
  // it.
  for (int i = 0; i < columns && i < static_cast<int>(widths.size()); ++i) DetailView->setColumnWidth(i, widths[i]);
}

}  // namespace desktop::explorer
