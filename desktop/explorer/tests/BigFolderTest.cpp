// The explorer on a folder of a million entries over the scripted FTP server: the window's thread
// keeps answering while the rows come (a timer on it keeps ticking) and when they are all
// selected, and every row arrives, in the explorer's order, its name's bytes kept. How long the
// longest stall is, is measured in bench/ExplorerBench.cpp; here it is checked loosely. A listing of
// junk leaves the log bounded.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

#include "desktop/explorer/ExplorerLog.h"
#include "desktop/explorer/RemoteListModel.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/explorer/tests/ExplorerTestSupport.h"
#include "desktop/explorer/tests/WindowStall.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "tests/support/TempDir.h"

using namespace desktop::explorer;
using namespace explorertest;

namespace {

constexpr int kEntries = 1000000;
constexpr int kLinesPerChunk = 10000;
const std::string kOddName = "\xFF\xFE not UTF-8";  // sorts after every ASCII name

// LIST line `i` of the big folder: every tenth entry a folder, and one name not in UTF-8.
std::string ListLine(int i) {
  if (i == kEntries - 1) return "-rw-r--r-- 1 0 0 7 Jan 02 2023 " + kOddName + "\r\n";
  if (i % 10 == 0) return "drwxr-xr-x 2 0 0 4096 Jan 02 2023 dir_" + std::to_string(i) + "\r\n";
  return "-rw-r--r-- 1 0 0 " + std::to_string(i) + " Jan 02 2023 file_" + std::to_string(i) + ".txt\r\n";
}

ExplorerContext ContextFor(const FakeFtpServer& server, const testsupport::TempDir& data) {
  ExplorerContext context;
  context.dataFolder = Q(data.path().string()) + u'/';
  context.fillProfile = [port = server.port()](profiles::CustomFtpServer& profile) {
    profile.server_ip = "127.0.0.1";
    profile.server_port = port;
    profile.server_user_name = "bob";
    profile.server_user_password = "pw";
  };
  return context;
}

TEST(BigFolderTest, WindowAnswersWhileAMillionEntriesFill) {
  FakeFtpServer server;
  // The listing is made while it is sent, never held whole by the server.
  server.floods["LIST"] = {[](uint64_t chunk) {
                             std::string text;
                             const int first = static_cast<int>(chunk) * kLinesPerChunk;
                             for (int i = first; i < std::min(first + kLinesPerChunk, kEntries); ++i)
                               text += ListLine(i);
                             return text;
                           },
                           0, true};
  testsupport::TempDir data("quilbigfolder");
  TFTPExplorer window(ContextFor(server, data));
  window.show();
  QCoreApplication::processEvents();

  StallMeter stalls(true);  // what other programs take on a busy machine is not the window's
  stalls.Start();
  const QAbstractItemModel* rows = RemoteList(window)->model();
  // The window scrolls back to the row kept in view once it hears that the fill is done.
  QSignalSpy filled(qobject_cast<const TRemoteListModel*>(rows), &TRemoteListModel::ListingFilled);
  // The event loop's turns that found the list part filled: a window that takes the rows in one
  // piece answers none of them (however fast the machine).
  int turnsWhileFilling = 0;
  RunUntil(
      [&] {
        const int count = rows->rowCount();
        if (count > 1 && count < kEntries + 1) ++turnsWhileFilling;
        return count == kEntries + 1;
      },
      240000);
  ASSERT_EQ(rows->rowCount(), kEntries + 1) << LogText(window).left(2000).toStdString();
  RunUntil([&] { return !filled.isEmpty(); }, 2000);  // told with the last rows, not later
  EXPECT_EQ(filled.size(), 1) << "the fill's end was never told";
  EXPECT_GE(turnsWhileFilling, 3) << "the rows came in too few pieces for the window to answer between them";
  RemoteList(window)->scrollToBottom();
  RunUntil([] { return false; }, 50);
  stalls.Stop();
  const double longest = stalls.LongestSeconds();
  RecordProperty("longest_stall_ms", static_cast<int>(longest * 1000));
  EXPECT_LT(longest, 0.5) << "the window's thread stood still for " << longest << " s, running for "
                          << stalls.LongestRunningSeconds() << " s of it";

  // Ctrl+A selects the million rows but ".." at once.
  RemoteList(window)->setFocus();
  StallMeter selecting(true);
  selecting.Start();
  QTest::keyClick(RemoteList(window), Qt::Key_A, Qt::ControlModifier);
  RunUntil([] { return false; }, 50);
  RecordProperty("select_all_ms", static_cast<int>(selecting.LongestSeconds() * 1000));
  EXPECT_LT(selecting.LongestSeconds(), 0.5) << "Ctrl+A took " << selecting.LongestSeconds() << " s";
  const QItemSelection selected = RemoteList(window)->selectionModel()->selection();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.first().top(), 1);
  EXPECT_EQ(selected.first().bottom(), kEntries);

  // "..", the folders by name, then the files by name; the name of bytes not in UTF-8 last, whole.
  const auto name = [&](int row) { return rows->index(row, 0).data().toString(); };
  EXPECT_EQ(name(0), "..");
  EXPECT_EQ(name(1), "dir_0");
  EXPECT_EQ(name(2), "dir_10");
  EXPECT_EQ(name(3), "dir_100");
  EXPECT_EQ(name(kEntries / 10), "dir_999990");
  EXPECT_EQ(name(kEntries / 10 + 1), "file_1.txt");
  EXPECT_EQ(name(kEntries - 1), "file_999998.txt");
  EXPECT_EQ(name(kEntries), desktop::ShownName(desktop::RemoteText(kOddName)));
  EXPECT_TRUE(name(kEntries).startsWith(QStringLiteral("\\xFF\\xFE")));

  // Typing a name goes to its row, and typing on past every name leaves the list where it is.
  RemoteList(window)->setCurrentIndex(rows->index(1, 0));
  QApplication::setKeyboardInputInterval(60000);  // one search, however slow a keystroke
  QTest::keyClicks(RemoteList(window), QStringLiteral("file_999998"));
  EXPECT_EQ(RemoteList(window)->currentIndex().row(), kEntries - 1);
  QTest::keyClicks(RemoteList(window), QStringLiteral("x"));
  EXPECT_EQ(RemoteList(window)->currentIndex().row(), kEntries - 1);
}

// A server that lists nothing but junk: the log names the first lines not understood and counts
// the rest in one line; the raw listing (Ctrl+P), longer than the log keeps, leaves the newest
// lines and, at the bottom, one that counts those that went.
TEST(BigFolderTest, JunkListingKeepsTheLogBounded) {
  FakeFtpServer server;
  constexpr int kJunk = TExplorerLog::kDefaultMaxLines + 1000;
  std::string junk;
  for (int i = 0; i < kJunk; ++i) junk += "junk " + std::to_string(i) + "\r\n";
  server.listings["LIST"] = junk;
  testsupport::TempDir data("quilbigfolder");
  TFTPExplorer window(ContextFor(server, data));
  window.show();
  const QTextDocument* log = Child<TExplorerLog>(&window, "Memo1")->document();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return LogText(window).contains(QString(" [Error] %1 more listing line(s) not understood").arg(kJunk - 50));
      },
      kWaitMs))
      << LogText(window).left(2000).toStdString();
  EXPECT_LT(log->blockCount(), 200);

  QTest::keyClick(RemoteList(window), Qt::Key_P, Qt::ControlModifier);
  const QString newest = QString(" junk %1").arg(kJunk - 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log->findBlockByNumber(1).text() == newest; }, kWaitMs));
  EXPECT_TRUE(log->firstBlock().text().contains("Raw server response"));
  EXPECT_EQ(log->blockCount(), TExplorerLog::kDefaultMaxLines + 1);
  EXPECT_TRUE(log->lastBlock().text().endsWith("older line(s) left out of this log"))
      << log->lastBlock().text().toStdString();
}

}  // namespace
