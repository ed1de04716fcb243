// The product as a user runs it: quilsrv in the foreground on a data folder whose servers.xml
// holds an FTP download task, an explicit-FTPS upload task and an SFTP synchronise task, each on
// a five-second interval, against real servers on loopback.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "engine/host/tests/HostTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServers.h"
#include "tests/support/TestUser.h"

using namespace hosttest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string Xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One task with one rule, run every five seconds all day.
std::string Task(int protocol, int port, const std::string& user, const std::string& password, const std::string& log,
                 const std::string& remote, const std::string& local, int ruleMode, const std::string& ruleExtra = "") {
  return "<server><server_ip>127.0.0.1</server_ip><server_port>" + std::to_string(port) +
         "</server_port>"
         "<server_user_name>" +
         Xml(user) +
         "</server_user_name>"
         "<server_user_password>" +
         Xml(password) +
         "</server_user_password>"
         "<protocol_type>" +
         std::to_string(protocol) +
         "</protocol_type>"
         "<server_status>11</server_status><relogin_count>2</relogin_count>"
         "<scheduler_type_new>0</scheduler_type_new><scheduler_interval>00:00:05</scheduler_interval>"
         "<server_start_time>00:00:00</server_start_time><server_stop_time>23:59:59</server_stop_time>"
         "<server_log_file_name>" +
         log +
         "</server_log_file_name><server_log_max_size>500</server_log_max_size>"
         "<server_rule_cout>1</server_rule_cout>"
         "<rules><rule><rule_number>1</rule_number><rule_state>1</rule_state>"
         "<ftp_server_files>" +
         Xml(remote) +
         "</ftp_server_files>"
         "<local_host_files>" +
         Xml(local) +
         "</local_host_files>"
         "<rule_mode>" +
         std::to_string(ruleMode) + "</rule_mode><SynchronizationType>0</SynchronizationType>" + ruleExtra +
         "</rule></rules></server>";
}

}  // namespace

TEST(EndToEnd, ForegroundLauncherRunsThreeTasks) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ftps = testsupport::VsftpdServer::Start(testsupport::FtpTls::Explicit);
  auto ssh = testsupport::SshServer::Start();
  TempDir dir;
  const std::string data = (dir.path() / "data").string() + "/";
  const std::string local = (dir.path() / "local").string() + "/";
  std::filesystem::create_directories(dir.path() / "run");
  std::filesystem::create_directories(data);
  setenv("QUILLBECK_DATA_DIR", data.c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  // The engine trusts the test CA as its system trust store, and the sshd's host keys.
  setenv("SSL_CERT_FILE", testsupport::TestPki::Get().caCert.c_str(), 1);
  unsetenv("NOTIFY_SOCKET");
  std::filesystem::copy_file(ssh->knownHosts(), data + "tkstorage.dat");

  ftp->PutFile("in/report.txt", "downloaded over FTP\n");
  ftps->PutFile("up/.keep", "");
  WriteFile(local + "out/data.csv", "uploaded over FTPS\n");
  ssh->PutFile("sync/remote.txt", "from the SFTP side\n");
  WriteFile(local + "sync/local.txt", "from the local side\n");
  const std::string remoteSync = (ssh->root() / "sync").string() + "/";
  WriteFile(data + "servers.xml",
            "<?xml version=\"1.0\"?>\r\n<servers>" +
                Task(0, ftp->port(), ftp->user(), ftp->password(), "ftp.log", "/in/*.txt", local + "in/", 0) +
                Task(1, ftps->port(), ftps->user(), ftps->password(), "ftps.log", "/up/", local + "out/*.csv", 2) +
                Task(3, ssh->port(), ssh->user(), ssh->password(), "sftp.log", remoteSync, local + "sync/", 3) +
                "</servers>");

  TestProcess service({QUIL_QUILSRV}, (dir.path() / "quilsrv.err").string());
  auto log = [&](const std::string& name) { return ReadFile(data + "LOG/" + name); };
  const std::string summary = " The Task #1 is done. Processed ";
  const bool arrived = testsupport::WaitUntil([&] {
    return std::filesystem::exists(local + "in/report.txt") && std::filesystem::exists(ftps->root() / "up/data.csv") &&
           std::filesystem::exists(local + "sync/remote.txt") &&
           std::filesystem::exists(ssh->root() / "sync/local.txt") &&
           log("ftp.log").find(summary) != std::string::npos && log("ftps.log").find(summary) != std::string::npos &&
           log("sftp.log").find(summary) != std::string::npos;
  });
  std::string listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    listing += entry.path().string() + "\n";
  EXPECT_TRUE(arrived) << listing << "FTP:\n"
                       << log("ftp.log") << "\nFTPS:\n"
                       << log("ftps.log") << "\nSFTP:\n"
                       << log("sftp.log") << "\nquilsrv:\n"
                       << ReadFile(dir.path() / "quilsrv.err");
  EXPECT_EQ(ReadFile(local + "in/report.txt"), "downloaded over FTP\n");
  EXPECT_EQ(ReadFile(ftps->root() / "up/data.csv"), "uploaded over FTPS\n");
  EXPECT_EQ(ReadFile(local + "sync/remote.txt"), "from the SFTP side\n");
  EXPECT_EQ(ReadFile(ssh->root() / "sync/local.txt"), "from the local side\n");
  for (const char* name : {"ftp.log", "ftps.log", "sftp.log"}) {
    const std::string text = log(name);
    EXPECT_NE(text.find(" file(s) Failed: 0 file(s), Success: "), std::string::npos) << name << "\n" << text;
  }
  EXPECT_EQ(log("ftp.log").find(ftp->password()), std::string::npos);

  // A second launcher refuses to start a second engine.
  TestProcess second({QUIL_QUILSRV}, (dir.path() / "second.err").string());
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(ReadFile(dir.path() / "second.err").find("Only one instance of Quillbeck Core DLL allowed!"),
            std::string::npos);

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

// The TLS and SSH libraries are loaded at their first use: an engine whose task is plain FTP
// carries neither (the task above shows that FTPS and SFTP load them when needed). Nor does it
// map writable executable memory (its patterns are not compiled to machine code).
TEST(EndToEnd, APlainFtpTaskLoadsNeitherTheTlsNorTheSshLibrary) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  TempDir dir;
  const std::string data = (dir.path() / "data").string() + "/";
  const std::string local = (dir.path() / "local").string() + "/";
  std::filesystem::create_directories(dir.path() / "run");
  std::filesystem::create_directories(data);
  setenv("QUILLBECK_DATA_DIR", data.c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  unsetenv("NOTIFY_SOCKET");
  ftp->PutFile("in/report.txt", "downloaded over FTP\n");
  WriteFile(data + "servers.xml",
            "<?xml version=\"1.0\"?>\r\n<servers>" +
                Task(0, ftp->port(), ftp->user(), ftp->password(), "ftp.log", "/in/*.txt", local + "in/", 0) +
                "</servers>");

  TestProcess service({QUIL_QUILSRV}, (dir.path() / "quilsrv.err").string());
  auto log = [&] { return ReadFile(data + "LOG/ftp.log"); };
  const bool done = testsupport::WaitUntil([&] {
    return std::filesystem::exists(local + "in/report.txt") &&
           log().find(" The Task #1 is done. Processed ") != std::string::npos;
  });
  ASSERT_TRUE(done) << log() << "\nquilsrv:\n" << ReadFile(dir.path() / "quilsrv.err");
  EXPECT_EQ(ReadFile(local + "in/report.txt"), "downloaded over FTP\n");
  const std::string maps = ReadFile("/proc/" + std::to_string(service.Pid()) + "/maps");
  ASSERT_NE(maps.find("libquilcore.so"), std::string::npos) << maps;
  for (const char* library : {"/libssl.so", "/libcrypto.so", "/libssh.so"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded:\n" << maps;
  EXPECT_EQ(maps.find(" rwxp "), std::string::npos) << maps;

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(60s), 0) << ReadFile(dir.path() / "quilsrv.err");
}

// A stranger who may write to a download rule's drop folder puts a FIFO under the name of a file
// the rule appends to: the worker does not wait on it, the log names it, the other file arrives,
// and SIGTERM ends the service at once.
TEST(EndToEnd, AFifoInARulesFolderHoldsNoWorker) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  TempDir dir;
  const std::string data = (dir.path() / "data").string() + "/";
  const std::string drop = (dir.path() / "drop").string() + "/";
  std::filesystem::create_directories(dir.path() / "run");
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(drop);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(drop.c_str(), 01777), 0);
  setenv("QUILLBECK_DATA_DIR", data.c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  unsetenv("NOTIFY_SOCKET");
  ftp->PutFile("in/a.bin", "file a\n");
  ftp->PutFile("in/b.bin", "file b\n");
  testsupport::RunAsUser(64102, 64102, [&] { return mkfifo((drop + "a.bin").c_str(), 0666) == 0; });
  WriteFile(data + "servers.xml", "<?xml version=\"1.0\"?>\r\n<servers>" +
                                      Task(0, ftp->port(), ftp->user(), ftp->password(), "drop.log", "/in/*.bin", drop,
                                           0, "<dest_file_exists>2</dest_file_exists>") +
                                      "</servers>");

  TestProcess service({QUIL_QUILSRV}, (dir.path() / "quilsrv.err").string());
  auto log = [&] { return ReadFile(data + "LOG/drop.log"); };
  const bool done = testsupport::WaitUntil([&] {
    return std::filesystem::exists(drop + "b.bin") &&
           log().find(" The Task #1 is done. Processed ") != std::string::npos;
  });
  EXPECT_TRUE(done) << log() << "\nquilsrv:\n" << ReadFile(dir.path() / "quilsrv.err");
  EXPECT_EQ(ReadFile(drop + "b.bin"), "file b\n");
  EXPECT_NE(log().find(drop + "a.bin is a FIFO of uid 64102, not a regular file"), std::string::npos) << log();

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(60s), 0) << ReadFile(dir.path() / "quilsrv.err");
}

namespace {

// The service's user and a member of its group, as uids without a passwd entry of their own.
constexpr uid_t kServiceUser = 64110;
constexpr uid_t kMember = 64111;
constexpr gid_t kServiceGroup = 64120;

// The service's data folder as the unit makes it: the service user's, the group's, 2770.
struct SharedDataFolder {
  TempDir dir;
  std::string data = (dir.path() / "data").string() + "/";
  std::string local = (dir.path() / "local").string() + "/";
  SharedDataFolder() {
    EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const std::string& folder : {data, local}) {
      std::filesystem::create_directories(folder);
      EXPECT_EQ(chown(folder.c_str(), kServiceUser, kServiceGroup), 0);
      EXPECT_EQ(chmod(folder.c_str(), 02770), 0);
    }
  }
  std::string Log() const { return ReadFile(data + "LOG/ftp.log"); }
  // Runs quilsrv as `uid` (in the service's group) until `file` has arrived and the log holds one
  // more rule summary than before, its last one without a failure and nothing said of a file it
  // could not use. Each run has a channel folder of its own.
  void RunEngineAs(uid_t uid, const std::string& file, const std::string& name) {
    const std::string run = (dir.path() / ("run-" + name)).string();
    std::filesystem::create_directories(run);
    EXPECT_EQ(chmod(run.c_str(), 01777), 0);
    setenv("QUILLBECK_DATA_DIR", data.c_str(), 1);
    setenv("QUILLBECK_RUNTIME_DIR", run.c_str(), 1);
    unsetenv("NOTIFY_SOCKET");
    auto summaries = [&] {
      const std::string log = Log();
      size_t count = 0;
      for (size_t at = log.find(" The Task #1 is done."); at != std::string::npos;
           at = log.find(" The Task #1 is done.", at + 1))
        ++count;
      return count;
    };
    const size_t before = summaries();
    const std::string err = (dir.path() / (name + ".err")).string();
    TestProcess engine({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                        "--regid=" + std::to_string(kServiceGroup), "--clear-groups", QUIL_QUILSRV},
                       err);
    const bool arrived =
        testsupport::WaitUntil([&] { return std::filesystem::exists(local + file) && summaries() > before; });
    engine.Signal(SIGTERM);
    EXPECT_EQ(engine.Wait(60s), 0);
    EXPECT_TRUE(arrived) << name << "\n" << Log() << "\nstderr:\n" << ReadFile(err);
    const std::string log = Log();
    const std::string last = log.substr(log.rfind(" The Task #1 is done."));
    EXPECT_NE(last.find(" Failed: 0 file(s)"), std::string::npos) << name << "\n" << log;
    const std::string said = ReadFile(err);
    for (const char* complaint : {"Unable", "ermission", "stays unshared", "cannot"})
      EXPECT_EQ(said.find(complaint), std::string::npos) << name << "\n" << said;
  }
};

}  // namespace

// A member runs the engine by hand on the service's data folder, then the service runs, then the
// member again: each engine's downloads work and each writes the one task log, whichever made the
// folders and files first. Nothing of the data folder is left that only its maker may use.
TEST(EndToEnd, EnginesOfTheServiceAndAMemberShareTheDataFolderInEitherOrder) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  SharedDataFolder f;
  WriteFile(f.data + "servers.xml",
            "<?xml version=\"1.0\"?>\r\n<servers>" +
                Task(0, ftp->port(), ftp->user(), ftp->password(), "ftp.log", "/in/*.txt", f.local, 0) + "</servers>");
  ASSERT_EQ(chown((f.data + "servers.xml").c_str(), kServiceUser, kServiceGroup), 0);
  ASSERT_EQ(chmod((f.data + "servers.xml").c_str(), 0660), 0);
  ftp->PutFile("in/first.txt", "first\n");
  f.RunEngineAs(kMember, "first.txt", "member");
  ftp->PutFile("in/second.txt", "second\n");
  f.RunEngineAs(kServiceUser, "second.txt", "service");
  ftp->PutFile("in/third.txt", "third\n");
  f.RunEngineAs(kMember, "third.txt", "member-again");
  struct stat st {};
  ASSERT_EQ(stat((f.data + "LOG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  ASSERT_EQ(stat((f.data + "LOG/ftp.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, kServiceGroup);
}

// What an earlier version's run by a member left: the records folder his (2700) with a record he
// wrote naming a server file, and the task log his (0644).
// The service's next start moves his records folder aside unread, takes the log into the group and
// downloads: the server file his record names is downloaded as any other and not deleted.
TEST(EndToEnd, TheServiceTrustsNoRecordAndNeedsNoFileAMemberLeft) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  SharedDataFolder f;
  WriteFile(f.data + "servers.xml",
            "<?xml version=\"1.0\"?>\r\n<servers>" +
                Task(0, ftp->port(), ftp->user(), ftp->password(), "ftp.log", "/in/*.txt", f.local, 0) + "</servers>");
  ASSERT_EQ(chown((f.data + "servers.xml").c_str(), kServiceUser, kServiceGroup), 0);
  ftp->PutFile("in/a.txt", "a user's file\n");
  const std::string record = "ftp://" + ftp->user() + "@127.0.0.1:" + std::to_string(ftp->port()) +
                             std::string(1, '\0') + "/in/a.txt" + std::string(1, '\0');
  testsupport::RunAsUser(kServiceUser, kServiceGroup, [&] {
    return mkdir((f.data + "LOG").c_str(), 0700) == 0 && chmod((f.data + "LOG").c_str(), 02770) == 0;
  });
  testsupport::RunAsUser(kMember, kServiceGroup, [&] {
    umask(022);
    WriteFile(f.data + "LOG/ftp.log", "a line of the member's run\n");
    WriteFile(f.data + "Unfinished/0123456789abcdef.rec", record);
    return chmod((f.data + "Unfinished").c_str(), 02700) == 0 && chmod((f.data + "LOG/ftp.log").c_str(), 0644) == 0;
  });
  f.RunEngineAs(kServiceUser, "a.txt", "service");
  EXPECT_EQ(ReadFile(ftp->root() / "in/a.txt"), "a user's file\n");
  EXPECT_EQ(ReadFile(f.local + "a.txt"), "a user's file\n");
  EXPECT_EQ(ReadFile(f.data + "Unfinished-64111/0123456789abcdef.rec"), record);
  EXPECT_EQ(f.Log().rfind("a line of the member's run\n", 0), 0u) << f.Log();
}

// Root's links to the data folder, one in the service's drop folder, one to a file in the data
// folder and one named as a rule's own folder: the service (its own user, not root) takes nothing
// from or into the data folder through them, and its log names each link and the data folder it
// leads into, never only "Permission denied".
TEST(EndToEnd, RootsLinksIntoTheDataFolderAreRefusedByName) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  SharedDataFolder f;
  const std::string drop = f.local + "drop/";
  std::filesystem::create_directories(drop);
  ASSERT_EQ(chown(drop.c_str(), kMember, kServiceGroup), 0);
  ASSERT_EQ(chmod(drop.c_str(), 01777), 0);
  ASSERT_EQ(symlink(f.data.c_str(), (drop + "conf").c_str()), 0);
  ASSERT_EQ(symlink((f.data + "servers.xml").c_str(), (drop + "settings.csv").c_str()), 0);
  WriteFile(f.data + "servers.xml",
            "<?xml version=\"1.0\"?>\r\n<servers>" +
                Task(0, ftp->port(), ftp->user(), ftp->password(), "down.log", "/in/", drop, 0,
                     "<sync_subfolder_level>1</sync_subfolder_level>") +
                Task(0, ftp->port(), ftp->user(), ftp->password(), "up.log", "/up/", drop + "*.csv", 2) +
                Task(0, ftp->port(), ftp->user(), ftp->password(), "linked.log", "/up/", drop + "conf/*.xml", 2) +
                "</servers>");
  ASSERT_EQ(chown((f.data + "servers.xml").c_str(), kServiceUser, kServiceGroup), 0);
  ASSERT_EQ(chmod((f.data + "servers.xml").c_str(), 0660), 0);
  const std::string settings = ReadFile(f.data + "servers.xml");
  ftp->PutFile("in/top.txt", "top\n");
  ftp->PutFile("in/conf/servers.xml", "<from the server/>");
  ftp->PutFile("up/.keep", "");
  setenv("QUILLBECK_DATA_DIR", f.data.c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (f.dir.path() / "run").c_str(), 1);
  std::filesystem::create_directories(f.dir.path() / "run");
  ASSERT_EQ(chmod((f.dir.path() / "run").c_str(), 01777), 0);
  unsetenv("NOTIFY_SOCKET");
  const std::string err = (f.dir.path() / "quilsrv.err").string();
  TestProcess engine({"/usr/bin/setpriv", "--reuid=" + std::to_string(kServiceUser),
                      "--regid=" + std::to_string(kServiceGroup), "--clear-groups", QUIL_QUILSRV},
                     err);
  auto log = [&](const char* name) { return ReadFile(f.data + "LOG/" + name); };
  const std::string done = " The Task #1 is done. Processed ";
  const std::vector<const char*> logs = {"down.log", "up.log", "linked.log"};
  const bool ran = testsupport::WaitUntil([&] {
    return std::all_of(logs.begin(), logs.end(),
                       [&](const char* name) { return log(name).find(done) != std::string::npos; });
  });
  engine.Signal(SIGTERM);
  EXPECT_EQ(engine.Wait(60s), 0);
  ASSERT_TRUE(ran) << log("down.log") << "\n"
                   << log("up.log") << "\n"
                   << log("linked.log") << "\nstderr:\n"
                   << ReadFile(err);
  EXPECT_EQ(ReadFile(drop + "top.txt"), "top\n");
  EXPECT_EQ(ReadFile(f.data + "servers.xml"), settings);
  EXPECT_FALSE(std::filesystem::exists(ftp->root() / "up/settings.csv"));
  const std::string refusal = " is or leads into this program's own data folder " + f.data;
  EXPECT_NE(log("down.log").find(drop + "conf" + refusal), std::string::npos) << log("down.log");
  EXPECT_NE(log("up.log").find(drop + "settings.csv" + refusal), std::string::npos) << log("up.log");
  EXPECT_NE(
      log("linked.log").find(" [Error] Local folder " + drop + "conf/ cannot be read: " + drop + "conf" + refusal),
      std::string::npos)
      << log("linked.log");
  for (const char* name : logs) EXPECT_EQ(log(name).find("ermission denied"), std::string::npos) << log(name);
}
