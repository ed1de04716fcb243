// Closing always ends the program, with real processes: whatever window is open (the task editor
// with changes, the file editor with changes, the explorer during a transfer), the close runs its
// sequence, the engine is let go, the process ends with 0 and the session is free for the next
// start. SIGTERM, SIGHUP and the platform's quit request run the same close. A crash leaves a report.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <csignal>
#include <regex>

#include "desktop/explorer/CopyFormU.h"
#include "desktop/explorer/EditRoundTrip.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/explorer/KeptEditsForm.h"
#include "desktop/main/CrashReport.h"
#include "desktop/main/InstanceGate.h"
#include "desktop/main/tests/MainWindowTestSupport.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/TestServers.h"

namespace desktop::testing {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

struct Ended {
  bool ended = false;
  int exitCode = -1;
  bool normalExit = false;
  QString output;
};

class ProgramCloseTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    WriteFile(data / "servers.xml",
              "<servers><server><server_ip>127.0.0.1</server_ip><server_port>1</server_port>"
              "<scheduler_type_new>5</scheduler_type_new><rules></rules></server></servers>");
  }
  // Starts `program` with `arguments`; once it said "ready" (the helper) or its session is taken (the
  // program itself), sends `signal` (0: none), and waits for the end.
  Ended Run(const QString& program, const QStringList& arguments, int signal) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    Ended result;
    if (!process.waitForStarted(testsupport::kEventWaitMs)) return result;
    const bool helper = program == QStringLiteral(QUIL_CLOSE_HELPER);
    const bool up = WaitUntil([&] {
      if (helper) return process.canReadLine() && process.readLine().startsWith("ready");
      TInstanceGate probe;
      return !probe.TakeSession() && std::filesystem::exists(data / "servers.xml");
    });
    const auto pid = static_cast<pid_t>(process.processId());
    // The program's handler is in place before the signal goes: a signal sent earlier would end it
    // the default way, which is not what the test looks at.
    if (up && signal != 0 && WaitUntil([&] { return Catches(pid, signal); })) ::kill(pid, signal);
    result.ended = up && WaitUntil([&] { return process.state() == QProcess::NotRunning; });
    if (!result.ended) {
      process.kill();
      process.waitForFinished();
    }
    result.normalExit = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    return result;
  }
  // Whether process `pid` has a handler for `signal` (its SigCgt mask in /proc).
  static bool Catches(pid_t pid, int signal) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::stoull(status.substr(at + 7, 24), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
  }
  // What every close leaves: the window's layout written, the engine let go, the session free.
  void ExpectClosed(const Ended& ended) {
    EXPECT_TRUE(ended.ended) << "the program lives on";
    EXPECT_TRUE(ended.normalExit);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_NE(ReadFile(data / "settings.xml").find("<main_form_width>"), std::string::npos)
        << "the close sequence did not run";
    TInstanceGate next;
    EXPECT_TRUE(next.TakeSession()) << "the session lock is still held";
  }
};

// Each window that could keep the program alive, closed by the tray's Close, a signal and the
// platform's quit request; a file editor's changes not saved yet stay in its local copy.
TEST_F(ProgramCloseTest, EveryCloseEndsTheProgramWhateverWindowIsOpen) {
  const std::pair<const char*, int> closes[] = {{"tray", 0}, {"signal", SIGTERM}, {"signal", SIGHUP}, {"quit", 0}};
  for (const char* window : {"none", "editor", "fileeditor", "transfer"}) {
    for (const auto& [close, signal] : closes) {
      SCOPED_TRACE(std::string(window) + " / " + close + " " + std::to_string(signal));
      std::filesystem::remove(data / "settings.xml");
      WriteFile(data / "edit-copy.txt", "original text");
      const Ended ended =
          Run(QStringLiteral(QUIL_CLOSE_HELPER), {QString::fromLatin1(window), QString::fromLatin1(close)}, signal);
      ExpectClosed(ended);
      EXPECT_TRUE(ended.output.contains(QStringLiteral("closed unloaded"))) << ended.output.toStdString();
      // The file editor's unsaved changes are kept in its copy, never lost with the window.
      if (std::string(window) == "fileeditor") EXPECT_EQ(ReadFile(data / "edit-copy.txt"), "changed text");
    }
  }
}

// A program standing in for the user's editor: it runs until the test lets it end.
class EditorProgram {
 public:
  explicit EditorProgram(const std::filesystem::path& folder)
      : script_(folder / "editor.sh"), release_(folder / "release") {
    // It also ends when the test's folder has gone, and holds none of the test's output open.
    WriteFile(script_, "#!/bin/sh\nexec >/dev/null 2>&1\nwhile [ ! -e '" + release_.string() + "' ] && [ -d '" +
                           folder.string() + "' ]; do sleep 0.05; done\n");
    ::chmod(script_.c_str(), 0755);
    setenv("QUIL_TEST_EDITOR", script_.c_str(), 1);
  }
  ~EditorProgram() {
    WriteFile(release_, "");
    unsetenv("QUIL_TEST_EDITOR");
  }
  std::string Path() const { return script_.string(); }

 private:
  std::filesystem::path script_, release_;
};

template <typename Window>
Window* ShownWindow() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<Window*>(window); found && found->isVisible()) return found;
  return nullptr;
}

// Ending the program while an edit is open (built-in editor or editor program): Exit asks first;
// SIGTERM ends it at once, and the edit's copy stays in the data folder (the built-in editor's
// unsaved text in it); the next start lists it, and Remove deletes it.
TEST_F(ProgramCloseTest, EditsOpenAtTheEndAreAskedKeptAndListedAtTheNextStart) {
  const EditorProgram program(dir.path());
  for (const auto& [kind, kept] : {std::pair{"edit", "changed text"}, std::pair{"editprogram", "original text"}}) {
    SCOPED_TRACE(kind);
    dialogs.messages.clear();
    {
      // Exit asks; No keeps the program.
      TMain& main = Window();
      ASSERT_TRUE(main.FormCreate());
      QSignalSpy ended(&main, &TMain::ApplicationEndRequested);
      EditContext context;
      context.options.UseDefaultEditor = std::string(kind) == "editprogram";
      context.options.UseSpecialEditor = true;
      context.options.SpecialEditorFiles = "txt";
      context.options.SpecialEditorPath = program.Path();
      context.owner = &main;
      const auto folder = EditFolder::Create(QString::fromStdString((dir.path() / "asked").string()));
      WriteFile(folder->path().toStdString() + "/notes.txt", "original text");
      auto* session = new EditSession(context, QStringLiteral("/notes.txt"), folder->path() + "/notes.txt", folder);
      session->setParent(&main);
      ASSERT_TRUE(session->Open());
      dialogs.messageAnswers = {IDNO};
      main.Action("N2")->trigger();
      EXPECT_EQ(ended.size(), 0);
      ASSERT_EQ(dialogs.messages.size(), 1);
      EXPECT_EQ(dialogs.messages[0].text, "Files open for editing: 1. Exit all the same?");
      dialogs.messageAnswers = {IDYES};
      main.Action("N2")->trigger();
      EXPECT_EQ(ended.size(), 1);
      window.reset();
    }
    std::filesystem::remove_all(data / "edits");
    ExpectClosed(
        Run(QStringLiteral(QUIL_CLOSE_HELPER), {QString::fromLatin1(kind), QStringLiteral("signal")}, SIGTERM));
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(data / "edits")) folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(ReadFile(folders[0] / "notes.txt"), kept);

    TMain& main = Window();
    ASSERT_TRUE(main.FormCreate());
    ASSERT_TRUE(WaitUntil([] { return ShownWindow<TKeptEditsForm>() != nullptr; }));
    TKeptEditsForm* form = ShownWindow<TKeptEditsForm>();
    auto* list = Child<QListWidget>(form, "ListBox1");
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith("/notes.txt (someone@127.0.0.1)"))
        << list->item(0)->text().toStdString();
    dialogs.messageAnswers = {IDYES};
    Child<QPushButton>(form, "Button2")->click();  // Remove
    EXPECT_FALSE(std::filesystem::exists(folders[0]));
    EXPECT_TRUE(WaitUntil([] { return ShownWindow<TKeptEditsForm>() == nullptr; }));
    main.FormClose();
    window.reset();
  }
}

// Retry in the list of kept copies sends the copy with the task profile of its server and user;
// the copy goes once it reached the server.
TEST_F(ProgramCloseTest, KeptCopyIsSentAgainFromTheListAtTheNextStart) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  ftp->PutFile("edit/notes.txt", "old text");
  WriteFile(data / "servers.xml", "<servers><server><server_ip>127.0.0.1</server_ip><server_port>" +
                                      std::to_string(ftp->port()) + "</server_port><server_user_name>" + ftp->user() +
                                      "</server_user_name><server_user_password>" + ftp->password() +
                                      "</server_user_password><relogin_count>0</relogin_count>"
                                      "<scheduler_type_new>5</scheduler_type_new><rules></rules></server></servers>");
  profiles::CustomFtpServer server;
  server.server_ip = "127.0.0.1";
  server.server_port = ftp->port();
  server.server_user_name = ftp->user();
  const auto folder = EditFolder::Create(QString::fromStdString((data / "edits").string()));
  folder->setAutoRemove(false);
  const QString copy = folder->path() + "/notes.txt";
  WriteFile(copy.toStdString(), "kept changes");
  ASSERT_TRUE(WriteKeptEdit(KeptEditFor(server, QStringLiteral("/edit/notes.txt"), copy)));

  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  ASSERT_TRUE(WaitUntil([&] { return main.Tasks().RowCount() == 1 && ShownWindow<TKeptEditsForm>(); }));
  // The record holds no version of the server's file (its first look failed): the user decides.
  dialogs.messageAnswers = {IDYES};
  Child<QPushButton>(ShownWindow<TKeptEditsForm>(), "Button1")->click();  // Retry
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(ftp->root() / "edit/notes.txt") == "kept changes"; }));
  EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(copy); }));
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages[0].text.startsWith("Whether /edit/notes.txt was changed on the server"));
  main.FormClose();
}

// A Retry that fails says why, from the transfer's own error: a password the server refuses (told
// at once, not tried again the profile's three times) and a server that does not answer get two
// different boxes; each copy keeps its row, which says how its upload went, and may be tried again.
TEST_F(ProgramCloseTest, FailedRetrySaysWhyAndKeepsTheRow) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  ftp->PutFile("edit/notes.txt", "old text");
  const int stopped = testsupport::FreePort();  // nobody listens
  const auto server = [&](int port, const std::string& password, int attempts) {
    return "<server><server_ip>127.0.0.1</server_ip><server_port>" + std::to_string(port) +
           "</server_port><server_user_name>" + ftp->user() + "</server_user_name><server_user_password>" + password +
           "</server_user_password><relogin_count>" + std::to_string(attempts) +
           "</relogin_count><scheduler_type_new>5</scheduler_type_new><rules></rules></server>";
  };
  WriteFile(data / "servers.xml", "<servers>" + server(ftp->port(), "wrong " + ftp->password(), 3) +
                                      server(stopped, "any", 0) + "</servers>");
  QStringList copies;
  for (const int port : {ftp->port(), stopped}) {
    profiles::CustomFtpServer kept;
    kept.server_ip = "127.0.0.1";
    kept.server_port = port;
    kept.server_user_name = ftp->user();
    const auto folder = EditFolder::Create(QString::fromStdString((data / "edits").string()));
    folder->setAutoRemove(false);
    copies << folder->path() + "/notes.txt";
    WriteFile(copies.last().toStdString(), "kept changes");
    ASSERT_TRUE(WriteKeptEdit(KeptEditFor(kept, QStringLiteral("/edit/notes.txt"), copies.last())));
    QThread::msleep(20);  // listed oldest first
  }

  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  ASSERT_TRUE(WaitUntil([&] { return main.Tasks().RowCount() == 2 && ShownWindow<TKeptEditsForm>(); }));
  TKeptEditsForm* form = ShownWindow<TKeptEditsForm>();
  auto* list = Child<QListWidget>(form, "ListBox1");
  auto* retry = Child<QPushButton>(form, "Button1");
  ASSERT_EQ(list->count(), 2);
  const struct {
    const char* says;
  } expected[] = {{"The server refused the login: 530 Login incorrect."}, {"The server could not be reached: "}};
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    dialogs.messages.clear();
    dialogs.messageAnswers = {IDCANCEL};  // the box's Retry/Cancel
    list->setCurrentRow(row);
    retry->click();
    EXPECT_TRUE(list->item(row)->text().endsWith("\n    Uploading...")) << list->item(row)->text().toStdString();
    EXPECT_FALSE(retry->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !dialogs.messages.isEmpty(); }));
    const QString text = dialogs.messages[0].text;
    EXPECT_TRUE(text.startsWith("The changed file could not be uploaded to /edit/notes.txt.\n\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(expected[row].says))) << text.toStdString();
    EXPECT_EQ(dialogs.messages[0].detail, "Your changes are kept in " + copies[row] + ".");
    ASSERT_TRUE(WaitUntil([&] { return retry->isEnabled(); }));
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(row)->text().contains(QStringLiteral("\n    Not uploaded: ") + expected[row].says))
        << list->item(row)->text().toStdString();
    EXPECT_EQ(ReadFile(copies[row].toStdString()), "kept changes");
  }
  EXPECT_EQ(ReadFile(ftp->root() / "edit/notes.txt"), "old text");
  // The refused login was tried once: the run's log shows no further attempt.
  for (const TCopyForm* dialog : main.findChildren<TCopyForm*>())
    EXPECT_FALSE(Child<QPlainTextEdit>(dialog, "RichEdit1")->toPlainText().contains(QLatin1String("Attempt 1 of 3")));
  main.FormClose();
}

// The program itself, ended by SIGTERM while its first-run offer asks: status 0, not 143, after its
// close sequence.
TEST_F(ProgramCloseTest, SigtermRunsTheCloseSequence) {
  std::filesystem::remove(data / "servers.xml");
  const Ended ended = Run(QStringLiteral(QUIL_QUILLBECK), {}, SIGTERM);
  ExpectClosed(ended);
}

// The program ended by SIGTERM or SIGHUP while, before its window is up, the box that says its task
// list cannot be read is open: the box gives way, the start goes no further and the program ends
// with status 0, its session free and the unreadable task list left as it was.
TEST_F(ProgramCloseTest, EndSignalEndsAStartThatShowsTheTaskListUnreadable) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove_all(data / "servers.xml");
    std::filesystem::create_directory(data / "servers.xml");  // no file to read
    const Ended ended = Run(QStringLiteral(QUIL_QUILLBECK), {}, signal);
    EXPECT_TRUE(ended.ended) << "the program lives on";
    EXPECT_TRUE(ended.normalExit);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_directory(data / "servers.xml"));
    TInstanceGate next;
    EXPECT_TRUE(next.TakeSession()) << "the session lock is still held";
  }
  std::filesystem::remove_all(data / "servers.xml");
}

// The language editor alone, ended by SIGTERM or SIGHUP with an edit not saved: nothing is asked,
// the status is 0, as the main program's, and the file stays as it was: the edit goes into a
// recovery copy beside it, recorded for the next start to offer.
TEST_F(ProgramCloseTest, LanguageEditorKeepsItsEditsBesideTheFileOnAnEndSignal) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    quil_builtin::WriteToFolder("Deutsch.lng", data);
    const Ended ended = Run(QStringLiteral(QUIL_CLOSE_HELPER), {QStringLiteral("langedit")}, signal);
    EXPECT_TRUE(ended.ended) << ended.output.toStdString();
    EXPECT_TRUE(ended.normalExit);
    EXPECT_EQ(ended.exitCode, 0);
    // Opening completed the file with the keys it lacked; the edit is not in it.
    EXPECT_NE(ReadFile(data / "Deutsch.lng").find("<S1001>Optionen</S1001>"), std::string::npos);
    EXPECT_EQ(ReadFile(data / "Deutsch.lng").find("changed text"), std::string::npos);
    EXPECT_NE(ReadFile(data / "Deutsch.lng.recovery").find("<S1001>changed text</S1001>"), std::string::npos);
    EXPECT_NE(ReadFile(data / "langedit-recovery.xml").find((data / "Deutsch.lng.recovery").string()),
              std::string::npos);
  }
}

// A fatal signal and an exception that escapes a slot each leave a report with what happened, when
// (UTC) and a backtrace in the data folder; the program goes on after the exception.
TEST_F(ProgramCloseTest, CrashesLeaveAReport) {
  static const std::regex time("\nTime: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\nBacktrace:\n");
  const Ended thrown = Run(QStringLiteral(QUIL_CLOSE_HELPER), {QStringLiteral("none"), QStringLiteral("throw")}, 0);
  ExpectClosed(thrown);
  const std::string report = ReadFile(data / "crash-report.txt");
  EXPECT_NE(report.find(" caught std::runtime_error: thrown by a slot\n"), std::string::npos) << report;
  EXPECT_TRUE(std::regex_search(report, time)) << report;

  std::filesystem::remove(data / "crash-report.txt");
  const Ended crashed = Run(QStringLiteral(QUIL_CLOSE_HELPER), {QStringLiteral("none"), QStringLiteral("crash")}, 0);
  EXPECT_TRUE(crashed.ended);
  EXPECT_FALSE(crashed.normalExit);
  const std::string fatal = ReadFile(data / "crash-report.txt");
  EXPECT_NE(fatal.find(" ended by SIGSEGV (invalid memory access)\n"), std::string::npos) << fatal;
  EXPECT_TRUE(std::regex_search(fatal, time)) << fatal;
}

// A report is added only to a regular file of the user's: a link planted at its name is not
// written through, whether its target exists or not.
TEST_F(ProgramCloseTest, AReportNeverFollowsALink) {
  const std::filesystem::path victim = dir.path() / "victim";
  const std::filesystem::path missing = dir.path() / "missing";
  WriteFile(victim, "the victim's line\n");
  SetCrashReportFolder(QString::fromStdString(data.string() + "/"));
  for (const std::filesystem::path& target : {victim, missing}) {
    std::filesystem::remove(data / "crash-report.txt");
    std::filesystem::create_symlink(target, data / "crash-report.txt");
    WriteExceptionReport(QStringLiteral("a test exception"));
  }
  EXPECT_EQ(ReadFile(victim), "the victim's line\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
  std::filesystem::remove(data / "crash-report.txt");
  WriteExceptionReport(QStringLiteral("a test exception"));
  EXPECT_NE(ReadFile(data / "crash-report.txt").find("caught a test exception"), std::string::npos);
  SetCrashReportFolder({});
}

// A report is added only to a file of the user's own: one that another user owns (planted in a
// folder the user may write) is left as it is.
TEST_F(ProgramCloseTest, AReportIsNeverAddedToAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  WriteFile(data / "crash-report.txt", "another user's line\n");
  ASSERT_EQ(::chown((data / "crash-report.txt").c_str(), 65534, 65534), 0);
  SetCrashReportFolder(QString::fromStdString(data.string() + "/"));
  WriteExceptionReport(QStringLiteral("a test exception"));
  SetCrashReportFolder({});
  EXPECT_EQ(ReadFile(data / "crash-report.txt"), "another user's line\n");
}

// Service mode: the reports are the user's own. One in the user's folder is told at the start; one
// in the folder the group shares (another member's) is neither told nor moved; and what this run
// reports goes into the user's folder.
TEST_F(ProgramCloseTest, ServiceModeReportsStayInTheUsersOwnFolder) {
  const std::filesystem::path own = dir.path() / "own";
  std::filesystem::create_directories(own);
  setenv("QUILLBECK_USER_DATA_DIR", (own.string() + "/").c_str(), 1);
  const std::string mine = "Quillbeck 1.0 caught std::runtime_error: mine\nTime: 2026-03-04 05:06:07 UTC\n";
  const std::string theirs = "Quillbeck 1.0 caught std::runtime_error: theirs\nTime: 2026-03-04 05:06:07 UTC\n";
  WriteFile(own / "crash-report.txt", mine);
  WriteFile(data / "crash-report.txt", theirs);
  auto host = StartServiceEngine(dir.path());
  ASSERT_TRUE(host);
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  ASSERT_TRUE(main.ServiceMode());
  ASSERT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 1; }));
  EXPECT_TRUE(dialogs.messages[0].text.contains("std::runtime_error: mine")) << dialogs.messages[0].text.toStdString();
  EXPECT_FALSE(std::filesystem::exists(own / "crash-report.txt"));
  EXPECT_EQ(ReadFile(data / "crash-report.txt"), theirs);

  WriteExceptionReport(QStringLiteral("a test exception"));
  EXPECT_NE(ReadFile(own / "crash-report.txt").find("caught a test exception"), std::string::npos);
  EXPECT_EQ(ReadFile(data / "crash-report.txt"), theirs);
  main.FormClose();
  window.reset();
  SetCrashReportFolder({});
  host->WriteLine("unload");
  EXPECT_TRUE(host->ReadLineStartingWith("unloaded"));
}

// The next start says, once, what happened and when (an end, or an error the program survived), and
// where the report is: it is moved aside under its date, past links planted at those names, which
// are never written through.
TEST_F(ProgramCloseTest, NextStartSaysWhatHappenedWhenAndWhereTheReportIs) {
  struct Case {
    const char* report;
    const char* says;
    const char* what;
  };
  const Case cases[] = {
      {"Quillbeck 1.0 caught std::runtime_error: boom\nTime: 2026-03-04 05:06:07 UTC\nBacktrace:\nx\n",
       "went on running", "std::runtime_error: boom"},
      {"Quillbeck 1.0 caught std::bad_alloc: a\nTime: 2026-03-04 05:06:00 UTC\n"
       "Quillbeck 1.0 ended by SIGSEGV (invalid memory access)\nTime: 2026-03-04 05:06:07 UTC\n",
       "ended unexpectedly", "SIGSEGV (invalid memory access)"},
  };
  const QString when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)
                           .toLocalTime()
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    dialogs.messages.clear();
    WriteFile(data / "crash-report.txt", c.report);
    // Links at the names the report would be moved to: this minute's and the next one's.
    const std::filesystem::path victim = dir.path() / "planted";
    std::vector<std::filesystem::path> links;
    for (int second = 0; second < 120; ++second) {
      const QString stamp = QDateTime::currentDateTime().addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
      links.push_back(data / ("crash-report-" + stamp.toStdString() + ".txt"));
      std::filesystem::create_symlink(victim, links.back());
    }
    TMain& main = Window();
    ASSERT_TRUE(main.FormCreate());
    ASSERT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 1; }));
    EXPECT_FALSE(std::filesystem::exists(data / "crash-report.txt"));
    EXPECT_FALSE(std::filesystem::exists(victim));
    for (const auto& link : links) EXPECT_TRUE(std::filesystem::is_symlink(link));
    const QString text = dialogs.messages[0].text;
    EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.what))) << text.toStdString();
    EXPECT_TRUE(text.contains(when)) << text.toStdString();
    const qsizetype at = text.indexOf(QString::fromStdString(data.string()));
    ASSERT_GE(at, 0) << text.toStdString();
    const std::filesystem::path kept = text.mid(at).trimmed().toStdString();
    EXPECT_EQ(ReadFile(kept), c.report);
    main.FormClose();
    window.reset();
    TMain& again = Window();
    ASSERT_TRUE(again.FormCreate());
    QApplication::processEvents();
    EXPECT_EQ(dialogs.messages.size(), 1) << "told once";
    again.FormClose();
    window.reset();
    for (const auto& link : links) std::filesystem::remove(link);
    std::filesystem::remove(kept);
  }
}

}  // namespace
}  // namespace desktop::testing
