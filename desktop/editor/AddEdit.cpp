/*
 * Builds the server-profile editor dialog and guards what it lets through. The constructor makes
 * the settings tree, a stack of pages and the task list, and then connects handlers whose enabled
 * and visible states depend on each other. Choosing a tree node shows a page, and the protocol
 * decides which page some nodes lead to. The first show runs FormShow and then FormActivate, which
 * stores a fingerprint of the contents. Cancelling compares a new fingerprint with that one and
 * asks before dropping changes, while saving must first pass the checks on address, ports and
 * schedule. Tasks are edited in a separate wizard window, and each list row owns its rule.
 */
#include "desktop/editor/AddEdit.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "desktop/editor/EditorBindings.h"
#include "desktop/editor/EditorBridge.h"
#include "desktop/editor/EditorChecks.h"
#include "desktop/editor/EditorTranslation.h"
#include "desktop/editor/EditorWidgets.h"
#include "desktop/editor/RuleWizardBridge.h"
#include "desktop/editor/WizardForm.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/runner/kvTimer.h"

namespace desktop::editor {
namespace {

// The smallest the window is made, whatever its pages need.
constexpr QSize kDesignedMinimum(714, 610);

// Page shown for a tree node; p is the protocol index (3 = SFTP).
EditorPage PageForNode(int node, int p) {
  // Nodes 1, 2, 3 and 8 lead to different pages for the two protocol families: node 2 is
  // SftpOptions under SFTP and Tls otherwise. Nodes 6 and 7 share the Programs page. Node 0 and
  // any unknown number fall back to Connection.
  const bool sftp = profiles::IsSftp(p);
  switch (node) {
    case 1: return sftp ? EditorPage::SftpProxy : EditorPage::FtpProxy;
    case 2: return sftp ? EditorPage::SftpOptions : EditorPage::Tls;
    case 3: return sftp ? EditorPage::Terminal : EditorPage::Advanced;
    case 4: return EditorPage::Miscellaneous;
    case 5: return EditorPage::Scheduler;
    case 6:
    case 7: return EditorPage::Programs;
    case 8: return sftp ? EditorPage::ShellCommands : EditorPage::FtpCommands;
    case 9: return EditorPage::Mail;
    default: return EditorPage::Connection;
  }
}

}  // namespace

// Order matters here: the widgets are built first, then laid out, then connected. The connect
// steps read widgets from many pages and run their handlers at once, so a page built after them
// would be reached through a pointer that is not set yet.
TAddEdit::TAddEdit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AddEdit"));
  setMinimumSize(kDesignedMinimum);
  setSizeGripEnabled(true);
  BuildTree();
  // An EditorPage value is cast straight to an index of this stack. The Build calls below
  // therefore have to follow the order of the enumeration, which is also why the two script pages
  // are built at separate places.
  PageControl3 = Named(new QStackedWidget(this), "PageControl3");
  PageControl3->setMinimumSize(474, 296);
  // In page order: each page takes its place in the stack.
  BuildConnectionPage();
  BuildFtpProxyPage();
  BuildTlsPage();
  BuildAdvancedPage();
  BuildMiscellaneousPage();
  BuildSchedulerPage();
  BuildProgramsPage();
  BuildScriptPage(EditorPage::FtpCommands);
  BuildSftpProxyPage();
  BuildSftpOptionsPage();
  BuildTerminalPage();
  BuildScriptPage(EditorPage::ShellCommands);
  BuildMailPage();
  BuildRuleArea();

  auto* top = new QGridLayout(this);
  top->addWidget(TreeView1, 0, 0);
  top->addWidget(PageControl3, 0, 1);
  top->setColumnStretch(1, 1);
  top->setRowStretch(0, 5);
  auto* ruleArea = new QVBoxLayout;
  ruleArea->setSpacing(0);
  ruleArea->addWidget(Label29);
  ruleArea->addWidget(ToolBar1);
  ruleArea->addWidget(ListView1);
  top->addLayout(ruleArea, 1, 0, 1, 2);
  top->setRowStretch(1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  top->addLayout(buttons, 2, 0, 1, 2);

  // The kind switches set their boxes to the first entry and apply the result, ending with the
  // protocol, whose handler also retitles the tree. Tree, page headers and both script pages must
  // exist by now.
  ConnectPageHandlers();
  ConnectDependentControls();
  ConnectKindSwitches();
  ConnectPickers();
  ConnectRuleCommands();
  ConnectShortcuts();
  UpdateRuleCommands();
  UpdateMoveCommands();
  // Boxes and lists without a label of their own: the name a screen reader says (replaced by the
  // language file's where it has one).
  const std::pair<const char*, const char*> spoken[] = {
      {"TreeView1", "Settings pages"},
      {"ListView1", "Automation Tasks"},
      {"Edit31", "Custom LIST command"},
      {"Edit59", "Keep_Alive_Interval (Sec)"},
      {"DateTimePicker2", "Stop execution at:"},
      {"Edit32", "Run program before connect to server"},
      {"Edit29", "Run program after all task complete"},
      {"SynEdit1", "After login"},
      {"SynEdit2", "Before logout"},
      {"SynEdit4", "After login"},
      {"SynEdit5", "Before logout"},
      {"CheckListBox1", "Use SFTP versions"},
      {"ComboBox8", "File type filter"},
      {"Edit35", "File types"},
  };
  // The widgets are looked up by object name, and a name that finds nothing is skipped without
  // notice. Renaming a widget therefore silently drops its spoken name.
  for (const auto& [name, text] : spoken)
    if (auto* widget = findChild<QWidget*>(QLatin1String(name))) SetSpokenName(widget, QString::fromLatin1(text));
  resize(880, 760);
}

TAddEdit::~TAddEdit() = default;

// Raises the minimum size of the page stack to that of the largest page, so that pages need no
// scrolling where the screen has room. The result is capped by the screen, and the window is grown
// to match but not shrunk.
void TAddEdit::FitToLargestPage() {
  QSize largest = PageControl3->minimumSize();
  for (int i = 0; i < PageControl3->count(); ++i) {
    QWidget* sheet = PageControl3->widget(i);
    auto* scroll = sheet->findChild<QScrollArea*>();
    // Pages without a scroll area, or with an empty one, do not take part in the measurement.
    if (!scroll || !scroll->widget()) continue;
    // The content widget is measured and not the scroll area, because a scroll area caps its own
    // size hint. Content of 600x500 with one 30-pixel header and a spacing of 6 counts as 600x536.
    QSize page = scroll->widget()->sizeHint();
    if (sheet->layout()) page.rheight() += sheet->layout()->spacing();
    for (QWidget* header : sheet->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      page.rheight() += header->sizeHint().height();
    largest = largest.expandedTo(page);
  }
  // What the rest of the window (tree, rule list, buttons, margins) takes beside the pages.
  layout()->activate();
  // This has to be read before the stack gets its new minimum, since the difference is only right
  // while both numbers come from the same state. Activating the layout first keeps its minimum
  // from being out of date.
  const QSize rest = layout()->minimumSize() - PageControl3->minimumSize();
  const QScreen* shown = screen();
  // With 1024x768 available and 240x300 taken by the rest, a page may ask for at most 784x468.
  // Whatever exceeds that is left to the page's scroll area.
  if (shown) largest = largest.boundedTo(shown->availableGeometry().size() - rest);
  PageControl3->setMinimumSize(largest);
  // The window's own minimum would otherwise let it (and a stored size) cut the page at its edge;
  // a window manager is told the minimum, and without one the size itself is set.
  QSize needed = layout()->minimumSize().expandedTo(kDesignedMinimum);
  if (shown) needed = needed.boundedTo(shown->availableGeometry().size());
  setMinimumSize(needed);
  // expandedTo takes the larger value in each direction, so a window that is already bigger keeps
  // its size.
  resize(size().expandedTo(needed));
}

// Creates the task list with its tool bar and menu, and the two dialog buttons. They are only
// created here; the constructor places them in the layout and ConnectRuleCommands gives them their
// behaviour.
void TAddEdit::BuildRuleArea() {
  Label29 = Named(new QLabel("  Automation Tasks", this), "Label29");
  Label29->setStyleSheet(QStringLiteral("background-color: #808080; color: white; font-weight: bold; padding: 3px;"));
  ToolBar1 = Named(new QToolBar(this), "ToolBar1");
  ToolBar1->setIconSize(QSize(24, 24));
  ToolBar1->setAccessibleName(QStringLiteral("Automation Tasks"));
  // Pictures only: the caption is the button's name for screen readers, the hint its tool tip.
  auto action = [&](const char* name, QStyle::StandardPixmap icon, const QString& caption, const QString& hint) {
    auto* a = Named(new QAction(style()->standardIcon(icon), caption, this), name);
    a->setToolTip(hint);
    ToolBar1->addAction(a);
    return a;
  };
  ToolButton1 = action("ToolButton1", QStyle::SP_FileIcon, "New task...", "Create a new automation task. (Ctrl+A)");
  ToolButton2 = action("ToolButton2", QStyle::SP_FileDialogContentsView, "Edit task...",
                       "Edit current automation task. (Ctrl+E)");
  ToolButton3 = action("ToolButton3", QStyle::SP_TrashIcon, "Delete task...",
                       "Delete current automation task \nfor selected FTP server. (Ctrl+D)");
  ToolBar1->addSeparator();
  ToolButton5 = action("ToolButton5", QStyle::SP_ArrowUp, "Move up", "Move up");
  ToolButton6 = action("ToolButton6", QStyle::SP_ArrowDown, "Move down", "Move down");
  ToolBar1->addSeparator();
  ToolButton8 = action("ToolButton8", QStyle::SP_BrowserReload, "Reverse task", "Reverse task");
  ToolButton9 = action("ToolButton9", QStyle::SP_FileDialogNewFolder, "Clone task", "Clone task");
  ToolBar1->addSeparator();
  ToolButton10 = action("ToolButton10", QStyle::SP_DriveNetIcon, "Browse FTP server", "Browse FTP server");
  ToolButton12 = action("ToolButton12", QStyle::SP_ComputerIcon, "Terminal", "Open Terminal session");

  ListView1 = Named(new QTreeWidget(this), "ListView1");
  ListView1->setColumnCount(4);
  ListView1->setHeaderLabels({"Active:", "Action:", "Source files:", "Destination files:"});
  ListView1->setRootIsDecorated(false);
  ListView1->setAllColumnsShowFocus(true);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The task commands work on the current row and also test that it is selected, so they count on
  // at most one row being selected.
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Without this a double click could start editing a cell, while here it is meant to open the
  // task wizard (see eventFilter).
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->header()->setSectionsClickable(false);
  ListView1->setColumnWidth(0, 100);
  ListView1->setColumnWidth(1, 100);
  ListView1->setColumnWidth(2, 230);
  ListView1->setColumnWidth(3, 230);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse events of an item view arrive at its viewport, so a filter on the list itself would not
  // see the double click.
  ListView1->viewport()->installEventFilter(this);

  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  AddRule1 = Named(PopupMenu1->addAction("New task..."), "AddRule1");
  Editrule1 = Named(PopupMenu1->addAction("Edit task..."), "Editrule1");
  // The default entry is drawn emphasised and matches what a double click on a task does.
  PopupMenu1->setDefaultAction(Editrule1);
  Deleterule1 = Named(PopupMenu1->addAction("Delete task..."), "Deleterule1");
  PopupMenu1->addSeparator();
  Moveup1 = Named(PopupMenu1->addAction("Move up"), "Moveup1");
  Movedown1 = Named(PopupMenu1->addAction("Move down"), "Movedown1");
  PopupMenu1->addSeparator();
  Active1 = Named(PopupMenu1->addAction("Active"), "Active1");
  Active1->setCheckable(true);

  Button1 = MakeButton(this, "Button1", "Save");
  Button2 = MakeButton(this, "Button2", "Cancel");
}

void TAddEdit::ConnectPageHandlers() {
  // The current item can become null, for instance when the tree is emptied; the page then stays
  // as it is.
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (!item) return;
    const EditorPage page = PageForNode(item->data(0, kNodeRole).toInt(), ProtocolComboBox->currentIndex());
    PageControl3->setCurrentIndex(static_cast<int>(page));
    // The log file name follows the profile name for new profiles only, and is worked out on
    // entering the page. An existing profile keeps the name it was stored with.
    if (page == EditorPage::Miscellaneous && FIsNewProfile) DeriveLogFileName();
  });
  connect(TreeView1, &QTreeWidget::itemCollapsed, TreeView1, [this](QTreeWidgetItem* item) {
    TreeView1->expandItem(item);  // nodes never collapse
  });
  connect(PageControl3, &QStackedWidget::currentChanged, this, [this](int page) {
    // Page entry: focus to its first box.
    QWidget* target = nullptr;
    switch (static_cast<EditorPage>(page)) {
      case EditorPage::Connection: target = Edit1; break;
      case EditorPage::FtpProxy: target = ProxyComboBox; break;
      case EditorPage::Tls: target = SSLAuthComboBox; break;
      case EditorPage::Advanced: target = ComboBox6; break;
      case EditorPage::Programs: target = CheckBox9->isEnabled() ? static_cast<QWidget*>(CheckBox9) : CheckBox7; break;
      case EditorPage::FtpCommands: target = CheckBox10; break;
      default: break;
    }
    // Focus stays in the tree while the user walks through it with the arrow keys; otherwise the
    // first step would throw the keyboard into the page. Nothing is focused before the window is
    // visible either.
    if (target && isVisible() && !TreeView1->hasFocus()) target->setFocus();
  });
}

// Boxes that a check box enables, and pairs that exclude each other.
void TAddEdit::ConnectDependentControls() {
  // The toggled signal comes only on a change, so the state is also applied once here to match the
  // box's present value. The lambda copies its target list because it outlives this function.
  auto enableWith = [this](QCheckBox* box, QList<QWidget*> targets) {
    auto apply = [box, targets] {
      for (QWidget* w : targets) w->setEnabled(box->isChecked());
    };
    connect(box, &QCheckBox::toggled, this, apply);
    apply();
  };
  // Finds the label that names a box, so that both are greyed together. Without such a label it
  // returns the box itself, which then just gets the same state twice.
  auto labelFor = [this](QWidget* buddy) -> QWidget* {
    for (QLabel* label : findChildren<QLabel*>())
      if (label->buddy() == buddy) return label;
    return buddy;
  };
  enableWith(CheckBox1, {Edit9, Edit10, labelFor(Edit9), labelFor(Edit10)});
  enableWith(CheckBox4, {Edit18, Edit19, labelFor(Edit18), labelFor(Edit19)});
  enableWith(CheckBox5, {Edit14, Edit15, labelFor(Edit14), labelFor(Edit15)});
  enableWith(CheckBox23, {Edit40, Edit41, labelFor(Edit40), labelFor(Edit41)});
  enableWith(CheckBox24, {Edit44, Edit45, labelFor(Edit44), labelFor(Edit45)});
  enableWith(CheckBox25, {Edit46});
  enableWith(CheckBox41, {Edit59});
  enableWith(CheckBox9, {Edit32, Edit33, labelFor(Edit33), Button6, CheckBox14});
  enableWith(CheckBox7, {Edit29, Edit30, labelFor(Edit30), Button8, CheckBox6});
  enableWith(CheckBox11, {CheckBox12});
  enableWith(CheckBox28, {CheckBox29});
  // Label78 is fetched by name, and the targets are used without a null test, so the mail page has
  // to create a widget of that name. SynEdit6 is missing from this list because the loop below
  // switches it.
  enableWith(CheckBox30, {Button10, labelFor(Edit49), Edit49, labelFor(Edit50), Edit50, labelFor(SynEdit6),
                          findChild<QWidget*>("Label78"), labelFor(Edit51), Edit51, Button11});
  // Script boxes are switched through SetScriptBoxEnabled instead of a plain setEnabled, which is
  // why they have a loop of their own.
  for (auto [box, script] :
       {std::pair{CheckBox10, SynEdit1}, std::pair{CheckBox11, SynEdit2}, std::pair{CheckBox27, SynEdit4},
        std::pair{CheckBox28, SynEdit5}, std::pair{CheckBox30, SynEdit6}}) {
    auto apply = [box, script] { SetScriptBoxEnabled(script, box->isChecked()); };
    connect(box, &QCheckBox::toggled, this, apply);
    apply();
  }
  // Ticking either box clears the other, and both may be off. Clearing sends toggled(false), which
  // neither handler acts on, so the two cannot chase each other.
  connect(CheckBox46, &QCheckBox::toggled, this, [this](bool on) {
    if (on) CheckBox47->setChecked(false);
  });
  connect(CheckBox47, &QCheckBox::toggled, this, [this](bool on) {
    if (on) CheckBox46->setChecked(false);
  });
  // Label74 and Edit48 are usable only while Edit47 holds some text.
  auto keyFile = [this] {
    const bool has = !Edit47->text().isEmpty();
    Label74->setEnabled(has);
    Edit48->setEnabled(has);
  };
  connect(Edit47, &QLineEdit::textChanged, this, keyFile);
  keyFile();
}

// The kind boxes that choose a panel or a sub-page, and the protocol.
void TAddEdit::ConnectKindSwitches() {
  // Entry 0 has no panel, so entries 1 to 3 map to panels 0 to 2: choosing entry 2 shows panel 1.
  // Any other index hides the frame and leaves the last panel selected inside it.
  auto proxyKind = [this] {
    const int kind = ProxyComboBox->currentIndex();
    Panel5->setVisible(kind >= 1 && kind <= 3);
    if (kind >= 1 && kind <= 3) proxyPanels->setCurrentIndex(kind - 1);
  };
  connect(ProxyComboBox, &QComboBox::currentIndexChanged, this, proxyKind);
  // Setting an index that is already current sends no signal, so the handler is also called
  // directly. The other switches in this method follow the same pattern.
  ProxyComboBox->setCurrentIndex(0);
  proxyKind();
  auto certKind = [this] {
    const int kind = SSLAuthComboBox->currentIndex();
    // The same shift as for the proxy: entry 1 shows panel 0 and entry 2 shows panel 1, while
    // other entries hide the frame.
    PanelCERT->setVisible(kind == 1 || kind == 2);
    if (kind == 1 || kind == 2) certPanels->setCurrentIndex(kind - 1);
  };
  connect(SSLAuthComboBox, &QComboBox::currentIndexChanged, this, certKind);
  SSLAuthComboBox->setCurrentIndex(0);
  certKind();
  auto sftpProxy = [this] {
    const int kind = ComboBox9->currentIndex();
    // Here entry 0 has a sub-page of its own, so index and sub-page are equal and only "nothing
    // chosen" (-1) hides the area.
    PageControl5->setVisible(kind >= 0);
    if (kind >= 0) PageControl5->setCurrentIndex(kind);
  };
  connect(ComboBox9, &QComboBox::currentIndexChanged, this, sftpProxy);
  ComboBox9->setCurrentIndex(0);
  sftpProxy();
  // Only the fourth entry uses the custom LIST command typed in Edit31.
  auto listCommand = [this] { Edit31->setEnabled(ComboBox6->currentIndex() == 3); };
  connect(ComboBox6, &QComboBox::currentIndexChanged, this, listCommand);
  ComboBox6->setCurrentIndex(0);
  listCommand();
  auto filterKind = [this] {
    // An index of -1 is turned into 0. That change calls this handler again through the signal,
    // and the outer call then sets the same result once more.
    if (ComboBox8->currentIndex() < 0) ComboBox8->setCurrentIndex(0);
    Edit35->setEnabled(ComboBox8->currentIndex() != 0);
  };
  connect(ComboBox8, &QComboBox::currentIndexChanged, this, filterKind);
  filterKind();
  auto repeat = [this] {
    const bool on = CheckBox20->isChecked();
    // Index 2 is the daily schedule, where the interval counts only if the run repeats. For the
    // other kinds the interval picker stays enabled whatever CheckBox20 says.
    DateTimePicker3->setEnabled(on || ComboBox7->currentIndex() != 2);
    // Without repetition there is no stop time, so its tick is removed and not just hidden;
    // CheckSchedule and the pickers can then go by the two boxes.
    if (!on) CheckBox21->setChecked(false);
    CheckBox21->setVisible(on);
    Label26->setVisible(on);
    DateTimePicker2->setVisible(on);
    DateTimePicker2->setEnabled(on && CheckBox21->isChecked());
  };
  connect(CheckBox20, &QCheckBox::toggled, this, repeat);
  connect(CheckBox21, &QCheckBox::toggled, this,
          [this] { DateTimePicker2->setEnabled(CheckBox20->isChecked() && CheckBox21->isChecked()); });
  connect(ComboBox7, &QComboBox::currentIndexChanged, this, [this] { ComboBox7Change(); });
  ComboBox7Change();
  connect(ProtocolComboBox, &QComboBox::currentIndexChanged, this, [this] { ProtocolComboBoxChange(); });
  // If this index was already current, no signal comes and the handler does not run here. FormShow
  // calls ProtocolComboBoxChange again, so the titles and buttons are settled before the window is
  // used.
  ProtocolComboBox->setCurrentIndex(0);
}

void TAddEdit::ConnectPickers() {
  const QString exeFilter = QStringLiteral("Executable file|*.exe;*.bat|Any file (*.*)|*.*");
  connect(Button3, &QPushButton::clicked, this,
          [this] { PickFile(Edit23, "Certificate Files (*.crt)|*.crt|Any file (*.*)|*.*", "crt"); });
  connect(Button4, &QPushButton::clicked, this,
          [this] { PickFile(Edit24, "Private Key Files (*.key)|*.key|Any file (*.*)|*.*", "key"); });
  connect(Button5, &QPushButton::clicked, this,
          [this] { PickFile(Edit22, "PKCS 12 Files (*.p12)|*.p12|Any file (*.*)|*.*", "p12"); });
  connect(Button9, &QPushButton::clicked, this, [this] { PickFile(Edit47, {}, {}); });
  connect(Button13, &QPushButton::clicked, this,
          [this] { PickFile(Edit58, "Key map files (*.kbd)|*.kbd|Any file (*)|*", "kbd"); });
  // Program pickers list any file: programs on this system have no fixed extension.
  connect(Button6, &QPushButton::clicked, this, [this] { PickFile(Edit32, "Any file (*)|*", {}); });
  connect(Button8, &QPushButton::clicked, this, [this] { PickFile(Edit29, "Any file (*)|*", {}); });
  connect(Button11, &QPushButton::clicked, this, [this] { PickFile(Edit51, {}, {}); });
  connect(Button7, &QPushButton::clicked, this, [this] {
    QString folder;
    if (ExecuteFolderDialog(this, QString(), folder)) Edit34->setText(folder);
  });
  // The two labels hold the chosen font themselves: the dialog starts from their text and writes
  // back to them. Cancelling leaves both unchanged.
  connect(Button12, &QPushButton::clicked, this, [this] {
    QFont font(Label90->text(), Label91->text().toInt());
    if (!ExecuteFontDialog(this, font)) return;
    Label90->setText(font.family());
    Label91->setText(QString::number(font.pointSize()));
  });
  connect(Button10, &QPushButton::clicked, this, [this] {
    // The hook is supplied from outside and may be unset; the click then does nothing.
    if (hooks.openSmtpOptions) hooks.openSmtpOptions(this);
  });
}

// The tool bar actions carry the work, and the menu entries merely trigger them, so a change to a
// command has to be made in one place only.
void TAddEdit::ConnectRuleCommands() {
  connect(ToolButton1, &QAction::triggered, this, &TAddEdit::ToolButton1Click);
  connect(ToolButton2, &QAction::triggered, this, &TAddEdit::ToolButton2Click);
  connect(ToolButton3, &QAction::triggered, this, &TAddEdit::ToolButton3Click);
  connect(ToolButton5, &QAction::triggered, this, [this] {
    // The cast relies on the list holding RuleRow items, which is what AppendRuleRow adds. A row
    // can be current without being selected, hence the second test.
    if (auto* row = static_cast<RuleRow*>(ListView1->currentItem()); row && row->isSelected()) MoveRule(row, 0);
  });
  connect(ToolButton6, &QAction::triggered, this, [this] {
    if (auto* row = static_cast<RuleRow*>(ListView1->currentItem()); row && row->isSelected()) MoveRule(row, 1);
  });
  connect(ToolButton8, &QAction::triggered, this, &TAddEdit::ToolButton8Click);
  connect(ToolButton9, &QAction::triggered, this, &TAddEdit::ToolButton9Click);
  connect(ToolButton10, &QAction::triggered, this, &TAddEdit::ExplorerButton);
  connect(ToolButton12, &QAction::triggered, this, &TAddEdit::TerminalButton);
  connect(AddRule1, &QAction::triggered, ToolButton1, &QAction::trigger);
  connect(Editrule1, &QAction::triggered, ToolButton2, &QAction::trigger);
  connect(Deleterule1, &QAction::triggered, ToolButton3, &QAction::trigger);
  connect(Moveup1, &QAction::triggered, ToolButton5, &QAction::trigger);
  connect(Movedown1, &QAction::triggered, ToolButton6, &QAction::trigger);
  // The triggered signal comes from the user's choice and not from setChecked. The menu can
  // therefore preset this tick when it opens without writing back to the row.
  connect(Active1, &QAction::triggered, this, [this](bool checked) {
    if (auto* row = ListView1->currentItem(); row && row->isSelected())
      row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  });
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* row = ListView1->currentItem();
    Active1->setChecked(row && row->isSelected() && row->checkState(0) == Qt::Checked);
    // The position arrives in viewport coordinates, so the viewport has to translate it; using the
    // list widget would shift the menu by the height of the header.
    PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at));
  });
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TAddEdit::UpdateMoveCommands);
  connect(Button1, &QPushButton::clicked, this, &TAddEdit::Button1Click);
  // This is the class's own reject, which asks about unsaved changes before it closes.
  connect(Button2, &QPushButton::clicked, this, &TAddEdit::reject);
}

// Keys the window handles before its controls.
void TAddEdit::ConnectShortcuts() {
  auto shortcut = [this](const QKeySequence& keys, auto handler) {
    auto* s = new QShortcut(keys, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, handler);
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), [this] { reject(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { ToolButton1Click(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ToolButton2Click(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_D), [this] { ToolButton3Click(); });
  shortcut(QKeySequence(Qt::Key_F1), [] { desktop::OpenHelpPage("ftp-connection-settings.html"); });
  // Esc cancels with any modifiers (plain Esc as in every dialog, in a script box too: see
  // MakeScriptBox); the rule keys work whatever Shift and Alt do.
  for (const Qt::KeyboardModifiers extra :
       {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::AltModifier),
        Qt::ShiftModifier | Qt::AltModifier}) {
    // Plain Esc is left out because QDialog already handles it. The pass for Shift, for example,
    // adds Shift+Esc, Ctrl+Shift+Esc and Ctrl+Shift with N, E and D.
    if (extra != Qt::NoModifier) shortcut(QKeySequence(QKeyCombination(extra, Qt::Key_Escape)), [this] { reject(); });
    shortcut(QKeySequence(QKeyCombination(extra | Qt::ControlModifier, Qt::Key_Escape)), [this] { reject(); });
    // Ctrl+N, Ctrl+E and Ctrl+D without extra modifiers are registered above. A second shortcut on
    // the same keys would make them ambiguous, and Qt then sends activatedAmbiguously instead of
    // activated.
    if (extra == Qt::NoModifier) continue;
    shortcut(QKeySequence(QKeyCombination(extra | Qt::ControlModifier, Qt::Key_N)), [this] { ToolButton1Click(); });
    shortcut(QKeySequence(QKeyCombination(extra | Qt::ControlModifier, Qt::Key_E)), [this] { ToolButton2Click(); });
    shortcut(QKeySequence(QKeyCombination(extra | Qt::ControlModifier, Qt::Key_D)), [this] { ToolButton3Click(); });
  }
}

// Lets the user choose a file and puts its path into the box. The box keeps its text when the
// dialog is cancelled.
void TAddEdit::PickFile(QLineEdit* box, const QString& filter, const QString& extension) {
  QString file;
  if (ExecuteFileDialog(this, extension, filter, QString(), "Open file...", file, true, false, true))
    box->setText(file);
}

// Shows the sub-page of the chosen schedule kind and sets up its pickers. Index, sub-page and the
// profile's kind constants have to share one numbering, as the index is used for all three.
void TAddEdit::ComboBox7Change() {
  if (ComboBox7->currentIndex() < 0) ComboBox7->setCurrentIndex(0);
  const int kind = ComboBox7->currentIndex();
  PageControl4->setCurrentIndex(kind);
  // The start and interval pickers are shared by the sub-pages; they move to the one shown.
  auto place = [](QWidget* sheet, QWidget* picker, int row, int column) {
    // Each sub-page that receives a picker must have a grid layout, since the cast is not checked.
    auto* grid = static_cast<QGridLayout*>(sheet->layout());
    // Adding the picker to another sheet's grid takes it out of the old one and gives it a new
    // parent. A widget is hidden by a change of parent, so it has to be shown again afterwards.
    grid->addWidget(picker, row, column);
    picker->show();
  };
  QWidget* repetitive = PageControl4->widget(0);
  QWidget* once = PageControl4->widget(1);
  QWidget* daily = PageControl4->widget(2);
  if (kind == profiles::skDaily) {
    place(daily, DateTimePicker1, 0, 2);
    place(daily, DateTimePicker3, 1, 2);
    const bool on = CheckBox20->isChecked();
    // A daily run uses its interval and stop time only when it repeats, so both follow CheckBox20,
    // and the stop time also needs CheckBox21.
    DateTimePicker3->setEnabled(on);
    CheckBox21->setVisible(on);
    Label26->setVisible(on);
    DateTimePicker2->setVisible(on);
    DateTimePicker2->setEnabled(on && CheckBox21->isChecked());
  } else if (kind == profiles::skRepetitive) {
    place(repetitive, DateTimePicker3, 0, 1);
    // The daily branch may have disabled this shared picker, so it must be enabled again here.
    DateTimePicker3->setEnabled(true);
  } else if (kind == profiles::skOnceADay) {
    place(once, DateTimePicker1, 0, 1);
    DateTimePicker1->setEnabled(true);
  }
}

// Adapts the window to the protocol: the default port, the side that holds the scripts, the tree
// titles and the controls that belong to one protocol family.
void TAddEdit::ProtocolComboBoxChange() {
  const int p = ProtocolComboBox->currentIndex();
  const QString port = Edit2->text();
  // The port follows the protocol only in a new profile and only while it is one of these three
  // values. A port typed by the user, such as 2121, survives the change.
  if (FIsNewProfile && (port == "21" || port == "22" || port == "990"))
    Edit2->setText(QString::number(profiles::DefaultPort(p < 0 ? 0 : p)));
  if (p < 0) return;
  const bool sftp = profiles::IsSftp(p);
  // Scripts move only when the choice crosses between SFTP and the FTP kinds. Copying on a change
  // from one FTP kind to another would overwrite the current scripts with old text from the hidden
  // page.
  if (sftp != scriptsOnShellPage_) {
    // The profile has one set of server scripts: the page now shown takes what the other held.
    QCheckBox* fromChecks[3] = {CheckBox10, CheckBox11, CheckBox12};
    QCheckBox* toChecks[3] = {CheckBox27, CheckBox28, CheckBox29};
    QsciScintilla* fromBoxes[2] = {SynEdit1, SynEdit2};
    QsciScintilla* toBoxes[2] = {SynEdit4, SynEdit5};
    // The arrays are set up for the way from the FTP page to the shell page; leaving SFTP needs
    // the opposite direction.
    if (!sftp) {
      std::swap(fromChecks, toChecks);
      std::swap(fromBoxes, toBoxes);
    }
    for (int i = 0; i < 3; ++i) toChecks[i]->setChecked(fromChecks[i]->isChecked());
    for (int i = 0; i < 2; ++i) toBoxes[i]->setText(fromBoxes[i]->text());
    scriptsOnShellPage_ = sftp;
  }
  RetitleTree();
  CheckBox3->setVisible(!sftp);
  ToolButton12->setVisible(sftp);
}

// Titles the tree nodes from the page headers, so that a translated header also changes the tree.
// Header numbers follow the page order of the stack: node 8 takes header 11 under SFTP and header
// 7 otherwise.
void TAddEdit::RetitleTree() {
  const int p = ProtocolComboBox->currentIndex();
  auto title = [this](int page) { return headerPanels[page]->text().trimmed(); };
  auto node = [this](int index) -> QTreeWidgetItem* {
    QTreeWidgetItemIterator it(TreeView1);
    for (; *it; ++it)
      if ((*it)->data(0, kNodeRole).toInt() == index) return *it;
    // The callers below use the result without a test, so the tree must contain each of the nodes
    // 0 to 9.
    return nullptr;
  };
  node(0)->setText(0, title(0));
  node(1)->setText(0, title(1));
  // With no protocol chosen, the three nodes whose title depends on it keep their present text.
  if (p >= 0) {
    const bool sftp = profiles::IsSftp(p);
    node(2)->setText(0, title(sftp ? 9 : 2));
    node(3)->setText(0, title(sftp ? 10 : 3));
    node(8)->setText(0, title(sftp ? 11 : 7));
  }
  node(4)->setText(0, title(4));
  node(5)->setText(0, title(5));
  // Node 6 shows the same page as node 7, so it has no header to borrow from and takes its title
  // from a field.
  node(6)->setText(0, FActionsNodeTitle.trimmed());
  node(7)->setText(0, title(6));
  node(9)->setText(0, title(12));
}

void TAddEdit::ShowNode(int node) {
  QTreeWidgetItemIterator it(TreeView1);
  for (; *it; ++it) {
    if ((*it)->data(0, kNodeRole).toInt() == node) {
      TreeView1->setCurrentItem(*it);
      break;
    }
  }
  // Selecting the item normally switches the page through currentItemChanged, but that signal does
  // not come when the node is already current. Setting the page here covers that case.
  PageControl3->setCurrentIndex(static_cast<int>(PageForNode(node, ProtocolComboBox->currentIndex())));
}

EditorPage TAddEdit::CurrentPage() const { return static_cast<EditorPage>(PageControl3->currentIndex()); }

void TAddEdit::DeriveLogFileName() { Edit11->setText(DerivedLogFileName(Edit11->text(), Edit1->text())); }

void TAddEdit::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // FormActivate sets this flag, so hiding the window and showing it again does not reset its page
  // or add the demonstration a second time.
  if (!activatedOnce_) {
    FormShow();
    FormActivate();
    ShowTextStarts(this);
  }
}

void TAddEdit::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  if (!demoNotePending_) return;
  // The flag is cleared before the note is scheduled, so that further paints do not queue it
  // again. The timer opens the box after painting has ended, because a modal box runs its own
  // event loop. Passing this as context drops the call if the editor is destroyed first.
  demoNotePending_ = false;
  QTimer::singleShot(0, this, [this] {
    // The note's title ("NOTE:") heads it: the box shows its detail below the main text.
    TaskMessageBox(this, kProductTitle, FDemoNoteTitle, FDemoNoteLine1 + "\n" + FDemoNoteLine2,
                   MB_ICONINFORMATION | MB_TASKMODAL);
  });
}

void TAddEdit::changeEvent(QEvent* e) {
  QDialog::changeEvent(e);
  // The window can be activated before its first show event is handled. Waiting for activatedOnce_
  // keeps FormActivate from taking the fingerprint before FormShow has set the defaults.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && activatedOnce_) FormActivate();
}

// Brings the controls into their starting state. It has to run before the fingerprint is taken, or
// the defaults chosen here would count as changes made by the user.
void TAddEdit::FormShow() {
  UpdateRuleCommands();
  Moveup1->setEnabled(false);
  Movedown1->setEnabled(false);
  ToolButton5->setEnabled(false);
  ToolButton6->setEnabled(false);
  for (QComboBox* c : {ComboBox1, ComboBox12, ComboBox13, ComboBox14})
    if (c->currentIndex() < 0) c->setCurrentIndex(0);
  ToolButton12->setVisible(true);
  ProtocolComboBoxChange();
  RetitleTree();
  TreeView1->expandAll();
  ShowNode(0);
  Edit1->setFocus();
  // A command whose hook was not supplied is greyed out instead of doing nothing when clicked.
  ToolButton10->setEnabled(static_cast<bool>(hooks.openExplorer));
  ToolButton12->setEnabled(static_cast<bool>(hooks.openTerminal));
  Button10->setEnabled(CheckBox30->isChecked());
}

void TAddEdit::FormActivate() {
  // The demonstration belongs to the first activation alone. Later calls get past this part and
  // find the fingerprint already there, so they change nothing.
  const bool first = !activatedOnce_;
  activatedOnce_ = true;
  if (first && FIsDemoProfile) {
    Edit1->setText(FDemoHost);
    CheckBox3->setChecked(true);
    auto rule = std::make_unique<profiles::CustomFtpRule>();
    rule->rule_number = ListView1->topLevelItemCount() + 1;
    rule->ftp_server_files = FDemoRemotePath.toStdString();
    rule->local_host_files = (FDesktopDir + "*").toStdString();
    rule->rule_state = true;
    rule->rule_mode = profiles::rmDownload;
    rule->use_temp_destination_file = true;
    rule->wait_before_run = 10;
    rule->chmod_value = -1;
    rule->to_lower = true;
    rule->sync_subfolder_level = 1;
    // The demonstration runs no program and no server command.
    AppendRuleRow(std::move(rule), ListView1->topLevelItemCount() + 1);
    UpdateRuleCommands();
    // The note goes over the editor drawn with the demonstration in it, not over an empty place:
    // it comes after the first paint.
    demoNotePending_ = true;
    // Asks for a repaint, because paintEvent is the place where the pending note is picked up.
    update();
  }
  // Taken after the demonstration task has been added, so that closing an untouched demonstration
  // asks nothing. Later activations must not renew it, or edits made in between would be taken for
  // the original state.
  if (FInitialFingerprint.isEmpty()) FInitialFingerprint = ComputeFingerprint();
}

// Returns the rows from top to bottom, which is also the order of the numbers in their captions.
QList<RuleRow*> TAddEdit::RuleRows() const {
  QList<RuleRow*> rows;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) rows << static_cast<RuleRow*>(ListView1->topLevelItem(i));
  return rows;
}

// Fills the row's text and icons from its rule. The rule stores a server path and a local path,
// and the mode decides which one is the source: the server path for a download, the local path for
// an upload or a synchronisation. A row without a rule gets empty cells.
void TAddEdit::SetRuleRowTexts(RuleRow* row) {
  const profiles::CustomFtpRule* r = row->rule.get();
  QString action, source, destination;
  if (r) {
    const QString remote = QString::fromStdString(r->ftp_server_files);
    const QString local = QString::fromStdString(r->local_host_files);
    switch (r->rule_mode) {
      case profiles::rmDownload:
        action = "Download";
        source = remote;
        destination = local;
        break;
      case profiles::rmUpload:
        action = "Upload";
        source = local;
        destination = remote;
        break;
      case profiles::rmSynchronize:
        action = "Synchronize";
        source = local;
        destination = remote;
        break;
      default: break;
    }
  }
  row->setText(1, action);
  row->setText(2, source);
  row->setText(3, destination);
  const QStyle* s = QApplication::style();
  const bool download = action == "Download";
  const QIcon remoteIcon = s->standardIcon(QStyle::SP_DriveNetIcon);
  const QIcon localIcon = s->standardIcon(QStyle::SP_DirIcon);
  // Synchronising shares the up arrow and the local source icon with uploading, because only a
  // download is told apart here.
  row->setIcon(1, action.isEmpty() ? QIcon() : s->standardIcon(download ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
  row->setIcon(2, action.isEmpty() ? QIcon() : (download ? remoteIcon : localIcon));
  row->setIcon(3, action.isEmpty() ? QIcon() : (download ? localIcon : remoteIcon));
}

// Adds a row at the end of the list and hands the rule over to it; the list in turn owns the row.
// The rule may be null, which gives an unticked row with empty cells until a rule is set.
RuleRow* TAddEdit::AppendRuleRow(std::unique_ptr<profiles::CustomFtpRule> rule, int number) {
  auto* row = new RuleRow;
  row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  row->setText(0, QStringLiteral("Task #%1").arg(number));
  // The rule has to be read before it is moved into the row on the next line; afterwards this
  // pointer is empty.
  row->setCheckState(0, rule && rule->rule_state ? Qt::Checked : Qt::Unchecked);
  row->rule = std::move(rule);
  ListView1->addTopLevelItem(row);
  SetRuleRowTexts(row);
  return row;
}

// These commands depend on whether the list has rows, not on a selection, so their handlers still
// have to test for a selected row. "New task" is not in the list because it works with no rows
// too.
void TAddEdit::UpdateRuleCommands() {
  const bool rows = ListView1->topLevelItemCount() > 0;
  for (QAction* a : {ToolButton2, ToolButton3, ToolButton8, ToolButton9, Editrule1, Deleterule1, Active1})
    a->setEnabled(rows);
}

void TAddEdit::UpdateMoveCommands() {
  QTreeWidgetItem* row = ListView1->currentItem();
  const int count = ListView1->topLevelItemCount();
  bool up = false, down = false;
  // Moving needs a selected row and a neighbour. Of three rows, the first can only go down, the
  // last only up and the middle one both ways.
  if (row && row->isSelected() && count >= 2) {
    const int i = ListView1->indexOfTopLevelItem(row);
    up = i > 0;
    down = i < count - 1;
  }
  ToolButton5->setEnabled(up);
  Moveup1->setEnabled(up);
  ToolButton6->setEnabled(down);
  Movedown1->setEnabled(down);
}

void TAddEdit::RenumberRows() {
  const QList<RuleRow*> rows = RuleRows();
  // Only the captions are renewed; the rule_number inside each rule is left as it is.
  for (int k = 0; k < rows.size(); ++k) rows[k]->setText(0, QStringLiteral("Task #%1").arg(k + 1));
}

void TAddEdit::ToolButton3Click() {
  if (ListView1->topLevelItemCount() == 0) return;
  if (TaskMessageBox(this, kProductTitle, FDeleteRuleQuestion, FDeleteRuleDetail,
                     MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
    return;
  QTreeWidgetItem* row = ListView1->currentItem();
  // Without a selected row the first one is deleted, unlike the edit, clone and reverse commands,
  // which do nothing in that case.
  if (!row || !row->isSelected()) row = ListView1->topLevelItem(0);
  const int index = ListView1->indexOfTopLevelItem(row);
  // Taking the item out of the list passes its ownership to this method, so it must be deleted
  // here; its rule goes with it.
  delete ListView1->takeTopLevelItem(index);
  const int count = ListView1->topLevelItemCount();
  if (count > 0) {
    // A single remaining row is left unselected. With more rows the one before the deleted row is
    // chosen: deleting index 2 selects index 1, and deleting index 0 selects the new first row.
    if (count < 2) {
      ListView1->clearSelection();
      ListView1->setCurrentItem(nullptr);
    } else {
      ListView1->setCurrentItem(ListView1->topLevelItem(index > 0 ? index - 1 : 0));
    }
    RenumberRows();
    for (RuleRow* r : RuleRows()) SetRuleRowTexts(r);
  }
  UpdateRuleCommands();
  UpdateMoveCommands();
  ListView1->setFocus();
}

// Moves a row by one place: direction 0 is up and any other value is down. A move past either end
// is ignored.
void TAddEdit::MoveRule(RuleRow* row, int direction) {
  const int i = ListView1->indexOfTopLevelItem(row);
  const int target = direction == 0 ? i - 1 : i + 1;
  if (i < 0 || target < 0 || target >= ListView1->topLevelItemCount()) return;
  const Qt::CheckState state = row->checkState(0);
  QTreeWidgetItem* item = ListView1->takeTopLevelItem(i);
  // The target index is also right after the removal. Moving B down in A, B, C takes it out to
  // leave A, C and inserts it at index 2, giving A, C, B.
  ListView1->insertTopLevelItem(target, item);
  item->setCheckState(0, state);
  RenumberRows();
  // Removing the row took the current mark and the selection away from it. Both are restored so
  // that the user can press the same command again.
  ListView1->setCurrentItem(item);
  item->setSelected(true);
  UpdateMoveCommands();
}

// Turns an upload into a download or the reverse. The two paths stay in their fields; source and
// destination swap on screen because SetRuleRowTexts reads them by mode. A synchronising task
// stays unchanged.
void TAddEdit::ToolButton8Click() {
  auto* row = static_cast<RuleRow*>(ListView1->currentItem());
  if (!row || !row->isSelected() || !row->rule) return;
  if (row->rule->rule_mode == profiles::rmUpload)
    row->rule->rule_mode = profiles::rmDownload;
  else if (row->rule->rule_mode == profiles::rmDownload)
    row->rule->rule_mode = profiles::rmUpload;
  SetRuleRowTexts(row);
}

void TAddEdit::ToolButton9Click() {
  auto* row = static_cast<RuleRow*>(ListView1->currentItem());
  if (!row || !row->isSelected() || !row->rule) return;
  // The clone gets its own copy of the rule, so that editing one task does not change the other.
  // It goes to the end of the list and is ticked even when the original is not.
  auto copy = std::make_unique<profiles::CustomFtpRule>(*row->rule);
  RuleRow* clone = AppendRuleRow(std::move(copy), ListView1->topLevelItemCount() + 1);
  clone->setCheckState(0, Qt::Checked);
  ListView1->setCurrentItem(clone);
  clone->setSelected(true);
  UpdateRuleCommands();
}

void TAddEdit::ToolButton1Click() { OpenWizardForRow(nullptr); }

void TAddEdit::ToolButton2Click() {
  auto* row = static_cast<RuleRow*>(ListView1->currentItem());
  if (!row || !row->isSelected()) return;
  // The row is handed over as it is; if it holds no rule, the wizard opens as for a new one.
  OpenWizardForRow(row);
}

// Opens the task wizard for a row, or for a new task when the row is null. It returns at once, and
// the result is handled later when the wizard reports that it has finished.
void TAddEdit::OpenWizardForRow(RuleRow* row) {
  // Only one wizard may be open at a time; the handler below frees the place again.
  if (WizardForm) return;
  const bool sftp = profiles::IsSftp(ProtocolComboBox->currentIndex());
  auto* wizard = new TWizardForm(this);
  WizardForm = wizard;
  // Without the main window's list the wizard offers the bookmarks made while this editor is open.
  wizard->bookmarkSource =
      hooks.bookmarks ? hooks.bookmarks : std::function<QStringList()>([this] { return FBookmarks; });
  wizard->pickRemotePath = hooks.pickRemotePath;
  wizard->openSmtpOptions = hooks.openSmtpOptions;
  TranslateWizard(*wizard, FLanguageFile);
  // All fields, hooks and texts are set before the wizard opens. A row that has no rule is treated
  // like a new task here but still receives the result.
  if (row && row->rule)
    FillWizardFromRule(*wizard, *row->rule, sftp);
  else
    PrepareWizardForNewRule(*wizard, sftp);
  const bool adding = row == nullptr;
  // Values are captured by copy, because this method has long returned when the handler runs.
  connect(wizard, &QDialog::finished, this, [this, wizard, row, adding](int result) {
    // The wizard is modal over the editor, so the edited row is still there; check all the same.
    if (result == QDialog::Accepted && (adding || ListView1->indexOfTopLevelItem(row) >= 0)) {
      RuleRow* target = row;
      if (adding) {
        // The new row is made only after the wizard was accepted, so a cancelled wizard leaves the
        // list as it was.
        target = AppendRuleRow(nullptr, ListView1->topLevelItemCount() + 1);
        target->setCheckState(0, Qt::Checked);
      }
      const int number = ListView1->indexOfTopLevelItem(target) + 1;
      // The row's former rule is replaced as a whole and freed. The number is the row's position
      // counted from one, so the third row gives 3.
      target->rule = std::make_unique<profiles::CustomFtpRule>(RuleFromWizard(*wizard, number));
      SetRuleRowTexts(target);
      UpdateRuleCommands();
      ToolButton1->setEnabled(true);
      ToolButton5->setEnabled(false);
      ToolButton6->setEnabled(false);
      Moveup1->setEnabled(false);
      Movedown1->setEnabled(false);
    }
    WizardForm = nullptr;
    // The wizard is still sending its own signal here, so it must not be deleted directly;
    // deleteLater waits for the event loop.
    wizard->deleteLater();
  });
  // Unlike exec, open does not wait, so everything that depends on the answer belongs in the
  // handler above.
  wizard->open();
}

bool TAddEdit::eventFilter(QObject* watched, QEvent* e) {
  // A double click edits the selected task, or starts a new one when the list is empty. Returning
  // true keeps the list from handling the click as well.
  if (watched == ListView1->viewport() && e->type() == QEvent::MouseButtonDblClick) {
    if (ListView1->topLevelItemCount() > 0)
      ToolButton2Click();
    else
      ToolButton1Click();
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

QString TAddEdit::ErrorDetail() const { return Text(checkTexts, addedit_text::kErrorDetail); }

// Requires a server address and a user name before a session window is opened. On a refusal it
// shows the Connection page and puts the focus in the empty box.
bool TAddEdit::CheckHostAndUser() {
  if (Edit1->text().isEmpty()) {
    TaskMessageBox(this, kProductTitle, "Please specify server address!", ErrorDetail(), MB_ICONERROR | MB_TASKMODAL);
    ShowNode(0);
    Edit1->setFocus();
    return false;
  }
  if (Edit3->text().isEmpty()) {
    TaskMessageBox(this, kProductTitle, "Please specify User Name!", ErrorDetail(), MB_ICONERROR | MB_TASKMODAL);
    ShowNode(0);
    Edit3->setFocus();
    return false;
  }
  return true;
}

void TAddEdit::ExplorerButton() {
  if (!CheckHostAndUser() || !hooks.openExplorer) return;
  hooks.openExplorer(this);
}

void TAddEdit::TerminalButton() {
  if (!CheckHostAndUser() || !hooks.openTerminal) return;
  // An empty port box means the SSH port, for the profile handed over too.
  if (Edit2->text().trimmed().isEmpty()) Edit2->setText("22");
  TerminalRequest request;
  // The profile is filled from the controls and so holds unsaved edits too. The port box had to be
  // completed before this line for the profile to include it.
  FillServerFromEditor(*this, request.profile, 0);
  std::string path;
  // The address box may hold more than a host name; only the host part is used, and the path is
  // dropped.
  profiles::SplitUrl(Edit1->text().toStdString(), request.host, path);
  request.port = Edit2->text().toInt();
  // "Disable UTF8 output" off means the session speaks UTF-8.
  request.useUtf8 = !CheckBox15->isChecked();
  request.dataDir = FDataDir;
  request.caption = QStringLiteral("Quillbeck - ") + QString::fromStdString(request.host);
  hooks.openTerminal(this, request);
}

void TAddEdit::SetTerminalSize(int rows, int cols) {
  // The two ranges do not overlap, so a pair can fit in one order at most. For 80 and 24 the given
  // order fails and the swapped one fits, giving 24 rows and 80 columns. A pair that fits neither
  // way is passed on in its given order.
  auto fits = [](int r, int c) { return r >= 10 && r <= 49 && c >= 80 && c <= 129; };
  // Profiles written by older versions hold the pair the other way round (80 and 24).
  if (!fits(rows, cols) && fits(cols, rows)) std::swap(rows, cols);
  Edit53->setValue(rows);
  Edit54->setValue(cols);
}

// Checks the crontab text line by line and stops at the first refusal, showing the Scheduler page
// with the focus in the text. Blank lines and comments are skipped but still counted, so the
// reported number matches the line in the box.
bool TAddEdit::CheckCrontab() {
  const QStringList lines = SynEdit3->text().split('\n');
  int entries = 0;
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    ++entries;
    if (!IsValidCrontabLine(line)) {
      ShowNode(5);
      SynEdit3->setFocus();
      TaskMessageBox(this, kProductTitle,
                     Text(checkTexts, addedit_text::kCrontabLine).arg(QString::number(i + 1), line), ErrorDetail(),
                     MB_ICONERROR | MB_TASKMODAL);
      return false;
    }
    // A value outside its field's range never comes round: the line would never run.
    struct Range {
      const CheckText& message;
      int low, high;
    };
    static const Range kRanges[5] = {{addedit_text::kCrontabMinute, 0, 59},
                                     {addedit_text::kCrontabHour, 0, 23},
                                     {addedit_text::kCrontabDay, 1, 31},
                                     {addedit_text::kCrontabMonth, 1, 12},
                                     {addedit_text::kCrontabWeekday, 0, 6}};
    // The loop reads five fields by index without a test. It relies on IsValidCrontabLine having
    // refused any line with fewer fields separated by single spaces.
    const QStringList fields = line.split(' ');
    for (int f = 0; f < 5; ++f) {
      for (const QString& item : fields[f].split(',')) {
        if (IsBackwardsCrontabRange(item)) {
          ShowNode(5);
          SynEdit3->setFocus();
          TaskMessageBox(this, kProductTitle,
                         Text(checkTexts, addedit_text::kCrontabBackwards).arg(QString::number(i + 1), item),
                         ErrorDetail(), MB_ICONERROR | MB_TASKMODAL);
          return false;
        }
        // The step after a slash is cut off and both ends of a range are tested. In the hour field
        // "8-25/2" becomes 8 and 25, and 25 is refused as it is above 23.
        for (const QString& number : item.section('/', 0, 0).split('-')) {
          bool ok = false;
          const int value = number.toInt(&ok);
          if (!ok || (value >= kRanges[f].low && value <= kRanges[f].high)) continue;
          ShowNode(5);
          SynEdit3->setFocus();
          TaskMessageBox(this, kProductTitle,
                         Text(checkTexts, kRanges[f].message).arg(QString::number(i + 1), QString::number(value)),
                         ErrorDetail(), MB_ICONERROR | MB_TASKMODAL);
          return false;
        }
      }
    }
  }
  // A text made up of comments and blank lines gives the schedule nothing to run, so it is refused
  // like an empty one.
  if (entries == 0) {
    ShowNode(5);
    SynEdit3->setFocus();
    TaskMessageBox(this, kProductTitle, "Please specify crontab entries!", ErrorDetail(), MB_ICONERROR | MB_TASKMODAL);
    return false;
  }
  return true;
}

// The scheduler page's values: each refusal names what the engine could never run.
bool TAddEdit::CheckSchedule() {
  const int kind = ComboBox7->currentIndex();
  // Each test looks at the chosen kind first, so values left over in the boxes of another kind do
  // not block saving.
  if (kind == profiles::skWatchFolder && Edit34->text().isEmpty()) {
    ShowNode(5);
    Edit34->setFocus();
    TaskMessageBox(this, kProductTitle, "Please specify watched folder path!", ErrorDetail(),
                   MB_ICONERROR | MB_TASKMODAL);
    return false;
  }
  if (kind == profiles::skCrontab && !CheckCrontab()) return false;
  // The interval counts for a repeated schedule and for a daily one that repeats; all zero means
  // the default of 15 minutes.
  const int interval = DateTimePicker3->time().msecsSinceStartOfDay() / 1000;
  if ((kind == profiles::skRepetitive || (kind == profiles::skDaily && CheckBox20->isChecked())) && interval > 0 &&
      interval < kShortestIntervalSeconds) {
    ShowNode(5);
    DateTimePicker3->setFocus();
    TaskMessageBox(this, kProductTitle, Text(checkTexts, addedit_text::kShortInterval).arg(kShortestIntervalSeconds),
                   ErrorDetail(), MB_ICONERROR | MB_TASKMODAL);
    return false;
  }
  const int start = DateTimePicker1->time().msecsSinceStartOfDay() / 1000;
  const int stop = DateTimePicker2->time().msecsSinceStartOfDay() / 1000;
  // The stop time matters only for a daily run that repeats and has a stop ticked. The message
  // then tells a stop equal to the start from an earlier one.
  if (kind == profiles::skDaily && CheckBox20->isChecked() && CheckBox21->isChecked() &&
      NeverRunsBeforeStop(start, stop)) {
    ShowNode(5);
    DateTimePicker2->setFocus();
    const QString stopText = DateTimePicker2->time().toString(QStringLiteral("HH:mm:ss"));
    const QString why = stop == start
                            ? Text(checkTexts, addedit_text::kStopAtStart).arg(stopText)
                            : Text(checkTexts, addedit_text::kStopBeforeStart)
                                  .arg(stopText, DateTimePicker1->time().toString(QStringLiteral("HH:mm:ss")));
    TaskMessageBox(this, kProductTitle, why, ErrorDetail(), MB_ICONERROR | MB_TASKMODAL);
    return false;
  }
  if (kind == profiles::skDaily) {
    const QCheckBox* days[7] = {Poned1, Vtor, Sred1, Chet1, Pytn1, Subo1, Vosk1};
    // A daily schedule needs at least one ticked day. The focus goes to the first of the seven
    // boxes.
    if (std::none_of(std::begin(days), std::end(days), [](const QCheckBox* day) { return day->isChecked(); })) {
      ShowNode(5);
      Poned1->setFocus();
      TaskMessageBox(this, kProductTitle, Text(checkTexts, addedit_text::kNoWeekday), ErrorDetail(),
                     MB_ICONERROR | MB_TASKMODAL);
      return false;
    }
  }
  return true;
}

// Runs the checks in a fixed order and stops at the first failure, so the user sees one message at
// a time. Both the Save button and the "Yes" answer when cancelling go through here.
bool TAddEdit::CheckBeforeSave() {
  // A port in use takes 1 to 65535 (an empty SOCKS port of FTP means 1080).
  auto refusedPort = [this](QLineEdit* box, int node, const CheckText& message) {
    bool ok = false;
    // Text that is no number leaves ok false and is refused, as are 0 and 65536. Edit6 alone may
    // be empty.
    const int port = box->text().toInt(&ok);
    if (ok && port >= 1 && port <= 65535) return false;
    if (box == Edit6 && box->text().isEmpty()) return false;
    ShowNode(node);
    box->setFocus();
    TaskMessageBox(this, kProductTitle, Text(checkTexts, message), ErrorDetail(), MB_ICONERROR | MB_TASKMODAL);
    return true;
  };
  // An empty address just brings the user back to the box without a message. One made of blanks
  // looks filled in, so the next test explains the refusal.
  if (Edit1->text().isEmpty()) {
    ShowNode(0);
    Edit1->setFocus();
    return false;
  }
  if (Edit1->text().trimmed().isEmpty()) {
    ShowNode(0);
    Edit1->setFocus();
    TaskMessageBox(this, kProductTitle, Text(checkTexts, addedit_text::kBlankHost), ErrorDetail(),
                   MB_ICONERROR | MB_TASKMODAL);
    return false;
  }
  if (refusedPort(Edit2, 0, addedit_text::kPort)) return false;
  if (!CheckSchedule()) return false;
  const bool sftp = profiles::IsSftp(ProtocolComboBox->currentIndex());
  // The proxy kind of the protocol not in use is forced to 0, which matches no entry in the table.
  // A bad port left on that page, or on a panel not chosen, therefore does not block saving.
  const int ftpProxy = sftp ? 0 : ProxyComboBox->currentIndex();
  const int sftpProxy = sftp ? ComboBox9->currentIndex() : 0;
  const std::tuple<QLineEdit*, const CheckText&, bool> proxyPorts[] = {
      {Edit8, addedit_text::kFtpProxyPort, ftpProxy == 1},    {Edit6, addedit_text::kSocksProxyPort, ftpProxy == 2},
      {Edit13, addedit_text::kHttpProxyPort, ftpProxy == 3},  {Edit39, addedit_text::kSocksProxyPort, sftpProxy == 1},
      {Edit43, addedit_text::kHttpProxyPort, sftpProxy == 2},
  };
  for (const auto& [box, message, used] : proxyPorts)
    if (used && refusedPort(box, 1, message)) return false;
  return CheckEditorEntries(*this);
}

void TAddEdit::Button1Click() {
  if (CheckBeforeSave()) accept();
}

// Every way of cancelling ends here: the Cancel button, the Esc keys, Ctrl+F4 and, through
// QDialog, closing the window. An unchanged profile closes without a question.
void TAddEdit::reject() {
  FCurrentFingerprint = ComputeFingerprint();
  if (FCurrentFingerprint == FInitialFingerprint) {
    QDialog::reject();
    return;
  }
  // The third button, Cancel, is the default, so pressing Enter by mistake neither saves nor
  // discards anything.
  const int answer = TaskMessageBox(this, kProductTitle, FSaveQuestion, FSaveQuestionDetail,
                                    MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3 | MB_TASKMODAL);
  if (answer == IDYES) {
    // When a check fails the window stays open with the focus at the refused value. Answering
    // Cancel also leaves it open.
    if (CheckBeforeSave()) accept();
  } else if (answer == IDNO) {
    // The base class has to be named here; a plain call to reject would enter this method again
    // and repeat the question.
    QDialog::reject();
  }
}

// The start state and the state on cancelling must be computed in the same way to be comparable,
// so both go through this method.
QString TAddEdit::ComputeFingerprint() const { return EditorBindings::Fingerprint(*this); }

}  // namespace desktop::editor
