// The session log: line colours by the first matching marker, newest line on top, its context menu.
// Lines reach the memo on the window's next turns: each check waits for them.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "desktop/explorer/ExplorerLog.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/shell/testing/Child.h"
#include "tests/support/Waiting.h"

namespace desktop::explorer {
namespace {

using desktop::testing::Child;

const QColor kRed(255, 0, 0), kGreen(0, 128, 0), kNavy(0, 0, 128);
const QColor kPaleRed(250, 230, 230), kPaleGreen(240, 255, 240), kPaleBlue(223, 228, 255), kGrey(245, 245, 245);

TEST(ExplorerLogTest, ColoursByFirstMatchingMarker) {
  struct Case {
    const char* line;
    QColor text;  // invalid: the memo's own colour
    QColor background;
  };
  const Case cases[] = {
      {" [Error] Connection failed.", kRed, kPaleRed},
      {" [SSL_ERROR] handshake", kRed, kPaleRed},
      {" [Error] <= 550 denied", kRed, kPaleRed},  // the error rule comes first
      {" <= 226 done => next", kGreen, kPaleGreen},
      {" => LIST", kNavy, kPaleBlue},
      {" [error] lower case", QColor(), kGrey},  // markers are case-sensitive
      {" [ssl_error] lower case", QColor(), kGrey},
      {" Connected.", QColor(), kGrey},
      {"", QColor(), kGrey},
  };
  for (const Case& c : cases) {
    const LogLineColours colours = ColoursForLogLine(QString::fromLatin1(c.line));
    EXPECT_EQ(colours.text, c.text) << c.line;
    EXPECT_EQ(colours.background, c.background) << c.line;
  }
}

TEST(ExplorerLogTest, NewestLineOnTopInItsColours) {
  TExplorerLog log;
  EXPECT_TRUE(log.isReadOnly());
  EXPECT_TRUE(log.font().fixedPitch());
  log.AddLogLine(QStringLiteral(" => USER backup"));
  log.AddLogLine(QStringLiteral(" <= 331 Password required<EOL>ignored"));
  log.AddLogLine(QStringLiteral(" [Error] Login incorrect."));

  const QTextDocument* doc = log.document();
  ASSERT_TRUE(QTest::qWaitFor([&] { return doc->blockCount() == 3; }, testsupport::kEventWaitMs));
  const struct {
    const char* text;
    QColor background;
    QColor foreground;
  } expected[] = {{" [Error] Login incorrect.", kPaleRed, kRed},
                  {" <= 331 Password required", kPaleGreen, kGreen},
                  {" => USER backup", kPaleBlue, kNavy}};
  QTextBlock block = doc->firstBlock();
  for (const auto& line : expected) {
    EXPECT_EQ(block.text(), QString::fromLatin1(line.text));
    EXPECT_EQ(block.blockFormat().background().color(), line.background) << line.text;
    EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), line.foreground) << line.text;
    block = block.next();
  }
}

// Server text shows as one line read left to right: line breaks become blanks; other controls,
// the line and paragraph separators and the direction overrides are written out.
TEST(ExplorerLogTest, ServerTextCannotBreakOrReverseALine) {
  TExplorerLog log;
  log.AddLogLine(QString::fromUtf8(" <= 550 one\xE2\x80\xA9two\xE2\x80\xA8three\r\nfour"));
  log.AddLogLine(QString::fromUtf8(" => DELE invoice\xE2\x80\xAEtxt.exe \x1B[2J\x07 csi\xC2\x9B"));
  const QTextDocument* doc = log.document();
  ASSERT_TRUE(QTest::qWaitFor([&] { return doc->blockCount() == 2; }, testsupport::kEventWaitMs));
  EXPECT_EQ(doc->firstBlock().text(), QStringLiteral(" => DELE invoice\\u202Etxt.exe \\x1B[2J\\x07 csi\\u009B"));
  EXPECT_EQ(doc->lastBlock().text(), QStringLiteral(" <= 550 one\\u2029two\\u2028three  four"));

  // A name's bytes that are not UTF-8 (held as the panes hold names) are written out as the panes
  // show them, never as U+FFFD.
  log.AddLogLine(RemoteText(" => DELE /pub/caf\xE9 \xFF.txt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return doc->blockCount() == 3; }, 5000));
  EXPECT_EQ(doc->firstBlock().text(), QStringLiteral(" => DELE /pub/caf\\xE9 \\xFF.txt"));
  EXPECT_EQ(doc->firstBlock().text(), ShownName(RemoteText(" => DELE /pub/caf\xE9 \xFF.txt")));
}

// The log keeps a bounded number of lines: the oldest go from the bottom, where one line counts
// them, and the newest stay on top in order.
TEST(ExplorerLogTest, KeepsBoundedLines) {
  TExplorerLog log;
  log.SetMaxLines(3);
  for (int i = 1; i <= 5; ++i) log.AddLogLine(QStringLiteral(" line %1").arg(i));
  const QTextDocument* doc = log.document();
  const QString firstFive = QStringLiteral(" line 5\n line 4\n line 3\n 2 older line(s) left out of this log");
  EXPECT_TRUE(QTest::qWaitFor([&] { return doc->toPlainText() == firstFive; }, testsupport::kEventWaitMs));
  EXPECT_EQ(doc->toPlainText(), firstFive);
  for (int i = 6; i <= 1000; ++i) log.AddLogLine(QStringLiteral(" [Error] line %1").arg(i));
  ASSERT_TRUE(QTest::qWaitFor([&] { return doc->firstBlock().text() == QStringLiteral(" [Error] line 1000"); },
                              testsupport::kEventWaitMs));
  ASSERT_EQ(doc->blockCount(), 4);
  EXPECT_EQ(doc->firstBlock().text(), QStringLiteral(" [Error] line 1000"));
  EXPECT_EQ(doc->findBlockByNumber(2).text(), QStringLiteral(" [Error] line 998"));
  EXPECT_EQ(doc->lastBlock().text(), QStringLiteral(" 997 older line(s) left out of this log"));
  EXPECT_EQ(doc->lastBlock().blockFormat().background().color(), kGrey);  // not in the colours of the line above
  EXPECT_FALSE(doc->isUndoAvailable());                                   // no history holds the lines that went

  log.ClearLog();
  log.AddLogLine(QStringLiteral(" again"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !doc->isEmpty(); }, testsupport::kEventWaitMs));
  EXPECT_EQ(doc->toPlainText(), QStringLiteral(" again"));

  // Lines left out before they reached the log (while they waited for the window) are counted too.
  log.CountLinesLeftOut(7);
  log.AddLogLine(QStringLiteral(" after a flood"));
  const QString counted = QStringLiteral(" after a flood\n again\n 7 older line(s) left out of this log");
  EXPECT_TRUE(QTest::qWaitFor([&] { return doc->toPlainText() == counted; }, 5000)) << doc->toPlainText().toStdString();
}

// However long the lines a server sends, each is cut to a few KiB with a count of the rest, and the
// log as a whole stays within its bound of characters; the newest line is on top.
TEST(ExplorerLogTest, KeepsBoundedText) {
  TExplorerLog log;
  const QString huge(1 << 20, u'x');
  constexpr int kLines = 50;
  for (int i = 0; i < kLines; ++i) log.AddLogLine(QStringLiteral(" <= %1 ").arg(i) + huge);
  const QTextDocument* doc = log.document();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return doc->firstBlock().text().startsWith(" <= 49 "); }, testsupport::kEventWaitMs));
  const QString first = doc->firstBlock().text();
  EXPECT_LE(first.size(), 4200);
  EXPECT_TRUE(first.endsWith(QStringLiteral(" ... %1 more bytes").arg(7 + huge.size() - 4096)))
      << first.right(40).toStdString();
  EXPECT_EQ(doc->blockCount(), kLines);  // 50 lines of 4 KiB are within the bound

  // Lines that come faster than the memo takes them are bounded while they wait, too.
  for (int i = 0; i < 2000; ++i) log.AddLogLine(QString(8000, u'y'));
  ASSERT_TRUE(QTest::qWaitFor([&] { return doc->lastBlock().text().contains("older line(s) left out"); },
                              testsupport::kEventWaitMs));
  QTest::qWait(200);
  EXPECT_LE(doc->characterCount(), TExplorerLog::kMaxCharacters + 8000);
  EXPECT_TRUE(doc->firstBlock().text().startsWith("yyyy"));
}

TEST(ExplorerLogTest, ContextMenuEnabling) {
  TExplorerLog log;
  auto* menu = Child<QMenu>(&log, "PopupMenu8");
  auto* copy = Child<QAction>(&log, "Copy11");
  auto* selectAll = Child<QAction>(&log, "SelectAll11");
  emit menu->aboutToShow();
  EXPECT_FALSE(selectAll->isEnabled());  // empty log
  EXPECT_FALSE(copy->isEnabled());

  log.AddLogLine(QStringLiteral(" Connected."));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !log.document()->isEmpty(); }, testsupport::kEventWaitMs));
  emit menu->aboutToShow();
  EXPECT_TRUE(selectAll->isEnabled());
  EXPECT_FALSE(copy->isEnabled());  // no selection

  selectAll->trigger();
  emit menu->aboutToShow();
  EXPECT_TRUE(copy->isEnabled());
  EXPECT_EQ(log.textCursor().selectedText(), QStringLiteral(" Connected."));

  log.ClearLog();
  emit menu->aboutToShow();
  EXPECT_FALSE(selectAll->isEnabled());
}

}  // namespace
}  // namespace desktop::explorer
