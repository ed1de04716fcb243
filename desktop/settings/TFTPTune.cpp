/*
 * Builds the options dialog and its small file-type entry dialog, keeps their widgets consistent
 * while the user edits, and checks the ports before OK closes the window. The constructor builds
 * five pages; the caller then sets the folders, fills the widgets and reads them back after OK.
 * The widgets hold most of the values themselves, beside members such as SoundPath,
 * SaveProxyRequest and the two colours. The enabling rules can be run repeatedly, and showEvent
 * runs them once more after filling. Texts supplies messages that are not widget captions, and
 * Translate takes both from a language file.
 */
#include "desktop/settings/TFTPTune.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/settings/OptionsHelpers.h"
#include "desktop/settings/TSMTPLogForm.h"
#include "desktop/shell/DialogHelpers.h"
#include "platform/SystemProxy.h"

namespace desktop {
namespace {

// No port (-1, or the 0 of a proxy never saved) shows as an empty field.
QString PortText(int32_t port) { return port <= 0 ? QString() : QString::number(port); }

// Returns the bare last suffix, without a dot, by letting QFileInfo parse a made-up file name.
// "txt" becomes "1.txt" and gives "txt"; ".txt" becomes "1..txt" and gives "txt" too; "tar.gz"
// gives "gz"; an empty extension gives an empty string.
QString WithDot(const QString& extension) {
  const QString name = QStringLiteral("1.") + extension;
  return QFileInfo(name).suffix();
}

// The dialog's rows of the "tune" element of the language files.
constexpr TranslationRow kTuneRows[] = {
    {"S1028", TextTarget::WindowCaption},
    {"S1029", TextTarget::Caption, "GroupBox1"},
    {"S1030", TextTarget::Caption, "CheckBox1"},
    {"S1031", TextTarget::Caption, "CheckBox2"},
    {"S1032", TextTarget::Caption, "CheckBox3"},
    {"S1033", TextTarget::Caption, "CheckBox4"},
    {"S1034", TextTarget::Caption, "CheckBox5"},
    {"S1035", TextTarget::Caption, "CheckBox11"},
    {"S1036", TextTarget::Caption, "GroupBox2", 0, false, 6},
    {"S1037", TextTarget::Caption, "Panel1"},
    {"S1038", TextTarget::Caption, "Button3"},
    {"S1039", TextTarget::Caption, "Button4"},
    {"S1303", TextTarget::Hint, "CheckBox6", 0, true},
    {"S1041", TextTarget::Hint, "CheckBox7", 0, true},
    {"S1042", TextTarget::Hint, "CheckBox9", 0, true},
    {"S1043", TextTarget::Hint, "CheckBox8", 0, true},
    {"S1044", TextTarget::Hint, "CheckBox10", 0, true},
    {"S1087", TextTarget::Caption, "Label2"},
    {"S1086", TextTarget::Caption, "Button2"},
    {"S1110", TextTarget::Caption, "CheckBox12"},
    {"S1109", TextTarget::Caption, "GroupBox3"},
    {"S1126", TextTarget::Caption, "GroupBox4"},
    {"S1123", TextTarget::Caption, "Label4"},
    {"S1123", TextTarget::Caption, "Label12"},
    {"S1123", TextTarget::Caption, "Label8"},
    {"S1124", TextTarget::Caption, "SpeedButton2"},
    {"S1125", TextTarget::Caption, "SpeedButton3"},
    {"S1142", TextTarget::Caption, "TabSheet1"},
    {"S1143", TextTarget::Caption, "TabSheet2"},
    {"S1144", TextTarget::Caption, "TabSheet3"},
    {"S1145", TextTarget::ColumnTitle, "ListView1", 0},
    {"S1146", TextTarget::ColumnTitle, "ListView1", 1},
    {"S1147", TextTarget::Caption, "Button5"},
    {"S1148", TextTarget::Caption, "Button6"},
    {"S1149", TextTarget::Caption, "Button7"},
    {"S1150", TextTarget::Caption, "Label14"},
    {"S1151", TextTarget::Slot},
    {"S1152", TextTarget::Slot},
    {"S1153", TextTarget::Slot},
    {"S1154", TextTarget::Slot},
    {"S1184", TextTarget::Slot},
    {"S1977", TextTarget::Slot},
    {"S1358", TextTarget::Caption, "Label3"},
    {"S1359", TextTarget::Caption, "Label7"},
    {"S1360", TextTarget::Caption, "Label11"},
    {"S1595", TextTarget::Caption, "CheckBox14"},
    {"S1658", TextTarget::Caption, "CheckBox17"},
    {"S1620", TextTarget::Caption, "TabSheet4"},
    {"S1621", TextTarget::Caption, "GroupBox5"},
    {"S1622", TextTarget::Caption, "Label5"},
    {"S1623", TextTarget::Caption, "Label6"},
    {"S1624", TextTarget::Caption, "Label9"},
    {"S1625", TextTarget::Caption, "CheckBox15"},
    {"S1626", TextTarget::Caption, "CheckBox16"},
    {"S1627", TextTarget::Caption, "Label13"},
    {"S1628", TextTarget::Caption, "CheckBox13"},
    {"S1629", TextTarget::Caption, "Label10"},
    {"S1700", TextTarget::Caption, "CheckBox18"},
    {"S1768", TextTarget::Caption, "TabSheet5"},
    {"S1769", TextTarget::Caption, "RadioButton1"},
    {"S1770", TextTarget::Caption, "RadioButton2"},
    {"S1771", TextTarget::Caption, "CheckBox19"},
    {"S1772", TextTarget::Caption, "Label15"},
    {"S1773", TextTarget::Caption, "Label16"},
    {"S1085", TextTarget::Caption, "Button1"},
    {"S1144", TextTarget::AccessibleName, "ListView1"},
    {"S1109", TextTarget::AccessibleName, "ComboBox2"},  // the sound, in the "Sound notify:" group
    {"S1836", TextTarget::AccessibleName, "SpeedButton1"},
    {"S1837", TextTarget::AccessibleName, "Edit12"},
    {"S1838", TextTarget::AccessibleName, "Button8"},
    {"S1839", TextTarget::AccessibleName, "ComboBox3"},
};

}  // namespace

// The span points at a static table, so the caller may keep it.
std::span<const TranslationRow> TuneTranslationRows() { return kTuneRows; }

// Matches by extension alone, on an invented name such as "x.html", so no file has to exist. If
// the theme lacks the type's own icon the generic one is taken; with neither, the icon is empty.
QIcon FileTypeIcon(const QString& extension) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile("x." + WithDot(extension), QMimeDatabase::MatchExtension);
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

QString FileTypeName(const QString& extension) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile("x." + WithDot(extension), QMimeDatabase::MatchExtension);
  // An unknown extension maps to the MIME database's default type, whose general description would
  // say nothing useful, so an empty name is returned instead.
  return type.isDefault() ? QString() : type.comment();
}

// --- TFTPTuneAE ---

TFTPTuneAE::TFTPTuneAE(QWidget* owner) : QDialog(owner) {
  setObjectName("FTPTuneAE");
  Edit1 = Named(new QLineEdit, "Edit1");
  Edit2 = Named(new QLineEdit, "Edit2");
  Label1 = MakeLabel(nullptr, "Label1", "Extension:", Edit1);
  Label2 = MakeLabel(nullptr, "Label2", "Comment:", Edit2);
  Button1 = Named(new QPushButton("OK"), "Button1");
  Button2 = Named(new QPushButton("Cancel"), "Button2");
  Button1->setDefault(true);
  auto* form = new QGridLayout;
  form->addWidget(Label1, 0, 0);
  form->addWidget(Edit1, 0, 1);
  form->addWidget(Label2, 1, 0);
  form->addWidget(Edit2, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  Edit1->setMinimumWidth(240);
  // Also fires when Return is pressed in the field, not just when the focus leaves it.
  connect(Edit1, &QLineEdit::editingFinished, this, &TFTPTuneAE::Edit1Exit);
  // With an empty extension OK does nothing and the dialog stays open, so an accepted entry has an
  // extension.
  connect(Button1, &QPushButton::clicked, this, [this] {
    if (!Edit1->text().isEmpty()) accept();
  });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// The captions come from the file list's header, which is already translated, so this dialog needs
// no rows in kTuneRows.
void TFTPTuneAE::SetCaptions(const QString& extension, const QString& description) {
  Label1->setText(extension);
  Label2->setText(description);
}

// Setting the text from code does not emit editingFinished, so Edit1Exit does not replace the
// description given here.
void TFTPTuneAE::SetEntry(const QString& extension, const QString& description) {
  Edit1->setText(extension);
  Edit2->setText(description);
}

QString TFTPTuneAE::Extension() const { return Edit1->text(); }

QString TFTPTuneAE::Description() const { return Edit2->text(); }

void TFTPTuneAE::Edit1Exit() {
  // Replaces the description by the type's name, which is blank for an extension the MIME database
  // does not know. An empty extension leaves the description alone.
  if (!Edit1->text().isEmpty()) Edit2->setText(FileTypeName(Edit1->text()));
}

// --- TFTPTune ---

TFTPTune::TFTPTune(QWidget* owner) : QDialog(owner) {
  // The object names set here and in the Build methods are the ones kTuneRows refers to; a renamed
  // widget needs its row changed too.
  setObjectName("FTPTune");
  setWindowTitle("Options");
  // English texts for messages that belong to no widget; they serve until Translate is called.
  Texts.insert("S1151", "Delete element ?");
  Texts.insert("S1152", "New type");
  Texts.insert("S1153", "Modify type");

  ZePageControl1 = Named(new QTabWidget, "ZePageControl1");
  ZePageControl1->setUsesScrollButtons(false);  // every tab stays in sight, in any language
  TabSheet1 = Named(new QWidget, "TabSheet1");
  TabSheet2 = Named(new QWidget, "TabSheet2");
  TabSheet5 = Named(new QWidget, "TabSheet5");
  TabSheet3 = Named(new QWidget, "TabSheet3");
  TabSheet4 = Named(new QWidget, "TabSheet4");
  // The order of these calls gives the page numbers used by SetPage, CheckPort and the help table
  // in keyPressEvent. It differs from the widget names: TabSheet5 is page 2, TabSheet3 is page 3
  // and TabSheet4 is page 4.
  ZePageControl1->addTab(TabSheet1, "Common");
  ZePageControl1->addTab(TabSheet2, "Default proxy settings");
  ZePageControl1->addTab(TabSheet5, "Editor settings");
  ZePageControl1->addTab(TabSheet3, "File types");
  ZePageControl1->addTab(TabSheet4, "Email settings");
  BuildCommonPage();
  BuildProxyPage();
  BuildEditorPage();
  BuildFileTypesPage();
  BuildMailPage();

  Button1 = Named(new QPushButton("OK"), "Button1");
  Button2 = Named(new QPushButton("Cancel"), "Button2");
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TFTPTune::accept);
  connect(Button2, &QPushButton::clicked, this, &TFTPTune::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ZePageControl1);
  layout->addLayout(buttons);
  // Needs the file list and the dialog's layout, so it comes after the pages and the layout are
  // made; before that, layout() would be null.
  FitHeaderTexts();
  setMinimumSize(kMinimumWidth, 422);
  // The column check in TabSheet3Show depends on the list's real width, which is settled once its
  // page is in view, so it is repeated when the user turns to that page.
  connect(ZePageControl1, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == kFileTypes) TabSheet3Show();
  });
}

TFTPTune::~TFTPTune() = default;

// Must be called before FillLanguages, which lists the language files of DataFolder; the preview
// in ComboBox1Change looks there as well.
void TFTPTune::SetFolders(const QString& dataFolder, const QString& tempFolder) {
  DataFolder = dataFolder;
  TempFolder = tempFolder;
}

void TFTPTune::SetPage(int page) {
  // A page outside the range opens the first one: with five tabs, 4 opens the mail page, while 5
  // and -1 open page 0.
  ZePageControl1->setCurrentIndex(page >= 0 && page < ZePageControl1->count() ? page : 0);
}

// Empty when no entry is selected, which happens when the current language has no file in the
// list. The caller must not take that for a language name.
QString TFTPTune::ChosenLanguage() const {
  return ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
}

void TFTPTune::BuildCommonPage() {
  GroupBox1 = Named(new QGroupBox("Common:"), "GroupBox1");
  CheckBox1 = Named(new QCheckBox("Show icon in System Tray"), "CheckBox1");
  CheckBox2 = Named(new QCheckBox("Show icon in Task Bar"), "CheckBox2");
  CheckBox3 = Named(new QCheckBox("Run at login"), "CheckBox3");
  CheckBox4 = Named(new QCheckBox("On close minimize in System Tray"), "CheckBox4");
  CheckBox5 = Named(new QCheckBox("Minimize at start"), "CheckBox5");
  CheckBox11 = Named(new QCheckBox("Show hint"), "CheckBox11");
  CheckBox14 = Named(new QCheckBox("Ctrl+Shift+Up set program topmost"), "CheckBox14");
  CheckBox17 = Named(new QCheckBox("Write date\\time in profile log"), "CheckBox17");
  CheckBox18 = Named(new QCheckBox("Show balloon hint when task(s) complete"), "CheckBox18");
  ComboBox1 = Named(new QComboBox, "ComboBox1");
  Label2 = MakeLabel(nullptr, "Label2", "Language:", ComboBox1);
  auto* common = new QVBoxLayout(GroupBox1);
  for (QCheckBox* box :
       {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox11, CheckBox14, CheckBox17, CheckBox18})
    common->addWidget(box);
  auto* language = new QHBoxLayout;
  language->addWidget(Label2);
  language->addWidget(ComboBox1, 1);
  common->addLayout(language);

  GroupBox3 = Named(new QGroupBox("Sound notify:"), "GroupBox3");
  CheckBox12 = Named(new QCheckBox("Use PC speaker"), "CheckBox12");
  ComboBox2 = Named(new QComboBox, "ComboBox2");
  SpeedButton1 = Named(new QToolButton, "SpeedButton1");
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  SpeedButton1->setAccessibleName("Play");
  auto* sound = new QHBoxLayout(GroupBox3);
  sound->addWidget(CheckBox12);
  sound->addWidget(ComboBox2, 1);
  sound->addWidget(SpeedButton1);
  // Connected to `toggled`, not `clicked`, so the rule also follows when code changes the box
  // while filling the dialog.
  connect(CheckBox12, &QCheckBox::toggled, this, &TFTPTune::CheckBox12Click);
  connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TFTPTune::ComboBox2Change);
  connect(SpeedButton1, &QToolButton::clicked, this, &TFTPTune::SpeedButton1Click);
  // `activated` comes from the user's choice alone, so filling the list in FillLanguages does not
  // translate the dialog again.
  connect(ComboBox1, &QComboBox::activated, this, &TFTPTune::ComboBox1Change);

  // The completion box: out of sight, as designed; its values pass through unchanged.
  GroupBox2 = Named(new QGroupBox, "GroupBox2");
  CheckBox6 = Named(new QCheckBox, "CheckBox6");
  Panel1 = Named(new QGroupBox, "Panel1");
  CheckBox7 = Named(new QCheckBox, "CheckBox7");
  CheckBox9 = Named(new QCheckBox, "CheckBox9");
  CheckBox8 = Named(new QCheckBox, "CheckBox8");
  CheckBox10 = Named(new QCheckBox, "CheckBox10");
  Button3 = Named(new QPushButton, "Button3");
  Button4 = Named(new QPushButton, "Button4");
  Panel2 = Named(new QFrame, "Panel2");
  Label1 = Named(new QLabel("\"Rule Complete\"", Panel2), "Label1");
  auto* corners = new QGridLayout(Panel1);
  corners->addWidget(CheckBox7, 0, 0);
  corners->addWidget(CheckBox9, 0, 1);
  corners->addWidget(CheckBox8, 1, 0);
  corners->addWidget(CheckBox10, 1, 1);
  auto* box = new QVBoxLayout(GroupBox2);
  for (QWidget* w : std::initializer_list<QWidget*>{CheckBox6, Panel1, Button3, Button4, Panel2}) box->addWidget(w);
  // Given a parent but left out of the page's layout: it takes no room, yet TabSheet1 owns and
  // deletes it with the rest.
  GroupBox2->setParent(TabSheet1);
  GroupBox2->hide();
  connect(CheckBox6, &QCheckBox::toggled, this, &TFTPTune::CheckBox6Click);
  for (QCheckBox* corner : {CheckBox7, CheckBox9, CheckBox8, CheckBox10})
    connect(corner, &QCheckBox::toggled, this, [this, corner](bool on) {
      // Acts on checking only. Clearing the other corners emits `toggled` with false, which is
      // ignored here, so the handlers do not call each other in circles.
      if (on) CornerClick(corner);
    });
  connect(Button3, &QPushButton::clicked, this, &TFTPTune::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TFTPTune::Button4Click);

  auto* page = new QVBoxLayout(TabSheet1);
  page->addWidget(GroupBox1);
  page->addWidget(GroupBox3);
  page->addStretch();
}

void TFTPTune::BuildProxyPage() {
  GroupBox4 = Named(new QGroupBox("Default proxy-server configuration:"), "GroupBox4");
  Edit1 = Named(new QLineEdit, "Edit1");
  Edit2 = Named(new QLineEdit, "Edit2");
  Edit5 = Named(new QLineEdit, "Edit5");
  Edit6 = Named(new QLineEdit, "Edit6");
  Edit9 = Named(new QLineEdit, "Edit9");
  Edit10 = Named(new QLineEdit, "Edit10");
  Label3 = MakeLabel(nullptr, "Label3", "HTTP proxy:", Edit1);
  Label4 = MakeLabel(nullptr, "Label4", "Port:", Edit2);
  Label7 = MakeLabel(nullptr, "Label7", "FTP proxy:", Edit5);
  Label8 = MakeLabel(nullptr, "Label8", "Port:", Edit6);
  Label11 = MakeLabel(nullptr, "Label11", "SOCKS proxy:", Edit9);
  Label12 = MakeLabel(nullptr, "Label12", "Port:", Edit10);
  auto* grid = new QGridLayout(GroupBox4);
  // Each row pairs a host field with its port field, and the loop below relies on that order: the
  // second pair gets the narrow width and the digit validator.
  const std::pair<QLabel*, QLineEdit*> rows[][2] = {
      {{Label3, Edit1}, {Label4, Edit2}}, {{Label7, Edit5}, {Label8, Edit6}}, {{Label11, Edit9}, {Label12, Edit10}}};
  int row = 0;
  for (const auto& pair : rows) {
    grid->addWidget(pair[0].first, row, 0);
    grid->addWidget(pair[0].second, row, 1);
    grid->addWidget(pair[1].first, row, 2);
    grid->addWidget(pair[1].second, row, 3);
    pair[1].second->setMaximumWidth(70);
    // Limits typing to five digits but not to a valid port: 0 and 99999 get through, and so does
    // an empty field. CheckPort tests the range at OK.
    pair[1].second->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), this));
    ++row;
  }
  grid->setColumnStretch(1, 1);
  SpeedButton2 = Named(new QPushButton("Default setting"), "SpeedButton2");
  SpeedButton3 = Named(new QPushButton("Save setting"), "SpeedButton3");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(SpeedButton2);
  buttons->addWidget(SpeedButton3);
  buttons->addStretch();
  // After the loop `row` is 3, so the buttons go below the three proxies and span the four
  // columns.
  grid->addLayout(buttons, row, 0, 1, 4);
  // `textEdited` reports typing and not setText, so filling the fields from code leaves the save
  // button as it was.
  for (QLineEdit* field : {Edit1, Edit2, Edit5, Edit6, Edit9, Edit10})
    connect(field, &QLineEdit::textEdited, this, [this] { SpeedButton3->setEnabled(true); });
  connect(SpeedButton2, &QPushButton::clicked, this, &TFTPTune::SpeedButton2Click);
  connect(SpeedButton3, &QPushButton::clicked, this, &TFTPTune::SpeedButton3Click);
  auto* page = new QVBoxLayout(TabSheet2);
  page->addWidget(GroupBox4);
  page->addStretch();
}

void TFTPTune::BuildEditorPage() {
  GroupBox6 = Named(new QGroupBox("Remote file editor settings:"), "GroupBox6");
  RadioButton1 = Named(new QRadioButton("Use the desktop's default application for file types"), "RadioButton1");
  RadioButton2 = Named(new QRadioButton("Use buildin text editor (can't edit Unicode files)"), "RadioButton2");
  CheckBox19 = Named(new QCheckBox("Use specitied editor for files"), "CheckBox19");
  Edit12 = Named(new QLineEdit, "Edit12");
  Edit12->setAccessibleName("Editor program");
  Button8 = Named(new QPushButton("..."), "Button8");
  Button8->setAccessibleName("Choose the editor program");
  Button8->setMaximumWidth(Button8->fontMetrics().horizontalAdvance("...") + 24);
  Edit13 = Named(new QLineEdit, "Edit13");
  Edit14 = Named(new QLineEdit, "Edit14");
  Label15 = MakeLabel(nullptr, "Label15", "File type", Edit13);
  Label16 = MakeLabel(nullptr, "Label16", "Editor optional paraneters (You can live it blank)", Edit14);
  Label16->setWordWrap(true);
  Label17 = Named(new QLabel("editor.exe <parameters> <remote-file>"), "Label17");
  auto* layout = new QVBoxLayout(GroupBox6);
  layout->addWidget(RadioButton1);
  auto* special = new QVBoxLayout;
  special->setContentsMargins(20, 0, 0, 0);
  special->addWidget(CheckBox19);
  auto* program = new QHBoxLayout;
  program->addWidget(Edit12, 1);
  program->addWidget(Button8);
  special->addLayout(program);
  special->addWidget(Label15);
  special->addWidget(Edit13);
  special->addWidget(Label16);
  special->addWidget(Edit14);
  special->addWidget(Label17);
  layout->addLayout(special);
  layout->addWidget(RadioButton2);
  // One connection is enough: the two radio buttons share a parent and exclude each other, so
  // choosing either one toggles RadioButton1.
  connect(RadioButton1, &QRadioButton::toggled, this, &TFTPTune::RadioButtonClick);
  connect(CheckBox19, &QCheckBox::toggled, this, &TFTPTune::CheckBox19Click);
  connect(Button8, &QPushButton::clicked, this, &TFTPTune::Button8Click);
  auto* page = new QVBoxLayout(TabSheet5);
  page->addWidget(GroupBox6);
  page->addStretch();
}

void TFTPTune::BuildFileTypesPage() {
  ListView1 = Named(new QTreeWidget, "ListView1");
  ListView1->setColumnCount(2);
  ListView1->setHeaderLabels({"Extension:", "Comment:"});
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Rows are changed through TFTPTuneAE, which also refreshes the icon and the stored texts;
  // editing in place would bypass that.
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->header()->setSectionsClickable(false);
  // With sorting on, a row can move as soon as its extension is set. Code that changes rows
  // therefore holds the item pointer and asks for the index when it needs one.
  ListView1->setSortingEnabled(true);
  ListView1->sortByColumn(0, Qt::AscendingOrder);
  ListView1->setColumnWidth(0, 80);
  ListView1->setColumnWidth(1, 250);
  Label14 =
      Named(new QLabel("File types, included in this list fransfered in ASCII transfer mode. If you wish transfer "
                       "specified files in BINARY mode remove extensions of this file from list."),
            "Label14");
  Label14->setWordWrap(true);
  Button5 = Named(new QPushButton("New"), "Button5");
  Button6 = Named(new QPushButton("Edit"), "Button6");
  Button7 = Named(new QPushButton("Delete"), "Button7");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button5);
  buttons->addWidget(Button6);
  buttons->addWidget(Button7);
  buttons->addStretch();
  auto* page = new QVBoxLayout(TabSheet3);
  page->addWidget(ListView1, 1);
  page->addWidget(Label14);
  page->addLayout(buttons);
  connect(Button5, &QPushButton::clicked, this, &TFTPTune::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TFTPTune::Button6Click);
  connect(Button7, &QPushButton::clicked, this, &TFTPTune::Button7Click);
  // The double click first makes the row current, so Button6Click edits the row that was hit.
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (ListView1->topLevelItemCount() > 0) Button6Click();
  });
}

void TFTPTune::BuildMailPage() {
  GroupBox5 = Named(new QGroupBox("SMTP server settings:"), "GroupBox5");
  Edit3 = Named(new QLineEdit, "Edit3");
  Edit3->setToolTip("smtp.example.com:587");
  Edit16 = Named(new QLineEdit, "Edit16");
  Edit16->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), this));
  Edit16->setMaximumWidth(70);
  Edit4 = Named(new QLineEdit, "Edit4");
  Edit7 = Named(new QLineEdit, "Edit7");
  Edit7->setEchoMode(QLineEdit::Password);
  Label5 = MakeLabel(nullptr, "Label5", "Server:", Edit3);
  Label19 = MakeLabel(nullptr, "Label19", "port:", Edit16);
  Label6 = MakeLabel(nullptr, "Label6", "User:", Edit4);
  Label9 = MakeLabel(nullptr, "Label9", "Password:", Edit7);
  CheckBox15 = Named(new QCheckBox("Use secure SSL connection"), "CheckBox15");
  ComboBox3 = Named(new QComboBox, "ComboBox3");
  // The order matters, because the index is passed on as smtp_ssl_type: 0 is Implicit and 1 is
  // Explicit.
  ComboBox3->addItems({"Implicit", "Explicit"});
  SetSpokenName(ComboBox3, "TLS mode");
  CheckBox16 = Named(new QCheckBox("Use the POP before SMTP authentication"), "CheckBox16");
  Edit15 = Named(new QLineEdit, "Edit15");
  Edit11 = Named(new QLineEdit, "Edit11");
  Edit11->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), this));
  Edit11->setMaximumWidth(70);
  Label18 = MakeLabel(nullptr, "Label18", "Server:", Edit15);
  Label13 = MakeLabel(nullptr, "Label13", "POP3 port:", Edit11);
  CheckBox13 = Named(new QCheckBox("Show detailed SMTP log"), "CheckBox13");
  CheckBox20 = Named(new QCheckBox("Disable_SASL_authorization_method"), "CheckBox20");
  Button9 = Named(new QPushButton("Test"), "Button9");
  Edit8 = Named(new QLineEdit, "Edit8");
  Label10 = MakeLabel(nullptr, "Label10", "From:", Edit8);
  auto* bevel = Named(new QFrame, "Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);

  auto* grid = new QGridLayout(GroupBox5);
  grid->addWidget(Label5, 0, 0);
  grid->addWidget(Edit3, 0, 1);
  grid->addWidget(Label19, 0, 2);
  grid->addWidget(Edit16, 0, 3);
  grid->addWidget(Label6, 1, 0);
  grid->addWidget(Edit4, 1, 1, 1, 3);
  grid->addWidget(Label9, 2, 0);
  grid->addWidget(Edit7, 2, 1, 1, 3);
  grid->addWidget(CheckBox15, 3, 0, 1, 2);
  grid->addWidget(ComboBox3, 3, 2, 1, 2);
  grid->addWidget(CheckBox16, 4, 0, 1, 4);
  grid->addWidget(Label18, 5, 0);
  grid->addWidget(Edit15, 5, 1);
  grid->addWidget(Label13, 5, 2);
  grid->addWidget(Edit11, 5, 3);
  grid->addWidget(CheckBox13, 6, 0, 1, 4);
  grid->addWidget(CheckBox20, 7, 0, 1, 3);
  grid->addWidget(Button9, 7, 3);
  grid->addWidget(bevel, 8, 0, 1, 4);
  grid->addWidget(Label10, 9, 0);
  grid->addWidget(Edit8, 9, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  connect(CheckBox15, &QCheckBox::toggled, this, &TFTPTune::CheckBox15Click);
  connect(CheckBox16, &QCheckBox::toggled, this, &TFTPTune::CheckBox16Click);
  connect(Button9, &QPushButton::clicked, this, &TFTPTune::Button9Click);
  auto* page = new QVBoxLayout(TabSheet4);
  page->addWidget(GroupBox5);
  page->addStretch();
  // Tab order: down the page, as it reads.
  QWidget* order[] = {Edit3,  Edit16, Edit4,      Edit7,      CheckBox15, ComboBox3, CheckBox16,
                      Edit15, Edit11, CheckBox13, CheckBox20, Button9,    Edit8};
  // Links neighbours pair by pair: Edit3 to Edit16, Edit16 to Edit4, and so on down to Edit8. The
  // widgets must already share a window, so this follows the layouts.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// Can be called repeatedly, as the language preview does. New captions may be wider than the old
// ones, so the widths are fitted again each time.
void TFTPTune::Translate(const QString& languageFile) {
  TranslateForm(this, languageFile, "tune", kTuneRows, &Texts);
  FitHeaderTexts();
}

// The fallback serves when the language file gave no text, since the constructor sets no default
// for this key.
QString TFTPTune::ErrorDetail() const { return Texts.value(QStringLiteral("S1977"), QStringLiteral("Error!")); }

// Columns can grow here but not shrink: a width of 80 with a caption that needs 110 becomes 110,
// while 250 with a caption that needs 90 stays 250.
void TFTPTune::FitHeaderTexts() {
  // A translated caption (with the sort arrow) is never cut by the width the list was given.
  for (int column = 0; column < 2; ++column)
    ListView1->setColumnWidth(column,
                              std::max(ListView1->columnWidth(column), ListView1->header()->sectionSizeHint(column)));
  // Every tab stays inside the window in any language: the window is never narrower than its tabs.
  const QMargins margins = layout()->contentsMargins();
  // The default frame width is counted twice, for the left and the right side.
  const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  setMinimumWidth(
      std::max(kMinimumWidth, ZePageControl1->tabBar()->sizeHint().width() + margins.left() + margins.right() + frame));
}

void TFTPTune::KeepCommentHeaderInSight() {
  // A first column as wide as settings.xml may keep it would push "Comment:" out of the list: it
  // gives way, never below its own caption.
  const QHeaderView* header = ListView1->header();
  // The space left for the first column once the second caption fits. With a list 400 wide and
  // "Comment:" needing 90, room is 310, so a first column of 350 shrinks to 310. Were room just 40
  // and the first caption 85 wide, it would become 85.
  const int room = ListView1->viewport()->width() - header->sectionSizeHint(1);
  if (ListView1->columnWidth(0) > room) ListView1->setColumnWidth(0, std::max(room, header->sectionSizeHint(0)));
}

// Replaces the whole list. What the columns do not show is stored under Qt::UserRole, the icon
// index in column 0 and the texts in column 1, and FileTypes reads it back from there. A change to
// these roles must be made in both methods and in EditFileType.
void TFTPTune::SetFileTypes(const std::vector<settings::FileTypeItem>& items) {
  ListView1->clear();
  for (const settings::FileTypeItem& item : items) {
    auto* row = new QTreeWidgetItem(ListView1);
    row->setText(0, QString::fromStdString(item.caption));
    row->setData(0, Qt::UserRole, item.image);  // the stored icon index is kept as read
    row->setIcon(0, FileTypeIcon(row->text(0)));
    // All texts ride along in the row; the first (the description) is shown.
    QStringList texts;
    for (const std::string& text : item.subItems) texts << QString::fromStdString(text);
    // value(0) gives an empty string for an item without texts, where an index access would be out
    // of range.
    row->setText(1, texts.value(0));
    row->setData(1, Qt::UserRole, texts);
  }
  // Refreshes the Edit and Delete buttons, which depend on whether the list has rows.
  TabSheet3Show();
}

// Returns the rows in displayed order, sorted by extension, which may differ from the order
// SetFileTypes was given.
std::vector<settings::FileTypeItem> TFTPTune::FileTypes() const {
  std::vector<settings::FileTypeItem> items;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = ListView1->topLevelItem(i);
    settings::FileTypeItem item;
    item.caption = row->text(0).toStdString();
    // A row without a stored icon index is reported as -1, the same value EditFileType gives a new
    // type.
    item.image = row->data(0, Qt::UserRole).isValid() ? row->data(0, Qt::UserRole).toInt() : -1;
    for (const QString& text : row->data(1, Qt::UserRole).toStringList()) item.subItems.push_back(text.toStdString());
    items.push_back(std::move(item));
  }
  return items;
}

// Widths beyond the second are ignored, and a missing one leaves its column as it is. The fit
// afterwards raises a width too small for its caption: {40, 300} with a first caption of 85 ends
// as 85 and 300.
void TFTPTune::SetColumnWidths(const std::vector<int32_t>& widths) {
  for (size_t i = 0; i < widths.size() && i < 2; ++i) ListView1->setColumnWidth(static_cast<int>(i), widths[i]);
  FitHeaderTexts();
}

std::vector<int32_t> TFTPTune::ColumnWidths() const { return {ListView1->columnWidth(0), ListView1->columnWidth(1)}; }

void TFTPTune::FillLanguages(const QString& current) {
  ComboBox1->clear();
  const QStringList files = QDir(DataFolder).entryList({"*.lng"}, QDir::Files, QDir::Name);
  // Cuts at the last dot, so "english.lng" shows as "english" and "pt.br.lng" as "pt.br".
  for (const QString& file : files) ComboBox1->addItem(file.left(file.lastIndexOf('.')));
  // Without language files the current name becomes the sole entry, so the box is not empty and OK
  // keeps the language.
  if (files.isEmpty()) ComboBox1->addItem(current);
  // A name that is not in the list, also one that differs in case, gives -1: nothing is selected
  // and ChosenLanguage returns an empty string.
  ComboBox1->setCurrentIndex(ComboBox1->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void TFTPTune::FillSounds(int index) {
  // Clearing and adding would call ComboBox2Change for passing selections, and each call scans the
  // sound folder. The signals are held back and the handler is called once at the end.
  const QSignalBlocker block(ComboBox2);
  ComboBox2->clear();
  for (const QString& path : SoundFiles(SoundFolder))
    ComboBox2->addItem(path.startsWith('/') ? QFileInfo(path).completeBaseName() : path, path);
  // An index outside the list selects nothing, and ComboBox2Change then leaves SoundPath empty.
  ComboBox2->setCurrentIndex(index >= 0 && index < ComboBox2->count() ? index : -1);
  ComboBox2Change();
}

// Looks the index up in a new scan, not in the box's own entries. The two agree because both come
// from SoundFiles on the same folder, provided its files have not changed in between.
void TFTPTune::SelectSoundFile(int index) { SoundPath = ResolveSoundFile(index, SoundFolder); }

// --- Enabling rules ---

void TFTPTune::CheckBox6Click() {
  // The font and colour buttons and the corner boxes count only while CheckBox6 is checked.
  const bool on = CheckBox6->isChecked();
  Button3->setEnabled(on);
  Button4->setEnabled(on);
  Panel1->setEnabled(on);
}

// Makes the four corners exclusive like radio buttons, except that the user can also clear the
// checked one and leave none.
void TFTPTune::CornerClick(QCheckBox* corner) {
  for (QCheckBox* other : {CheckBox7, CheckBox9, CheckBox8, CheckBox10})
    if (other != corner) other->setChecked(false);
}

void TFTPTune::CheckBox12Click() {
  const bool speaker = CheckBox12->isChecked();
  ComboBox2->setEnabled(!speaker);
  // An index above 0 is a real file; 0 is "(None)" and -1 is no selection. ComboBox2Change applies
  // the same condition, so the two must be changed together.
  SpeedButton1->setEnabled(!speaker && ComboBox2->currentIndex() > 0);
}

void TFTPTune::ComboBox2Change() {
  SpeedButton1->setEnabled(!CheckBox12->isChecked() && ComboBox2->currentIndex() > 0);
  // SoundPath follows the selection even while the PC speaker is chosen, so the play button is
  // right as soon as it is enabled again.
  SelectSoundFile(ComboBox2->currentIndex());
}

// The TLS mode has a meaning only with a secure connection; the choice is kept while the box is
// grey.
void TFTPTune::CheckBox15Click() { ComboBox3->setEnabled(CheckBox15->isChecked()); }

void TFTPTune::CheckBox16Click() {
  // These fields serve the POP log-in before sending. Disabling them keeps their contents, so
  // checking the box again brings the values back.
  const bool on = CheckBox16->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{Label13, Edit11, Label18, Edit15}) w->setEnabled(on);
}

void TFTPTune::CheckBox19Click() {
  // The enabled state counts too: RadioButtonClick greys the box but leaves its check mark, and
  // the fields below must then be grey as well. Going back to RadioButton1 restores them.
  const bool on = CheckBox19->isChecked() && CheckBox19->isEnabled();
  for (QWidget* w : std::initializer_list<QWidget*>{Edit12, Edit13, Edit14, Label15, Label16, Label17, Button8})
    w->setEnabled(on);
}

void TFTPTune::RadioButtonClick() {
  CheckBox19->setEnabled(RadioButton1->isChecked());
  // Enabling or disabling CheckBox19 emits no `toggled`, so its rule has to be called by hand.
  CheckBox19Click();
}

void TFTPTune::TabSheet3Show() {
  KeepCommentHeaderInSight();
  const bool any = ListView1->topLevelItemCount() > 0;
  Button6->setEnabled(any);
  Button7->setEnabled(any);
}

// --- Buttons ---

void TFTPTune::ShowPreviewColours() {
  // A system colour (negative) shows as the window's own colours.
  auto colour = [](int32_t value, const QColor& system) {
    // The value holds red in the lowest byte, then green, then blue. 0xFF8000 therefore means red
    // 0x00, green 0x80 and blue 0xFF, the reverse of the usual RGB order.
    return value < 0 ? system : QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
  };
  QPalette palette = Panel2->palette();
  palette.setColor(QPalette::Window, colour(BoxColorValue, palette.color(QPalette::Window)));
  palette.setColor(QPalette::WindowText, colour(TextColorValue, palette.color(QPalette::WindowText)));
  // Without this the frame would not paint its palette's window colour and the preview would not
  // change.
  Panel2->setAutoFillBackground(true);
  Panel2->setPalette(palette);
  Label1->setPalette(palette);
}

void TFTPTune::Button3Click() {
  QFont font = Label1->font();
  if (ExecuteFontDialog(this, font)) Label1->setFont(font);
}

void TFTPTune::Button4Click() {
  QColor colour = Panel2->palette().color(QPalette::Window);
  if (!ExecuteColorDialog(this, colour)) return;
  // Packs the colour the way ShowPreviewColours unpacks it: red 16, green 32 and blue 48 give
  // 0x302010. The result is not negative, so it is not taken for a system colour.
  BoxColorValue = colour.red() | (colour.green() << 8) | (colour.blue() << 16);
  ShowPreviewColours();
}

void TFTPTune::SpeedButton1Click() { PlaySoundFile(SoundPath); }

void TFTPTune::SpeedButton2Click() {
  // The system's values are a proposal in the fields. Any earlier save request is dropped, so they
  // are saved only if the user presses the save button after this.
  SaveProxyRequest = false;
  platform::zeProxySettings proxy;
  platform::ReadSystemProxySettings(proxy);
  Edit1->setText(QString::fromStdString(proxy.http_ip));
  Edit2->setText(PortText(proxy.http_port));
  Edit5->setText(QString::fromStdString(proxy.ftp_ip));
  Edit6->setText(PortText(proxy.ftp_port));
  Edit9->setText(QString::fromStdString(proxy.socks_ip));
  Edit10->setText(PortText(proxy.socks_port));
  // setText emits no `textEdited`, so the save button must be enabled here.
  SpeedButton3->setEnabled(true);
}

void TFTPTune::SpeedButton3Click() {
  // Nothing is stored at this point; the request is a flag that takes effect with OK, where it
  // also makes accept check the three proxy ports. Typing afterwards enables the button again and
  // leaves the request standing.
  SaveProxyRequest = true;
  SpeedButton3->setEnabled(false);
}

// Prepares the entry dialog without showing it; EditFileType runs it. topLevelItem returns null
// for -1, which selects the "New type" title and empty fields. The pointer owns the dialog
// although it also has a parent; deleting it detaches it from the parent first.
std::unique_ptr<TFTPTuneAE> TFTPTune::FileTypeEntry(int index) {
  QTreeWidgetItem* row = ListView1->topLevelItem(index);
  auto entry = std::make_unique<TFTPTuneAE>(this);
  entry->setWindowTitle(row ? Texts.value("S1153") : Texts.value("S1152"));
  entry->SetCaptions(ListView1->headerItem()->text(0), ListView1->headerItem()->text(1));
  if (row) entry->SetEntry(row->text(0), row->text(1));
  return entry;
}

void TFTPTune::EditFileType(QTreeWidgetItem* row) {
  const std::unique_ptr<TFTPTuneAE> entry = FileTypeEntry(row ? ListView1->indexOfTopLevelItem(row) : -1);
  // A new row is created after this point, so Cancel leaves the list untouched.
  if (entry->exec() != QDialog::Accepted) return;
  if (!row) {
    row = new QTreeWidgetItem(ListView1);
    row->setData(0, Qt::UserRole, -1);  // no stored icon index for a new type
  }
  // This may move the row to its new sorted place; the pointer stays valid, an index would not.
  row->setText(0, entry->Extension());
  row->setText(1, entry->Description());
  QStringList texts = row->data(1, Qt::UserRole).toStringList();
  // A new row has no stored texts, so one slot is added for the description. In an existing row
  // the first text is replaced and the others stay: {"Text", "a"} edited to "Plain" becomes
  // {"Plain", "a"}.
  if (texts.isEmpty()) texts << QString();
  texts[0] = entry->Description();
  row->setData(1, Qt::UserRole, texts);
  row->setIcon(0, FileTypeIcon(entry->Extension()));
  ListView1->sortItems(0, Qt::AscendingOrder);
  ListView1->setCurrentItem(row);
  // The first row added to an empty list enables Edit and Delete.
  TabSheet3Show();
  ListView1->setFocus();
}

// A null row asks for a new type.
void TFTPTune::Button5Click() { EditFileType(nullptr); }

void TFTPTune::Button6Click() {
  // Needed because an empty list has no first row: the null pointer would make EditFileType add a
  // new type.
  if (ListView1->topLevelItemCount() == 0) return;
  // Without a current row the first one is edited, as after a deletion that left a single row.
  QTreeWidgetItem* row = ListView1->currentItem() ? ListView1->currentItem() : ListView1->topLevelItem(0);
  EditFileType(row);
}

void TFTPTune::Button7Click() {
  if (ListView1->topLevelItemCount() == 0) return;
  // The box title comes from S1184, or from S1154 when the language file lacks it. Anything but
  // Yes keeps the row.
  if (TaskMessageBox(this, kProductTitle, Texts.value("S1151"), Texts.value("S1184", Texts.value("S1154")),
                     MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
    return;
  QTreeWidgetItem* row = ListView1->currentItem() ? ListView1->currentItem() : ListView1->topLevelItem(0);
  // Taken before the deletion, as the row has no index afterwards. Deleting the item also takes it
  // out of the list.
  const int index = ListView1->indexOfTopLevelItem(row);
  delete row;
  const int left = ListView1->topLevelItemCount();
  // Selects the row above the deleted one: of four rows, deleting index 2 selects index 1, and
  // deleting index 0 selects the new first row. With one row or none left, nothing is selected.
  if (left > 1) {
    ListView1->setCurrentItem(ListView1->topLevelItem(index > 0 ? index - 1 : 0));
  } else {
    ListView1->setCurrentItem(nullptr);
    ListView1->clearSelection();
  }
  ListView1->setFocus();
  TabSheet3Show();
}

void TFTPTune::Button8Click() {
  QString path;
  // The field changes only when a file was chosen; Cancel keeps the program already entered.
  if (ExecuteFileDialog(this, QString(), "Executable files|*|Any file (*)|*", QString(), "Open file...", path, true,
                        false, true))
    Edit12->setText(path);
}

void TFTPTune::Button9Click() {
  TSMTPLogForm form(this);
  form.setWindowTitle(QCoreApplication::applicationName().isEmpty() ? QString(kProductTitle)
                                                                    : QCoreApplication::applicationName());
  // Filled from the fields as they stand, so the user can test an account before saving it with
  // OK.
  net::MailAccount s;
  bool ok = false;
  s.smtp_server = Edit3->text().toStdString();
  s.smtp_server_port = Edit16->text().toInt(&ok);
  // The validator lets the field be empty, and then toInt fails and the standard SMTP port is
  // used. This fallback serves the test alone, since accept insists on a port.
  if (!ok) s.smtp_server_port = 25;
  s.smtp_account = Edit8->text().toStdString();
  s.smtp_user = Edit4->text().toStdString();
  s.smtp_password = Edit7->text().toStdString();
  s.smtp_pop_beforesmtp = CheckBox16->isChecked();
  s.smtp_ssl = CheckBox15->isChecked();
  s.smtp_ssl_type = ComboBox3->currentIndex();
  s.pop_server = Edit15->text().toStdString();
  s.smtp_pop_port = Edit11->text().toInt(&ok);
  // The standard POP3 port, for an empty field as above.
  if (!ok) s.smtp_pop_port = 110;
  s.sasl_disable_all = CheckBox20->isChecked();
  // The form needs the account before exec, which does not return until the form is closed.
  form.SetAccount(s, TestCaFile.toStdString());
  form.exec();
}

void TFTPTune::ComboBox1Change() {
  // A preview only: the language takes effect through OK.
  Translate(LanguageFilePath(DataFolder, ComboBox1->currentText()));
}

bool TFTPTune::CheckPort(QLineEdit* field, int page, bool emptyAllowed) {
  bool ok = false;
  const int port = field->text().toInt(&ok);
  // The range test is needed because the validator passes values such as 0 or 70000. An empty
  // field is fine for a proxy, where it means no port, but not for the mail ports.
  if ((emptyAllowed && field->text().isEmpty()) || (ok && port >= 1 && port <= 65535)) return true;
  // The page is turned first: the field could not take the focus while its page is hidden, and the
  // user sees which value is meant.
  ZePageControl1->setCurrentIndex(page);
  TaskMessageBox(this, kProductTitle, QStringLiteral("The port must be a number from 1 to 65535."), ErrorDetail(),
                 MB_OK | MB_ICONERROR);
  field->setFocus();
  field->selectAll();
  return false;
}

void TFTPTune::accept() {
  // The checks stop at the first bad port, so one box appears at a time. Returning without
  // QDialog::accept keeps the dialog open with its values.
  if (!CheckPort(Edit16, kMail, false) || !CheckPort(Edit11, kMail, false)) return;
  // Proxy ports matter only if they are going to be saved; otherwise a wrong one does not hold up
  // OK.
  if (SaveProxyRequest &&
      (!CheckPort(Edit2, kProxy, true) || !CheckPort(Edit6, kProxy, true) || !CheckPort(Edit10, kProxy, true)))
    return;
  QDialog::accept();
}

void TFTPTune::showEvent(QShowEvent* event) {
  // The rules below run here because setChecked emits `toggled` only on a change: a box filled
  // with the state it already had never ran its rule. They set states from the current values, so
  // running them again at a later show does no harm.
  QDialog::showEvent(event);
  CheckBox6Click();
  CheckBox12Click();
  RadioButtonClick();
  CheckBox16Click();
  CheckBox15Click();
  TabSheet3Show();
}

void TFTPTune::keyPressEvent(QKeyEvent* event) {
  // A bit test, so Ctrl together with Shift or Alt matches too.
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool fileTypes = ZePageControl1->currentIndex() == kFileTypes;
  const bool any = ListView1->topLevelItemCount() > 0;
  if (ctrl && event->key() == Qt::Key_F4) {
    // Closes like Cancel, without the port checks.
    reject();
  } else if (event->key() == Qt::Key_F1) {
    // The page of the options page in hand.
    static constexpr const char* kPages[] = {"tunemain.html", "tune-proxy.html", "tune-editor.html",
                                             "tune-file-types.html", "tune-email.html"};
    const int page = ZePageControl1->currentIndex();
    // kPages follows the tab order, so a new or moved tab needs its entry here; an index outside
    // the table opens the first page.
    desktop::OpenHelpPage(QString::fromLatin1(kPages[page >= 0 && page < 5 ? page : 0]));
  } else if (ctrl && event->key() == Qt::Key_N && fileTypes) {
    // The letter shortcuts work on the file types page alone, and those for Edit and Delete need a
    // row, just as their buttons do. In other cases the key goes on to QDialog.
    Button5Click();
  } else if (ctrl && event->key() == Qt::Key_E && fileTypes && any) {
    Button6Click();
  } else if (ctrl && event->key() == Qt::Key_D && fileTypes && any) {
    Button7Click();
  } else {
    // The base class must get the remaining keys, or Escape and Enter would no longer close the
    // dialog.
    QDialog::keyPressEvent(event);
  }
}

}  // namespace desktop
