/*
 * Shows the local copy of a remote file in a Scintilla editor and writes it back in the encoding,
 * byte-order mark and line ends it came with. SetFiles has to name both files before LoadFile,
 * which picks the encoding and refuses content the editor could not give back unchanged. From then
 * on bom_ and encoding_ decide how WriteLocalCopy encodes the text, and Modified decides whether
 * closing asks to save. Save settles the encoding, writes the file and emits Saved;
 * MarkNotUploaded can bring the unsaved state back afterwards. Translate replaces the English
 * texts and derives the toolbar tips from the menu.
 */
#include "desktop/explorer/FileEditorU.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <optional>

#include "desktop/explorer/RemoteNames.h"
#include "desktop/shell/DialogHelpers.h"

namespace desktop {
namespace {

// Byte-order marks, the longer ones first (UTF-32LE starts as UTF-16LE does).
struct Bom {
  QByteArray bytes;
  QStringConverter::Encoding encoding;
};
// The lengths are spelled out because two of the marks contain NUL bytes. Without them FF FE 00 00
// would shrink to the UTF-16LE mark, and 00 00 FE FF to an empty array, which every file starts
// with.
const Bom kBoms[] = {
    {QByteArray("\xFF\xFE\x00\x00", 4), QStringConverter::Utf32LE},
    {QByteArray("\x00\x00\xFE\xFF", 4), QStringConverter::Utf32BE},
    {QByteArray("\xEF\xBB\xBF", 3), QStringConverter::Utf8},
    {QByteArray("\xFF\xFE", 2), QStringConverter::Utf16LE},
    {QByteArray("\xFE\xFF", 2), QStringConverter::Utf16BE},
};

// A byte-order mark inside the text stays a character; the encoders add none of their own.
constexpr auto kKeepBom = QStringConverter::Flag::ConvertInitialBom;

// `bytes` as text in `encoding`, when it writes back as the same bytes.
std::optional<QString> DecodeExactly(const QByteArray& bytes, QStringConverter::Encoding encoding) {
  // Both directions are needed, as the decoder keeps state between calls and can hold back an
  // unfinished sequence at the end without reporting an error. The bytes 63 61 66 E9 ("café" in
  // Latin-1) read as UTF-8 may give just "caf"; that encodes to three bytes instead of four, so
  // the comparison refuses it.
  QStringDecoder decoder(encoding, kKeepBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  QStringEncoder encoder(encoding, kKeepBom);
  const QByteArray back = encoder.encode(text);
  if (encoder.hasError() || back != bytes) return std::nullopt;
  return text;
}

// The third field repeats an object name set in the constructor, so a renamed control needs its
// row changed too. Slot rows have no control: Translate picks their texts up by key for the
// message boxes. S1356 stands here twice, once as a slot and once as the accessible name of the
// editor.
constexpr TranslationRow kRows[] = {
    {"S1337", TextTarget::Caption, "File1"},
    {"S1338", TextTarget::Caption, "New1"},
    {"S1339", TextTarget::Caption, "Open1"},
    {"S1340", TextTarget::Caption, "Save1"},
    {"S1341", TextTarget::Caption, "SaveAs1"},
    {"S1342", TextTarget::Caption, "Print1"},
    {"S1343", TextTarget::Caption, "Exit1"},
    {"S1344", TextTarget::Caption, "onserver1"},
    {"S1345", TextTarget::Caption, "onlocal1"},
    {"S1346", TextTarget::Caption, "Edit1"},
    {"S1347", TextTarget::Caption, "Undo1"},
    {"S1348", TextTarget::Caption, "Cut1"},
    {"S1349", TextTarget::Caption, "Copy1"},
    {"S1350", TextTarget::Caption, "Paste1"},
    {"S1351", TextTarget::Caption, "Delete1"},
    {"S1352", TextTarget::Caption, "Find1"},
    {"S1353", TextTarget::Caption, "Findnext1"},
    {"S1354", TextTarget::Caption, "Replace1"},
    {"S1355", TextTarget::Slot},
    {"S1356", TextTarget::Slot},
    {"S1357", TextTarget::Caption, "SelectAll1"},
    {"S1970", TextTarget::Slot},
    {"S1971", TextTarget::Slot},
    {"S1396", TextTarget::Caption, "Undo11"},
    {"S1397", TextTarget::Caption, "Cut11"},
    {"S1398", TextTarget::Caption, "Copy11"},
    {"S1399", TextTarget::Caption, "Paste11"},
    {"S1400", TextTarget::Caption, "Delete11"},
    {"S1401", TextTarget::Caption, "SelectAll11"},
    {"S1356", TextTarget::AccessibleName, "SE1"},
};

// The toolbar's pictures, drawn here so that they show on a desktop without an icon theme (an
// installed theme's own pictures are taken first).
enum class Picture { New, Open, Save, Print, Cut, Copy, Paste, Undo, Find, FindNext, Replace };

// Draws a sheet with its top right corner cut off by 3 units: for QRectF(3.5, 1.5, 9, 13) the cut
// runs from (9.5, 1.5) to (12.5, 4.5). The outline uses the caller's pen, and the brush is left
// white afterwards.
void DrawPage(QPainter& p, const QRectF& r) {
  QPainterPath page;
  page.moveTo(r.left(), r.top());
  page.lineTo(r.right() - 3, r.top());
  page.lineTo(r.right(), r.top() + 3);
  page.lineTo(r.right(), r.bottom());
  page.lineTo(r.left(), r.bottom());
  page.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(page);
}

// The rim is drawn with the caller's pen, the handle with a thicker one that stays set on return.
// A caller that goes on drawing has to choose its own pen and brush first.
void DrawLens(QPainter& p, qreal x, qreal y) {
  p.setBrush(QColor(200, 225, 255));
  p.drawEllipse(QRectF(x, y, 7, 7));
  p.setPen(QPen(QColor(90, 60, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(x + 6.5, y + 6.5), QPointF(x + 10, y + 10));
}

// Shapes mostly sit on half units because a pen of width 1 reaches half a unit to each side: a
// line at 3.5 covers 3 to 4, which the scale turns into the full pixels 6 to 8. On whole units
// antialiasing would blur such a line.
QIcon DrawnIcon(Picture picture) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(2, 2);  // drawn on a 16 by 16 grid
  const QColor ink(60, 60, 60);
  p.setPen(QPen(ink, 1));
  switch (picture) {
    case Picture::New:
      DrawPage(p, QRectF(3.5, 1.5, 9, 13));
      p.setPen(QPen(QColor(230, 170, 0), 1.5));
      p.drawLine(QPointF(12, 10), QPointF(12, 15));
      p.drawLine(QPointF(9.5, 12.5), QPointF(14.5, 12.5));
      break;
    case Picture::Open:
      p.setBrush(QColor(240, 200, 90));
      p.drawRect(QRectF(1.5, 4.5, 13, 9));
      p.drawRect(QRectF(1.5, 3, 5, 1.5));
      break;
    case Picture::Save:
      p.setBrush(QColor(60, 100, 170));
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 1.5, 8, 5));
      p.drawRect(QRectF(4, 9.5, 8, 5));
      break;
    case Picture::Print:
      DrawPage(p, QRectF(4.5, 1.5, 7, 5));
      p.setBrush(QColor(150, 150, 150));
      p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
      DrawPage(p, QRectF(4.5, 10.5, 7, 4));
      break;
    case Picture::Cut:
      p.setPen(QPen(ink, 1.3));
      p.drawLine(QPointF(4, 1.5), QPointF(10.5, 10));
      p.drawLine(QPointF(12, 1.5), QPointF(5.5, 10));
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(200, 40, 40), 1.5));
      p.drawEllipse(QRectF(2, 10, 4, 4));
      p.drawEllipse(QRectF(10, 10, 4, 4));
      break;
    case Picture::Copy:
      DrawPage(p, QRectF(1.5, 1.5, 8, 10));
      // Drawn second so that its white fill hides the part of the first sheet that lies beneath
      // it.
      DrawPage(p, QRectF(6.5, 4.5, 8, 10));
      break;
    case Picture::Paste:
      p.setBrush(QColor(190, 140, 80));
      p.drawRoundedRect(QRectF(2.5, 2.5, 10, 12), 1, 1);
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(5, 1.5, 5, 2.5));
      DrawPage(p, QRectF(7.5, 6.5, 7, 8));
      break;
    case Picture::Undo: {
      p.setPen(QPen(QColor(40, 110, 40), 2, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This one
      // starts at the top (90) and runs 200 degrees clockwise to -110, a little past the bottom;
      // the arrow head below is placed at its upper end.
      p.drawArc(QRectF(3, 4, 10, 9), 90 * 16, -200 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 110, 40));
      const QPointF head[] = {QPointF(1, 4.5), QPointF(7, 1), QPointF(7, 8)};
      p.drawPolygon(head, 3);
      break;
    }
    case Picture::Find: DrawLens(p, 2, 2); break;
    case Picture::FindNext: {
      DrawLens(p, 1, 1);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 110, 40));
      const QPointF arrow[] = {QPointF(10, 9), QPointF(15, 9), QPointF(12.5, 14.5)};
      p.drawPolygon(arrow, 3);
      break;
    }
    case Picture::Replace:
      DrawLens(p, 1, 1);
      p.setPen(QPen(QColor(200, 40, 40), 1.5));
      p.drawLine(QPointF(9, 12.5), QPointF(15, 12.5));
      p.drawLine(QPointF(13, 10.5), QPointF(15, 12.5));
      p.drawLine(QPointF(13, 14.5), QPointF(15, 12.5));
      break;
  }
  // The painter has to let go of the pixmap before the icon takes a copy of it.
  p.end();
  return QIcon(pixmap);
}

QAction* MakeAction(QObject* parent, const char* name, const QString& text) {
  auto* action = new QAction(text, parent);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

TFileEditor::TFileEditor(QWidget* owner) : QMainWindow(owner, Qt::Window) {
  setObjectName(QStringLiteral("FileEditor"));
  desktop::AddHelpKey(this, QStringLiteral("file-editor.html"));
  // Closing deletes the window, so whoever holds a pointer to it must drop it when Closed arrives.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(937, 605);

  SE1 = new QsciScintilla(this);
  SE1->setObjectName(QStringLiteral("SE1"));
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  SE1->setFont(font);
  SE1->setMarginType(0, QsciScintilla::NumberMargin);
  SE1->setMarginsFont(font);
  // The sample string sets the width: room for line numbers of five digits.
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
  // The context menu's states are worked out each time it opens, from the selection, the undo
  // history and the clipboard. That is why UpdateUndo does not need to look after Undo11.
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
  ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar1->setIconSize(QSize(16, 16));
  auto tool = [this](const char* name, const char* icon, Picture picture, const QString& tip) {
    QAction* action = MakeAction(this, name, tip);
    // The drawn picture is the fallback that fromTheme returns when the desktop's theme has no
    // icon of that name.
    action->setIcon(QIcon::fromTheme(QString::fromLatin1(icon), DrawnIcon(picture)));
    ToolBar1->addAction(action);
    return action;
  };
  ToolButton1 = tool("ToolButton1", "document-new", Picture::New, QStringLiteral("New"));
  ToolButton2 = tool("ToolButton2", "document-open", Picture::Open, QStringLiteral("Open"));
  ToolButton3 = tool("ToolButton3", "document-save", Picture::Save, QStringLiteral("Save"));
  ToolBar1->addSeparator();
  ToolButton15 = tool("ToolButton15", "document-print", Picture::Print, QStringLiteral("Print"));
  ToolBar1->addSeparator();
  ToolButton5 = tool("ToolButton5", "edit-cut", Picture::Cut, QStringLiteral("Cut"));
  ToolButton6 = tool("ToolButton6", "edit-copy", Picture::Copy, QStringLiteral("Copy"));
  ToolButton7 = tool("ToolButton7", "edit-paste", Picture::Paste, QStringLiteral("Paste"));
  ToolBar1->addSeparator();
  ToolButton9 = tool("ToolButton9", "edit-undo", Picture::Undo, QStringLiteral("Undo"));
  ToolBar1->addSeparator();
  ToolButton11 = tool("ToolButton11", "edit-find", Picture::Find, QStringLiteral("Find"));
  ToolButton12 = tool("ToolButton12", "go-down", Picture::FindNext, QStringLiteral("Find next"));
  ToolButton13 = tool("ToolButton13", "edit-find-replace", Picture::Replace, QStringLiteral("Replace"));

  StatusBar1 = statusBar();
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

  // Commands.
  for (QAction* placeholder : {ToolButton1, ToolButton2, ToolButton11, ToolButton12, ToolButton13, ToolButton15, New1,
                               Open1, Print1, Find1, Findnext1, Replace1, onserver1, onlocal1})
    connect(placeholder, &QAction::triggered, this, &TFileEditor::ComingSoon);
  connect(ToolButton3, &QAction::triggered, this, [this] { Save(); });
  connect(Save1, &QAction::triggered, this, [this] { Save(); });
  connect(Exit1, &QAction::triggered, this, &QWidget::close);
  // Undo refreshes its own buttons because TextChanged returns early when the undo brings the text
  // back to its saved state, and the buttons would then keep their old state.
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
  // The menu items get their new texts here, so this has to come before the loop below that copies
  // them to the toolbar.
  TranslateForm(this, languageFile, QStringLiteral("fileeditor"), kRows, &texts);
  // A text the language file lacks leaves the present one in place, so a message box does not end
  // up empty.
  if (texts.contains(QStringLiteral("S1355"))) SaveQuestionText = texts.value(QStringLiteral("S1355"));
  if (texts.contains(QStringLiteral("S1356"))) SaveQuestionDetail = texts.value(QStringLiteral("S1356"));
  if (texts.contains(QStringLiteral("S1970"))) Latin1QuestionText = texts.value(QStringLiteral("S1970"));
  if (texts.contains(QStringLiteral("S1971"))) Latin1QuestionDetail = texts.value(QStringLiteral("S1971"));
  // The toolbar's buttons have no texts of their own: their tips (and their captions where the
  // desktop has no icon) follow the menu items of the same commands.
  const std::pair<QAction*, QAction*> same[] = {
      {ToolButton1, New1},   {ToolButton2, Open1},      {ToolButton3, Save1},    {ToolButton15, Print1},
      {ToolButton5, Cut1},   {ToolButton6, Copy1},      {ToolButton7, Paste1},   {ToolButton9, Undo1},
      {ToolButton11, Find1}, {ToolButton12, Findnext1}, {ToolButton13, Replace1}};
  for (const auto& [tool, menu] : same) {
    // The dots that announce a dialog in a menu are dropped for the tip: "Find next..." becomes
    // "Find next".
    QString text = menu->text();
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    tool->setText(text);
    tool->setToolTip(text);
  }
}

// Tries a byte-order mark first, then strict UTF-8, and takes Latin-1 last because it accepts any
// byte and so could never rule itself out. A file with at least one CR LF gets Windows line ends
// for new lines, one with CR and no LF gets Mac ones, and the rest, also a file without line ends,
// get LF. Unreadable leaves the editor and the encoding as they were; NotText can come after both
// were changed, so the window should not be used for editing then.
TFileEditor::LoadResult TFileEditor::LoadFile() {
  QFile file(LocalFileName);
  if (!file.open(QIODevice::ReadOnly)) return LoadResult::Unreadable;
  QByteArray bytes = file.readAll();
  // Both are reset first, so a second load does not inherit the mark or encoding of the earlier
  // file.
  bom_.clear();
  encoding_ = QStringConverter::Latin1;
  std::optional<QString> text;
  for (const Bom& bom : kBoms)
    if (bytes.startsWith(bom.bytes)) {
      bom_ = bom.bytes;
      encoding_ = bom.encoding;
      // The mark is taken off the text and kept in bom_, so it is not shown as a character and
      // WriteLocalCopy can put the same bytes back.
      bytes.remove(0, bom.bytes.size());
      text = DecodeExactly(bytes, encoding_);
      // Just the UTF-8 mark has this way out. Content that does not fit a UTF-16 or UTF-32 mark,
      // such as an odd number of bytes after FF FE, leaves text unset and ends as NotText below.
      if (!text && encoding_ == QStringConverter::Utf8) {
        // A UTF-8 mark before 8-bit text: the mark is kept, the text read as Latin-1.
        encoding_ = QStringConverter::Latin1;
        text = QString::fromLatin1(bytes);
      }
      break;
    }
  if (bom_.isEmpty()) {
    // Plain ASCII passes as UTF-8 too, so characters typed into such a file later are saved
    // without a question. UTF-16 without a mark can also pass, for "A" is then 41 00, but its NUL
    // characters are caught by the check below.
    text = DecodeExactly(bytes, QStringConverter::Utf8);
    encoding_ = text ? QStringConverter::Utf8 : QStringConverter::Latin1;
    if (!text) text = QString::fromLatin1(bytes);
  }
  // The memo ends its text at a NUL: such a file (and one that is no text in its own encoding)
  // would come back cut or changed.
  if (!text || text->contains(QChar(0))) return LoadResult::NotText;
  // The memo holds every character, also in a Latin-1 file: one that the file cannot hold is put to
  // the user at Save instead of turning into "?" as it is typed.
  SE1->setUtf8(true);
  // New lines take the file's own line end; existing ones are kept as they are.
  if (text->contains(QLatin1String("\r\n")))
    SE1->setEolMode(QsciScintilla::EolWindows);
  else if (text->contains(QLatin1Char('\r')) && !text->contains(QLatin1Char('\n')))
    SE1->setEolMode(QsciScintilla::EolMac);
  else
    SE1->setEolMode(QsciScintilla::EolUnix);
  SE1->setText(*text);
  // Reading the text back proves that the editor holds it unchanged. If it does not, a later save
  // would alter parts of the file the user never touched, so the editor is emptied and the file
  // refused.
  if (SE1->text() != *text) {
    SE1->clear();
    return LoadResult::NotText;
  }
  SE1->setModified(false);
  // Without this, Undo could go back past the loaded text to what the editor held before.
  SE1->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
  setWindowTitle(ShownName(RemoteFileName));
  // Cleared after setText, since filling the editor also fires textChanged and TextChanged may
  // have set it.
  Modified = false;
  ToolButton3->setEnabled(false);
  Save1->setEnabled(false);
  ToolButton9->setEnabled(false);
  Undo1->setEnabled(false);
  return LoadResult::Loaded;
}

// Writes the editor's text to LocalFileName and reports success; it shows no message and leaves
// Modified alone, so the callers decide what a failure means. It refuses when either file name is
// empty or when a Latin-1 file would lose a character: U+00E9 fits, the euro sign U+20AC does not.
bool TFileEditor::WriteLocalCopy() {
  const QString text = SE1->text();
  bool representable = true;
  if (encoding_ == QStringConverter::Latin1)
    for (const QChar c : text)
      if (c.unicode() > 0xFF) representable = false;  // not a Latin-1 character: would be lost
  bool written = false;
  if (!RemoteFileName.isEmpty() && !LocalFileName.isEmpty() && representable) {
    QStringEncoder encoder(encoding_, kKeepBom);
    const QByteArray body = encoder.encode(text);
    QSaveFile file(LocalFileName);
    if (!encoder.hasError() && file.open(QIODevice::WriteOnly)) {
      // The results of both writes need no check here: QSaveFile remembers a write error and
      // commit then fails. The data goes to a temporary file that replaces the old one at commit,
      // so a failure before that leaves the old local copy whole.
      file.write(bom_);
      file.write(body);
      written = file.commit();
    }
  }
  return written;
}

// Saves without questions, messages or the Saved signal. True means nothing is left to lose:
// either there were no changes or they are now in the local copy. A Latin-1 file with a character
// beyond U+00FF gives false, because the change to UTF-8 needs the user's consent in Save.
bool TFileEditor::KeepUnsavedText() { return !Modified || WriteLocalCopy(); }

// Looks for the first character a Latin-1 file cannot hold and asks whether to save as UTF-8
// instead. The other encodings hold all of Unicode, so they pass at once.
bool TFileEditor::EncodingHoldsText() {
  if (encoding_ != QStringConverter::Latin1) return true;
  const QString text = SE1->text();
  const auto beyond = std::find_if(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
  if (beyond == text.end()) return true;
  const qsizetype at = beyond - text.begin();
  // A character beyond U+FFFF takes two QChars: U+1F600 is stored as D83D DE00. Both halves are
  // taken, or the question would show a broken character.
  const QString character = text.mid(at, beyond->isHighSurrogate() ? 2 : 1);
  const int answer = TaskMessageBox(this, kProductTitle, Latin1QuestionText.arg(character), Latin1QuestionDetail,
                                    MB_YESNO | MB_ICONWARNING | MB_TASKMODAL);
  if (answer != IDYES) return false;
  // The choice lasts for later saves too, until LoadFile sets the encoding again, so the user is
  // asked once.
  encoding_ = QStringConverter::Utf8;
  return true;
}

// The encoding is settled before writing because WriteLocalCopy would merely fail on a character
// that does not fit. On a refusal or a failed write Modified is set, so closing asks again. True
// says that the local copy was written, nothing about the server.
bool TFileEditor::Save() {
  if (!EncodingHoldsText()) {
    Modified = true;
    return false;
  }
  if (!WriteLocalCopy()) {
    TaskMessageBox(this, kProductTitle, QStringLiteral("Unable to save file"), QString(),
                   MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    Modified = true;
    return false;
  }
  // Makes the present text the editor's reference point; TextChanged reacts again as soon as the
  // text differs from it.
  SE1->setModified(false);
  Modified = false;
  ToolButton3->setEnabled(false);
  Save1->setEnabled(false);
  ToolButton9->setEnabled(false);
  // Emitted after the flags are cleared: a directly connected slot may call MarkNotUploaded, and
  // clearing them later would wipe out what it set.
  emit Saved();
  return true;
}

// Just stores the names; the text and the window title change with the next LoadFile. From this
// moment a save goes to the new local file.
void TFileEditor::SetFiles(const QString& remoteFileName, const QString& localFileName) {
  RemoteFileName = remoteFileName;
  LocalFileName = localFileName;
}

// For text that is in the local copy but not on the server. The editor itself still counts as
// unmodified, so Modified and the two save commands are set directly; the user can save again
// without typing, and closing asks first.
void TFileEditor::MarkNotUploaded() {
  Modified = true;
  ToolButton3->setEnabled(true);
  Save1->setEnabled(true);
}

// The signal also comes when the program fills the editor, and when undo returns to the saved
// text. Neither is a new change, so the function leaves early and Modified keeps the value it had.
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

// Exit and the window's own close button both end up here. No closes without writing, Cancel keeps
// the window open.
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
  // Closed is emitted once the close is certain, never after a cancelled one or a failed save. The
  // window still exists while directly connected slots run.
  event->accept();
  emit Closed();
}

}  // namespace desktop
