// sshd fixture driven by OpenSSH's sftp: every login method the fixture offers, every host key in
// known_hosts (one algorithm at a time), and files landing in root().
#include <gtest/gtest.h>

#include "tests/support/ServerProcess.h"
#include "tests/support/SshServer.h"
#include "tests/support/Waiting.h"

namespace testsupport {
namespace {

TEST(SshdSmoke, SftpLogsInEveryWayAndTransfers) {
  auto ssh = SshServer::Start();
  ssh->PutFile("hello.txt", "hello over sftp\n");
  TempDir local("quilsftp");
  WriteFile(local / "batch",
            "get hello.txt " + (local / "got.txt").string() + "\nput " + (local / "got.txt").string() + " back.txt\n");
  auto sftp = [&](std::vector<std::string> prefix, std::vector<std::string> opts) {
    std::vector<std::string> argv = prefix;
    // ssh keeps the first value of an option and sftp -b adds BatchMode=yes: options go first
    argv.push_back("sftp");
    argv.insert(argv.end(), opts.begin(), opts.end());
    argv.insert(argv.end(), {"-b", (local / "batch").string(), "-P", std::to_string(ssh->port()), "-o",
                             "UserKnownHostsFile=" + ssh->knownHosts().string(), "-o", "StrictHostKeyChecking=yes",
                             "-o", "GlobalKnownHostsFile=/dev/null", "-F", "/dev/null"});
    argv.push_back(ssh->user() + "@127.0.0.1");
    std::filesystem::remove(ssh->root() / "back.txt");
    RunOptions options;
    options.timeout = testsupport::kEventWait;
    auto r = RunCommand(argv, options);
    EXPECT_EQ(r.exitCode, 0) << r.output << ssh->LogText();
    EXPECT_EQ(ReadFile(ssh->root() / "back.txt"), "hello over sftp\n");
  };
  std::vector<std::string> onlyKey{"-o", "IdentitiesOnly=yes", "-o", "PreferredAuthentications=publickey", "-i"};

  {
    SCOPED_TRACE("public key, each host key algorithm");
    auto key = onlyKey;
    key.insert(key.end(), {ssh->clientKey().string(), "-o", "BatchMode=yes"});
    for (const auto& h : ssh->hostKeys()) {
      auto withAlgorithm = key;
      withAlgorithm.insert(withAlgorithm.end(),
                           {"-o", "HostKeyAlgorithms=" + (h.type == "ssh-rsa" ? std::string("rsa-sha2-512") : h.type)});
      sftp({}, withAlgorithm);
    }
  }
  {
    SCOPED_TRACE("pass-phrase protected key");
    auto protectedKey = onlyKey;
    protectedKey.insert(protectedKey.end(), {ssh->encryptedClientKey().string(), "-o", "BatchMode=no"});
    sftp({"sshpass", "-P", "passphrase", "-p", ssh->clientKeyPassphrase()}, protectedKey);
  }

  for (std::string method : {"password", "keyboard-interactive"}) {
    SCOPED_TRACE(method);
    sftp({"sshpass", "-p", ssh->password()},
         {"-o", "BatchMode=no", "-o", "PubkeyAuthentication=no", "-o", "PreferredAuthentications=" + method});
  }

  // the fingerprints the fixture reports are the ones ssh-keygen computes from known_hosts
  auto listed = RunCommand({"ssh-keygen", "-l", "-f", ssh->knownHosts().string()});
  for (const auto& h : ssh->hostKeys()) EXPECT_NE(listed.output.find(h.sha256), std::string::npos) << h.type;
  listed = RunCommand({"ssh-keygen", "-l", "-E", "md5", "-f", ssh->knownHosts().string()});
  for (const auto& h : ssh->hostKeys()) EXPECT_NE(listed.output.find("MD5:" + h.md5), std::string::npos) << h.type;
}

}  // namespace
}  // namespace testsupport
