// The rule wizard's pages, one builder for each step (and for each tab of the options step); the
// handlers that tie them together are in WizardForm.cpp.
#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desktop/editor/EditorWidgets.h"
#include "desktop/editor/WizardForm.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop::editor {
namespace {

// Builds the widget tree of the rule wizard: a header band, a stack of four pages and a button
// row. BuildPages assembles the window and takes each page from its own builder; the options page
// in turn collects five tab builders. The builders create controls, store most of them in the
// form's members, give them starting values and lay them out, and they connect only the help
// links. Those members have no value until their builder has run, so code that touches a control
// has to come after BuildPages. The literals at the top are the starting texts shared by the
// pre-transfer and post-transfer tabs.
const char* const kProgramParameters =
    "%local_file% %remote_file% %c_hh%:%c_min%:%c_sec% %c_yyyy%-%c_mm%-%c_dd% %remote_host%";

// Builds the starting text of a server script box, with `secondLine` completing the sentence begun
// on the first line. QString::arg replaces only numbered markers, so %1 is filled while names such
// as %remote_file% and %c_hh% pass through untouched. A variable whose name began with a digit
// would be taken for a marker. `secondLine` is read as Latin-1, so keep it to that character set,
// and start it with # so that it stays a comment like its neighbours.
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

// Changes a copy of the widget's current font and sets it back, so family and size stay as they
// were and only the weight differs.
void Bold(QWidget* w) {
  QFont font = w->font();
  font.setBold(true);
  w->setFont(font);
}

}  // namespace

// Installs the dialog's top-level layout, so it can run only once for each form. CaptionTexts must
// be filled beforehand: the captions are handed to the widgets here, and a later change to the
// array does not reach them by itself.
void TWizardForm::BuildPages() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 8);
  auto* band = new QWidget(this);
  band->setAutoFillBackground(true);
  // The style sheet has no selector, so it applies to the band's children too; the icon and Label5
  // get the same white background.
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

  // The object name differs from the member name: a lookup by name has to ask for PageControl1,
  // not pages.
  pages = Named(new QStackedWidget(this), "PageControl1");
  top->addWidget(pages, 1);

  // The order of these calls fixes the page numbers: 0 direction, 1 paths, 2 options, 3 summary.
  // CurrentPage, ShowPage and the summary's "page 3" count this way, so a page inserted in between
  // shifts the ones after it. The builders return pages without a parent; addWidget makes the
  // stack their owner.
  pages->addWidget(BuildDirectionPage());
  pages->addWidget(BuildPathsPage());
  pages->addWidget(BuildOptionsPage());
  pages->addWidget(BuildSummaryPage());

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 8, 0);
  // The stretch comes first and takes the spare width, which keeps the buttons at the right edge:
  // Back, Next, then Button1 set apart by a gap.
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

// Step 1: the direction of the transfer.
QWidget* TWizardForm::BuildDirectionPage() {
  auto* page = Named(new QWidget, "TabSheet1");
  auto* g = new QGridLayout(page);
  // The three buttons exclude each other because they share one parent; Qt groups radio buttons by
  // parent. Moving one into a container of its own would let two directions be selected at once.
  RadioButton1 = Named(new QRadioButton("Download", page), "RadioButton1");
  RadioButton3 = Named(new QRadioButton("Upload", page), "RadioButton3");
  RadioButton4 = Named(new QRadioButton("Synchronize", page), "RadioButton4");
  // The entries count from 0: mirror both, mirror local, mirror remote. The box shares grid row 2
  // with the Synchronize button, and CheckBox18 stands below it.
  ComboBox4 =
      MakeCombo(page, "ComboBox4",
                {"Mirror both - duplicate contents on both sides", "Mirror Local - make the remote just like local",
                 "Mirror Remote - make the local just like remote"});
  // Lets the box resize when its entries are replaced, for instance by longer translated texts.
  ComboBox4->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  CheckBox18 = MakeCheck(page, "CheckBox18", "Delete not associated remote files");
  g->addWidget(RadioButton1, 0, 0);
  g->addWidget(RadioButton3, 1, 0);
  g->addWidget(RadioButton4, 2, 0);
  g->addWidget(ComboBox4, 2, 1);
  g->addWidget(CheckBox18, 3, 1);
  Image2 = Named(new QLabel(page), "Image2");
  // The label has no picture yet; the minimum size reserves its area so that the page does not
  // change its layout when one is set.
  Image2->setMinimumSize(236, 128);
  Image2->setAlignment(Qt::AlignCenter);
  g->addWidget(Image2, 0, 2, 4, 1);
  // The local pointer keeps the ClickLabel type, which connect needs for the clicked signal; the
  // member Label25 is a plain QLabel. The other link labels in these builders follow the same
  // pattern.
  auto* help =
      MakeLink(page, "Label25", "How to work with mapped network drives and network shared folders in Service mode");
  Bold(help);
  Label25 = help;
  g->addWidget(help, 5, 0, 1, 3);
  // Empty row 4 absorbs the spare height, so the choices stay together at the top and the help
  // link in row 5 sits at the bottom.
  g->setRowStretch(4, 1);
  g->setColumnStretch(1, 1);
  connect(help, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("ftp-service.html#Mapped"); });
  return page;
}

// Step 2: the source and the destination.
QWidget* TWizardForm::BuildPathsPage() {
  auto* page = Named(new QWidget, "TabSheet2");
  auto* g = new QGridLayout(page);
  // The edit box is created before its label because MakeLabel takes it as an argument. The same
  // order holds for the other labelled controls.
  EditSource = MakeEdit(page, "EditSource");
  Label4 = MakeLabel(page, "Label4", CaptionTexts[32], EditSource);
  Bold(Label4);
  Button5 = MakeButton(page, "Button5", CaptionTexts[19]);
  g->addWidget(Label4, 0, 0, 1, 3);
  g->addWidget(EditSource, 1, 0, 1, 2);
  // Each Browse button gets a small layout of its own in column 2, kept as a member so that other
  // methods can change what stands beside a path box. The bookmark button ToolButton1 is created
  // further down but put in neither layout here.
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
  // With InstantPopup a press opens the menu at once, without a separate click action on the
  // button.
  ToolButton1->setPopupMode(QToolButton::InstantPopup);
  // The menu starts empty; its entries come from bookmarkSource. It is made a child of the button
  // because setMenu does not take ownership.
  bookmarkMenu = new QMenu(ToolButton1);
  ToolButton1->setMenu(bookmarkMenu);
  auto* vars = MakeLink(page, "Label1", "Use variables for substitution in the Source and Destination paths");
  Label1 = vars;
  g->addWidget(vars, 5, 0, 1, 3);
  // Index 0 means no subfolders and 1 means all of them. The loop adds the limited depths after
  // these, so level n is at index n + 1: level 1 at index 2, level 8 at index 9.
  ComboBox3 = MakeCombo(page, "ComboBox3", {"Don't process subfolders", "process ALL subfolders"});
  for (int level = 1; level <= 8; ++level)
    ComboBox3->addItem(QStringLiteral("not further than the %1 th level").arg(level));
  Label3 = MakeLabel(page, "Label3", "Subfolders:", ComboBox3);
  Bold(Label3);
  g->addWidget(Label3, 6, 0);
  g->addWidget(ComboBox3, 6, 1, 1, 2);
  // The entries count from 0, which is off. Index 1, timestamps, is the comparison that choosing
  // Synchronize proposes, so reordering the list would change what gets proposed.
  ComboBox6 = MakeCombo(page, "ComboBox6",
                        {"-off-", "compare by timestamps", "compare by sizes", "compare by MD5 hash (slow)"});
  Label7 = MakeLabel(page, "Label7", "Transfer only new/modified:", ComboBox6);
  g->addWidget(Label7, 7, 0);
  g->addWidget(ComboBox6, 7, 1, 1, 2);
  ComboBox1 = MakeCombo(page, "ComboBox1",
                        {"Overwrite Destination File", "Backup Destination File", "Append to end of Destination File"});
  Label9 = MakeLabel(page, "Label9", "If destination file exists:", ComboBox1);
  g->addWidget(Label9, 8, 0);
  g->addWidget(ComboBox1, 8, 1, 1, 2);
  // Neither this box nor its label gets a grid cell. The explicit hide below is needed because Qt
  // shows the children of a page together with it unless they were hidden by a call, and these
  // would then appear in the page's corner.
  Edit4 = MakeEdit(page, "Edit4");
  Label18 = MakeLabel(page, "Label18", "custom MD5 command:", Edit4);
  Edit4->hide();  // never shown: the profile's MD5 command serves
  Label18->hide();
  g->setColumnStretch(1, 1);
  g->setRowStretch(9, 1);
  connect(hint, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("ftp-multiple-file-upload-download.html"); });
  connect(vars, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("variables.html"); });
  return page;
}

// Step 3: the transfer options, one tab each.
QWidget* TWizardForm::BuildOptionsPage() {
  auto* page = Named(new QWidget, "TabSheet3");
  auto* pl = new QVBoxLayout(page);
  PageControl2 = Named(new QTabWidget(page), "PageControl2");
  pl->addWidget(PageControl2);
  // The order gives the tab indexes 0 to 4, which the screenshot helper uses to pick a tab. Each
  // builder returns a widget without a parent and addTab passes it to the tab control.
  PageControl2->addTab(BuildAdvancedTab(), "Advanced");
  PageControl2->addTab(BuildFiltersTab(), "Filters");
  PageControl2->addTab(BuildPreTransferTab(), "Pre-transfer");
  PageControl2->addTab(BuildPostTransferTab(), "Post-transfer");
  PageControl2->addTab(BuildMailTab(), "Email");
  return page;
}

// The options tab: locked files, deleting the source, names, age, permissions, the wait.
QWidget* TWizardForm::BuildAdvancedTab() {
  auto* advanced = Named(new QWidget, "TabSheet5");
  auto* a = new QGridLayout(advanced);
  CheckBox15 = MakeCheck(advanced, "CheckBox15", "If destination file is locked - use temp file");
  // A starting value only: the controls are filled from the rule before the wizard is shown.
  CheckBox15->setChecked(true);
  CheckBox14 = MakeCheck(advanced, "CheckBox14", "Don't transfer if source file is locked");
  CheckBox1 = MakeCheck(advanced, "CheckBox1", "Delete source files after successful transfer");
  CheckBox6 = MakeCheck(advanced, "CheckBox6", "delete empty source subfolders");
  CheckBox8 = MakeCheck(advanced, "CheckBox8", "not compare the size of files before deleting");
  a->addWidget(CheckBox15, 0, 0, 1, 3);
  a->addWidget(CheckBox14, 1, 0, 1, 3);
  a->addWidget(CheckBox1, 2, 0, 1, 3);
  // Starting in column 1 indents these two boxes under CheckBox1, as both refine the deletion of
  // source files. The indent comes from the minimum width set for column 0 below.
  a->addWidget(CheckBox6, 3, 1, 1, 2);
  a->addWidget(CheckBox8, 4, 1, 1, 2);
  CheckBox3 = MakeCheck(advanced, "CheckBox3", "Convert file name to:");
  CaseComboBox = MakeCombo(advanced, "CaseComboBox", {"Force lower case", "Force upper case"});
  a->addWidget(CheckBox3, 5, 0, 1, 2);
  a->addWidget(CaseComboBox, 5, 2);
  CheckBox9 = MakeCheck(advanced, "CheckBox9", "Proces files newer than:");
  ComboBox2 = MakeCombo(advanced, "ComboBox2", {});
  // The index is one less than the number of days: index 0 is 1 day, index 6 is 7 days.
  for (int day = 1; day <= 7; ++day) ComboBox2->addItem(QStringLiteral("%1 day ago").arg(day));
  a->addWidget(CheckBox9, 6, 0, 1, 2);
  a->addWidget(ComboBox2, 6, 2);
  CheckBox2 = MakeCheck(advanced, "CheckBox2", "Set access permissions for a file (SITE CHMOD)");
  Edit3 = MakeEdit(advanced, "Edit3", "754");
  // Limits the length, while the validator below limits the characters, so an 8 or 9 is refused.
  // The validator's pattern also matches an empty box, so code reading the digits must expect
  // fewer than three.
  Edit3->setMaxLength(3);
  Edit3->setMaximumWidth(60);
  // One to three octal digits, typed or pasted.
  Edit3->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-7]{0,3}")), Edit3));
  // Has to agree with the starting digits in Edit3: 7 is 4+2+1 and gives rwx, 5 is 4+1 and gives
  // r-x, 4 gives r--, after a leading dash.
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
  // Row 9 holds nothing and takes the spare height, so the options above stay packed at the top.
  a->setRowStretch(9, 1);
  return advanced;
}

// The filters tab: extensions, names, sizes, subfolders.
QWidget* TWizardForm::BuildFiltersTab() {
  auto* filters = Named(new QWidget, "TabSheet6");
  auto* f = new QGridLayout(filters);
  CheckBox5 = MakeCheck(filters, "CheckBox5", "Filter source files by filename extension");
  ComboBox5 = MakeCombo(filters, "ComboBox5", {"Exclude", "Include"});
  // The sample lists differ in form: extensions and subfolders are separated by semicolons, the
  // file names in Edit13 by spaces.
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
  // The first two entries need one bound, Edit14 with its unit in ComboBox10. Between and Beyond
  // need a second, Edit15 with ComboBox11. Each bound has its own unit, so a range can run from
  // 500 KBytes to 2 MBytes.
  ComboBox9 = MakeCombo(filters, "ComboBox9", {"Equal or more than", "Equal or less than", "Between", "Beyond"});
  Edit14 = MakeSpin(filters, "Edit14", 0, 9999, 1, true);
  ComboBox10 = MakeCombo(filters, "ComboBox10", {"Bytes", "KBytes", "MBytes", "GBytes"});
  Label27 = MakeLabel(filters, "Label27", "and");
  Edit15 = MakeSpin(filters, "Edit15", 0, 9999, 1, true);
  ComboBox11 = MakeCombo(filters, "ComboBox11", {"Bytes", "KBytes", "MBytes", "GBytes"});
  // Six characters is the length of "KBytes", the longest kind of entry, so the chosen unit stays
  // readable in a narrow row.
  for (QComboBox* c : {ComboBox10, ComboBox11}) c->setMinimumContentsLength(6);
  auto* size = new QHBoxLayout;
  // The list type is spelled out because the elements are pointers to different classes, from
  // which the compiler cannot deduce a common type.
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
  for (QCheckBox* c : {CheckBox5, CheckBox19, CheckBox20, CheckBox11}) Bold(c);
  return filters;
}

// The pre-transfer tab: a program and server commands before the queue is built.
QWidget* TWizardForm::BuildPreTransferTab() {
  auto* pre = Named(new QWidget, "TabSheet7");
  auto* p = new QGridLayout(pre);
  CheckBox4 = MakeCheck(pre, "CheckBox4", "Run program before build transfer queue");
  Edit10 = MakeEdit(pre, "Edit10");
  Button9 = MakeButton(pre, "Button9", "...");
  // The starting parameters are five, separated by spaces: local file, remote file, time, date and
  // host. The post-transfer tab starts from the same constant.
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
  // The script box in row 5 takes the spare height, so the program fields above keep their natural
  // size.
  p->setRowStretch(5, 1);
  for (QCheckBox* c : {CheckBox4, CheckBox16}) Bold(c);
  connect(preVars, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("variables.html"); });
  return pre;
}

// The post-transfer tab: a program and server commands after each file.
QWidget* TWizardForm::BuildPostTransferTab() {
  auto* post = Named(new QWidget, "TabSheet8");
  auto* q = new QGridLayout(post);
  // The controls are created from top to bottom as they appear, since Qt's default Tab order
  // follows the order of creation. A control added in the middle of the tab should be created
  // there too.
  CheckBox7 = MakeCheck(post, "CheckBox7", "Run program after file successfully transfered");
  Edit6 = MakeEdit(post, "Edit6");
  Button8 = MakeButton(post, "Button8", "...");
  Edit7 = MakeEdit(post, "Edit7", kProgramParameters);
  Label8 = MakeLabel(post, "Label8", "Parameters:", Edit7);
  auto* postVars = MakeLink(post, "Label12", "Use variables for substitution in parameters");
  Label12 = postVars;
  // Belongs to the program above it, while CheckBox13, with the same caption, belongs to the
  // script box. Only their places in rows 4 and 7 tell the user which is which, so keep each below
  // its own group.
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
  for (QCheckBox* c : {CheckBox7, CheckBox10}) Bold(c);
  connect(postVars, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("variables.html"); });
  return post;
}

// The e-mail tab: when to send, to whom, what.
QWidget* TWizardForm::BuildMailTab() {
  auto* mail = Named(new QWidget, "TabSheet9");
  auto* m = new QGridLayout(mail);
  // The entries count from 0, which sends nothing: 1 success, 2 failure, 3 either, 4 after all
  // files, 5 source does not exist, 6 source unavailable. Keep the last two apart; they are
  // separate conditions.
  ComboBox7 = MakeCombo(mail, "ComboBox7",
                        {"Don't send email", "Send email if transfer is SUCCESS", "Send email if transfer is FAILED",
                         "Send email if transfer is SUCCESS or FAILED", "Send email AFTER all files is transfered",
                         "Send email if source DOESN'T exists", "Send email if source UNAVAILABLE"});
  Button7 = MakeButton(mail, "Button7", "SMTP...");
  // The sample address comes from the engine's constant, so the form and the engine share one
  // text.
  Edit1 = MakeEdit(mail, "Edit1", QString::fromLatin1(profiles::kPlaceholderMailAddress));
  Label13 = MakeLabel(mail, "Label13", "Send to:", Edit1);
  Edit2 = MakeEdit(mail, "Edit2", "Type message subject here");
  Label14 = MakeLabel(mail, "Label14", "Subject:", Edit2);
  SynEdit2 = MakeScriptBox(mail, "SynEdit2", "Remote file: %remote_file%\nLocal file: %local_file%");
  // Keeps a few message lines visible in a small window; in a larger one, row 3 takes the spare
  // height.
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
  connect(mailVars, &ClickLabel::clicked, this, [] { desktop::OpenHelpPage("variables.html"); });
  return mail;
}

// Step 4: the summary.
QWidget* TWizardForm::BuildSummaryPage() {
  auto* page = Named(new QWidget, "TabSheet4");
  auto* s = new QVBoxLayout(page);
  davListView1 = Named(new QTreeWidget(page), "davListView1");
  davListView1->setColumnCount(2);
  davListView1->setHeaderLabels({"Category:", "Description:"});
  // The labels above are set but not displayed; the list shows its rows without a heading.
  davListView1->setHeaderHidden(true);
  davListView1->setRootIsDecorated(false);
  davListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  davListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  davListView1->setColumnWidth(0, 110);
  // The two arrays run in parallel, one element for each row, so a row added to one needs its
  // partner in the other and a new count in the loop. Rows 1 and 4 have an empty caption, and
  // SP_CustomBase marks them as having no icon, since it is no picture of its own.
  const char* captions[6] = {"Action", "", "FTPFile", "LocalFile", "", "Additional"};
  const QStyle::StandardPixmap icons[6] = {QStyle::SP_MediaPlay, QStyle::SP_CustomBase, QStyle::SP_DriveNetIcon,
                                           QStyle::SP_DirIcon,   QStyle::SP_CustomBase, QStyle::SP_FileDialogInfoView};
  for (int i = 0; i < 6; ++i) {
    // Constructing the item with the tree as parent appends it and gives the tree ownership, so
    // the pointer need not be kept. The description column starts empty and is filled when the
    // summary is built.
    auto* row = new QTreeWidgetItem(davListView1, {captions[i], QString()});
    if (icons[i] != QStyle::SP_CustomBase) row->setIcon(0, style()->standardIcon(icons[i]));
  }
  s->addWidget(davListView1);
  return page;
}

}  // namespace desktop::editor
