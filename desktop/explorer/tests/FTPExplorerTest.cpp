// The explorer window against the loopback vsftpd and sshd, through the real window: connecting
// with an unknown host key or an untrusted certificate, browsing, folder commands and permissions, checked on the
// server's disk.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>
#include <set>

#include "desktop/explorer/CopyFormU.h"
#include "desktop/explorer/LocalPane.h"
#include "desktop/explorer/RemoteDialogs.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/explorer/tests/ExplorerTestSupport.h"
#include "desktop/explorer/tests/FileEditorTestSupport.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempDir.h"

using namespace desktop::explorer;
using namespace explorertest;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Selects the row `name` of the local pane's file list; false until the list shows it.
bool SelectLocal(TFTPExplorer& window, const QString& name) {
  QAbstractItemView* view = Child<QTreeView>(&window, "DetailView");
  QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex index = model->index(row, 0, root);
    if (index.data().toString() != name) continue;
    view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return LocalPaneOf(window)->SelectedPaths().size() == 1;
  }
  return false;
}

int LineCount(const fs::path& file) {
  const std::string text = ReadAll(file);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class ExplorerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ftp_ = testsupport::VsftpdServer::Start().release();
    ssh_ = testsupport::SshServer::Start().release();
  }
  static void TearDownTestSuite() {
    delete ftp_;
    delete ssh_;
  }

  void UseFtp() {
    profile_.protocol_type = 0;
    profile_.server_ip = "127.0.0.1";
    profile_.server_port = ftp_->port();
    profile_.server_user_name = ftp_->user();
    profile_.server_user_password = ftp_->password();
  }
  void UseSftp(bool trusted) {
    profile_.protocol_type = 3;
    profile_.server_ip = "127.0.0.1";
    profile_.server_port = ssh_->port();
    profile_.server_user_name = ssh_->user();
    profile_.server_user_password = ssh_->password();
    if (trusted) fs::copy_file(ssh_->knownHosts(), data_ / "tkstorage.dat", fs::copy_options::overwrite_existing);
  }

  std::unique_ptr<TFTPExplorer> Open(QWidget* parent = nullptr) {
    ExplorerContext context;
    context.dataFolder = Q(data_.path().string()) + u'/';
    context.tempFolder = context.dataFolder;
    context.desktopFolder = context.dataFolder;
    context.fillProfile = [this](profiles::CustomFtpServer& profile) { profile = profile_; };
    context.editorOptions.UseDefaultEditor = false;  // edits open in the built-in editor
    auto window = std::make_unique<TFTPExplorer>(context, parent);
    window->show();
    return window;
  }

  static testsupport::VsftpdServer* ftp_;
  static testsupport::SshServer* ssh_;
  testsupport::TempDir data_{"quilexplorer"};
  profiles::CustomFtpServer profile_;
  desktop::testing::ScriptedDialogs dialogs_;
};
testsupport::VsftpdServer* ExplorerWindowTest::ftp_ = nullptr;
testsupport::SshServer* ExplorerWindowTest::ssh_ = nullptr;

// An unknown SFTP host key is put to the user: Yes adds exactly one line to the trusted keys and the
// folder is listed; No refuses the connection and leaves the file as it was.
TEST_F(ExplorerWindowTest, UnknownHostKeyAskedOnWindow) {
  ssh_->PutFile("seen.txt", "x");
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    const fs::path store = data_ / "tkstorage.dat";
    fs::remove(store);
    if (!yes) std::ofstream(store) << "[otherhost]:22 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOther\n";
    const std::string before = fs::exists(store) ? ReadAll(store) : std::string();
    UseSftp(false);
    profile_.relogin_count = 0;
    dialogs_.messages.clear();
    dialogs_.messageAnswers = {yes ? desktop::IDYES : desktop::IDNO};
    auto window = Open();
    if (yes) {
      ASSERT_TRUE(ShowsRow(*window, "seen.txt")) << LogText(*window).toStdString();
      EXPECT_EQ(LineCount(store), 1);
      EXPECT_TRUE(window->Worker()->Connected());
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return LogText(*window).contains("[Error]"); }, kWaitMs));
      QTest::qWait(100);
      EXPECT_FALSE(window->Worker()->Connected());
      EXPECT_EQ(RemoteList(*window)->model()->rowCount(), 0);
      EXPECT_EQ(ReadAll(store), before);
    }
    ASSERT_EQ(dialogs_.messages.size(), 1);
    EXPECT_TRUE(dialogs_.messages.first().text.contains("authenticity"))
        << dialogs_.messages.first().text.toStdString();
  }
}

// An FTPS server whose certificate does not pass validation is put to the user the same way: Yes
// adds exactly one line to the trusted certificates and the folder is listed; No refuses the
// connection and leaves the file as it was.
TEST_F(ExplorerWindowTest, UntrustedCertificateAskedOnWindow) {
  testsupport::FtpOptions options;
  options.tls = testsupport::FtpTls::Explicit;
  options.cert = testsupport::ServerCert::SelfSigned;
  auto ftps = testsupport::VsftpdServer::Start(options);
  ftps->PutFile("secure.txt", "s");
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    const fs::path store = data_ / "tkcerts.dat";
    fs::remove(store);
    if (!yes) std::ofstream(store) << "otherhost:21 00:11:22\n";
    const std::string before = fs::exists(store) ? ReadAll(store) : std::string();
    profile_.protocol_type = 1;
    profile_.server_ip = "127.0.0.1";
    profile_.server_port = ftps->port();
    profile_.server_user_name = ftps->user();
    profile_.server_user_password = ftps->password();
    profile_.relogin_count = 0;
    dialogs_.messages.clear();
    dialogs_.messageAnswers = {yes ? desktop::IDYES : desktop::IDNO};
    auto window = Open();
    if (yes) {
      ASSERT_TRUE(ShowsRow(*window, "secure.txt")) << LogText(*window).toStdString();
      EXPECT_EQ(LineCount(store), 1);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return LogText(*window).contains("[Error]"); }, kWaitMs));
      QTest::qWait(100);
      EXPECT_FALSE(window->Worker()->Connected());
      EXPECT_EQ(ReadAll(store), before);
    }
    ASSERT_EQ(dialogs_.messages.size(), 1);
    EXPECT_TRUE(dialogs_.messages.first().text.contains("certificate")) << dialogs_.messages.first().text.toStdString();
  }
}

// Closing while the host-key question is open answers it No: nothing is added to the trusted keys,
// no connect result follows and the worker ends without waiting on the window.
TEST_F(ExplorerWindowTest, ClosingAnswersTheQuestionNo) {
  UseSftp(false);
  profile_.relogin_count = 3;
  const fs::path store = data_ / "tkstorage.dat";
  fs::remove(store);
  auto worker = std::make_unique<TSynaThred>();
  worker->DataFolder = Q(data_.path().string()) + u'/';
  int asked = 0;
  worker->askUser = [&](const QString&, const QString&, const QString&) {
    ++asked;
    worker->Shutdown();  // the window closes while the question is up
    return true;
  };
  QSignalSpy result(worker.get(), &TSynaThred::ConnectResult);
  worker->Renew(profile_);
  worker->Start();
  worker->RequestConnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, kWaitMs));
  worker.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(result.isEmpty());
  EXPECT_FALSE(fs::exists(store));
}

// Browsing over FTP: double click into a folder, Up, the path box, Back; a folder the server
// refuses leaves the list and the history as they were.
TEST_F(ExplorerWindowTest, BrowseFolders) {
  ftp_->PutFile("sub/inner.txt", "in");
  ftp_->PutFile("other/o.txt", "o");
  ftp_->PutFile("top.txt", "t");
  ftp_->PutFile("locked/l.txt", "l");
  fs::permissions(ftp_->root() / "locked", fs::perms::none);
  UseFtp();
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/")) << LogText(*window).toStdString();
  const QStringList top = RowNames(*window);
  EXPECT_EQ(top.first(), "..");
  EXPECT_LT(top.indexOf("sub"), top.indexOf("top.txt"));

  DoubleClickRow(*window, "sub");
  ASSERT_TRUE(WaitForFolder(*window, "/sub"));
  EXPECT_TRUE(RowNames(*window).contains("inner.txt"));
  ASSERT_EQ(Child<QMenu>(window.get(), "PopupMenu1")->actions().size(), 1);
  EXPECT_EQ(Child<QMenu>(window.get(), "PopupMenu1")->actions().first()->text(), "/");

  QTest::mouseClick(Child<QToolButton>(window.get(), "ToolButton7"), Qt::LeftButton);  // Up
  ASSERT_TRUE(WaitForFolder(*window, "/"));

  DoubleClickRow(*window, "locked");
  QTest::qWait(300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return LogText(*window).contains("550"); }, kWaitMs));
  EXPECT_EQ(RemotePathBox(*window)->currentText(), "/");
  EXPECT_EQ(Child<QMenu>(window.get(), "PopupMenu1")->actions().size(), 2);  // "/sub" from Up, "/": nothing added

  Child<QComboBox>(window.get(), "ComboBox2")->setFocus();
  Child<QComboBox>(window.get(), "ComboBox2")->lineEdit()->selectAll();
  QTest::keyClicks(Child<QComboBox>(window.get(), "ComboBox2")->lineEdit(), "/other");
  QTest::keyClick(Child<QComboBox>(window.get(), "ComboBox2")->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(WaitForFolder(*window, "/other"));
  EXPECT_TRUE(RowNames(*window).contains("o.txt"));
  EXPECT_GE(Child<QComboBox>(window.get(), "ComboBox2")->findText("/other"), 0);

  QTest::mouseClick(Child<QToolButton>(window.get(), "ToolButton1"),
                    Qt::LeftButton);  // Back: the newest entry, "/sub"
  ASSERT_TRUE(WaitForFolder(*window, "/sub"));
  ASSERT_FALSE(Child<QMenu>(window.get(), "PopupMenu2")->actions().isEmpty());
  EXPECT_EQ(Child<QMenu>(window.get(), "PopupMenu2")->actions().first()->text(), "/other");
  fs::permissions(ftp_->root() / "locked", fs::perms::owner_all);
}

// New folder, rename and delete over FTP reach the server's disk; a deletion the server refuses is
// shown with its reply and the file stays.
TEST_F(ExplorerWindowTest, FolderCommands) {
  ftp_->PutFile("cmd/file.txt", "f");
  ftp_->PutFile("cmd/ro/keep.txt", "k");
  fs::permissions(ftp_->root() / "cmd" / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  UseFtp();
  profile_.server_ip = "127.0.0.1/cmd";
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/cmd")) << LogText(*window).toStdString();

  AnswerNextDialog([](QDialog* dialog) {
    auto* form = qobject_cast<TRenameForm*>(dialog);
    QTest::keyClicks(Child<QLineEdit>(form, "Edit1"), "made");
    Child<QPushButton>(form, "Button1")->click();
  });
  Child<QAction>(window.get(), "Folder2")->trigger();
  ASSERT_TRUE(ShowsRow(*window, "made"));
  EXPECT_TRUE(fs::is_directory(ftp_->root() / "cmd" / "made"));
  // The same name again: the server's refusal is shown.
  AnswerNextDialog([](QDialog* dialog) {
    auto* form = qobject_cast<TRenameForm*>(dialog);
    QTest::keyClicks(Child<QLineEdit>(form, "Edit1"), "made");
    Child<QPushButton>(form, "Button1")->click();
  });
  dialogs_.messageAnswers = {desktop::IDOK};
  Child<QAction>(window.get(), "Folder2")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_.messages.size() == 1; }, kWaitMs));
  EXPECT_TRUE(dialogs_.messages[0].text.contains("made")) << dialogs_.messages[0].text.toStdString();
  EXPECT_TRUE(dialogs_.messages[0].text.contains("550")) << dialogs_.messages[0].text.toStdString();

  ClickRow(*window, "file.txt");
  AnswerNextDialog([](QDialog* dialog) {
    auto* form = qobject_cast<TRenameForm*>(dialog);
    Child<QLineEdit>(form, "Edit1")->setText("renamed.txt");
    Child<QPushButton>(form, "Button1")->click();
  });
  QTest::keyClick(RemoteList(*window), Qt::Key_F2);
  ASSERT_TRUE(ShowsRow(*window, "renamed.txt"));
  EXPECT_TRUE(fs::exists(ftp_->root() / "cmd" / "renamed.txt"));
  EXPECT_FALSE(fs::exists(ftp_->root() / "cmd" / "file.txt"));

  ClickRow(*window, "renamed.txt");
  dialogs_.messageAnswers = {desktop::IDYES};
  QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
  ASSERT_TRUE(ShowsRow(*window, "renamed.txt", false));
  EXPECT_FALSE(fs::exists(ftp_->root() / "cmd" / "renamed.txt"));
  EXPECT_TRUE(dialogs_.messages.last().text.endsWith("renamed.txt"));

  DoubleClickRow(*window, "ro");
  ASSERT_TRUE(WaitForFolder(*window, "/cmd/ro"));
  ClickRow(*window, "keep.txt");
  dialogs_.messages.clear();
  dialogs_.messageAnswers = {desktop::IDYES, desktop::IDOK};
  QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_.messages.size() == 2; }, kWaitMs));
  EXPECT_TRUE(dialogs_.messages[1].text.contains("keep.txt")) << dialogs_.messages[1].text.toStdString();
  EXPECT_TRUE(dialogs_.messages[1].text.contains("550")) << dialogs_.messages[1].text.toStdString();
  EXPECT_TRUE(fs::exists(ftp_->root() / "cmd" / "ro" / "keep.txt"));
  fs::permissions(ftp_->root() / "cmd" / "ro", fs::perms::owner_all);
}

// A rename to the name of a file the folder holds, listed or left out of the listing (vsftpd hides
// dot-files), is refused: an FTP rename would replace it. The server is asked by name: SIZE, or
// where it refuses SIZE, MDTM; where it refuses both, nothing is renamed and the user is told why.
// A rename to a free name goes where the server can tell the name is free.
TEST_F(ExplorerWindowTest, RenameNeverReplacesAnotherFile) {
  testsupport::FtpOptions size_refused;
  size_refused.refuseSize = true;
  testsupport::FtpOptions both_refused = size_refused;
  both_refused.refuseMdtm = true;
  auto without_size = testsupport::VsftpdServer::Start(size_refused);
  auto without_either = testsupport::VsftpdServer::Start(both_refused);
  struct Case {
    const char* what;
    testsupport::FtpServer* server;
    const char* refusal;  // what the message for a taken name says
  } cases[] = {
      {"vsftpd", ftp_, "it is not replaced"},
      {"vsftpd refusing SIZE", without_size.get(), "it is not replaced"},
      {"vsftpd refusing SIZE and MDTM", without_either.get(), "not renamed, so that no file of that name is replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.server->PutFile("taken/old.txt", "old");
    c.server->PutFile("taken/shown.txt", "shown");
    c.server->PutFile("taken/.hidden", "hidden");
    UseFtp();
    profile_.server_port = c.server->port();
    profile_.server_user_name = c.server->user();
    profile_.server_user_password = c.server->password();
    profile_.server_ip = "127.0.0.1/taken";
    auto window = Open();
    ASSERT_TRUE(WaitForFolder(*window, "/taken")) << LogText(*window).toStdString();
    const auto rename_old_to = [&](const char* name) {
      dialogs_.messages.clear();
      ClickRow(*window, "old.txt");
      AnswerNextDialog([name](QDialog* dialog) {
        auto* form = qobject_cast<TRenameForm*>(dialog);
        Child<QLineEdit>(form, "Edit1")->setText(name);
        Child<QPushButton>(form, "Button1")->click();
      });
      dialogs_.messageAnswers = {desktop::IDOK};
      QTest::keyClick(RemoteList(*window), Qt::Key_F2);
    };
    for (const char* taken : {"shown.txt", ".hidden"}) {
      SCOPED_TRACE(taken);
      rename_old_to(taken);
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_.messages.size() == 1; }, kWaitMs));
      EXPECT_TRUE(dialogs_.messages[0].text.contains(c.refusal)) << dialogs_.messages[0].text.toStdString();
      EXPECT_EQ(ReadAll(c.server->root() / "taken" / "old.txt"), "old");
    }
    EXPECT_EQ(ReadAll(c.server->root() / "taken" / "shown.txt"), "shown");
    EXPECT_EQ(ReadAll(c.server->root() / "taken" / ".hidden"), "hidden");
    if (c.server == without_either.get()) continue;
    rename_old_to("free.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(c.server->root() / "taken" / "free.txt"); }, kWaitMs))
        << LogText(*window).toStdString();
    EXPECT_EQ(ReadAll(c.server->root() / "taken" / "free.txt"), "old");
    fs::remove_all(c.server->root() / "taken");
  }
}

// A raw command that moves the session (CWD typed on the command line) lists the folder it moved
// to: the path box names that folder, and Delete and Rename on a row act there, not on the file
// of the same name in the folder shown before. An SFTP session runs a raw command in a shell of its
// own ("cd"), which does not move it: its rows, and the commands on them, stay where they were.
TEST_F(ExplorerWindowTest, RawCommandThatMovesTheSession) {
  for (const bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    const std::string sub = sftp ? "moved-s" : "moved-f";
    const fs::path base = (sftp ? ssh_->root() : ftp_->root()) / sub;
    for (const std::string name : {"small/same.txt", "small/twin.txt", "big/same.txt", "big/twin.txt", "big/big.txt"}) {
      if (sftp)
        ssh_->PutFile(sub + "/" + name, name);
      else
        ftp_->PutFile(sub + "/" + name, name);
    }
    const std::string top = sftp ? base.string() : "/" + sub;
    const QString small = Q(top + "/small"), big = Q(top + "/big");
    if (sftp)
      UseSftp(true);
    else
      UseFtp();
    profile_.server_ip = "127.0.0.1" + small.toStdString();
    dialogs_.messages.clear();
    auto window = Open();
    ASSERT_TRUE(WaitForFolder(*window, small)) << LogText(*window).toStdString();

    QTest::mouseClick(Child<QToolButton>(window.get(), "ToolButton15"), Qt::LeftButton);  // the command line
    auto* command = Child<QLineEdit>(Child<QWidget>(window.get(), "Panel5"), "Edit1");
    command->setText((sftp ? "cd " : "CWD ") + big);
    QTest::mouseClick(Child<QToolButton>(window.get(), "ToolButton13"), Qt::LeftButton);  // Run
    const fs::path moved = base / (sftp ? "small" : "big"), stayed = base / (sftp ? "big" : "small");
    const QString shown = sftp ? small : big;
    ASSERT_TRUE(ShowsRow(*window, "same.txt")) << LogText(*window).toStdString();
    EXPECT_EQ(RowNames(*window).contains("big.txt"), !sftp);
    EXPECT_EQ(RemotePathBox(*window)->currentText(), shown);

    ClickRow(*window, "same.txt");
    dialogs_.messageAnswers = {desktop::IDYES};
    QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
    ASSERT_TRUE(ShowsRow(*window, "same.txt", false)) << LogText(*window).toStdString();
    EXPECT_FALSE(fs::exists(moved / "same.txt"));
    EXPECT_EQ(ReadAll(stayed / "same.txt"), (sftp ? "big/same.txt" : "small/same.txt"));

    ClickRow(*window, "twin.txt");
    AnswerNextDialog([](QDialog* dialog) {
      auto* form = qobject_cast<TRenameForm*>(dialog);
      Child<QLineEdit>(form, "Edit1")->setText("twin2.txt");
      Child<QPushButton>(form, "Button1")->click();
    });
    QTest::keyClick(RemoteList(*window), Qt::Key_F2);
    ASSERT_TRUE(ShowsRow(*window, "twin2.txt")) << LogText(*window).toStdString();
    EXPECT_TRUE(fs::exists(moved / "twin2.txt"));
    EXPECT_TRUE(fs::exists(stayed / "twin.txt"));
    EXPECT_FALSE(fs::exists(stayed / "twin2.txt"));
    EXPECT_EQ(RemotePathBox(*window)->currentText(), shown);
  }
}

// The toolbar's Download and Upload move the selected entries between the local pane's folder and
// the remote folder, with the profile the explorer browses with.
TEST_F(ExplorerWindowTest, ToolbarDownloadAndUpload) {
  ftp_->PutFile("xfer/remote.txt", "from the server");
  testsupport::TempDir local("quillocal");
  testsupport::WriteFile(local / "local.txt", "from here");
  UseFtp();
  profile_.server_ip = "127.0.0.1/xfer";
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/xfer")) << LogText(*window).toStdString();
  ASSERT_TRUE(LocalPaneOf(*window)->SetCurrentFolder(Q(local.path().string())));

  ClickRow(*window, "remote.txt");
  QTest::mouseClick(DownloadButton(*window), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(local / "remote.txt") == "from the server"; }, kWaitMs));

  RemoteList(*window)->clearSelection();
  // Select the local file in the pane's list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return SelectLocal(*window, "local.txt"); }, kWaitMs));
  QTest::mouseClick(Child<QToolButton>(window.get(), "ToolButton12"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(ftp_->root() / "xfer" / "local.txt") == "from here"; }, kWaitMs));
  ASSERT_TRUE(ShowsRow(*window, "local.txt"));
}

// A local file whose name is not UTF-8 (Latin-1) goes up from its row in the local pane under
// exactly its bytes, and nothing else goes up (not the decoy a name taken as a mask, "lat?.txt",
// would take along); a download into a local folder of such a name lands in that folder.
TEST_F(ExplorerWindowTest, LocalNamesThatAreNotUtf8TravelByTheirBytes) {
  ftp_->PutFile("latin/remote.txt", "from the server");
  testsupport::TempDir local("quillocal");
  const std::string latin = "lat\xE9.txt", folder = "d\xE9p";
  testsupport::WriteFile(local / latin, "latin bytes");
  testsupport::WriteFile(local / "latX.txt", "decoy");
  fs::create_directories(local / folder);
  UseFtp();
  profile_.server_ip = "127.0.0.1/latin";
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/latin")) << LogText(*window).toStdString();
  ASSERT_TRUE(LocalPaneOf(*window)->SetCurrentFolder(Q(local.path().string())));

  const QString shown = desktop::ShownName(desktop::RemoteText(latin));
  RemoteList(*window)->clearSelection();
  ASSERT_TRUE(QTest::qWaitFor([&] { return SelectLocal(*window, shown); }, kWaitMs));
  QTest::mouseClick(Child<QToolButton>(window.get(), "ToolButton12"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(ftp_->root() / "latin" / latin) == "latin bytes"; }, kWaitMs))
      << LogText(*window).toStdString();
  ASSERT_TRUE(ShowsRow(*window, shown));
  std::set<std::string> onServer;
  for (const auto& entry : fs::directory_iterator(ftp_->root() / "latin")) onServer.insert(entry.path().filename());
  EXPECT_EQ(onServer, (std::set<std::string>{latin, "remote.txt"}));

  ASSERT_TRUE(LocalPaneOf(*window)->SetCurrentFolder(desktop::RemoteText((local / folder).string())));
  ClickRow(*window, "remote.txt");
  QTest::mouseClick(DownloadButton(*window), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(local / folder / "remote.txt") == "from the server"; }, kWaitMs))
      << LogText(*window).toStdString();
}

// Closing the explorer leaves the transfers it started running: the file arrives whole and its
// dialog, now the program window's, closes when the run has gone well.
TEST_F(ExplorerWindowTest, TransfersOutliveTheWindow) {
  ftp_->PutFile("slow/big.bin", std::string(384 * 1024, 'b'));
  testsupport::TempDir local("quillocal");
  UseFtp();
  profile_.server_ip = "127.0.0.1/slow";
  profile_.down_band_limit = 128;  // KB/s: the file is still on its way when the window closes
  QWidget program;
  auto window = Open(&program);
  ASSERT_TRUE(WaitForFolder(*window, "/slow")) << LogText(*window).toStdString();
  ASSERT_TRUE(LocalPaneOf(*window)->SetCurrentFolder(Q(local.path().string())));
  ClickRow(*window, "big.bin");
  QTest::mouseClick(DownloadButton(*window), Qt::LeftButton);
  desktop::TCopyForm* dialog = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        dialog = program.findChild<desktop::TCopyForm*>() ? program.findChild<desktop::TCopyForm*>()
                                                          : window->findChild<desktop::TCopyForm*>();
        return dialog && Child<QLabel>(dialog, "Label3")->text() == "/slow/big.bin";
      },
      kWaitMs));
  QPointer<desktop::TCopyForm> watched = dialog;
  window->close();
  window.reset();
  ASSERT_TRUE(watched);
  EXPECT_EQ(watched->parentWidget(), &program);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ReadAll(local / "big.bin").size() == 384 * 1024; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, kWaitMs));
}

// A name of Latin-1 bytes, over FTP and SFTP: the list shows its byte that is not UTF-8 written out
// ("caf\xE9.cfg", never as its UTF-8 twin would show); Download gives the copy the readable name
// ("café.cfg") and says so in the log; its upload, rename and delete act on the listed bytes,
// and a rename that adds to the name keeps them.
TEST_F(ExplorerWindowTest, NameOfLatinOneBytes) {
  const std::string latin = "caf\xE9.cfg", gone = "d\xE9j\xE0.txt";
  const QString shown = QStringLiteral("caf\\xE9.cfg"), readable = QString::fromUtf8("caf\xC3\xA9.cfg");
  for (const bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    const fs::path folder = (sftp ? ssh_->root() : ftp_->root()) / (sftp ? "latin-s" : "latin-f");
    for (const std::string& name : {latin, gone, std::string("r\xE9p/inner.txt"), std::string("r\xE9p/deeper/d.txt")}) {
      if (sftp)
        ssh_->PutFile(folder.filename().string() + "/" + name, "bytes of " + name);
      else
        ftp_->PutFile(folder.filename().string() + "/" + name, "bytes of " + name);
    }
    if (sftp) {
      UseSftp(true);
      profile_.server_ip = "127.0.0.1" + folder.string();
    } else {
      UseFtp();
      profile_.server_ip = "127.0.0.1/" + folder.filename().string();
    }
    dialogs_.messages.clear();
    auto window = Open();
    ASSERT_TRUE(ShowsRow(*window, shown)) << RowNames(*window).join(", ").toStdString();

    // Download to > Desktop: the readable name, told in the log.
    const fs::path copy = data_ / readable.toStdString();
    fs::remove(copy);
    ClickRow(*window, shown);
    Child<QAction>(window.get(), "Desktop1")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(copy) == "bytes of " + latin; }, kWaitMs))
        << LogText(*window).toStdString();
    EXPECT_TRUE(LogText(*window).contains(readable + "\": the name on the server is not UTF-8"))
        << LogText(*window).toStdString();

    // Upload > File... of that copy goes back to the listed bytes: no file of the readable name.
    testsupport::WriteFile(copy, "changed here");
    dialogs_.fileAnswers = {{QString::fromStdString(copy.string())}};
    ClickRow(*window, shown);
    Child<QAction>(window.get(), "UploadFiles1")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(folder / latin) == "changed here"; }, kWaitMs))
        << LogText(*window).toStdString();
    EXPECT_FALSE(fs::exists(folder / readable.toStdString()));

    // Rename: the box shows the name as the list does; the new name replaces the listed bytes.
    ClickRow(*window, shown);
    QString offered;
    AnswerNextDialog([&](QDialog* dialog) {
      auto* form = qobject_cast<TRenameForm*>(dialog);
      offered = Child<QLineEdit>(form, "Edit1")->text();
      Child<QLineEdit>(form, "Edit1")->setText("cafe.cfg");
      Child<QPushButton>(form, "Button1")->click();
    });
    QTest::keyClick(RemoteList(*window), Qt::Key_F2);
    ASSERT_TRUE(ShowsRow(*window, "cafe.cfg")) << LogText(*window).toStdString();
    EXPECT_EQ(offered, shown);
    EXPECT_EQ(ReadAll(folder / "cafe.cfg"), "changed here");
    EXPECT_FALSE(fs::exists(folder / latin));

    // F2 with text added at the end: the name's own bytes stay, only the addition is new.
    const QString listedShown = QStringLiteral("d\\xE9j\\xE0.txt");
    ClickRow(*window, listedShown);
    AnswerNextDialog([](QDialog* dialog) {
      auto* edit = Child<QLineEdit>(qobject_cast<TRenameForm*>(dialog), "Edit1");
      edit->end(false);
      QTest::keyClicks(edit, "-v2");
      Child<QPushButton>(qobject_cast<TRenameForm*>(dialog), "Button1")->click();
    });
    QTest::keyClick(RemoteList(*window), Qt::Key_F2);
    const QString goneShown = listedShown + "-v2";
    ASSERT_TRUE(ShowsRow(*window, goneShown)) << LogText(*window).toStdString();
    EXPECT_EQ(ReadAll(folder / (gone + "-v2")), "bytes of " + gone);

    // Delete.
    ClickRow(*window, goneShown);
    dialogs_.messageAnswers = {desktop::IDYES};
    QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
    ASSERT_TRUE(ShowsRow(*window, goneShown, false)) << LogText(*window).toStdString();
    EXPECT_FALSE(fs::exists(folder / (gone + "-v2")));
    EXPECT_TRUE(dialogs_.messages.last().text.endsWith(goneShown)) << dialogs_.messages.last().text.toStdString();

    // A folder of such a name: the path box shows it as the list does and takes the user back into it.
    const QString base = RemotePathBox(*window)->currentText();
    const QString inside = base + QStringLiteral("/r\\xE9p");
    DoubleClickRow(*window, QStringLiteral("r\\xE9p"));
    ASSERT_TRUE(WaitForFolder(*window, inside)) << RemotePathBox(*window)->currentText().toStdString();
    ASSERT_TRUE(ShowsRow(*window, "inner.txt"));
    DoubleClickRow(*window, "..");
    ASSERT_TRUE(WaitForFolder(*window, base));
    RemotePathBox(*window)->lineEdit()->setText(inside);
    QTest::keyClick(RemotePathBox(*window)->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitForFolder(*window, inside));
    EXPECT_TRUE(ShowsRow(*window, "inner.txt"));
    // A new folder inside it is made there, under the folder's own bytes.
    AnswerNextDialog([](QDialog* dialog) {
      Child<QLineEdit>(qobject_cast<TRenameForm*>(dialog), "Edit1")->setText("made");
      Child<QPushButton>(qobject_cast<TRenameForm*>(dialog), "Button1")->click();
    });
    Child<QAction>(window.get(), "Folder2")->trigger();
    ASSERT_TRUE(ShowsRow(*window, "made")) << LogText(*window).toStdString();
    EXPECT_TRUE(fs::is_directory(folder / "r\xE9p" / "made"));
    // A path typed on to the one shown keeps the bytes of the part left alone.
    RemotePathBox(*window)->lineEdit()->setText(inside + "/deeper");
    QTest::keyClick(RemotePathBox(*window)->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitForFolder(*window, inside + "/deeper")) << LogText(*window).toStdString();
    EXPECT_TRUE(ShowsRow(*window, "d.txt"));
  }
}

// Names whose characters lie beyond U+FFFF (their UTF-16 low halves in DC80-DCFF, where bytes that
// are not UTF-8 are held too) and a name that mixes such a character with such a byte, over FTP and
// SFTP: Download, Edit (F4, Save), Upload, Rename and Delete each act on the listed file, never on a
// file named by the bytes a character's halves would stand for ("?" and 0x80: the decoy).
TEST_F(ExplorerWindowTest, NamesBeyondTheBasicPlaneThroughEveryCommand) {
  struct Name {
    std::string bytes;
    std::string decoy;
  };
  const Name names[] = {
      {"\xF0\x9F\x92\x80 old.txt", "?\x80 old.txt"},          // U+1F480: D83D DC80
      {"\xF0\xA0\x82\x80.txt", "?\x80.txt"},                  // U+20080 (CJK extension B): DC80
      {"\xF0\x90\x83\xBF end.txt", "?\xFF end.txt"},          // U+100FF: DCFF
      {"\xF0\x9F\x92\x80\x80 mix.txt", "?\x80\x80 mix.txt"},  // U+1F480, then the byte 0x80
  };
  setenv("QUILLBECK_USER_DATA_DIR", (data_.path().string() + "/").c_str(), 1);  // the edits' folder
  for (const bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    const std::string sub = sftp ? "names-s" : "names-f";
    const fs::path folder = (sftp ? ssh_->root() : ftp_->root()) / sub;
    const auto put = [&](const std::string& name, const std::string& bytes) {
      if (sftp)
        ssh_->PutFile(sub + "/" + name, bytes);
      else
        ftp_->PutFile(sub + "/" + name, bytes);
    };
    for (const Name& name : names) {
      put(name.bytes, "bytes of " + name.bytes);
      put(name.decoy, "decoy");
    }
    if (sftp) {
      UseSftp(true);
      profile_.server_ip = "127.0.0.1" + folder.string();
    } else {
      UseFtp();
      profile_.server_ip = "127.0.0.1/" + sub;
    }
    auto window = Open();
    ASSERT_TRUE(LocalPaneOf(*window)->SetCurrentFolder(Q(data_.path().string())));
    for (const Name& name : names) {
      const QString shown = desktop::ShownName(desktop::RemoteText(name.bytes));
      SCOPED_TRACE(shown.toStdString());
      ASSERT_TRUE(ShowsRow(*window, shown)) << RowNames(*window).join(", ").toStdString();

      // Download to > Desktop, under the name read as text.
      const fs::path copy = data_ / desktop::ReadableName(desktop::RemoteText(name.bytes)).toStdString();
      ClickRow(*window, shown);
      Child<QAction>(window.get(), "Desktop1")->trigger();
      ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(copy) == "bytes of " + name.bytes; }, kWaitMs))
          << LogText(*window).toStdString();

      // Edit: F4, a change, Save.
      ClickRow(*window, shown);
      QTest::keyClick(RemoteList(*window), Qt::Key_F4);
      desktop::TFileEditor* editor = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = desktop::testing::ShownEditor()) != nullptr; }, kWaitMs))
          << LogText(*window).toStdString();
      EXPECT_TRUE(editor->windowTitle().endsWith(Q("/" + sub + "/") + shown)) << editor->windowTitle().toStdString();
      desktop::testing::Memo(editor)->setCursorPosition(0, 0);
      QTest::keyClicks(desktop::testing::Memo(editor)->viewport(), "edited ");
      QTest::mouseClick(desktop::testing::SaveButton(editor), Qt::LeftButton);
      EXPECT_TRUE(
          QTest::qWaitFor([&] { return ReadAll(folder / name.bytes) == "edited bytes of " + name.bytes; }, kWaitMs))
          << LogText(*window).toStdString();
      EXPECT_TRUE(editor->close());

      // Upload of the local copy goes under its local (UTF-8) name: over the listed file where
      // that name is UTF-8 text (a name with a byte that is not goes elsewhere, shown alike).
      const bool utf8 = !desktop::HasForeignBytes(desktop::RemoteText(name.bytes));
      std::string content = "edited bytes of " + name.bytes;
      if (utf8) {
        testsupport::WriteFile(copy, "uploaded");
        ASSERT_TRUE(ShowsRow(*window, shown));  // the list is back from the edit's upload
        RemoteList(*window)->clearSelection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return SelectLocal(*window, shown); }, kWaitMs));
        QTest::mouseClick(Child<QToolButton>(window.get(), "ToolButton12"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ReadAll(folder / name.bytes) == "uploaded"; }, kWaitMs))
            << LogText(*window).toStdString();
        content = "uploaded";
      }

      // Rename: such a character typed before the name, whose own bytes stay as they were; then Delete.
      const QString renamed = QString::fromUtf8("\xF0\x9F\x93\x81 ") + shown;
      const std::string renamedBytes = "\xF0\x9F\x93\x81 " + name.bytes;
      ASSERT_TRUE(ShowsRow(*window, shown));
      ClickRow(*window, shown);
      AnswerNextDialog([&](QDialog* dialog) {
        Child<QLineEdit>(qobject_cast<TRenameForm*>(dialog), "Edit1")->setText(renamed);
        Child<QPushButton>(qobject_cast<TRenameForm*>(dialog), "Button1")->click();
      });
      QTest::keyClick(RemoteList(*window), Qt::Key_F2);
      ASSERT_TRUE(ShowsRow(*window, renamed)) << LogText(*window).toStdString();
      EXPECT_FALSE(fs::exists(folder / name.bytes));
      EXPECT_EQ(ReadAll(folder / renamedBytes), content);
      ClickRow(*window, renamed);
      dialogs_.messageAnswers = {desktop::IDYES};
      QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
      ASSERT_TRUE(ShowsRow(*window, renamed, false)) << LogText(*window).toStdString();
      EXPECT_FALSE(fs::exists(folder / renamedBytes));

      EXPECT_EQ(ReadAll(folder / name.decoy), "decoy");
    }
  }
  unsetenv("QUILLBECK_USER_DATA_DIR");
}

// F4 on a file the server's user may not read: no editor opens, and a box says why, from the
// download's own error; over FTP and SFTP.
TEST_F(ExplorerWindowTest, EditOfAnUnreadableFileSaysWhy) {
  setenv("QUILLBECK_USER_DATA_DIR", (data_.path().string() + "/").c_str(), 1);  // the edits' folder
  for (const bool sftp : {false, true}) {
    SCOPED_TRACE(sftp ? "SFTP" : "FTP");
    const std::string sub = sftp ? "locked-s" : "locked-f";
    const fs::path folder = (sftp ? ssh_->root() : ftp_->root()) / sub;
    if (sftp) {
      ssh_->PutFile(sub + "/secret.txt", "secret");
      UseSftp(true);
      profile_.server_ip = "127.0.0.1" + folder.string();
    } else {
      ftp_->PutFile(sub + "/secret.txt", "secret");
      UseFtp();
      profile_.server_ip = "127.0.0.1/" + sub;
    }
    fs::permissions(folder / "secret.txt", fs::perms::none);
    profile_.relogin_count = 0;
    dialogs_.messages.clear();
    auto window = Open();
    ASSERT_TRUE(ShowsRow(*window, "secret.txt")) << LogText(*window).toStdString();
    ClickRow(*window, "secret.txt");
    QTest::keyClick(RemoteList(*window), Qt::Key_F4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs_.messages.isEmpty(); }, kWaitMs));
    const QString remote = RemotePathBox(*window)->currentText() + "/secret.txt";
    EXPECT_TRUE(dialogs_.messages[0].text.startsWith(remote + " could not be opened for editing.\n\n"
                                                              "The server refused access to the file: "))
        << dialogs_.messages[0].text.toStdString();
    EXPECT_EQ(dialogs_.messages[0].detail, "Error!");
    EXPECT_EQ(desktop::testing::ShownEditor(), nullptr);
    // The download's window is gone: the box is what is left to read.
    for (QWidget* shown : QApplication::topLevelWidgets())
      EXPECT_FALSE(qobject_cast<desktop::TCopyForm*>(shown) && shown->isVisible()) << "the download window stays open";
  }
  unsetenv("QUILLBECK_USER_DATA_DIR");
}

// Permissions over SFTP go through the protocol's own chmod: a file named like a shell command
// changes its mode and nothing runs.
TEST_F(ExplorerWindowTest, SftpChmodOnHostileName) {
  const std::string name = "x; touch y";
  ssh_->PutFile("perm/" + name, "data");
  fs::permissions(ssh_->root() / "perm" / name,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  UseSftp(true);
  profile_.server_ip = "127.0.0.1" + (ssh_->root() / "perm").string();
  auto window = Open();
  ASSERT_TRUE(ShowsRow(*window, Q(name))) << LogText(*window).toStdString();
  ClickRow(*window, Q(name));
  QString opened, address;
  AnswerNextDialog([&](QDialog* dialog) {
    auto* form = qobject_cast<TPropForm*>(dialog);
    opened = Child<QLineEdit>(form, "Edit1")->text();
    address = Child<QLineEdit>(form, "Edit2")->text();
    Child<QCheckBox>(form, "CheckBox2")->click();  // group write
    Child<QPushButton>(form, "Button1")->click();
  });
  Child<QAction>(window.get(), "Propertys1")->trigger();
  EXPECT_EQ(opened, "644");
  EXPECT_TRUE(address.startsWith("sftp://127.0.0.1/")) << address.toStdString();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        struct stat info {};
        return ::stat((ssh_->root() / "perm" / name).c_str(), &info) == 0 && (info.st_mode & 07777) == 0664;
      },
      kWaitMs))
      << LogText(*window).toStdString();
  ASSERT_TRUE(ShowsRow(*window, Q(name)));
  EXPECT_FALSE(fs::exists(ssh_->root() / "perm" / "y"));
  EXPECT_FALSE(fs::exists(ssh_->root() / "y"));
}

}  // namespace
