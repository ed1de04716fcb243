// SshSession and SftpClient against a real OpenSSH sshd on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "net/SftpClient.h"
#include "net/SshSession.h"
#include "net/Tls.h"
#include "net/tests/StallRelay.h"
#include "tests/support/SshServer.h"
#include "tests/support/SshServerSuite.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

using namespace net;
namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// The sockets this process holds open.
int OpenSockets() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).string().rfind("socket:", 0) == 0) ++count;
  }
  return count;
}

// The status an SFTP operation fails with; kOk when it succeeds.
template <class Operation>
int FailureStatus(Operation&& operation) {
  try {
    operation();
    return sftp_status::kOk;
  } catch (const SftpError& e) {
    return e.status();
  }
}

class SshSftpTest : public testsupport::SshServerSuite {
 protected:
  SshSettings Settings() const {
    SshSettings s;
    s.host = server_->host();
    s.port = server_->port();
    s.user = server_->user();
    s.password = server_->password();
    s.timeout_seconds = 20;
    s.known_hosts_file = server_->knownHosts().string();
    return s;
  }

  // Connects with password and opens SFTP.
  void ConnectSftp() {
    ASSERT_EQ(ssh_.Connect(Settings(), {}), SshConnectResult::Ok) << ssh_.last_error();
    ASSERT_NO_THROW(sftp_.Open());
  }
  std::string Remote(const std::string& name) const { return (server_->root() / name).string(); }

  testsupport::TempDir local_{"quilsftp"};
  SshSession ssh_;
  SftpClient sftp_{ssh_};
};

// Each way of logging in works on its own: the server is set up to offer only that one.
TEST(SshAuthTest, EachMethodLogsInAlone) {
  struct Case {
    const char* name;
    testsupport::SshOptions server;
    std::vector<SshAuthMethod> order;
    bool encrypted_key;
  };
  const Case cases[] = {
      {"password", {true, false, false}, {SshAuthMethod::Password}, false},
      {"keyboard-interactive", {false, false, true}, {SshAuthMethod::KeyboardInteractive}, false},
      {"key", {false, true, false}, {SshAuthMethod::PublicKey}, false},
      {"key with pass phrase", {false, true, false}, {SshAuthMethod::PublicKey}, true},
      // The usual order: the password is refused first, keyboard-interactive then gets in.
      {"order",
       {false, false, true},
       {SshAuthMethod::Password, SshAuthMethod::PublicKey, SshAuthMethod::KeyboardInteractive},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = testsupport::SshServer::Start(c.server);
    SshPrivateKey key;
    if (c.order.front() == SshAuthMethod::PublicKey) {
      auto file = c.encrypted_key ? server->encryptedClientKey() : server->clientKey();
      ASSERT_EQ(key.Load(file.string(), c.encrypted_key ? server->clientKeyPassphrase() : ""), SshKeyLoadError::None);
      EXPECT_EQ(key.Type(), "ssh-ed25519");
      EXPECT_EQ(key.Md5Hex().size(), 32u);
      EXPECT_FALSE(key.comment().empty());
    }
    SshSettings s;
    s.host = server->host();
    s.port = server->port();
    s.user = server->user();
    s.password = server->password();
    s.known_hosts_file = server->knownHosts().string();
    s.private_key = &key;
    s.auth_order = c.order;
    int succeeded = 0;
    SshEvents events;
    events.auth_succeeded = [&] { ++succeeded; };
    SshSession ssh;
    ASSERT_EQ(ssh.Connect(s, events), SshConnectResult::Ok) << ssh.last_error();
    EXPECT_EQ(succeeded, 1);
    EXPECT_NE(ssh.ServerSoftware().find("OpenSSH"), std::string::npos);
    std::string out, error;
    EXPECT_EQ(ssh.Execute("echo hello; exit 3", out, 10000, error), 3);
    EXPECT_EQ(out, "hello\n");
  }
}

// Order 2 of the profiles: the key comes from a running SSH agent.
TEST(SshAuthTest, AgentLogsIn) {
  auto server = testsupport::SshServer::Start({false, true, false});
  testsupport::TempDir dir("quilagent");
  const std::string sock = (dir / "agent.sock").string();
  ASSERT_EQ(std::system(("ssh-agent -a " + sock + " > " + (dir / "agent.out").string()).c_str()), 0);
  const std::string out = testsupport::ReadFile(dir / "agent.out");
  const size_t at = out.find("SSH_AGENT_PID=");
  ASSERT_NE(at, std::string::npos);
  const pid_t agent = static_cast<pid_t>(std::atoi(out.c_str() + at + 14));
  setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
  const bool added = std::system(("ssh-add -q " + server->clientKey().string() + " 2>/dev/null").c_str()) == 0;
  SshSettings s;
  s.host = server->host();
  s.port = server->port();
  s.user = server->user();
  s.known_hosts_file = server->knownHosts().string();
  s.auth_order = {SshAuthMethod::Agent, SshAuthMethod::KeyboardInteractive};
  SshSession ssh;
  const SshConnectResult result = ssh.Connect(s, {});
  ssh.Disconnect();
  unsetenv("SSH_AUTH_SOCK");
  kill(agent, SIGTERM);
  // The agent removes its socket as it ends; the folder goes only after that, or it stays behind.
  testsupport::WaitUntil([&] { return !std::filesystem::exists(sock); });
  ASSERT_TRUE(added);
  EXPECT_EQ(result, SshConnectResult::Ok) << ssh.last_error();
}

// A wrong pass phrase and a missing key file are told apart from a good key.
TEST(SshKeyTest, LoadErrors) {
  auto server = testsupport::SshServer::Start();
  SshPrivateKey key;
  EXPECT_EQ(key.Load(server->encryptedClientKey().string(), "wrong"), SshKeyLoadError::WrongPassphrase);
  EXPECT_FALSE(key.loaded());
  EXPECT_EQ(key.Load("/nonexistent/key", ""), SshKeyLoadError::NotFound);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "junk", "not a key at all");
  EXPECT_EQ(key.Load((dir / "junk").string(), ""), SshKeyLoadError::Unsupported);
}

// A key path that names no regular file (a FIFO nobody writes to, a folder) fails at once instead
// of hanging the session; a link the user made to his key is followed.
TEST(SshKeyTest, OnlyRegularFilesAreRead) {
  auto server = testsupport::SshServer::Start();
  testsupport::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  SshPrivateKey key;
  EXPECT_EQ(key.Load((dir / "fifo").string(), ""), SshKeyLoadError::ReadFailed);
  EXPECT_EQ(key.Load(dir.path().string(), ""), SshKeyLoadError::ReadFailed);
  std::filesystem::create_symlink(server->clientKey(), dir / "link");
  EXPECT_EQ(key.Load((dir / "link").string(), ""), SshKeyLoadError::None);
  EXPECT_EQ(key.Type(), "ssh-ed25519");
}

// The same for client certificate and key files given to a TLS connection.
TEST(ClientCertificateFiles, OnlyRegularFilesAreRead) {
  testsupport::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  net::ClientCertificate certificate;
  std::string error;
  EXPECT_NE(certificate.LoadCertificateFile((dir / "fifo").string(), "", &error), 0u);
  EXPECT_EQ(error, "Cannot open " + (dir / "fifo").string());
  EXPECT_NE(certificate.LoadPrivateKeyFile((dir / "fifo").string(), "", &error), 0u);
  EXPECT_NE(certificate.LoadPkcs12File((dir / "fifo").string(), "", &error), 0u);
  EXPECT_FALSE(certificate.has_certificate());
}

// A wrong password fails with one failure event per method tried and leaves no session.
TEST_F(SshSftpTest, WrongPasswordIsRefused) {
  SshSettings s = Settings();
  s.password = "not-the-password";
  std::vector<SshAuthMethod> failed;
  SshEvents events;
  events.auth_failed = [&](SshAuthMethod m, const std::string&) { failed.push_back(m); };
  EXPECT_EQ(ssh_.Connect(s, events), SshConnectResult::AuthFailed);
  EXPECT_FALSE(ssh_.IsConnected());
  EXPECT_EQ(failed, (std::vector<SshAuthMethod>{SshAuthMethod::Password, SshAuthMethod::KeyboardInteractive}));
  EXPECT_NE(ssh_.last_error().find("Authentication failed"), std::string::npos);
}

// A session's socket is closed when it ends, whichever way it ends: a service that connects all
// day would run out of descriptors, and each server would keep every session it ever served.
TEST_F(SshSftpTest, EndedSessionsLeaveNoSocketOpen) {
  const int before = OpenSockets();
  struct Case {
    const char* name;
    const char* password;
    bool trust_host;
    SshConnectResult result;
  };
  for (const Case& c : {Case{"logged in", nullptr, true, SshConnectResult::Ok},
                        Case{"wrong password", "not-the-password", true, SshConnectResult::AuthFailed},
                        Case{"host key refused", nullptr, false, SshConnectResult::HostKeyRefused}}) {
    SCOPED_TRACE(c.name);
    SshSettings s = Settings();
    if (c.password) s.password = c.password;
    if (!c.trust_host) s.known_hosts_file = (local_ / "no_known_hosts").string();
    {
      SshSession ssh;
      ASSERT_EQ(ssh.Connect(s, {}), c.result) << ssh.last_error();
      if (c.result == SshConnectResult::Ok) {
        SftpClient sftp(ssh);
        ASSERT_NO_THROW(sftp.Open());
        sftp.Close();
        ASSERT_EQ(ssh.Connect(s, {}), c.result) << ssh.last_error();  // again: the first one ends
        ssh.Disconnect();
      }
    }  // the rest ends as the session goes
    EXPECT_EQ(OpenSockets(), before);
  }
}

// An unknown host key is refused unless the handler accepts it; once its line is stored the
// same key is trusted; a different key for the same host and port is refused whatever the
// handler says.
TEST_F(SshSftpTest, HostKeysAreBoundToHostAndPort) {
  const fs::path store = local_ / "tkstorage.dat";
  SshSettings s = Settings();
  s.known_hosts_file = store.string();

  std::vector<SshHostKeyStatus> asked;
  SshEvents refuse;
  refuse.host_key = [&](const SshHostKey& key, SshHostKeyStatus status) {
    asked.push_back(status);
    EXPECT_EQ(key.sha256.rfind("SHA256:", 0), 0u);
    EXPECT_EQ(key.md5_hex.size(), 32u);
    return false;
  };
  EXPECT_EQ(ssh_.Connect(s, refuse), SshConnectResult::HostKeyRefused);
  EXPECT_EQ(asked, std::vector<SshHostKeyStatus>{SshHostKeyStatus::Unknown});

  SshHostKey seen;
  SshEvents accept;
  accept.host_key = [&](const SshHostKey& key, SshHostKeyStatus) {
    seen = key;
    return true;
  };
  ASSERT_EQ(ssh_.Connect(s, accept), SshConnectResult::Ok) << ssh_.last_error();
  EXPECT_EQ(seen.known_hosts_line.rfind("[127.0.0.1]:" + std::to_string(server_->port()) + " ", 0), 0u);
  std::string error;
  ASSERT_TRUE(AppendKnownHostsLine(store.string(), seen.known_hosts_line, error)) << error;

  asked.clear();
  ASSERT_EQ(ssh_.Connect(s, refuse), SshConnectResult::Ok) << ssh_.last_error();
  EXPECT_TRUE(asked.empty());

  // The same key stored for another port does not count for this one.
  std::string other_port = seen.known_hosts_line;
  other_port.replace(0, other_port.find(' '), "[127.0.0.1]:1");
  testsupport::WriteFile(store, other_port + "\n");
  EXPECT_EQ(ssh_.Connect(s, refuse), SshConnectResult::HostKeyRefused);
  EXPECT_EQ(asked.back(), SshHostKeyStatus::Unknown);

  // Another key of the same type under this host and port: refused even when "accepted".
  std::string changed = seen.known_hosts_line;
  size_t blob = changed.rfind(' ') + 1;
  changed[blob + 40] = changed[blob + 40] == 'A' ? 'B' : 'A';
  testsupport::WriteFile(store, changed + "\n");
  SshHostKeyStatus status = SshHostKeyStatus::Trusted;
  SshEvents yes;
  yes.host_key = [&](const SshHostKey&, SshHostKeyStatus st) {
    status = st;
    return true;
  };
  EXPECT_EQ(ssh_.Connect(s, yes), SshConnectResult::HostKeyRefused);
  EXPECT_EQ(status, SshHostKeyStatus::Changed);
  EXPECT_NE(ssh_.last_error().find("changed"), std::string::npos);
}

// The trusted keys file as a FIFO, a link (here to a file that trusts the key) or a link to a
// device: the connection does not wait on it and trusts no key from it; a regular copy does.
TEST_F(SshSftpTest, TrustedKeysFileMustBeARegularFile) {
  const fs::path fifo = local_ / "fifo.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = local_ / "link.dat";
  fs::create_symlink(server_->knownHosts(), link);
  const fs::path zero = local_ / "zero.dat";
  fs::create_symlink("/dev/zero", zero);
  SshEvents yes;
  yes.host_key = [](const SshHostKey&, SshHostKeyStatus) { return true; };
  for (const fs::path& store : {fifo, link, zero}) {
    SCOPED_TRACE(store.string());
    SshSettings s = Settings();
    s.known_hosts_file = store.string();
    EXPECT_EQ(ssh_.Connect(s, yes), SshConnectResult::HostKeyRefused);
    EXPECT_NE(ssh_.last_error().find("could not be read"), std::string::npos) << ssh_.last_error();
  }
  const fs::path copy = local_ / "copy.dat";
  fs::copy_file(server_->knownHosts(), copy);
  SshSettings s = Settings();
  s.known_hosts_file = copy.string();
  EXPECT_EQ(ssh_.Connect(s, {}), SshConnectResult::Ok) << ssh_.last_error();
}

// Algorithm lists the server shares are used; lists it does not share end the handshake.
TEST_F(SshSftpTest, AlgorithmLists) {
  SshSettings s = Settings();
  s.ciphers = "aes128-ctr";
  s.macs = "hmac-sha2-256";
  s.key_exchange = "curve25519-sha256";
  s.compression = true;
  ASSERT_EQ(ssh_.Connect(s, {}), SshConnectResult::Ok) << ssh_.last_error();
  EXPECT_EQ(ssh_.CipherIn(), "aes128-ctr");
  EXPECT_EQ(ssh_.KeyExchange(), "curve25519-sha256");
  EXPECT_EQ(ssh_.MacIn(), "hmac-sha2-256");
  s = Settings();
  s.key_exchange = "diffie-hellman-group1-sha1";  // OpenSSH no longer offers it
  EXPECT_EQ(ssh_.Connect(s, {}), SshConnectResult::HandshakeFailed);
  EXPECT_FALSE(ssh_.last_error().empty());
}

// Listing shows names, kinds, sizes, times and permissions as the server has them.
TEST_F(SshSftpTest, ListingCarriesTypesSizesTimesAndPermissions) {
  server_->PutFile("list/a.txt", "12345");
  fs::create_directories(server_->root() / "list/sub");
  fs::create_symlink("a.txt", server_->root() / "list/link");
  fs::create_symlink("sub", server_->root() / "list/dirlink");
  chmod((server_->root() / "list/a.txt").c_str(), 0640);
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  utimensat(AT_FDCWD, (server_->root() / "list/a.txt").c_str(), times, 0);
  ConnectSftp();
  std::vector<SftpEntry> entries;
  ASSERT_NO_THROW(entries = sftp_.List(Remote("list")));
  std::map<std::string, SftpEntry> by_name;
  for (auto& e : entries) by_name[e.name] = e;
  ASSERT_TRUE(by_name.count("a.txt") && by_name.count("sub") && by_name.count("link"));
  EXPECT_EQ(by_name["a.txt"].type, SftpFileType::File);
  EXPECT_EQ(by_name["a.txt"].size, 5u);
  EXPECT_EQ(by_name["a.txt"].mtime, 1700000000);
  EXPECT_EQ(by_name["a.txt"].permissions & 0777, 0640u);
  EXPECT_EQ(by_name["sub"].type, SftpFileType::Directory);
  EXPECT_EQ(by_name["link"].type, SftpFileType::Symlink);
  EXPECT_FALSE(by_name["link"].link_to_directory);
  EXPECT_TRUE(by_name["dirlink"].link_to_directory);

  // A folder that is not there is a failure, not an empty listing.
  EXPECT_EQ(FailureStatus([&] { sftp_.List(Remote("missing")); }), sftp_status::kNoSuchFile);
  EXPECT_EQ(FailureStatus([&] { sftp_.OpenDirectory(Remote("list")); }), sftp_status::kOk);
  EXPECT_NE(FailureStatus([&] { sftp_.OpenDirectory(Remote("list/a.txt")); }), sftp_status::kOk);
  EXPECT_EQ(sftp_.RealPath(""), server_->root().string());
}

// Folders, renames, deletions and permissions change the server's files.
TEST_F(SshSftpTest, FileAndFolderOperations) {
  ConnectSftp();
  const fs::path root = server_->root();
  ASSERT_NO_THROW(sftp_.MakeDirectory(Remote("ops")));
  EXPECT_TRUE(fs::is_directory(root / "ops"));
  EXPECT_NE(FailureStatus([&] { sftp_.MakeDirectory(Remote("nope/deeper")); }), sftp_status::kOk);
  server_->PutFile("ops/f.txt", "data");
  ASSERT_NO_THROW(sftp_.Rename(Remote("ops/f.txt"), Remote("ops/g.txt")));
  EXPECT_TRUE(fs::exists(root / "ops/g.txt"));
  EXPECT_EQ(FailureStatus([&] { sftp_.Rename(Remote("ops/f.txt"), Remote("ops/h.txt")); }), sftp_status::kNoSuchFile);
  ASSERT_NO_THROW(sftp_.Chmod(Remote("ops/g.txt"), 0600));
  EXPECT_EQ(fs::status(root / "ops/g.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(sftp_.Stat(Remote("ops/g.txt")).size, 4u);
  EXPECT_NE(FailureStatus([&] { sftp_.RemoveDirectory(Remote("ops")); }), sftp_status::kOk);  // not empty
  ASSERT_NO_THROW(sftp_.RemoveFile(Remote("ops/g.txt")));
  ASSERT_NO_THROW(sftp_.RemoveDirectory(Remote("ops")));
  EXPECT_FALSE(fs::exists(root / "ops"));
  EXPECT_EQ(FailureStatus([&] { sftp_.RemoveFile(Remote("ops/g.txt")); }), sftp_status::kNoSuchFile);
  // OpenSSH offers no check-file extension: the request is answered, with a refusal.
  server_->PutFile("hash.txt", "x");
  EXPECT_EQ(FailureStatus([&] { sftp_.CheckFileMd5(Remote("hash.txt")); }), sftp_status::kOpUnsupported);
  EXPECT_NO_THROW(sftp_.Stat(Remote("hash.txt")));  // the session is still in step
}

// Downloads and uploads give byte-equal files, whole and resumed, with several block sizes.
TEST_F(SshSftpTest, TransfersAreByteEqualWholeAndResumed) {
  ConnectSftp();
  const std::string data = RandomBytes(3 * 1024 * 1024 + 12345, 7);
  server_->PutFile("big.bin", data);
  for (auto [requests, block] : {std::pair{1, 32768u}, {10, 131072u}, {16, 65536u}}) {
    SCOPED_TRACE(requests);
    sftp_.SetPipeline(requests, block);
    const fs::path local = local_ / "down.bin";
    uint64_t last_done = 0, last_total = 0;
    auto progress = [&](uint64_t, uint64_t done, uint64_t total) {
      EXPECT_GE(done, last_done);
      last_done = done;
      last_total = total;
      return true;
    };
    ASSERT_NO_THROW(sftp_.Download(Remote("big.bin"), local.string(), false, progress));
    EXPECT_TRUE(testsupport::ReadFile(local) == data);
    EXPECT_EQ(last_done, data.size());
    EXPECT_EQ(last_total, data.size());
    // The caller's size spares asking the server; a wrong one (the file changed since it was
    // listed) still gives the server's bytes, no more and no fewer.
    for (const int64_t expected : {int64_t(data.size()), int64_t(0), int64_t(1), int64_t(65536),
                                   int64_t(data.size() - 1), int64_t(data.size() + 4 * 1024 * 1024)}) {
      SCOPED_TRACE(expected);
      testsupport::WriteFile(local, std::string(data.size() + 100, 'z'));
      ASSERT_NO_THROW(sftp_.Download(Remote("big.bin"), local.string(), false, {}, expected));
      EXPECT_TRUE(testsupport::ReadFile(local) == data);
    }

    // Resume: the local file holds the first part; only the rest is fetched, with the bytes just
    // before the local end again, to compare.
    testsupport::WriteFile(local, data.substr(0, 1000000));
    last_done = 0;
    bool done = false;
    ASSERT_NO_THROW(done = sftp_.Download(Remote("big.bin"), local.string(), true, progress));
    EXPECT_TRUE(done);
    EXPECT_TRUE(testsupport::ReadFile(local) == data);
    EXPECT_EQ(last_done, data.size() - 1000000 + net::SftpClient::kContinuationOverlap);

    // Upload whole, then resume after a cut: the remote file holds the first part.
    const fs::path source = local_ / "up.bin";
    testsupport::WriteFile(source, data);
    ASSERT_NO_THROW(sftp_.Upload(source.string(), Remote("up.bin"), 0, {}));
    EXPECT_TRUE(testsupport::ReadFile(server_->root() / "up.bin") == data);
    fs::resize_file(server_->root() / "up.bin", 777777);
    ASSERT_NO_THROW(sftp_.Upload(source.string(), Remote("up.bin"), -1, {}));
    EXPECT_TRUE(testsupport::ReadFile(server_->root() / "up.bin") == data);
    // Restart at a given offset over a remote file whose tail is wrong.
    server_->PutFile("up.bin", data.substr(0, 500000) + std::string(100, 'x'));
    ASSERT_NO_THROW(sftp_.Upload(source.string(), Remote("up.bin"), 500000, {}));
    EXPECT_TRUE(testsupport::ReadFile(server_->root() / "up.bin") == data);
    // A remote file whose bytes before the offset are not the local ones (another file since) is
    // not continued, at the offset asked or where it ends: nothing is written.
    const std::string other = data.substr(0, 400000) + std::string(100000, 'z');
    for (const int64_t offset : {int64_t(500000), int64_t(-1)}) {
      server_->PutFile("up.bin", other);
      bool continued = true;
      ASSERT_NO_THROW(continued = sftp_.Upload(source.string(), Remote("up.bin"), offset, {}));
      EXPECT_FALSE(continued);
      EXPECT_EQ(sftp_.last_upload_end(), -1);
      EXPECT_TRUE(testsupport::ReadFile(server_->root() / "up.bin") == other);
    }
    // Nor is one the server will not send back (a file one may only write).
    server_->PutFile("up.bin", data.substr(0, 500000));
    fs::permissions(server_->root() / "up.bin", fs::perms::owner_write);
    bool continued = true;
    ASSERT_NO_THROW(continued = sftp_.Upload(source.string(), Remote("up.bin"), 500000, {}));
    EXPECT_FALSE(continued);
    fs::permissions(server_->root() / "up.bin", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(testsupport::ReadFile(server_->root() / "up.bin") == data.substr(0, 500000));
  }
  // An empty file travels too.
  server_->PutFile("empty.bin", "");
  for (const int64_t expected : {-1, 0, 1000}) {
    ASSERT_NO_THROW(sftp_.Download(Remote("empty.bin"), (local_ / "empty").string(), false, {}, expected));
    EXPECT_EQ(fs::file_size(local_ / "empty"), 0u);
  }
}

// A local file to continue that is as long as the server's file or longer (the server's was
// rotated or replaced) is never written: not emptied, not cut to the server's size.
TEST_F(SshSftpTest, ResumeNeverReplacesALocalFileThatIsNotShorter) {
  ConnectSftp();
  server_->PutFile("log.txt", "new log");
  for (const std::string& local_bytes : {std::string("the collected log, longer"), std::string("old log")}) {
    SCOPED_TRACE(local_bytes);
    const fs::path local = local_ / "log.txt";
    testsupport::WriteFile(local, local_bytes);
    bool done = true;
    ASSERT_NO_THROW(done = sftp_.Download(Remote("log.txt"), local.string(), true, {}, 100));
    EXPECT_FALSE(done);
    EXPECT_EQ(sftp_.last_download_source_size(), 7);
    EXPECT_FALSE(sftp_.last_download_differed());
    EXPECT_EQ(testsupport::ReadFile(local), local_bytes);
  }
  // A longer server file that is another one (replaced since): the bytes before the local end
  // differ, and nothing is written.
  server_->PutFile("other.txt", "a new log, longer than the local one");
  testsupport::WriteFile(local_ / "other.txt", "old log");
  bool continued = true;
  ASSERT_NO_THROW(continued = sftp_.Download(Remote("other.txt"), (local_ / "other.txt").string(), true, {}));
  EXPECT_FALSE(continued);
  EXPECT_TRUE(sftp_.last_download_differed());
  EXPECT_EQ(testsupport::ReadFile(local_ / "other.txt"), "old log");
  // An empty or missing local file is simply fetched.
  const fs::path fresh = local_ / "fresh.txt";
  testsupport::WriteFile(fresh, "");
  bool done = false;
  ASSERT_NO_THROW(done = sftp_.Download(Remote("log.txt"), fresh.string(), true, {}));
  EXPECT_TRUE(done);
  EXPECT_EQ(testsupport::ReadFile(fresh), "new log");
}

// Transfers that cannot happen fail with the server's status, and the session stays usable.
TEST_F(SshSftpTest, TransferFailuresCarryTheStatus) {
  ConnectSftp();
  EXPECT_EQ(FailureStatus([&] { sftp_.Download(Remote("no-such.bin"), (local_ / "x").string(), false, {}); }),
            sftp_status::kNoSuchFile);
  fs::create_directories(server_->root() / "locked");
  chmod((server_->root() / "locked").c_str(), 0555);
  testsupport::WriteFile(local_ / "small", "abc");
  EXPECT_EQ(FailureStatus([&] { sftp_.Upload((local_ / "small").string(), Remote("locked/f"), 0, {}); }),
            sftp_status::kPermissionDenied);
  EXPECT_EQ(FailureStatus([&] { sftp_.Upload((local_ / "missing").string(), Remote("f"), 0, {}); }),
            sftp_status::kLocalFile);
  EXPECT_NO_THROW(sftp_.Stat(Remote("locked")));
  // A local file that cannot take the data (a full disk), small or large.
  server_->PutFile("small.bin", "abc");
  server_->PutFile("large.bin", RandomBytes(6 * 1024 * 1024, 9));
  for (const char* name : {"small.bin", "large.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureStatus([&] { sftp_.Download(Remote(name), "/dev/full", false, {}); }), sftp_status::kLocalFile);
    EXPECT_NO_THROW(sftp_.Stat(Remote(name)));
  }
}

// An upload sends the local file as it was when the upload opened it: bytes appended meanwhile
// wait for the next upload, and a file cut short meanwhile (rewritten from empty) ends the upload
// where it ends now, with the upload saying so, so that the caller can tell a consistent copy of
// the file's start from one that is not.
TEST_F(SshSftpTest, UploadSendsTheFileAsItWasWhenOpened) {
  ConnectSftp();
  const std::string data = RandomBytes(4 * 1024 * 1024, 5);
  sftp_.SetPipeline(4, 32768);
  for (const bool cut_short : {false, true}) {
    SCOPED_TRACE(cut_short ? "cut short" : "appended to");
    const fs::path source = local_ / "changing.bin";
    testsupport::WriteFile(source, data);
    bool changed = false;
    auto progress = [&](uint64_t, uint64_t, uint64_t) {
      if (!changed) {
        changed = true;
        if (cut_short)
          fs::resize_file(source, 100000);
        else
          std::ofstream(source, std::ios::app | std::ios::binary) << "appended while it goes";
      }
      return true;
    };
    bool done = false;
    ASSERT_NO_THROW(done = sftp_.Upload(source.string(), Remote("changing.bin"), 0, progress));
    EXPECT_TRUE(done);
    EXPECT_EQ(sftp_.last_upload_source_shrank(), cut_short);
    const std::string remote = testsupport::ReadFile(server_->root() / "changing.bin");
    if (cut_short) {
      EXPECT_LT(remote.size(), data.size());
      EXPECT_TRUE(data.starts_with(remote));
    } else {
      EXPECT_TRUE(remote == data);
    }
  }
}

// Another thread's abort stops a running download and upload between chunks; the session
// goes on working.
TEST_F(SshSftpTest, AbortFromAnotherThreadStopsTransfers) {
  ConnectSftp();
  const std::string data = RandomBytes(32 * 1024 * 1024, 3);
  server_->PutFile("abort.bin", data);
  testsupport::WriteFile(local_ / "abort-up.bin", data);
  std::atomic<bool> abort{false};
  sftp_.SetAbortFlag(&abort);
  sftp_.SetPipeline(4, 32768);
  for (bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    abort = false;
    std::atomic<bool> started{false};
    std::thread aborter([&] {
      while (!started) std::this_thread::yield();
      abort = true;
    });
    uint64_t moved = 0;
    auto progress = [&](uint64_t, uint64_t done, uint64_t) {
      started = true;
      moved = done;
      return true;
    };
    const int status = FailureStatus([&] {
      if (upload)
        sftp_.Upload((local_ / "abort-up.bin").string(), Remote("abort-up.bin"), 0, progress);
      else
        sftp_.Download(Remote("abort.bin"), (local_ / "abort.bin").string(), false, progress);
    });
    aborter.join();
    EXPECT_EQ(status, sftp_status::kAborted);
    EXPECT_LT(moved, data.size());
    EXPECT_NO_THROW(sftp_.Stat(Remote("abort.bin")));
  }
}

}  // namespace

namespace {

// A listing past its bound fails, and says why, instead of growing; the session stays usable.
TEST_F(SshSftpTest, ListingOverItsBoundFails) {
  for (int i = 0; i < 200; ++i) server_->PutFile("many/file" + std::to_string(i) + ".txt", "x");
  ConnectSftp();
  sftp_.set_listing_limit(4096);
  try {
    sftp_.List(Remote("many"));
    ADD_FAILURE() << "the listing over its bound was taken";
  } catch (const SftpError& e) {
    EXPECT_EQ(e.status(), sftp_status::kFailure);
    EXPECT_NE(std::string(e.what()).find("the listing is too large"), std::string::npos) << e.what();
  }
  sftp_.set_listing_limit(kMaxListingBytes);
  std::vector<SftpEntry> entries;
  ASSERT_NO_THROW(entries = sftp_.List(Remote("many")));
  EXPECT_EQ(entries.size(), 202u);  // with "." and ".."
}

// A server that stops answering in the middle of a session (a stalled process, a dead link) ends
// each SFTP step with an error after the session's time-out; nothing waits for ever.
TEST(SshStallTest, StalledServerTimesOut) {
  auto server = testsupport::SshServer::Start();
  server->PutFile("stall.bin", RandomBytes(4 * 1024 * 1024, 5));
  for (const char* step : {"stat", "download"}) {
    SCOPED_TRACE(step);
    StallRelay relay(static_cast<uint16_t>(server->port()));
    SshSettings s;
    s.host = server->host();
    s.port = relay.port();
    s.user = server->user();
    s.password = server->password();
    s.timeout_seconds = 2;
    s.known_hosts_file = server->knownHosts().string();
    // The known_hosts entry names the server's own port; accept the key for the relay's.
    SshEvents events;
    events.host_key = [](const SshHostKey&, SshHostKeyStatus) { return true; };
    SshSession ssh;
    ASSERT_EQ(ssh.Connect(s, events), SshConnectResult::Ok) << ssh.last_error();
    SftpClient sftp(ssh);
    ASSERT_NO_THROW(sftp.Open());
    testsupport::TempDir local("quilstall");
    relay.Freeze();
    auto result = std::async(std::launch::async, [&] {
      return FailureStatus([&] {
               if (std::string(step) == "stat")
                 sftp.Stat((server->root() / "stall.bin").string());
               else
                 sftp.Download((server->root() / "stall.bin").string(), (local / "s.bin").string(), false, {});
             }) == sftp_status::kOk;
    });
    const bool ended = result.wait_for(testsupport::kEventWait) == std::future_status::ready;
    if (!ended) relay.Cut();  // lets the blocked call return, so that the test ends
    ASSERT_TRUE(ended) << "the step still waits";
    EXPECT_FALSE(result.get());
  }
}

}  // namespace
