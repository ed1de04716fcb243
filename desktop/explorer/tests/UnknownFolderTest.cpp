// The explorer window over the scripted FTP server when the server will not say truly which folder
// the session is in (PWD refused, answered without a quoted absolute path, not answered at all, or
// naming another folder) after a raw CWD moved it: commands on the rows shown never act in another
// folder. Checked on the commands
// the server received.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <atomic>

#include "desktop/explorer/tests/ExplorerTestSupport.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "tests/support/TempDir.h"

using namespace desktop::explorer;
using namespace explorertest;

namespace {

std::string Listing(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "-rw-r--r-- 1 0 0 5 Jan 02 2023 " + name + "\r\n";
  return text;
}

std::vector<std::string> CommandsStartingWith(FakeFtpServer& server, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& command : server.Transcript())
    if (command.rfind(start, 0) == 0) found.push_back(command);
  return found;
}

int ListingsServed(FakeFtpServer& server) { return static_cast<int>(CommandsStartingWith(server, "LIST").size()); }

void RunCommandLine(TFTPExplorer& window, const QString& command) {
  auto* line = Child<QLineEdit>(Child<QWidget>(&window, "Panel5"), "Edit1");
  line->setText(command);
  QTest::mouseClick(Child<QToolButton>(&window, "ToolButton13"), Qt::LeftButton);  // Run
}

// What the window makes of the server's answer.
enum class Outcome {
  kFolderNotKnown,  // the rows of /big are shown, their folder not known
  kSessionEnds,     // the rows of /small stay, the session is closed
  kNamedEntered,    // the session enters the folder named, and its rows are shown
};

struct PwdCase {
  const char* name;
  std::string reply;  // what PWD is answered with after the raw CWD; empty: nothing (a time-out)
  Outcome outcome;
};

// After "CWD /big" on the command line the server stops naming its folder truly. While it names
// none, the rows shown (those of /big) say that their folder is not known and Delete on
// "same.txt" sends nothing: before, the rows were labelled with the folder shown before (or with
// the relative "small") and Delete removed /small/same.txt. Once the server names the folder again,
// Delete acts there. A PWD that is not answered ends the session: the rows stay those of /small and
// nothing reaches the server. A PWD that names another folder (/small while the session is in
// /big) has the session enter that folder before it is listed: the rows shown are those of /small,
// and Delete removes the file that was shown, never /big's file of that name.
TEST(UnknownFolderTest, RowCommandsNeverActInAnotherFolder) {
  const PwdCase cases[] = {
      {"refused", "550 PWD not allowed here", Outcome::kFolderNotKnown},
      {"unquoted", "257 /small", Outcome::kFolderNotKnown},  // the folder shown before, without quotes
      {"not absolute", "257 \"small\" is the current directory", Outcome::kFolderNotKnown},
      {"unanswered", "", Outcome::kSessionEnds},
      {"a folder it will not enter", "257 \"/nowhere\" is the current directory", Outcome::kFolderNotKnown},
      {"another folder", "257 \"/small\" is the current directory", Outcome::kNamedEntered},
  };
  for (const PwdCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer server;
    server.folders = {"/", "/small", "/big"};
    server.files = {{"/small/same.txt", "small"}, {"/big/same.txt", "big"}, {"/big/big.txt", "big"}};
    const std::string small = Listing({"same.txt"}), big = Listing({"big.txt", "same.txt"});
    server.listings["LIST"] = small;
    std::atomic<bool> namesFolder{true};
    // Runs on the server's thread, before each command is answered.
    server.on_command = [&](const std::string& command) {
      if (command.rfind("CWD ", 0) != 0 || command.find("/nowhere") != std::string::npos) return;  // refused
      const bool toBig = command.find("/big") != std::string::npos;
      server.listings["LIST"] = toBig ? big : small;
      if (!toBig) return;
      server.script.erase("PWD");
      server.floods.erase("PWD");
      if (namesFolder) return;
      if (c.reply.empty())
        server.floods["PWD"] = {[](uint64_t) { return std::string(); }};
      else
        server.script["PWD"] = c.reply;
    };
    testsupport::TempDir data("quilunknownfolder");
    ExplorerContext context;
    context.dataFolder = Q(data.path().string()) + u'/';
    context.fillProfile = [port = server.port()](profiles::CustomFtpServer& profile) {
      profile.server_ip = "127.0.0.1/small";
      profile.server_port = port;
      profile.server_user_name = "bob";
      profile.server_user_password = "pw";
      profile.socket_timeout = 2;
    };
    desktop::testing::ScriptedDialogs dialogs;
    dialogs.messageAnswers = {desktop::IDYES, desktop::IDOK};
    TFTPExplorer window(context);
    window.show();
    ASSERT_TRUE(WaitForFolder(window, "/small")) << LogText(window).toStdString();
    QTest::mouseClick(Child<QToolButton>(&window, "ToolButton15"), Qt::LeftButton);  // the command line

    namesFolder = false;
    int listed = ListingsServed(server);
    if (c.outcome == Outcome::kNamedEntered) {
      // The rows of the listing that follows the command are shown once the buttons are back.
      RunCommandLine(window, "CWD /big");
      ASSERT_FALSE(DownloadButton(window)->isEnabled());
      ASSERT_TRUE(WaitForFolder(window, "/small")) << LogText(window).toStdString();
      EXPECT_GT(ListingsServed(server), listed);
      EXPECT_EQ(RowNames(window), (QStringList{"..", "same.txt"})) << LogText(window).toStdString();
      ClickRow(window, "same.txt");
      QTest::keyClick(RemoteList(window), Qt::Key_Delete);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !CommandsStartingWith(server, "DELE").empty(); }, kWaitMs));
      EXPECT_EQ(CommandsStartingWith(server, "DELE"), std::vector<std::string>{"DELE /small/same.txt"});
      continue;
    }
    RunCommandLine(window, "CWD /big");
    if (c.outcome == Outcome::kSessionEnds) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Worker()->Connected(); }, kWaitMs));
      EXPECT_EQ(RemotePathBox(window)->currentText(), "/small");
      EXPECT_FALSE(RowNames(window).contains("big.txt"));
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return RowNames(window).contains("big.txt"); }, kWaitMs))
          << LogText(window).toStdString();
      EXPECT_EQ(RemotePathBox(window)->currentText(), "(folder not known)");
      EXPECT_FALSE(DownloadButton(window)->isEnabled());
    }
    listed = ListingsServed(server);
    ClickRow(window, "same.txt");
    QTest::keyClick(RemoteList(window), Qt::Key_Delete);
    // An operation asked for is served before the listing that follows it.
    QTest::mouseClick(Child<QToolButton>(&window, "ToolButton2"), Qt::LeftButton);  // Refresh
    if (c.outcome == Outcome::kFolderNotKnown)
      ASSERT_TRUE(QTest::qWaitFor([&] { return ListingsServed(server) > listed; }, kWaitMs));
    QTest::qWait(200);
    EXPECT_EQ(CommandsStartingWith(server, "DELE"), std::vector<std::string>()) << LogText(window).toStdString();
    if (c.outcome == Outcome::kSessionEnds) continue;
    EXPECT_TRUE(LogText(window).contains("did not say which folder")) << LogText(window).toStdString();

    // The server names its folder again: a listing of a known folder lands and Delete acts in it.
    namesFolder = true;
    RunCommandLine(window, "CWD /big");
    ASSERT_TRUE(WaitForFolder(window, "/big")) << LogText(window).toStdString();
    ClickRow(window, "same.txt");
    QTest::keyClick(RemoteList(window), Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CommandsStartingWith(server, "DELE").empty(); }, kWaitMs));
    EXPECT_EQ(CommandsStartingWith(server, "DELE"), std::vector<std::string>{"DELE /big/same.txt"});
  }
}

}  // namespace
