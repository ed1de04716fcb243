#include "desktop/editor/WizardForm.h"

#include <Qsci/qsciscintilla.h>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/editor/EditorChecks.h"
#include "desktop/editor/EditorWidgets.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop::editor {
namespace {

const char* const kProgramParameters =
    "%local_file% %remote_file% %c_hh%:%c_min%:%c_sec% %c_yyyy%-%c_mm%-%c_dd% %remote_host%";

QString CommandExample(const char* secondLine) {
  return QStringLiteral(
             "# It is an example of commands Quillbeck can execute\n"
             "%1\n"
             "\n"
             "MDTM %remote_file%\n"
             "CWD %remote_file_path%\n"
             "MDTM %remote_file_name%\n"
             "PWD\n"
             "\n"
             "# You can use the following variables\n"
             "# as command parameters:\n"
             "# %remote_file% - the full name of the file (with the path) on the server\n"
             "# %remote_file_path% - the path to the file on the server\n"
             "# %remote_file_name% - the name of the file (with no path) on the server\n"
             "# %c_hh%:%c_min%:%c_sec% - current time\n"
             "# %c_yyyy%-%c_mm%-%c_dd% - current date")
      .arg(QString::fromLatin1(secondLine));
}

void Bold(QWidget* w) {
  QFont font = w->font();
  font.setBold(true);
  w->setFont(font);
}

// The default chooser of an upload source: one non-native dialog that takes a file or a folder.
bool ChooseFileOrFolder(QWidget* owner, QString& chosen) {
  QFileDialog dialog(owner, QStringLiteral("Select file or forlder for upload..."));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Open on a folder only enters it: a second button takes the selected folder, or the one shown.
  QString folder;
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    QPushButton* pick = box->addButton(QStringLiteral("Select folder"), QDialogButtonBox::ActionRole);
    pick->setObjectName(QStringLiteral("SelectFolderButton"));
    QObject::connect(pick, &QPushButton::clicked, &dialog, [&dialog, &folder] {
      const QStringList selected = dialog.selectedFiles();
      folder = !selected.isEmpty() && QFileInfo(selected.first()).isDir() ? selected.first()
                                                                          : dialog.directory().absolutePath();
      static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  if (!folder.isEmpty()) {
    chosen = folder;
    return true;
  }
  if (dialog.selectedFiles().isEmpty()) return false;
  chosen = dialog.selectedFiles().first();
  return true;
}

}  // namespace

TWizardForm::TWizardForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WizardForm"));
  setMinimumSize(506, 385);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  CaptionTexts[0] = "Automation task wizard: new task";
  CaptionTexts[1] = "Automation Task Wizard";
  CaptionTexts[4] = "Select operation and click the \"Next\" button";
  CaptionTexts[5] = "Select source and destination paths and click the \"Next\" button";
  CaptionTexts[8] = "Task complete. Click the \"Finish\" button to save task";
  CaptionTexts[14] = "Finish";
  CaptionTexts[15] = "Cancel";
  CaptionTexts[16] = "Next >";
  CaptionTexts[17] = "< Back";
  CaptionTexts[19] = "Browse...";
  CaptionTexts[28] = "Additional task";
  CaptionTexts[32] = "Select source file or folder:";
  CaptionTexts[33] = "Select destination file or folder:";
  CaptionTexts[34] = "Select local file or folder:";
  CaptionTexts[35] = "Select remote file or folder:";
  CaptionTexts[36] =
      "/pub/user/* - mean ALL files in the folder;\n/pub/user/*.txt - mean ONLY files with .TXT extension;\n"
      "/pub/user/my-file.zip - mean SINGLE file;";
  CaptionTexts[37] =
      "/home/user/some-folder/* - mean ALL files in the folder;\n/home/user/some-folder/*.txt - mean ONLY files with "
      ".TXT extension;\n/home/user/some-folder/my-file.zip - mean SINGLE file;";
  chooseUploadSource = ChooseFileOrFolder;
  BuildPages();
  ConnectHandlers();
  resize(700, 500);
}

void TWizardForm::BuildPages() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 8);
  auto* band = new QWidget(this);
  band->setAutoFillBackground(true);
  band->setStyleSheet(QStringLiteral("background-color: white;"));
  auto* bandLayout = new QHBoxLayout(band);
  auto* icon = new QLabel(band);
  icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
  bandLayout->addWidget(icon);
  Label5 = MakeLabel(band, "Label5", CaptionTexts[4]);
  Label5->setWordWrap(true);
  Bold(Label5);
  bandLayout->addWidget(Label5, 1);
  top->addWidget(band);

  pages = Named(new QStackedWidget(this), "PageControl1");
  top->addWidget(pages, 1);

  // Page 0, direction.
  {
    auto* page = Named(new QWidget, "TabSheet1");
    auto* g = new QGridLayout(page);
    RadioButton1 = Named(new QRadioButton("Download", page), "RadioButton1");
    RadioButton3 = Named(new QRadioButton("Upload", page), "RadioButton3");
    RadioButton4 = Named(new QRadioButton("Synchronize", page), "RadioButton4");
    ComboBox4 =
        MakeCombo(page, "ComboBox4",
                  {"Mirror both - duplicate contents on both sides", "Mirror Local - make the remote just like local",
                   "Mirror Remote - make the local just like remote"});
    ComboBox4->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    CheckBox18 = MakeCheck(page, "CheckBox18", "Delete not associated remote files");
    g->addWidget(RadioButton1, 0, 0);
    g->addWidget(RadioButton3, 1, 0);
    g->addWidget(RadioButton4, 2, 0);
    g->addWidget(ComboBox4, 2, 1);
    g->addWidget(CheckBox18, 3, 1);
    Image2 = Named(new QLabel(page), "Image2");
    Image2->setMinimumSize(236, 128);
    Image2->setAlignment(Qt::AlignCenter);
    g->addWidget(Image2, 0, 2, 4, 1);
    auto* help =
        MakeLink(page, "Label25", "How to work with mapped network drives and network shared folders in Service mode");
    Bold(help);
    Label25 = help;
    g->addWidget(help, 5, 0, 1, 3);
    g->setRowStretch(4, 1);
    g->setColumnStretch(1, 1);
    connect(help, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("ftp-service.html#Mapped"); });
    pages->addWidget(page);
  }

  // Page 1, paths.
  {
    auto* page = Named(new QWidget, "TabSheet2");
    auto* g = new QGridLayout(page);
    EditSource = MakeEdit(page, "EditSource");
    Label4 = MakeLabel(page, "Label4", CaptionTexts[32], EditSource);
    Bold(Label4);
    Button5 = MakeButton(page, "Button5", CaptionTexts[19]);
    g->addWidget(Label4, 0, 0, 1, 3);
    g->addWidget(EditSource, 1, 0, 1, 2);
    firstBrowse_ = new QHBoxLayout;
    firstBrowse_->addWidget(Button5);
    g->addLayout(firstBrowse_, 1, 2);
    auto* hint = MakeLink(page, "Label10", "Hint:");
    Label10 = hint;
    Label11 = MakeLabel(page, "Label11", CaptionTexts[36]);
    QFont small = Label11->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    Label11->setFont(small);
    g->addWidget(Label10, 2, 0, Qt::AlignTop);
    g->addWidget(Label11, 2, 1, 1, 2);
    EditDestination = MakeEdit(page, "EditDestination");
    Label6 = MakeLabel(page, "Label6", CaptionTexts[33], EditDestination);
    Bold(Label6);
    Button4 = MakeButton(page, "Button4", CaptionTexts[19]);
    g->addWidget(Label6, 3, 0, 1, 3);
    g->addWidget(EditDestination, 4, 0, 1, 2);
    secondBrowse_ = new QHBoxLayout;
    secondBrowse_->addWidget(Button4);
    g->addLayout(secondBrowse_, 4, 2);
    ToolButton1 = Named(new QToolButton(page), "ToolButton1");
    ToolButton1->setToolTip("Bookmark list");
    ToolButton1->setArrowType(Qt::DownArrow);
    ToolButton1->setPopupMode(QToolButton::InstantPopup);
    bookmarkMenu = new QMenu(ToolButton1);
    ToolButton1->setMenu(bookmarkMenu);
    auto* vars = MakeLink(page, "Label1", "Use variables for substitution in the Source and Destination paths");
    Label1 = vars;
    g->addWidget(vars, 5, 0, 1, 3);
    ComboBox3 = MakeCombo(page, "ComboBox3", {"Don't process subfolders", "process ALL subfolders"});
    for (int level = 1; level <= 8; ++level)
      ComboBox3->addItem(QStringLiteral("not further than the %1 th level").arg(level));
    Label3 = MakeLabel(page, "Label3", "Subfolders:", ComboBox3);
    Bold(Label3);
    g->addWidget(Label3, 6, 0);
    g->addWidget(ComboBox3, 6, 1, 1, 2);
    ComboBox6 = MakeCombo(page, "ComboBox6",
                          {"-off-", "compare by timestamps", "compare by sizes", "compare by MD5 hash (slow)"});
    Label7 = MakeLabel(page, "Label7", "Transfer only new/modified:", ComboBox6);
    g->addWidget(Label7, 7, 0);
    g->addWidget(ComboBox6, 7, 1, 1, 2);
    ComboBox1 =
        MakeCombo(page, "ComboBox1",
                  {"Overwrite Destination File", "Backup Destination File", "Append to end of Destination File"});
    Label9 = MakeLabel(page, "Label9", "If destination file exists:", ComboBox1);
    g->addWidget(Label9, 8, 0);
    g->addWidget(ComboBox1, 8, 1, 1, 2);
    Edit4 = MakeEdit(page, "Edit4");
    Label18 = MakeLabel(page, "Label18", "custom MD5 command:", Edit4);
    Edit4->hide();  // never shown: the profile's MD5 command serves
    Label18->hide();
    g->setColumnStretch(1, 1);
    g->setRowStretch(9, 1);
    connect(hint, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("ftp-multiple-file-upload-download.html"); });
    connect(vars, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("variables.html"); });
    pages->addWidget(page);
  }

  // Page 2, options.
  {
    auto* page = Named(new QWidget, "TabSheet3");
    auto* pl = new QVBoxLayout(page);
    PageControl2 = Named(new QTabWidget(page), "PageControl2");
    pl->addWidget(PageControl2);

    auto* advanced = Named(new QWidget, "TabSheet5");
    auto* a = new QGridLayout(advanced);
    CheckBox15 = MakeCheck(advanced, "CheckBox15", "If destination file is locked - use temp file");
    CheckBox15->setChecked(true);
    CheckBox14 = MakeCheck(advanced, "CheckBox14", "Don't transfer if source file is locked");
    CheckBox1 = MakeCheck(advanced, "CheckBox1", "Delete source files after successful transfer");
    CheckBox6 = MakeCheck(advanced, "CheckBox6", "delete empty source subfolders");
    CheckBox8 = MakeCheck(advanced, "CheckBox8", "not compare the size of files before deleting");
    a->addWidget(CheckBox15, 0, 0, 1, 3);
    a->addWidget(CheckBox14, 1, 0, 1, 3);
    a->addWidget(CheckBox1, 2, 0, 1, 3);
    a->addWidget(CheckBox6, 3, 1, 1, 2);
    a->addWidget(CheckBox8, 4, 1, 1, 2);
    CheckBox3 = MakeCheck(advanced, "CheckBox3", "Convert file name to:");
    CaseComboBox = MakeCombo(advanced, "CaseComboBox", {"Force lower case", "Force upper case"});
    a->addWidget(CheckBox3, 5, 0, 1, 2);
    a->addWidget(CaseComboBox, 5, 2);
    CheckBox9 = MakeCheck(advanced, "CheckBox9", "Proces files newer than:");
    ComboBox2 = MakeCombo(advanced, "ComboBox2", {});
    for (int day = 1; day <= 7; ++day) ComboBox2->addItem(QStringLiteral("%1 day ago").arg(day));
    a->addWidget(CheckBox9, 6, 0, 1, 2);
    a->addWidget(ComboBox2, 6, 2);
    CheckBox2 = MakeCheck(advanced, "CheckBox2", "Set access permissions for a file (SITE CHMOD)");
    Edit3 = MakeEdit(advanced, "Edit3", "754");
    Edit3->setMaxLength(3);
    Edit3->setMaximumWidth(60);
    // One to three octal digits, typed or pasted.
    Edit3->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-7]{0,3}")), Edit3));
    Label19 = MakeLabel(advanced, "Label19", "-rwxr-xr--");
    auto* chmod = new QHBoxLayout;
    chmod->addWidget(Edit3);
    chmod->addWidget(Label19);
    a->addWidget(CheckBox2, 7, 0, 1, 2);
    a->addLayout(chmod, 7, 2);
    CheckBox17 = MakeCheck(advanced, "CheckBox17", "Wait before start task");
    Edit12 = MakeSpin(advanced, "Edit12", 10, 600, 10, false);
    Edit12->setMaximumWidth(80);
    Edit12->setValue(10);
    Label21 = MakeLabel(advanced, "Label21", "seconds");
    auto* wait = new QHBoxLayout;
    wait->addWidget(Edit12);
    wait->addWidget(Label21);
    a->addWidget(CheckBox17, 8, 0, 1, 2);
    a->addLayout(wait, 8, 2);
    a->setColumnMinimumWidth(0, 20);
    a->setColumnStretch(2, 1);
    a->setRowStretch(9, 1);
    PageControl2->addTab(advanced, "Advanced");

    auto* filters = Named(new QWidget, "TabSheet6");
    auto* f = new QGridLayout(filters);
    CheckBox5 = MakeCheck(filters, "CheckBox5", "Filter source files by filename extension");
    ComboBox5 = MakeCombo(filters, "ComboBox5", {"Exclude", "Include"});
    Edit5 = MakeEdit(filters, "Edit5", ".tmp; .bak; .old; .temp;");
    f->addWidget(CheckBox5, 0, 0, 1, 2);
    f->addWidget(ComboBox5, 1, 0);
    f->addWidget(Edit5, 1, 1);
    f->addWidget(MakeLabel(filters, "Label24", "Example: .tmp; .bak; .old; .temp; .~*;"), 2, 1);
    CheckBox19 = MakeCheck(filters, "CheckBox19", "Filter files by file name");
    ComboBox8 = MakeCombo(filters, "ComboBox8", {"Exclude", "Include"});
    Edit13 = MakeEdit(filters, "Edit13", "some-file old_* backup-*");
    f->addWidget(CheckBox19, 3, 0, 1, 2);
    f->addWidget(ComboBox8, 4, 0);
    f->addWidget(Edit13, 4, 1);
    f->addWidget(MakeLabel(filters, "Label26", "Example: some-file old_* backup-*"), 5, 1);
    CheckBox20 = MakeCheck(filters, "CheckBox20", "Filter files by size");
    ComboBox9 = MakeCombo(filters, "ComboBox9", {"Equal or more than", "Equal or less than", "Between", "Beyond"});
    Edit14 = MakeSpin(filters, "Edit14", 0, 9999, 1, true);
    ComboBox10 = MakeCombo(filters, "ComboBox10", {"Bytes", "KBytes", "MBytes", "GBytes"});
    Label27 = MakeLabel(filters, "Label27", "and");
    Edit15 = MakeSpin(filters, "Edit15", 0, 9999, 1, true);
    ComboBox11 = MakeCombo(filters, "ComboBox11", {"Bytes", "KBytes", "MBytes", "GBytes"});
    for (QComboBox* c : {ComboBox10, ComboBox11}) c->setMinimumContentsLength(6);
    auto* size = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{Edit14, ComboBox10, Label27, Edit15, ComboBox11})
      size->addWidget(w);
    size->addStretch();
    f->addWidget(CheckBox20, 6, 0, 1, 2);
    f->addWidget(ComboBox9, 7, 0);
    f->addLayout(size, 7, 1);
    CheckBox11 = MakeCheck(filters, "CheckBox11", "Exclude subfolders by name.");
    Edit8 = MakeEdit(filters, "Edit8", "/tmp; /temp; /bak; /old;");
    f->addWidget(CheckBox11, 8, 0, 1, 2);
    f->addWidget(Edit8, 9, 1);
    f->addWidget(MakeLabel(filters, "Label28", "Example: /tmp; /temp; /bak; /old; /~*;"), 10, 1);
    f->setColumnStretch(1, 1);
    f->setRowStretch(11, 1);
    PageControl2->addTab(filters, "Filters");

    auto* pre = Named(new QWidget, "TabSheet7");
    auto* p = new QGridLayout(pre);
    CheckBox4 = MakeCheck(pre, "CheckBox4", "Run program before build transfer queue");
    Edit10 = MakeEdit(pre, "Edit10");
    Button9 = MakeButton(pre, "Button9", "...");
    Edit11 = MakeEdit(pre, "Edit11", kProgramParameters);
    Label17 = MakeLabel(pre, "Label17", "Parameters:", Edit11);
    auto* preVars = MakeLink(pre, "Label20", "Use variables for substitution in parameters");
    Label20 = preVars;
    CheckBox16 = MakeCheck(pre, "CheckBox16", "Execute commands on server");
    SynEdit3 = MakeScriptBox(pre, "SynEdit3", CommandExample("# on the server before build transfer queue."));
    p->addWidget(CheckBox4, 0, 0, 1, 3);
    p->addWidget(Edit10, 1, 0, 1, 2);
    p->addWidget(Button9, 1, 2);
    p->addWidget(Label17, 2, 0);
    p->addWidget(Edit11, 2, 1, 1, 2);
    p->addWidget(preVars, 3, 1, 1, 2);
    p->addWidget(CheckBox16, 4, 0, 1, 3);
    p->addWidget(SynEdit3, 5, 0, 1, 3);
    p->setColumnStretch(1, 1);
    p->setRowStretch(5, 1);
    PageControl2->addTab(pre, "Pre-transfer");

    auto* post = Named(new QWidget, "TabSheet8");
    auto* q = new QGridLayout(post);
    CheckBox7 = MakeCheck(post, "CheckBox7", "Run program after file successfully transfered");
    Edit6 = MakeEdit(post, "Edit6");
    Button8 = MakeButton(post, "Button8", "...");
    Edit7 = MakeEdit(post, "Edit7", kProgramParameters);
    Label8 = MakeLabel(post, "Label8", "Parameters:", Edit7);
    auto* postVars = MakeLink(post, "Label12", "Use variables for substitution in parameters");
    Label12 = postVars;
    CheckBox12 = MakeCheck(post, "CheckBox12", "Execute only when processed all files that match the mask");
    CheckBox10 = MakeCheck(post, "CheckBox10", "Execute ftp script on server");
    SynEdit1 = MakeScriptBox(post, "SynEdit1", CommandExample("# on the server after a successful file transfer."));
    CheckBox13 = MakeCheck(post, "CheckBox13", "Execute only when processed all files that match the mask");
    q->addWidget(CheckBox7, 0, 0, 1, 3);
    q->addWidget(Edit6, 1, 0, 1, 2);
    q->addWidget(Button8, 1, 2);
    q->addWidget(Label8, 2, 0);
    q->addWidget(Edit7, 2, 1, 1, 2);
    q->addWidget(postVars, 3, 1, 1, 2);
    q->addWidget(CheckBox12, 4, 0, 1, 3);
    q->addWidget(CheckBox10, 5, 0, 1, 3);
    q->addWidget(SynEdit1, 6, 0, 1, 3);
    q->addWidget(CheckBox13, 7, 0, 1, 3);
    q->setColumnStretch(1, 1);
    q->setRowStretch(6, 1);
    PageControl2->addTab(post, "Post-transfer");

    auto* mail = Named(new QWidget, "TabSheet9");
    auto* m = new QGridLayout(mail);
    ComboBox7 = MakeCombo(mail, "ComboBox7",
                          {"Don't send email", "Send email if transfer is SUCCESS", "Send email if transfer is FAILED",
                           "Send email if transfer is SUCCESS or FAILED", "Send email AFTER all files is transfered",
                           "Send email if source DOESN'T exists", "Send email if source UNAVAILABLE"});
    Button7 = MakeButton(mail, "Button7", "SMTP...");
    Edit1 = MakeEdit(mail, "Edit1", QString::fromLatin1(profiles::kPlaceholderMailAddress));
    Label13 = MakeLabel(mail, "Label13", "Send to:", Edit1);
    Edit2 = MakeEdit(mail, "Edit2", "Type message subject here");
    Label14 = MakeLabel(mail, "Label14", "Subject:", Edit2);
    SynEdit2 = MakeScriptBox(mail, "SynEdit2", "Remote file: %remote_file%\nLocal file: %local_file%");
    SynEdit2->setMinimumHeight(60);
    Label15 = MakeLabel(mail, "Label15", "Message:", SynEdit2);
    auto* mailVars = MakeLink(mail, "Label23", "Use variables for substitution in parameters");
    Label23 = mailVars;
    Edit9 = MakeEdit(mail, "Edit9");
    Label16 = MakeLabel(mail, "Label16", "Attach:", Edit9);
    Button6 = MakeButton(mail, "Button6", "...");
    m->addWidget(ComboBox7, 0, 0, 1, 2);
    m->addWidget(Button7, 0, 2);
    m->addWidget(Label13, 1, 0);
    m->addWidget(Edit1, 1, 1, 1, 2);
    m->addWidget(Label14, 2, 0);
    m->addWidget(Edit2, 2, 1, 1, 2);
    m->addWidget(Label15, 3, 0, Qt::AlignTop);
    m->addWidget(SynEdit2, 3, 1, 1, 2);
    m->addWidget(mailVars, 4, 1, 1, 2);
    m->addWidget(Label16, 5, 0);
    m->addWidget(Edit9, 5, 1);
    m->addWidget(Button6, 5, 2);
    m->setColumnStretch(1, 1);
    m->setRowStretch(3, 1);
    PageControl2->addTab(mail, "Email");
    for (ClickLabel* link : {preVars, postVars, mailVars})
      connect(link, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("variables.html"); });
    for (QCheckBox* c : {CheckBox5, CheckBox11, CheckBox16, CheckBox10, CheckBox7, CheckBox4, CheckBox19, CheckBox20})
      Bold(c);
    pages->addWidget(page);
  }

  // Page 3, summary.
  {
    auto* page = Named(new QWidget, "TabSheet4");
    auto* s = new QVBoxLayout(page);
    davListView1 = Named(new QTreeWidget(page), "davListView1");
    davListView1->setColumnCount(2);
    davListView1->setHeaderLabels({"Category:", "Description:"});
    davListView1->setHeaderHidden(true);
    davListView1->setRootIsDecorated(false);
    davListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    davListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    davListView1->setColumnWidth(0, 110);
    const char* captions[6] = {"Action", "", "FTPFile", "LocalFile", "", "Additional"};
    const QStyle::StandardPixmap icons[6] = {QStyle::SP_MediaPlay,    QStyle::SP_CustomBase,
                                             QStyle::SP_DriveNetIcon, QStyle::SP_DirIcon,
                                             QStyle::SP_CustomBase,   QStyle::SP_FileDialogInfoView};
    for (int i = 0; i < 6; ++i) {
      auto* row = new QTreeWidgetItem(davListView1, {captions[i], QString()});
      if (icons[i] != QStyle::SP_CustomBase) row->setIcon(0, style()->standardIcon(icons[i]));
    }
    s->addWidget(davListView1);
    pages->addWidget(page);
  }

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch();
  Button3 = MakeButton(this, "Button3", CaptionTexts[17]);
  Button2 = MakeButton(this, "Button2", CaptionTexts[16]);
  Button1 = MakeButton(this, "Button1", CaptionTexts[15]);
  buttons->addWidget(Button3);
  buttons->addWidget(Button2);
  buttons->addSpacing(12);
  buttons->addWidget(Button1);
  top->addLayout(buttons);
}

void TWizardForm::ConnectHandlers() {
  for (QRadioButton* r : {RadioButton1, RadioButton3, RadioButton4})
    connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
      if (on) DirectionChanged(r);
    });
  for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3, CheckBox9, CheckBox17, CheckBox5, CheckBox19, CheckBox20,
                       CheckBox11, CheckBox4, CheckBox16, CheckBox7, CheckBox10})
    connect(c, &QCheckBox::toggled, this, &TWizardForm::ApplyEnablingRules);
  for (QComboBox* c : {ComboBox9, ComboBox3, ComboBox6, ComboBox7})
    connect(c, &QComboBox::currentIndexChanged, this, &TWizardForm::ApplyEnablingRules);
  // Deleting is never carried over to another side: a new side starts without it.
  connect(ComboBox4, &QComboBox::currentIndexChanged, this, [this] {
    CheckBox18->setChecked(false);
    MirrorModeRule();
  });
  connect(Edit3, &QLineEdit::textChanged, this, [this] { Label19->setText(PermissionText(Edit3->text())); });
  connect(EditSource, &QLineEdit::textChanged, this, &TWizardForm::UpdateNextForPaths);
  connect(EditDestination, &QLineEdit::textChanged, this, &TWizardForm::UpdateNextForPaths);
  connect(Button2, &QPushButton::clicked, this, &TWizardForm::Next);
  connect(Button3, &QPushButton::clicked, this, &TWizardForm::Back);
  connect(Button1, &QPushButton::clicked, this, &TWizardForm::reject);
  connect(Button5, &QPushButton::clicked, this, [this] {
    if (SelectedMode() == profiles::rmDownload)
      BrowseRemotePath();
    else
      BrowseLocalPath();
  });
  connect(Button4, &QPushButton::clicked, this, [this] {
    if (SelectedMode() == profiles::rmDownload)
      BrowseLocalPath();
    else
      BrowseRemotePath();
  });
  connect(Button9, &QPushButton::clicked, this, [this] { PickProgram(Edit10); });
  connect(Button8, &QPushButton::clicked, this, [this] { PickProgram(Edit6); });
  connect(Button6, &QPushButton::clicked, this, [this] {
    QString file;
    if (ExecuteFileDialog(this, QString(), QString(), QString(), "Open file...", file, true, false, true))
      Edit9->setText(file);
  });
  connect(Button7, &QPushButton::clicked, this, [this] {
    if (openSmtpOptions) openSmtpOptions(this);
  });
  // Boxes without a label of their own get a name a screen reader can say.
  const std::pair<QWidget*, const char*> spoken[] = {
      {ComboBox5, "Extension filter: exclude or include"},
      {Edit5, "Extensions"},
      {ComboBox8, "File name filter: exclude or include"},
      {Edit13, "File name masks"},
      {ComboBox9, "Size filter"},
      {Edit14, "Size"},
      {ComboBox10, "Size unit"},
      {Edit15, "Second size"},
      {ComboBox11, "Second size unit"},
      {Edit3, "Permissions"},
      {Edit12, "Wait seconds"},
      {ToolButton1, "Bookmark list"},
      {ComboBox4, "Synchronization mode"},
      {CaseComboBox, "Letter case"},
      {ComboBox2, "Newer than"},
      {Edit8, "Subfolders to exclude"},
      {Edit10, "Program to run before"},
      {Edit6, "Program to run after"},
      {ComboBox7, "Send email"},
      {davListView1, "Summary"},
      {SynEdit3, "Pre-transfer"},
      {SynEdit1, "Post-transfer"},
  };
  for (const auto& [widget, name] : spoken) widget->setAccessibleName(QString::fromLatin1(name));
  connect(pages, &QStackedWidget::currentChanged, this, [this](int) { update(); });
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, [] { desktop::OpenHelpPage("ftp-automatic-upload-download.html"); });
  ApplyEnablingRules();
  MirrorModeRule();
  ComboBox4->hide();
  CheckBox18->hide();
}

int TWizardForm::SelectedMode() const {
  if (RadioButton1->isChecked()) return profiles::rmDownload;
  if (RadioButton3->isChecked()) return profiles::rmUpload;
  if (RadioButton4->isChecked()) return profiles::rmSynchronize;
  return -1;
}

void TWizardForm::SelectMode(int mode) {
  QRadioButton* button = mode == profiles::rmDownload      ? RadioButton1
                         : mode == profiles::rmUpload      ? RadioButton3
                         : mode == profiles::rmSynchronize ? RadioButton4
                                                           : nullptr;
  if (!button) return;
  CaptionTexts[27] = button->objectName();
  if (button->isChecked())
    DirectionChanged(button);
  else
    button->setChecked(true);
}

int TWizardForm::CurrentPage() const { return pages->currentIndex(); }

QString TWizardForm::PermissionText(const QString& digits) {
  static const char* const kTriplets[8] = {"---", "--x", "-w-", "-wx", "r--", "r-x", "rw-", "rwx"};
  QString text = QStringLiteral("-");
  // The server reads the digits as an octal number: "44" is 044, so it shows as ----r--r--.
  for (QChar c : digits.isEmpty() ? digits : digits.rightJustified(3, '0'))
    if (c >= '0' && c <= '7') text += QString::fromLatin1(kTriplets[c.unicode() - '0']);
  return text;
}

QString TWizardForm::RemoteNamePart(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

QString TWizardForm::LocalNamePart(const QString& path) {
  const qsizetype cut = std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
  return path.mid(cut + 1);
}

QString TWizardForm::CollapseSlashes(QString path) {
  while (path.contains(QStringLiteral("//"))) path.replace(QStringLiteral("//"), QStringLiteral("/"));
  return path;
}

void TWizardForm::DirectionChanged(QRadioButton* sender) {
  ApplyEnablingRules();
  const bool download = sender == RadioButton1;
  const bool sync = sender == RadioButton4;
  ComboBox4->setEnabled(sync);
  ComboBox4->setVisible(sync);
  if (sync) {
    for (QCheckBox* c : {CheckBox1, CheckBox6, CheckBox8, CheckBox2}) {
      c->setChecked(false);
      c->setEnabled(false);
    }
    Edit3->setEnabled(false);
    Label19->setEnabled(false);
    ComboBox3->setCurrentIndex(1);
    ComboBox6->setCurrentIndex(profiles::cmTimestamp);
    ComboBox6->setEnabled(false);
  } else {
    CheckBox1->setEnabled(true);
    CheckBox6->setEnabled(CheckBox1->isChecked());
    CheckBox8->setEnabled(CheckBox1->isChecked());
    // Permissions are set on the server, so only uploads offer them.
    CheckBox2->setEnabled(!download);
    Edit3->setEnabled(!download && CheckBox2->isChecked());
    Label19->setEnabled(!download && CheckBox2->isChecked());
    ComboBox6->setEnabled(true);
  }
  Label4->setText(CaptionTexts[sync ? 34 : 32]);
  Label6->setText(CaptionTexts[sync ? 35 : 33]);
  Label10->setVisible(!sync);
  Label11->setText(sync ? QString() : CaptionTexts[download ? 36 : 37]);
  // The remote path is the first field for Download and the second for the others.
  const QString last = CaptionTexts[27];
  const bool wasDownload = last == QLatin1String("RadioButton1");
  const bool wasOther = last == QLatin1String("RadioButton3") || last == QLatin1String("RadioButton4");
  if ((download && wasOther) || (!download && wasDownload)) {
    const QString first = EditSource->text();
    EditSource->setText(EditDestination->text());
    EditDestination->setText(first);
  }
  CaptionTexts[27] = sender->objectName();
  CheckBox18->setChecked(false);
  (download ? firstBrowse_ : secondBrowse_)->addWidget(ToolButton1);
  (download ? Button5 : Button4)->setEnabled(static_cast<bool>(pickRemotePath));
  (download ? Button4 : Button5)->setEnabled(true);
  MirrorModeRule();
  ApplyEnablingRules();
  const QStyle::StandardPixmap picture = download ? QStyle::SP_ArrowDown
                                         : sync   ? QStyle::SP_BrowserReload
                                                  : QStyle::SP_ArrowUp;
  Image2->setPixmap(style()->standardIcon(picture).pixmap(96, 96));
  UpdateNextForDirection();
}

void TWizardForm::MirrorModeRule() {
  const int mode = ComboBox4->currentIndex();
  if (!ComboBox4->isVisibleTo(this) || mode <= 0) {
    CheckBox18->hide();
    return;
  }
  CheckBox18->setText(mode == 1 ? "Delete not associated remote files" : "Delete not associated local files");
  CheckBox18->show();
}

void TWizardForm::ApplyEnablingRules() {
  const bool sync = RadioButton4->isChecked();
  const bool download = RadioButton1->isChecked();
  if (!CheckBox1->isChecked()) {
    CheckBox6->setChecked(false);
    CheckBox8->setChecked(false);
  }
  CheckBox6->setEnabled(CheckBox1->isChecked() && CheckBox1->isEnabled());
  CheckBox8->setEnabled(CheckBox1->isChecked() && CheckBox1->isEnabled());
  const bool chmodOn = CheckBox2->isChecked() && !download && !sync;
  Edit3->setEnabled(chmodOn);
  Label19->setEnabled(chmodOn);
  CaseComboBox->setEnabled(CheckBox3->isChecked());
  ComboBox2->setEnabled(CheckBox9->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{Edit12, Label21}) w->setEnabled(CheckBox17->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{Edit5, ComboBox5}) w->setEnabled(CheckBox5->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{Edit13, ComboBox8}) w->setEnabled(CheckBox19->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{ComboBox9, Edit14, ComboBox10, Edit15, ComboBox11, Label27})
    w->setEnabled(CheckBox20->isChecked());
  const bool range = ComboBox9->currentIndex() == 2 || ComboBox9->currentIndex() == 3;
  for (QWidget* w : std::initializer_list<QWidget*>{Edit15, ComboBox11, Label27}) w->setVisible(range);
  Edit8->setEnabled(CheckBox11->isChecked());
  CheckBox11->setEnabled(ComboBox3->currentIndex() != 0);
  Label18->setEnabled(ComboBox6->currentIndex() == profiles::cmMd5);
  Edit4->setEnabled(ComboBox6->currentIndex() == profiles::cmMd5);
  for (QWidget* w : std::initializer_list<QWidget*>{Edit10, Edit11, Label17, Button9})
    w->setEnabled(CheckBox4->isChecked());
  SetScriptBoxEnabled(SynEdit3, CheckBox16->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{Edit6, Edit7, Label8, Button8, CheckBox12})
    w->setEnabled(CheckBox7->isChecked());
  SetScriptBoxEnabled(SynEdit1, CheckBox10->isChecked());
  CheckBox13->setEnabled(CheckBox10->isChecked());
  if (ComboBox7->currentIndex() < 0) ComboBox7->setCurrentIndex(0);
  const bool mail = ComboBox7->currentIndex() != profiles::emNever;
  for (QWidget* w : std::initializer_list<QWidget*>{Label13, Edit1, Label14, Edit2, Label15, Label16, Edit9, Button6})
    w->setEnabled(mail);
  Button7->setEnabled(mail && static_cast<bool>(openSmtpOptions));
  SetScriptBoxEnabled(SynEdit2, mail);
}

void TWizardForm::UpdateNextForPaths() {
  if (pages->currentIndex() == 1)
    Button2->setEnabled(!EditSource->text().isEmpty() && !EditDestination->text().isEmpty());
}

void TWizardForm::UpdateNextForDirection() {
  if (pages->currentIndex() == 0) Button2->setEnabled(SelectedMode() >= 0);
}

void TWizardForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  ShowTextStarts(this);
  Label5->setText(CaptionTexts[4]);
  if (windowTitle().isEmpty()) setWindowTitle(CaptionTexts[1]);
  Button3->setText(CaptionTexts[17]);
  Button1->setText(CaptionTexts[15]);
  Button2->setText(CaptionTexts[16]);
  Button5->setText(CaptionTexts[19]);
  Button4->setText(CaptionTexts[19]);
  if (SelectedMode() < 0) {
    Label4->setText(CaptionTexts[32]);
    Label6->setText(CaptionTexts[33]);
  }
  Button3->hide();
  Button3->setEnabled(false);
  if (CaseComboBox->currentIndex() < 0) CaseComboBox->setCurrentIndex(0);
  if (ComboBox6->currentIndex() < 0) {
    ComboBox6->setCurrentIndex(0);
    Edit4->clear();
  }
  for (QComboBox* c : {ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox8, ComboBox9, ComboBox10, ComboBox11})
    if (c->currentIndex() < 0) c->setCurrentIndex(0);
  ApplyEnablingRules();
  MirrorModeRule();
  pages->setCurrentIndex(0);
  UpdateNextForDirection();
  FillBookmarkMenu();
}

void TWizardForm::FillBookmarkMenu() {
  bookmarkMenu->clear();
  const QStringList marks = bookmarkSource ? bookmarkSource() : QStringList();
  for (const QString& mark : marks)
    connect(bookmarkMenu->addAction(mark), &QAction::triggered, this, [this, mark] { BookmarkItemClick(mark); });
  ToolButton1->setEnabled(!marks.isEmpty());
}

void TWizardForm::ShowPage(int index) {
  pages->setCurrentIndex(index);
  Button2->setText(CaptionTexts[index == 3 ? 14 : 16]);
  switch (index) {
    case 0:
      Label5->setText(CaptionTexts[4]);
      UpdateNextForDirection();
      break;
    case 1: {
      Label5->setText(CaptionTexts[5]);
      const int mode = SelectedMode();
      Label11->setText(mode == profiles::rmDownload ? CaptionTexts[36]
                       : mode == profiles::rmUpload ? CaptionTexts[37]
                                                    : QString());
      Button2->setEnabled(!EditSource->text().isEmpty() && !EditDestination->text().isEmpty());
      EditSource->setFocus();
      break;
    }
    case 2:
      Label5->setText(CaptionTexts[8]);
      PageControl2->setCurrentIndex(0);
      Button2->setEnabled(true);
      break;
    case 3:
      BuildSummary();
      Button2->setEnabled(true);
      break;
    default: break;
  }
}

void TWizardForm::Next() {
  if (!Button2->isEnabled()) return;
  const int page = pages->currentIndex();
  if (!CheckWizardPage(*this, page)) return;
  if (page == 3) {  // every page was checked on the way here
    accept();
    return;
  }
  Button3->show();
  Button3->setEnabled(true);
  ShowPage(page + 1);
}

void TWizardForm::Back() {
  const int page = pages->currentIndex();
  if (page == 0) return;
  Button2->setEnabled(true);
  ShowPage(page - 1);
  Button3->setVisible(page - 1 > 0);
  Button3->setEnabled(page - 1 > 0);
}

void TWizardForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter means Next, and only while Next can be pressed.
    if (Button2->isEnabled()) Next();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TWizardForm::BuildSummary() {
  auto row = [this](int i) { return davListView1->topLevelItem(i); };
  const int mode = SelectedMode();
  if (mode >= 0) {
    QString action = mode == profiles::rmDownload ? RadioButton1->text()
                     : mode == profiles::rmUpload ? RadioButton3->text()
                                                  : RadioButton4->text();
    if (mode == profiles::rmSynchronize) action += " (" + ComboBox4->currentText() + ")";
    row(0)->setText(1, action);
    const bool sync = mode == profiles::rmSynchronize;
    row(2)->setText(0, sync ? "Local path:" : "Source:");
    row(3)->setText(0, sync ? "Remote path:" : "Destination:");
  }
  row(2)->setText(1, EditSource->text());
  row(3)->setText(1, EditDestination->text());
  const QString where = WhereFilesGo(checkTexts, mode, EditSource->text(), EditDestination->text());
  row(4)->setText(1, where);
  row(4)->setToolTip(1, where);
  while (davListView1->topLevelItemCount() > 6) delete davListView1->takeTopLevelItem(6);
  auto add = [this](const QString& text) { new QTreeWidgetItem(davListView1, {QString(), text}); };
  // A caption that already ends in a colon gets no second one.
  auto caption = [](const QString& text) { return text.endsWith(':') ? text.chopped(1) : text; };
  row(5)->setText(1, caption(Label3->text()) + ": " + ComboBox3->currentText());
  add(caption(Label7->text()) + ": " + ComboBox6->currentText());
  add(caption(Label9->text()) + ": " + ComboBox1->currentText());
  if (CheckBox3->isChecked()) add(caption(CheckBox3->text()) + ": " + CaseComboBox->currentText());
  if (CheckBox9->isChecked()) add(caption(CheckBox9->text()) + ": " + ComboBox2->currentText());
  if (CheckBox1->isChecked()) add(CheckBox1->text());
  if (CheckBox6->isChecked()) add(CheckBox6->text());
  if (CheckBox2->isChecked()) add(caption(CheckBox2->text()) + ": " + Edit3->text());
  if (CheckBox5->isChecked()) add(caption(CheckBox5->text()) + " (" + ComboBox5->currentText() + "): " + Edit5->text());
  if (CheckBox19->isChecked())
    add(caption(CheckBox19->text()) + " (" + ComboBox8->currentText() + "): " + Edit13->text());
  if (CheckBox20->isChecked()) {
    QString text = caption(CheckBox20->text()) + ": " + ComboBox9->currentText() + " " + Edit14->text() + " " +
                   ComboBox10->currentText();
    if (ComboBox9->currentIndex() == 2 || ComboBox9->currentIndex() == 3)
      text += " " + Label27->text() + " " + Edit15->text() + " " + ComboBox11->currentText();
    add(text);
  }
  if (CheckBox11->isChecked()) add(caption(CheckBox11->text()) + ": " + Edit8->text());
  if (CheckBox7->isChecked()) add(caption(CheckBox7->text()) + ": " + Edit6->text() + " " + Edit7->text());
  if (CheckBox10->isChecked()) add(CheckBox10->text());
  if (mode == profiles::rmSynchronize && ComboBox4->currentIndex() > 0 && CheckBox18->isChecked())
    add(CheckBox18->text());
}

void TWizardForm::BookmarkItemClick(const QString& bookmark) {
  const int mode = SelectedMode();
  if (mode == profiles::rmDownload) {
    EditSource->setText(CollapseSlashes(bookmark + "/*"));
  } else if (mode >= 0) {
    EditDestination->setText(CollapseSlashes(bookmark + "/" + RemoteNamePart(EditDestination->text())));
  }
}

void TWizardForm::BrowseRemotePath() {
  const int mode = SelectedMode();
  if (mode < 0 || !pickRemotePath) return;
  QString path;
  if (!pickRemotePath(this, path)) return;
  if (mode == profiles::rmDownload) {
    if (path.endsWith('/')) path += '*';
    EditSource->setText(CollapseSlashes(path));
  } else {
    EditDestination->setText(CollapseSlashes(path + "/" + RemoteNamePart(EditDestination->text())));
  }
}

void TWizardForm::BrowseLocalPath() {
  const int mode = SelectedMode();
  if (mode < 0) return;
  if (mode == profiles::rmDownload) {
    const QString mask = RemoteNamePart(EditSource->text());
    QString folder;
    if (!ExecuteFolderDialog(this, QString(), folder) || folder.isEmpty()) return;
    if (!folder.endsWith('/')) folder += '/';
    EditDestination->setText(folder + mask);
    return;
  }
  QString chosen;
  if (!chooseUploadSource || !chooseUploadSource(this, chosen) || chosen.isEmpty()) return;
  if (!QFileInfo(chosen).isFile()) chosen += chosen.endsWith('/') ? "*" : "/*";
  EditSource->setText(chosen);
}

void TWizardForm::PickProgram(QLineEdit* box) {
  QString file;
  // Programs on this system have no fixed extension: the picker lists any file.
  if (ExecuteFileDialog(this, QString(), "Any file (*)|*", QString(), "Open file...", file, true, false, true))
    box->setText(file);
}

}  // namespace desktop::editor
