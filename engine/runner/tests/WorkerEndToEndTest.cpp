// A task run end to end against a real FTP server (vsftpd on loopback): one profile with a
// download rule and an upload rule, run by run-now through the real FTP transport.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <iostream>

#include "engine/runner/tests/WorkerTestSupport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

using namespace runnertest;

namespace {

TEST(WorkerEndToEnd, DownloadAndUploadRulesAgainstVsftpd) {
  auto server = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  WorkerFixture f;
  f.transports = runner::RealTransportFactory();  // the real transports
  RecordLog records(f.channel);
  server->PutFile("in/report.txt", "downloaded bytes\n");
  server->PutFile("in/skip.log", "not this one");
  server->PutFile("up/.keep", "");
  testsupport::WriteFile(f.local + "out/data.csv", "a,b\n1,2\n");
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server->port();
  f.profile.server_user_name = server->user();
  f.profile.server_user_password = server->password();
  f.profile.detailed_log = true;
  f.AddRule("/in/*.txt", f.local + "in/");
  f.AddRule("/up/", f.local + "out/*.csv", profiles::rmUpload);

  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
  worker.Start();
  worker.SetRunNow(true);
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess)) << f.Log();
  worker.StopThread();

  EXPECT_EQ(testsupport::ReadFile(f.local + "in/report.txt"), "downloaded bytes\n");
  EXPECT_FALSE(std::filesystem::exists(f.local + "in/skip.log"));
  EXPECT_EQ(testsupport::ReadFile(server->root() / "up/data.csv"), "a,b\n1,2\n");
  const std::string log = f.Log();
  EXPECT_NE(log.find(" The Task #1 is done. Processed 1 file(s) Failed: 0 file(s), Success: 1 file(s).\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" The Task #2 is done. Processed 1 file(s) Failed: 0 file(s), Success: 1 file(s).\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" => "), std::string::npos) << log;  // the dialogue with the server
  EXPECT_NE(log.find(" <= "), std::string::npos) << log;
  EXPECT_EQ(log.find(server->password()), std::string::npos) << log;
  if (getenv("QUIL_SHOW_LOG")) std::cout << log;
}

// A synchronisation where almost nothing changed: the server's times are asked ahead in batches
// while files come out unchanged. Every file's question and answer still stand in the log right
// before its comparison, and the one changed file in the middle (newer on the server) and the one
// after it are handled as before.
TEST(WorkerEndToEnd, SynchronisationOfUnchangedFilesAgainstVsftpd) {
  auto server = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  WorkerFixture f;
  f.transports = runner::RealTransportFactory();
  RecordLog records(f.channel);
  const time_t old_time = (std::time(nullptr) - 7200) / 60 * 60;
  auto set_time = [](const std::filesystem::path& path, time_t t) {
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("f" + std::to_string(100 + i) + ".txt");
  for (const std::string& name : names) {
    server->PutFile("sync/" + name, "server " + name);
    testsupport::WriteFile(f.local + "sync/" + name, name == "f120.txt" ? "old copy" : "server " + name);
    set_time(server->root() / "sync" / name, old_time);
    set_time(f.local + "sync/" + name, name == "f120.txt" ? old_time - 3600 : old_time);
  }
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server->port();
  f.profile.server_user_name = server->user();
  f.profile.server_user_password = server->password();
  f.profile.detailed_log = true;
  f.profile.use_smart_compare = false;  // the server's own times, by MDTM
  // vsftpd gives them in UTC here; it does not tell so itself.
  f.profile.server_time_zone_named = true;
  profiles::CustomFtpRule& rule = f.AddRule("/sync/", f.local + "sync/", profiles::rmSynchronize);
  rule.SynchronizationType = profiles::stMirrorBoth;

  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
  worker.Start();
  worker.SetRunNow(true);
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess)) << f.Log();
  worker.StopThread();

  EXPECT_EQ(testsupport::ReadFile(f.local + "sync/f120.txt"), "server f120.txt");
  const std::string log = f.Log();
  auto line_at = [&](size_t from) { return log.substr(from, log.find('\n', from) - from); };
  for (const std::string& name : names) {
    EXPECT_EQ(testsupport::ReadFile(f.local + "sync/" + name), "server " + name);
    const size_t asked = log.rfind(" => MDTM /sync/" + name + "\n");
    ASSERT_NE(asked, std::string::npos) << name << "\n" << log;
    const size_t answer = log.find('\n', asked + 1) + 1;
    EXPECT_EQ(line_at(answer).rfind(" <= 213 ", 0), 0u) << name << "\n" << log;
    // The changed file's copies lie within the hour UTC named allows: a probe file written and
    // read between its answer and its comparison tells the server's clock.
    const size_t compared =
        name == "f120.txt" ? log.find(" Compare files by timestamp: ", answer) : log.find('\n', answer) + 1;
    EXPECT_EQ(line_at(compared).rfind(" Compare files by timestamp: ", 0), 0u) << name << "\n" << log;
  }
  EXPECT_NE(log.find(" The Task #1 is done. Processed 1 file(s) Failed: 0 file(s), Success: 1 file(s).\n"),
            std::string::npos)
      << log;
}

}  // namespace

namespace {

// The same two rules over SFTP (OpenSSH on loopback, its host key trusted beforehand).
TEST(WorkerEndToEnd, DownloadAndUploadRulesAgainstSshd) {
  auto server = testsupport::SshServer::Start();
  WorkerFixture f;
  f.transports = runner::RealTransportFactory();
  RecordLog records(f.channel);
  std::filesystem::copy_file(server->knownHosts(), f.data_folder + "tkstorage.dat");
  const std::string root = server->root().string();
  testsupport::WriteFile(server->root() / "in/report.txt", "over ssh\n");
  std::filesystem::create_directories(server->root() / "up");
  struct stat owner {};
  ASSERT_EQ(::stat(server->root().c_str(), &owner), 0);
  ASSERT_EQ(::chown((server->root() / "up").c_str(), owner.st_uid, owner.st_gid), 0);
  testsupport::WriteFile(f.local + "out/data.csv", "x,y\n");
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server->port();
  f.profile.protocol_type = profiles::ptSftp;
  f.profile.server_user_name = server->user();
  f.profile.server_user_password = server->password();
  f.AddRule(root + "/in/*.txt", f.local + "in/");
  f.AddRule(root + "/up/", f.local + "out/*.csv", profiles::rmUpload);

  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
  worker.Start();
  worker.SetRunNow(true);
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess)) << f.Log();
  worker.StopThread();

  EXPECT_EQ(testsupport::ReadFile(f.local + "in/report.txt"), "over ssh\n");
  EXPECT_EQ(testsupport::ReadFile(server->root() / "up/data.csv"), "x,y\n");
  const std::string log = f.Log();
  EXPECT_NE(log.find(" The Task #2 is done. Processed 1 file(s) Failed: 0 file(s), Success: 1 file(s).\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(server->password()), std::string::npos) << log;
}

}  // namespace
