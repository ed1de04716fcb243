#include "desktop/explorer/FileEditorU.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QStatusBar>
#include <QToolBar>

#include "desktop/main/DialogHelpers.h"

namespace desktop {
namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

constexpr TranslationRow kRows[] = {
    {"S1337", TextTarget::Caption, "File1"},      {"S1338", TextTarget::Caption, "New1"},
    {"S1339", TextTarget::Caption, "Open1"},      {"S1340", TextTarget::Caption, "Save1"},
    {"S1341", TextTarget::Caption, "SaveAs1"},    {"S1342", TextTarget::Caption, "Print1"},
    {"S1343", TextTarget::Caption, "Exit1"},      {"S1344", TextTarget::Caption, "onserver1"},
    {"S1345", TextTarget::Caption, "onlocal1"},   {"S1346", TextTarget::Caption, "Edit1"},
    {"S1347", TextTarget::Caption, "Undo1"},      {"S1348", TextTarget::Caption, "Cut1"},
    {"S1349", TextTarget::Caption, "Copy1"},      {"S1350", TextTarget::Caption, "Paste1"},
    {"S1351", TextTarget::Caption, "Delete1"},    {"S1352", TextTarget::Caption, "Find1"},
    {"S1353", TextTarget::Caption, "Findnext1"},  {"S1354", TextTarget::Caption, "Replace1"},
    {"S1355", TextTarget::Slot},                  {"S1356", TextTarget::Slot},
    {"S1357", TextTarget::Caption, "SelectAll1"}, {"S1396", TextTarget::Caption, "Undo11"},
    {"S1397", TextTarget::Caption, "Cut11"},      {"S1398", TextTarget::Caption, "Copy11"},
    {"S1399", TextTarget::Caption, "Paste11"},    {"S1400", TextTarget::Caption, "Delete11"},
    {"S1401", TextTarget::Caption, "SelectAll11"},
};

// Bytes that read as UTF-8 and write back the same.
bool IsValidUtf8(const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

QAction* MakeAction(QObject* parent, const char* name, const QString& text) {
  auto* action = new QAction(text, parent);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

TFileEditor::TFileEditor(QWidget* owner) : QMainWindow(owner, Qt::Window) {
  setObjectName(QStringLiteral("FileEditor"));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(937, 605);

  SE1 = new QsciScintilla(this);
  SE1->setObjectName(QStringLiteral("SE1"));
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  SE1->setFont(font);
  SE1->setMarginType(0, QsciScintilla::NumberMargin);
  SE1->setMarginsFont(font);
  SE1->setMarginWidth(0, QStringLiteral("00000"));
  SE1->setCaretLineVisible(true);
  SE1->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(SE1);

  // File and Edit menus.
  File1 = MakeAction(this, "File1", QStringLiteral("File"));
  New1 = MakeAction(this, "New1", QStringLiteral("New"));
  Open1 = MakeAction(this, "Open1", QStringLiteral("Open"));
  Save1 = MakeAction(this, "Save1", QStringLiteral("Save"));
  SaveAs1 = MakeAction(this, "SaveAs1", QStringLiteral("Save as..."));
  onserver1 = MakeAction(this, "onserver1", QStringLiteral("on server"));
  onlocal1 = MakeAction(this, "onlocal1", QStringLiteral("on local"));
  Print1 = MakeAction(this, "Print1", QStringLiteral("Print..."));
  Exit1 = MakeAction(this, "Exit1", QStringLiteral("Exit"));
  Edit1 = MakeAction(this, "Edit1", QStringLiteral("Edit"));
  Undo1 = MakeAction(this, "Undo1", QStringLiteral("Undo"));
  Cut1 = MakeAction(this, "Cut1", QStringLiteral("Cut"));
  Copy1 = MakeAction(this, "Copy1", QStringLiteral("Copy"));
  Paste1 = MakeAction(this, "Paste1", QStringLiteral("Paste"));
  Delete1 = MakeAction(this, "Delete1", QStringLiteral("Delete"));
  Find1 = MakeAction(this, "Find1", QStringLiteral("Find..."));
  Findnext1 = MakeAction(this, "Findnext1", QStringLiteral("Find next..."));
  Replace1 = MakeAction(this, "Replace1", QStringLiteral("Replace..."));
  SelectAll1 = MakeAction(this, "SelectAll1", QStringLiteral("Select all"));
  Save1->setShortcut(QKeySequence::Save);

  auto* fileMenu = new QMenu(this);
  File1->setMenu(fileMenu);
  fileMenu->addActions({New1, Open1, Save1, SaveAs1});
  auto* saveAsMenu = new QMenu(this);
  saveAsMenu->addActions({onserver1, onlocal1});
  SaveAs1->setMenu(saveAsMenu);
  fileMenu->addSeparator();
  fileMenu->addAction(Print1);
  fileMenu->addSeparator();
  fileMenu->addAction(Exit1);
  auto* editMenu = new QMenu(this);
  Edit1->setMenu(editMenu);
  editMenu->addAction(Undo1);
  editMenu->addSeparator();
  editMenu->addActions({Cut1, Copy1, Paste1, Delete1});
  editMenu->addSeparator();
  editMenu->addActions({Find1, Findnext1, Replace1});
  editMenu->addSeparator();
  editMenu->addAction(SelectAll1);
  menuBar()->addAction(File1);
  menuBar()->addAction(Edit1);

  // Context menu of the memo.
  Undo11 = MakeAction(this, "Undo11", QStringLiteral("Undo"));
  Cut11 = MakeAction(this, "Cut11", QStringLiteral("Cut"));
  Copy11 = MakeAction(this, "Copy11", QStringLiteral("Copy"));
  Paste11 = MakeAction(this, "Paste11", QStringLiteral("Paste"));
  Delete11 = MakeAction(this, "Delete11", QStringLiteral("Delete"));
  SelectAll11 = MakeAction(this, "SelectAll11", QStringLiteral("Select All"));
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  popup->addAction(Undo11);
  popup->addSeparator();
  popup->addActions({Cut11, Copy11, Paste11, Delete11});
  popup->addSeparator();
  popup->addAction(SelectAll11);
  connect(SE1, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& at) {
    const bool selection = SE1->hasSelectedText();
    Undo11->setEnabled(SE1->isUndoAvailable());
    Paste11->setEnabled(SE1->SendScintilla(QsciScintillaBase::SCI_CANPASTE) != 0);
    Cut11->setEnabled(selection);
    Copy11->setEnabled(selection);
    Delete11->setEnabled(selection);
    SelectAll11->setEnabled(SE1->lines() > 0);
    popup->popup(SE1->mapToGlobal(at));
  });

  // Toolbar: icon buttons without captions.
  ToolBar1 = addToolBar(QString());
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  auto tool = [this](const char* name, const char* icon, const QString& tip) {
    QAction* action = MakeAction(this, name, tip);
    action->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    ToolBar1->addAction(action);
    return action;
  };
  ToolButton1 = tool("ToolButton1", "document-new", QStringLiteral("New"));
  ToolButton2 = tool("ToolButton2", "document-open", QStringLiteral("Open"));
  ToolButton3 = tool("ToolButton3", "document-save", QStringLiteral("Save"));
  ToolBar1->addSeparator();
  ToolButton15 = tool("ToolButton15", "document-print", QStringLiteral("Print"));
  ToolBar1->addSeparator();
  ToolButton5 = tool("ToolButton5", "edit-cut", QStringLiteral("Cut"));
  ToolButton6 = tool("ToolButton6", "edit-copy", QStringLiteral("Copy"));
  ToolButton7 = tool("ToolButton7", "edit-paste", QStringLiteral("Paste"));
  ToolBar1->addSeparator();
  ToolButton9 = tool("ToolButton9", "edit-undo", QStringLiteral("Undo"));
  ToolBar1->addSeparator();
  ToolButton11 = tool("ToolButton11", "edit-find", QStringLiteral("Find"));
  ToolButton12 = tool("ToolButton12", "go-down", QStringLiteral("Find next"));
  ToolButton13 = tool("ToolButton13", "edit-find-replace", QStringLiteral("Replace"));

  StatusBar1 = statusBar();
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

  // Commands.
  for (QAction* placeholder : {ToolButton1, ToolButton2, ToolButton11, ToolButton12, ToolButton13, ToolButton15, New1,
                               Open1, Print1, Find1, Findnext1, Replace1, onserver1, onlocal1})
    connect(placeholder, &QAction::triggered, this, &TFileEditor::ComingSoon);
  connect(ToolButton3, &QAction::triggered, this, [this] { Save(); });
  connect(Save1, &QAction::triggered, this, [this] { Save(); });
  connect(Exit1, &QAction::triggered, this, &QWidget::close);
  auto undo = [this] {
    SE1->undo();
    UpdateUndo();
  };
  for (QAction* a : {ToolButton9, Undo1, Undo11}) connect(a, &QAction::triggered, this, undo);
  for (QAction* a : {ToolButton5, Cut1, Cut11}) connect(a, &QAction::triggered, SE1, &QsciScintilla::cut);
  for (QAction* a : {ToolButton6, Copy1, Copy11}) connect(a, &QAction::triggered, SE1, &QsciScintilla::copy);
  for (QAction* a : {ToolButton7, Paste1, Paste11}) connect(a, &QAction::triggered, SE1, &QsciScintilla::paste);
  for (QAction* a : {Delete1, Delete11}) connect(a, &QAction::triggered, SE1, &QsciScintilla::removeSelectedText);
  for (QAction* a : {SelectAll1, SelectAll11}) connect(a, &QAction::triggered, SE1, [this] { SE1->selectAll(true); });
  connect(SE1, &QsciScintilla::textChanged, this, &TFileEditor::TextChanged);
}

std::span<const TranslationRow> TFileEditor::TranslationTable() { return kRows; }

void TFileEditor::Translate(const QString& languageFile) {
  if (languageFile.isEmpty()) return;  // the designed English texts stay
  TextSlots texts;
  TranslateForm(this, languageFile, QStringLiteral("fileeditor"), kRows, &texts);
  if (texts.contains(QStringLiteral("S1355"))) SaveQuestionText = texts.value(QStringLiteral("S1355"));
  if (texts.contains(QStringLiteral("S1356"))) SaveQuestionDetail = texts.value(QStringLiteral("S1356"));
  // The toolbar's buttons have no texts of their own: their tips (and their captions where the
  // desktop has no icon) follow the menu items of the same commands.
  const std::pair<QAction*, QAction*> same[] = {
      {ToolButton1, New1},  {ToolButton2, Open1},  {ToolButton3, Save1},      {ToolButton15, Print1},
      {ToolButton5, Cut1},  {ToolButton6, Copy1},  {ToolButton7, Paste1},     {ToolButton9, Undo1},
      {ToolButton11, Find1}, {ToolButton12, Findnext1}, {ToolButton13, Replace1}};
  for (const auto& [tool, menu] : same) {
    QString text = menu->text();
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    tool->setText(text);
    tool->setToolTip(text);
  }
}

bool TFileEditor::LoadFile() {
  QFile file(LocalFileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = file.readAll();
  bom_.clear();
  if (bytes.startsWith(kUtf8Bom)) {
    bom_ = kUtf8Bom;
    bytes.remove(0, kUtf8Bom.size());
  }
  utf8_ = IsValidUtf8(bytes);
  SE1->setUtf8(utf8_);
  // New lines take the file's own line end; existing ones are kept as they are.
  const bool crlf = bytes.contains("\r\n");
  SE1->setEolMode(crlf ? QsciScintilla::EolWindows : QsciScintilla::EolUnix);
  SE1->setText(utf8_ ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes));
  SE1->setModified(false);
  SE1->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  setWindowTitle(RemoteFileName);
  Modified = false;
  ToolButton3->setEnabled(false);
  Save1->setEnabled(false);
  ToolButton9->setEnabled(false);
  Undo1->setEnabled(false);
  return true;
}

bool TFileEditor::Save() {
  const QString text = SE1->text();
  bool representable = true;
  if (!utf8_)
    for (const QChar c : text)
      if (c.unicode() > 0xFF) representable = false;  // not a Latin-1 character: would be lost
  bool written = false;
  if (!RemoteFileName.isEmpty() && !LocalFileName.isEmpty() && representable) {
    QSaveFile file(LocalFileName);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(bom_);
      file.write(utf8_ ? text.toUtf8() : text.toLatin1());
      written = file.commit();
    }
  }
  if (!written) {
    TaskMessageBox(this, kProductTitle, QStringLiteral("Unable to save file"), QString(),
                   MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    Modified = true;
    return false;
  }
  SE1->setModified(false);
  Modified = false;
  ToolButton3->setEnabled(false);
  Save1->setEnabled(false);
  ToolButton9->setEnabled(false);
  emit Saved();
  return true;
}

void TFileEditor::TextChanged() {
  if (!SE1->isModified()) return;
  Modified = true;
  ToolButton3->setEnabled(true);
  Save1->setEnabled(true);
  UpdateUndo();
}

void TFileEditor::UpdateUndo() {
  const bool can = SE1->isUndoAvailable();
  ToolButton9->setEnabled(can);
  Undo1->setEnabled(can);
}

void TFileEditor::ComingSoon() {
  TaskMessageBox(this, kProductTitle, QStringLiteral("Coming soon"), QString(), MB_OK | MB_TASKMODAL);
}

void TFileEditor::closeEvent(QCloseEvent* event) {
  if (Modified) {
    const int answer = TaskMessageBox(this, kProductTitle, SaveQuestionText, SaveQuestionDetail,
                                      MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL);
    // Yes keeps the window when the save fails, so the changes are not lost.
    if (answer == IDCANCEL || (answer == IDYES && !Save())) {
      event->ignore();
      return;
    }
  }
  event->accept();
  emit Closed();
}

}  // namespace desktop
