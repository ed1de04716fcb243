// The log pane: a task's log loaded (its tail when large), followed through appends, long lines,
// rotation and truncation, coloured by marker, in both orders. No engine is needed.
#include <sys/stat.h>

#include <QAction>

#include "desktop/main/LogFollower.h"
#include "desktop/main/LogPane.h"
#include "desktop/main/tests/MainWindowTestSupport.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;
using testsupport::WriteFile;

class LogPaneTest : public MainWindowTest {
 protected:
  TMain& Pane() {
    TMain::Options options;
    options.logPollInterval = 20ms;
    TMain& main = Window(options);
    // One task, whose log is task.log.
    WriteFile(data / "servers.xml",
              "<servers><server><server_ip>a</server_ip><server_log_file_name>task.log</server_log_file_name>"
              "<rules></rules></server></servers>");
    std::filesystem::create_directories(data / "LOG");
    main.PrepareWithoutEngine(QString::fromStdString(data.string() + "/"), QStringLiteral("English"));
    main.Tasks().LoadServers();
    return main;
  }
  void Append(const std::string& bytes) {
    std::FILE* file = std::fopen(Log().c_str(), "ab");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  std::string Log() const { return (data / "LOG" / "task.log").string(); }
  static TLogPane* LogPane(TMain& main) { return Child<TLogPane>(main, "RichEdit1"); }
  QStringList Lines(TMain& main) {
    QStringList lines;
    for (int i = 0; i < LogPane(main)->LineCount(); ++i) lines << LogPane(main)->Line(i);
    return lines;
  }
};

// File order: the complete lines, then every line written later, whole, in order; the half line
// at the end of the load shows once it is complete. Rotation (a new file under the name) and
// truncation (a smaller file) are followed from the new file's start.
TEST_F(LogPaneTest, FollowsAppendsRotationAndTruncation) {
  WriteFile(Log(), "one\r\ntwo\nthr");
  TMain& main = Pane();
  main.ShowTaskLog(0);
  ASSERT_TRUE(WaitUntil([&] {
    return Lines(main) == QStringList({"one", "two"});
  })) << Lines(main).join('|').toStdString();
  Append("ee\nfour\n");
  ASSERT_TRUE(WaitUntil([&] { return Lines(main).size() == 4; }));
  EXPECT_EQ(Lines(main), QStringList({"one", "two", "three", "four"}));
  EXPECT_EQ(LogPane(main)->textCursor().blockNumber(), 2) << "the caret on the line before the last";

  std::filesystem::rename(Log(), Log() + ".bak");
  WriteFile(Log(), "new 1\n");
  ASSERT_TRUE(WaitUntil([&] { return Lines(main).size() == 5; }));
  EXPECT_EQ(Lines(main).last(), QStringLiteral("new 1"));

  std::filesystem::resize_file(Log(), 0);
  Append("cut\n");  // shorter than what was read: the file was cut, and this is new
  ASSERT_TRUE(WaitUntil([&] { return Lines(main).size() == 6; }));
  EXPECT_EQ(Lines(main).last(), QStringLiteral("cut"));
  main.FormClose();
}

// A long line arrives in pieces of at most 1,023 bytes, never splitting a character.
TEST(LogLines, LongLinesAreCutAtCharacterBoundaries) {
  const std::string ascii(2500, 'a');
  auto pieces = CutLongLine(ascii);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 1023u);
  EXPECT_EQ(pieces[1].size(), 1023u);
  EXPECT_EQ(pieces[2].size(), 454u);
  const std::string accented = std::string(1022, 'a') + "\xC3\xA9" + "tail";  // é across the cut
  pieces = CutLongLine(accented);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), 1022u);
  EXPECT_EQ(pieces[1], "\xC3\xA9tail");
  EXPECT_EQ(CutLongLine("short").size(), 1u);
}

TEST_F(LogPaneTest, LongLineInThePane) {
  WriteFile(Log(), "");
  TMain& main = Pane();
  main.ShowTaskLog(0);
  ASSERT_TRUE(WaitUntil([&] { return main.findChild<TzeLogTailThread*>() != nullptr; }));
  QApplication::processEvents();
  Append(std::string(2500, 'x') + "\n");
  ASSERT_TRUE(WaitUntil([&] { return Lines(main).size() == 3; }));
  EXPECT_EQ(Lines(main)[2].size(), 454);
  main.FormClose();
}

// A log larger than the bound shows only its last whole lines.
TEST_F(LogPaneTest, LargeLogShowsItsTail) {
  std::string big;
  for (int i = 0; big.size() < static_cast<size_t>(3 * kLogTailBytes); ++i) big += "line " + std::to_string(i) + "\n";
  WriteFile(Log(), big);
  TMain& main = Pane();
  main.ShowTaskLog(0);
  ASSERT_TRUE(WaitUntil([&] { return LogPane(main)->LineCount() > 0; }));
  const QStringList lines = Lines(main);
  EXPECT_LT(lines.size(), 3 * kLogTailBytes / 10);
  EXPECT_TRUE(lines.first().startsWith(QStringLiteral("line ")));
  const std::string lastLine = big.substr(big.rfind('\n', big.size() - 2) + 1);
  EXPECT_EQ(lines.last().toStdString() + "\n", lastLine);
  main.FormClose();
}

// Newest first: the load shows the last line on top and each new line goes above the others.
TEST_F(LogPaneTest, ReverseOrder) {
  WriteFile(Log(), "a\nb [Error] x\n");
  TMain& main = Pane();
  main.Action("RevLog1")->trigger();
  EXPECT_TRUE(main.Action("RevLog1")->isChecked());
  main.ShowTaskLog(0);
  ASSERT_TRUE(WaitUntil([&] { return Lines(main).size() == 2; }));
  EXPECT_EQ(Lines(main), QStringList({"b [Error] x", "a"}));
  Append("c <= in\n");
  ASSERT_TRUE(WaitUntil([&] { return Lines(main).size() == 3; }));
  EXPECT_EQ(Lines(main), QStringList({"c <= in", "b [Error] x", "a"}));
  // Each line keeps its own tint when others are put above it.
  EXPECT_EQ(LogPane(main)->ColorsOf(1).background, QColor(250, 230, 230));
  EXPECT_EQ(LogPane(main)->ColorsOf(0).background, QColor(240, 255, 240));
  EXPECT_EQ(LogPane(main)->ColorsOf(2).background, QColor(245, 245, 245));
  main.FormClose();
}

// Line colours by marker, tested in order, anywhere in the line.
TEST(LogLines, ColoursByMarker) {
  struct Case {
    const char* line;
    QColor text, background;
  };
  const Case cases[] = {
      {"x [Error] y <= =>", QColor(255, 0, 0), QColor(250, 230, 230)},
      {"[SSL_ERROR] handshake", QColor(255, 0, 0), QColor(250, 230, 230)},
      {"a => b <= c", QColor(0, 128, 0), QColor(240, 255, 240)},
      {"=> RETR a.txt", QColor(0, 0, 128), QColor(223, 228, 255)},
      {"plain [error]", QColor(), QColor(245, 245, 245)},
  };
  for (const Case& c : cases) {
    const LogLineColors colors = ColorsOfLogLine(QString::fromLatin1(c.line));
    EXPECT_EQ(colors.text, c.text) << c.line;
    EXPECT_EQ(colors.background, c.background) << c.line;
  }
}

// A FIFO, a link to a file elsewhere or to a device at the log's name, a link to a folder
// elsewhere at its folder's name (LOG/ replaced by a member of the service group): the follower
// shows nothing and lets go at once (the program's exit, which joins it, never waits for a writer).
TEST(LogFollower, OnlyARegularFileIsFollowed) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "secret", "not for the log pane\n");
  testsupport::WriteFile(dir / "elsewhere/task.log", "not for the log pane\n");
  ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "secret", dir / "link.log");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.log");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "LOG");
  testsupport::WriteFile(dir / "real.log", "a line\n");
  TzeLogTailThread follower(std::chrono::milliseconds(20));
  QObject receiver;
  std::vector<std::pair<quint64, QStringList>> loaded;
  QObject::connect(&follower, &TzeLogTailThread::Loaded, &receiver,
                   [&](quint64 generation, const QStringList& lines) { loaded.emplace_back(generation, lines); });
  for (const char* name : {"fifo.log", "link.log", "zero.log", "LOG/task.log", "real.log"}) {
    SCOPED_TRACE(name);
    loaded.clear();
    const uint64_t generation = follower.SetFileName(QString::fromStdString((dir / name).string()));
    ASSERT_TRUE(WaitUntil([&] { return !loaded.empty() && loaded.back().first == generation; }));
    EXPECT_EQ(loaded.back().second, std::string_view(name) == "real.log" ? QStringList{"a line"} : QStringList{});
  }
  follower.StopThread();
}

}  // namespace
}  // namespace desktop::testing
