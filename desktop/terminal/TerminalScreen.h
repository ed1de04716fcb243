#pragma once
// TTerminalScreen: the terminal screen of the SSH terminal window. libvterm parses what the server
// sends and keeps the screen's cells; this widget draws them with QPainter, keeps up to BackRows
// lines that scrolled off the top, shows the caret in one of three styles, lets the mouse select a
// block or whole lines, and turns keys into bytes: keys of the key map send the map's sequence
// (KeyBuffer), every other key is encoded by libvterm and typed characters as UTF-8 or Latin-1
// (KeyPress), also those an input method commits or a dead key composes. The terminal's answers to
// the server's queries also leave through KeyPress. What the server sends is read as UTF-8 (a
// character may arrive in two reads) or, with UTF-8 off, as Latin-1. Screen readers read its rows
// through an accessible text interface, and are told what new output changed and where the caret went.
#include <vterm.h>

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QWidget>
#include <deque>
#include <vector>

class QAccessibleEvent;
class QScrollBar;

namespace desktop {

class TerminalKeyMap;

// What one cell shows, with its colours resolved.
struct TerminalCell {
  QString text;  // the character (with its combining marks); a blank for an empty cell
  QColor foreground, background;
  bool bold = false, underline = false, italic = false, reverse = false;
};

class TTerminalScreen : public QWidget {
  Q_OBJECT
 public:
  enum class CaretType { BottomLine = 0, Block = 1, Beam = 2 };
  enum class SelectMode { Block = 0, Line = 1 };

  explicit TTerminalScreen(QWidget* parent = nullptr);
  ~TTerminalScreen() override;

  // Shows bytes as the server sent them (escape sequences act on the screen).
  void Write(const QByteArray& received);
  void SetSize(int rows, int columns);
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

  void SetTerminalFont(const QFont& font);
  // The pixel size of one character cell of the current font.
  QSize CellSize() const { return cell_; }
  void SetColors(const QColor& foreground, const QColor& background);
  QColor DefaultForeground() const { return foreground_; }
  QColor DefaultBackground() const { return background_; }
  void SetUtf8(bool on);
  bool Utf8() const { return utf8_; }
  void SetAutoWrap(bool on);
  void SetCaretType(int type);
  void SetSelectMode(int mode);
  void SetBackRows(int rows);
  void SetScrollBarShown(bool shown);
  void SetKeyMap(const TerminalKeyMap* keyMap) { keyMap_ = keyMap; }
  // Profile options: typed bytes shown as well (LocalEcho); a line feed added after each carriage
  // return received (AutoLF) or a carriage return before each line feed (AutoCR); colours of
  // the server ignored (MonoChrome).
  void SetLocalEcho(bool on) { localEcho_ = on; }
  bool LocalEcho() const { return localEcho_; }
  void SetAutoLF(bool on) { autoLF_ = on; }
  void SetAutoCR(bool on) { autoCR_ = on; }
  void SetMonoChrome(bool on);

  // ---- Reading the screen (what the user sees at the bottom of the scroll-back) ----
  TerminalCell Cell(int row, int column) const;
  // A row without trailing blanks; `columns`, when given, gets the column each of its characters
  // (code points) stands in, then the column after its last one.
  QString RowText(int row, std::vector<int>* columns = nullptr) const;
  QString ScreenText() const;  // every row, joined by line feeds
  int ScrollbackRows() const { return static_cast<int>(scrollback_.size()); }
  QString ScrollbackRowText(int index) const;  // 0 is the oldest line kept
  QPoint CursorPosition() const { return QPoint(cursor_.col, cursor_.row); }
  bool AltScreen() const { return altScreen_; }
  QString SelectedText() const;

  // While a screen reader listens, Qt's accessibility bridge is told what new output changed. A
  // listener set here is told the same in its place (for tests: the bridge listens only in a desktop
  // session with an accessibility bus); nullptr gives the bridge back.
  using ReaderListener = void (*)(QAccessibleEvent* event);
  static void SetReaderListener(ReaderListener listener);

 signals:
  void KeyPress(const QByteArray& bytes);
  void KeyBuffer(const QByteArray& bytes);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  using Line = std::vector<VTermScreenCell>;
  static int OnDamage(VTermRect rect, void* user);
  static int OnMoveCursor(VTermPos pos, VTermPos old, int visible, void* user);
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
  static int OnPushLine(int cols, const VTermScreenCell* cells, void* user);
  static int OnPopLine(int cols, VTermScreenCell* cells, void* user);
  static void OnOutput(const char* bytes, size_t length, void* user);

  // The cell at a line of the whole history: scroll-back lines first, then the screen's rows.
  VTermScreenCell HistoryCell(int line, int column) const;
  TerminalCell Resolve(const VTermScreenCell& cell) const;
  QColor ToQColor(VTermColor color, bool foreground) const;
  QPoint HistoryPosition(const QPoint& pixel) const;  // x: column, y: line of the whole history
  bool Selected(int line, int column) const;
  int FirstShownLine() const;
  void UpdateScrollBar();
  void FlushOutput(bool keyBuffer = false);
  // Typed text as the server reads it: UTF-8, or the Latin-1 byte of each character.
  void SendTyped(const QString& text);
  // Readers are told the change once the event loop runs, against the text before the first write.
  void TextWillChangeForReaders();
  void TellReaders();

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_ = 24, cols_ = 80;
  std::deque<Line> scrollback_;
  int backRows_ = 500;
  QScrollBar* scrollBar_ = nullptr;
  bool scrollBarShown_ = true;
  int scrollOffset_ = 0;  // lines of scroll-back shown above the screen; 0 at the bottom
  QSize cell_{8, 16};
  int ascent_ = 12;
  QColor foreground_{192, 192, 192}, background_{Qt::black};
  bool utf8_ = true;
  CaretType caret_ = CaretType::Block;
  SelectMode selectMode_ = SelectMode::Line;
  VTermPos cursor_{0, 0};
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  bool localEcho_ = false, autoLF_ = false, autoCR_ = false, monoChrome_ = false;
  const TerminalKeyMap* keyMap_ = nullptr;
  QByteArray pendingOutput_;
  QByteArray utf8Tail_;  // the start of a UTF-8 character whose rest comes with the next read
  int deadKey_ = 0;      // a dead key waiting for the key it marks
  // What a screen reader had before the writes it is about to be told of: the text, the caret's
  // offset, and the rows scrolled off the top since.
  bool readerChangePending_ = false;
  QString readerTextBefore_;
  int readerCaretBefore_ = 0;
  int rowsScrolledOff_ = 0;
  bool selecting_ = false;
  bool hasSelection_ = false;
  QPoint selectionStart_, selectionEnd_;  // x: column, y: history line
};

}  // namespace desktop
