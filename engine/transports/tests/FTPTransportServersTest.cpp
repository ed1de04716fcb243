// TFTPTransport against real servers on loopback: vsftpd (plain, explicit and implicit FTPS that
// insist on TLS session reuse), proftpd (MLSD, XMD5), pure-ftpd (its LIST dialect), through dante
// (SOCKS5) and tinyproxy (HTTP CONNECT), with client certificates, certificate refusal and trust,
// and abort in the middle of a transfer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/TrustedCertificates.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "net/FtpClient.h"
#include "tests/support/FtpServers.h"
#include "tests/support/ProxyServers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/Waiting.h"

namespace {

using testsupport::FtpTls;
using Lines = std::vector<std::string>;

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13 + i / 509);
  return bytes;
}

class FtpTransportServers : public ::testing::Test {
 protected:
  testsupport::TempDir local{"ftpsrv"};
  profiles::CustomFtpServer profile;
  std::unique_ptr<TFTPTransport> t;
  Lines log;

  static void SetUpTestSuite() {
    // The system trust store of these tests is the per-run test CA (OpenSSL reads SSL_CERT_FILE).
    setenv("SSL_CERT_FILE", testsupport::TestPki::Get().caCert.c_str(), 1);
  }

  void Use(const testsupport::FtpServer& server, FtpTls tls) {
    profile.server_ip = server.host();
    profile.server_port = server.port();
    profile.server_user_name = server.user();
    profile.server_user_password = server.password();
    // A bound for a hang: no test here waits a time-out out, and a busy machine may be slow to answer.
    profile.socket_timeout = static_cast<int32_t>(testsupport::kEventWait.count());
    profile.protocol_type = tls == FtpTls::None ? 0 : tls == FtpTls::Explicit ? 1 : 2;
  }
  void Make(bool interactive = false) {
    log.clear();
    t = std::make_unique<TFTPTransport>(interactive);
    t->on_log = [this](int32_t, const std::string& line) { log.push_back(line); };
    t->data_folder = local.path().string() + "/";
    t->detailed_log = profile.detailed_log;
    t->ApplyServerSettings(&profile);
  }
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  bool LoggedContaining(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::string LogText() const {
    std::string text;
    for (const auto& l : log) text += l + "\n";
    return text;
  }
  std::string Local(const std::string& name) const { return (local / name).string(); }
};

// Twenty uploads and twenty downloads in a row over explicit and implicit FTPS on a vsftpd that
// refuses any data connection not resuming the control connection's TLS session.
TEST_F(FtpTransportServers, VsftpdTlsTwentyTransfersEachWay) {
  for (FtpTls tls : {FtpTls::Explicit, FtpTls::Implicit}) {
    SCOPED_TRACE(tls == FtpTls::Explicit ? "explicit" : "implicit");
    auto server = testsupport::VsftpdServer::Start(tls);
    Use(*server, tls);
    Make();
    ASSERT_TRUE(t->Connect()) << LogText() << server->LogText();
    EXPECT_TRUE(Logged(" Certificate received"));
    EXPECT_TRUE(Logged(" Certificate is OK"));
    EXPECT_TRUE(Logged(" Certificate accepted..."));
    EXPECT_TRUE(LoggedContaining(" Subject: CN=localhost"));
    t->SetTransferType(true);
    // All uploads first, then all downloads: an upload connection brings no new session ticket,
    // so twenty in a row must live on what the login and earlier connections left.
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      sent.push_back(Pattern(20000 + i * 7919, i));
      testsupport::WriteFile(local / name, sent.back());
      t->transfer_size = static_cast<int64_t>(sent.back().size());
      ASSERT_EQ(t->UploadFile(Local(name), "/" + name, false, 0), 0) << LogText() << server->LogText();
    }
    for (int i = 0; i < 20; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      ASSERT_EQ(t->DownloadFile("/" + name, Local("back-" + name), false), 0) << LogText() << server->LogText();
      EXPECT_EQ(testsupport::ReadFile(local / ("back-" + name)), sent[i]);
    }
    EXPECT_TRUE(t->ListDirectory("/", "LIST", false));
    EXPECT_EQ(t->GetListingCount(), 20);
    EXPECT_FALSE(LoggedContaining("[Error]"));
    EXPECT_FALSE(LoggedContaining(server->password()));
  }
}

// A listing the server refuses logs its hints; the one on TLS session resumption only where the
// data channel has a TLS session to resume (FTPS), never on plain FTP.
TEST_F(FtpTransportServers, RefusedListingHintsFitTheProtocol) {
  for (FtpTls tls : {FtpTls::None, FtpTls::Explicit}) {
    SCOPED_TRACE(tls == FtpTls::None ? "plain" : "explicit");
    auto server = testsupport::VsftpdServer::Start(tls);
    Use(*server, tls);
    Make();
    ASSERT_TRUE(t->Connect()) << LogText() << server->LogText();
    EXPECT_FALSE(t->ListDirectory("/", "XLSTNONE", false));
    EXPECT_TRUE(Logged(" [Error] Auto AdjustPasvAddress in Advaced settings tab!")) << LogText();
    EXPECT_EQ(Logged(" [Error] Set SSL session resumption in SSL/TLS settings tab!"), tls != FtpTls::None)
        << LogText();
    EXPECT_EQ(LoggedContaining("TLS session"), tls != FtpTls::None) << LogText();
  }
}

// Server certificates: a self-signed one and one for another host are refused with their lines;
// the same certificates are accepted when the data folder's trust file lists them for that host
// and port; without the subject check the other host's CA-signed certificate passes.
TEST_F(FtpTransportServers, CertificateRefusalAndTrust) {
  for (auto cert : {testsupport::ServerCert::SelfSigned, testsupport::ServerCert::WrongHost}) {
    SCOPED_TRACE(static_cast<int>(cert));
    testsupport::FtpOptions options;
    options.tls = FtpTls::Explicit;
    options.cert = cert;
    auto server = testsupport::VsftpdServer::Start(options);
    Use(*server, FtpTls::Explicit);
    profile.check_cert_subject = true;
    Make();
    EXPECT_FALSE(t->Connect());
    EXPECT_TRUE(LoggedContaining(" [Error] Certificate refused: it failed validation")) << LogText();
    if (cert == testsupport::ServerCert::SelfSigned) {
      EXPECT_TRUE(Logged(" Certificate is self signed!")) << LogText();
    } else {
      EXPECT_TRUE(Logged(" Remote host: 127.0.0.1, remote IP: 127.0.0.1")) << LogText();
      EXPECT_TRUE(Logged(" Warning: option in SSL/TLS settings"));
      EXPECT_TRUE(LoggedContaining(" vrIdentityMismatch,"));
    }
    EXPECT_FALSE(Logged(" Certificate accepted..."));
    // Trust this certificate for this server only.
    std::string fingerprint = t->client().server_certificate().sha256_fingerprint;
    std::ofstream(local / kTrustedCertificatesFile)
        << "# trusted by the user\n"
        << TrustedCertificates::FormatLine("127.0.0.1", server->port() + 1, fingerprint) << "\n";
    Make();
    EXPECT_FALSE(t->Connect());  // another port: not trusted
    std::ofstream(local / kTrustedCertificatesFile)
        << TrustedCertificates::FormatLine("127.0.0.1", server->port(), fingerprint) << "\n";
    Make();
    EXPECT_TRUE(t->Connect()) << LogText();
    EXPECT_TRUE(Logged(" Certificate accepted..."));
    EXPECT_TRUE(t->ListDirectory("/", "LIST", false)) << LogText();
    std::remove((local / kTrustedCertificatesFile).c_str());
    if (cert == testsupport::ServerCert::WrongHost) {
      profile.check_cert_subject = false;
      Make();
      EXPECT_TRUE(t->Connect()) << LogText();
      EXPECT_TRUE(Logged(" Certificate is OK"));
    }
  }
}

// An interactive owner is asked about a certificate that failed validation: No refuses and leaves
// the trust file as it was; Yes adds exactly one line for this host and port, the session and its
// data connections go on, and the next session trusts it without asking. The engine (not
// interactive) is never asked.
TEST_F(FtpTransportServers, InteractiveCertificateTrust) {
  testsupport::FtpOptions options;
  options.tls = FtpTls::Explicit;
  options.cert = testsupport::ServerCert::SelfSigned;
  auto server = testsupport::VsftpdServer::Start(options);
  server->PutFile("seen.txt", "x");
  Use(*server, FtpTls::Explicit);
  const std::filesystem::path trust_file = local / kTrustedCertificatesFile;
  const std::string before = "# trusted by the user\nexample.org:21 AA:BB\n";
  testsupport::WriteFile(trust_file, before);
  int asked = 0;
  bool answer = false;
  std::string question;
  const auto ask = [&](const std::string&, const std::string& text, const std::string&) {
    ++asked;
    question = text;
    return answer;
  };

  Make(false);
  t->on_ask_user = ask;
  EXPECT_FALSE(t->Connect());
  EXPECT_EQ(asked, 0);

  Make(true);
  t->on_ask_user = ask;
  EXPECT_FALSE(t->Connect());
  EXPECT_EQ(asked, 1);
  const std::string fingerprint = t->client().server_certificate().sha256_fingerprint;
  EXPECT_NE(question.find(fingerprint), std::string::npos) << question;
  EXPECT_TRUE(LoggedContaining(" [Error] Certificate refused: it failed validation")) << LogText();
  EXPECT_EQ(testsupport::ReadFile(trust_file), before);

  answer = true;
  Make(true);
  t->on_ask_user = ask;
  ASSERT_TRUE(t->Connect()) << LogText();
  EXPECT_EQ(asked, 2);
  const std::string line = TrustedCertificates::FormatLine("127.0.0.1", server->port(), fingerprint);
  EXPECT_EQ(testsupport::ReadFile(trust_file), before + line + "\n");
  EXPECT_TRUE(Logged(" Certificate trusted for " + line)) << LogText();
  EXPECT_TRUE(t->ListDirectory("/", "LIST", false)) << LogText();
  EXPECT_EQ(t->GetListingCount(), 1);

  Make(false);
  EXPECT_TRUE(t->Connect()) << LogText();
  EXPECT_EQ(asked, 2);
}

// Permissions travel as one SITE CHMOD argument, never as shell text: the file named "x; touch y"
// changes its mode and no "y" appears. Refusals report false with the server's reply.
TEST_F(FtpTransportServers, ChangeModeAndDeleteReportTheirOutcome) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::None);
  const std::string hostile = "x; touch y";
  server->PutFile(hostile, "data");
  Use(*server, FtpTls::None);
  Make();
  ASSERT_TRUE(t->Connect()) << LogText();
  EXPECT_TRUE(t->ChangeMode("/" + hostile, 640)) << LogText();
  EXPECT_EQ(
      std::filesystem::status(server->root() / hostile).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  EXPECT_FALSE(std::filesystem::exists(server->root() / "y"));
  EXPECT_FALSE(t->ChangeMode("/missing.txt", 600));
  EXPECT_EQ(t->GetLastReplyText().substr(0, 3), "550") << t->GetLastReplyText();
  EXPECT_FALSE(t->ChangeMode("/" + hostile + "\r\nDELE /" + hostile, 600));
  EXPECT_TRUE(LoggedContaining("Command refused: it contains a line break")) << LogText();

  EXPECT_FALSE(t->DeleteFile("/missing.txt"));
  EXPECT_EQ(t->GetLastReplyText().substr(0, 3), "550") << t->GetLastReplyText();
  EXPECT_TRUE(t->DeleteFile("/" + hostile)) << LogText();
  EXPECT_FALSE(std::filesystem::exists(server->root() / hostile));
  EXPECT_TRUE(t->connected);
}

// A server that demands a client certificate: PEM certificate with an encrypted key, PKCS#12,
// and none at all (refused, with the hint lines).
TEST_F(FtpTransportServers, ClientCertificates) {
  const auto& pki = testsupport::TestPki::Get();
  testsupport::FtpOptions options;
  options.tls = FtpTls::Explicit;
  options.requireClientCert = true;
  auto server = testsupport::VsftpdServer::Start(options);
  Use(*server, FtpTls::Explicit);

  profile.ssl_auth_type = 1;
  profile.ssl_pem_cert_file = pki.clientCert.string();
  profile.ssl_pem_cert_key = pki.clientEncryptedKey.string();
  profile.ssl_pem_cert_key_pwd = pki.clientKeyPassphrase;
  Make();
  EXPECT_EQ(log, (Lines{" Loading PEM/ASN certificate...", " Certificate loaded OK", " Loading PEM/ASN key...",
                        " Certificate key loaded OK"}));
  EXPECT_TRUE(t->Connect()) << LogText() << server->LogText();
  EXPECT_TRUE(Logged(" Client certificate required "));
  EXPECT_TRUE(t->ListDirectory("/", "LIST", false)) << LogText();

  profile.ssl_auth_type = 2;
  profile.ssl_pkc_cert_file = pki.clientP12.string();
  profile.ssl_pkc_key_pwd = pki.clientP12Password;
  Make();
  EXPECT_EQ(log, (Lines{" Loading PKCS certificate...", " Certificate loaded OK"}));
  EXPECT_TRUE(t->Connect()) << LogText();

  profile.ssl_auth_type = 1;
  profile.ssl_pem_cert_file = (local / "missing.pem").string();
  profile.ssl_pem_cert_key_pwd = "wrong";
  Make();
  EXPECT_EQ(log[0], " [Error] Certificate PEM/ASN file not found ");
  EXPECT_EQ(log[1], " Loading PEM/ASN key...");
  EXPECT_TRUE(log[2].rfind(" [Error] Failed to load certificate key, PFX error ", 0) == 0) << log[2];
  EXPECT_FALSE(t->Connect());
  EXPECT_FALSE(t->connected);
}

// proftpd: MLSD listing with UTC times and sizes; XMD5 through GetRemoteHash; rename and delete.
TEST_F(FtpTransportServers, ProftpdMlsdAndHash) {
  auto server = testsupport::ProftpdServer::Start(FtpTls::Explicit);
  server->PutFile("pub/a.txt", "hello");
  server->PutFile("pub/sub/b.txt", "");
  Use(*server, FtpTls::Explicit);
  Make();
  ASSERT_TRUE(t->Connect()) << LogText() << server->LogText();
  EXPECT_EQ(t->ChangeDirectory("/pub"), 1) << LogText();
  ASSERT_TRUE(t->ListDirectory("", "", true)) << LogText();
  EXPECT_FALSE(LoggedContaining("Trying to use LIST"));
  ASSERT_EQ(t->GetListingCount(), 2) << LogText();
  for (int i = 0; i < 2; ++i) {
    if (t->ListingItemName(i) == "a.txt") {
      EXPECT_FALSE(t->ListingItemIsDir(i));
      EXPECT_EQ(t->ListingItemSize(i), 5);
      const auto mtime = std::filesystem::last_write_time(server->root() / "pub/a.txt");
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(mtime).time_since_epoch())
              .count();
      EXPECT_EQ(t->ListingItemTime(i), platform::DateTime::FromTimeT(static_cast<time_t>(seconds)));
      EXPECT_EQ(t->ListingItemPermissions(i).substr(0, 1), "-");
    } else {
      EXPECT_EQ(t->ListingItemName(i), "sub");
      EXPECT_TRUE(t->ListingItemIsDir(i));
    }
  }
  EXPECT_EQ(t->GetRemoteHash("/pub/a.txt", "XMD5"), "250 5D41402ABC4B2A76B9719D911017C592") << LogText();
  // proftpd insists on TLS session reuse too: transfers one after another.
  const std::string bytes = Pattern(5000, 3);
  testsupport::WriteFile(local / "p.bin", bytes);
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(t->UploadFile(Local("p.bin"), "/pub/p" + std::to_string(i) + ".bin", false, 0), 0)
        << LogText() << server->LogText();
  }
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(t->DownloadFile("/pub/p" + std::to_string(i) + ".bin", Local("q.bin"), false), 0)
        << LogText() << server->LogText();
    EXPECT_EQ(testsupport::ReadFile(local / "q.bin"), bytes);
    t->DeleteFile("/pub/p" + std::to_string(i) + ".bin");
  }
  EXPECT_EQ(t->Rename("/pub/a.txt", "/pub/c.txt"), 0);
  EXPECT_TRUE(std::filesystem::exists(server->root() / "pub/c.txt"));
  t->DeleteFile("/pub/c.txt");
  EXPECT_FALSE(std::filesystem::exists(server->root() / "pub/c.txt"));
}

// Whether a file may be written is asked without changing it: a file the user may write keeps its
// bytes, its time (set in the past, so that a touch would show) and its inode; a read-only one in a
// folder the user may write is refused; a file gone meanwhile is no refusal. The session goes on.
// vsftpd, proftpd and pure-ftpd.
TEST_F(FtpTransportServers, MayWriteFileChangesNothing) {
  auto vsftpd = testsupport::VsftpdServer::Start(FtpTls::None);
  auto proftpd = testsupport::ProftpdServer::Start(FtpTls::None);
  auto pureftpd = testsupport::PureFtpdServer::Start(FtpTls::None);
  using Answer = TBaseTransport::WriteAnswer;
  const std::pair<const testsupport::FtpServer*, const char*> servers[] = {
      {vsftpd.get(), "vsftpd"}, {proftpd.get(), "proftpd"}, {pureftpd.get(), "pure-ftpd"}};
  for (const auto& [server, name] : servers) {
    SCOPED_TRACE(name);
    server->PutFile("w/open.bin", "yesterday's copy");
    server->PutFile("w/ro.bin", "read only");
    const std::filesystem::path open = server->root() / "w/open.bin";
    const std::filesystem::path read_only = server->root() / "w/ro.bin";
    chmod(read_only.c_str(), 0444);
    const timespec past[2] = {{1678406400, 0}, {1678406400, 0}};
    utimensat(AT_FDCWD, open.c_str(), past, 0);
    utimensat(AT_FDCWD, read_only.c_str(), past, 0);
    struct stat before {};
    stat(open.c_str(), &before);
    Use(*server, FtpTls::None);
    Make();
    ASSERT_TRUE(t->Connect()) << LogText();
    EXPECT_EQ(t->MayWriteFile("/w/open.bin"), Answer::kWritable) << LogText();
    log.clear();
    EXPECT_EQ(t->MayWriteFile("/w/ro.bin"), Answer::kRefused) << LogText();
    EXPECT_FALSE(LoggedContaining("[Error]")) << LogText();  // an answer, not a failure
    EXPECT_TRUE(t->connected) << LogText();
    for (const std::filesystem::path& file : {open, read_only}) {
      struct stat after {};
      ASSERT_EQ(stat(file.c_str(), &after), 0) << LogText();
      EXPECT_EQ(after.st_mtim.tv_sec, 1678406400) << file << LogText();
      EXPECT_EQ(after.st_mtim.tv_nsec, 0) << file << LogText();
    }
    struct stat after {};
    stat(open.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << LogText();
    EXPECT_EQ(testsupport::ReadFile(open), "yesterday's copy");
    EXPECT_EQ(testsupport::ReadFile(read_only), "read only");
    EXPECT_EQ(t->MayWriteFile("/w/gone.bin"), Answer::kWritable) << LogText();
    EXPECT_TRUE(t->ListDirectory("/w", "", false)) << LogText();
    chmod(read_only.c_str(), 0644);
  }
}

// Symbolic links on real servers take their target's kind: a link to a file is that file (with
// the target's size), a link to a folder is a folder, a link to nothing is of unknown kind.
TEST_F(FtpTransportServers, LinksByTheirTargetOnRealServers) {
  struct Server {
    const char* name;
    std::function<std::unique_ptr<testsupport::FtpServer>()> start;
    std::string command;
    bool mlsd;
  };
  const Server servers[] = {
      {"vsftpd LIST", [] { return testsupport::VsftpdServer::Start(FtpTls::None); }, "LIST", false},
      {"proftpd MLSD", [] { return testsupport::ProftpdServer::Start(FtpTls::None); }, "", true},
      {"pure-ftpd LIST -la", [] { return testsupport::PureFtpdServer::Start(FtpTls::None); }, "LIST -la", false},
  };
  for (const Server& s : servers) {
    SCOPED_TRACE(s.name);
    auto server = s.start();
    ASSERT_TRUE(server);
    server->PutFile("ln/target.txt", "1234567");
    server->PutFile("ln/dir/inside.txt", "x");
    std::filesystem::create_symlink("target.txt", server->root() / "ln/to-file");
    std::filesystem::create_directory_symlink("dir", server->root() / "ln/to-dir");
    std::filesystem::create_symlink("nowhere", server->root() / "ln/dangling");
    Use(*server, FtpTls::None);
    Make();
    ASSERT_TRUE(t->Connect()) << LogText() << server->LogText();
    ASSERT_EQ(t->ChangeDirectory("/ln"), 1) << LogText();
    ASSERT_TRUE(t->ListDirectory("", s.command, s.mlsd)) << LogText();
    std::map<std::string, int> index;
    for (int i = 0; i < t->GetListingCount(); ++i) index[t->ListingItemName(i)] = i;
    ASSERT_TRUE(index.count("to-file") && index.count("to-dir")) << LogText();
    EXPECT_FALSE(t->ListingItemIsDir(index["to-file"])) << LogText();
    EXPECT_FALSE(t->ListingItemKindUnknown(index["to-file"])) << LogText();
    EXPECT_EQ(t->ListingItemSize(index["to-file"]), 7) << LogText();
    EXPECT_TRUE(t->ListingItemIsDir(index["to-dir"])) << LogText();
    if (index.count("dangling")) {  // some servers leave a link to nothing out
      EXPECT_FALSE(t->ListingItemIsDir(index["dangling"])) << LogText();
      EXPECT_TRUE(t->ListingItemKindUnknown(index["dangling"])) << LogText();
    }
    // The listed folder is the working folder again.
    EXPECT_EQ(t->SendCommand("PWD"), 257);
    EXPECT_NE(t->GetLastReplyText().find("\"/ln\""), std::string::npos) << LogText();
  }
}

// pure-ftpd (explicit FTPS): its LIST output parses; folders are created on demand; uploads end
// cleanly (no wait for a close_notify that does not come).
TEST_F(FtpTransportServers, PureFtpdListAndFolders) {
  auto server = testsupport::PureFtpdServer::Start(FtpTls::Explicit);
  server->PutFile("d/x.bin", std::string(1234, 'x'));
  Use(*server, FtpTls::Explicit);
  Make();
  ASSERT_TRUE(t->Connect()) << LogText() << server->LogText();
  EXPECT_EQ(t->ChangeDirectory("/d"), 1);
  ASSERT_TRUE(t->ListDirectory("", "LIST -la", false)) << LogText();
  ASSERT_EQ(t->GetListingCount(), 1) << LogText();
  EXPECT_EQ(t->ListingItemName(0), "x.bin");
  EXPECT_EQ(t->ListingItemSize(0), 1234);
  EXPECT_EQ(t->ForceDirectories("/", "/n1/n2/f.txt"), 1) << LogText();
  EXPECT_TRUE(std::filesystem::is_directory(server->root() / "n1/n2"));
  testsupport::WriteFile(local / "u.txt", "upload");
  // A wait for the close_notify would last the session's whole time-out, each time: the uploads
  // end only if nothing waits for it.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(t->UploadFile(Local("u.txt"), "/n1/n2/u" + std::to_string(i) + ".txt", false, 0), 0) << LogText();
  }
  EXPECT_EQ(testsupport::ReadFile(server->root() / "n1/n2/u4.txt"), "upload");
}

// Control and data connections through SOCKS5 (with user and password) and HTTP CONNECT (with
// Basic authentication); the proxy password never reaches the log.
TEST_F(FtpTransportServers, ThroughProxies) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::Explicit);
  server->PutFile("p.txt", "through the proxy");
  auto socks = testsupport::SocksProxy::Start(testsupport::ProxyAuth::UserPassword);
  auto http = testsupport::HttpProxy::Start(testsupport::ProxyAuth::UserPassword);
  for (int kind : {2, 3}) {
    SCOPED_TRACE(kind == 2 ? "SOCKS5" : "HTTP CONNECT");
    Use(*server, FtpTls::Explicit);
    profile.server_passive = false;  // a proxy forces passive mode
    profile.proxy_used_type = kind;
    if (kind == 2) {
      profile.proxy_socks_ip = "127.0.0.1";
      profile.proxy_socks_port = socks->port();
      profile.proxy_socks_ver = 0;
      profile.socks_proxy_auth_need = true;
      profile.proxy_socks_user_name = socks->user();
      profile.proxy_socks_user_password = socks->password();
    } else {
      profile.proxy_http_ip = "127.0.0.1";
      profile.proxy_http_port = http->port();
      profile.http_proxy_auth_need = true;
      profile.proxy_http_user_name = http->user();
      profile.proxy_http_user_password = http->password();
    }
    Make();
    ASSERT_TRUE(t->Connect()) << LogText() << (kind == 2 ? socks->LogText() : http->LogText());
    EXPECT_EQ(t->DownloadFile("/p.txt", Local("p.txt"), false), 0) << LogText();
    EXPECT_EQ(testsupport::ReadFile(local / "p.txt"), "through the proxy");
    EXPECT_FALSE(LoggedContaining(kind == 2 ? socks->password() : http->password()));
  }
  // Wrong proxy credentials: a clear failure.
  profile.proxy_http_user_password = "wrong";
  Make();
  EXPECT_FALSE(t->Connect());
  EXPECT_TRUE(LoggedContaining(" [Error] HTTP proxy refused the tunnel: HTTP/1."));
}

// A local file that cannot take the data (a full disk; here the process's file size limit, as
// devices are never opened) fails the download with its line, and leaves the session in step:
// found after the transfer ended (a small file), or in the middle of one (the transfer is cut short
// on this side and the server's reply to it read). The next download goes on the same session.
TEST_F(FtpTransportServers, FullLocalDiskFailsTheDownloadOnly) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::None);
  const std::string big = Pattern(8 * 1024 * 1024 + 3, 5);
  server->PutFile("small.bin", "small");
  server->PutFile("big.bin", big);
  Use(*server, FtpTls::None);
  Make();
  ASSERT_TRUE(t->Connect()) << LogText();
  t->SetTransferType(true);
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  for (const std::string name : {"small.bin", "big.bin"}) {
    SCOPED_TRACE(name);
    log.clear();
    const struct rlimit full { name == "small.bin" ? 3u : 1u << 20, limit.rlim_max };
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const int result = t->DownloadFile("/" + name, Local("full-" + name), false);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(LoggedContaining(" [Error] Cannot write " + Local("full-" + name) + ": File too large")) << LogText();
    EXPECT_TRUE(t->connected) << LogText();
  }
  std::signal(SIGXFSZ, oldHandler);
  t->transfer_broken = false;
  ASSERT_EQ(t->DownloadFile("/big.bin", Local("big.bin"), false), 0) << LogText();
  EXPECT_TRUE(testsupport::ReadFile(local / "big.bin") == big);
}

// Each failure says why, as a person needs to be told: a refused login, no server, a file the
// server's user may not read or a folder it may not write, a local file that cannot be read or
// written. A local file that cannot be opened leaves the session as it was.
TEST_F(FtpTransportServers, FailuresSayWhy) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::None);
  server->PutFile("locked.txt", "secret");
  server->PutFile("ro/keep.txt", "keep");
  std::filesystem::permissions(server->root() / "locked.txt", std::filesystem::perms::none);
  std::filesystem::permissions(server->root() / "ro",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto expect = [this](TransportFailureKind kind, const std::string& detail) {
    EXPECT_EQ(t->last_failure.kind, kind) << LogText();
    EXPECT_NE(t->last_failure.detail.find(detail), std::string::npos) << t->last_failure.detail;
  };
  Use(*server, FtpTls::None);
  profile.server_user_password = "wrong";
  Make();
  EXPECT_FALSE(t->Connect());
  expect(TransportFailureKind::kLoginRefused, "530");
  Use(*server, FtpTls::None);
  profile.server_port = testsupport::FreePort();  // nobody listens
  Make();
  EXPECT_FALSE(t->Connect());
  expect(TransportFailureKind::kUnreachable, "");

  Use(*server, FtpTls::None);
  Make();
  ASSERT_TRUE(t->Connect()) << LogText();
  EXPECT_EQ(t->last_failure.kind, TransportFailureKind::kNone);
  EXPECT_NE(t->DownloadFile("/locked.txt", Local("locked.txt"), false), 0);
  expect(TransportFailureKind::kPermission, "550");
  ASSERT_TRUE(t->connected || t->Reconnect()) << LogText();
  testsupport::WriteFile(local / "new.txt", "new");
  EXPECT_NE(t->UploadFile(Local("new.txt"), "/ro/new.txt", false, 0), 0);
  expect(TransportFailureKind::kPermission, "553");
  ASSERT_TRUE(t->connected || t->Reconnect()) << LogText();
  EXPECT_NE(t->UploadFile(Local("missing.txt"), "/missing.txt", false, 0), 0);
  expect(TransportFailureKind::kLocalFile, "missing.txt");
  EXPECT_TRUE(t->connected);
  EXPECT_NE(t->DownloadFile("/ro/keep.txt", "/dev/full", false), 0);
  expect(TransportFailureKind::kLocalFile, "/dev/full");
  std::filesystem::permissions(server->root() / "ro", std::filesystem::perms::owner_all);
}

// Text (ASCII) transfers against proftpd, which sends and takes lines as CR LF: a download gives
// the local LF line ends, an upload gives the server the local file's bytes (a CR before a line's
// LF is data, and a lone CR too). proftpd sends a line that ends in CR LF on its disk as one line
// end, so such a file comes down with LF. Large files cross the transfers' block ends, where a CR
// may wait for the LF of the next block.
TEST_F(FtpTransportServers, TextTransfersConvertLineEnds) {
  auto server = testsupport::ProftpdServer::Start(FtpTls::None);
  std::string many_lf, many_crlf;
  for (int i = 0; i < 40000; ++i) {
    const std::string line = "line " + std::to_string(i) + (i % 7 == 0 ? "\r" : "") + " of text";
    many_lf += line + "\n";
    many_crlf += line + "\r\n";
  }
  struct Case {
    const char* name;
    std::string local;       // uploaded: the server's file is these bytes
    std::string server;      // downloaded: the local file is `local` again...
    std::string downloaded;  // ...or these bytes, where proftpd sends CR LF for its CR LF
  };
  const Case cases[] = {
      {"lf.txt", "one\ntwo\n\nlast", "one\ntwo\n\nlast", "one\ntwo\n\nlast"},
      {"crlf.txt", "one\r\ntwo\r\n", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"lone-cr.txt", "one\rtwo\nend\r", "one\rtwo\nend\r", "one\rtwo\nend\r"},
      {"many-lf.txt", many_lf, many_lf, many_lf},
      {"many-crlf.txt", many_crlf, many_crlf, many_lf},
  };
  Use(*server, FtpTls::None);
  Make();
  ASSERT_TRUE(t->Connect()) << LogText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(local / c.name, c.local);
    t->SetTransferType(false);
    ASSERT_EQ(t->UploadFile(Local(c.name), std::string("/") + c.name, false, 0), 0) << LogText();
    EXPECT_TRUE(testsupport::ReadFile(server->root() / c.name) == c.server)
        << testsupport::ReadFile(server->root() / c.name).substr(0, 40);
    t->SetTransferType(false);
    const std::string back = std::string("back-") + c.name;
    ASSERT_EQ(t->DownloadFile(std::string("/") + c.name, Local(back), false), 0) << LogText();
    EXPECT_TRUE(testsupport::ReadFile(local / back) == c.downloaded)
        << testsupport::ReadFile(local / back).substr(0, 40);
  }
}

// A text transfer of a file that is not 8-bit text goes byte for byte, with a line that says so,
// both ways: against vsftpd (which stores and sends text transfers as they come) and proftpd
// (which converts line ends). Malayalam lines in UTF-16 hold the bytes CR LF inside their
// characters, and LF as half of one: converting line ends would change them. A short file is told
// by all its bytes, a long one by its first bytes (its download is stopped and fetched again). An
// 8-bit text file still goes as text after them. A download judges the file's first bytes, not
// the wire's: a NUL byte among the file's first 8 KiB comes later on proftpd's wire, behind the CR
// it sends before each LF.
TEST_F(FtpTransportServers, TextTransfersKeepFilesThatAreNotEightBitText) {
  const std::string ka_lf_le("\x15\x0D\x0A\x00", 4);  // U+0D15 then LF, UTF-16 LE
  const std::string uu_lf_be("\x0D\x0A\x00\x0A", 4);  // U+0D0A then LF, UTF-16 BE
  std::string long_be = "\xFE\xFF";
  while (long_be.size() < 256 * 1024) long_be += uu_lf_be;
  std::string lines_then_nul;
  while (lines_then_nul.size() < 6000) lines_then_nul += "a\n";  // 9000 bytes on proftpd's wire
  lines_then_nul += std::string("\0 and a CR LF that is data\r\n", 28);
  struct Case {
    const char* name;
    std::string local;
    bool binary;
  };
  const Case cases[] = {
      {"utf16le.txt", "\xFF\xFE" + ka_lf_le + ka_lf_le, true},
      {"utf16be-long.txt", long_be, true},
      {"utf16le-no-mark.txt", ka_lf_le + ka_lf_le, true},
      {"nul-after-lines.txt", lines_then_nul, true},
      {"plain.txt", "one\ntwo\n", false},
  };
  struct Server {
    std::unique_ptr<testsupport::FtpServer> server;
    std::string plain_there;  // the server's copy of plain.txt
  };
  Server servers[] = {{testsupport::VsftpdServer::Start(FtpTls::None), "one\r\ntwo\r\n"},
                      {testsupport::ProftpdServer::Start(FtpTls::None), "one\ntwo\n"}};
  for (const Server& s : servers) {
    Use(*s.server, FtpTls::None);
    Make();
    ASSERT_TRUE(t->Connect()) << LogText();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      testsupport::WriteFile(local / c.name, c.local);
      t->SetTransferType(false);
      ASSERT_EQ(t->UploadFile(Local(c.name), std::string("/") + c.name, false, 0), 0) << LogText();
      EXPECT_TRUE(testsupport::ReadFile(s.server->root() / c.name) == (c.binary ? c.local : s.plain_there));
      EXPECT_EQ(t->went_as_binary, c.binary);
      EXPECT_EQ(LoggedContaining(" File " + Local(c.name) + " is not 8-bit text"), c.binary) << LogText();
      t->SetTransferType(false);
      const std::string back = std::string("back-") + c.name;
      ASSERT_EQ(t->DownloadFile(std::string("/") + c.name, Local(back), false), 0) << LogText();
      EXPECT_TRUE(testsupport::ReadFile(local / back) == c.local);
      EXPECT_EQ(t->went_as_binary, c.binary);
      EXPECT_EQ(LoggedContaining(" File /" + std::string(c.name) + " is not 8-bit text"), c.binary) << LogText();
    }
    t->Disconnect();
  }
}

// A text download is never continued: its local bytes are no offset on the server (here the local
// file is even the beginning of the server's, which a continuation would seem to extend). The
// local file it would continue is kept as it is, and nothing is fetched. Against servers that
// answer SIZE in text mode (vsftpd, the scripted server), so that the size never ends it first.
TEST_F(FtpTransportServers, TextDownloadIsNeverContinued) {
  auto vsftpd = testsupport::VsftpdServer::Start(FtpTls::None);
  FakeFtpServer scripted;
  const std::string server_copy = "one\ntwo\nthree\n";
  vsftpd->PutFile("notes.txt", server_copy);
  scripted.files["/notes.txt"] = server_copy;
  for (const bool real : {true, false}) {
    SCOPED_TRACE(real ? "vsftpd" : "scripted");
    if (real) {
      Use(*vsftpd, FtpTls::None);
    } else {
      profile.server_ip = "127.0.0.1";
      profile.server_port = scripted.port();
      profile.server_user_name = "bob";
      profile.server_user_password = "pw";
    }
    profile.detailed_log = true;
    Make();
    ASSERT_TRUE(t->Connect()) << LogText();
    t->SetTransferType(false);
    ASSERT_EQ(t->SendCommand("SIZE /notes.txt"), 213) << LogText();  // the size is there to be had
    testsupport::WriteFile(local / "notes.txt", "one\n");
    EXPECT_EQ(t->DownloadFile("/notes.txt", Local("notes.txt"), true), TBaseTransport::kNothingToContinue) << LogText();
    EXPECT_EQ(testsupport::ReadFile(local / "notes.txt"), "one\n");
    EXPECT_FALSE(LoggedContaining("RETR")) << LogText();
    t->Disconnect();
  }
  for (const std::string& command : scripted.Transcript()) EXPECT_NE(command.rfind("RETR", 0), 0u) << command;
}

// AbortTransfer from another thread ends a running download at once; the transport reports a
// broken transfer and a lost session, and reconnects.
TEST_F(FtpTransportServers, AbortMidTransfer) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::Explicit);
  server->PutFile("big.bin", std::string(64 * 1024 * 1024, 'b'));
  Use(*server, FtpTls::Explicit);
  Make();
  ASSERT_TRUE(t->Connect()) << LogText();
  std::atomic<bool> progressed{false};
  t->transfer_size = 64 * 1024 * 1024;
  t->on_progress = [&](int32_t) { progressed = true; };
  std::thread aborter([&] {
    testsupport::WaitUntil([&] { return t->transferred != 0; });
    t->AbortTransfer();
  });
  EXPECT_EQ(t->DownloadFile("/big.bin", Local("big.bin"), false), -1);
  aborter.join();
  EXPECT_TRUE(t->transfer_broken);
  EXPECT_FALSE(t->connected);
  EXPECT_TRUE(Logged(" [Error] Operation aborted")) << LogText();
  EXPECT_LT(std::filesystem::file_size(local / "big.bin"), 64u * 1024 * 1024);
  EXPECT_TRUE(t->Reconnect());
  // Resume the rest: the final bytes equal the source.
  t->transfer_broken = false;
  EXPECT_EQ(t->DownloadFile("/big.bin", Local("big.bin"), true), 0) << LogText();
  EXPECT_EQ(std::filesystem::file_size(local / "big.bin"), 64u * 1024 * 1024);
  EXPECT_TRUE(LoggedContaining(" => REST "));
}

}  // namespace
