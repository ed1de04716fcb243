// The terminal screen alone: scroll-back, selection, key encoding, the terminal's answers and the
// profile's display options, read back from its cells.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "desktop/terminal/TerminalKeyMap.h"
#include "desktop/terminal/TerminalScreen.h"

using namespace desktop;

namespace {

QByteArray Sent(QSignalSpy& spy) {
  QByteArray all;
  for (const QList<QVariant>& call : spy) all += call.at(0).toByteArray();
  spy.clear();
  return all;
}

void PressKey(TTerminalScreen& screen, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString());
  QApplication::sendEvent(&screen, &press);
}

void TypeText(TTerminalScreen& screen, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(&screen, &press);
}

// Lines that scroll off the top are kept, up to the last 500.
TEST(TerminalScreenTest, ScrollbackKeepsTheLast500Lines) {
  TTerminalScreen screen;
  screen.SetSize(24, 80);
  for (int i = 1; i <= 600; ++i) screen.Write(QByteArray("L") + QByteArray::number(i) + "\r\n");
  EXPECT_EQ(screen.ScrollbackRows(), 500);
  EXPECT_EQ(screen.ScrollbackRowText(0), "L78");
  EXPECT_EQ(screen.ScrollbackRowText(499), "L577");
  EXPECT_EQ(screen.RowText(0), "L578");
  EXPECT_EQ(screen.RowText(22), "L600");
  screen.SetBackRows(10);
  EXPECT_EQ(screen.ScrollbackRows(), 10);
  EXPECT_EQ(screen.ScrollbackRowText(0), "L568");
}

// A block selection takes the same columns of each row; a line selection runs from the first
// cell to the last as text flows.
TEST(TerminalScreenTest, BlockAndLineSelection) {
  for (const int mode : {0, 1}) {
    TTerminalScreen screen;
    screen.resize(800, 400);
    screen.SetSize(10, 40);
    screen.SetSelectMode(mode);
    screen.Write("abcdef\r\nghijkl\r\n");
    const QSize cell = screen.CellSize();
    const auto at = [&](int column, int row) {
      return QPoint(column * cell.width() + cell.width() / 2, row * cell.height() + cell.height() / 2);
    };
    QTest::mousePress(&screen, Qt::LeftButton, Qt::NoModifier, at(1, 0));
    QMouseEvent move(QEvent::MouseMove, at(3, 1), screen.mapToGlobal(at(3, 1)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&screen, &move);
    QTest::mouseRelease(&screen, Qt::LeftButton, Qt::NoModifier, at(3, 1));
    EXPECT_EQ(screen.SelectedText(), mode == 0 ? "bcd\nhij" : "bcdef\nghij") << mode;
  }
}

// Typed characters and keys as bytes: UTF-8 or Latin-1, libvterm's encoding for keys the map
// lacks, the map's sequence for keys it has, nothing for its menu keys.
TEST(TerminalScreenTest, KeysBecomeBytes) {
  TTerminalScreen screen;
  QSignalSpy press(&screen, &TTerminalScreen::KeyPress);
  QSignalSpy buffer(&screen, &TTerminalScreen::KeyBuffer);
  TypeText(screen, QString::fromUtf8("a\xc3\xa9\xe2\x82\xac"));
  EXPECT_EQ(Sent(press), QByteArray("a\xc3\xa9\xe2\x82\xac"));
  screen.SetUtf8(false);
  TypeText(screen, QString::fromUtf8("a\xc3\xa9\xe2\x82\xac"));
  EXPECT_EQ(Sent(press), QByteArray("a\xe9"));  // the euro sign has no Latin-1 byte
  screen.SetUtf8(true);

  QTest::keyClick(&screen, Qt::Key_Return);
  QTest::keyClick(&screen, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&screen, Qt::Key_Up);
  QTest::keyClick(&screen, Qt::Key_Tab);
  EXPECT_EQ(Sent(press), QByteArray("\r\x03\x1b[A\t"));

  TerminalKeyMap map;
  map.Add({0x48, KeyShiftState::Normal, true, KeyAction::Send, "\x1bOA"});
  map.Add({0x58, KeyShiftState::Normal, false, KeyAction::Menu, ""});
  screen.SetKeyMap(&map);
  QTest::keyClick(&screen, Qt::Key_Up);
  QTest::keyClick(&screen, Qt::Key_F12);
  EXPECT_EQ(Sent(buffer), QByteArray("\x1bOA"));
  EXPECT_TRUE(Sent(press).isEmpty());
  QTest::keyClick(&screen, Qt::Key_Up, Qt::ControlModifier);  // not in the map
  EXPECT_EQ(Sent(press), QByteArray("\x1b[1;5A"));

  // Ctrl+Alt with a character key sends nothing, whether the desktop gives its control code (as
  // X11 does) or the plain letter; Ctrl alone and Alt alone keep their codes.
  const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
  QTest::sendKeyEvent(QTest::Click, &screen, Qt::Key_C, QStringLiteral("\x03"), ctrlAlt);
  QTest::sendKeyEvent(QTest::Click, &screen, Qt::Key_C, QStringLiteral("c"), ctrlAlt);
  QTest::sendKeyEvent(QTest::Click, &screen, Qt::Key_D, QString(), ctrlAlt);
  EXPECT_TRUE(Sent(press).isEmpty());
  QTest::sendKeyEvent(QTest::Click, &screen, Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier);
  QTest::sendKeyEvent(QTest::Click, &screen, Qt::Key_C, QStringLiteral("c"), Qt::AltModifier);
  EXPECT_EQ(Sent(press), QByteArray("\x03\x1b"
                                    "c"));
}

// The terminal answers the server's queries itself (here the cursor position report).
TEST(TerminalScreenTest, AnswersQueries) {
  TTerminalScreen screen;
  QSignalSpy press(&screen, &TTerminalScreen::KeyPress);
  screen.Write("\x1b[3;7H\x1b[6n");
  EXPECT_EQ(Sent(press), QByteArray("\x1b[3;7R"));
}

// AutoCR adds the carriage return a bare line feed lacks; MonoChrome drops the server's colours.
TEST(TerminalScreenTest, DisplayOptions) {
  TTerminalScreen screen;
  screen.SetAutoCR(true);
  screen.Write("one\ntwo\n");
  EXPECT_EQ(screen.RowText(0), "one");
  EXPECT_EQ(screen.RowText(1), "two");
  screen.Write("\x1b[31;44mX\x1b[0m");
  EXPECT_NE(screen.Cell(2, 0).foreground, screen.DefaultForeground());
  screen.SetMonoChrome(true);
  EXPECT_EQ(screen.Cell(2, 0).foreground, screen.DefaultForeground());
  EXPECT_EQ(screen.Cell(2, 0).background, screen.DefaultBackground());
}

// What the server sends is read as UTF-8 across reads (a character cut by the end of a read is
// whole once its rest arrives) or, with UTF-8 off, as Latin-1 with the C1 controls acting.
TEST(TerminalScreenTest, ReadsTextInEveryEncoding) {
  TTerminalScreen screen;
  screen.Write("split:\xE2\x82");
  screen.Write("\xAC:end\r\n");
  screen.Write("\xF0");
  screen.Write("\x9F\x98");
  screen.Write("\x80!\r\n");
  EXPECT_EQ(screen.RowText(0), QString::fromUtf8("split:\xE2\x82\xAC:end"));
  EXPECT_EQ(screen.RowText(1), QString::fromUtf8("\xF0\x9F\x98\x80!"));
  screen.SetUtf8(false);
  screen.Write("caf\xE9 \xA9 \xFF\r\n");
  screen.Write(
      "a\x9B"
      "4;5Hb");  // CSI as one byte
  EXPECT_EQ(screen.RowText(2), QString::fromUtf8("caf\xC3\xA9 \xC2\xA9 \xC3\xBF"));
  EXPECT_EQ(screen.RowText(3), "a   b");
}

// Text that an input method commits (Korean here) and the character a dead key composes reach
// the server as typed text; a dead key before a space or itself gives the accent alone.
TEST(TerminalScreenTest, InputMethodsAndDeadKeys) {
  TTerminalScreen screen;
  QSignalSpy press(&screen, &TTerminalScreen::KeyPress);
  EXPECT_TRUE(screen.testAttribute(Qt::WA_InputMethodEnabled));
  QInputMethodEvent preedit(QString::fromUtf8("\xED\x95\x9C"), {});
  QApplication::sendEvent(&screen, &preedit);
  EXPECT_TRUE(Sent(press).isEmpty());  // still being composed
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"));
  QApplication::sendEvent(&screen, &commit);
  EXPECT_EQ(Sent(press), QByteArray("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"));

  struct Case {
    Qt::Key dead;
    const char* then;
    QByteArray sent;
  };
  for (const Case& c : {Case{Qt::Key_Dead_Acute, "e", "\xC3\xA9"}, Case{Qt::Key_Dead_Circumflex, "o", "\xC3\xB4"},
                        Case{Qt::Key_Dead_Diaeresis, "q", "\xC2\xA8q"}, Case{Qt::Key_Dead_Acute, " ", "\xC2\xB4"},
                        Case{Qt::Key_Dead_Grave, nullptr, "`"}}) {
    SCOPED_TRACE(c.sent.toStdString());
    PressKey(screen, c.dead);
    if (c.then)
      TypeText(screen, QString::fromLatin1(c.then));
    else
      PressKey(screen, c.dead);
    EXPECT_EQ(Sent(press), c.sent);
  }
  screen.SetUtf8(false);
  PressKey(screen, Qt::Key_Dead_Acute);
  TypeText(screen, "e");
  EXPECT_EQ(Sent(press), QByteArray("\xE9"));
}

// Keys that must send what xterm sends: the keypad's Enter a CR, Ctrl+Backspace a BS.
TEST(TerminalScreenTest, EnterAndBackspaceAsXterm) {
  TTerminalScreen screen;
  QSignalSpy press(&screen, &TTerminalScreen::KeyPress);
  QTest::keyClick(&screen, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(Sent(press), QByteArray("\r"));
  QTest::keyClick(&screen, Qt::Key_Backspace);
  EXPECT_EQ(Sent(press), QByteArray("\x7f"));
  QTest::keyClick(&screen, Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(Sent(press), QByteArray("\x08"));
}

// A screen reader reads the terminal's rows through its text interface.
TEST(TerminalScreenTest, ScreenReadersReadTheRows) {
  TTerminalScreen screen;
  screen.SetSize(4, 30);
  screen.Write("Welcome\r\nuser@host:~$ ");
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&screen);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->role(), QAccessible::Terminal);
  EXPECT_FALSE(reader->text(QAccessible::Name).isEmpty());
  QAccessibleTextInterface* text = reader->textInterface();
  ASSERT_NE(text, nullptr);
  const QString all = text->text(0, text->characterCount());
  EXPECT_TRUE(all.startsWith("Welcome\nuser@host:~$")) << all.toStdString();
  EXPECT_EQ(text->cursorPosition(), QString("Welcome\nuser@host:~$").size());
}

}  // namespace
