// In-process transfers against real servers on loopback: upload and download over FTP and SFTP
// (files checked on both sides), Cancel, a failed run that keeps its dialog, and the edit round
// trip with a script as the configured editor.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "desktop/explorer/CopyFormU.h"
#include "desktop/explorer/EditRoundTrip.h"
#include "desktop/explorer/ExplorerTransfers.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/explorer/KeptEditsForm.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/explorer/tests/FileEditorTestSupport.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"
#include "tests/support/Waiting.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr int kWaitMs = testsupport::kEventWaitMs;  // a bound for a hung run, not a measure

using testing::Child;

using testing::Memo;
using testing::SaveButton;
using testing::ShownEditor;

// One server as these tests use it.
struct Peer {
  profiles::CustomFtpServer profile;
  fs::path root;       // the session's start folder on disk
  QString remoteRoot;  // the same as a remote path, ending in "/"
  std::function<void(const std::string&, const std::string&)> put;
};

Peer FtpPeer(const testsupport::FtpServer& ftp) {
  Peer p;
  p.profile.protocol_type = profiles::ptFtp;
  p.profile.server_ip = "127.0.0.1";
  p.profile.server_port = ftp.port();
  p.profile.server_user_name = ftp.user();
  p.profile.server_user_password = ftp.password();
  p.profile.relogin_count = 0;
  p.root = ftp.root();
  p.remoteRoot = "/";
  p.put = [&ftp](const std::string& path, const std::string& bytes) { ftp.PutFile(path, bytes); };
  return p;
}

Peer SftpPeer(const testsupport::SshServer& ssh, const fs::path& dataFolder) {
  Peer p;
  p.profile.protocol_type = profiles::ptSftp;
  p.profile.server_ip = "127.0.0.1";
  p.profile.server_port = ssh.port();
  p.profile.server_user_name = ssh.user();
  p.profile.server_user_password = ssh.password();
  p.profile.relogin_count = 0;
  p.root = ssh.root();
  p.remoteRoot = QString::fromStdString(ssh.root().string()) + "/";
  p.put = [&ssh](const std::string& path, const std::string& bytes) { ssh.PutFile(path, bytes); };
  fs::copy_file(ssh.knownHosts(), dataFolder / "tkstorage.dat", fs::copy_options::overwrite_existing);
  return p;
}

class Transfers : public ::testing::Test {
 public:
  void SetUp() override {
    local = QString::fromStdString((tmp / "local").string());
    QDir().mkpath(local);
  }
  TransferSettings Settings() const {
    TransferSettings s;
    s.dataFolder = QString::fromStdString(data.path().string()) + "/";
    s.fileTypes = {"txt"};
    s.editsFolder = QString::fromStdString((data.path() / "edits").string()) + "/";
    return s;
  }
  // Runs until `id` has finished; its "failed" flag.
  static bool WaitFor(ExplorerTransfers& transfers, QSignalSpy& finished, int id) {
    bool failed = false;
    const bool done = QTest::qWaitFor(
        [&] {
          for (const auto& args : finished)
            if (args.at(0).toInt() == id) {
              failed = args.at(1).toBool();
              return true;
            }
          return false;
        },
        kWaitMs);
    EXPECT_TRUE(done) << "run " << id << " did not end";
    (void)transfers;
    return failed;
  }
  static int VisibleCopyForms() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TCopyForm*>(w) && w->isVisible()) ++n;
    return n;
  }

  testsupport::TempDir tmp{"explorer-transfers"};
  testsupport::TempDir data{"explorer-data"};
  testing::ScriptedDialogs dialogs;
  QWidget window;
  QString local;
};

void DownloadAndUpload(Peer p, const QString& local, ExplorerTransfers& transfers) {
  QSignalSpy finished(&transfers, &ExplorerTransfers::RunFinished);
  QSignalSpy refreshed(&transfers, &ExplorerTransfers::RefreshExplorer);
  p.put("pub/a.txt", "alpha\n");
  p.put("pub/docs/b.bin", std::string(300000, 'b'));
  p.put("pub/docs/deep/c.txt", "gamma");

  // Download a file and a folder with everything below it.
  const TransferPlan down = DownloadSelected(local, p.remoteRoot + "pub", {{"a.txt", false}, {"docs", true}});
  const int id = transfers.StartPlan(down, p.profile, false);
  ASSERT_NE(id, 0);
  ASSERT_NE(transfers.Dialog(id), nullptr);
  EXPECT_EQ(transfers.Dialog(id)->windowTitle(), "Downloading to...");
  EXPECT_FALSE(Transfers::WaitFor(transfers, finished, id));
  EXPECT_EQ(ReadFile(local.toStdString() + "/a.txt"), "alpha\n");
  EXPECT_EQ(ReadFile(local.toStdString() + "/docs/b.bin"), std::string(300000, 'b'));
  EXPECT_EQ(ReadFile(local.toStdString() + "/docs/deep/c.txt"), "gamma");
  ASSERT_GE(refreshed.size(), 3);
  EXPECT_TRUE(refreshed.first().at(0).toBool());  // the local side changed
  QTest::qWait(0);
  EXPECT_EQ(Transfers::VisibleCopyForms(), 0);  // a run that went well closes its dialog

  // Upload a file and a folder into a remote folder that does not exist yet.
  WriteFile(local.toStdString() + "/up/one.txt", "one");
  WriteFile(local.toStdString() + "/up/tree/two.txt", "two");
  QList<LocalEntry> chosen{{local + "/up/one.txt", true}, {local + "/up/tree", false}};
  const TransferPlan up =
      UploadButton(p.remoteRoot + "pub", {{"docs", true}}, local + "/up", chosen, [](const QString&) { return true; });
  ASSERT_TRUE(up.Startable());
  const int upId = transfers.StartPlan(up, p.profile, false);
  EXPECT_EQ(transfers.Dialog(upId)->windowTitle(), "Uploading from...");
  EXPECT_FALSE(Transfers::WaitFor(transfers, finished, upId));
  EXPECT_EQ(ReadFile(p.root / "pub/docs/one.txt"), "one");
  EXPECT_EQ(ReadFile(p.root / "pub/docs/tree/two.txt"), "two");
  EXPECT_FALSE(refreshed.last().at(0).toBool());  // the remote side changed
}

TEST_F(Transfers, UploadAndDownloadOverFtp) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  ExplorerTransfers transfers(&window, Settings());
  DownloadAndUpload(FtpPeer(*ftp), local, transfers);
}

TEST_F(Transfers, UploadAndDownloadOverSftp) {
  auto ssh = testsupport::SshServer::Start();
  ExplorerTransfers transfers(&window, Settings());
  DownloadAndUpload(SftpPeer(*ssh, data.path()), local, transfers);
}

// Cancel breaks off the file in hand; the runner drops the rest of its queue and its further
// rules itself; the dialog closes when the session has ended.
TEST_F(Transfers, CancelStopsTheRun) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.profile.down_band_limit = 64;  // KB/s: the first file takes long enough to be cancelled
  p.profile.detailed_log = true;
  p.put("slow/1.bin", std::string(2 * 1024 * 1024, '1'));
  p.put("slow/2.bin", "second");
  p.put("other/3.bin", "third");
  ExplorerTransfers transfers(&window, Settings());
  QSignalSpy finished(&transfers, &ExplorerTransfers::RunFinished);
  TransferRequest request;
  request.RemoteNames = QStringList{"/slow/*", "/other/3.bin"};
  request.LocalNames = QStringList{local + "/slow/*", local + "/*"};
  const int id = transfers.Start(request, p.profile, false);
  TCopyForm* dialog = transfers.Dialog(id);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QLabel>(dialog, "Label3")->text() == "/slow/1.bin"; }, kWaitMs));
  QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
  EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "RichEdit1")->toPlainText().startsWith(" <= ABOR"));
  EXPECT_FALSE(WaitFor(transfers, finished, id));
  EXPECT_FALSE(fs::exists(local.toStdString() + "/slow/1.bin"));
  EXPECT_FALSE(fs::exists(local.toStdString() + "/slow/2.bin"));
  EXPECT_FALSE(fs::exists(local.toStdString() + "/3.bin"));
}

// The runner class's data folder changes only between runs: a request with another data folder
// waits until the running one has ended, then starts by itself.
TEST_F(Transfers, OtherDataFolderWaitsForTheRunningRun) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.profile.down_band_limit = 64;
  p.put("slow.bin", std::string(2 * 1024 * 1024, 's'));
  p.put("quick.txt", "quick");
  ExplorerTransfers first(&window, Settings());
  TransferSettings other = Settings();
  testsupport::TempDir otherData{"explorer-data-2"};
  other.dataFolder = QString::fromStdString(otherData.path().string());
  ExplorerTransfers second(&window, other);
  QSignalSpy firstDone(&first, &ExplorerTransfers::RunFinished);
  QSignalSpy secondDone(&second, &ExplorerTransfers::RunFinished);
  TransferRequest slow;
  slow.RemoteNames << "/slow.bin";
  slow.LocalNames << local + "/*";
  const int slowId = first.Start(slow, p.profile, false);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Child<QLabel>(first.Dialog(slowId), "Label3")->text() == "/slow.bin"; }, kWaitMs));
  TransferRequest quick;
  quick.RemoteNames << "/quick.txt";
  quick.LocalNames << local + "/*";
  const int quickId = second.Start(quick, p.profile, false);
  EXPECT_NE(quickId, 0);
  EXPECT_EQ(second.WaitingCount(), 1);
  EXPECT_EQ(second.Dialog(quickId), nullptr);
  QTest::mouseClick(Child<QPushButton>(first.Dialog(slowId), "Button1"), Qt::LeftButton);
  WaitFor(first, firstDone, slowId);
  EXPECT_FALSE(WaitFor(second, secondDone, quickId));
  EXPECT_EQ(ReadFile(local.toStdString() + "/quick.txt"), "quick");
}

// A run that failed leaves its dialog open on the failure until the user closes it.
TEST_F(Transfers, FailedRunKeepsItsDialog) {
  profiles::CustomFtpServer profile;
  profile.server_ip = "127.0.0.1";
  profile.server_port = testsupport::FreePort();  // nobody listens
  profile.relogin_count = 0;
  ExplorerTransfers transfers(&window, Settings());
  QSignalSpy finished(&transfers, &ExplorerTransfers::RunFinished);
  TransferRequest request;
  request.RemoteNames << "/pub/a.txt";
  request.LocalNames << local + "/*";
  const int id = transfers.Start(request, profile, false);
  QPointer<TCopyForm> dialog = transfers.Dialog(id);
  EXPECT_TRUE(WaitFor(transfers, finished, id));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "RichEdit1")
                  ->toPlainText()
                  .contains(QString(" Unable connect to 127.0.0.1:%1").arg(profile.server_port)));
  EXPECT_EQ(Child<QPushButton>(dialog, "Button1")->text(), "Close");
  QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, kWaitMs));
}

// The copy dialog's busy bar shows only while a file moves: no empty bar before or after.
TEST_F(Transfers, CopyDialogBusyBarOnlyWhileAFileMoves) {
  TCopyForm dialog;
  dialog.show();
  EXPECT_FALSE(Child<QProgressBar>(&dialog, "Animate1")->isVisible());
  const int top = Child<QLabel>(&dialog, "Label1")->y();
  dialog.TransferStarting("/pub/a.txt", "/tmp/a.txt");
  EXPECT_TRUE(Child<QProgressBar>(&dialog, "Animate1")->isVisible());
  dialog.layout()->activate();
  EXPECT_EQ(Child<QLabel>(&dialog, "Label1")->y(), top);  // nothing moves
  dialog.RunEnded(true);
  EXPECT_FALSE(Child<QProgressBar>(&dialog, "Animate1")->isVisible());
}

// A request without pairs starts nothing: no runner, no dialog. Nor does a refused plan (shown)
// or one whose local folder cannot be made (the failure shown).
TEST_F(Transfers, NothingStarts) {
  ExplorerTransfers transfers(&window, Settings());
  EXPECT_EQ(transfers.Start(TransferRequest{}, profiles::CustomFtpServer{}, false), 0);
  EXPECT_EQ(transfers.StartPlan(DownloadSelected(local, "/", {{"..", true}}), profiles::CustomFtpServer{}, false), 0);
  EXPECT_EQ(transfers.StartPlan(DownloadSelected(local, "/", {{"a\nb", false}}), profiles::CustomFtpServer{}, false),
            0);
  EXPECT_EQ(transfers.StartPlan(DownloadSelected(local + "/no/such", "/", {{"docs", true}}),
                                profiles::CustomFtpServer{}, false),
            0);
  ASSERT_EQ(dialogs.messages.size(), 2);
  EXPECT_EQ(dialogs.messages[0].text, "Name not allowed: a\\x0Ab");
  EXPECT_EQ(dialogs.messages[0].detail, "Error!");
  EXPECT_EQ(dialogs.messages[1].text, "Unable to create folder " + local + "/no/such/docs");
  EXPECT_EQ(transfers.RunningCount(), 0);
  EXPECT_EQ(VisibleCopyForms(), 0);
}

// The edits' boxes speak the program's language: a refused command's detail, and the box of an
// upload that could not reach the server (with its reason and where the changes are kept).
TEST_F(Transfers, EditBoxesSpeakTheLanguage) {
  TransferSettings settings = Settings();
  settings.languageFile = QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources/Deutsch.lng";
  ExplorerTransfers transfers(&window, settings);
  EXPECT_EQ(transfers.StartPlan(DownloadSelected(local, "/", {{"a\nb", false}}), profiles::CustomFtpServer{}, false),
            0);
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].detail, "Fehler!");

  profiles::CustomFtpServer stopped;
  stopped.server_ip = "127.0.0.1";
  stopped.server_port = testsupport::FreePort();  // nobody listens
  stopped.server_user_name = "nobody";
  stopped.relogin_count = 0;
  const fs::path copy = fs::path(settings.editsFolder.toStdString()) / "edit-kept" / "notes.txt";
  WriteFile(copy, "kept changes");
  ASSERT_TRUE(WriteKeptEdit(KeptEditFor(stopped, "/edit/notes.txt", QString::fromStdString(copy.string()))));
  dialogs.messageAnswers = {IDCANCEL};
  transfers.ResumeKeptEdit(ListKeptEdits(settings.editsFolder).value(0), stopped);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 2; }, kWaitMs));
  EXPECT_TRUE(dialogs.messages[1].text.startsWith(
      QString::fromUtf8("Die ge\xC3\xA4nderte Datei konnte nicht nach /edit/notes.txt hochgeladen werden.\n\n")))
      << dialogs.messages[1].text.toStdString();
  EXPECT_TRUE(dialogs.messages[1].text.contains("Der Server war nicht erreichbar: "))
      << dialogs.messages[1].text.toStdString();
  EXPECT_EQ(dialogs.messages[1].detail, QString::fromUtf8("Ihre \xC3\x84nderungen bleiben in ") +
                                            QString::fromStdString(copy.string()) + " erhalten.");
  EXPECT_EQ(ReadFile(copy), "kept changes");
}

// Every way a local copy of a name of Latin-1 bytes goes back to the server ends on the file it
// came from: the edit's Save (the editor's title shows the name readably, the copy takes the
// readable name), the Retry of a kept copy, the toolbar's Upload and Upload > File... of the copy
// Download made. No file of the readable name is ever made on the server.
void LatinOneNameGoesBackToItsBytes(const Peer& p, const TransferSettings& settings, QWidget& window,
                                    testing::ScriptedDialogs& dialogs, const QString& local) {
  const std::string bytes = "caf\xE9.cfg";
  const QString name = RemoteText(bytes);
  const QString readable = QString::fromUtf8("caf\xC3\xA9.cfg");
  const QString folder = p.remoteRoot + "edit";
  const fs::path onServer = p.root / "edit" / bytes;
  p.put("edit/" + bytes, "one\n");
  ExplorerTransfers transfers(&window, settings);
  QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
  QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);

  // The edit's Save.
  transfers.StartPlan(DownloadSelected(local, folder, {{name, false}}), p.profile, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
  EXPECT_EQ(QFileInfo(opened.first().at(1).toString()).fileName(), readable);
  TFileEditor* editor = ShownEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), folder + "/" + QStringLiteral("caf\\xE9.cfg"));  // as the list shows it
  Memo(editor)->setCursorPosition(1, 0);
  QTest::keyClicks(Memo(editor)->viewport(), "two");
  QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(onServer) == "one\ntwo"; }, kWaitMs));
  EXPECT_TRUE(editor->close());
  EXPECT_TRUE(QTest::qWaitFor([&] { return transfers.EditCount() == 0; }, kWaitMs));

  // The Retry of a copy kept by an earlier run.
  const fs::path keptCopy = fs::path(settings.editsFolder.toStdString()) / "edit-kept" / readable.toStdString();
  WriteFile(keptCopy, "three");
  ASSERT_TRUE(WriteKeptEdit(KeptEditFor(p.profile, folder + "/" + name, QString::fromStdString(keptCopy.string()))));
  const QList<KeptEdit> kept = ListKeptEdits(settings.editsFolder);
  ASSERT_EQ(kept.size(), 1);
  dialogs.messageAnswers = {IDYES};  // the record holds no version of the server's file
  transfers.ResumeKeptEdit(kept[0], p.profile);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(onServer) == "three"; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(keptCopy); }, kWaitMs));

  // The copy Download made, uploaded by the toolbar (the row selected) and by Upload > File...
  const QList<RemoteRow> listed = {{QStringLiteral(".."), true}, {name, false}};
  const int down = transfers.StartPlan(DownloadSelected(local, folder, {{name, false}}), p.profile, false);
  EXPECT_FALSE(Transfers::WaitFor(transfers, runs, down));
  const QString copy = local + "/" + readable;
  ASSERT_EQ(ReadFile(copy.toStdString()), "three");
  WriteFile(copy.toStdString(), "four");
  const TransferPlan button = UploadButton(
      folder, {{name, false}}, local, {{copy, true}}, [](const QString&) { return true; }, listed);
  EXPECT_FALSE(Transfers::WaitFor(transfers, runs, transfers.StartPlan(button, p.profile, false)));
  EXPECT_EQ(ReadFile(onServer), "four");
  WriteFile(copy.toStdString(), "five");
  EXPECT_FALSE(
      Transfers::WaitFor(transfers, runs, transfers.StartPlan(UploadFile(folder, copy, listed), p.profile, false)));
  EXPECT_EQ(ReadFile(onServer), "five");

  QStringList onDisk;
  for (const auto& entry : fs::directory_iterator(p.root / "edit"))
    onDisk << QString::fromStdString(entry.path().filename().string());
  EXPECT_EQ(onDisk, QStringList{QString::fromStdString(bytes)});
}

TEST_F(Transfers, LatinOneNameGoesBackToItsBytesOverFtpAndSftp) {
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  LatinOneNameGoesBackToItsBytes(FtpPeer(*ftp), settings, window, dialogs, local);
  QDir(local).removeRecursively();
  QDir().mkpath(local);
  auto ssh = testsupport::SshServer::Start();
  LatinOneNameGoesBackToItsBytes(SftpPeer(*ssh, data.path()), settings, window, dialogs, local);
}

// The built-in editor: Save uploads the changed copy; closing ends the round trip and the private
// folder goes once the upload is done. The default application: its save is seen by the file watch,
// asked about and uploaded.
TEST_F(Transfers, EditRoundTripInTheEditorAndTheDefaultApplication) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.put("edit/page.txt", "line one\r\n");
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  {
    ExplorerTransfers transfers(&window, settings);
    QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
    QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
    transfers.StartPlan(DownloadSelected(local, "/edit", {{"page.txt", false}}), p.profile, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
    const QString folder = QFileInfo(opened.first().at(1).toString()).absolutePath();
    TFileEditor* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<TFileEditor*>(w)) editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "/edit/page.txt");
    Memo(editor)->setCursorPosition(1, 0);
    QTest::keyClicks(Memo(editor)->viewport(), "two");
    QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
    EXPECT_TRUE(editor->close());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(folder); }, kWaitMs));
    EXPECT_EQ(ReadFile(p.root / "edit/page.txt"), "line one\r\ntwo");
    EXPECT_EQ(runs.size(), 2);
  }

  settings.editor.UseDefaultEditor = true;
  QList<QUrl> handed;
  const auto savedOpener = UrlOpener;
  UrlOpener = [&](const QUrl& url) {
    handed << url;
    // The application saves the file a moment later.
    QTimer::singleShot(50, [path = url.toLocalFile()] {
      std::ofstream(path.toStdString(), std::ios::app) << "saved by the application\n";
    });
    return true;
  };
  dialogs.messageAnswers = {IDYES};
  QString folder;
  {
    ExplorerTransfers transfers(&window, settings);
    QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
    transfers.StartPlan(DownloadSelected(local, "/edit", {{"page.txt", false}}), p.profile, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 2; }, kWaitMs));
    ASSERT_EQ(handed.size(), 1);
    folder = QFileInfo(handed.first().toLocalFile()).absolutePath();
    EXPECT_EQ(ReadFile(p.root / "edit/page.txt"), "line one\r\ntwosaved by the application\n");
    EXPECT_EQ(dialogs.messages.last().text, "File was changed. Upload file?");
    EXPECT_TRUE(QFileInfo::exists(folder));  // the application may save again
  }
  UrlOpener = savedOpener;
  // Nothing tells when the application is done with the file: the copy is never taken from it.
  EXPECT_TRUE(QFileInfo::exists(folder));
  QDir(folder).removeRecursively();
}

// The edit round trip with a script as the configured editor: a changed copy reaches the server
// after the question, an untouched one uploads nothing, a failed download opens nothing; the
// private folder goes at the end.
TEST_F(Transfers, EditRoundTripWithConfiguredProgram) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  const std::string script = (tmp / "editor.sh").string();
  const std::string argsLog = (tmp / "args.log").string();
  WriteFile(script,
            "#!/bin/sh\n"
            "printf '%s|' \"$@\" >> '" +
                argsLog + "'\necho >> '" + argsLog +
                "'\n"
                "[ \"$2\" = change ] && printf 'edited\\n' >> \"$3\"\nexit 0\n");
  ::chmod(script.c_str(), 0755);
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = true;
  settings.editor.UseSpecialEditor = true;
  settings.editor.SpecialEditorPath = script;
  settings.editor.SpecialEditorFiles = "TXT HTML";
  struct Case {
    const char* name;
    const char* parameters;
    bool uploads;
  };
  for (const Case& c : {Case{"changed file.txt", "--mode change", true}, Case{"same.txt", "--mode keep", false}}) {
    SCOPED_TRACE(c.name);
    p.put(std::string("edit/") + c.name, "original\n");
    settings.editor.SpecialEditorParameters = c.parameters;
    ExplorerTransfers transfers(&window, settings);
    QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
    QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
    dialogs.messages.clear();
    dialogs.messageAnswers = {IDYES};
    const TransferPlan plan = DownloadSelected("/ignored", "/edit", {{QString::fromUtf8(c.name), false}});
    const int id = transfers.StartPlan(plan, p.profile, true);
    EXPECT_FALSE(WaitFor(transfers, runs, id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
    const QString copy = opened.first().at(1).toString();
    EXPECT_EQ(QFileInfo(copy).fileName(), QString::fromUtf8(c.name));
    EXPECT_NE(QFileInfo(copy).absolutePath(), "/ignored");
    // The private folder goes once the program has ended and any upload is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(QFileInfo(copy).absolutePath()); }, kWaitMs));
    EXPECT_EQ(ReadFile(p.root / "edit" / c.name), c.uploads ? "original\nedited\n" : "original\n");
    EXPECT_EQ(runs.size(), c.uploads ? 2 : 1);
    EXPECT_EQ(dialogs.messages.size(), c.uploads ? 1 : 0);
    if (c.uploads) {
      EXPECT_EQ(dialogs.messages.first().text, "File was changed. Upload file?");
    }
  }
  // The program got its split parameters and the path as separate arguments, no shell between.
  const std::string args = ReadFile(argsLog);
  EXPECT_NE(args.find("--mode|change|/"), std::string::npos) << args;
  EXPECT_NE(args.find("/changed file.txt|"), std::string::npos) << args;

  // A download that fails (a file the server's user may not read) opens nothing.
  p.put("edit/locked.txt", "secret\n");
  ::chmod((p.root / "edit/locked.txt").c_str(), 0);
  fs::remove(argsLog);
  ExplorerTransfers transfers(&window, settings);
  QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
  QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
  const int id = transfers.StartPlan(DownloadSelected("/x", "/edit", {{"locked.txt", false}}), p.profile, true);
  EXPECT_TRUE(WaitFor(transfers, runs, id));
  QTest::qWait(50);
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_FALSE(fs::exists(argsLog));
}

// A file of a folder download whose name cannot be a local name is skipped: the run ends as
// failed, its dialog stays open on the log, and the other files arrive.
TEST_F(Transfers, SkippedFileFailsTheRun) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.put("tree/ok.txt", "ok");
  p.put("tree/back\\slash.txt", "bad");
  ExplorerTransfers transfers(&window, Settings());
  QSignalSpy finished(&transfers, &ExplorerTransfers::RunFinished);
  const int id = transfers.StartPlan(DownloadSelected(local, "/", {{"tree", true}}), p.profile, false);
  QPointer<TCopyForm> dialog = transfers.Dialog(id);
  EXPECT_TRUE(WaitFor(transfers, finished, id));
  EXPECT_EQ(ReadFile(local.toStdString() + "/tree/ok.txt"), "ok");
  QTest::qWait(0);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "RichEdit1")->toPlainText().contains("back\\slash.txt"))
      << Child<QPlainTextEdit>(dialog, "RichEdit1")->toPlainText().toStdString();
  EXPECT_EQ(Child<QPushButton>(dialog, "Button1")->text(), "Close");
}

// The window that started an edit closes while the configured program still has the file open:
// the program goes on (nothing stops it), the copy stays, and its changes reach the server when it
// ends; then the copy goes and the transfers end by themselves.
TEST_F(Transfers, EditOutlivesTheWindowThatStartedIt) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.put("edit/notes.txt", "first\n");
  const std::string script = (tmp / "editor.sh").string();
  const std::string release = (tmp / "release").string();
  WriteFile(script, "#!/bin/sh\nwhile [ ! -e '" + release +
                        "' ]; do sleep 0.05; done\n"
                        "printf 'second\\n' >> \"$1\"\n");
  ::chmod(script.c_str(), 0755);
  TransferSettings settings = Settings();
  settings.editor.UseSpecialEditor = true;
  settings.editor.SpecialEditorPath = script;
  auto* explorer = new QWidget(&window, Qt::Window);
  QPointer<ExplorerTransfers> transfers = new ExplorerTransfers(explorer, settings, explorer);
  QSignalSpy opened(transfers.data(), &ExplorerTransfers::EditStarted);
  dialogs.messageAnswers = {IDYES};
  transfers->StartPlan(DownloadSelected(local, "/edit", {{"notes.txt", false}}), p.profile, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
  const QString copy = opened.first().at(1).toString();

  transfers->OutliveOwner(&window);  // as the explorer does when it closes
  delete explorer;
  QTest::qWait(300);
  ASSERT_TRUE(transfers);
  EXPECT_EQ(transfers->parent(), &window);
  EXPECT_EQ(ReadFile(copy.toStdString()), "first\n");  // still there, still being edited

  WriteFile(release, "");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(p.root / "edit/notes.txt") == "first\nsecond\n"; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return transfers.isNull(); }, kWaitMs));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(copy).absolutePath()));
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].text, "File was changed. Upload file?");
}

// The server refuses the upload after Save: the user is told where the changes are kept, the
// editor counts them as unsaved, and Save tries again; once the upload went through, closing the
// editor takes the copy away. A refused upload that is not tried again leaves the copy in place,
// listed with where it came from; Retry later uploads it and the copy goes.
TEST_F(Transfers, RefusedUploadKeepsTheCopy) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.put("edit/page.txt", "v1\n");
  const fs::path folderOnServer = p.root / "edit";
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retried" : "left");
    ExplorerTransfers transfers(&window, settings);
    QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
    QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
    transfers.StartPlan(DownloadSelected(local, "/edit", {{"page.txt", false}}), p.profile, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
    const QString copy = opened.first().at(1).toString();
    TFileEditor* editor = ShownEditor();
    ASSERT_NE(editor, nullptr);
    // The server's user may neither create files there nor change the file: STOR gets 553.
    ::chmod(folderOnServer.c_str(), 0555);
    ::chmod((folderOnServer / "page.txt").c_str(), 0444);
    Memo(editor)->setCursorPosition(1, 0);
    QTest::keyClicks(Memo(editor)->viewport(), "v2");
    dialogs.messages.clear();
    dialogs.messageAnswers = {IDCANCEL};
    QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const QList<QVariant>& run) { return run.at(1).toBool(); }));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "The changed file could not be uploaded to /edit/page.txt.\n\n"
              "The server refused access to the file: 553 Could not create file.");
    EXPECT_EQ(dialogs.messages[0].detail, "Your changes are kept in " + copy + ".");
    EXPECT_TRUE(editor->IsModified());
    EXPECT_TRUE(SaveButton(editor)->isEnabled());
    EXPECT_EQ(ReadFile(p.root / "edit/page.txt"), "v1\n");
    ::chmod(folderOnServer.c_str(), 0755);
    ::chmod((folderOnServer / "page.txt").c_str(), 0644);
    if (retry) {
      QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
      EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(p.root / "edit/page.txt") == "v1\nv2"; }, kWaitMs));
      EXPECT_EQ(dialogs.messages.size(), 1);
      EXPECT_TRUE(editor->close());
      EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(copy); }, kWaitMs));
      EXPECT_TRUE(ListKeptEdits(settings.editsFolder).isEmpty());
      EXPECT_TRUE(QDir(settings.editsFolder).isEmpty());
    } else {
      dialogs.messageAnswers = {IDNO};  // "File changed. Save changes?"
      EXPECT_TRUE(editor->close());
      QTest::qWait(100);
      EXPECT_EQ(transfers.EditCount(), 0);
      EXPECT_EQ(ReadFile(copy.toStdString()), "v1\nv2");
      // The copy is listed with where it came from (as at the next start), and Retry sends it there.
      const QList<KeptEdit> kept = ListKeptEdits(settings.editsFolder);
      ASSERT_EQ(kept.size(), 1);
      EXPECT_EQ(kept[0].localPath, copy);
      EXPECT_EQ(kept[0].remotePath, "/edit/page.txt");
      EXPECT_TRUE(kept[0].SameServer(p.profile));
      const qsizetype asked = dialogs.messages.size();
      ExplorerTransfers later(&window, settings);
      later.ResumeKeptEdit(kept[0], p.profile);
      EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(p.root / "edit/page.txt") == "v1\nv2"; }, kWaitMs));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(copy); }, kWaitMs));
      EXPECT_EQ(dialogs.messages.size(), asked);  // the server's version was the one the edit saw
      EXPECT_TRUE(ListKeptEdits(settings.editsFolder).isEmpty());
      EXPECT_TRUE(QDir(settings.editsFolder).isEmpty());
    }
    p.put("edit/page.txt", "v1\n");
  }
}

// The save of an edit goes to the file itself or nowhere. A file the server's user may not write
// (in a folder where new files may be made) is left as it is, nothing goes under another name,
// and the user is told where the changes are; once the file may be written, Save sends them
// there. A server that refuses the check whether a file may be written (APPE denied) proves
// nothing by it: the save simply replaces the file.
TEST_F(Transfers, SaveOfAnEditGoesToTheFileOrTellsWhy) {
  enum class Server { kVsftpd, kVsftpdWithoutAppe, kSshd };
  struct Case {
    const char* name;
    Server server;
    bool readOnly;  // the server's file is 0444
  };
  const Case cases[] = {
      {"file read-only", Server::kVsftpd, true},
      {"file read-only over SFTP", Server::kSshd, true},
      {"write check refused", Server::kVsftpdWithoutAppe, false},
  };
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testsupport::VsftpdServer> ftp;
    std::unique_ptr<testsupport::SshServer> ssh;
    Peer p;
    if (c.server == Server::kSshd) {
      ssh = testsupport::SshServer::Start();
      p = SftpPeer(*ssh, data.path());
    } else {
      testsupport::FtpOptions options;
      if (c.server == Server::kVsftpdWithoutAppe) options.refusedCommands = {"APPE"};
      ftp = testsupport::VsftpdServer::Start(options);
      p = FtpPeer(*ftp);
    }
    const QString remote = p.remoteRoot + "edit/page.txt";
    p.put("edit/page.txt", "v1\n");
    const fs::path onServer = p.root / "edit/page.txt";
    const auto serverNames = [&] {
      QStringList names;
      for (const auto& entry : fs::directory_iterator(p.root / "edit"))
        names << QString::fromStdString(entry.path().filename().string());
      return names;
    };
    ExplorerTransfers transfers(&window, settings);
    QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
    QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
    transfers.StartPlan(DownloadSelected(local, p.remoteRoot + "edit", {{"page.txt", false}}), p.profile, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
    const QString copy = opened.first().at(1).toString();
    TFileEditor* editor = ShownEditor();
    ASSERT_NE(editor, nullptr);
    if (c.readOnly) ::chmod(onServer.c_str(), 0444);
    Memo(editor)->setCursorPosition(1, 0);
    QTest::keyClicks(Memo(editor)->viewport(), "v2");
    dialogs.messages.clear();
    dialogs.messageAnswers = {IDCANCEL};
    const qsizetype before = runs.size();
    QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() > before; }, kWaitMs));
    if (c.readOnly) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, kWaitMs));
      ASSERT_EQ(dialogs.messages.size(), 1);
      EXPECT_EQ(dialogs.messages[0].text, "The changed file could not be uploaded to " + remote +
                                              ".\n\nThe server refused access to the file: " + remote);
      EXPECT_EQ(dialogs.messages[0].detail, "Your changes are kept in " + copy + ".");
      EXPECT_TRUE(editor->IsModified());
      EXPECT_EQ(ReadFile(onServer), "v1\n");
      EXPECT_EQ(serverNames(), QStringList{"page.txt"});
      EXPECT_EQ(ReadFile(copy.toStdString()), "v1\nv2");
      ::chmod(onServer.c_str(), 0644);
      QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(onServer) == "v1\nv2"; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return transfers.RunningCount() == 0; }, kWaitMs));
    EXPECT_EQ(serverNames(), QStringList{"page.txt"});
    EXPECT_EQ(dialogs.messages.size(), c.readOnly ? 1 : 0);
    EXPECT_TRUE(editor->close());
    EXPECT_TRUE(QTest::qWaitFor([&] { return transfers.EditCount() == 0; }, kWaitMs));
  }
}

// The edit moves the file's bytes as they are, whatever the text types say: a UTF-16 text and a
// text of mixed line ends come back byte for byte with only the typed change.
TEST_F(Transfers, EditKeepsEveryByte) {
  using namespace std::string_literals;
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  std::string mixed;
  for (int i = 0; i < 500; ++i) mixed += "unix line\nwindows line\r\nold mac line\r";
  struct Case {
    const char* name;
    std::string bytes;
    std::string typedAtStart;  // "X" as the file's encoding has it
  };
  const Case cases[] = {
      // "ab\nc\r\n" in UTF-16LE after its byte-order mark; the literal's own length, NULs included.
      {"utf16.txt",
       "\xFF\xFE"
       "a\0b\0\n\0c\0\r\0\n\0"s,
       "X\0"s},
      {"mixed.txt", mixed, "X"},
  };
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.put(std::string("edit/") + c.name, c.bytes);
    ExplorerTransfers transfers(&window, settings);
    QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
    QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
    transfers.StartPlan(DownloadSelected(local, "/edit", {{c.name, false}}), p.profile, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
    EXPECT_EQ(ReadFile(opened.first().at(1).toString().toStdString()), c.bytes);
    TFileEditor* editor = ShownEditor();
    ASSERT_NE(editor, nullptr);
    Memo(editor)->setCursorPosition(0, 0);
    QTest::keyClicks(Memo(editor)->viewport(), "X");
    QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
    const std::string expected = c.bytes.substr(0, c.bytes.starts_with("\xFF\xFE") ? 2 : 0) + c.typedAtStart +
                                 c.bytes.substr(c.bytes.starts_with("\xFF\xFE") ? 2 : 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(p.root / "edit" / c.name) == expected; }, kWaitMs))
        << ReadFile(p.root / "edit" / c.name).size() << " bytes on the server, " << expected.size() << " expected";
    EXPECT_TRUE(editor->close());
  }
}

// An edit of `folder` + "page.txt" opened in the built-in editor, once it has looked at the
// server's version it starts from (its record says so): its local copy and its editor (none when
// it did not get that far).
struct OpenedEdit {
  QString copy;
  TFileEditor* editor = nullptr;
};
OpenedEdit OpenPageForEditing(ExplorerTransfers& transfers, const Peer& p, const QString& local,
                              const QString& folder) {
  QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
  transfers.StartPlan(DownloadSelected(local, folder, {{"page.txt", false}}), p.profile, true);
  if (!QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs)) return {};
  const QString copy = opened.first().at(1).toString();
  const std::string record = QFileInfo(copy).absolutePath().toStdString() + "/.edit-record.json";
  if (!QTest::qWaitFor([&] { return ReadFile(record).find("\"seen_known\": true") != std::string::npos; }, kWaitMs))
    return {};
  return {copy, ShownEditor()};
}

// Someone changes the file on the server while it is open: Save asks first. Replace uploads over
// it; keep both uploads beside it under a free name (and later saves go there); Cancel uploads
// nothing and the copy stays, counted as not uploaded. A file removed meanwhile is said to be
// gone. Over FTP (the MDTM answer) and SFTP (the listing).
struct ChangeCase {
  int answer;
  std::string onServer;   // page.txt afterwards
  std::string beside;     // "page (2).txt" afterwards ("" none)
  bool removed = false;   // the colleague removed the file instead of changing it
  bool sameSize = false;  // the colleague's version has the same size: only its time tells
};

void EditWhileTheServerChanges(const Peer& p, const TransferSettings& settings, QWidget& window,
                               testing::ScriptedDialogs& dialogs, const QString& local,
                               std::initializer_list<ChangeCase> cases) {
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.answer);
    p.put("edit/page.txt", "v1");
    fs::remove(p.root / "edit/page (2).txt");
    ExplorerTransfers transfers(&window, settings);
    QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
    const auto [copy, editor] = OpenPageForEditing(transfers, p, local, p.remoteRoot + "edit");
    ASSERT_NE(editor, nullptr);
    if (c.removed) {
      fs::remove(p.root / "edit/page.txt");
    } else if (c.sameSize) {
      const auto before = fs::last_write_time(p.root / "edit/page.txt");
      p.put("edit/page.txt", "v2");
      fs::last_write_time(p.root / "edit/page.txt", before + std::chrono::minutes(2));
    } else {
      p.put("edit/page.txt", "theirs v2");  // a colleague's save
    }
    Memo(editor)->setCursorPosition(0, 0);
    QTest::keyClicks(Memo(editor)->viewport(), "mine ");
    dialogs.messages.clear();
    dialogs.messageAnswers = {c.answer};
    QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, kWaitMs));
    EXPECT_EQ(dialogs.messages[0].text, p.remoteRoot + "edit/page.txt was " +
                                            (c.removed ? "removed or renamed" : "changed") +
                                            " on the server after it was opened here.");
    EXPECT_EQ(dialogs.messages[0].detail,
              "Yes: replace it with your version. No: keep both, yours as page (2).txt. "
              "Cancel: upload nothing; your changes stay in " +
                  copy + ".");
    if (c.answer == IDCANCEL) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 1; }, kWaitMs));
      QTest::qWait(200);
      EXPECT_EQ(runs.size(), 1);  // the download only
      EXPECT_TRUE(editor->IsModified());
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 2; }, kWaitMs));
    }
    EXPECT_EQ(ReadFile(p.root / "edit/page.txt"), c.onServer);
    EXPECT_EQ(fs::exists(p.root / "edit/page (2).txt") ? ReadFile(p.root / "edit/page (2).txt") : "", c.beside);
    EXPECT_EQ(ReadFile(copy.toStdString()), "mine v1");
    if (c.answer == IDNO) {
      // The edit goes on with the new file: a further save replaces it without a question.
      EXPECT_EQ(editor->windowTitle(), p.remoteRoot + "edit/page (2).txt");
      QTest::keyClicks(Memo(editor)->viewport(), "!");
      QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
      EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(p.root / "edit/page (2).txt") == "mine !v1"; }, kWaitMs));
      EXPECT_EQ(dialogs.messages.size(), 1);
    }
    dialogs.messageAnswers = {IDNO};  // the close question of changes not uploaded
    EXPECT_TRUE(editor->close());
    // A copy whose changes did not reach the server stays, with its record; otherwise it goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return transfers.EditCount() == 0; }, kWaitMs));
    QTest::qWait(0);
    EXPECT_EQ(QFileInfo::exists(copy), c.answer == IDCANCEL);
    QDir(QFileInfo(copy).absolutePath()).removeRecursively();
  }
}

TEST_F(Transfers, ChangeOnTheServerDuringTheEditIsAsked) {
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  EditWhileTheServerChanges(FtpPeer(*ftp), settings, window, dialogs, local,
                            {{IDYES, "mine v1", ""},
                             {IDNO, "theirs v2", "mine v1"},
                             {IDCANCEL, "theirs v2", ""},
                             {IDYES, "mine v1", "", true},
                             {IDCANCEL, "v2", "", false, true}});
  auto ssh = testsupport::SshServer::Start();
  EditWhileTheServerChanges(SftpPeer(*ssh, data.path()), settings, window, dialogs, local,
                            {{IDNO, "theirs v2", "mine v1"}, {IDCANCEL, "v2", "", false, true}});
}

// A server that lets the user in but will not list the file's folder at the save: whether a
// colleague changed the file cannot be told, so the user decides; No keeps the colleague's file.
TEST_F(Transfers, AChangeThatCannotBeToldIsAsked) {
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  auto ftp = testsupport::ProftpdServer::Start(testsupport::FtpTls::None);  // LIST of such a folder: 450
  auto ssh = testsupport::SshServer::Start();
  for (const Peer& p : {FtpPeer(*ftp), SftpPeer(*ssh, data.path())}) {
    for (const int answer : {IDNO, IDYES}) {
      SCOPED_TRACE(p.remoteRoot.toStdString() + (answer == IDYES ? " yes" : " no"));
      p.put("edit/page.txt", "v1");
      ExplorerTransfers transfers(&window, settings);
      QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
      const auto [copy, editor] = OpenPageForEditing(transfers, p, local, p.remoteRoot + "edit");
      ASSERT_NE(editor, nullptr);
      p.put("edit/page.txt", "theirs v2");
      ::chmod((p.root / "edit").c_str(), 0311);  // entered and written, not listed
      Memo(editor)->setCursorPosition(0, 0);
      QTest::keyClicks(Memo(editor)->viewport(), "mine ");
      dialogs.messages.clear();
      dialogs.messageAnswers = {answer};
      QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, kWaitMs));
      EXPECT_EQ(dialogs.messages[0].text.toStdString(),
                "Whether " + p.remoteRoot.toStdString() +
                    "edit/page.txt was changed on the server since it was opened here "
                    "cannot be told: the server did not list its folder.");
      EXPECT_EQ(
          dialogs.messages[0].detail,
          "Yes: replace the server's file with your version. No: upload nothing; your changes stay in " + copy + ".");
      if (answer == IDYES) ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 2; }, kWaitMs));
      QTest::qWait(200);
      ::chmod((p.root / "edit").c_str(), 0755);
      EXPECT_EQ(ReadFile(p.root / "edit/page.txt"), answer == IDYES ? "mine v1" : "theirs v2");
      EXPECT_EQ(editor->IsModified(), answer == IDNO);
      dialogs.messageAnswers = {IDNO};  // the close question of changes not uploaded
      EXPECT_TRUE(editor->close());
      EXPECT_TRUE(QTest::qWaitFor([&] { return transfers.EditCount() == 0; }, kWaitMs));
      QTest::qWait(0);
      EXPECT_EQ(QFileInfo::exists(copy), answer == IDNO);  // the changes stay only where they did not go
      QDir(QFileInfo(copy).absolutePath()).removeRecursively();
    }
  }
}

// The bytes an upload sends go to a file of their own first: where that file cannot be written
// (here a file stands where its folder goes), no run starts, the box says why, and the changes stay
// in the copy; Save sends them once it can be written.
TEST_F(Transfers, AnUploadCopyThatCannotBeWrittenKeepsTheChanges) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.put("edit/page.txt", "v1\n");
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  ExplorerTransfers transfers(&window, settings);
  QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
  QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
  transfers.StartPlan(DownloadSelected(local, "/edit", {{"page.txt", false}}), p.profile, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
  const QString copy = opened.first().at(1).toString();
  TFileEditor* editor = ShownEditor();
  ASSERT_NE(editor, nullptr);
  // The editor opens before the download's run has ended: only runs after it are counted below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 1 && transfers.RunningCount() == 0; }, kWaitMs));
  const std::string blocker = QFileInfo(UploadCopyPath(copy)).absolutePath().toStdString();
  WriteFile(blocker, "not a folder");
  Memo(editor)->setCursorPosition(1, 0);
  QTest::keyClicks(Memo(editor)->viewport(), "v2");
  dialogs.messages.clear();
  dialogs.messageAnswers = {IDCANCEL};
  QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, kWaitMs));
  EXPECT_TRUE(dialogs.messages[0].text.startsWith("The changed file could not be uploaded to /edit/page.txt."))
      << dialogs.messages[0].text.toStdString();
  EXPECT_TRUE(dialogs.messages[0].text.contains(UploadCopyPath(copy))) << dialogs.messages[0].text.toStdString();
  EXPECT_EQ(dialogs.messages[0].detail, "Your changes are kept in " + copy + ".");
  EXPECT_EQ(ReadFile(copy.toStdString()), "v1\nv2");
  EXPECT_TRUE(editor->IsModified());
  // No run started: none runs, none waits, and none has ended since the download's.
  EXPECT_EQ(transfers.RunningCount(), 0);
  EXPECT_EQ(transfers.WaitingCount(), 0);
  EXPECT_EQ(runs.size(), 1);
  EXPECT_EQ(ReadFile(p.root / "edit/page.txt"), "v1\n");
  fs::remove(blocker);  // the disk mended, Save tries again
  QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 2; }, kWaitMs));
  EXPECT_FALSE(runs.last().at(1).toBool());  // the upload went well
  EXPECT_EQ(ReadFile(p.root / "edit/page.txt"), "v1\nv2");
  EXPECT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(editor->close());
}

// A check before the upload that cannot log in compares nothing: no upload starts (one that logs in
// a moment later would replace whatever the server has then); the box says why, the changes stay.
TEST_F(Transfers, NoUploadWithoutACheckThatReachedTheServer) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.put("edit/page.txt", "v1\n");
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  ExplorerTransfers transfers(&window, settings);
  QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
  const auto [copy, editor] = OpenPageForEditing(transfers, p, local, "/edit");
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 1; }, kWaitMs));  // the download's run is over
  ftp.reset();  // the server is gone: the check cannot log in
  Memo(editor)->setCursorPosition(1, 0);
  QTest::keyClicks(Memo(editor)->viewport(), "v2");
  dialogs.messages.clear();
  dialogs.messageAnswers = {IDCANCEL};
  QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, kWaitMs));
  QTest::qWait(200);
  EXPECT_EQ(runs.size(), 1);  // no upload ran
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(
      dialogs.messages[0].text.startsWith("The changed file could not be uploaded to /edit/page.txt.\n\n"
                                          "The server could not be reached: "))
      << dialogs.messages[0].text.toStdString();
  EXPECT_EQ(dialogs.messages[0].detail, "Your changes are kept in " + copy + ".");
  EXPECT_TRUE(editor->IsModified());
  dialogs.messageAnswers = {IDNO};  // "File changed. Save changes?"
  EXPECT_TRUE(editor->close());
  EXPECT_TRUE(QTest::qWaitFor([&] { return transfers.EditCount() == 0; }, kWaitMs));
  EXPECT_EQ(ReadFile(copy.toStdString()), "v1\nv2");
}

// A name of Latin-1 bytes: the look at the server finds the file by its bytes, so a colleague's
// change is asked about; the kept copy's record holds the name's bytes; keeping both takes a name
// that is free on the server.
TEST_F(Transfers, ChangeOnTheServerOfANameOfLatinOneBytes) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.put("edit/caf\xE9.cfg", "v1");
  p.put("edit/caf\xE9 (2).cfg", "someone else's");
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  ExplorerTransfers transfers(&window, settings);
  QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
  QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
  transfers.StartPlan(DownloadSelected(local, "/edit", {{RemoteText("caf\xE9.cfg"), false}}), p.profile, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
  const QString copy = opened.first().at(1).toString();
  TFileEditor* editor = ShownEditor();
  ASSERT_NE(editor, nullptr);
  const std::string record = QFileInfo(copy).absolutePath().toStdString() + "/.edit-record.json";
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return ReadFile(record).find("\"seen_exists\": true") != std::string::npos; }, kWaitMs));
  p.put("edit/caf\xE9.cfg", "theirs v2");
  Memo(editor)->setCursorPosition(0, 0);
  QTest::keyClicks(Memo(editor)->viewport(), "mine ");
  dialogs.messages.clear();
  dialogs.messageAnswers = {IDCANCEL};
  QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); }, kWaitMs));
  EXPECT_EQ(dialogs.messages[0].text,
            QStringLiteral("/edit/caf\\xE9.cfg was changed on the server after it was opened here."));
  EXPECT_TRUE(dialogs.messages[0].detail.contains(QStringLiteral("yours as caf\\xE9 (3).cfg.")))
      << dialogs.messages[0].detail.toStdString();
  QTest::qWait(200);
  EXPECT_EQ(ReadFile(p.root / "edit/caf\xE9.cfg"), "theirs v2");
  const QList<KeptEdit> kept = ListKeptEdits(settings.editsFolder);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(RemoteBytes(kept[0].remotePath), "/edit/caf\xE9.cfg");
  EXPECT_EQ(kept[0].Title(), QStringLiteral("/edit/caf\\xE9.cfg (") +
                                 QString::fromStdString(p.profile.server_user_name) + "@127.0.0.1)");

  dialogs.messageAnswers = {IDNO};  // keep both
  QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(p.root / "edit/caf\xE9 (3).cfg") == "mine v1"; }, kWaitMs));
  EXPECT_EQ(ReadFile(p.root / "edit/caf\xE9 (2).cfg"), "someone else's");
  EXPECT_EQ(ReadFile(p.root / "edit/caf\xE9.cfg"), "theirs v2");
  EXPECT_TRUE(editor->close());
}

// Opening a file that is being edited brings its editor forward: one editor, one download. Saves
// made while an upload runs follow it one at a time: the upload sends the save it was made for,
// and the last save is what the server keeps.
TEST_F(Transfers, OneEditPerRemoteFile) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  // KB/s: an upload of two blocks waits out its rate for a second before it ends, long enough for
  // saves to come while it runs
  p.profile.uplo_band_limit = 256;
  std::string rest;
  for (int line = 0; line < 512; ++line) rest += "\n" + std::string(1023, 'r');
  p.put("edit/page.txt", "start" + rest);
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  ExplorerTransfers transfers(&window, settings);
  ExplorerTransfers otherExplorer(&window, settings);
  QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
  QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
  int runningAtAnEnd = 0;
  QObject::connect(&transfers, &ExplorerTransfers::RunFinished, [&] { runningAtAnEnd += transfers.RunningCount(); });
  const TransferPlan plan = DownloadSelected(local, "/edit", {{"page.txt", false}});
  EXPECT_NE(transfers.StartPlan(plan, p.profile, true), 0);
  EXPECT_EQ(transfers.StartPlan(plan, p.profile, true), 0);  // still on its way
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
  EXPECT_EQ(otherExplorer.StartPlan(plan, p.profile, true), 0);  // open: its editor comes forward
  QList<TFileEditor*> editors;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* e = qobject_cast<TFileEditor*>(w); e && e->isVisible()) editors << e;
  ASSERT_EQ(editors.size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 1; }, kWaitMs));
  QTest::qWait(100);
  EXPECT_EQ(runs.size(), 1);  // one download

  TFileEditor* editor = editors.first();
  Memo(editor)->setCursorPosition(0, 5);
  QTest::keyClicks(Memo(editor)->viewport(), " one");
  QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return transfers.RunningCount() == 1; }, kWaitMs));  // its upload runs
  // Its bytes reach the server (over the file or beside it): the upload has opened the copy.
  const auto serverReceives = [&] {
    if (ReadFile(p.root / "edit/page.txt") != "start" + rest) return true;
    for (const auto& entry : fs::directory_iterator(p.root / "edit"))
      if (entry.path().extension() == ".part") return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(serverReceives, kWaitMs));
  for (const char* typed : {" two", " three"}) {
    QTest::keyClicks(Memo(editor)->viewport(), typed);
    QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 2; }, kWaitMs));
  EXPECT_TRUE(ReadFile(p.root / "edit/page.txt") == "start one" + rest);  // the first save, whole
  const std::string last = "start one two three" + rest;
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(p.root / "edit/page.txt") == last; }, kWaitMs));
  QTest::qWait(200);
  EXPECT_TRUE(ReadFile(p.root / "edit/page.txt") == last);
  EXPECT_EQ(runningAtAnEnd, 0) << "two uploads of the file ran at once";
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages[0].text.toStdString();
  EXPECT_TRUE(editor->close());
}

// Only the same file on the same server is the same edit: while an edit's download is on its way,
// while another explorer's request for it waits, and while it is open, a second file of that
// server and the same path on another server each get an edit of their own.
TEST_F(Transfers, EditsOfOtherFilesAndOtherServersAreTheirOwn) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto other = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer a = FtpPeer(*ftp), b = FtpPeer(*other);
  a.profile.down_band_limit = 64;  // KB/s: page.txt is on its way for a few seconds
  a.put("edit/page.txt", "page\n" + std::string(192 * 1024, 'p'));
  for (const char* name : {"second.txt", "third.txt"}) a.put(std::string("edit/") + name, name);
  for (const char* name : {"page.txt", "second.txt", "third.txt"}) b.put(std::string("edit/") + name, name);
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  ExplorerTransfers transfers(&window, settings);
  TransferSettings elsewhere = settings;  // another data folder: its requests wait for the runs here
  testsupport::TempDir otherData{"explorer-data-2"};
  elsewhere.dataFolder = QString::fromStdString(otherData.path().string());
  ExplorerTransfers waiting(&window, elsewhere);
  QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
  const auto edit = [&](ExplorerTransfers& in, const Peer& peer, const char* name) {
    return in.StartPlan(DownloadSelected(local, "/edit", {{name, false}}), peer.profile, true);
  };
  ASSERT_NE(edit(transfers, a, "page.txt"), 0);
  ASSERT_EQ(transfers.RunningCount(), 1);  // on its way
  ASSERT_NE(edit(waiting, a, "third.txt"), 0);
  ASSERT_EQ(waiting.WaitingCount(), 1);
  EXPECT_EQ(edit(transfers, a, "page.txt"), 0);
  EXPECT_EQ(edit(transfers, a, "third.txt"), 0);
  EXPECT_NE(edit(transfers, a, "second.txt"), 0);
  EXPECT_NE(edit(transfers, b, "page.txt"), 0);
  EXPECT_NE(edit(transfers, b, "third.txt"), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 4 && waiting.EditCount() == 1; }, kWaitMs));
  // All open now.
  EXPECT_EQ(edit(transfers, a, "page.txt"), 0);
  EXPECT_NE(edit(transfers, b, "second.txt"), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 5; }, kWaitMs));
  QStringList titles;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* e = qobject_cast<TFileEditor*>(w); e && e->isVisible()) {
      titles << e->windowTitle();
      e->close();
    }
  EXPECT_EQ(titles.size(), 6);
}

// The record beside the copy follows the edit: after "keep both" it names the new file at once,
// before its upload is done; once that upload went through and the editor closed, nothing is
// kept in the edits folder and nothing is listed.
TEST_F(Transfers, KeptRecordFollowsKeepBothAndGoesAfterTheUpload) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.profile.uplo_band_limit = 32;  // KB/s: the upload lasts a few seconds
  const std::string text = "v1\n" + std::string(128 * 1024, 'x');
  p.put("edit/page.txt", text);
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  ExplorerTransfers transfers(&window, settings);
  QSignalSpy opened(&transfers, &ExplorerTransfers::EditStarted);
  transfers.StartPlan(DownloadSelected(local, "/edit", {{"page.txt", false}}), p.profile, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, kWaitMs));
  TFileEditor* editor = ShownEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QList<KeptEdit> kept = ListKeptEdits(settings.editsFolder);
        return kept.size() == 1 && kept[0].seen.known;
      },
      kWaitMs));
  p.put("edit/page.txt", "theirs");
  Memo(editor)->setCursorPosition(0, 0);
  QTest::keyClicks(Memo(editor)->viewport(), "mine ");
  dialogs.messageAnswers = {IDNO};  // keep both
  QTest::mouseClick(SaveButton(editor), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 1; }, kWaitMs));  // the upload starts
  EXPECT_NE(ReadFile(p.root / "edit/page (2).txt"), "mine " + text);
  const QList<KeptEdit> kept = ListKeptEdits(settings.editsFolder);
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(kept[0].remotePath, "/edit/page (2).txt");
  EXPECT_FALSE(kept[0].seen.known);  // nothing was seen there yet
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(p.root / "edit/page (2).txt") == "mine " + text; }, kWaitMs));
  EXPECT_EQ(ReadFile(p.root / "edit/page.txt"), "theirs");
  EXPECT_TRUE(editor->close());
  ASSERT_TRUE(QTest::qWaitFor([&] { return transfers.EditCount() == 0; }, kWaitMs));
  QTest::qWait(0);
  EXPECT_TRUE(ListKeptEdits(settings.editsFolder).isEmpty());
  EXPECT_TRUE(QDir(settings.editsFolder).isEmpty());
}

// A file larger than the built-in editor takes is said so and offered to the editor program; the
// window's event loop runs on while it downloads. Declined, the copy and its folder go.
TEST_F(Transfers, LargeFileGoesToTheEditorProgram) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  Peer p = FtpPeer(*ftp);
  p.profile.down_band_limit = 20 * 1024;  // KB/s: the download lasts a moment
  const std::string big(kBuiltInEditorLimit + 1024 * 1024, 'b');
  p.put("edit/big.txt", big);
  const std::string script = (tmp / "editor.sh").string();
  const std::string seen = (tmp / "seen").string();
  WriteFile(script, "#!/bin/sh\nwc -c < \"$1\" > '" + seen + "'\n");
  ::chmod(script.c_str(), 0755);
  TransferSettings settings = Settings();
  settings.editor.UseDefaultEditor = false;
  settings.editor.SpecialEditorPath = script;
  const QString edits = settings.editsFolder;
  for (const int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer);
    ExplorerTransfers transfers(&window, settings);
    QSignalSpy runs(&transfers, &ExplorerTransfers::RunFinished);
    int ticksWhileRunning = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileRunning += transfers.RunningCount() > 0 ? 1 : 0; });
    ticker.start(1);
    dialogs.messages.clear();
    dialogs.messageAnswers = {answer};
    transfers.StartPlan(DownloadSelected(local, "/edit", {{"big.txt", false}}), p.profile, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 1; }, kWaitMs));
    EXPECT_GT(ticksWhileRunning, 0);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "This file is larger than 10 MiB: the built-in editor does not open files this large.");
    EXPECT_EQ(dialogs.messages[0].detail,
              "Open it in the configured editor program (" + QString::fromStdString(script) + ")?");
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<TFileEditor*>(w) && w->isVisible());
    if (answer == IDYES) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(seen) == std::to_string(big.size()) + "\n"; }, kWaitMs));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return transfers.EditCount() == 0; }, kWaitMs));
    QTest::qWait(0);
    EXPECT_TRUE(QDir(edits).isEmpty()) << "a copy was left behind";
  }
}

// An edit's folder gives up only what the edit made there (its copy, its record and the copy an
// upload cut off read): a file someone put beside them stays, with the folder, when the edit ends
// and when a kept copy is removed from the list.
TEST_F(Transfers, AnEditFolderKeepsFilesTheEditDidNotMake) {
  const QString edits = QString::fromStdString((data.path() / "edits").string());
  const auto FolderWithAStranger = [&](std::shared_ptr<EditFolder>& folder) {
    folder = EditFolder::Create(edits);
    folder->setCopyName(QStringLiteral("notes.txt"));
    const std::string path = folder->path().toStdString();
    WriteFile(path + "/notes.txt", "copy");
    EXPECT_TRUE(
        WriteKeptEdit(KeptEditFor(profiles::CustomFtpServer{}, "/pub/notes.txt", folder->path() + "/notes.txt")));
    WriteFile(path + "/mine.txt", "the user's own");
    WriteFile(UploadCopyPath(folder->path() + "/notes.txt").toStdString(), "sent");  // an upload cut off
    return path;
  };
  const auto UploadCopyGone = [](const std::string& path) {
    const QFileInfo uploadCopy(UploadCopyPath(QString::fromStdString(path + "/notes.txt")));
    return !uploadCopy.exists() && !QFileInfo::exists(uploadCopy.absolutePath());
  };
  std::shared_ptr<EditFolder> ended;
  const std::string endedPath = FolderWithAStranger(ended);
  ended.reset();  // the session is over
  EXPECT_FALSE(fs::exists(endedPath + "/notes.txt"));
  EXPECT_TRUE(UploadCopyGone(endedPath));
  EXPECT_EQ(ReadFile(endedPath + "/mine.txt"), "the user's own");
  fs::remove(endedPath + "/mine.txt");

  std::shared_ptr<EditFolder> kept;
  const std::string keptPath = FolderWithAStranger(kept);
  kept->setAutoRemove(false);
  kept.reset();
  const QList<KeptEdit> list = ListKeptEdits(edits);
  ASSERT_EQ(list.size(), 1);
  TKeptEditsForm form(list, QString());
  dialogs.messageAnswers = {IDYES};
  Child<QPushButton>(&form, "Button2")->click();  // Remove
  EXPECT_FALSE(fs::exists(keptPath + "/notes.txt"));
  EXPECT_FALSE(fs::exists(keptPath + "/.edit-record.json"));
  EXPECT_TRUE(UploadCopyGone(keptPath));
  EXPECT_EQ(ReadFile(keptPath + "/mine.txt"), "the user's own");
}

// Names with a direction override are written out in the list of kept copies and in its Remove
// question, so that neither reads as another name; the copy removed is the file itself.
TEST_F(Transfers, KeptCopiesShowNamesThatReverseWrittenOut) {
  const fs::path edits = data.path() / "kept";
  const std::string name = "rtl \xE2\x80\xAE txt.exe";
  WriteFile(edits / "edit-a" / name, "a");
  ASSERT_TRUE(WriteKeptEdit(KeptEditFor(profiles::CustomFtpServer{}, QString::fromStdString("/pub/" + name),
                                        QString::fromStdString((edits / "edit-a" / name).string()))));
  TKeptEditsForm form(ListKeptEdits(QString::fromStdString(edits.string())), QString());
  const QString shown = QStringLiteral("rtl \\u202E txt.exe");
  const QString item = Child<QListWidget>(&form, "ListBox1")->item(0)->text();
  EXPECT_TRUE(item.contains("/pub/" + shown)) << item.toStdString();
  EXPECT_FALSE(item.contains(QChar(0x202E))) << item.toStdString();
  dialogs.messageAnswers = {IDYES};
  Child<QPushButton>(&form, "Button2")->click();  // Remove
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages[0].text.contains(shown)) << dialogs.messages[0].text.toStdString();
  EXPECT_FALSE(dialogs.messages[0].text.contains(QChar(0x202E))) << dialogs.messages[0].text.toStdString();
  EXPECT_FALSE(fs::exists(edits / "edit-a" / name));
}

// What the list of kept copies takes from the edits folder: a copy with its record; a copy without
// one (it may only be removed); a record whose path could not come from an edit is not followed;
// an empty folder is cleared away.
TEST_F(Transfers, KeptCopiesAreListedFromTheirFolders) {
  const fs::path edits = data.path() / "kept";
  WriteFile(edits / "edit-a/notes.txt", "a");
  KeptEdit record = KeptEditFor(profiles::CustomFtpServer{}, "/pub/notes.txt",
                                QString::fromStdString((edits / "edit-a/notes.txt").string()));
  ASSERT_TRUE(WriteKeptEdit(record));
  WriteFile(edits / "edit-b/orphan.txt", "b");
  WriteFile(edits / "edit-c/evil.txt", "c");
  WriteFile(edits / "edit-c/.edit-record.json", "{\"copy\": \"evil.txt\", \"remote_path\": \"/x\\r\\nDELE y\"}");
  fs::create_directories(edits / "edit-d");
  QList<KeptEdit> kept = ListKeptEdits(QString::fromStdString(edits.string()));
  std::sort(kept.begin(), kept.end(), [](const KeptEdit& x, const KeptEdit& y) { return x.folder < y.folder; });
  ASSERT_EQ(kept.size(), 3);
  EXPECT_EQ(kept[0].remotePath, "/pub/notes.txt");
  EXPECT_EQ(kept[1].localPath.toStdString(), (edits / "edit-b/orphan.txt").string());
  EXPECT_TRUE(kept[1].remotePath.isEmpty());
  EXPECT_EQ(kept[2].localPath.toStdString(), (edits / "edit-c/evil.txt").string());
  EXPECT_TRUE(kept[2].remotePath.isEmpty());
  EXPECT_FALSE(fs::exists(edits / "edit-d"));
}

}  // namespace
}  // namespace desktop
