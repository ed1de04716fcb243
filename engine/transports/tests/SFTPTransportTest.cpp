// TSFTPTransport against a real OpenSSH sshd on loopback: host keys, logins, the starting folder,
// folder and file operations, transfers with resume after a cut connection, abort, proxies.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/SFTPTransport.h"
#include "engine/transports/tests/ListedEntry.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ProxyServers.h"
#include "tests/support/SshServer.h"
#include "tests/support/SshServerSuite.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// Shuts down this process's TCP connections to the given port: a cut connection, as a broken
// network gives it, seen from our side.
void CutConnectionsTo(int port) {
  std::set<std::string> inodes;
  std::ifstream tcp("/proc/self/net/tcp");
  std::string line;
  std::getline(tcp, line);
  char remote_hex[16];
  snprintf(remote_hex, sizeof remote_hex, ":%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode;
    in >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode;
    if (remote.size() > 5 && remote.substr(remote.size() - 5) == remote_hex) inodes.insert(inode);
  }
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) {
    char target[64] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    std::string t = target;
    if (t.rfind("socket:[", 0) == 0 && inodes.count(t.substr(8, t.size() - 9))) shutdown(atoi(e->d_name), SHUT_RDWR);
  }
  closedir(dir);
}

class SFTPTransportTest : public testsupport::SshServerSuite {
 protected:
  void SetUp() override {
    data_ = std::make_unique<testsupport::TempDir>("quilsftpdata");
    profile_.server_ip = "127.0.0.1";
    profile_.server_port = server_->port();
    profile_.server_user_name = server_->user();
    profile_.server_user_password = server_->password();
    profile_.protocol_type = 3;
    profile_.socket_timeout = 20;
    profile_.detailed_log = true;
  }

  // The trusted keys file holding every host key of the server.
  void TrustServer() {
    fs::copy_file(server_->knownHosts(), data_->path() / "tkstorage.dat", fs::copy_options::overwrite_existing);
  }

  std::unique_ptr<TSFTPTransport> Make(bool interactive = false) {
    auto t = std::make_unique<TSFTPTransport>(interactive);
    t->data_folder = data_->path().string() + "/";
    t->on_log = [this](int32_t, const std::string& line) { log_.push_back(line); };
    t->ApplyServerSettings(&profile_);
    t->connected = false;
    return t;
  }

  bool Logged(const std::string& text) const {
    for (const auto& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Position of the first line holding text, or -1.
  int LineOf(const std::string& text) const {
    for (size_t i = 0; i < log_.size(); ++i)
      if (log_[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  std::string Root(const std::string& rel = "") const { return (server_->root() / rel).string(); }

  std::unique_ptr<testsupport::TempDir> data_;
  profiles::CustomFtpServer profile_;
  std::vector<std::string> log_;
};

// The engine refuses a server it does not know, says how to add the key, and writes nothing.
TEST_F(SFTPTransportTest, EngineRefusesUnknownHostKey) {
  auto t = Make(false);
  EXPECT_FALSE(t->Connect());
  EXPECT_FALSE(t->connected);
  const int refused = LineOf(" [Error] The authenticity of host 127.0.0.1 cannot be established!");
  ASSERT_GE(refused, 0);
  EXPECT_EQ(log_[refused + 1].rfind(" [Error] The fingerprint of the key is ", 0), 0u);
  EXPECT_GT(LineOf(" ****** TO ADD THIS KEY TO TRUSTED KEYS LIST *******"), refused);
  EXPECT_GT(LineOf(" [Error] Sftp connection failed with message ["), refused);
  EXPECT_NE(t->GetLastReplyText().find(" [Error] Sftp connection failed with message ["), std::string::npos);
  EXPECT_FALSE(fs::exists(data_->path() / "tkstorage.dat"));
  EXPECT_FALSE(Logged(" Loading trusted public keys from "));
}

// The server's banner is its own text, often of several lines: each line is logged as one from the
// server (" => "), so none passes for a line of the log's own.
TEST_F(SFTPTransportTest, EachBannerLineIsMarkedAsTheServers) {
  testsupport::SshOptions options;
  options.banner = "Welcome\r\n01.01.2026 12:00:00 [Error] forged\n";
  auto withBanner = testsupport::SshServer::Start(options);
  fs::copy_file(withBanner->knownHosts(), data_->path() / "tkstorage.dat", fs::copy_options::overwrite_existing);
  profile_.server_port = withBanner->port();
  auto t = Make();
  EXPECT_TRUE(t->Connect()) << t->GetLastReplyText();
  EXPECT_GE(LineOf(" => Welcome"), 0);
  EXPECT_GE(LineOf(" => 01.01.2026 12:00:00 [Error] forged"), 0);
  for (const std::string& line : log_) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
}

// A server's reason for ending the session is its own text too: written out in the error line,
// it cannot start a line of the log's own. The reason is named also when the server sends it right
// behind its version line, while the client still has its own key exchange to send.
TEST_F(SFTPTransportTest, AServersDisconnectReasonStaysOnItsLine) {
  for (const bool rightBehindTheVersion : {true, false}) {
    SCOPED_TRACE(rightBehindTheVersion);
    log_.clear();
    testsupport::LoopbackListener listener;
    std::thread server([&] {
      const int fd = listener.Accept(testsupport::kEventWait);
      if (fd < 0) return;
      const std::string reason = "bye\n01.01.2026 12:00:00 [Error] forged";
      // SSH_MSG_DISCONNECT before any key exchange: reason code, description, language tag.
      std::string payload = "\x01";
      auto u32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
      };
      u32(payload, 2);
      u32(payload, static_cast<uint32_t>(reason.size()));
      payload += reason;
      u32(payload, 0);
      size_t padding = 8 - (5 + payload.size()) % 8;
      if (padding < 4) padding += 8;
      std::string packet;
      u32(packet, static_cast<uint32_t>(1 + payload.size() + padding));
      packet += static_cast<char>(padding);
      packet += payload + std::string(padding, '\0');
      const std::string version = "SSH-2.0-OpenSSH_9.2\r\n";
      char buffer[4096];
      if (rightBehindTheVersion) {
        const std::string both = version + packet;
        (void)!::write(fd, both.data(), both.size());
      } else {
        (void)!::write(fd, version.data(), version.size());
        (void)!::read(fd, buffer, sizeof buffer);  // the client's version (and key exchange)
        (void)!::write(fd, packet.data(), packet.size());
      }
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      ::close(fd);
    });
    profile_.server_port = listener.port();
    auto t = Make();
    EXPECT_FALSE(t->Connect());
    server.join();
    EXPECT_GE(LineOf("forged"), 0) << t->GetLastReplyText();
    for (const std::string& line : log_) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(t->GetLastReplyText().find("\n01.01.2026"), std::string::npos) << t->GetLastReplyText();
  }
}

// The explorer asks with the SHA-256 fingerprint; Yes stores the key for this host and port and
// the engine then connects; No stores nothing.
TEST_F(SFTPTransportTest, ExplorerAddsTrustedKeyOnYes) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    log_.clear();
    auto t = Make(true);
    std::string asked;
    t->on_ask_user = [&](const std::string& caption, const std::string& text, const std::string& detail) {
      EXPECT_EQ(caption, "Quillbeck Professional");
      EXPECT_EQ(detail, "Warning");
      asked = text;
      return yes;
    };
    EXPECT_EQ(t->Connect(), yes);
    EXPECT_EQ(asked.rfind("The authenticity of host 127.0.0.1 cannot be established\n", 0), 0u);
    EXPECT_NE(asked.find("The fingerprint of the key is SHA256:"), std::string::npos);
    EXPECT_EQ(fs::exists(data_->path() / "tkstorage.dat"), yes);
  }
  EXPECT_TRUE(Logged("Server key (MD5) ["));
  const std::string stored = testsupport::ReadFile(data_->path() / "tkstorage.dat");
  EXPECT_EQ(stored.rfind("[127.0.0.1]:" + std::to_string(server_->port()) + " ", 0), 0u);

  log_.clear();
  auto engine = Make(false);
  EXPECT_TRUE(engine->Connect());
  EXPECT_TRUE(Logged(" Loading trusted public keys from "));
  EXPECT_FALSE(Logged("authenticity"));
}

// Hashed known_hosts lines, as OpenSSH writes them with HashKnownHosts, are read too.
TEST_F(SFTPTransportTest, HashedTrustedKeysAreRead) {
  TrustServer();
  const std::string store = (data_->path() / "tkstorage.dat").string();
  ASSERT_EQ(std::system(("ssh-keygen -q -H -f " + store + " >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(testsupport::ReadFile(store).rfind("|1|", 0), 0u);
  auto t = Make();
  EXPECT_TRUE(t->Connect()) << t->GetLastReplyText();
}

// A key that differs from the stored one, of the same type or of another type, is refused loudly
// and not even put to the user (who would otherwise be offered to trust the new key).
TEST_F(SFTPTransportTest, ChangedHostKeyIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> keygen;  // the stored key: the server has none like it
  } cases[] = {
      {"the server was re-keyed (same type)", {"-t", "ed25519"}},
      {"a key of another type is stored", {"-t", "ecdsa", "-b", "384"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir keys("quilotherkey");
    const std::string other = (keys / "other").string();
    std::string command = "ssh-keygen -q -N '' -f " + other;
    for (const std::string& arg : c.keygen) command += " " + arg;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream pub(testsupport::ReadFile(other + ".pub"));
    std::string type, blob;
    pub >> type >> blob;
    const std::string changed = "[127.0.0.1]:" + std::to_string(server_->port()) + " " + type + " " + blob + "\n";
    testsupport::WriteFile(data_->path() / "tkstorage.dat", changed);
    log_.clear();
    auto t = Make(true);
    bool asked = false;
    t->on_ask_user = [&](const std::string&, const std::string&, const std::string&) { return asked = true; };
    EXPECT_FALSE(t->Connect());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(Logged(" HAS CHANGED!"));
    EXPECT_EQ(testsupport::ReadFile(data_->path() / "tkstorage.dat"), changed);
  }
}

// Connected: what was negotiated, then the starting folder resolved by the server.
TEST_F(SFTPTransportTest, ConnectsAndResolvesStartingFolder) {
  TrustServer();
  fs::create_directories(server_->root() / "data/in");
  profile_.server_ip = "sftp://127.0.0.1" + Root("data/../data/in");
  auto t = Make();
  ASSERT_TRUE(t->Connect()) << t->GetLastReplyText();
  EXPECT_TRUE(Logged(" SFTP Versions used: SFTP_3; "));
  EXPECT_TRUE(Logged(" <= Sftp connection established"));
  EXPECT_TRUE(Logged(" => Authentication succeeded"));
  EXPECT_TRUE(Logged(" [Info] Server: OpenSSH"));
  EXPECT_TRUE(Logged(" [Info] Version: SFTP 3"));
  EXPECT_TRUE(Logged(" [Info] Kex algorithm: "));
  EXPECT_TRUE(Logged(" <= Change directory to " + Root("data/../data/in")));
  EXPECT_TRUE(Logged(" => Current directory is " + Root("data/in")));
  EXPECT_EQ(t->GetCurrentDir(), Root("data/in"));
  // Already connected: nothing is done.
  const size_t lines = log_.size();
  EXPECT_TRUE(t->Connect());
  EXPECT_EQ(log_.size(), lines);
  // Disconnect leaves the transport not connected; Reconnect opens again.
  t->Disconnect();
  EXPECT_FALSE(t->connected);
  EXPECT_TRUE(t->Reconnect());
  EXPECT_EQ(t->ChangeDirectory(".."), 1);
  EXPECT_EQ(t->GetCurrentDir(), Root("data"));
}

// A starting folder that is not there fails the connection instead of working in the login folder.
TEST_F(SFTPTransportTest, MissingStartingFolderFailsTheConnection) {
  TrustServer();
  profile_.server_ip = "127.0.0.1" + Root("no/such/folder");
  auto t = Make();
  EXPECT_FALSE(t->Connect());
  EXPECT_FALSE(t->connected);
  EXPECT_TRUE(Logged(" [Error] Unable to change directory. "));
  EXPECT_NE(t->GetLastReplyText().find("Unable to change directory"), std::string::npos);
}

// A port number outside 1..65535 fails the connection with a clear line; no other port is tried.
TEST_F(SFTPTransportTest, InvalidPortRefused) {
  TrustServer();
  profile_.server_port = server_->port() - 65536;  // narrowed to 16 bits it would be the server's
  auto t = Make();
  EXPECT_FALSE(t->Connect());
  EXPECT_TRUE(Logged("is not a valid port number")) << ::testing::PrintToString(log_);
}

// A wrong password is logged per method and kept for the owner's failure report; a key with a
// wrong pass phrase is reported and kept too, and the password still gets in.
TEST_F(SFTPTransportTest, AuthenticationFailuresAreReported) {
  TrustServer();
  profile_.server_user_password = "wrong-password";
  auto t = Make();
  EXPECT_FALSE(t->Connect());
  EXPECT_TRUE(Logged(" [Error] Authentication type [SSH_AUTH_TYPE_PASSWORD] failed. "));
  EXPECT_NE(t->GetLastReplyText().find("[SSH_AUTH_TYPE_PASSWORD] failed."), std::string::npos);

  log_.clear();
  profile_.server_user_password = server_->password();
  profile_.sftp_privat_key_file = server_->encryptedClientKey().string();
  profile_.sftp_privat_key_passphrase = "not-it";
  t = Make();
  EXPECT_TRUE(t->Connect());
  EXPECT_TRUE(Logged(" [Error] Private key - wrong password for private key"));
  EXPECT_NE(t->GetLastReplyText().find("wrong password for private key"), std::string::npos);

  // The right pass phrase: the key is loaded and described.
  log_.clear();
  profile_.sftp_privat_key_passphrase = server_->clientKeyPassphrase();
  t = Make();
  EXPECT_TRUE(t->Connect());
  EXPECT_TRUE(Logged(" Private key " + server_->encryptedClientKey().string() + " loaded"));
  EXPECT_TRUE(Logged(" [Info] Privat key fingerprint MD5: "));

  // Order 2: the agent, then keyboard-interactive; the key file is not even loaded.
  log_.clear();
  profile_.sftp_ssh_auth_order = 2;
  t = Make();
  EXPECT_TRUE(t->Connect()) << t->GetLastReplyText();
  EXPECT_FALSE(Logged(" Loading private key "));
  profile_.sftp_ssh_auth_order = 0;

  log_.clear();
  profile_.sftp_privat_key_file = "/no/such/key";
  t = Make();
  EXPECT_TRUE(t->Connect());
  EXPECT_TRUE(Logged(" [Error] Private key not exists!"));
}

// Each failure says why, as a person needs to be told: a refused login, no server, a file the
// server's user may not read or a folder it may not write, a local file that cannot be read.
TEST_F(SFTPTransportTest, FailuresSayWhy) {
  TrustServer();
  server_->PutFile("why/locked.txt", "secret");
  server_->PutFile("why/ro/keep.txt", "keep");
  fs::permissions(server_->root() / "why/locked.txt", fs::perms::none);
  fs::permissions(server_->root() / "why/ro", fs::perms::owner_read | fs::perms::owner_exec);
  std::unique_ptr<TSFTPTransport> t;
  const auto expect = [&](TransportFailureKind kind, const std::string& detail) {
    EXPECT_EQ(t->last_failure.kind, kind);
    EXPECT_NE(t->last_failure.detail.find(detail), std::string::npos) << t->last_failure.detail;
  };
  profile_.server_user_password = "wrong-password";
  t = Make();
  EXPECT_FALSE(t->Connect());
  expect(TransportFailureKind::kLoginRefused, "");
  profile_.server_user_password = server_->password();
  profile_.server_port = testsupport::FreePort();  // nobody listens
  t = Make();
  EXPECT_FALSE(t->Connect());
  expect(TransportFailureKind::kUnreachable, "");

  profile_.server_port = server_->port();
  t = Make();
  ASSERT_TRUE(t->Connect());
  const std::string local = (data_->path() / "copy.txt").string();
  EXPECT_NE(t->DownloadFile(Root("why/locked.txt"), local, false), 0);
  expect(TransportFailureKind::kPermission, "");
  ASSERT_TRUE(t->Reconnect());
  testsupport::WriteFile(local, "new");
  EXPECT_NE(t->UploadFile(local, Root("why/ro/new.txt"), false, 0), 0);
  expect(TransportFailureKind::kPermission, "");
  ASSERT_TRUE(t->Reconnect());
  EXPECT_NE(t->UploadFile((data_->path() / "missing.txt").string(), Root("why/missing.txt"), false, 0), 0);
  expect(TransportFailureKind::kLocalFile, "");
  fs::permissions(server_->root() / "why/ro", fs::perms::owner_all);
}

// Key-only and keyboard-interactive-only servers take the profile's key or password.
TEST_F(SFTPTransportTest, KeyAndKeyboardInteractiveServers) {
  auto key_only = testsupport::SshServer::Start({false, true, false});
  auto kbd_only = testsupport::SshServer::Start({false, false, true});
  for (auto* server : {key_only.get(), kbd_only.get()}) {
    fs::copy_file(server->knownHosts(), data_->path() / "tkstorage.dat", fs::copy_options::overwrite_existing);
    profile_.server_port = server->port();
    profile_.sftp_privat_key_file = server == key_only.get() ? server->encryptedClientKey().string() : "";
    profile_.sftp_privat_key_passphrase = server->clientKeyPassphrase();
    auto t = Make();
    EXPECT_TRUE(t->Connect()) << t->GetLastReplyText();
  }
}

// Only a profile that asks for the old well-known set gets it (and OpenSSH refuses it); the
// connection retries cannot switch to it on their own.
TEST_F(SFTPTransportTest, WellKnownAlgorithmsOnlyWhenTheProfileAsks) {
  TrustServer();
  auto t = Make();
  t->SetUseWellKnownAlgorithms(true);
  EXPECT_TRUE(t->ssh_settings().key_exchange.empty());
  EXPECT_TRUE(t->Connect());

  profile_.sftp_mitigating_terrapin_attack = true;
  log_.clear();
  t = Make();
  EXPECT_TRUE(t->Connect());
  EXPECT_FALSE(Logged("chacha20"));

  profile_.sftp_use_well_known_algorithms = true;
  profile_.sftp_auto_adjust_ciphers = true;
  log_.clear();
  t = Make();
  EXPECT_FALSE(t->auto_adjust_ciphers());
  EXPECT_TRUE(Logged(" Set up well-known algorithms..."));
  EXPECT_FALSE(t->Connect());
  t->SetUseWellKnownAlgorithms(false);
  EXPECT_TRUE(Logged(" Restore default algorithms..."));
  EXPECT_TRUE(t->Connect());
}

// Where this processor has AES instructions a default profile's connection goes with AES-128-GCM
// (far cheaper for both ends than ChaCha20-Poly1305 there, and than AES-256-GCM); its list only
// reorders libssh's default ciphers, adding none and leaving none out.
TEST_F(SFTPTransportTest, DefaultProfilePrefersAesGcmWhereTheProcessorHasAes) {
#if defined(__x86_64__) || defined(__i386__)
  if (!__builtin_cpu_supports("aes") || !__builtin_cpu_supports("pclmul")) GTEST_SKIP() << "no AES instructions";
#else
  GTEST_SKIP() << "checked on x86 only";
#endif
  TrustServer();
  auto t = Make();
  const std::set<std::string> libssh_defaults{"chacha20-poly1305@openssh.com",
                                              "aes256-gcm@openssh.com",
                                              "aes128-gcm@openssh.com",
                                              "aes256-ctr",
                                              "aes192-ctr",
                                              "aes128-ctr"};
  // The same ciphers as libssh's defaults, only in another order.
  std::istringstream ciphers(t->ssh_settings().ciphers);
  std::set<std::string> offered;
  for (std::string name; std::getline(ciphers, name, ',');) offered.insert(name);
  EXPECT_EQ(offered, libssh_defaults);
  log_.clear();
  ASSERT_TRUE(t->Connect()) << t->GetLastReplyText();
  EXPECT_TRUE(Logged(" [Info] Block algorithm: aes128-gcm@openssh.com"));
}

// The connection retries switch the algorithm sets back and forth; every set they go back to
// keeps what the profile's first attempt left out against the prefix truncation attack.
TEST_F(SFTPTransportTest, RetriesKeepTheFirstAttemptsAlgorithmLists) {
  profile_.sftp_mitigating_terrapin_attack = true;
  for (bool well_known : {false, true}) {
    SCOPED_TRACE(well_known ? "well-known set asked for" : "own lists");
    profile_.sftp_use_well_known_algorithms = well_known;
    auto t = Make();
    for (bool retry_well_known : {false, true, false}) {
      t->SetUseWellKnownAlgorithms(retry_well_known);
      t->SetAutoAdjustCiphers(!retry_well_known);
      const net::SshSettings& s = t->ssh_settings();
      EXPECT_FALSE(s.ciphers.empty());
      EXPECT_EQ(s.ciphers.find("chacha20"), std::string::npos) << s.ciphers;
      EXPECT_FALSE(s.macs.empty());
      EXPECT_EQ(s.macs.find("-etm@"), std::string::npos) << s.macs;
    }
  }
  profile_.sftp_use_well_known_algorithms = false;
  TrustServer();
  auto t = Make();
  t->SetUseWellKnownAlgorithms(false);
  EXPECT_TRUE(t->Connect()) << t->GetLastReplyText();
}

// Listing: names, folder flags, sizes, times, permission texts; a missing folder is a failure.
TEST_F(SFTPTransportTest, ListingAndItsFailure) {
  TrustServer();
  server_->PutFile("tl/file.txt", "hello");
  fs::create_directories(server_->root() / "tl/dir");
  chmod((server_->root() / "tl/dir").c_str(), 0755);
  chmod((server_->root() / "tl/file.txt").c_str(), 0640);
  fs::create_symlink("file.txt", server_->root() / "tl/link");
  fs::create_directory_symlink("dir", server_->root() / "tl/dirlink");
  fs::create_symlink("nowhere", server_->root() / "tl/dangling");
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  utimensat(AT_FDCWD, (server_->root() / "tl/file.txt").c_str(), times, 0);
  auto t = Make();
  ASSERT_TRUE(t->Connect());
  ASSERT_TRUE(t->ListDirectory(Root("tl"), "", false));
  ASSERT_EQ(t->GetListingCount(), 5);
  std::map<std::string, int> index;
  for (int i = 0; i < 5; ++i) index[t->ListingItemName(i)] = i;
  const int f = index.at("file.txt"), d = index.at("dir"), l = index.at("link");
  EXPECT_EQ(t->ListingItemSize(f), 5);
  EXPECT_FALSE(t->ListingItemIsDir(f));
  EXPECT_EQ(t->ListingItemPermissions(f), "-rw-r-----");
  EXPECT_EQ(t->ListingItemTime(f), platform::DateTime::FromTimeT(1700000000));
  EXPECT_TRUE(t->ListingItemIsDir(d));
  EXPECT_EQ(t->ListingItemPermissions(d), "drwxr-xr-x");
  // Links are of their target's kind (the server's stat of them), never folders by default.
  EXPECT_FALSE(t->ListingItemIsDir(l));
  EXPECT_FALSE(t->ListingItemKindUnknown(l));
  EXPECT_EQ(t->ListingItemSize(l), 5);
  EXPECT_EQ(t->ListingItemPermissions(l)[0], 'l');
  EXPECT_TRUE(t->ListingItemIsDir(index.at("dirlink")));
  EXPECT_FALSE(t->ListingItemIsDir(index.at("dangling")));
  EXPECT_TRUE(t->ListingItemKindUnknown(index.at("dangling")));
  EXPECT_FALSE(t->ListingItemKindUnknown(f));
  EXPECT_TRUE(Logged(" => Success"));

  // Names travel as UTF-8, whatever the profile's FTP-side disable_utf8 says.
  server_->PutFile("tl/utf/Grüße €.txt", "ü");
  ASSERT_TRUE(t->ListDirectory(Root("tl/utf"), "", false));
  ASSERT_EQ(t->GetListingCount(), 1);
  EXPECT_EQ(t->ListingItemName(0), "Grüße €.txt");
  testsupport::TempDir local("quilsftputf");
  EXPECT_EQ(t->DownloadFile(Root("tl/utf/Grüße €.txt"), (local / "Grüße €.txt").string(), false), 0);
  EXPECT_EQ(testsupport::ReadFile(local / "Grüße €.txt"), "ü");

  EXPECT_FALSE(t->ListDirectory(Root("tl/missing"), "", false));
  EXPECT_EQ(t->GetListingCount(), 0);
  EXPECT_TRUE(Logged(" [Error] Failed to retrieve file list for " + Root("tl/missing")));
  EXPECT_TRUE(t->connected);
}

// A listing leaves out the entries whose names are longer than its limit, as they are read, and
// notes each shortened: a name no local file can take is never held whole. Links among them are
// not followed either. A listing without a limit holds them all.
TEST_F(SFTPTransportTest, NamesOverTheLimitAreLeftOutOfTheListing) {
  TrustServer();
  const std::string long_name = "report-" + std::string(200, 'x') + ".txt";
  server_->PutFile("names/short.txt", "a");
  server_->PutFile("names/" + long_name, "b");
  fs::create_symlink("short.txt", server_->root() / "names" / ("link-" + std::string(100, 'y')));
  auto t = Make();
  ASSERT_TRUE(t->Connect());
  t->listing_name_limit = 100;
  ASSERT_TRUE(t->ListDirectory(Root("names"), "", false));
  ASSERT_EQ(t->GetListingCount(), 1);
  EXPECT_EQ(t->ListingItemName(0), "short.txt");
  std::vector<std::string> left_out = t->listing_names_left_out;
  std::sort(left_out.begin(), left_out.end());
  EXPECT_EQ(left_out, (std::vector<std::string>{"link-" + std::string(35, 'y') + "... (105 bytes)",
                                                "report-" + std::string(33, 'x') + "... (211 bytes)"}));
  EXPECT_EQ(t->listing_names_left_out_count, 2u);

  t->listing_name_limit = 0;
  ASSERT_TRUE(t->ListDirectory(Root("names"), "", false));
  EXPECT_EQ(t->GetListingCount(), 3);
  EXPECT_TRUE(t->listing_names_left_out.empty());
  EXPECT_EQ(t->listing_names_left_out_count, 0u);
}

// Every field of every entry, from a table of what the server's folder holds: files, folders,
// links to each, a dangling link, a pipe and a link to it, a name of bytes not in UTF-8 and one of
// 255 bytes.
TEST_F(SFTPTransportTest, ListingEntriesKeepEveryField) {
  TrustServer();
  const fs::path folder = server_->root() / "every";
  fs::create_directories(folder / "dir");
  const std::string odd = "caf\xE9 \xFF.txt", longest(255, 'n');
  for (const std::string& name : {std::string("file.txt"), odd, longest}) std::ofstream(folder / name) << "hello";
  fs::create_symlink("file.txt", folder / "link");
  fs::create_symlink("dir", folder / "dirlink");
  fs::create_symlink("nowhere", folder / "dangling");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  fs::create_symlink("pipe", folder / "pipelink");
  chmod((folder / "file.txt").c_str(), 0640);
  chmod((folder / "dir").c_str(), 0755);
  chmod((folder / odd).c_str(), 0644);
  chmod((folder / longest).c_str(), 0604);
  const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  for (const auto& entry : fs::directory_iterator(folder))
    utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  struct stat dir {};
  ASSERT_EQ(stat((folder / "dir").c_str(), &dir), 0);

  const auto entry = [](const std::string& name, bool is_dir, int64_t size, const char* permissions) {
    TransportListingItem item;
    item.name = name;
    item.is_dir = is_dir;
    item.size = size;
    item.time = platform::DateTime::FromTimeT(1700000000);
    item.permissions = permissions;
    return item;
  };
  const auto link = [](TransportListingItem item, bool kind_unknown, bool special) {
    item.is_link = true;
    item.kind_unknown = kind_unknown;
    item.special = special;
    return item;
  };
  TransportListingItem pipe = entry("pipe", false, 0, "rw-------");
  pipe.kind_unknown = pipe.special = true;
  const std::vector<TransportListingItem> expected = {
      entry("file.txt", false, 5, "-rw-r-----"),
      entry("dir", true, dir.st_size, "drwxr-xr-x"),
      entry(odd, false, 5, "-rw-r--r--"),
      entry(longest, false, 5, "-rw----r--"),
      link(entry("link", false, 5, "lrwxrwxrwx"), false, false),  // the target's size
      link(entry("dirlink", true, 3, "lrwxrwxrwx"), false, false),
      link(entry("dangling", false, 7, "lrwxrwxrwx"), true, false),
      pipe,
      link(entry("pipelink", false, 4, "lrwxrwxrwx"), true, true),
  };
  auto t = Make();
  ASSERT_TRUE(t->Connect());
  ASSERT_TRUE(t->ListDirectory(Root("every"), "", false));
  std::map<std::string, TransportListingItem> listed;
  for (int32_t i = 0; i < t->GetListingCount(); ++i) listed[t->ListingItemName(i)] = ListedEntry(*t, i);
  ASSERT_EQ(listed.size(), expected.size());
  for (const TransportListingItem& want : expected) EXPECT_EQ(listed[want.name], want);
}

// ForceDirectories creates the missing levels from the top down, and does nothing for the folder
// it handled last.
TEST_F(SFTPTransportTest, ForceDirectoriesCreatesMissingLevels) {
  TrustServer();
  server_->PutFile("fa/keep", "");
  auto t = Make();
  ASSERT_TRUE(t->Connect());
  EXPECT_EQ(t->ForceDirectories("", Root("fa/b/c/f.txt")), 1);
  EXPECT_TRUE(fs::is_directory(server_->root() / "fa/b/c"));
  const int force = LineOf(" <= Force Directory " + Root("fa/b/c/"));
  ASSERT_GE(force, 0);
  EXPECT_LT(force, LineOf(" <= Force Directories " + Root("fa/b")));
  EXPECT_LT(LineOf(" <= Force Directories " + Root("fa/b")), LineOf(" <= Force Directories " + Root("fa/b/c")));
  const size_t lines = log_.size();
  EXPECT_EQ(t->ForceDirectories("", Root("fa/b/c/g.txt")), 0);
  EXPECT_EQ(log_.size(), lines);
  // An existing folder: no creation, and it becomes the known folder.
  EXPECT_EQ(t->ForceDirectories("", Root("fa/x.txt")), 0);
  EXPECT_EQ(t->existing_folder, Root("fa/"));
  EXPECT_EQ(t->ForceDirectories("", "nofolder.txt"), 0);
}

// ChangeMode and DeleteFile report their outcome, the server's reason in GetLastReplyText. The
// mode is the SFTP attribute, never shell text: "x; touch y" changes mode (four digits keep the
// special bits) and no "y" appears.
TEST_F(SFTPTransportTest, ChangeModeAndDeleteReportTheirOutcome) {
  TrustServer();
  const std::string hostile = "modes/x; touch y";
  server_->PutFile(hostile, "data");
  auto t = Make();
  ASSERT_TRUE(t->Connect());
  EXPECT_TRUE(t->ChangeMode(Root(hostile), 4750));
  EXPECT_EQ(fs::status(server_->root() / hostile).permissions() & (fs::perms::all | fs::perms::set_uid),
            fs::perms::set_uid | fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_FALSE(fs::exists(server_->root() / "modes/y"));
  EXPECT_FALSE(fs::exists(server_->root() / "y"));
  EXPECT_FALSE(t->ChangeMode(Root("modes/missing"), 600));
  EXPECT_NE(t->GetLastReplyText().find("No such file"), std::string::npos) << t->GetLastReplyText();
  EXPECT_FALSE(t->ChangeMode(Root(hostile), 800));
  EXPECT_NE(t->GetLastReplyText().find("Invalid permissions"), std::string::npos) << t->GetLastReplyText();

  EXPECT_FALSE(t->DeleteFile(Root("modes/missing")));
  EXPECT_NE(t->GetLastReplyText().find("No such file"), std::string::npos) << t->GetLastReplyText();
  EXPECT_TRUE(t->DeleteFile(Root(hostile)));
  EXPECT_FALSE(fs::exists(server_->root() / hostile));
  EXPECT_TRUE(t->connected);
}

// Rename, delete, folders, permissions, remote commands and the hash request.
TEST_F(SFTPTransportTest, FileOperations) {
  TrustServer();
  server_->PutFile("ops/a.txt", "a");
  auto t = Make();
  ASSERT_TRUE(t->Connect());
  ASSERT_EQ(t->ChangeDirectory(Root("ops")), 1);
  EXPECT_EQ(t->Rename("a.txt", "b.txt"), 0);  // names inside the current folder
  EXPECT_TRUE(fs::exists(server_->root() / "ops/b.txt"));
  EXPECT_EQ(t->Rename(Root("ops/b.txt"), Root("ops/c.txt")), 0);  // full paths as they are
  EXPECT_EQ(t->Rename("missing.txt", "d.txt"), 501);
  EXPECT_TRUE(Logged(" [Error] Failed to rename file \"missing.txt\" to \"d.txt\", "));
  fs::create_directories(server_->root() / "ro");
  server_->PutFile("ro/x", "");
  chmod((server_->root() / "ro").c_str(), 0555);
  EXPECT_EQ(t->Rename(Root("ro/x"), Root("ro/y")), 401);

  t->ChangeMode("c.txt", 640);
  EXPECT_EQ(fs::status(server_->root() / "ops/c.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  log_.clear();
  t->ChangeMode("c.txt", 648);
  EXPECT_TRUE(Logged(" [Error] Invalid permissions 648"));

  EXPECT_TRUE(t->MakeDir("sub"));
  EXPECT_TRUE(fs::is_directory(server_->root() / "ops/sub"));
  EXPECT_FALSE(t->MakeDir("sub"));
  EXPECT_TRUE(Logged(" [Error] Failed to create directory \"sub\", "));
  EXPECT_FALSE(t->RemoveDir(Root("ops")));  // not empty
  EXPECT_TRUE(t->RemoveDir(Root("ops/sub")));
  t->DeleteFile(Root("ops/c.txt"));
  EXPECT_FALSE(fs::exists(server_->root() / "ops/c.txt"));
  log_.clear();
  t->DeleteFile(Root("ops/c.txt"));
  EXPECT_TRUE(Logged(" [Error] Failed to delete \"" + Root("ops/c.txt") + "\", "));
  EXPECT_EQ(t->ChangeDirectory(Root("ops/none")), 0);
  EXPECT_EQ(t->GetCurrentDir(), Root("ops"));

  log_.clear();
  server_->PutFile("ops/h.txt", "hash me");
  EXPECT_EQ(t->GetRemoteHash(Root("ops/h.txt"), ""), "");
  EXPECT_TRUE(Logged(" [Error] Request failed : "));

  log_.clear();
  EXPECT_EQ(t->SendCommand("echo hi"), 400);
  EXPECT_TRUE(Logged(" => echo hi"));
  EXPECT_TRUE(Logged(" <= hi"));
  EXPECT_EQ(t->SendCommand("noop"), 400);
  EXPECT_TRUE(Logged(" => pwd1"));
  EXPECT_TRUE(t->connected);
  EXPECT_EQ(t->GetLastReplyCode(), 1);
  EXPECT_TRUE(t->IsResumeSupported());
}

// Whether a file may be written is asked without changing it: a file the user may write keeps its
// bytes, time and inode; a read-only one in a folder the user may write is refused; a file gone
// meanwhile is no refusal, and is not made. The session goes on.
TEST_F(SFTPTransportTest, MayWriteFileChangesNothing) {
  using Answer = TBaseTransport::WriteAnswer;
  TrustServer();
  server_->PutFile("w/open.bin", "yesterday's copy");
  server_->PutFile("w/ro.bin", "read only");
  const fs::path open = server_->root() / "w/open.bin";
  const fs::path read_only = server_->root() / "w/ro.bin";
  chmod(read_only.c_str(), 0444);
  const timespec past[2] = {{1678406400, 0}, {1678406400, 0}};
  utimensat(AT_FDCWD, open.c_str(), past, 0);
  struct stat before {};
  stat(open.c_str(), &before);
  auto t = Make();
  ASSERT_TRUE(t->Connect());
  EXPECT_EQ(t->MayWriteFile(Root("w/open.bin")), Answer::kWritable);
  log_.clear();
  EXPECT_EQ(t->MayWriteFile(Root("w/ro.bin")), Answer::kRefused);
  EXPECT_FALSE(Logged("[Error]"));  // an answer, not a failure
  EXPECT_EQ(t->MayWriteFile(Root("w/gone.bin")), Answer::kWritable);
  EXPECT_TRUE(t->connected);
  struct stat after {};
  stat(open.c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_sec, 1678406400);
  EXPECT_EQ(after.st_mtim.tv_nsec, 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testsupport::ReadFile(open), "yesterday's copy");
  EXPECT_EQ(testsupport::ReadFile(read_only), "read only");
  EXPECT_FALSE(fs::exists(server_->root() / "w/gone.bin"));
  EXPECT_EQ(t->ChangeDirectory(Root("w")), 1);
}

// Downloads and uploads are byte-equal, also when a cut connection is resumed after Reconnect;
// failures give the codes the owner tests and set transfer_broken.
TEST_F(SFTPTransportTest, TransfersResumeAfterACutConnection) {
  TrustServer();
  const std::string data = RandomBytes(24 * 1024 * 1024, 11);
  server_->PutFile("t/big.bin", data);
  testsupport::TempDir local("quilsftplocal");
  testsupport::WriteFile(local / "up.bin", data);
  auto t = Make();
  ASSERT_TRUE(t->Connect());

  for (bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    const std::string local_file = (local / (upload ? "up.bin" : "down.bin")).string();
    const std::string remote_file = Root(upload ? "t/up.bin" : "t/big.bin");
    t->transfer_size = static_cast<int64_t>(data.size());
    bool cut = false;
    t->last_report_time = {};  // the first progress event reports at once
    t->on_progress = [&](int32_t) {
      if (!cut && t->transferred > 0) {
        cut = true;
        CutConnectionsTo(server_->port());
      }
    };
    int32_t rc =
        upload ? t->UploadFile(local_file, remote_file, false, 0) : t->DownloadFile(remote_file, local_file, false);
    ASSERT_TRUE(cut);
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(t->transfer_broken);
    EXPECT_FALSE(t->connected);
    t->on_progress = nullptr;
    t->transfer_broken = false;
    ASSERT_TRUE(t->Reconnect()) << t->GetLastReplyText();
    const auto partial = fs::file_size(upload ? server_->root() / "t/up.bin" : fs::path(local_file));
    EXPECT_LT(partial, data.size());
    if (upload) {
      // The cut upload reports where it left the server's file: no short of what arrived.
      EXPECT_GE(t->upload_end, static_cast<int64_t>(partial));
      EXPECT_LE(t->upload_end, static_cast<int64_t>(data.size()));
    }
    rc = upload ? t->UploadFile(local_file, remote_file, true, -1) : t->DownloadFile(remote_file, local_file, true);
    EXPECT_EQ(rc, 0) << t->GetLastReplyText();
    EXPECT_FALSE(t->transfer_broken);
    EXPECT_TRUE(testsupport::ReadFile(upload ? server_->root() / "t/up.bin" : fs::path(local_file)) == data);
  }

  EXPECT_EQ(t->DownloadFile(Root("t/none.bin"), (local / "none").string(), false), 550);
  EXPECT_TRUE(Logged(" [Error] Download failed: "));
  EXPECT_TRUE(t->transfer_broken);
  ASSERT_TRUE(t->Reconnect());
  fs::create_directories(server_->root() / "t/ro");
  chmod((server_->root() / "t/ro").c_str(), 0555);
  EXPECT_EQ(t->UploadFile((local / "up.bin").string(), Root("t/ro/up.bin"), false, 0), 550);
  EXPECT_EQ(t->upload_end, -1) << "refused before the file was opened for writing";
  EXPECT_TRUE(Logged(" [Error] Error during upload: "));
  ASSERT_TRUE(t->Reconnect());
  EXPECT_EQ(t->UploadFile((local / "missing").string(), Root("t/x"), false, 0), -1);
}

// AbortTransfer from another thread ends the running download; the next listing and transfer run
// normally.
TEST_F(SFTPTransportTest, AbortTransferFromAnotherThread) {
  TrustServer();
  const std::string data = RandomBytes(32 * 1024 * 1024, 5);
  server_->PutFile("ab/big.bin", data);
  profile_.sftp_auto_adjust_transfer_block = false;  // one request at a time: a slow transfer
  testsupport::TempDir local("quilsftpabort");
  auto t = Make();
  ASSERT_TRUE(t->Connect());
  t->transfer_size = static_cast<int64_t>(data.size());
  std::atomic<bool> started{false};
  t->on_progress = [&](int32_t) { started = true; };
  std::thread aborter([&] {
    while (!started) std::this_thread::yield();
    t->AbortTransfer();
  });
  const int32_t rc = t->DownloadFile(Root("ab/big.bin"), (local / "big.bin").string(), false);
  aborter.join();
  EXPECT_EQ(rc, 551);
  EXPECT_TRUE(Logged(" [Error] Download failed: "));
  t->on_progress = nullptr;
  ASSERT_TRUE(t->Reconnect());
  // The abort ended that transfer only: the next listing is whole.
  EXPECT_TRUE(t->ListDirectory(Root("ab"), "", false)) << t->GetLastReplyText();
  EXPECT_EQ(t->GetListingCount(), 1);
  EXPECT_EQ(t->DownloadFile(Root("ab/big.bin"), (local / "big.bin").string(), true), 0);
  EXPECT_TRUE(testsupport::ReadFile(local / "big.bin") == data);
}

// A stop while the server accepts the connection but never answers ends the connect at once, not
// after the socket time-out: quilsrv's stop waits for every worker.
TEST_F(SFTPTransportTest, AbortEndsAConnectToASilentServer) {
  testsupport::LoopbackListener silent;  // the kernel completes the connection; nobody speaks
  profile_.server_port = silent.port();
  profile_.socket_timeout = 24 * 3600;  // longer than any test may take: only the stop ends the connect
  auto t = Make();
  std::thread aborter([&] {
    testsupport::WaitUntil([&] { return Logged(" SFTP Versions used: "); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the handshake's wait, mostly
    t->AbortTransfer();
  });
  EXPECT_FALSE(t->Connect());
  aborter.join();
  EXPECT_FALSE(t->connected);
}

// SOCKS 5 (with user and password) and HTTP CONNECT carry the session.
TEST_F(SFTPTransportTest, ThroughProxies) {
  TrustServer();
  auto socks = testsupport::SocksProxy::Start(testsupport::ProxyAuth::UserPassword);
  profile_.sftp_proxy_type = 1;
  profile_.sftp_socks_version = 1;
  profile_.sftp_socks_server = "127.0.0.1";
  profile_.sftp_socks_port = socks->port();
  profile_.sftp_socks_authentication = true;
  profile_.sftp_socks_user_code = socks->user();
  profile_.sftp_socks_password = socks->password();
  auto t = Make();
  EXPECT_TRUE(t->Connect()) << t->GetLastReplyText();
  EXPECT_TRUE(t->ListDirectory("", "", false));

  auto http = testsupport::HttpProxy::Start(testsupport::ProxyAuth::None);
  profile_.sftp_proxy_type = 2;
  profile_.sftp_web_tunnel_address = "127.0.0.1";
  profile_.sftp_web_tunnel_port = http->port();
  t = Make();
  EXPECT_TRUE(t->Connect()) << t->GetLastReplyText();
}

}  // namespace
