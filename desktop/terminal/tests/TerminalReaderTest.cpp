// The terminal screen as screen readers get it through Qt's accessibility bridge: the text, its
// offsets in characters, the caret and lines, and the changes told when new output comes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <vector>

#include "desktop/terminal/TerminalScreen.h"
#include "desktop/terminal/XTermForm.h"

using namespace desktop;

namespace {

// What a reader is told, in the order told.
struct Told {
  QAccessible::Event type;
  int position;  // where the text changed, or the caret's new offset
  QString removed, inserted;
};

std::vector<Told>* g_told = nullptr;

void RecordTold(QAccessibleEvent* event) {
  if (!g_told) return;
  switch (event->type()) {
    case QAccessible::TextRemoved: {
      auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
      g_told->push_back({event->type(), removed->changePosition(), removed->textRemoved(), {}});
      break;
    }
    case QAccessible::TextInserted: {
      auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
      g_told->push_back({event->type(), inserted->changePosition(), {}, inserted->textInserted()});
      break;
    }
    case QAccessible::TextUpdated: {
      auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
      g_told->push_back({event->type(), updated->changePosition(), updated->textRemoved(), updated->textInserted()});
      break;
    }
    case QAccessible::TextCaretMoved:
      g_told->push_back({event->type(), static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(), {}, {}});
      break;
    default: break;
  }
}

// A reader listening: what the screen tells goes to `told` (in the program, to Qt's bridge to the
// accessibility bus).
class TerminalReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_told = &told;
    TTerminalScreen::SetReaderListener(&RecordTold);
  }
  void TearDown() override {
    TTerminalScreen::SetReaderListener(nullptr);
    g_told = nullptr;
  }
  // What the screen had to tell after its writes (it tells once the event loop runs).
  std::vector<Told> Flush() {
    QCoreApplication::processEvents();
    return std::exchange(told, {});
  }
  static QAccessibleTextInterface* TextOf(TTerminalScreen& screen) {
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&screen);
    return reader ? reader->textInterface() : nullptr;
  }

  std::vector<Told> told;
};

// The text a reader holds after applying what it was told, offsets counted in characters.
QString Replay(const QString& before, const std::vector<Told>& events) {
  std::u32string text = before.toStdU32String();
  for (const Told& event : events) {
    const auto at = static_cast<size_t>(event.position);
    if (event.type == QAccessible::TextCaretMoved || at > text.size()) continue;
    const std::u32string removed = event.removed.toStdU32String();
    if (text.compare(at, removed.size(), removed) != 0) return QStringLiteral("<removed text not there>");
    text.erase(at, removed.size());
    text.insert(at, event.inserted.toStdU32String());
  }
  return QString::fromStdU32String(text);
}

QString Inserted(const std::vector<Told>& events) {
  QString all;
  for (const Told& event : events) all += event.inserted;
  return all;
}

// Offsets count characters, as the accessibility bus does (one beyond 16 bits is one, not two):
// the text, a part of it, the caret after a wide character, a line, a character's box and the
// character at a point.
TEST_F(TerminalReaderTest, OffsetsCountCharacters) {
  TTerminalScreen screen;
  screen.SetSize(3, 30);
  // 𝐀 (beyond 16 bits), 漢 (two columns wide), e with a combining acute accent (one cell).
  screen.Write(
      "a\xF0\x9D\x90\x80"
      "b \xE6\xBC\xA2x e\xCC\x81z\r\n$ \r\n\xE6\xBC\xA2z\x1b[D");
  QAccessibleTextInterface* text = TextOf(screen);
  ASSERT_NE(text, nullptr);
  const QString expected = QStringLiteral("a\U0001D400b \u6F22x e\u0301z\n$\n\u6F22z");
  EXPECT_EQ(text->characterCount(), static_cast<int>(expected.toStdU32String().size()));
  EXPECT_EQ(text->text(0, text->characterCount()), expected);
  EXPECT_EQ(text->text(5, 10), QStringLiteral("x e\u0301z"));
  EXPECT_EQ(text->cursorPosition(), 14);  // on the z after 漢: the caret in column 2 is on its row's second character
  int start = -1, end = -1;
  EXPECT_EQ(text->textAtOffset(7, QAccessible::LineBoundary, &start, &end),
            QStringLiteral("a\U0001D400b \u6F22x e\u0301z\n"));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 11);
  EXPECT_EQ(text->textAtOffset(14, QAccessible::LineBoundary, &start, &end), QStringLiteral("\u6F22z"));
  EXPECT_EQ(start, 13);
  EXPECT_EQ(end, 15);
  const QSize cell = screen.CellSize();
  EXPECT_EQ(text->characterRect(5).topLeft(), screen.mapToGlobal(QPoint(6 * cell.width(), 0)));  // x
  EXPECT_EQ(text->characterRect(4).width(), 2 * cell.width());                                   // 漢
  EXPECT_EQ(text->offsetAtPoint(screen.mapToGlobal(QPoint(5 * cell.width() + 1, 1))), 4);        // 漢's right half
  EXPECT_EQ(text->offsetAtPoint(screen.mapToGlobal(QPoint(8 * cell.width() + 1, 1))), 7);        // é
  EXPECT_EQ(text->offsetAtPoint(screen.mapToGlobal(QPoint(1, cell.height() * 2 + 1))), 13);
}

// New output tells a reader only what changed: applied to what it had, the changes give what it
// reads now, and what they insert is the new output alone, also when the screen scrolls and after
// characters beyond 16 bits. The caret is told with its new offset after a change or a move of
// its own; output that changes nothing tells nothing.
TEST_F(TerminalReaderTest, NewOutputTellsWhatChanged) {
  struct Case {
    const char* what;
    QByteArray before, output;
    QString inserted;  // what the changes insert, all together
    bool changes;      // the text or the caret
  };
  const Case cases[] = {
      {"lines below the prompt", "Welcome\r\n$ ", "ls\r\nfile\r\n$ ", QStringLiteral(" ls\nfile\n$"), true},
      {"a full screen scrolls a line", "r1\r\nr2\r\nr3\r\nr4", "\r\nr5", QStringLiteral("\nr5"), true},
      {"a full screen scrolls two lines", "r1\r\nr2\r\nr3\r\nr4", "\r\nr5\r\nr6", QStringLiteral("\nr5\nr6"), true},
      {"after characters beyond 16 bits", "\xF0\x9D\x90\x80\xF0\x9D\x90\x80 ok", " more", QStringLiteral(" more"),
       true},
      {"the caret alone", "$ abc", "\x1b[D", QString(), true},
      {"nothing", "$ ", "\x1b[0m", QString(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTerminalScreen screen;
    screen.SetSize(4, 20);
    screen.Write(c.before);
    QAccessibleTextInterface* text = TextOf(screen);
    ASSERT_NE(text, nullptr);
    Flush();
    const QString before = text->text(0, text->characterCount());
    const int caretBefore = text->cursorPosition();
    screen.Write(c.output);
    const std::vector<Told> events = Flush();
    const QString now = text->text(0, text->characterCount());
    EXPECT_EQ(Replay(before, events), now);
    EXPECT_EQ(Inserted(events), c.inserted);
    std::vector<int> carets;
    for (const Told& event : events)
      if (event.type == QAccessible::TextCaretMoved) carets.push_back(event.position);
    if (c.changes) {
      EXPECT_EQ(carets, std::vector<int>{text->cursorPosition()});
      if (c.inserted.isEmpty()) {
        EXPECT_NE(text->cursorPosition(), caretBefore);
      }
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

// A reader that starts listening after earlier output is told the next change against the screen
// as it stood, not against what an earlier listener was last told.
TEST_F(TerminalReaderTest, ReadersThatStartLaterAreToldTheChangeAlone) {
  TTerminalScreen screen;
  screen.SetSize(4, 20);
  screen.Write("zero\r\n");
  Flush();
  TTerminalScreen::SetReaderListener(nullptr);  // no reader listens
  screen.Write("one\r\n");
  TTerminalScreen::SetReaderListener(&RecordTold);
  QAccessibleTextInterface* text = TextOf(screen);
  ASSERT_NE(text, nullptr);
  const QString before = text->text(0, text->characterCount());
  screen.Write("two");
  const std::vector<Told> events = Flush();
  EXPECT_EQ(Replay(before, events), text->text(0, text->characterCount()));
  EXPECT_EQ(Inserted(events), QStringLiteral("two"));
}

// The opened window gives its screen the keyboard focus, so a reader starts on the terminal's text.
TEST_F(TerminalReaderTest, TheOpenedWindowFocusesTheTerminal) {
  TXFormTerm window;  // no profile: it writes its start-up lines and connects nowhere
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 60000));
  auto* screen = window.findChild<TTerminalScreen*>(QStringLiteral("EmulVT1"));
  ASSERT_NE(screen, nullptr);
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(screen);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->state().focused);
  EXPECT_TRUE(reader->textInterface()->text(0, -1).contains(QStringLiteral("Unable to open socket")));
}

}  // namespace
