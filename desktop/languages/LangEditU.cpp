/*
 * Runs the language file editor, a window that lists the texts of a language file and edits them
 * one at a time. WorkDocument holds the tree being edited and ReferenceDocument the built-in
 * English one. RebuildList turns the first into rows and ties each row to its XML element through
 * RowElements, so it has to run whenever WorkDocument is replaced. Translate writes an edit into
 * the tree and sets Modified; ConfirmDiscard guards New, Open and closing. Edits set aside by
 * KeepEdits are offered at a later start, and RecoveredFrom names their copy until they are saved
 * or discarded.
 */
#include "desktop/languages/LangEditU.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "QuilVersion.h"
#include "desktop/languages/EditLangTextU.h"
#include "desktop/languages/LanguageFile.h"
#include "desktop/languages/RecoveredEdits.h"
#include "desktop/shell/DialogHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "quil_builtin.h"

namespace {

constexpr const char* kEditorTitle = "Quillbeck Language file Editor";
constexpr const char* kLanguageFilter = "Quillbeck language file (*.lng)|*.lng";

// Form rows and text rows get an icon in AddRow; blank rows get none and only space the list out.
enum RowImage { kFormRow, kTextRow, kBlankRow };

// Takes the element's first text child, so an element without text gives an empty string.
QString TextOf(pugi::xml_node element) { return QString::fromUtf8(element.child_value()); }

// The selected row keeps the active selection colours when the list is not focused, and every row
// gets a grid line below it.
class RowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The option is const, so the colours are changed in a copy: the inactive group takes the
    // active group's two selection colours, and the base class then paints as if the list had the
    // focus.
    QStyleOptionViewItem look(option);
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
      look.palette.setColor(QPalette::Inactive, role, option.palette.color(QPalette::Active, role));
    QStyledItemDelegate::paint(painter, look, index);
    // The view paints its other rows with the same painter, so the pen is put back afterwards.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }
};

}  // namespace

// The order matters: NewDocument uses the list, the note and the caption that BuildWindow sets up.
TLangEdit::TLangEdit(QWidget* parent) : QMainWindow(parent) {
  setObjectName("LangEdit");
  BuildWindow();
  ResolveDataFolder();
  // Empty documents stand in first, because NewDocument returns without replacing them when the
  // built-in text does not parse, and later code dereferences both pointers.
  WorkDocument = std::make_unique<pugi::xml_document>();
  ReferenceDocument = std::make_unique<pugi::xml_document>();
  ToolButton3->setEnabled(false);
  NewDocument();
  // The first row is a form's name, not a text, so RowSelected runs here and leaves the Translate
  // commands disabled.
  if (ListView1->topLevelItemCount() > 0) ListView1->setCurrentItem(ListView1->topLevelItem(0));
  ListView1->setFocus();
}

TLangEdit::~TLangEdit() = default;

void TLangEdit::BuildWindow() {
  const QStyle* look = style();
  auto command = [this](QAction* action, const char* name, void (TLangEdit::*run)()) {
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, run);
    return action;
  };
  // Save and SaveAs return whether the file was written, so their member pointer type differs from
  // that of the other commands. ConfirmDiscard needs that result; a click drops it.
  auto saveCommand = [this](QAction* action, const char* name, bool (TLangEdit::*run)()) {
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, run] { (this->*run)(); });
    return action;
  };

  ToolBar1 = addToolBar("Tools");
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setMovable(false);
  ToolButton1 = command(new QAction(look->standardIcon(QStyle::SP_FileIcon), "New", this), "ToolButton1",
                        &TLangEdit::NewDocument);
  ToolButton1->setToolTip("Create ( Ctrl+N )");
  ToolButton2 = command(new QAction(look->standardIcon(QStyle::SP_DialogOpenButton), "Open", this), "ToolButton2",
                        &TLangEdit::OpenDocument);
  ToolButton2->setToolTip("Open ( Ctrl+O )");
  ToolButton3 = saveCommand(new QAction(look->standardIcon(QStyle::SP_DialogSaveButton), "Save", this), "ToolButton3",
                            &TLangEdit::Save);
  ToolButton3->setToolTip("Save ( Ctrl+S )");
  ToolButton5 = command(new QAction(look->standardIcon(QStyle::SP_FileDialogDetailedView), "Translate", this),
                        "ToolButton5", &TLangEdit::Translate);
  ToolButton5->setToolTip("Translate ( Ctrl+E )");
  ToolButton6 = command(new QAction(look->standardIcon(QStyle::SP_FileDialogListView), "Dump captions", this),
                        "ToolButton6", &TLangEdit::DumpCaptions);
  ToolBar1->addAction(ToolButton1);
  ToolBar1->addAction(ToolButton2);
  ToolBar1->addAction(ToolButton3);
  ToolBar1->addSeparator();
  ToolBar1->addAction(ToolButton5);
  ToolBar1->addAction(ToolButton6);
  ToolBar1->addSeparator();
  CheckBox1 = new QCheckBox("Formatted output", ToolBar1);
  CheckBox1->setObjectName("CheckBox1");
  ToolBar1->addWidget(CheckBox1);

  // The menu items run the commands whether or not the matching tool button is enabled.
  QMenu* file = menuBar()->addMenu("&File");
  file->setObjectName("FileMenu");
  NewItem = command(file->addAction("&New"), "NewItem", &TLangEdit::NewDocument);
  // Shortcuts are set on the menu actions only, though the tool tips name them too: Qt treats a
  // key held by two enabled actions of one window as ambiguous and triggers neither.
  NewItem->setShortcut(QKeySequence("Ctrl+N"));
  OpenItem = command(file->addAction("&Open..."), "OpenItem", &TLangEdit::OpenDocument);
  OpenItem->setShortcut(QKeySequence("Ctrl+O"));
  SaveItem = saveCommand(file->addAction("&Save"), "SaveItem", &TLangEdit::Save);
  SaveItem->setShortcut(QKeySequence("Ctrl+S"));
  SaveAsItem = saveCommand(file->addAction("Save &As..."), "SaveAsItem", &TLangEdit::SaveAs);
  file->addSeparator();
  ExitItem = file->addAction("E&xit");
  ExitItem->setObjectName("ExitItem");
  connect(ExitItem, &QAction::triggered, this, &QWidget::close);
  TranslateItem = command(menuBar()->addAction("&Translate..."), "TranslateItem", &TLangEdit::Translate);
  TranslateItem->setShortcut(QKeySequence("Ctrl+E"));
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("HelpMenu");
  HelpItem = command(help->addAction("Language Edit &Help"), "HelpItem", &TLangEdit::ShowHelp);
  help->addSeparator();
  AboutItem = command(help->addAction("&About..."), "AboutItem", &TLangEdit::ShowAbout);

  ListView1 = new QTreeWidget;
  ListView1->setObjectName("ListView1");
  ListView1->setColumnCount(1);
  ListView1->setHeaderHidden(true);
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setTextElideMode(Qt::ElideRight);
  // The view does not take ownership of a delegate, so the list is also made its parent.
  ListView1->setItemDelegate(new RowDelegate(ListView1));
  ListView1->setAccessibleName("Texts");
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TLangEdit::RowSelected);
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { Translate(); });

  // The note only shows the selected text: it never takes the focus, the list keeps it.
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->viewport()->setCursor(Qt::ArrowCursor);
  Memo1->setFixedHeight(76);
  QPalette tip = Memo1->palette();
  tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
  tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
  Memo1->setPalette(tip);
  Memo1->setAccessibleName("Selected text");

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(ListView1, 1);
  layout->addWidget(Memo1);
  setCentralWidget(central);
  statusBar()->setObjectName("StatusBar1");

  // The bars are added on top of 421 pixels meant for the list and the note. The note takes 76 and
  // the spacing 2, which leaves about 343 for the list.
  resize(746, 421 + menuBar()->sizeHint().height() + ToolBar1->sizeHint().height() + statusBar()->sizeHint().height());
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The folder of the language files the desktop program reads: the user's own, also in service mode.
void TLangEdit::ResolveDataFolder() {
  const std::string folder = platform::UserDataFolder();
  platform::CreateFolders(folder, 0700);
  DataFolder = QString::fromStdString(folder);
}

// Only the title says default.lng for an empty name; FileName itself stays empty, which is how
// Save knows that it has to ask for a path.
void TLangEdit::SetCaption(const QString& fileName) {
  setWindowTitle(QString(kEditorTitle) + " - " + (fileName.isEmpty() ? QString("default.lng") : fileName));
}

// True means that the caller may replace the document or close the window. Without changes it
// returns at once and touches nothing. Cancel, or a Yes whose save does not succeed, returns false
// with the edits, Modified and FileName as they were.
bool TLangEdit::ConfirmDiscard() {
  if (!Modified) return true;
  const int answer = desktop::TaskMessageBox(this, desktop::kProductTitle, "Do you want to save the changes?",
                                             kEditorTitle, desktop::MB_YESNOCANCEL | desktop::MB_ICONQUESTION);
  if (answer == desktop::IDCANCEL) return false;
  // A save that is cancelled or fails keeps the edits, and whatever asked waits.
  if (answer == desktop::IDYES && !Save()) return false;
  // After No this settles the recovery copy the discarded edits came from. After Yes, Save has
  // done so already and RecoveredFrom is empty, so the call does nothing.
  EditsSettled();
  Modified = false;
  FileName.clear();
  return true;
}

void TLangEdit::NewDocument() {
  if (!ConfirmDiscard()) return;
  FileName.clear();
  SetCaption(FileName);
  const std::string_view english = quil_builtin::Find("English.lng");
  Memo1->clear();
  // The English text is parsed twice because Translate changes WorkDocument in place, while
  // ReferenceDocument must keep the original wording. Both go into local documents first, so a
  // failed parse leaves the old trees, and the rows that point into them, intact.
  auto work = std::make_unique<pugi::xml_document>();
  auto reference = std::make_unique<pugi::xml_document>();
  if (!languages::ParseLanguageDocument(english, *work) || !languages::ParseLanguageDocument(english, *reference))
    return;
  // This frees the old tree, and the handles in RowElements are stale until RebuildList has run.
  // Nothing may look up a row in between.
  WorkDocument = std::move(work);
  ReferenceDocument = std::move(reference);
  // The version element that ends the English file is not offered for a new translation.
  RebuildList(false);
}

void TLangEdit::OpenDocument() {
  if (!ConfirmDiscard()) return;
  QString path;
  // Any file too: a language file kept under another name is opened as well (its contents are checked).
  if (!desktop::ExecuteFileDialog(this, "lng", "Language file|*.lng|Any file (*.*)|*", DataFolder,
                                  "Open language file...", path, true, false, true))
    return;
  Memo1->clear();
  // Completed on disk first, so the rows of keys it lacked show their English texts.
  std::string error;
  languages::UpdateResult update = languages::UpdateLanguageFile(path.toStdString());
  // Parsed into a document of its own, so a file that cannot be read or parsed leaves the current
  // tree and its rows in place.
  auto document = std::make_unique<pugi::xml_document>();
  if (update.status != languages::UpdateStatus::kFailed) {
    const std::optional<std::string> bytes = platform::ReadWholeFile(path.toStdString(), &error);
    if (!bytes || !languages::ParseLanguageDocument(*bytes, *document, &error))
      update = {languages::UpdateStatus::kFailed, path.toStdString() + ": " + error};
  }
  // Failures of the update, the read and the parse all arrive here as kFailed, so one message box
  // serves the three.
  if (update.status == languages::UpdateStatus::kFailed) {
    desktop::TaskMessageBox(this, desktop::kProductTitle, "The language file was not opened.",
                            QString::fromStdString(update.error), desktop::MB_OK | desktop::MB_ICONERROR);
    return;
  }
  // ReferenceDocument is not touched: an opened file is still compared with the built-in English
  // texts.
  WorkDocument = std::move(document);
  FileName = path;
  SetCaption(FileName);
  RebuildList(true);
}

// Appends one list item and one RowElements entry together. The two must stay the same length and
// in the same order, since RowSelected and Translate use an item's index to find its element. Form
// and blank rows pass no element, and their entry tests false.
void TLangEdit::AddRow(const QString& caption, int image, pugi::xml_node element) {
  auto* item = new QTreeWidgetItem(ListView1, QStringList(caption));
  if (image == kFormRow) item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
  if (image == kTextRow) item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
  RowElements.push_back(element);
}

// Each form gives its name, a blank row and its texts, with a blank row between forms. Two forms
// with 2 and 1 texts make 4 rows (name, blank, text, text) and then 4 more (blank, name, blank,
// text), 8 in all.
void TLangEdit::RebuildList(bool withLastForm) {
  ListView1->setUpdatesEnabled(false);
  // Clearing a list with a selected row can call RowSelected while RowElements still holds handles
  // into the previous tree; its check for an empty selection returns before they are used.
  ListView1->clear();
  RowElements.clear();
  std::vector<pugi::xml_node> forms;
  // Comments and other nodes that are not elements are skipped here and among the keys below.
  for (pugi::xml_node form : WorkDocument->document_element().children())
    if (form.type() == pugi::node_element) forms.push_back(form);
  // The last form is only left out of the rows. It stays in WorkDocument and is written with the
  // rest on saving.
  if (!withLastForm && !forms.empty()) forms.pop_back();
  for (size_t i = 0; i < forms.size(); ++i) {
    if (i > 0) AddRow(QString(), kBlankRow);
    AddRow(QString::fromUtf8(forms[i].name()), kFormRow);
    AddRow(QString(), kBlankRow);
    for (pugi::xml_node key : forms[i].children())
      if (key.type() == pugi::node_element) AddRow(TextOf(key), kTextRow, key);
  }
  ListView1->setUpdatesEnabled(true);
}

void TLangEdit::RowSelected() {
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  if (selected.isEmpty()) return;
  Memo1->clear();
  const pugi::xml_node element = RowElements[ListView1->indexOfTopLevelItem(selected.front())];
  if (element) Memo1->setPlainText(TextOf(element));
  // The element decides: on a form name or a blank row both commands go off, and Ctrl+E with them,
  // since the shortcut belongs to the menu item.
  ToolButton5->setEnabled(bool(element));
  TranslateItem->setEnabled(bool(element));
}

// A double click comes here on any row, whatever the state of the Translate commands, so the
// selection and the element are checked again.
void TLangEdit::Translate() {
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  if (selected.isEmpty()) return;
  Memo1->clear();
  QTreeWidgetItem* row = selected.front();
  pugi::xml_node element = RowElements[ListView1->indexOfTopLevelItem(row)];
  if (!element) return;
  Memo1->setPlainText(TextOf(element));

  TEditTexfForm dialog(this);
  // Matched by the key's name alone. A key that the English document lacks is edited with an empty
  // reference pane.
  const pugi::xml_node english = languages::FindElement(ReferenceDocument->document_element(), element.name());
  dialog.SetTexts(english ? TextOf(english) : QString(), TextOf(element));
  if (dialog.exec() != QDialog::Accepted) return;

  // The row's own element, even where a file holds a key twice.
  const QByteArray text = languages::LineBreaksToEscapes(dialog.Text()).toUtf8();
  while (element.first_child()) element.remove_child(element.first_child());
  // The old children are gone by now, so this text is the only one TextOf can find. An emptied
  // translation adds no child and leaves the element in place without text.
  if (!text.isEmpty()) element.append_child(pugi::node_pcdata).set_value(text.constData());
  // Read back from the element, so the row shows the text as stored: two lines typed in the dialog
  // appear as one, with a visible \n between them.
  row->setText(0, TextOf(element));
  Memo1->setPlainText(TextOf(element));
  ToolButton3->setEnabled(true);
  Modified = true;
}

// A save path from the dialog, always ending in ".lng" (the program reads no other language file).
bool TLangEdit::AskSavePath(QString& path) {
  // Returns false when the dialog is cancelled or the user refuses to replace a file; path is then
  // not to be used.
  if (!desktop::ExecuteFileDialog(this, "lng", kLanguageFilter, DataFolder, QString(), path, false, true, false))
    return false;
  // The comparison is case-sensitive: "german" becomes "german.lng", and "german.LNG" becomes
  // "german.LNG.lng".
  if (path.endsWith(".lng")) return true;
  path += ".lng";
  // The dialog asked about the name the user typed; the name with the suffix is asked about here.
  if (!QFileInfo::exists(path)) return true;
  return desktop::TaskMessageBox(this, desktop::kProductTitle, path + " already exists.\nDo you want to replace it?",
                                 kEditorTitle, desktop::MB_YESNO | desktop::MB_ICONWARNING) == desktop::IDYES;
}

// Reports a failure to the user itself, so callers just pass the false on. It leaves FileName and
// Modified alone; callers update them only after a successful write.
bool TLangEdit::WriteDocument(const QString& path, bool indented) {
  std::string error;
  if (platform::WriteFileAtomic(path.toStdString(), languages::SerializeLanguageDocument(*WorkDocument, indented),
                                &error))
    return true;
  desktop::TaskMessageBox(this, desktop::kProductTitle, "The language file was not saved.",
                          QString::fromStdString(error), desktop::MB_OK | desktop::MB_ICONERROR);
  return false;
}

// Run only after the write succeeded. From here on Save writes to this path without asking.
void TLangEdit::DocumentSaved(const QString& path) {
  FileName = path;
  SetCaption(FileName);
  Modified = false;
  EditsSettled();
}

// Call this only once the edits are written or given up, because the recovery copy may be the one
// place on disk that holds them. Passing true sets this apart from a declined copy, which passes
// false and stays on disk.
void TLangEdit::EditsSettled() {
  if (RecoveredFrom.isEmpty()) return;
  languages::ForgetRecoveredEdit(DataFolder, RecoveredFrom, true);
  RecoveredFrom.clear();
}

// True only if the file was written, which ConfirmDiscard relies on before it lets the document
// go. With a known FileName no question is asked; otherwise the user picks a path, and that path
// becomes FileName.
bool TLangEdit::Save() {
  const bool indented = CheckBox1->isChecked();
  if (!FileName.isEmpty()) {
    if (!WriteDocument(FileName, indented)) return false;
    Modified = false;
    EditsSettled();
    return true;
  }
  QString path;
  if (!AskSavePath(path) || !WriteDocument(path, indented)) return false;
  DocumentSaved(path);
  return true;
}

bool TLangEdit::SaveAs() {
  QString path;
  if (!AskSavePath(path) || !WriteDocument(path, false)) return false;
  DocumentSaved(path);
  return true;
}

void TLangEdit::ShowHelp() {
  if (desktop::OpenHelpPage(QStringLiteral("multilang.htm"))) return;
  desktop::TaskMessageBox(this, desktop::kProductTitle, "Helpfile not found or corrupted !.", "Error",
                          desktop::MB_OK | desktop::MB_ICONERROR);
}

void TLangEdit::ShowAbout() {
  // The function is optional. When none was set, a plain box with the version takes its place.
  if (ShowAboutBox) {
    ShowAboutBox(this);
    return;
  }
  desktop::TaskMessageBox(this, desktop::kProductTitle, kEditorTitle, QString("Version ") + QUIL_VERSION_STRING,
                          desktop::MB_OK | desktop::MB_ICONINFORMATION);
}

// The captions of all rows, one per line, for checking a translation outside the editor.
void TLangEdit::DumpCaptions() {
  QString path;
  if (!desktop::ExecuteFileDialog(this, "txt", "Text file|*.txt", DataFolder, "Dump captions", path, false, true,
                                  false))
    return;
  QByteArray lines;
  // Taken from the rows, not the document: form names are included, blank rows become empty lines,
  // and a last form left out of the list is missing here too.
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) lines += ListView1->topLevelItem(i)->text(0).toUtf8() + '\n';
  std::string error;
  if (!platform::WriteFileAtomic(path.toStdString(), std::string_view(lines.constData(), lines.size()), &error))
    desktop::TaskMessageBox(this, desktop::kProductTitle, "The captions were not written.",
                            QString::fromStdString(error), desktop::MB_OK | desktop::MB_ICONERROR);
}

// Sets unsaved edits aside without asking the user. An empty result means either that there was
// nothing to keep or that the copy failed.
QString TLangEdit::KeepEdits(std::string* error) {
  if (!Modified || !WorkDocument) return {};
  const QString copy =
      languages::KeepRecoveryCopy(DataFolder, FileName, RecoveredFrom,
                                  languages::SerializeLanguageDocument(*WorkDocument, CheckBox1->isChecked()), error);
  // With a copy made, a later close does not ask about these edits. If the copy failed, Modified
  // stays set and ConfirmDiscard still asks.
  if (!copy.isEmpty()) Modified = false;
  return copy;
}

void TLangEdit::OfferRecoveredEdits() {
  for (const languages::RecoveredEdit& edit : languages::ListRecoveredEdits(DataFolder)) {
    const QString of = edit.original.isEmpty() ? QStringLiteral("a new language file") : edit.original;
    const int answer = desktop::TaskMessageBox(
        this, desktop::kProductTitle,
        QStringLiteral("The editor was ended before the changes to %1 were saved; they were kept in %2.\n"
                       "Do you want to open them?")
            .arg(of, edit.copy),
        QStringLiteral("No leaves the copy where it is and does not offer it again."),
        desktop::MB_YESNO | desktop::MB_ICONQUESTION);
    // The window holds one document, so the loop ends at the first copy that opens. That copy is
    // not forgotten yet, which is left to EditsSettled, and the entries after it are not touched.
    if (answer == desktop::IDYES && OpenRecoveredEdit(edit.copy, edit.original)) return;
    // Declined, or a copy that cannot be read (the box named it): it stays on disk, not asked again.
    languages::ForgetRecoveredEdit(DataFolder, edit.copy, false);
  }
}

// Replaces the document without calling ConfirmDiscard, so it must run while the window holds no
// unsaved edits. On failure it changes nothing and returns false.
bool TLangEdit::OpenRecoveredEdit(const QString& copy, const QString& original) {
  std::string error;
  const std::optional<std::string> bytes = platform::ReadWholeFile(copy.toStdString(), &error);
  auto document = std::make_unique<pugi::xml_document>();
  if (!bytes || !languages::ParseLanguageDocument(*bytes, *document, &error)) {
    desktop::TaskMessageBox(this, desktop::kProductTitle, QStringLiteral("The kept changes were not opened."),
                            copy + QStringLiteral(": ") + QString::fromStdString(error),
                            desktop::MB_OK | desktop::MB_ICONERROR);
    return false;
  }
  Memo1->clear();
  WorkDocument = std::move(document);
  // The file the edits belong to, not the copy: Save writes them back there, or asks for a path
  // when they came from a new document.
  FileName = original;
  SetCaption(FileName);
  // As New and Open show them: a new document without the version element, a file with it.
  RebuildList(!original.isEmpty());
  RecoveredFrom = copy;
  // The edits have not reached their own file yet, so closing has to ask about them.
  Modified = true;
  ToolButton3->setEnabled(true);
  return true;
}

// The Exit item closes the window as well, so it passes through the same question. Ignoring the
// event keeps the window open.
void TLangEdit::closeEvent(QCloseEvent* event) {
  if (ConfirmDiscard())
    event->accept();
  else
    event->ignore();
}

namespace languages {

QString LineBreaksToEscapes(QString text) {
  // The pair has to go first. Were the single newline replaced before it, "a\r\nb" would keep a
  // stray carriage return in front of the escape.
  text.replace("\r\n", "\\n");
  text.replace('\n', "\\n");
  return text;
}

int RunLanguageEditor(int argc, char** argv, std::function<void(QWidget* owner)> showAboutBox,
                      const std::function<void(TLangEdit&)>& started) {
  // Made before the editor, since Qt needs the application object before any widget, and so
  // destroyed after it.
  QApplication app(argc, argv);
  // The window's caption names the editor already; no display name is added to it.
  QApplication::setApplicationName(QStringLiteral("Quillbeck"));
  TLangEdit editor;
  editor.SetAboutBox(std::move(showAboutBox));
  editor.show();
  // Queued, so the questions come once the event loop runs and the window is there to own them.
  // The started callback below is called before that.
  QTimer::singleShot(0, &editor, [&editor] { editor.OfferRecoveredEdits(); });
  if (started) started(editor);
  app.exec();
  return 0;
}

}  // namespace languages
