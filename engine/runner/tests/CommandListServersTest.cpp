// Server command lists against real servers: vsftpd (FTP) and OpenSSH (SFTP, where each line runs
// in a remote shell). The server gets exactly the intended commands; a hostile file name adds none.
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "engine/runner/tests/WorkerTestSupport.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

using namespace runnertest;
namespace fs = std::filesystem;

namespace {

const std::string kRemoteFileGroups = runner::JoinGroups({runner::vgRemoteFile, runner::vgUserName});

// The lines of the vsftpd protocol log that carry a client's command (`FTP command: ..."X"`).
std::vector<std::string> FtpCommandsSeen(const std::string& log) {
  std::vector<std::string> commands;
  std::size_t pos = 0;
  const std::string marker = "FTP command: Client \"127.0.0.1\", \"";
  while ((pos = log.find(marker, pos)) != std::string::npos) {
    pos += marker.size();
    const std::size_t end = log.find("\"\n", pos);
    commands.push_back(log.substr(pos, end - pos));
  }
  return commands;
}

// FTP: comments and blank lines are not sent, slash runs collapse, a value holding CR LF refuses
// its line, and the server's command log shows exactly the rest.
TEST(CommandListServers, FtpGetsExactlyTheIntendedCommands) {
  auto server = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  server->PutFile("pub/a.txt", "a");
  WorkerFixture f;
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server->port();
  f.profile.server_user_name = server->user();
  f.profile.server_user_password = server->password();
  f.profile.protocol_type = profiles::ptFtp;
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
  WorkerTestAccess::Transport(worker) = std::make_unique<TFTPTransport>(false);
  WorkerTestAccess::Transport(worker)->data_folder = f.data_folder;
  WorkerTestAccess::Transport(worker)->ApplyServerSettings(&WorkerTestAccess::Profile(worker));
  ASSERT_TRUE(WorkerTestAccess::Transport(worker)->Connect()) << f.Log();

  worker.ResetVariables();
  worker.SetRemoteFileVariables("/pub/a.txt\r\nDELE /pub/a.txt", false);
  worker.RunServerCommands("# comment\r\n\r\nSITE CHMOD 600 %remote_file%\r\n  CWD //pub///\nNOOP", kRemoteFileGroups);
  worker.SetRemoteFileVariables("/pub//a.txt", false);
  worker.RunServerCommands("SITE CHMOD 640 %remote_file%", kRemoteFileGroups);
  WorkerTestAccess::Transport(worker)->Disconnect();

  std::vector<std::string> seen = FtpCommandsSeen(server->LogText());
  // Drop the log-in dialogue: everything from our first list command on.
  const auto first = std::find(seen.begin(), seen.end(), "CWD /pub/");
  ASSERT_NE(first, seen.end()) << server->LogText();
  seen.erase(seen.begin(), first);
  if (!seen.empty() && seen.back() == "QUIT") seen.pop_back();
  EXPECT_EQ(seen, (std::vector<std::string>{"CWD /pub/", "NOOP", "SITE CHMOD 640 /pub/a.txt"}));
  EXPECT_TRUE(fs::exists(server->root() / "pub/a.txt"));
  EXPECT_EQ(fs::status(server->root() / "pub/a.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NE(f.Log().find(" [Error] The value of %remote_file% holds a line break or NUL character; command not "
                         "sent: SITE CHMOD 600 %remote_file%"),
            std::string::npos)
      << f.Log();
}

// SFTP: each line runs in the server account's shell; a file name full of shell syntax is one
// quoted word: the file with that literal name is made, and nothing else runs.
TEST(CommandListServers, SftpValuesAreOneShellWord) {
  auto server = testsupport::SshServer::Start();
  WorkerFixture f;
  fs::copy_file(server->knownHosts(), f.data_folder + "tkstorage.dat");
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server->port();
  f.profile.server_user_name = server->user();
  f.profile.server_user_password = server->password();
  f.profile.protocol_type = profiles::ptSftp;
  f.profile.socket_timeout = 20;
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
  WorkerTestAccess::Transport(worker) = std::make_unique<TSFTPTransport>(false);
  WorkerTestAccess::Transport(worker)->data_folder = f.data_folder;
  WorkerTestAccess::Transport(worker)->ApplyServerSettings(&WorkerTestAccess::Profile(worker));
  ASSERT_TRUE(WorkerTestAccess::Transport(worker)->Connect()) << f.Log();

  const std::string hostile = "x$(touch INJ1)`touch INJ2`;touch INJ3 && touch INJ4 'q' \"d\"";
  worker.ResetVariables();
  worker.SetRemoteFileVariables((server->root() / hostile).string(), false);
  worker.RunServerCommands("# not run\ntouch %remote_file%\n\ntouch " + (server->root() / "second").string(),
                           kRemoteFileGroups);
  WorkerTestAccess::Transport(worker)->Disconnect();

  std::set<std::string> made;
  for (const auto& e : fs::directory_iterator(server->root())) made.insert(e.path().filename().string());
  EXPECT_TRUE(made.count(hostile)) << f.Log();
  EXPECT_TRUE(made.count("second")) << f.Log();
  const struct passwd* pw = getpwnam(server->user().c_str());
  ASSERT_NE(pw, nullptr);
  for (const std::string name : {"INJ1", "INJ2", "INJ3", "INJ4"}) {
    EXPECT_FALSE(fs::exists(fs::path(pw->pw_dir) / name)) << name;
    EXPECT_FALSE(made.count(name)) << name;
  }
}

}  // namespace
