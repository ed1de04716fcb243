/*
 * Runs a window that shows a server's folders beside the local ones and turns clicks and keys into
 * requests to a background worker. The first show restores the settings and texts, then connects;
 * the answer starts a listing, and OnListShown() fills the rows and turns the transfer buttons on.
 * Most commands go the same round: disable, request, list again. CurrentRemoteFolder, the folder
 * of the rows shown, is the state nearly all of them share, and paths are built from it rather
 * than from wherever the session is. Transfers are planned from the selections on both sides and
 * handed to ExplorerTransfers, which outlives the window. Closing goes through done(), which
 * stores the settings and shuts the worker down.
 */
#include "desktop/explorer/FTPUnit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/explorer/ExplorerLog.h"
#include "desktop/explorer/ExplorerPaths.h"
#include "desktop/explorer/LocalEntries.h"
#include "desktop/explorer/LocalPane.h"
#include "desktop/explorer/RemoteDialogs.h"
#include "desktop/explorer/RemoteListModel.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/explorer/TransferCommands.h"
#include "desktop/settings/OptionsHelpers.h"
#include "desktop/settings/WindowSettings.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/TextHelpers.h"

namespace desktop::explorer {

namespace {

using T = TextTarget;

// The form translation "ftpexplorer": the widgets first, then the texts the window's code uses.
constexpr TranslationRow kRows[] = {
    {"S1092", T::ColumnTitle, "ListView1", 0, false, 8},
    {"S1093", T::ColumnTitle, "ListView1", 1},
    {"S1094", T::ColumnTitle, "ListView1", 2},
    {"S1095", T::ColumnTitle, "ListView1", 3},
    {"S1096", T::ColumnTitle, "ListView1", 4},
    {"S1092", T::Slot},
    {"S1093", T::Slot},
    {"S1094", T::Slot},
    {"S1095", T::Slot},  // the local list's titles
    {"S1097", T::Caption, "Button1"},
    {"S1098", T::Caption, "Button2"},
    {"S1478", T::Slot},
    {"S1100", T::Slot},
    {"S1101", T::Slot},
    {"S1140", T::Slot},
    {"S1196", T::Caption, "Label2"},
    {"S1210", T::Slot},
    {"S1211", T::Slot},
    {"S1212", T::Slot},
    {"S1213", T::Slot},
    {"S1214", T::Slot},
    {"S1215", T::Slot},
    {"S1216", T::Slot},
    {"S1217", T::Slot},
    {"S1218", T::Caption, "New1"},
    {"S1219", T::Caption, "CopyTo1"},
    {"S1220", T::Caption, "Upload1"},
    {"S1221", T::Caption, "Delete1"},
    {"S1222", T::Caption, "Rename1"},
    {"S1223", T::Caption, "Propertys1"},
    {"S1224", T::Caption, "Desktop1"},
    {"S1225", T::Caption, "Folder2"},
    {"S1225", T::Caption, "Folder1"},
    {"S1316", T::Caption, "UploadFiles1"},
    {"S1317", T::Caption, "UploadFolders1"},
    {"S1322", T::Caption, "Edit2"},
    {"S1316", T::Caption, "File1"},
    {"S1243", T::Caption, "Label9"},
    {"S1330", T::Hint, "ToolButton1"},
    {"S1330", T::Hint, "ToolButton6"},
    {"S1331", T::Hint, "ToolButton3"},
    {"S1331", T::Hint, "ToolButton8"},
    {"S1334", T::Hint, "ToolButton13"},
    {"S1335", T::Caption, "Addtobookmark1"},
    {"S1336", T::Caption, "Managebookmark1"},
    {"S1381", T::Hint, "ToolButton10"},
    {"S1381", T::Hint, "ToolButton7"},
    {"S1382", T::Hint, "ToolButton16"},
    {"S1471", T::Hint, "ToolButton2"},
    {"S1471", T::Hint, "ToolButton9"},
    {"S1472", T::Hint, "ToolButton11"},
    {"S1473", T::Hint, "ToolButton5"},
    {"S1474", T::Hint, "ToolButton15"},
    {"S1475", T::Hint, "ToolButton19"},
    {"S1476", T::Hint, "ToolButton12"},
    {"S1477", T::Hint, "ToolButton14"},
    // Names for assistive technology: of the buttons that show only a picture, the boxes and lists.
    {"S1383", T::AccessibleName, "ToolButton1"},
    {"S1383", T::AccessibleName, "ToolButton6"},
    {"S1385", T::AccessibleName, "ToolButton3"},
    {"S1385", T::AccessibleName, "ToolButton8"},
    {"S1334", T::AccessibleName, "ToolButton13"},
    {"S1381", T::AccessibleName, "ToolButton10"},
    {"S1381", T::AccessibleName, "ToolButton7"},
    {"S1382", T::AccessibleName, "ToolButton16"},
    {"S1471", T::AccessibleName, "ToolButton2"},
    {"S1471", T::AccessibleName, "ToolButton9"},
    {"S1472", T::AccessibleName, "ToolButton11"},
    {"S1473", T::AccessibleName, "ToolButton5"},
    {"S1474", T::AccessibleName, "ToolButton15"},
    {"S1475", T::AccessibleName, "ToolButton19"},
    {"S1476", T::AccessibleName, "ToolButton12"},
    {"S1477", T::AccessibleName, "ToolButton14"},
    {"S1103", T::AccessibleName, "ComboBox2"},
    {"S1103", T::AccessibleName, "ComboBox2Edit"},  // the text field inside the path box
    {"S1103", T::AccessibleName, "VirtualExplorerCombobox1"},
    {"S1103", T::AccessibleName, "VirtualExplorerCombobox1Edit"},
    {"S1105", T::AccessibleName, "ToolBar3"},  // the local pane's toolbar
    {"S1104", T::AccessibleName, "ComboBox1"},
    {"S1106", T::AccessibleName, "ListView1"},
    {"S1105", T::AccessibleName, "DetailView"},
    {"S1105", T::AccessibleName, "IconView"},
    {"S1243", T::AccessibleName, "VirtualExplorerTreeview1"},
    {"S1834", T::AccessibleName, "Memo1"},
    {"S1853", T::AccessibleName, "SpeedButton3"},  // closes the local folder tree
    {"S1383", T::Slot},
    {"S1384", T::Slot},
    {"S1385", T::Slot},
    {"S1386", T::Slot},
    {"S1387", T::Caption, "Report1"},
    {"S1388", T::Caption, "Icons1"},
    {"S1389", T::Caption, "List1"},
    {"S1390", T::Caption, "Thumbnails1"},
    {"S1391", T::Caption, "SmallIcon1"},
    // The local list's menu and the folder tree's close button, where the file has their texts.
    {"S1221", T::Caption, "LocalDelete1"},
    {"S1222", T::Caption, "LocalRename1"},
    {"S1140", T::Hint, "SpeedButton3"},
    {"S1394", T::Caption, "Copy11"},
    {"S1395", T::Caption, "SelectAll11"},
    {"S1240", T::Slot},
    {"S1241", T::Slot},
    {"S1242", T::Slot},
    {"S1243", T::Slot},
    {"S1244", T::Slot},
    {"S1245", T::Slot},
    {"S1246", T::Slot},
    {"S1247", T::Slot},
    {"S1248", T::Slot},
    {"S1249", T::Slot},
    {"S1250", T::Slot},
    {"S1251", T::Slot},
    {"S1252", T::Slot},
    {"S1253", T::Slot},
    {"S1254", T::Slot},
    {"S1255", T::Slot},
    {"S1361", T::Slot},
    {"S1362", T::Slot},
    {"S1363", T::Slot},
    {"S1364", T::Slot},
    {"S1365", T::Slot},
    {"S1366", T::Slot},
    {"S1367", T::Slot},
    {"S1368", T::Slot},
    {"S1369", T::Slot},
    {"S1370", T::Slot},
    {"S1371", T::Slot},
    {"S1372", T::Slot},
    {"S1373", T::Slot},
    {"S1374", T::Slot},
    {"S1375", T::Slot},
    {"S1835", T::Slot},  // the properties dialog's address field
    {"S1972", T::Slot},  // a remote name that is not UTF-8, copied under its readable name
    {"S1973", T::Slot},  // the path box while the folder shown is not known
    {"S1974", T::Slot},  // the log line that says so
};

constexpr int kMaxHistory = 0;  // unbounded, as the window keeps it

// `hint` serves twice: as the tooltip, and as the accessible name of a button that may show
// nothing but a picture. `name` must match the widget names in kRows, which hold a hint and an
// accessible name for these buttons separately.
QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                            QStyle::StandardPixmap icon) {
  auto* button = Named(new QToolButton(parent), name);
  button->setText(text);
  button->setToolTip(hint);
  button->setAccessibleName(hint);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setAutoRaise(true);
  return button;
}

// `name` is the link to kRows, whose caption rows address actions by the same strings; renaming
// one side alone would leave the entry in English.
QAction* MakeAction(QObject* parent, const char* name, const QString& text) {
  auto* action = new QAction(text, parent);
  action->setObjectName(QLatin1String(name));
  return action;
}

// A name the user typed, as a path in the folder shown (never one relative to wherever the session
// is by the time it is served); a typed full path stays as typed.
QString TypedPath(const QString& folder, const QString& typed) {
  // With /www shown, "img" is taken as an entry of /www, while "/tmp/img" goes out unchanged.
  return typed.startsWith(u'/') ? typed : JoinRemote(folder, typed);
}

}  // namespace

// The span points into a constexpr array of static storage, so callers may keep it for as long as
// the program runs.
std::span<const TranslationRow> ExplorerTranslationRows() { return kRows; }

// Puts the window together without touching the network: the profile is fetched and the connection
// made only after the first show (showEvent, then Activate).
TFTPExplorer::TFTPExplorer(const ExplorerContext& context, QWidget* parent) : QDialog(parent), context_(context) {
  (void)kMaxHistory;
  // Done on the window's own copy of the context, and before the transfer settings below take
  // userFolder over. ReadSettings() and WriteSettings() rely on it too.
  if (context_.userFolder.isEmpty()) context_.userFolder = context_.dataFolder;
  setObjectName(QStringLiteral("FTPExplorer"));
  setWindowTitle(QStringLiteral("Site Explorer"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  // Must exist before BuildLayout(), which gives it to the list and connects to its ListingFilled
  // signal.
  RemoteModel = new TRemoteListModel(this);
  TransferSettings transferSettings;
  transferSettings.dataFolder = context_.dataFolder;
  transferSettings.fileTypes = context_.fileTypes;
  transferSettings.editor = context_.editorOptions;
  transferSettings.languageFile = context_.languageFile;
  transferSettings.userFolder = context_.userFolder;
  // The window is both the owner of the copy dialogs and the QObject parent. The destructor ends
  // this tie with OutliveOwner(), so that running transfers do not end with the window.
  Transfers = new ExplorerTransfers(this, transferSettings, this);
  connect(Transfers, &ExplorerTransfers::RefreshExplorer, this, &TFTPExplorer::RefreshAfterTransfer);
  // The order matters: BuildMenus() uses the bookmark menu and the transfer buttons made by
  // BuildLayout(), and the lines below use its panels and buttons.
  BuildLayout();
  BuildMenus();
  // OK waits for the first listing shown with a live session (OnListShown) and appears only in the
  // folder picker.
  Button1->setEnabled(false);
  Button1->setVisible(context_.folderPicker);
  Panel17->setVisible(context_.folderPicker);
  SetTransferButtons(false);
  UpdateHistoryButtons();
  resize(1169, 899);
  setMinimumHeight(500);
}

// done() has normally shut the worker down and reset it already; the check covers a window
// destroyed without having been closed through done().
TFTPExplorer::~TFTPExplorer() {
  // The worker answers no more questions and is joined; it never waits on this window.
  if (worker_) worker_->Shutdown();
  worker_.reset();
  // The transfers and edits this window started are the program's: they go on under the window
  // at the top of its owners (the main window) and end by themselves.
  QWidget* programWindow = parentWidget();
  while (programWindow && programWindow->parentWidget()) programWindow = programWindow->parentWidget();
  // Disconnecting first keeps a run that finishes a file later from calling RefreshAfterTransfer()
  // on a window that is going away. Both calls belong in this body: after it the QObject base
  // deletes the remaining children, and Transfers was created as one.
  Transfers->disconnect(this);
  Transfers->OutliveOwner(programWindow);
}

// Builds the local side (Panel9), the remote side (Panel10) and the OK/Cancel row (Panel17), and
// connects their signals at the end, once the widgets exist. The object names given here are the
// ones kRows uses, so a widget renamed here needs its rows renamed as well.
void TFTPExplorer::BuildLayout() {
  Panel9 = Named(new QWidget(this), "Panel9");
  LocalPane = new TLocalPane(Panel9);
  Label9 = Named(new QLabel(QStringLiteral("Folders:"), Panel9), "Label9");
  ToolButton11 = MakeToolButton(Panel9, "ToolButton11", QStringLiteral("Folders"),
                                QStringLiteral("Show/hide folders tree"), QStyle::SP_DirIcon);
  ToolButton11->setCheckable(true);
  // Set before the toggled signal is connected below, so this starting state is not sent to the
  // pane as a user's choice.
  ToolButton11->setChecked(true);
  ToolButton10 =
      MakeToolButton(Panel9, "ToolButton10", QStringLiteral("Up"), QStringLiteral("Up"), QStyle::SP_FileDialogToParent);
  ToolButton9 = MakeToolButton(Panel9, "ToolButton9", QStringLiteral("Refresh"), QStringLiteral("Refresh"),
                               QStyle::SP_BrowserReload);
  auto* localBar = new QHBoxLayout;
  localBar->addWidget(Label9);
  localBar->addStretch();
  for (QToolButton* button : {ToolButton11, ToolButton10, ToolButton9}) localBar->addWidget(button);
  auto* localLayout = new QVBoxLayout(Panel9);
  localLayout->setContentsMargins(0, 0, 0, 0);
  localLayout->addLayout(localBar);
  localLayout->addWidget(LocalPane, 1);
  connect(ToolButton11, &QToolButton::toggled, LocalPane, &TLocalPane::SetFolderTreeShown);
  // Closing the tree by its own button unchecks the toolbar button, which in turn tells the pane
  // to hide the tree. It ends there, because setting a check mark to the value it already has
  // emits no signal.
  connect(LocalPane, &TLocalPane::FolderTreeClosed, this, [this] { ToolButton11->setChecked(false); });
  connect(ToolButton10, &QToolButton::clicked, LocalPane, &TLocalPane::GoUp);
  // Setting the folder already shown is the way to have the pane read it again;
  // RefreshAfterTransfer() does the same.
  connect(ToolButton9, &QToolButton::clicked, this,
          [this] { LocalPane->SetCurrentFolder(LocalPane->CurrentFolder()); });
  // The picker has no local side, so this panel must not claim any width there; its splitter share
  // below is 0 for the same reason.
  Panel9->setMinimumWidth(context_.folderPicker ? 0 : 360);

  Panel10 = Named(new QWidget(this), "Panel10");
  Panel10->setMinimumWidth(360);

  // Back, Forward, path box.
  ToolButton1 = MakeToolButton(Panel10, "ToolButton1", QStringLiteral("Back"), QStringLiteral("Back to (Ctrl+B)"),
                               QStyle::SP_ArrowBack);
  ToolButton3 = MakeToolButton(Panel10, "ToolButton3", QStringLiteral("Forward"), QStringLiteral("Forward to (Ctrl+F)"),
                               QStyle::SP_ArrowForward);
  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  PopupMenu2 = Named(new QMenu(this), "PopupMenu2");
  ToolButton1->setMenu(PopupMenu1);
  ToolButton3->setMenu(PopupMenu2);
  // Splits the button: its face emits clicked and goes to the newest entry, its arrow opens the
  // whole history menu.
  ToolButton1->setPopupMode(QToolButton::MenuButtonPopup);
  ToolButton3->setPopupMode(QToolButton::MenuButtonPopup);
  ComboBox2 = Named(new QComboBox(Panel10), "ComboBox2");
  ComboBox2->setEditable(true);
  Named(ComboBox2->lineEdit(), "ComboBox2Edit");
  // Qt must not add typed texts by itself: OnListShown() inserts the entries in sorted order and
  // attaches the folder as listed, which PathBoxEntered() later reads back.
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  ComboBox2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* pathBar = new QHBoxLayout;
  pathBar->addWidget(ToolButton1);
  pathBar->addWidget(ToolButton3);
  pathBar->addWidget(ComboBox2, 1);

  // Download and Upload on the left; Refresh, Up, log, command line and bookmarks on the right.
  ToolButton14 = MakeToolButton(Panel10, "ToolButton14", QStringLiteral("  Download"), QStringLiteral("Download"),
                                QStyle::SP_ArrowDown);
  ToolButton12 =
      MakeToolButton(Panel10, "ToolButton12", QStringLiteral("Upload  "), QStringLiteral("Upload"), QStyle::SP_ArrowUp);
  ToolButton14->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolButton12->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolButton2 = MakeToolButton(Panel10, "ToolButton2", QStringLiteral("Refresh"), QStringLiteral("Refresh"),
                               QStyle::SP_BrowserReload);
  ToolButton7 =
      MakeToolButton(Panel10, "ToolButton7", QStringLiteral("Up"), QStringLiteral("Up"), QStyle::SP_FileDialogToParent);
  ToolButton5 = MakeToolButton(Panel10, "ToolButton5", QStringLiteral("Log"), QStringLiteral("Show/hide remote log"),
                               QStyle::SP_FileDialogDetailedView);
  ToolButton15 = MakeToolButton(Panel10, "ToolButton15", QStringLiteral("Command line"),
                                QStringLiteral("Show/hide command line"), QStyle::SP_CommandLink);
  ToolButton5->setCheckable(true);
  ToolButton15->setCheckable(true);
  ToolButton19 = MakeToolButton(Panel10, "ToolButton19", QStringLiteral("Bookmarks"), QStringLiteral("Bookmarks"),
                                QStyle::SP_DirLinkIcon);
  Bookmarks = new TBookmarkMenu(this);
  ToolButton19->setMenu(Bookmarks->Menu());
  // The button itself adds the current folder; its arrow opens the bookmark menu.
  ToolButton19->setPopupMode(QToolButton::MenuButtonPopup);
  connect(ToolButton19, &QToolButton::clicked, Bookmarks, &TBookmarkMenu::AddToBookmark);
  auto* commandBar = new QHBoxLayout;
  commandBar->addWidget(ToolButton14);
  commandBar->addWidget(ToolButton12);
  commandBar->addStretch();
  for (QToolButton* button : {ToolButton2, ToolButton7, ToolButton5, ToolButton15, ToolButton19})
    commandBar->addWidget(button);

  ListView1 = Named(new TRemoteListView(Panel10), "ListView1");
  ListView1->setModel(RemoteModel);  // its rows come in the list's order
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The view must not reorder the rows. Deleting, renaming, the context menu and Ctrl+A take row 0
  // to be the parent row. The header is not clickable for the same reason.
  ListView1->setSortingEnabled(false);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->horizontalHeader()->setSectionsClickable(false);
  // Lets eventFilter() see the list's keys before the list does; otherwise Ctrl+A, for example,
  // would select the parent row too.
  ListView1->installEventFilter(this);
  // Starting widths for columns 0 to 4. Stored widths replace them in ReadSettings(), and the
  // first listing may widen the type and modified columns.
  const int widths[] = {215, 47, 75, 111, 70};
  for (int column = 0; column < 5; ++column) ListView1->setColumnWidth(column, widths[column]);

  Panel5 = Named(new QWidget(Panel10), "Panel5");
  Edit1 = Named(new QLineEdit(Panel5), "Edit1");
  Label2 = Named(new QLabel(QStringLiteral("Enter a command and press Run button:"), Panel5), "Label2");
  Label2->setBuddy(Edit1);
  ToolButton13 = MakeToolButton(Panel5, "ToolButton13", QStringLiteral("Run"), QStringLiteral("Run command (Ctrl+R)"),
                                QStyle::SP_MediaPlay);
  auto* commandLine = new QHBoxLayout(Panel5);
  commandLine->setContentsMargins(0, 0, 0, 0);
  commandLine->addWidget(Label2);
  commandLine->addWidget(Edit1, 1);
  commandLine->addWidget(ToolButton13);
  // An explicit hide, so that isHidden() tells the truth later, when the check mark of
  // ToolButton15 and the stored height are derived from it.
  Panel5->setVisible(false);

  Panel13 = Named(new QWidget(Panel10), "Panel13");
  Memo1 = new TExplorerLog(Panel13);
  auto* logLayout = new QVBoxLayout(Panel13);
  logLayout->setContentsMargins(0, 0, 0, 0);
  logLayout->addWidget(Memo1);

  auto* listArea = new QWidget(Panel10);
  auto* listLayout = new QVBoxLayout(listArea);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addWidget(ListView1, 1);
  listLayout->addWidget(Panel5);
  Splitter1 = Named(new QSplitter(Qt::Vertical, Panel10), "Splitter1");
  Splitter1->addWidget(listArea);
  Splitter1->addWidget(Panel13);
  // The list area takes the height gained when the window grows, while the log keeps its own.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setSizes({510, 100});

  auto* remoteLayout = new QVBoxLayout(Panel10);
  remoteLayout->setContentsMargins(0, 0, 0, 0);
  remoteLayout->addLayout(pathBar);
  remoteLayout->addLayout(commandBar);
  remoteLayout->addWidget(Splitter1, 1);

  Splitter4 = Named(new QSplitter(Qt::Horizontal, this), "Splitter4");
  Splitter4->addWidget(Panel9);
  Splitter4->addWidget(Panel10);
  // Here the remote side, at index 1, takes the extra width.
  Splitter4->setStretchFactor(1, 1);
  Splitter4->setSizes({context_.folderPicker ? 0 : 561, 589});

  Panel17 = Named(new QWidget(this), "Panel17");
  Button1 = Named(new QPushButton(QStringLiteral("OK"), Panel17), "Button1");
  Button2 = Named(new QPushButton(QStringLiteral("Cancel"), Panel17), "Button2");
  // Enter belongs to the list, the path box and the command line, not to these buttons.
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  auto* buttons = new QHBoxLayout(Panel17);
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);

  // The server box and its Go button stay hidden: the explorer shows one task's server.
  ComboBox1 = Named(new QComboBox(this), "ComboBox1");
  SpeedButton2 = Named(new QToolButton(this), "SpeedButton2");
  ComboBox1->setVisible(false);
  SpeedButton2->setVisible(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Splitter4, 1);
  layout->addWidget(Panel17);

  connect(ToolButton1, &QToolButton::clicked, this, &TFTPExplorer::BackClick);
  connect(ToolButton3, &QToolButton::clicked, this, &TFTPExplorer::ForwardClick);
  connect(ToolButton7, &QToolButton::clicked, this, &TFTPExplorer::UpClick);
  connect(ToolButton2, &QToolButton::clicked, this, &TFTPExplorer::RefreshClick);
  connect(ToolButton13, &QToolButton::clicked, this, &TFTPExplorer::RunClick);
  connect(Edit1, &QLineEdit::returnPressed, this, &TFTPExplorer::RunClick);
  // The connection works one way, from button to panel. Code that shows or hides a panel directly
  // has to set the button's check mark afterwards, as ReadSettings() and Activate() do.
  connect(ToolButton5, &QToolButton::toggled, Panel13, &QWidget::setVisible);
  connect(ToolButton15, &QToolButton::toggled, Panel5, &QWidget::setVisible);
  // A folder chosen from the box's list, or typed and confirmed with Enter; both may arrive for one
  // Enter, and only the first counts.
  connect(ComboBox2, &QComboBox::textActivated, this, &TFTPExplorer::PathBoxEntered);
  connect(ComboBox2->lineEdit(), &QLineEdit::returnPressed, this, [this] { PathBoxEntered(ComboBox2->currentText()); });
  connect(ListView1, &QAbstractItemView::doubleClicked, this, &TFTPExplorer::ListView1DblClick);
  // The row kept in view comes into view once the listing's rows are all in.
  connect(RemoteModel, &TRemoteListModel::ListingFilled, this, [this] {
    // scrollToRow_ was noted at a double click and counts rows of the earlier listing. The new
    // listing may be shorter, hence the check against rowCount(). -1 means that no row is wanted.
    if (scrollToRow_ >= 0 && scrollToRow_ < RemoteModel->rowCount())
      ListView1->scrollTo(RemoteModel->index(scrollToRow_, 0));
    // Cleared after each filling, so that a later refresh does not jump back to a row chosen long
    // ago.
    scrollToRow_ = -1;
  });
  connect(ListView1, &QWidget::customContextMenuRequested, this, &TFTPExplorer::ShowContextMenu);
  // Has to come after setModel() above, which gives the view a new selection model; a connection
  // to the previous one would stay silent.
  connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFTPExplorer::SelectionChanged);
  connect(Button1, &QPushButton::clicked, this, &TFTPExplorer::OkClick);
  connect(Button2, &QPushButton::clicked, this, &TFTPExplorer::CancelClick);
}

// The command in progress is broken off while the worker still exists: reject() leads to done(),
// which shuts the worker down and resets the pointer.
void TFTPExplorer::CancelClick() {
  if (worker_) worker_->AbortCommand();
  reject();
}

// Creates the actions as children of the window and hangs them into the context menu and its
// submenus. ShowContextMenu() later sets which of them are enabled or visible for the rows
// selected.
void TFTPExplorer::BuildMenus() {
  PopupMenu3 = Named(new QMenu(this), "PopupMenu3");
  CopyTo1 = MakeAction(this, "CopyTo1", QStringLiteral("Download to..."));
  Desktop1 = MakeAction(this, "Desktop1", QStringLiteral("Desktop"));
  Folder1 = MakeAction(this, "Folder1", QStringLiteral("Folder..."));
  auto* downloadMenu = new QMenu(PopupMenu3);
  downloadMenu->addAction(Desktop1);
  downloadMenu->addAction(Folder1);
  CopyTo1->setMenu(downloadMenu);
  Upload1 = MakeAction(this, "Upload1", QStringLiteral("Upload..."));
  UploadFiles1 = MakeAction(this, "UploadFiles1", QStringLiteral("File..."));
  UploadFolders1 = MakeAction(this, "UploadFolders1", QStringLiteral("Folder..."));
  auto* uploadMenu = new QMenu(PopupMenu3);
  uploadMenu->addAction(UploadFiles1);
  uploadMenu->addAction(UploadFolders1);
  Upload1->setMenu(uploadMenu);
  Edit2 = MakeAction(this, "Edit2", QStringLiteral("Edit"));
  // The menu displays this key; while the list has the focus, eventFilter() handles the press
  // itself. The same goes for F2 below.
  Edit2->setShortcut(Qt::Key_F4);
  Delete1 = MakeAction(this, "Delete1", QStringLiteral("Delete"));
  Rename1 = MakeAction(this, "Rename1", QStringLiteral("Rename"));
  Rename1->setShortcut(Qt::Key_F2);
  New1 = MakeAction(this, "New1", QStringLiteral("New..."));
  Folder2 = MakeAction(this, "Folder2", QStringLiteral("Folder..."));
  File1 = MakeAction(this, "File1", QStringLiteral("File..."));
  File1->setVisible(false);
  auto* newMenu = new QMenu(PopupMenu3);
  newMenu->addAction(Folder2);
  newMenu->addAction(File1);
  New1->setMenu(newMenu);
  Propertys1 = MakeAction(this, "Propertys1", QStringLiteral("Properties"));
  for (QAction* action : {CopyTo1, Upload1, Edit2}) PopupMenu3->addAction(action);
  PopupMenu3->addSeparator();
  for (QAction* action : {Delete1, Rename1, New1}) PopupMenu3->addAction(action);
  PopupMenu3->addSeparator();
  PopupMenu3->addAction(Propertys1);

  // A function instead of a fixed text, because the proposal depends on the folder and the
  // selection at the moment it is needed. Only a single selected folder contributes its name; with
  // a file, several rows or none, the name passed on is empty.
  Bookmarks->SetProposeFolder([this] {
    if (!FolderOfRowsKnown()) return QString();  // the user types the folder
    const RowsSelected rows = SelectionSummary();
    const bool oneFolder = rows.count == 1 && RemoteModel->IsFolder(rows.first);
    return ProposedBookmark(CurrentRemoteFolder, oneFolder ? RemoteModel->Name(rows.first) : QString());
  });
  // A bookmark changes the remote folder and lists it.
  connect(Bookmarks, &TBookmarkMenu::BookmarkChosen, this, [this](const QString& folder) {
    if (!worker_ || !worker_->Connected()) {
      NotConnectedLine();
      return;
    }
    PushHistory(PopupMenu1, CurrentRemoteFolder);
    // The rows shown no longer fit the folder being entered, so transfers are held back until the
    // new listing turns the buttons on again.
    SetTransferButtons(false);
    // No callback is needed: the list request follows in the same queue, and OnListShown() takes
    // the folder from the listing itself, whatever came of the change.
    worker_->ChangeDir(folder, {});
    worker_->RequestList();
  });

  connect(Delete1, &QAction::triggered, this, &TFTPExplorer::Delete1Click);
  connect(Folder2, &QAction::triggered, this, &TFTPExplorer::Folder2Click);
  connect(Rename1, &QAction::triggered, this, &TFTPExplorer::Rename1Click);
  connect(Propertys1, &QAction::triggered, this, &TFTPExplorer::Propertys1Click);
  connect(Desktop1, &QAction::triggered, this, &TFTPExplorer::Desktop1Click);
  connect(Folder1, &QAction::triggered, this, &TFTPExplorer::Folder1Click);
  connect(Edit2, &QAction::triggered, this, &TFTPExplorer::Edit2Click);
  connect(UploadFiles1, &QAction::triggered, this, &TFTPExplorer::UploadFiles1Click);
  connect(UploadFolders1, &QAction::triggered, this, &TFTPExplorer::UploadFolders1Click);
  connect(ToolButton12, &QToolButton::clicked, this, &TFTPExplorer::ToolButton12Click);
  connect(ToolButton14, &QToolButton::clicked, this, &TFTPExplorer::ToolButton14Click);
}

// Looks up a text that TranslateForm() collected from the language file. Before FormShow() has
// run, or for a key the file does not have, the English text is returned. It is read as Latin-1,
// so the literals passed here have to stay within that set.
QString TFTPExplorer::Text(const char* key, const char* english) const {
  auto found = Texts.constFind(QLatin1String(key));
  return found != Texts.constEnd() ? *found : QString::fromLatin1(english);
}

void TFTPExplorer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can be shown more than once, but settings, texts and the connection belong to the
  // first time alone.
  if (shown_) return;
  shown_ = true;
  FormShow();
  // Connecting starts once the window is on screen, as its first activation.
  QTimer::singleShot(0, this, &TFTPExplorer::Activate);
}

// Prepares the window for its first appearance. TranslateForm() must run before the calls that
// follow it, since it fills the Texts map that Text() reads.
void TFTPExplorer::FormShow() {
  ReadSettings();
  if (!context_.languageFile.isEmpty())
    TranslateForm(this, context_.languageFile, QStringLiteral("ftpexplorer"), ExplorerTranslationRows(), &Texts);
  RemoteModel->SetTypeTexts(Text("S1100", "Folder"), Text("S1101", "File"));
  locale_ = LanguageLocale(context_.languageFile);
  RemoteModel->SetLocale(locale_);
  LocalPane->SetLocale(locale_);
  // The local list's columns run name, size, type, modified, so S1094 stands before S1093 here,
  // unlike in the remote list.
  LocalPane->SetListTexts(
      {Text("S1092", "Name"), Text("S1094", "Size"), Text("S1093", "Type"), Text("S1095", "Modified")},
      Text("S1100", "Folder"));
  // Comes after ReadSettings(), which may have set the stored folder; that step should not turn up
  // as a place to go back to.
  LocalPane->ClearHistory();
  LocalPane->SetHistoryTexts(
      {Text("S1383", "Back"), Text("S1384", "Back to"), Text("S1385", "Forward"), Text("S1386", "Forward to")});
  Bookmarks->SetTexts(BookmarkTextsFromSlots(Texts));
  Bookmarks->Fill(context_.bookmarkStore);
  if (context_.folderPicker) {
    Panel9->setMinimumWidth(0);
    LocalPane->SetPickerMode(true);
    Panel9->setVisible(false);
    // Without a local side there is nothing to move: the picker only chooses.
    ToolButton14->setVisible(false);
    ToolButton12->setVisible(false);
  }
  Memo1->ClearLog();
}

void TFTPExplorer::Activate() {
  // The timer that calls this may fire after the window was closed again; no worker must be
  // created then.
  if (finished_) return;
  // The profile is fetched at this moment, not when the window was built, and this copy is used
  // from here on for browsing as well as for transfers.
  if (context_.fillProfile) context_.fillProfile(profile_);
  std::string host, path;
  // The server field may carry a folder behind the host. With none, StartFolder stays empty and
  // OnConnectResult() lists the folder the login leads to.
  profiles::SplitUrl(profile_.server_ip, host, path);
  RemoteHost = QString::fromStdString(host);
  StartFolder = QString::fromStdString(path);
  Connect();
  ToolButton5->setChecked(Panel13->isVisible() || !Panel13->isHidden());
  ToolButton15->setChecked(!Panel5->isHidden());
}

// Clears the rows, makes the worker on the first call and asks it to connect with the current
// profile. The outcome arrives later in OnConnectResult().
void TFTPExplorer::Connect() {
  setWindowTitle(Text("S1478", "Site Explorer"));
  RemoteModel->Clear();
  // Until the first listing is shown, this flag keeps the context menu, deleting, renaming,
  // properties and the selection's effect on OK switched off.
  contextMenuAttached_ = false;
  // The handlers are connected together with the worker's creation, so a further call does not
  // connect them twice; it just renews the profile and asks to connect.
  if (!worker_) {
    worker_ = std::make_unique<TSynaThred>(context_.transportFactory);
    worker_->DataFolder = context_.dataFolder;
    // Unknown host keys and certificates are put to the user here, on the window's thread.
    worker_->askUser = [this](const QString& caption, const QString& text, const QString& detail) {
      // Only an explicit Yes counts as consent. The second button, No, is the default, so a quick
      // Enter or a closed box does not accept an unknown key or certificate.
      return TaskMessageBox(this, caption, text, detail, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL) ==
             IDYES;
    };
    connect(worker_.get(), &TSynaThred::LogLinesWaiting, this, [this] {
      if (!worker_) return;  // the window is closing
      // One signal stands for a batch: the lines gathered so far are fetched together with the
      // number of those left out, so a talkative server does not cost a signal per line.
      TSynaThred::LogLines taken = worker_->TakeLogLines();
      Memo1->CountLinesLeftOut(taken.leftOut);
      for (const QString& line : taken.lines) AddLogLine(line);
    });
    connect(worker_.get(), &TSynaThred::ConnectResult, this, &TFTPExplorer::OnConnectResult);
    // A list request is answered in two steps: on Listed the window asks for the listing to be
    // shown, and ListShown then hands over the rows.
    connect(worker_.get(), &TSynaThred::Listed, this, [this] { worker_->RequestShowList(); });
    connect(worker_.get(), &TSynaThred::ListShown, this, &TFTPExplorer::OnListShown);
    connect(worker_.get(), &TSynaThred::SessionLost, this, [this] { SetTransferButtons(false); });
    // The request that failed is lost (its line is in the log): the buttons it disabled come back
    // while the session is still there.
    connect(worker_.get(), &TSynaThred::PassFailed, this, [this] { SetTransferButtons(worker_->Connected()); });
    worker_->Start();
  }
  // The profile has to be in place before the connect request that uses it.
  worker_->Renew(profile_);
  worker_->RequestConnect();
}

void TFTPExplorer::OnConnectResult(bool connected) {
  // done() sets closing_ and then drops worker_, so a result arriving late must not reach the
  // lines below, which use the pointer unchecked.
  if (closing_) return;
  // Only a live session can change folder; the listing below is asked for after either result.
  if (connected && !StartFolder.isEmpty()) worker_->ChangeDir(StartFolder, {});
  // The list request is served right after the change of folder, in the same pass.
  RemoteRefresh();
}

// Takes over a finished listing: the rows, the folder they belong to, the path box and finally the
// transfer buttons. This is the end of the round that RemoteRefresh() begins.
void TFTPExplorer::OnListShown(RemoteListingPtr listing) {
  // The session may be in another folder by now; the rows are of the one they were listed in.
  const QString listed = listing ? listing->folder : CurrentRemoteFolder;
  // The listing is moved into the model here, which is why its folder was copied above.
  RemoteModel->SetListing(std::move(listing));
  // Runs once per connection, at the first listing that arrives while the session is up.
  if (!contextMenuAttached_ && worker_->Connected()) {
    contextMenuAttached_ = true;
    Button1->setEnabled(true);
    // Stored widths may be too narrow for this language's type texts or this locale's times.
    for (int column : {int(TRemoteListModel::kType), int(TRemoteListModel::kModified)}) {
      // The larger width wins: a stored 111 grows to 140 if the contents need 140, but stays 111
      // if they need 90.
      const int stored = ListView1->columnWidth(column);
      ListView1->resizeColumnToContents(column);
      ListView1->setColumnWidth(column, std::max(stored, ListView1->columnWidth(column)));
    }
  }
  // An empty folder is stored as such, because FolderOfRowsKnown() tests for it. The early return
  // below then leaves the transfer buttons off, since it skips the line that enables them.
  CurrentRemoteFolder = listed;
  if (!RowsFolderOrRefuse()) {
    // The rows are shown, but nothing is built from a folder the server did not name.
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(Text("S1973", "(folder not known)"));
    return;
  }
  // Each entry shows its folder readably and holds it as listed.
  const QString folder = CurrentRemoteFolder.trimmed();
  // The comparison goes by the folder an entry holds, not by its text, because a readable form
  // need not be unique. Blanks at the ends are ignored, so they do not produce a second entry.
  int found = -1;
  for (int i = 0; i < ComboBox2->count(); ++i)
    if (ComboBox2->itemData(i).toString().trimmed() == folder) found = i;
  if (found < 0) {
    // The box keeps its entries sorted.
    const QString shown = ShownName(CurrentRemoteFolder);
    // Walks to the first entry that does not sort before the new one: with /a and /c in the box,
    // /b stops at index 1 and goes between them.
    found = 0;
    while (found < ComboBox2->count() && ComboBox2->itemText(found) < shown) ++found;
    ComboBox2->insertItem(found, shown, CurrentRemoteFolder);
  }
  // Selecting by code does not emit textActivated, which Qt keeps for the user's own choice, so
  // this does not start another change of folder.
  ComboBox2->setCurrentIndex(found);
  SetTransferButtons(true);
}

// Asks for a new listing of the session's folder. The transfer buttons stay off until
// OnListShown() or a failed pass brings them back. Callers must make sure that worker_ exists.
void TFTPExplorer::RemoteRefresh() {
  SetTransferButtons(false);
  worker_->RequestList();
}

// Off means that the rows may not match the session. A path that disables the buttons has to end
// in a listing, or enable them again itself when it fails.
void TFTPExplorer::SetTransferButtons(bool enabled) {
  ToolButton12->setEnabled(enabled);
  ToolButton14->setEnabled(enabled);
}

void TFTPExplorer::AddLogLine(const QString& line) { Memo1->AddLogLine(line); }

bool TFTPExplorer::FolderOfRowsKnown() const { return !CurrentRemoteFolder.isEmpty(); }

// The guard for commands that build a path from the rows' folder: on false the caller gives up,
// and the log line has told the user why. FolderOfRowsKnown() is the silent form, for enabling
// menu items.
bool TFTPExplorer::RowsFolderOrRefuse() {
  if (FolderOfRowsKnown()) return true;
  AddLogLine(Text("S1974",
                  "The server did not say which folder the session is in: commands on the rows shown wait for a "
                  "listing of a folder it names."));
  return false;
}

void TFTPExplorer::NotConnectedLine() {
  AddLogLine(locale_.toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + QStringLiteral(" Not connected."));
}

// Qt returns the rows in no promised order. Sorting puts the topmost first, so names go into
// deletions and transfers in the list's order, and a selected parent row comes first.
QList<int> TFTPExplorer::SelectedRows() const {
  QList<int> rows;
  const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
  for (const QModelIndex& index : selected) rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Counts the selected rows and finds the topmost from the selection's ranges, without building an
// index for each row as SelectedRows() does. That matters because it runs at each change of
// selection, even in a long listing. With nothing selected, `first` stays below 0.
TFTPExplorer::RowsSelected TFTPExplorer::SelectionSummary() const {
  std::vector<std::pair<int, int>> spans;  // first and last row of each range
  for (const QItemSelectionRange& range : ListView1->selectionModel()->selection())
    spans.emplace_back(range.top(), range.bottom());
  std::sort(spans.begin(), spans.end());
  RowsSelected selected;
  int counted = -1;  // the rows up to here are counted (ranges may overlap)
  for (const auto& [top, bottom] : spans) {
    if (selected.first < 0) selected.first = top;
    // Adds only rows not counted yet. For the ranges 2-5 and 4-8, the first adds 4; the second
    // adds 8 - max(4, 6) + 1 = 3, which gives 7 for rows 2 to 8.
    if (bottom > counted) selected.count += bottom - std::max(top, counted + 1) + 1;
    counted = std::max(counted, bottom);
  }
  return selected;
}

// --- Navigation ---

void TFTPExplorer::PushHistory(QMenu* menu, const QString& folder) {
  if (folder.isEmpty()) return;  // a folder the server did not name is no place to go back to
  // Two folders count as the same entry if they differ only in case or in "&" signs. The older one
  // is removed, so the folder moves to the top instead of appearing twice.
  auto same = [](QString a, QString b) { return a.remove(u'&').compare(b.remove(u'&'), Qt::CaseInsensitive) == 0; };
  // actions() returns a list of its own, so entries can be removed from the menu during the loop.
  for (QAction* action : menu->actions())
    if (same(action->data().toString(), folder)) {
      menu->removeAction(action);
      // Deleted later, not at once, because the entry may be the very action whose triggered
      // signal is still being handled.
      action->deleteLater();
    }
  auto* entry = new QAction(ShownName(folder), menu);
  // The text is for reading; the folder as listed travels in the data, and HistoryItemClick() uses
  // that.
  entry->setData(folder);
  // Going to an entry of one menu puts the folder being left into the other, so Back fills Forward
  // and the reverse.
  QMenu* other = menu == PopupMenu1 ? PopupMenu2 : PopupMenu1;
  connect(entry, &QAction::triggered, this, [this, menu, other, entry] { HistoryItemClick(menu, other, entry); });
  const QList<QAction*> actions = menu->actions();
  // New entries go to the top; BackClick() and ForwardClick() depend on the first action being the
  // latest. With an empty menu the null position simply appends.
  menu->insertAction(actions.isEmpty() ? nullptr : actions.first(), entry);
  UpdateHistoryButtons();
}

// Moves between the two histories once the server has agreed. With /b shown and /a chosen from
// Back, success puts /b into Forward, takes /a out of Back and lists /a; a refusal leaves both
// menus as they were.
void TFTPExplorer::HistoryItemClick(QMenu* from, QMenu* to, QAction* entry) {
  if (!worker_ || !worker_->Connected()) {
    NotConnectedLine();
    return;
  }
  const QString target = entry->data().toString();
  const QString current = CurrentRemoteFolder;
  SetTransferButtons(false);
  // The answer comes later, and PushHistory() may have removed this entry by then; the guarded
  // pointer turns null instead of dangling.
  QPointer<QAction> guard(entry);
  worker_->ChangeDir(target, [this, from, to, guard, current](const OperationResult& result) {
    if (!result.ok) {
      // The session has not moved, so the rows shown still apply and transfers may go on without a
      // new listing.
      SetTransferButtons(true);
      return;
    }
    PushHistory(to, current);
    if (guard) {
      from->removeAction(guard);
      guard->deleteLater();
    }
    // PushHistory() updated the buttons before this entry was removed, or not at all for an empty
    // folder, so the state has to be worked out again.
    UpdateHistoryButtons();
    RemoteRefresh();
  });
}

void TFTPExplorer::UpdateHistoryButtons() {
  ToolButton1->setEnabled(!PopupMenu1->actions().isEmpty());
  ToolButton3->setEnabled(!PopupMenu2->actions().isEmpty());
}

void TFTPExplorer::BackClick() {
  // Ctrl+B and Ctrl+U come here without passing through the button, so its disabled state does not
  // protect against an empty menu.
  if (!PopupMenu1->actions().isEmpty()) PopupMenu1->actions().first()->trigger();
}

void TFTPExplorer::ForwardClick() {
  if (!PopupMenu2->actions().isEmpty()) PopupMenu2->actions().first()->trigger();
}

// Also serves Enter in the list. A folder is entered; for a file the listing is merely renewed,
// with no download.
void TFTPExplorer::ListView1DblClick() {
  const QModelIndex current = ListView1->currentIndex();
  if (!worker_ || !current.isValid() || RemoteModel->rowCount() == 0) return;
  const int row = current.row();
  // Remembered as a position, to be scrolled to when the next listing's rows are in.
  scrollToRow_ = row;
  const QString name = RemoteModel->Name(row);
  if (!RemoteModel->IsFolder(row)) {
    RemoteRefresh();
    return;
  }
  if (name.isEmpty() || !RowsFolderOrRefuse()) return;
  // Captured now: by the time the answer arrives, CurrentRemoteFolder may belong to another
  // listing.
  const QString previous = CurrentRemoteFolder;
  worker_->ChangeDir(JoinRemote(previous, name), [this, previous](const OperationResult& result) {
    // Only a change the server made goes into the history and lists again.
    if (!result.ok) return;
    PushHistory(PopupMenu1, previous);
    RemoteRefresh();
  });
}

void TFTPExplorer::UpClick() {
  if (!worker_ || !worker_->Connected()) {
    NotConnectedLine();
    return;
  }
  const QString previous = CurrentRemoteFolder;
  // SFTP has no command for going up, so the parent is named as a path such as /www/.., which
  // requires a known folder. FTP's CDUP is relative to the session and works without one; an empty
  // folder is then simply not taken into the history.
  if (Sftp()) {
    if (!RowsFolderOrRefuse()) return;
    worker_->ChangeDir(JoinRemote(previous, QStringLiteral("..")), [this, previous](const OperationResult& result) {
      if (!result.ok) return;
      PushHistory(PopupMenu1, previous);
      RemoteRefresh();
    });
  } else {
    PushHistory(PopupMenu1, previous);
    worker_->SendRawCommand(QStringLiteral("CDUP"));
    RemoteRefresh();
  }
}

void TFTPExplorer::RefreshClick() {
  if (!worker_ || !worker_->Connected()) {
    NotConnectedLine();
    return;
  }
  RemoteRefresh();
}

void TFTPExplorer::PathBoxEntered(const QString& path) {
  if (!worker_ || !worker_->Connected() || pathEntered_) return;
  // Both signals of one Enter are delivered before control returns to the event loop. The zero
  // timer clears the flag after that, so the next Enter counts again.
  pathEntered_ = true;
  QTimer::singleShot(0, this, [this] { pathEntered_ = false; });
  SetTransferButtons(false);
  // An entry of the box goes by the folder it holds; a path typed over the folder shown keeps the
  // bytes of what the user left alone.
  const int entry = ComboBox2->findText(path, Qt::MatchExactly);
  const QString folder = entry >= 0 ? ComboBox2->itemData(entry).toString() : EditedName(CurrentRemoteFolder, path);
  worker_->ChangeDir(folder + u'/', {});
  worker_->RequestList();
}

void TFTPExplorer::RunClick() {
  if (!worker_ || !worker_->Connected()) {
    NotConnectedLine();
    return;
  }
  // An empty line sends NOOP, the FTP command that does nothing but get a reply. The listing
  // follows because a typed command may have changed the folder or its contents.
  worker_->SendRawCommand(Edit1->text().isEmpty() ? QStringLiteral("NOOP") : Edit1->text());
  RemoteRefresh();
}

// The picker's answer is the topmost selected row, or the folder shown when nothing is selected.
// selectedPath_ must be set before accept(), because OpenExplorer() reads it once the dialog has
// ended.
void TFTPExplorer::OkClick() {
  if (!RowsFolderOrRefuse()) return;
  const int row = SelectionSummary().first;
  if (row < 0)
    selectedPath_ = PickerResult(CurrentRemoteFolder, {}, true);
  else
    selectedPath_ = PickerResult(CurrentRemoteFolder, RemoteModel->Name(row), RemoteModel->IsFolder(row));
  ListView1->setFocus();
  accept();
}

void TFTPExplorer::SelectionChanged() {
  if (!contextMenuAttached_) return;
  const int first = SelectionSummary().first;
  const QString name = first < 0 ? QString() : RemoteModel->Name(first).trimmed();
  // OK needs a named entry: "." and ".." are no choice, and neither is a selection that has been
  // cleared.
  Button1->setEnabled(FolderOfRowsKnown() && first >= 0 && name != QLatin1String(".") && name != QLatin1String(".."));
}

void TFTPExplorer::SelectAllButParent() {
  const int rows = RemoteModel->rowCount();
  if (rows == 0) return;
  // A single row is the parent row alone, so selecting all means selecting nothing. With five
  // rows, rows 1 to 4 are selected below.
  if (rows == 1) {
    ListView1->clearSelection();
    return;
  }
  // Every row but the parent row, which is always first, in one change of the selection.
  ListView1->selectionModel()->select(QItemSelection(RemoteModel->index(1, 0), RemoteModel->index(rows - 1, 0)),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Sets the menu's items for the current selection, then opens it. The enabled state reaches beyond
// the menu: Delete1Click() checks it as well, also when it is called by the Delete key.
void TFTPExplorer::ShowContextMenu(const QPoint& at) {
  if (!contextMenuAttached_) return;
  if (RemoteModel->rowCount() > 0) {
    const RowsSelected rows = SelectionSummary();
    // The parent row on its own counts as no selection: it can be neither downloaded nor deleted.
    const bool none = rows.count == 0 || (rows.count == 1 && rows.first == 0);
    const bool oneFile = rows.count == 1 && !none && !RemoteModel->IsFolder(rows.first);
    const bool oneFolder = rows.count == 1 && !none && RemoteModel->IsFolder(rows.first);
    const bool many = rows.count > 1;
    // Without a known folder no path can be built, so the entries that need one are greyed out
    // here instead of being refused after the click.
    const bool known = FolderOfRowsKnown();
    CopyTo1->setEnabled(known && !none);
    Upload1->setEnabled(known);
    Rename1->setEnabled(known && (oneFile || oneFolder));
    Delete1->setEnabled(known && !none);
    Propertys1->setEnabled(known && oneFile);
    New1->setEnabled(known);
    Edit2->setEnabled(known);
    Edit2->setVisible(oneFile);
    // On a file, Edit takes the place of New; elsewhere it is the other way round.
    New1->setVisible(!oneFile);
    (void)many;
  }
  // The position comes in the viewport's coordinates, not the list's, which also include the
  // header.
  PopupMenu3->popup(ListView1->viewport()->mapToGlobal(at));
}

// --- Remote file operations ---

void TFTPExplorer::ShowRefusal(const QString& name, const QString& reply) {
  // The server's reply goes below the name, or is left out if it is blank. Delete1Click() uses the
  // second form and passes its collected refusals as the name.
  const QString text = reply.trimmed().isEmpty() ? name : name + QStringLiteral("\n\n") + reply.trimmed();
  TaskMessageBox(this, QString::fromLatin1(kProductTitle), text, QStringLiteral("Error"),
                 MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

// Asks once, then queues one deletion per item and reports the failures together at the end.
void TFTPExplorer::Delete1Click() {
  if (!worker_ || !contextMenuAttached_ || !Delete1->isEnabled() || !RowsFolderOrRefuse()) return;
  QList<int> rows = SelectedRows();
  // The parent row alone is nothing to delete. Selected along with others it is dropped further
  // down.
  if (rows.isEmpty() || (rows.size() == 1 && rows.first() == 0)) return;
  const QString question =
      rows.size() == 1
          ? Text("S1210", "Are you sure you want delete") + u' ' + ShownName(RemoteModel->Name(rows.first()))
          : Text("S1210", "Are you sure you want delete") + QStringLiteral(" selected items");
  // The names asked about are taken now: the folder may be listed anew while the box is open, and
  // another name then stands on their rows.
  rows.removeAll(0);
  QList<RemoteRow> doomed;
  for (int row : rows) doomed.append({RemoteModel->Name(row), RemoteModel->IsFolder(row)});
  // Kept for the same reason as the names: the deletions must go to the folder the user was asked
  // about.
  const QString folder = CurrentRemoteFolder;
  // The box runs its own event loop, in which the window may be closed and the worker dropped, so
  // worker_ is checked again after the answer.
  if (TaskMessageBox(this, QString::fromLatin1(kProductTitle), question, Text("S1211", "Confirm Delete"),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TASKMODAL) != IDYES ||
      !worker_)
    return;
  // The answers come back in order; the last one lists the folder again and tells what failed.
  auto refusals = std::make_shared<QStringList>();
  // Shared by the callbacks, which run after this method has returned. With three items the count
  // goes 2, 1, 0, and only the third answer continues past the check.
  auto left = std::make_shared<int>(static_cast<int>(doomed.size()));
  for (const RemoteRow& row : doomed) {
    const QString name = row.name;
    worker_->DeleteItem(JoinRemote(folder, name), row.folder,
                        [this, name, refusals, left](const OperationResult& result) {
                          if (!result.ok) *refusals << ShownName(name) + QStringLiteral(": ") + result.reply.trimmed();
                          if (--*left > 0) return;
                          // Before the message box, since the box holds this callback up until the
                          // user closes it.
                          RemoteRefresh();
                          if (!refusals->isEmpty()) ShowRefusal(refusals->join(u'\n'), QString());
                        });
  }
}

void TFTPExplorer::Folder2Click() {
  if (!worker_ || !RowsFolderOrRefuse()) return;
  // The rows may change while the dialog is open; the new folder belongs where the user asked for
  // it.
  const QString folder = CurrentRemoteFolder;
  TRenameForm dialog(this);
  // Lets done() reject the dialog if the window closes beneath it; exec() then returns unconfirmed
  // and the method ends.
  openDialog_ = &dialog;
  dialog.setWindowTitle(Text("S1212", "Create new folder"));
  dialog.SetPrompt(Text("S1213", "Enter folder name"));
  const bool confirmed = dialog.exec() == QDialog::Accepted;
  const QString name = dialog.Name();
  if (!confirmed || name.isEmpty() || !worker_) return;
  worker_->MakeDir(TypedPath(folder, name), [this, name](const OperationResult& result) {
    if (result.ok)
      RemoteRefresh();
    else
      ShowRefusal(name, result.reply);
  });
}

void TFTPExplorer::Rename1Click() {
  if (!worker_ || !contextMenuAttached_ || !RowsFolderOrRefuse()) return;
  const int row = SelectionSummary().first;
  // Covers both no selection (below 0) and the parent row (0). With several rows selected, the
  // topmost one is renamed.
  if (row <= 0) return;
  const QString oldName = RemoteModel->Name(row);
  const bool folder = RemoteModel->IsFolder(row);
  const QString listedIn = CurrentRemoteFolder;
  TRenameForm dialog(this);
  openDialog_ = &dialog;
  dialog.setWindowTitle(folder ? Text("S1214", "Rename folder") : Text("S1216", "Rename file"));
  dialog.SetPrompt(folder ? Text("S1215", "Enter new folder name") : Text("S1217", "Enter new file name"));
  // The box shows the name as the list does; the characters the user leaves alone keep their
  // listed bytes, what the user types is sent as UTF-8.
  const QString shownName = ShownName(oldName);
  dialog.SetName(shownName);
  const bool confirmed = dialog.exec() == QDialog::Accepted;
  const QString newName = dialog.Name();
  // Compared with the name as displayed, because that is what the box was given; an untouched name
  // sends nothing.
  if (!confirmed || newName.isEmpty() || newName == shownName || !worker_) return;
  // EditedName() comes first, to bring the listed bytes back. TypedPath() then lets a name with a
  // leading "/" stand as a full path, so the target can lie in another folder.
  worker_->Rename(JoinRemote(listedIn, oldName), TypedPath(listedIn, EditedName(oldName, newName)),
                  [this, shownName](const OperationResult& result) {
                    if (result.ok)
                      RemoteRefresh();
                    else
                      ShowRefusal(shownName, result.reply);
                  });
}

// Shows one file's details and, if the digits were changed in the dialog, sends the new mode. What
// is needed after the dialog is read from the row beforehand, because the rows may be replaced
// meanwhile.
void TFTPExplorer::Propertys1Click() {
  if (!worker_ || !contextMenuAttached_ || !RowsFolderOrRefuse()) return;
  const RowsSelected rows = SelectionSummary();
  if (rows.count != 1 || RemoteModel->IsFolder(rows.first)) return;
  const int row = rows.first;
  const QString name = RemoteModel->Name(row);
  const QString shownName = ShownName(name);
  const QString path = JoinRemote(CurrentRemoteFolder, name);  // the folder may be listed anew meanwhile
  // Filled by position: the order here must follow the fields of PropertyTexts.
  PropertyTexts texts{Text("S1361", "Properties"), Text("S1362", "Type of file:"), Text("S1363", "Size:"),
                      Text("S1364", "Modified:"),  Text("S1365", "Attributes:"),   Text("S1366", "Owner:"),
                      Text("S1367", "Group:"),     Text("S1368", "Over:"),         Text("S1369", "Numeric value:"),
                      Text("S1370", "Cancel"),     Text("S1371", "Unknown type"),  Text("S1372", "bytes"),
                      Text("S1373", "Read"),       Text("S1374", "Write"),         Text("S1375", "Execute"),
                      Text("S1835", "Address")};
  static const QMimeDatabase mime;
  // The contents are on the server, so the type is judged by the name alone. A type Qt does not
  // know is passed on as an empty text.
  const QMimeType type = mime.mimeTypeForFile(shownName, QMimeDatabase::MatchExtension);
  const QString permissions = RemoteModel->Permissions(row);
  const QString digits = ModeDigits(permissions);
  TPropForm dialog(this, texts, shownName, type.isDefault() ? QString() : type.comment(),
                   RemoteModel->Text(row, TRemoteListModel::kSize), RemoteModel->Text(row, TRemoteListModel::kModified),
                   permissions,
                   EntryAddress(profile_.protocol_type, RemoteHost, ShownName(CurrentRemoteFolder), shownName), digits);
  openDialog_ = &dialog;
  const bool confirmed = dialog.exec() == QDialog::Accepted;
  const QString chosen = dialog.Digits();
  // Empty digits mean that the listing gave no usable permissions, so there is nothing to compare
  // with and no mode is sent.
  if (!confirmed || digits.isEmpty() || chosen == digits || !worker_) return;
  SetTransferButtons(false);
  // The digits are read in base 10: "755" is passed as the number 755, not as 493, the value of
  // octal 755.
  worker_->ChangeMode(path, chosen.toInt(), [this, shownName](const OperationResult& result) {
    if (!result.ok) ShowRefusal(shownName, result.reply);
    // Listed again after a refusal too, because the new listing is what turns the transfer
    // buttons, disabled above, back on.
    RemoteRefresh();
  });
}

// Called after each file of a transfer. The local pane can always be read again; the remote side
// only while the browsing session is up, since transfers have connections of their own.
void TFTPExplorer::RefreshAfterTransfer(bool localChanged) {
  if (localChanged) {
    LocalPane->SetCurrentFolder(LocalPane->CurrentFolder());
    return;
  }
  if (worker_ && worker_->Connected()) RemoteRefresh();
}

// --- Transfers ---

QList<RemoteRow> TFTPExplorer::SelectedRemoteRows() const {
  QList<RemoteRow> rows;
  // Copies names and kinds, so a plan made from them no longer depends on the rows, which a new
  // listing may replace.
  for (int row : SelectedRows()) rows.append({RemoteModel->Name(row), RemoteModel->IsFolder(row)});
  return rows;
}

QList<LocalEntry> TFTPExplorer::SelectedLocalEntries() const {
  QList<LocalEntry> entries;
  for (const QString& path : LocalPane->SelectedPaths()) {
    LocalListEntry entry;  // by the path's bytes: the name need not be UTF-8
    // The flag is true only for a path that could be examined and is no folder; one that has
    // vanished since it was selected therefore does not pass as a file.
    entries.append({path, StatLocalEntry(RemoteBytes(path), entry) && !entry.folder});
  }
  return entries;
}

// The last step shared by the transfer commands: it refuses without a known folder, logs the names
// that change locally and passes the plan on. StartPlan() shows the plan's own refusal, so callers
// may hand over a plan that cannot start.
void TFTPExplorer::StartTransfer(const TransferPlan& plan, bool edit) {
  // Every plan was built from the folder of the rows shown.
  if (!RowsFolderOrRefuse()) return;
  for (const QString& name : plan.renamedLocally)
    AddLogLine(Text("S1972",
                    "\"%1\": the name on the server is not UTF-8 text; the local copy takes this name, "
                    "its bytes read as Latin-1.")
                   .arg(name));
  // The copy the explorer browses with, never the opener's stored profile.
  Transfers->StartPlan(plan, profile_, edit);
}

void TFTPExplorer::Desktop1Click() {
  StartTransfer(DownloadSelected(context_.desktopFolder, CurrentRemoteFolder, SelectedRemoteRows()));
}

void TFTPExplorer::Folder1Click() {
  // Goes in as the folder the dialog opens at and comes back as the one chosen.
  QString folder = LocalPane->CurrentFolder();
  if (!ExecuteFolderDialog(this, QString(), folder)) return;
  StartTransfer(DownloadSelected(folder, CurrentRemoteFolder, SelectedRemoteRows()));
}

void TFTPExplorer::Edit2Click() {
  const QList<RemoteRow> rows = SelectedRemoteRows();
  if (rows.size() != 1 || rows.first().folder) return;
  // With `edit` set, ExplorerTransfers downloads into a fresh private folder and opens the file
  // once it is complete, then sends changes back to the same remote path.
  StartTransfer(DownloadSelected(context_.tempFolder, CurrentRemoteFolder, rows), true);
}

void TFTPExplorer::UploadFiles1Click() {
  QString file;
  if (!ExecuteFileDialog(this, QString(), QString(), LocalPane->CurrentFolder(), QString(), file, true, false, true))
    return;
  StartTransfer(UploadFile(CurrentRemoteFolder, file, RemoteModel->NamesAnUploadMayMeet()));
}

void TFTPExplorer::UploadFolders1Click() {
  // StartTransfer() checks this too, but asking here spares the user a folder dialog that would
  // lead nowhere.
  if (!RowsFolderOrRefuse()) return;
  QString folder = LocalPane->CurrentFolder();
  if (!ExecuteFolderDialog(this, QString(), folder)) return;
  const TransferPlan plan =
      UploadFolder(CurrentRemoteFolder, SelectedRemoteRows(), folder, RemoteModel->NamesAnUploadMayMeet());
  // Nothing needs making on the server, or the plan was refused; either way StartTransfer() deals
  // with it at once, including showing the refusal.
  if (plan.remoteFolderToCreate.isEmpty() || !plan.Startable()) {
    StartTransfer(plan);
    return;
  }
  // The server's folder first; the upload starts once it is there (or already was).
  worker_->MakeDir(plan.remoteFolderToCreate, [this, plan](const OperationResult&) { StartTransfer(plan); });
}

void TFTPExplorer::ToolButton12Click() {
  // Handed over as a function, so the planning code can put its question without knowing about
  // windows. Anything but OK counts as no.
  auto confirm = [this](const QString& question) {
    return TaskMessageBox(this, QString::fromLatin1(kProductTitle), question, QString(),
                          MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK;
  };
  StartTransfer(UploadButton(CurrentRemoteFolder, SelectedRemoteRows(), LocalPane->CurrentFolder(),
                             SelectedLocalEntries(), confirm, RemoteModel->NamesAnUploadMayMeet()));
}

void TFTPExplorer::ToolButton14Click() {
  auto confirm = [this](const QString& question) {
    return TaskMessageBox(this, QString::fromLatin1(kProductTitle), question, QString(),
                          MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK;
  };
  // Unlike the upload, the plan is also given the host name the window connected to.
  StartTransfer(DownloadButton(RemoteHost, CurrentRemoteFolder, SelectedRemoteRows(), LocalPane->CurrentFolder(),
                               SelectedLocalEntries(), confirm));
}

// --- Keys ---

void TFTPExplorer::keyPressEvent(QKeyEvent* event) {
  // Reached in two ways: directly for keys the focused widget left alone, and from eventFilter()
  // for F1 and Ctrl combinations pressed in the list.
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const int key = event->key();
  if (key == Qt::Key_F1) {
    OpenHelpPage(QStringLiteral("ftp-explorer.html"));
    return;
  }
  if (ctrl) {
    switch (key) {
      // click() also works on a button that is not shown, so Ctrl+F4 takes the way of Cancel
      // outside the picker as well.
      case Qt::Key_F4: Button2->click(); return;
      case Qt::Key_R: RunClick(); return;  // as the Run button's hint says
      case Qt::Key_U:
      case Qt::Key_B: BackClick(); return;
      case Qt::Key_F: ForwardClick(); return;
      case Qt::Key_P:
        if (worker_) worker_->LogRawListing();
        return;
      default: break;
    }
  }
  // Enter belongs to the list and the command line, not to the dialog's default button.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !Button1->isVisible()) return;
  QDialog::keyPressEvent(event);
}

// Handles keys pressed in the list before the list does. Returning true ends the event there;
// other keys, such as the arrows, go on to the list's own handling.
bool TFTPExplorer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl combinations are swallowed whether or not the window knows them, so the list's built-in
    // ones do not apply.
    if (key->modifiers() & Qt::ControlModifier) {
      if (key->key() == Qt::Key_A) {
        SelectAllButParent();
        return true;
      }
      keyPressEvent(key);
      return true;
    }
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: ListView1DblClick(); return true;
      case Qt::Key_Delete: Delete1Click(); return true;
      case Qt::Key_F2: Rename1Click(); return true;
      // Goes through the action, so unlike its neighbours it has no effect while Edit is disabled.
      case Qt::Key_F4: Edit2->trigger(); return true;
      case Qt::Key_F1: keyPressEvent(key); return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The common end of accept(), reject() and closing the window. The cleanup runs once, in a fixed
// order: open dialog, settings, bookmarks, worker.
void TFTPExplorer::done(int result) {
  if (!finished_) {
    finished_ = true;
    // Set before the worker is shut down, so that a connect result still arriving is ignored.
    closing_ = true;
    // The method that opened the dialog resumes later and finds worker_ empty; that is why those
    // methods check it again after exec().
    if (openDialog_) openDialog_->reject();
    // Sizes and panel states are taken while the window is still up, before QDialog::done() hides
    // it.
    WriteSettings();
    Bookmarks->StoreIfChanged(context_.bookmarkStore);
    if (worker_) worker_->Shutdown();
    worker_.reset();
  }
  QDialog::done(result);
}

// --- Settings ---

void TFTPExplorer::ReadSettings() {
  // The picker keeps a section of its own, so its size and columns do not overwrite those of the
  // full explorer.
  const char* name = context_.folderPicker ? "ftp_explorer_select" : "ftp_explorer";
  const SettingsSectionRead read = ReadSettingsSection(this, SettingsFilePath(context_.userFolder), name);
  // Nothing stored yet: the sizes from BuildLayout() stay. Likewise, values below that are tested
  // with Has() change nothing when they are absent.
  if (!read.section) return;
  const settings::Section& s = read.section;
  ApplyWindowPlacement(this, s.Geometry("ftp_explorer_form_"));
  if (s.Has("ftp_explorer_log_height")) {
    // 0 stands for a hidden log, as WriteSettings() stores it.
    const int height = s.Int("ftp_explorer_log_height");
    Panel13->setVisible(height > 0);
    // The list gets what the log leaves, but at least 100: with a splitter height of 610 and a
    // stored 100, the sizes are 510 and 100.
    if (height > 0) Splitter1->setSizes({std::max(100, Splitter1->height() - height), height});
  }
  if (s.Has("ftp_explorer_cmd_line_height")) Panel5->setVisible(s.Int("ftp_explorer_cmd_line_height") > 0);
  // A stored 0 is ignored, so the local side does not come up collapsed. The remote side keeps at
  // least 360: in a window 1169 wide, a stored 561 leaves 608, while a stored 900 would leave 269
  // and is given 360.
  if (!context_.folderPicker && s.Has("ftp_explorer_local_panel_width") && s.Int("ftp_explorer_local_panel_width") != 0)
    Splitter4->setSizes(
        {s.Int("ftp_explorer_local_panel_width"), std::max(360, width() - s.Int("ftp_explorer_local_panel_width"))});
  if (s.HasColumns("ftp_explorer_lv_columns"))
    ApplyColumnWidths(ListView1, s.Columns("ftp_explorer_lv_columns", "ftp_explorer_lv_column"));
  // A stored style outside the menu's five positions is left alone: none is chosen then.
  if (!context_.folderPicker && s.Has("ftp_explorer_view_style")) {
    const int style = s.Int("ftp_explorer_view_style");
    if (style >= 0 && style <= 4) {
      viewStyle_ = style;
      LocalPane->SetViewStyle(style);
    }
  }
  if (!context_.folderPicker) {
    if (s.Has("ftp_explorer_tree_width")) {
      const int treeWidth = s.Int("ftp_explorer_tree_width");
      // Only whether the width is above 0 counts. The check mark's toggled signal then shows or
      // hides the tree.
      ToolButton11->setChecked(treeWidth > 0);
    }
    const std::string treePath = s.Text("ftp_explorer_tree_path");
    if (!treePath.empty()) LocalPane->SetCurrentFolder(QString::fromStdString(treePath));
    if (s.HasColumns("ftp_explorer_explorer_columns"))
      LocalPane->SetListColumnWidths(s.Columns("ftp_explorer_explorer_columns", "ftp_explorer_explorer_columns"));
  }
  // Brings the check marks in line with the panels set above. isHidden() is asked because it tells
  // of the panel's own state, whereas isVisible() also depends on the windows around it.
  ToolButton5->setChecked(!Panel13->isHidden());
  ToolButton15->setChecked(!Panel5->isHidden());
}

// The counterpart of ReadSettings(): names and meanings of the values have to agree on both sides.
// In picker mode the local pane's values are left out, as that pane is not shown.
void TFTPExplorer::WriteSettings() {
  const std::string name = context_.folderPicker ? "ftp_explorer_select" : "ftp_explorer";
  settings::SectionValues values(name);
  values.Geometry("ftp_explorer_form_", WindowPlacement(this));
  values.Int("ftp_explorer_lv_height", ListView1->height()).Int("ftp_explorer_lv_width", ListView1->width());
  if (!context_.folderPicker) {
    values.Int("ftp_explorer_local_panel_width", Panel9->width());
    values.Int("ftp_explorer_tree_width", LocalPane->FolderTreeWidth());
  }
  values.Int("ftp_explorer_log_height", Panel13->isHidden() ? 0 : Panel13->height());
  // Works as a yes or no: ReadSettings() merely tests whether the value is above 0.
  values.Int("ftp_explorer_cmd_line_height", Panel5->isHidden() ? 0 : 34);
  if (!context_.folderPicker) values.Text("ftp_explorer_tree_path", LocalPane->CurrentFolder().toStdString());
  if (!context_.folderPicker) values.Int("ftp_explorer_view_style", LocalPane->ViewStyle());
  values.Columns("ftp_explorer_lv_columns", "ftp_explorer_lv_column", ColumnWidths(ListView1));
  if (!context_.folderPicker)
    values.Columns("ftp_explorer_explorer_columns", "ftp_explorer_explorer_columns", LocalPane->ListColumnWidths());
  SaveOwnSettingsSection(this, SettingsFilePath(context_.userFolder), values);
}

// Runs the explorer as a modal dialog and returns after it has closed. The window lives on this
// stack, so its destructor passes running transfers on to the program's window before the caller
// continues. True is returned only for a confirmed picker; `selectedPath` may be null and is left
// untouched on a cancel.
bool OpenExplorer(QWidget* parent, const ExplorerContext& context, QString* selectedPath) {
  TFTPExplorer window(context, parent);
  const bool confirmed = window.exec() == QDialog::Accepted;
  if (confirmed && selectedPath) *selectedPath = window.SelectedPath();
  return confirmed && context.folderPicker;
}

}  // namespace desktop::explorer
