/*
 * Runs a dialog of four pages that describes a transfer task: direction, paths, options and
 * summary. Next lets CheckWizardPage judge the current page before ShowPage opens the following
 * one; Back moves without a check. Choosing a direction runs DirectionChanged, which relabels and
 * swaps the path boxes and saves or restores the options that synchronizing overrides.
 * ApplyEnablingRules derives which controls are usable from the current ticks and list positions,
 * so it can run after any change. Callbacks such as pickRemotePath should be set before a
 * direction is chosen, because button states are computed from them.
 */
#include "desktop/editor/WizardForm.h"

#include <Qsci/qsciscintilla.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "desktop/editor/EditorChecks.h"
#include "desktop/editor/EditorWidgets.h"
#include "desktop/shell/DialogHelpers.h"
#include "desktop/shell/FormTranslation.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop::editor {
namespace {

// The default chooser of an upload source: one non-native dialog that takes a file or a folder.
bool ChooseFileOrFolder(QWidget* owner, QString& chosen) {
  QFileDialog dialog(owner, QStringLiteral("Select file or forlder for upload..."));
  // Only Qt's own dialog has a button box among its child widgets, so this option must be set
  // before the search below.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Open on a folder only enters it: a second button takes the selected folder, or the one shown.
  QString folder;
  if (auto* box = dialog.findChild<QDialogButtonBox*>()) {
    QPushButton* pick = box->addButton(QStringLiteral("Select folder"), QDialogButtonBox::ActionRole);
    pick->setObjectName(QStringLiteral("SelectFolderButton"));
    // The lambda refers to locals of this function, which stay alive while exec() runs.
    QObject::connect(pick, &QPushButton::clicked, &dialog, [&dialog, &folder] {
      const QStringList selected = dialog.selectedFiles();
      // A selected folder wins. With a file selected, or nothing, the folder being shown is taken.
      folder = !selected.isEmpty() && QFileInfo(selected.first()).isDir() ? selected.first()
                                                                          : dialog.directory().absolutePath();
      // QFileDialog::done is protected, so the call goes through the base class and still reaches
      // the override. It also passes by QFileDialog::accept, which would enter a folder instead of
      // closing.
      static_cast<QDialog&>(dialog).done(QDialog::Accepted);
    });
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  // Filled only by the second button; after the normal Open button it is empty and the selected
  // name is used.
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
  // English defaults. They are read when a page, a direction or the first show needs them, so a
  // translation has to replace them before that.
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
  // BuildPages must come first, since ConnectHandlers uses the widgets at once.
  BuildPages();
  ConnectHandlers();
  resize(700, 500);
}

// Connects the controls, then runs the enabling rules once by hand: the signals report only
// changes, so the starting state would otherwise never be applied.
void TWizardForm::ConnectHandlers() {
  for (QRadioButton* r : {RadioButton1, RadioButton3, RadioButton4})
    connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
      // A change of direction toggles two buttons, one off and one on. Reacting only to the one
      // turned on runs DirectionChanged once.
      if (on) DirectionChanged(r);
    });
  for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3, CheckBox9, CheckBox17, CheckBox5, CheckBox19, CheckBox20,
                       CheckBox11, CheckBox4, CheckBox16, CheckBox7, CheckBox10})
    connect(c, &QCheckBox::toggled, this, &TWizardForm::ApplyEnablingRules);
  for (QComboBox* c : {ComboBox9, ComboBox3, ComboBox6, ComboBox7})
    connect(c, &QComboBox::currentIndexChanged, this, &TWizardForm::ApplyEnablingRules);
  // activated fires only for a choice made by the user, unlike currentIndexChanged. The depth set
  // by ProposeSynchronizeOptions therefore does not count as the user's own.
  connect(ComboBox3, &QComboBox::activated, this, [this] { depthChosenForSynchronize_ = true; });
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
  // Button5 browses for the first path, which is remote for a download and local for an upload or
  // synchronization. Button4 is its mirror image for the second path.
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
  for (const auto& [widget, name] : spoken) desktop::SetSpokenName(widget, QString::fromLatin1(name));
  connect(pages, &QStackedWidget::currentChanged, this, [this](int) { update(); });
  desktop::AddHelpKey(this, QStringLiteral("ftp-automatic-upload-download.html"));
  ApplyEnablingRules();
  MirrorModeRule();
  ComboBox4->hide();
  CheckBox18->hide();
}

// Returns -1 while no direction is chosen. Next stays disabled on the first page in that case, and
// the browse methods do nothing.
int TWizardForm::SelectedMode() const {
  if (RadioButton1->isChecked()) return profiles::rmDownload;
  if (RadioButton3->isChecked()) return profiles::rmUpload;
  if (RadioButton4->isChecked()) return profiles::rmSynchronize;
  return -1;
}

// Selects a direction from code, for paths that already stand in the order of that direction. An
// unknown mode changes nothing.
void TWizardForm::SelectMode(int mode) {
  QRadioButton* button = mode == profiles::rmDownload      ? RadioButton1
                         : mode == profiles::rmUpload      ? RadioButton3
                         : mode == profiles::rmSynchronize ? RadioButton4
                                                           : nullptr;
  if (!button) return;
  // Recording the new button as the previous one keeps DirectionChanged from swapping the two
  // paths.
  CaptionTexts[27] = button->objectName();
  // Checking a button that is already checked emits no signal, so the handler is called directly.
  if (button->isChecked())
    DirectionChanged(button);
  else
    button->setChecked(true);
}

int TWizardForm::CurrentPage() const { return pages->currentIndex(); }

// Turns each digit into its rwx triplet behind a leading "-": "755" gives "-rwxr-xr-x". An empty
// text gives just "-", and characters outside 0 to 7 are left out.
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
  // A backslash and a drive colon also end the folder part: "C:a.txt" gives "a.txt".
  const qsizetype cut = std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
  return path.mid(cut + 1);
}

// One pass is not enough for longer runs: "a////b" first becomes "a//b" and only then "a/b".
QString TWizardForm::CollapseSlashes(QString path) {
  while (path.contains(QStringLiteral("//"))) path.replace(QStringLiteral("//"), QStringLiteral("/"));
  return path;
}

// Brings the whole form in line with the newly checked button. The previous direction is kept in
// CaptionTexts[27] as a button's object name. The bookmark button moves beside whichever path is
// remote, and the remote browse button works only when pickRemotePath is set.
void TWizardForm::DirectionChanged(QRadioButton* sender) {
  ApplyEnablingRules();
  const bool download = sender == RadioButton1;
  const bool sync = sender == RadioButton4;
  ComboBox4->setEnabled(sync);
  ComboBox4->setVisible(sync);
  if (sync) {
    ProposeSynchronizeOptions();
  } else {
    // Runs before the lines below, because they read the restored ticks of CheckBox1 and
    // CheckBox2.
    RestoreOptionsBeforeSynchronize();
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
  // Upload and synchronize both put the local path first, so only a change to or from download
  // swaps the boxes. An upload from "/home/a/x.txt" to "/pub/x.txt" becomes a download from
  // "/pub/x.txt" to "/home/a/x.txt". With no previous direction nothing is swapped.
  const bool wasDownload = last == QLatin1String("RadioButton1");
  const bool wasOther = last == QLatin1String("RadioButton3") || last == QLatin1String("RadioButton4");
  if ((download && wasOther) || (!download && wasDownload)) {
    const QString first = EditSource->text();
    EditSource->setText(EditDestination->text());
    EditDestination->setText(first);
  }
  // Must follow the comparison above, which still needs the old name.
  CaptionTexts[27] = sender->objectName();
  CheckBox18->setChecked(false);
  (download ? firstBrowse_ : secondBrowse_)->addWidget(ToolButton1);
  (download ? Button5 : Button4)->setEnabled(static_cast<bool>(pickRemotePath));
  (download ? Button4 : Button5)->setEnabled(true);
  MirrorModeRule();
  // A second pass is needed because CheckBox1 may have been enabled or disabled above, and
  // CheckBox6 and CheckBox8 depend on that.
  ApplyEnablingRules();
  const QStyle::StandardPixmap picture = download ? QStyle::SP_ArrowDown
                                         : sync   ? QStyle::SP_BrowserReload
                                                  : QStyle::SP_ArrowUp;
  Image2->setPixmap(style()->standardIcon(picture).pixmap(96, 96));
  UpdateNextForDirection();
}

// Replaces the options that do not apply to synchronizing with fixed values, after saving the
// user's own.
void TWizardForm::ProposeSynchronizeOptions() {
  // Saved only once: a second call while still synchronizing would otherwise store the forced
  // values over the user's.
  if (!beforeSynchronize_)
    beforeSynchronize_ =
        OptionsBeforeSynchronize{ComboBox3->currentIndex(), ComboBox6->currentIndex(), CheckBox1->isChecked(),
                                 CheckBox6->isChecked(),    CheckBox8->isChecked(),    CheckBox2->isChecked()};
  depthChosenForSynchronize_ = false;
  for (QCheckBox* c : {CheckBox1, CheckBox6, CheckBox8, CheckBox2}) {
    c->setChecked(false);
    c->setEnabled(false);
  }
  Edit3->setEnabled(false);
  Label19->setEnabled(false);
  ComboBox3->setCurrentIndex(1);
  // The comparison constants double as positions in this list, so the order of its entries must
  // match them.
  ComboBox6->setCurrentIndex(profiles::cmTimestamp);
  ComboBox6->setEnabled(false);
}

void TWizardForm::RestoreOptionsBeforeSynchronize() {
  // Nothing is saved when the change is between download and upload, so the current options stay.
  if (!beforeSynchronize_) return;
  const OptionsBeforeSynchronize before = *beforeSynchronize_;
  // Emptied so that the next change to synchronize saves the options afresh.
  beforeSynchronize_.reset();
  // A depth the user picked while synchronizing is a choice of theirs and stays.
  if (!depthChosenForSynchronize_) ComboBox3->setCurrentIndex(before.depth);
  ComboBox6->setCurrentIndex(before.comparison);
  // Restored before its two dependents: ApplyEnablingRules clears both whenever it runs with
  // CheckBox1 off.
  CheckBox1->setChecked(before.deleteSource);
  CheckBox6->setChecked(before.deleteSubfolders);
  CheckBox8->setChecked(before.noSizeCompare);
  CheckBox2->setChecked(before.permissions);
}

// Offers the deletion box only for the one-sided modes: position 1 deletes remote files, a later
// position local ones. At position 0, or outside synchronizing, the box is hidden.
void TWizardForm::MirrorModeRule() {
  const int mode = ComboBox4->currentIndex();
  // isVisibleTo asks whether the list would show along with the dialog. isVisible would be false
  // for as long as the dialog itself is not on screen.
  if (!ComboBox4->isVisibleTo(this) || mode <= 0) {
    CheckBox18->hide();
    return;
  }
  CheckBox18->setText(mode == 1 ? "Delete not associated remote files" : "Delete not associated local files");
  CheckBox18->show();
}

// Recomputes the states from scratch on each call and keeps no memory of the change that caused
// it, so one slot can serve many signals.
void TWizardForm::ApplyEnablingRules() {
  const bool sync = RadioButton4->isChecked();
  const bool download = RadioButton1->isChecked();
  // Both boxes refine the deletion of the source, so they lose their ticks together with it.
  if (!CheckBox1->isChecked()) {
    CheckBox6->setChecked(false);
    CheckBox8->setChecked(false);
  }
  // CheckBox1 must also be enabled, which it is not while synchronizing.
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
  // Positions 2 and 3 of the size filter are the ones that take a second size; its fields are
  // hidden for the others.
  const bool range = ComboBox9->currentIndex() == 2 || ComboBox9->currentIndex() == 3;
  for (QWidget* w : std::initializer_list<QWidget*>{Edit15, ComboBox11, Label27}) w->setVisible(range);
  Edit8->setEnabled(CheckBox11->isChecked());
  // At the first depth entry the exclusion of subfolders cannot be changed, but its tick is kept.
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
  // Setting the index emits the signal that leads back here. The nested call finds index 0 and
  // does not repeat the step, so it ends after one round.
  if (ComboBox7->currentIndex() < 0) ComboBox7->setCurrentIndex(0);
  const bool mail = ComboBox7->currentIndex() != profiles::emNever;
  for (QWidget* w : std::initializer_list<QWidget*>{Label13, Edit1, Label14, Edit2, Label15, Label16, Edit9, Button6})
    w->setEnabled(mail);
  // Without the openSmtpOptions callback the button stays disabled even when mail is on.
  Button7->setEnabled(mail && static_cast<bool>(openSmtpOptions));
  SetScriptBoxEnabled(SynEdit2, mail);
}

// The path boxes also change while another page is showing, for example when DirectionChanged
// swaps them on the first page. The page test keeps that from altering Next there.
void TWizardForm::UpdateNextForPaths() {
  if (pages->currentIndex() == 1)
    Button2->setEnabled(!EditSource->text().isEmpty() && !EditDestination->text().isEmpty());
}

void TWizardForm::UpdateNextForDirection() {
  if (pages->currentIndex() == 0) Button2->setEnabled(SelectedMode() >= 0);
}

void TWizardForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The setup below belongs to the first show only. Showing the dialog again keeps its page, texts
  // and choices.
  if (shown_) return;
  shown_ = true;
  ShowTextStarts(this);
  Label5->setText(CaptionTexts[4]);
  // A title set before the first show is kept.
  if (windowTitle().isEmpty()) setWindowTitle(CaptionTexts[1]);
  Button3->setText(CaptionTexts[17]);
  Button1->setText(CaptionTexts[15]);
  Button2->setText(CaptionTexts[16]);
  Button5->setText(CaptionTexts[19]);
  Button4->setText(CaptionTexts[19]);
  // With a direction already chosen, DirectionChanged has set these two labels and they must not
  // be overwritten.
  if (SelectedMode() < 0) {
    Label4->setText(CaptionTexts[32]);
    Label6->setText(CaptionTexts[33]);
  }
  Button3->hide();
  Button3->setEnabled(false);
  // A list without a selection reports -1; it falls back to its first entry so that the later
  // steps have a valid position.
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

// Rebuilds the menu from bookmarkSource. Without that callback, or with an empty list, the button
// is disabled. Each action captures its own copy of the bookmark text, since the loop variable is
// gone by the time it is clicked.
void TWizardForm::FillBookmarkMenu() {
  bookmarkMenu->clear();
  const QStringList marks = bookmarkSource ? bookmarkSource() : QStringList();
  for (const QString& mark : marks)
    connect(bookmarkMenu->addAction(mark), &QAction::triggered, this, [this, mark] { BookmarkItemClick(mark); });
  ToolButton1->setEnabled(!marks.isEmpty());
}

void TWizardForm::ShowPage(int index) {
  pages->setCurrentIndex(index);
  // The last page shows the Finish caption, the others Next.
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
      // Computed here because UpdateNextForPaths ignores changes made while another page was
      // showing.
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
      // Rebuilt on each visit, so changes made after going back appear in it.
      BuildSummary();
      Button2->setEnabled(true);
      break;
    default: break;
  }
}

void TWizardForm::Next() {
  if (!Button2->isEnabled()) return;
  const int page = pages->currentIndex();
  // A page that fails its check stays open. Going forward only through here is what lets Finish
  // accept without checking again.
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
  // Comes before ShowPage, which may disable Next again when the page it opens is incomplete.
  Button2->setEnabled(true);
  ShowPage(page - 1);
  Button3->setVisible(page - 1 > 0);
  Button3->setEnabled(page - 1 > 0);
}

void TWizardForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter means Next, and only while Next can be pressed.
    if (Button2->isEnabled()) Next();
    // Accepted even while Next is disabled; otherwise QDialog would handle Enter itself and could
    // press a default button.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Rewrites the summary from the controls. The first six rows must already exist and are reused,
// while the later ones are removed and added again for the options that are switched on.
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
  // The text is also set as a tooltip, so it can be read in full when the column is too narrow.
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
    // The same two positions as in ApplyEnablingRules; for the others the hidden second size is
    // left out.
    if (ComboBox9->currentIndex() == 2 || ComboBox9->currentIndex() == 3)
      text += " " + Label27->text() + " " + Edit15->text() + " " + ComboBox11->currentText();
    add(text);
  }
  if (CheckBox11->isChecked()) add(caption(CheckBox11->text()) + ": " + Edit8->text());
  if (CheckBox7->isChecked()) add(caption(CheckBox7->text()) + ": " + Edit6->text() + " " + Edit7->text());
  if (CheckBox10->isChecked()) add(CheckBox10->text());
  // Listed only when a one-sided synchronization is chosen, the same condition under which
  // MirrorModeRule shows the box.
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
    // Outside downloads the picked path is used as a folder, and the current file name or mask is
    // put behind it.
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

// The box keeps its text unless the picker returns true, so cancelling loses nothing.
void TWizardForm::PickProgram(QLineEdit* box) {
  QString file;
  // Programs on this system have no fixed extension: the picker lists any file.
  if (ExecuteFileDialog(this, QString(), "Any file (*)|*", QString(), "Open file...", file, true, false, true))
    box->setText(file);
}

}  // namespace desktop::editor
