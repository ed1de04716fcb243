/*
 * Runs a libvterm terminal inside a Qt widget. Received bytes enter through Write, which brings
 * them to UTF-8 and feeds the emulator; its callbacks record cursor, history and replies, and
 * paintEvent reads the cells back. Keys go the other way, through the key map, dead keys, libvterm
 * or plain text, and leave as KeyPress or KeyBuffer signals. Painting and selection number lines
 * from the oldest history row down through the live screen. Screen readers get text snapshots,
 * with changes gathered until the event loop runs again.
 */
#include "desktop/terminal/TerminalScreen.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "desktop/terminal/TerminalKeyMap.h"

namespace desktop {
namespace {

// A cell that holds nothing, in the screen's default colours.
VTermScreenCell BlankCell() {
  // The default-colour flags matter: through them ToQColor picks the widget's current colours
  // instead of the zeroed RGB values. The cell fills in wherever a stored line is shorter than the
  // screen is wide.
  VTermScreenCell cell{};
  cell.width = 1;
  cell.fg.type = VTERM_COLOR_RGB | VTERM_COLOR_DEFAULT_FG;
  cell.bg.type = VTERM_COLOR_RGB | VTERM_COLOR_DEFAULT_BG;
  return cell;
}

// The second half of a double-width character.
bool IsContinuation(const VTermScreenCell& cell) { return cell.chars[0] == static_cast<uint32_t>(-1); }

QString CellText(const VTermScreenCell& cell) {
  if (cell.chars[0] == 0 || IsContinuation(cell)) return QStringLiteral(" ");
  QString text;
  // A cell holds a base character and its combining marks, ended by a zero. A full cell has no
  // zero, hence the check on the count as well.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
    text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cell.chars[i]), 1);
  return text;
}

VTermKey VTermKeyFor(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VTERM_KEY_ENTER;  // the keypad's Enter sends what Enter sends
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VTERM_KEY_TAB;
    case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
    case Qt::Key_Up: return VTERM_KEY_UP;
    case Qt::Key_Down: return VTERM_KEY_DOWN;
    case Qt::Key_Left: return VTERM_KEY_LEFT;
    case Qt::Key_Right: return VTERM_KEY_RIGHT;
    case Qt::Key_Insert: return VTERM_KEY_INS;
    case Qt::Key_Delete: return VTERM_KEY_DEL;
    case Qt::Key_Home: return VTERM_KEY_HOME;
    case Qt::Key_End: return VTERM_KEY_END;
    case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
    default: break;
  }
  // libvterm counts function keys from 1, so Key_F1 gives 0 + 1 and Key_F5 gives 5. Keys not named
  // here return VTERM_KEY_NONE and are handled by their text.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35) return VTermKey(VTERM_KEY_FUNCTION(qtKey - Qt::Key_F1 + 1));
  return VTERM_KEY_NONE;
}

// The combining mark a dead key puts on the next character, and the accent it stands for alone.
struct DeadKey {
  int key;
  char16_t mark, spacing;
};
constexpr DeadKey kDeadKeys[] = {
    {Qt::Key_Dead_Grave, 0x0300, u'`'},       {Qt::Key_Dead_Acute, 0x0301, 0x00B4},
    {Qt::Key_Dead_Circumflex, 0x0302, u'^'},  {Qt::Key_Dead_Tilde, 0x0303, u'~'},
    {Qt::Key_Dead_Macron, 0x0304, 0x00AF},    {Qt::Key_Dead_Breve, 0x0306, 0x02D8},
    {Qt::Key_Dead_Abovedot, 0x0307, 0x02D9},  {Qt::Key_Dead_Diaeresis, 0x0308, 0x00A8},
    {Qt::Key_Dead_Abovering, 0x030A, 0x02DA}, {Qt::Key_Dead_Doubleacute, 0x030B, 0x02DD},
    {Qt::Key_Dead_Caron, 0x030C, 0x02C7},     {Qt::Key_Dead_Cedilla, 0x0327, 0x00B8},
    {Qt::Key_Dead_Ogonek, 0x0328, 0x02DB},
};

const DeadKey* FindDeadKey(int key) {
  for (const DeadKey& dead : kDeadKeys)
    if (dead.key == key) return &dead;
  return nullptr;
}

// How many bytes at the end of `bytes` start a UTF-8 character that is not complete yet.
qsizetype IncompleteUtf8Tail(const QByteArray& bytes) {
  // Walks back over continuation bytes to the byte that starts the last character and compares its
  // length with what is there. E2 82 needs three bytes and has two, so the answer is 2; C3 A9 is
  // whole and gives 0. Three steps are enough, since an unfinished character has at most three
  // bytes.
  const qsizetype size = bytes.size();
  for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// 8-bit text (Latin-1) as the UTF-8 the screen reads: 0x80-0x9F are the C1 controls, given in
// their 7-bit form (ESC and a letter), as an 8-bit terminal takes them.
QByteArray Latin1ToUtf8(const QByteArray& bytes) {
  // Each byte becomes at most two, which is what the reserve counts on. 0x9B becomes ESC and 0x5B,
  // the "[" that opens a control sequence; 0xE9 becomes C3 A9.
  QByteArray out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      out += '\x1b';
      out += static_cast<char>(c - 0x40);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The screen as screen readers get it: its rows as one text, a line feed between rows. Offsets
// count characters (code points), as the accessibility bus does: Qt's bridge hands them on as they
// are, while a QString counts a character beyond 16 bits twice.
class ReaderText {
 public:
  // Builds one entry per code point with its QString index, row and column. RowText adds the row's
  // end column after the characters' columns, so columns.back() is valid even for an empty row,
  // and it places the line feed and the final end entry. The screen must have at least one row,
  // which SetSize ensures.
  explicit ReaderText(const TTerminalScreen& screen) {
    std::vector<int> columns;
    for (int row = 0; row < screen.Rows(); ++row) {
      if (row > 0) {
        chars_.push_back({static_cast<int>(text_.size()), row - 1, columns.back()});
        text_ += u'\n';
      }
      const QString rowText = screen.RowText(row, &columns);
      rowStart_.push_back(static_cast<int>(chars_.size()));
      int column = 0;
      for (qsizetype i = 0; i < rowText.size(); ++i) {
        // A character beyond 16 bits gets its entry at the high surrogate. The low one is passed
        // over, so that columns, which counts code points, stays in step.
        if (!rowText[i].isLowSurrogate())
          chars_.push_back({static_cast<int>(text_.size() + i), row, columns[column++]});
      }
      text_ += rowText;
    }
    chars_.push_back({static_cast<int>(text_.size()), screen.Rows() - 1, columns.back()});  // the end
    const QPoint cursor = screen.CursorPosition();
    caret_ = OffsetAt(cursor.y(), cursor.x());
  }

  const QString& Text() const { return text_; }
  int Count() const { return static_cast<int>(chars_.size()) - 1; }
  int Caret() const { return caret_; }
  QString Mid(int start, int end) const { return text_.mid(IndexOf(start), IndexOf(end) - IndexOf(start)); }
  // The QString index of the character at `offset`, and back.
  int IndexOf(int offset) const { return chars_[static_cast<size_t>(std::clamp(offset, 0, Count()))].index; }
  // The entries are sorted by index, so a binary search finds the offset. When a character beyond
  // 16 bits stands second, the indices run 0, 1, 3 and index 3 is offset 2.
  int OffsetOf(int index) const {
    const auto at = std::lower_bound(chars_.begin(), chars_.end(), index,
                                     [](const Char& c, int wanted) { return c.index < wanted; });
    return static_cast<int>(at - chars_.begin());
  }
  // The character standing in a cell (the first of a cell's characters); past a row's last one,
  // the row's end.
  int OffsetAt(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rowStart_.size())) return -1;
    // found trails behind at the first character of the last cell passed, so combining marks never
    // become the answer. With a wide character in column 0 and the next one in column 2, asking
    // for column 1 stops at the second and returns the first.
    int offset = rowStart_[static_cast<size_t>(row)];
    int found = offset;
    for (; chars_[static_cast<size_t>(offset)].row == row && !IsRowEnd(offset); ++offset) {
      const int at = chars_[static_cast<size_t>(offset)].column;
      if (at > column) return found;
      if (at > chars_[static_cast<size_t>(found)].column) found = offset;
    }
    return column >= chars_[static_cast<size_t>(offset)].column ? offset : found;
  }
  // The cells a character takes: x column, y row, width in columns.
  QRect Cells(int offset) const {
    // Characters that share a cell are stepped over, and the distance to the next column is the
    // width: 2 for a wide character. A row's end counts as one cell, so the caret there still has
    // a size.
    offset = std::clamp(offset, 0, Count());
    const Char& c = chars_[static_cast<size_t>(offset)];
    int next = offset + 1;
    while (next <= Count() && !IsRowEnd(offset) && chars_[static_cast<size_t>(next)].column == c.column) ++next;
    const int width = IsRowEnd(offset) || next > Count() ? 1 : chars_[static_cast<size_t>(next)].column - c.column;
    return QRect(c.column, c.row, std::max(width, 1), 1);
  }

 private:
  struct Char {
    int index, row, column;  // a row's line feed and the end stand after its last character
  };
  bool IsRowEnd(int offset) const {
    // The end entry is tested first because its index equals the text's length, where there is no
    // character to read.
    return offset == Count() || text_[chars_[static_cast<size_t>(offset)].index] == u'\n';
  }

  QString text_;
  std::vector<Char> chars_;    // each character, then the end
  std::vector<int> rowStart_;  // the offset of each row's first character
  int caret_ = 0;
};

// What screen readers get of the terminal: the text of its rows, the caret, lines and words.
class TerminalAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  // Nothing is cached: a query for text, caret or position reads the screen again through Read, so
  // answers follow the live screen at the cost of building the whole text for one call.
  explicit TerminalAccessible(TTerminalScreen* screen) : QAccessibleWidget(screen, QAccessible::Terminal) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast is needed because the text interface is a second base class: its address differs
    // from that of the object, and the caller gets only an untyped pointer.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return QStringLiteral("Terminal");
    return QAccessibleWidget::text(kind);
  }

  // Selections belong to the mouse; readers get none.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  void setCursorPosition(int) override {}
  void scrollToSubstring(int, int) override {}

  int cursorPosition() const override { return Read().Caret(); }
  QString text(int start, int end) const override {
    const ReaderText read = Read();
    // A negative end means up to the end of the text. An end before start is raised to start,
    // which gives an empty text instead of a negative length.
    return read.Mid(start, end < 0 ? read.Count() : std::max(start, end));
  }
  int characterCount() const override { return Read().Count(); }
  QRect characterRect(int offset) const override {
    const QRect cells = Read().Cells(offset);
    const QSize cell = Screen()->CellSize();
    const QRect box(cells.x() * cell.width(), cells.y() * cell.height(), cells.width() * cell.width(), cell.height());
    return QRect(Screen()->mapToGlobal(box.topLeft()), box.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = Screen()->mapFromGlobal(point);
    const QSize cell = Screen()->CellSize();
    // Checked before dividing, because integer division rounds towards zero: with cells 8 wide, x
    // = -3 would give column 0.
    if (local.x() < 0 || local.y() < 0) return -1;
    return Read().OffsetAt(local.y() / cell.height(), local.x() / cell.width());
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = offset;
    *end = offset;
    return {};
  }
  // Qt finds lines and words in the QString; the offsets in and out are turned between the two counts.
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return InCharacters(offset, start, end,
                        [&](int index) { return QAccessibleTextInterface::textBeforeOffset(index, type, start, end); });
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return InCharacters(offset, start, end,
                        [&](int index) { return QAccessibleTextInterface::textAfterOffset(index, type, start, end); });
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return InCharacters(offset, start, end,
                        [&](int index) { return QAccessibleTextInterface::textAtOffset(index, type, start, end); });
  }

 private:
  TTerminalScreen* Screen() const { return static_cast<TTerminalScreen*>(widget()); }
  ReaderText Read() const { return ReaderText(*Screen()); }
  template <typename Find>
  QString InCharacters(int offset, int* start, int* end, const Find& find) const {
    // One snapshot serves the conversions in both directions. Qt's finder writes QString indices
    // through start and end, which are then turned into character offsets in place; negative
    // values pass through as they are.
    const ReaderText read = Read();
    const QString found = find(offset < 0 ? offset : read.IndexOf(offset));
    if (*start >= 0) *start = read.OffsetOf(*start);
    if (*end >= 0) *end = read.OffsetOf(*end);
    return found;
  }
};

QAccessibleInterface* TerminalAccessibleFactory(const QString& className, QObject* object) {
  // The exact class name is compared because Qt may ask again with the names of base classes.
  // Returning null leaves the object to other factories.
  if (className == QLatin1String(TTerminalScreen::staticMetaObject.className()))
    if (auto* screen = qobject_cast<TTerminalScreen*>(object)) return new TerminalAccessible(screen);
  return nullptr;
}

// One listener for all screens of the process. While it is set it receives the events in place of
// Qt's accessibility layer, and changes are gathered even when no reader is active.
TTerminalScreen::ReaderListener g_readerListener = nullptr;

bool ReadersListen() { return g_readerListener || QAccessible::isActive(); }

void Tell(QAccessibleEvent&& event) {
  if (g_readerListener)
    g_readerListener(&event);
  else
    QAccessible::updateAccessibility(&event);
}

int CharacterCount(QStringView text) {
  return static_cast<int>(text.size() -
                          std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); }));
}

// Tells readers how the text went from `before` to `after` while `scrolledOff` rows left the top:
// those rows removed, then the part that differs (between what both texts start and end with)
// replaced. New output below the last row is then told as that output alone, not the whole screen.
// False when the text is as it was.
bool TellTextChange(QObject* screen, QString before, const QString& after, int scrolledOff) {
  // Whole rows are cut with their line feeds. With "a\nb\nc" before, "b\nc\nd" after and one row
  // gone, "a\n" is told as removed and "b\nc" remains; the comparison below then finds just "\nd"
  // inserted at position 3.
  if (scrolledOff > 0) {
    qsizetype cut = 0;
    for (int row = 0; row < scrolledOff && cut < before.size(); ++row) {
      const qsizetype feed = before.indexOf(u'\n', cut);
      cut = feed < 0 ? before.size() : feed + 1;
    }
    if (cut > 0) {
      Tell(QAccessibleTextRemoveEvent(screen, 0, before.left(cut)));
      before.remove(0, cut);
    }
  }
  // The texts can agree once the scrolled rows are cut off. That still counts as a change when
  // rows have left, so that the caret is told again.
  if (before == after) return scrolledOff > 0;
  // The shorter text bounds the common start, and what is left of it bounds the common end, so the
  // two cannot overlap. From "aa" to "aaa" the start takes 2, the end 0, and one "a" is inserted
  // at 2.
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype head = 0;
  while (head < shorter && before[head] == after[head]) ++head;
  // Two characters can share their high surrogate and differ in the low one. Stepping back keeps
  // the pair together in the text that is told.
  if (head > 0 && before[head - 1].isHighSurrogate()) --head;
  qsizetype tail = 0;
  while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  // The same at the other end: a common tail must not begin in the middle of a surrogate pair.
  if (tail > 0 && before[before.size() - tail].isLowSurrogate()) --tail;
  const QString removed = before.mid(head, before.size() - head - tail);
  const QString inserted = after.mid(head, after.size() - head - tail);
  // Counted in characters like the offsets of ReaderText, not in QString units.
  const int position = CharacterCount(QStringView(after).left(head));
  if (removed.isEmpty())
    Tell(QAccessibleTextInsertEvent(screen, position, inserted));
  else if (inserted.isEmpty())
    Tell(QAccessibleTextRemoveEvent(screen, position, removed));
  else
    Tell(QAccessibleTextUpdateEvent(screen, position, removed, inserted));
  return true;
}

VTermModifier VTermModifiersFor(Qt::KeyboardModifiers modifiers) {
  int mod = VTERM_MOD_NONE;
  if (modifiers & Qt::ShiftModifier) mod |= VTERM_MOD_SHIFT;
  if (modifiers & Qt::AltModifier) mod |= VTERM_MOD_ALT;
  if (modifiers & Qt::ControlModifier) mod |= VTERM_MOD_CTRL;
  return VTermModifier(mod);
}

}  // namespace

TTerminalScreen::TTerminalScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("EmulVT1"));
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills the whole widget itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Input methods (Korean, Chinese, Japanese, the compose key) commit their text to the screen.
  setAttribute(Qt::WA_InputMethodEnabled, true);
  // A static local makes this run once, however many screens are created.
  static const bool factoryInstalled = (QAccessible::installFactory(&TerminalAccessibleFactory), true);
  (void)factoryInstalled;
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &TTerminalScreen::OnOutput, this);
  screen_ = vterm_obtain_screen(vt_);
  // The table is static because libvterm keeps the pointer to it. The entries follow the order of
  // the library's struct; the null ones are the callbacks for moved rectangles, the bell and
  // resizing.
  static const VTermScreenCallbacks callbacks = {&TTerminalScreen::OnDamage,
                                                 nullptr,
                                                 &TTerminalScreen::OnMoveCursor,
                                                 &TTerminalScreen::OnTermProp,
                                                 nullptr,
                                                 nullptr,
                                                 &TTerminalScreen::OnPushLine,
                                                 &TTerminalScreen::OnPopLine};
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // With merging, libvterm holds damage back and joins it up, so code that changes the screen's
  // contents calls vterm_screen_flush_damage afterwards to have it reported.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setObjectName(QStringLiteral("ScrollBar"));
  scrollBar_->setFocusPolicy(Qt::NoFocus);
  // The bar counts from the oldest line, scrollOffset_ from the newest: with 200 history rows, a
  // value of 150 is an offset of 50, and the bottom of the bar is offset 0.
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    scrollOffset_ = ScrollbackRows() - value;
    update();
  });
  SetTerminalFont(QFont(QStringLiteral("Monospace"), 10));
  UpdateScrollBar();
}

TTerminalScreen::~TTerminalScreen() { vterm_free(vt_); }

// ---- libvterm callbacks ----

int TTerminalScreen::OnDamage(VTermRect, void* user) {
  static_cast<TTerminalScreen*>(user)->update();
  return 1;
}

int TTerminalScreen::OnMoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
  auto* self = static_cast<TTerminalScreen*>(user);
  self->cursor_ = pos;
  self->cursorVisible_ = visible != 0;
  self->update();
  return 1;
}

int TTerminalScreen::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<TTerminalScreen*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
  self->update();
  return 1;
}

int TTerminalScreen::OnPushLine(int cols, const VTermScreenCell* cells, void* user) {
  auto* self = static_cast<TTerminalScreen*>(user);
  // Counted before the check for history, because readers must learn that a row left the top even
  // when no history is kept.
  ++self->rowsScrolledOff_;
  if (self->backRows_ <= 0) return 1;
  self->scrollback_.emplace_back(cells, cells + cols);
  while (static_cast<int>(self->scrollback_.size()) > self->backRows_) self->scrollback_.pop_front();
  return 1;
}

// libvterm asks for a row back when the screen grows, and takes the newest one. The line may have
// been stored at another width: it is padded with blanks or cut to cols. Returning 0 says there is
// none.
int TTerminalScreen::OnPopLine(int cols, VTermScreenCell* cells, void* user) {
  auto* self = static_cast<TTerminalScreen*>(user);
  if (self->scrollback_.empty()) return 0;
  const Line& line = self->scrollback_.back();
  for (int i = 0; i < cols; ++i) cells[i] = i < static_cast<int>(line.size()) ? line[i] : BlankCell();
  self->scrollback_.pop_back();
  // Takes back the count made by OnPushLine, since the row is on the screen again.
  --self->rowsScrolledOff_;
  return 1;
}

// Runs inside a libvterm call, so the bytes are only collected here. FlushOutput sends them once
// that call has returned, and no signal handler runs while the emulator is at work.
void TTerminalScreen::OnOutput(const char* bytes, size_t length, void* user) {
  static_cast<TTerminalScreen*>(user)->pendingOutput_.append(bytes, static_cast<qsizetype>(length));
}

void TTerminalScreen::FlushOutput(bool keyBuffer) {
  if (pendingOutput_.isEmpty()) return;
  // The buffer is emptied before the signal goes out, so a handler that leads back here does not
  // send the same bytes again.
  const QByteArray bytes = std::exchange(pendingOutput_, QByteArray());
  if (keyBuffer)
    emit KeyBuffer(bytes);
  else
    emit KeyPress(bytes);
}

// ---- Settings ----

void TTerminalScreen::Write(const QByteArray& received) {
  if (received.isEmpty()) return;
  // Must come before the bytes reach libvterm, because it records the text as it was.
  TextWillChangeForReaders();
  // The screen always reads UTF-8: a character cut by the end of a read waits for its rest, and
  // 8-bit text is turned into UTF-8 first.
  QByteArray bytes;
  if (utf8_) {
    // A read ending in C3 leaves that byte in utf8Tail_; when the next one starts with A9, the two
    // are joined here into one character.
    bytes = std::exchange(utf8Tail_, QByteArray()) + received;
    const qsizetype tail = IncompleteUtf8Tail(bytes);
    utf8Tail_ = bytes.right(tail);
    bytes.chop(tail);
  } else {
    bytes = Latin1ToUtf8(received);
  }
  if (autoLF_) bytes.replace("\r", "\r\n");
  if (autoCR_) bytes.replace("\n", "\r\n");
  vterm_input_write(vt_, bytes.constData(), static_cast<size_t>(bytes.size()));
  vterm_screen_flush_damage(screen_);
  FlushOutput();  // the terminal's answers to the server's queries
  UpdateScrollBar();
  update();
}

void TTerminalScreen::SetReaderListener(ReaderListener listener) { g_readerListener = listener; }

// To be called before a change. The first call takes the snapshot and queues TellReaders; later
// calls return at once while that is pending, so the snapshot stays the oldest state not yet told.
void TTerminalScreen::TextWillChangeForReaders() {
  // Once for all the writes before the event loop runs again: a flood of output is told in one go.
  if (readerChangePending_ || !ReadersListen()) return;
  const ReaderText before(*this);
  readerTextBefore_ = before.Text();
  readerCaretBefore_ = before.Caret();
  rowsScrolledOff_ = 0;
  readerChangePending_ = true;
  // Queued on this object: it runs after the current work is done, and Qt drops it if the screen
  // is destroyed first.
  QMetaObject::invokeMethod(this, &TTerminalScreen::TellReaders, Qt::QueuedConnection);
}

void TTerminalScreen::TellReaders() {
  // Cleared first, so that the next change takes a new snapshot.
  readerChangePending_ = false;
  if (!ReadersListen()) return;
  const ReaderText now(*this);
  // More rows may have gone by than the old text held: after 500 on a screen of 24, the count is
  // cut to 24. Rows popped back from history can make it negative, which counts as none.
  const bool textChanged = TellTextChange(this, std::exchange(readerTextBefore_, QString()), now.Text(),
                                          std::clamp(rowsScrolledOff_, 0, rows_));
  // After a change the caret stands elsewhere in the text even at the same offset.
  if (textChanged || now.Caret() != readerCaretBefore_) Tell(QAccessibleTextCursorEvent(this, now.Caret()));
}

void TTerminalScreen::SetSize(int rows, int columns) {
  // At least one row and one column: the clamping of mouse positions and the readers' text depend
  // on it.
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows == rows_ && columns == cols_) return;
  // Comes before rows_ and cols_ change, because the snapshot reads the screen by these values.
  TextWillChangeForReaders();
  rows_ = rows;
  cols_ = columns;
  vterm_set_size(vt_, rows_, cols_);
  vterm_screen_flush_damage(screen_);
  // The selection is held in line numbers, and resizing can move rows between history and screen,
  // so the old numbers may point to other text.
  hasSelection_ = false;
  UpdateScrollBar();
  update();
}

void TTerminalScreen::SetTerminalFont(const QFont& font) {
  QFont fixed = font;
  fixed.setStyleHint(QFont::TypeWriter);
  fixed.setFixedPitch(true);
  fixed.setKerning(false);
  setFont(fixed);
  const QFontMetrics metrics(fixed);
  // All columns are as wide as an M, which is why the font is forced to a fixed pitch without
  // kerning. The sizes are at least 1 because mouse positions are divided by them.
  cell_ = QSize(std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))), std::max(1, metrics.height()));
  ascent_ = metrics.ascent();
  update();
}

void TTerminalScreen::SetColors(const QColor& foreground, const QColor& background) {
  foreground_ = foreground;
  background_ = background;
  VTermColor fg, bg;
  vterm_color_rgb(&fg, static_cast<uint8_t>(foreground.red()), static_cast<uint8_t>(foreground.green()),
                  static_cast<uint8_t>(foreground.blue()));
  vterm_color_rgb(&bg, static_cast<uint8_t>(background.red()), static_cast<uint8_t>(background.green()),
                  static_cast<uint8_t>(background.blue()));
  // libvterm gets the colours for its own defaults, while the copies in foreground_ and
  // background_ are used when painting. Cells with default colours therefore change at once, text
  // already shown included.
  vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
  update();
}

void TTerminalScreen::SetMonoChrome(bool on) {
  monoChrome_ = on;
  update();
}

void TTerminalScreen::SetUtf8(bool on) {
  utf8_ = on;
  // Half a character left from before the switch must not be joined to bytes that come after it.
  utf8Tail_.clear();
}

void TTerminalScreen::SetAutoWrap(bool on) {
  // DECAWM, as the server would set it.
  const QByteArray mode = on ? QByteArrayLiteral("\x1b[?7h") : QByteArrayLiteral("\x1b[?7l");
  // The sequence is fed to the emulator as if received; nothing goes to the server.
  vterm_input_write(vt_, mode.constData(), static_cast<size_t>(mode.size()));
}

void TTerminalScreen::SetCaretType(int type) {
  // 0 is the line, 2 the beam, and any other number the block.
  caret_ = type == 0 ? CaretType::BottomLine : type == 2 ? CaretType::Beam : CaretType::Block;
  update();
}

void TTerminalScreen::SetSelectMode(int mode) { selectMode_ = mode == 0 ? SelectMode::Block : SelectMode::Line; }

void TTerminalScreen::SetBackRows(int rows) {
  // A negative number counts as no history. When the limit shrinks, the oldest rows are dropped
  // first.
  backRows_ = std::max(rows, 0);
  while (static_cast<int>(scrollback_.size()) > backRows_) scrollback_.pop_front();
  UpdateScrollBar();
}

void TTerminalScreen::SetScrollBarShown(bool shown) {
  scrollBarShown_ = shown;
  scrollBar_->setVisible(shown);
}

// Needed after a change of history, row count or offset. It first brings the offset back into
// range, since the history may have become shorter.
void TTerminalScreen::UpdateScrollBar() {
  const int history = ScrollbackRows();
  scrollOffset_ = std::clamp(scrollOffset_, 0, history);
  // Without the blocker, setRange and setValue could run the valueChanged handler halfway through
  // and overwrite scrollOffset_.
  const QSignalBlocker blocker(scrollBar_);
  scrollBar_->setRange(0, history);
  scrollBar_->setPageStep(rows_);
  scrollBar_->setValue(history - scrollOffset_);
}

// ---- Reading cells ----

VTermScreenCell TTerminalScreen::HistoryCell(int line, int column) const {
  const int history = ScrollbackRows();
  if (line < history) {
    const Line& cells = scrollback_[static_cast<size_t>(line)];
    return column < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(column)] : BlankCell();
  }
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(screen_, VTermPos{line - history, column}, &cell)) return BlankCell();
  return cell;
}

QColor TTerminalScreen::ToQColor(VTermColor color, bool foreground) const {
  // Default colours and monochrome are settled before any conversion, so they follow the widget's
  // settings. What remains may be a palette index, which libvterm turns into RGB in the local
  // copy.
  if (foreground && (monoChrome_ || VTERM_COLOR_IS_DEFAULT_FG(&color))) return foreground_;
  if (!foreground && (monoChrome_ || VTERM_COLOR_IS_DEFAULT_BG(&color))) return background_;
  vterm_screen_convert_color_to_rgb(screen_, &color);
  return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

TerminalCell TTerminalScreen::Resolve(const VTermScreenCell& cell) const {
  TerminalCell out;
  out.text = CellText(cell);
  out.foreground = ToQColor(cell.fg, true);
  out.background = ToQColor(cell.bg, false);
  out.bold = cell.attrs.bold;
  out.underline = cell.attrs.underline != 0;
  out.italic = cell.attrs.italic;
  // Reverse is only noted here. paintEvent does the swap, because it has to be combined with the
  // selection.
  out.reverse = cell.attrs.reverse;
  return out;
}

TerminalCell TTerminalScreen::Cell(int row, int column) const {
  return Resolve(HistoryCell(ScrollbackRows() + row, column));
}

// columns, when given, receives the cell column of each character and then one more entry, the
// column where the row's text ends. A wide character followed by "x" gives 0, 2, 3; an empty row
// gives just 0.
QString TTerminalScreen::RowText(int row, std::vector<int>* columns) const {
  QString text;
  if (columns) columns->clear();
  int end = 0;  // the column after the last cell that is not blank
  for (int column = 0; column < cols_; ++column) {
    const VTermScreenCell cell = HistoryCell(ScrollbackRows() + row, column);
    if (IsContinuation(cell)) continue;
    const QString characters = CellText(cell);
    text += characters;
    // A cell with combining marks yields several characters, so its column is entered once for
    // each of them.
    if (columns) columns->insert(columns->end(), CharacterCount(characters), column);
    if (characters != QLatin1String(" ")) end = column + std::max<int>(cell.width, 1);
  }
  while (text.endsWith(u' ')) text.chop(1);
  if (columns) {
    // The trailing blanks were cut from the text, so their columns go too before the end column is
    // added.
    columns->resize(static_cast<size_t>(CharacterCount(text)));
    columns->push_back(end);
  }
  return text;
}

QString TTerminalScreen::ScreenText() const {
  QStringList rows;
  for (int row = 0; row < rows_; ++row) rows << RowText(row);
  return rows.join(u'\n');
}

QString TTerminalScreen::ScrollbackRowText(int index) const {
  if (index < 0 || index >= ScrollbackRows()) return {};
  QString text;
  for (const VTermScreenCell& cell : scrollback_[static_cast<size_t>(index)])
    if (!IsContinuation(cell)) text += CellText(cell);
  while (text.endsWith(u' ')) text.chop(1);
  return text;
}

// ---- Selection ----

int TTerminalScreen::FirstShownLine() const { return ScrollbackRows() - scrollOffset_; }

// A pixel outside the widget is pulled to the nearest cell, so dragging past the edge selects up
// to it. The result holds a line number, not a screen row, so the selection keeps to its text
// while the user scrolls through history.
QPoint TTerminalScreen::HistoryPosition(const QPoint& pixel) const {
  const int column = std::clamp(pixel.x() / cell_.width(), 0, cols_ - 1);
  const int row = std::clamp(pixel.y() / cell_.height(), 0, rows_ - 1);
  return QPoint(column, FirstShownLine() + row);
}

bool TTerminalScreen::Selected(int line, int column) const {
  if (!hasSelection_) return false;
  QPoint a = selectionStart_, b = selectionEnd_;
  if (selectMode_ == SelectMode::Block) {
    return line >= std::min(a.y(), b.y()) && line <= std::max(a.y(), b.y()) && column >= std::min(a.x(), b.x()) &&
           column <= std::max(a.x(), b.x());
  }
  // Line mode needs the ends in reading order, whichever way the mouse was dragged.
  if (a.y() > b.y() || (a.y() == b.y() && a.x() > b.x())) std::swap(a, b);
  if (line < a.y() || line > b.y()) return false;
  if (line == a.y() && column < a.x()) return false;
  if (line == b.y() && column > b.x()) return false;
  return true;
}

QString TTerminalScreen::SelectedText() const {
  if (!hasSelection_) return {};
  const int first = std::min(selectionStart_.y(), selectionEnd_.y());
  const int last = std::max(selectionStart_.y(), selectionEnd_.y());
  QStringList lines;
  for (int line = first; line <= last; ++line) {
    QString text;
    for (int column = 0; column < cols_; ++column) {
      if (!Selected(line, column)) continue;
      const VTermScreenCell cell = HistoryCell(line, column);
      if (!IsContinuation(cell)) text += CellText(cell);
    }
    while (text.endsWith(u' ')) text.chop(1);
    lines << text;
  }
  return lines.join(u'\n');
}

void TTerminalScreen::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  selecting_ = true;
  hasSelection_ = false;
  selectionStart_ = selectionEnd_ = HistoryPosition(event->position().toPoint());
  update();
}

void TTerminalScreen::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return;
  selectionEnd_ = HistoryPosition(event->position().toPoint());
  // Coming back to the starting cell removes the selection, and a plain click selects nothing.
  hasSelection_ = selectionEnd_ != selectionStart_;
  update();
}

void TTerminalScreen::mouseReleaseEvent(QMouseEvent* event) {
  if (!selecting_ || event->button() != Qt::LeftButton) return;
  selecting_ = false;
  if (!hasSelection_) return;
  QClipboard* clipboard = QApplication::clipboard();
  // Where the platform has a separate mouse selection the text goes there and the clipboard keeps
  // its contents; elsewhere it goes to the clipboard.
  clipboard->setText(SelectedText(), clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
}

void TTerminalScreen::wheelEvent(QWheelEvent* event) {
  if (altScreen_) return;
  const int lines = event->angleDelta().y() / 40;  // three lines a notch
  scrollOffset_ = std::clamp(scrollOffset_ + lines, 0, ScrollbackRows());
  UpdateScrollBar();
  update();
}

// ---- Keys ----

bool TTerminalScreen::event(QEvent* event) {
  // Every key belongs to the remote side: Tab must not move the focus, and no shortcut of the
  // window may take Ctrl+letters from the shell.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of running
    // a shortcut.
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    // Called directly, because QWidget::event would use Tab and Backtab to move the focus before
    // the key handler saw them.
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  return QWidget::event(event);
}

void TTerminalScreen::keyPressEvent(QKeyEvent* event) {
  event->accept();
  const int key = event->key();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  // A modifier by itself changes nothing: selection and scroll position stay, and so does a
  // waiting dead key, which lets Shift be pressed between the accent and a capital letter.
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock)
    return;
  hasSelection_ = false;
  if (scrollOffset_ != 0) {
    scrollOffset_ = 0;
    UpdateScrollBar();
  }
  update();
  if (keyMap_) {
    if (const KeyDefinition* definition = keyMap_->Find(key, modifiers)) {
      if (definition->action == KeyAction::Send && !definition->sequence.isEmpty())
        emit KeyBuffer(definition->sequence);
      return;  // a menu key sends nothing
    }
  }
  // A dead key marks the next character: both keys make one composed character, the accent
  // alone after a space or the same dead key, the accent and the character where none exists.
  if (const DeadKey* dead = FindDeadKey(key)) {
    if (const DeadKey* waiting = FindDeadKey(deadKey_); waiting && deadKey_ == key) {
      deadKey_ = 0;
      SendTyped(QString(QChar(waiting->spacing)));
      return;
    }
    // A different dead key takes the place of the one that was waiting.
    deadKey_ = dead->key;
    return;
  }
  const QString text = event->text();
  // The exchange ends the wait whatever key follows, so an arrow key, for example, drops the
  // accent and then does its own work.
  if (const DeadKey* waiting = FindDeadKey(std::exchange(deadKey_, 0));
      waiting && !text.isEmpty() && text[0].unicode() >= 0x20 &&
      !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
    // The mark goes after the character, and normalization joins them where it can. "e" with
    // U+0301 becomes one character, so the sizes agree and it is sent; "q" with it stays at two,
    // so the accent and the "q" go out side by side.
    const QString composed = (text + QChar(waiting->mark)).normalized(QString::NormalizationForm_C);
    if (text == QLatin1String(" "))
      SendTyped(QString(QChar(waiting->spacing)));
    else if (composed.size() == text.size())
      SendTyped(composed);
    else
      SendTyped(QString(QChar(waiting->spacing)) + text);
    return;
  }
  const VTermModifier mod = VTermModifiersFor(modifiers);
  if (key == Qt::Key_Backspace && (modifiers & Qt::ControlModifier)) {
    // As xterm: Ctrl turns Backspace's DEL into BS (Alt adds its ESC).
    emit KeyPress((modifiers & Qt::AltModifier) ? QByteArrayLiteral("\x1b\x08") : QByteArrayLiteral("\x08"));
    return;
  }
  if (const VTermKey special = VTermKeyFor(key); special != VTERM_KEY_NONE) {
    // Backtab means Shift+Tab, so Shift is added to tell libvterm which way. The bytes it makes
    // arrive in OnOutput, which is why the flush follows.
    vterm_keyboard_key(vt_, special, key == Qt::Key_Backtab ? VTermModifier(mod | VTERM_MOD_SHIFT) : mod);
    FlushOutput();
    return;
  }
  if ((modifiers & Qt::ControlModifier) && (modifiers & Qt::AltModifier)) {
    // Ctrl+Alt with a character key types nothing: on the keyboards this terminal follows Ctrl+Alt is
    // AltGr, and the control code the desktop gives for it (0x03 for C) would interrupt the shell's
    // program. AltGr itself arrives without these modifiers and types its character.
    return;
  }
  if (text.isEmpty()) {
    // Ctrl or Alt with a key Qt gives no text for: libvterm knows the control codes.
    if ((modifiers & (Qt::ControlModifier | Qt::AltModifier)) && key > 0 && key < 0x80) {
      // Qt names letter keys by their capitals, 0x43 for C, so the code is made lower case before
      // libvterm applies the modifiers.
      vterm_keyboard_unichar(vt_, static_cast<uint32_t>(QChar(key).toLower().unicode()), mod);
      FlushOutput();
    }
    return;
  }
  // Shift is left out of what libvterm gets because the text already shows it: Alt+Shift+A arrives
  // as "A".
  if ((modifiers & (Qt::ControlModifier | Qt::AltModifier)) && text.size() == 1 && text[0].unicode() >= 0x20) {
    // Ctrl or Alt with a printable character: libvterm makes the control code or the ESC prefix.
    vterm_keyboard_unichar(vt_, text[0].unicode(), VTermModifier(mod & ~VTERM_MOD_SHIFT));
    FlushOutput();
    return;
  }
  // Control codes that Qt has already put in the text, such as 0x03 for Ctrl+C, go out this way
  // too.
  SendTyped(text);
}

void TTerminalScreen::SendTyped(const QString& text) {
  // UTF-8, or with UTF-8 off the one Latin-1 byte of each character; a character that has none
  // is not sent rather than sent as a wrong byte.
  QByteArray bytes;
  // With UTF-8 off, "é€" sends the single byte E9, since the euro sign lies above 0xFF. If nothing
  // is left, no signal is emitted.
  if (utf8_) {
    bytes = text.toUtf8();
  } else {
    for (char32_t c : text.toUcs4())
      if (c <= 0xff) bytes.append(static_cast<char>(c));
  }
  if (!bytes.isEmpty()) emit KeyPress(bytes);
}

void TTerminalScreen::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text goes to the server; what is still being composed stays with the method.
  event->accept();
  if (event->commitString().isEmpty()) return;
  // The committed text is complete in itself, so a waiting accent is dropped. The view then goes
  // back to the live screen, as for a key press.
  deadKey_ = 0;
  hasSelection_ = false;
  if (scrollOffset_ != 0) {
    scrollOffset_ = 0;
    UpdateScrollBar();
  }
  update();
  SendTyped(event->commitString());
}

QVariant TTerminalScreen::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled: return true;
    // Tells the input method where the cursor is, so that its candidate window can open there.
    case Qt::ImCursorRectangle:
      return QRect(cursor_.col * cell_.width(), cursor_.row * cell_.height(), cell_.width(), cell_.height());
    case Qt::ImFont: return font();
    // Automatic capitals and word prediction would change commands as they are typed.
    case Qt::ImHints: return int(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    default: return QWidget::inputMethodQuery(query);
  }
}

// ---- Drawing ----

void TTerminalScreen::resizeEvent(QResizeEvent*) {
  // Only the bar is moved here; the number of rows and columns changes through SetSize alone.
  const int width = scrollBar_->sizeHint().width();
  scrollBar_->setGeometry(this->width() - width, 0, width, height());
}

void TTerminalScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  // The four variants are made once for the whole paint, not again for each cell.
  QFont plain = font(), bold = font(), italic = font(), boldItalic = font();
  bold.setBold(true);
  italic.setItalic(true);
  boldItalic.setBold(true);
  boldItalic.setItalic(true);
  const int first = FirstShownLine();
  const int cw = cell_.width(), ch = cell_.height();
  for (int row = 0; row < rows_; ++row) {
    const int line = first + row;
    for (int column = 0; column < cols_; ++column) {
      const VTermScreenCell raw = HistoryCell(line, column);
      if (IsContinuation(raw)) continue;
      const TerminalCell cell = Resolve(raw);
      QColor fg = cell.foreground, bg = cell.background;
      // Unequal works as an exclusive or: a selected cell is shown reversed, and one that is
      // already reversed turns back to normal, so it still stands out from its surroundings.
      if (cell.reverse != Selected(line, column)) std::swap(fg, bg);
      const QRect box(column * cw, row * ch, cw * std::max<int>(1, raw.width), ch);
      if (bg != background_) painter.fillRect(box, bg);
      if (cell.text != QLatin1String(" ")) {
        painter.setFont(cell.bold ? (cell.italic ? boldItalic : bold) : (cell.italic ? italic : plain));
        painter.setPen(fg);
        // drawText takes the baseline, not the top of the box, hence the ascent.
        painter.drawText(box.x(), box.y() + ascent_, cell.text);
      }
      if (cell.underline) painter.fillRect(box.x(), box.bottom() - 1, box.width(), 1, fg);
    }
  }
  // cursor_ is a place on the live screen, so while older lines are in view no caret is drawn. The
  // bounds keep a position beyond the current size from being painted.
  if (scrollOffset_ == 0 && cursorVisible_ && cursor_.row < rows_ && cursor_.col < cols_) {
    const QRect box(cursor_.col * cw, cursor_.row * ch, cw, ch);
    const TerminalCell under = Cell(cursor_.row, cursor_.col);
    switch (caret_) {
      case CaretType::Block:
        // The block takes the colour the character is shown in, which for a reversed cell is its
        // background. It covers the character, so that is drawn again on top in the opposite
        // colour.
        painter.fillRect(box, under.reverse ? under.background : under.foreground);
        painter.setPen(under.reverse ? under.foreground : under.background);
        painter.setFont(plain);
        if (under.text != QLatin1String(" ")) painter.drawText(box.x(), box.y() + ascent_, under.text);
        break;
      case CaretType::BottomLine: painter.fillRect(box.x(), box.bottom() - 1, cw, 2, foreground_); break;
      case CaretType::Beam: painter.fillRect(box.x(), box.y(), 2, ch, foreground_); break;
    }
  }
}

}  // namespace desktop
