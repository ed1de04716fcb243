// FtpClient against real vsftpd on loopback: plain FTP, explicit and implicit FTPS with data
// connections that must resume the control connection's TLS session, certificates, active mode
// and abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "net/FtpClient.h"
#include "net/NetError.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TestPki.h"

namespace {

using testsupport::FtpTls;

std::string Download(net::FtpClient& ftp, const std::string& path, int64_t offset = 0) {
  std::string bytes;
  ftp.Retrieve(
      path, offset, [&](const char* p, size_t n) { bytes.append(p, n); }, nullptr);
  return bytes;
}

void Upload(net::FtpClient& ftp, const std::string& path, const std::string& bytes, int64_t offset = 0,
            bool append = false) {
  size_t at = static_cast<size_t>(offset);
  ftp.Store(
      path, offset, append,
      [&](char* out, size_t size) {
        const size_t n = std::min(size, bytes.size() - at);
        memcpy(out, bytes.data() + at, n);
        at += n;
        return n;
      },
      nullptr);
}

std::shared_ptr<net::TlsContext> TrustingTestCa(const testsupport::FtpServer& server) {
  net::TlsConfig config;
  config.ca_file = server.caCert().string();
  return std::make_shared<net::TlsContext>(config);
}

void Configure(net::FtpClient& ftp, const testsupport::FtpServer& server, FtpTls tls) {
  auto& s = ftp.settings();
  s.host = server.host();
  s.port = static_cast<uint16_t>(server.port());
  s.user = server.user();
  s.password = server.password();
  s.timeouts = {5000, 10000};
  s.security = tls == FtpTls::None       ? net::FtpSecurity::None
               : tls == FtpTls::Explicit ? net::FtpSecurity::Explicit
                                         : net::FtpSecurity::Implicit;
  if (tls != FtpTls::None) s.tls = TrustingTestCa(server);
}

std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

// The whole command set on plain FTP: folders, transfers with resume and append, rename, size,
// listing, delete; the password never reaches the command hook.
TEST(FtpClientVsftpd, PlainSession) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::None);
  server->PutFile("in/hello.txt", "hello world");
  net::FtpClient ftp;
  Configure(ftp, *server, FtpTls::None);
  std::vector<std::string> commands;
  ftp.on_command = [&](const std::string& l) { commands.push_back(l); };
  ftp.Open();
  ftp.Login();
  EXPECT_TRUE(ftp.rest_supported());
  EXPECT_EQ(ftp.Pwd(), "/");
  ftp.SetType(net::FtpType::Binary);
  EXPECT_EQ(Download(ftp, "/in/hello.txt"), "hello world");
  EXPECT_EQ(Download(ftp, "/in/hello.txt", 6), "world");
  ftp.MakeDir("/out");
  ftp.Cwd("/out");
  EXPECT_EQ(ftp.Pwd(), "/out");
  const std::string data = Pattern(3 * 1024 * 1024 + 17, 'a');
  Upload(ftp, "big.bin", data.substr(0, 1000));
  Upload(ftp, "big.bin", data, 1000);  // REST 1000 + STOR
  EXPECT_EQ(testsupport::ReadFile(server->root() / "out/big.bin"), data);
  EXPECT_EQ(ftp.Size("big.bin"), static_cast<int64_t>(data.size()));
  Upload(ftp, "log.txt", "one\n");
  Upload(ftp, "log.txt", "two\n", 0, true);  // APPE
  EXPECT_EQ(testsupport::ReadFile(server->root() / "out/log.txt"), "one\ntwo\n");
  ftp.Rename("log.txt", "renamed.txt");
  auto lines = ftp.List("LIST -la");
  bool found = false;
  for (const auto& l : lines) found |= l.find("renamed.txt") != std::string::npos;
  EXPECT_TRUE(found);
  try {
    ftp.Cwd("/no/such/folder");
    FAIL();
  } catch (const net::ReplyError& e) {
    EXPECT_EQ(e.code(), 550);
  }
  EXPECT_TRUE(ftp.is_open());  // a refusal keeps the session
  // A file that is not there: EPSV and RETR go in one write, the refusal is RETR's, and the next
  // command gets its own answer.
  ASSERT_TRUE(ftp.SendsAhead());
  try {
    Download(ftp, "/in/none.txt");
    FAIL();
  } catch (const net::ReplyError& e) {
    EXPECT_EQ(e.code(), 550);
  }
  EXPECT_TRUE(ftp.is_open());
  EXPECT_TRUE(ftp.SendsAhead());
  EXPECT_EQ(ftp.Pwd(), "/out");
  ftp.Delete("renamed.txt");
  ftp.Delete("big.bin");
  ftp.Cwd("/");
  ftp.RemoveDir("/out");
  EXPECT_FALSE(std::filesystem::exists(server->root() / "out"));
  for (const auto& c : commands) EXPECT_EQ(c.find(server->password()), std::string::npos) << c;
  EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS *hidden*"), commands.end());
}

// Twenty uploads and twenty downloads in a row over explicit and implicit FTPS, on a server that
// refuses data connections which do not resume the control connection's TLS session.
TEST(FtpClientVsftpd, TlsSessionReuseTransferAfterTransfer) {
  for (FtpTls tls : {FtpTls::Explicit, FtpTls::Implicit}) {
    SCOPED_TRACE(tls == FtpTls::Explicit ? "explicit" : "implicit");
    auto server = testsupport::VsftpdServer::Start(tls);
    net::FtpClient ftp;
    Configure(ftp, *server, tls);
    ftp.Open();
    ftp.Login();
    for (int i = 0; i < 20; ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      const std::string bytes = Pattern(1000 + i * 4099, static_cast<char>('A' + i));
      ASSERT_NO_THROW(Upload(ftp, name, bytes)) << server->LogText();
      EXPECT_TRUE(ftp.last_data_session_reused());
      ASSERT_NO_THROW(EXPECT_EQ(Download(ftp, name), bytes)) << server->LogText();
      EXPECT_TRUE(ftp.last_data_session_reused());
    }
    // A listing is a data connection too.
    EXPECT_EQ(ftp.List("LIST").size(), 20u);
  }
}

// The test CA's certificate is accepted; a self-signed one, or one for another host, is refused
// by the default decision (verification against the trust store and the host name).
TEST(FtpClientVsftpd, CertificateChecks) {
  struct Row {
    testsupport::ServerCert cert;
    bool accepted;
  } rows[] = {{testsupport::ServerCert::Trusted, true},
              {testsupport::ServerCert::SelfSigned, false},
              {testsupport::ServerCert::WrongHost, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.cert));
    testsupport::FtpOptions options;
    options.tls = FtpTls::Explicit;
    options.cert = row.cert;
    auto server = testsupport::VsftpdServer::Start(options);
    net::FtpClient ftp;
    Configure(ftp, *server, FtpTls::Explicit);
    if (row.accepted) {
      EXPECT_NO_THROW(ftp.Open());
      EXPECT_EQ(ftp.server_certificate().validity, net::CertificateValidity::Ok);
    } else {
      EXPECT_THROW(ftp.Open(), net::NetError);
      EXPECT_FALSE(ftp.is_open());
    }
  }
}

// Active mode: the server connects back to us (PORT before each transfer), and no passive command
// goes, not even sent ahead with a download.
TEST(FtpClientVsftpd, ActiveMode) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::None);
  server->PutFile("a.txt", "active bytes");
  net::FtpClient ftp;
  Configure(ftp, *server, FtpTls::None);
  ftp.settings().passive = false;
  std::vector<std::string> commands;
  ftp.on_command = [&](const std::string& l) { commands.push_back(l); };
  ftp.Open();
  ftp.Login();
  EXPECT_EQ(Download(ftp, "a.txt"), "active bytes");
  Upload(ftp, "b.txt", "back");
  EXPECT_EQ(testsupport::ReadFile(server->root() / "b.txt"), "back");
  std::vector<std::string> data_commands;  // the verbs that open and use data connections
  for (const std::string& c : commands) {
    const std::string verb = c.substr(0, c.find(' '));
    if (verb == "PORT" || verb == "EPRT" || verb == "EPSV" || verb == "PASV" || verb == "RETR" || verb == "STOR")
      data_commands.push_back(verb);
  }
  EXPECT_EQ(data_commands, (std::vector<std::string>{"PORT", "RETR", "PORT", "STOR"}));
}

// A question asked before a download is answered before the server reads the file, in each way
// the data connection opens: with its EPSV, to the port opened ahead after the last download, and
// alone in active mode. It goes with that download only; a refused question or file keeps the
// dialogue in step.
TEST(FtpClientVsftpd, QuestionBeforeATransferIsAnsweredFirst) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::None);
  server->PutFile("a.txt", "first");
  server->PutFile("b.txt", "second");
  // Times the server tells to the second, apart from anything this run does to the files.
  const auto day = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 40);
  std::filesystem::last_write_time(server->root() / "a.txt", day);
  std::filesystem::last_write_time(server->root() / "b.txt", day - std::chrono::hours(1));
  struct Case {
    bool passive;
    std::string way;
  };
  for (const Case& c : {Case{true, "EPSV with the transfer, then the port opened ahead"}, Case{false, "active"}}) {
    SCOPED_TRACE(c.way);
    net::FtpClient ftp;
    Configure(ftp, *server, FtpTls::None);
    ftp.settings().passive = c.passive;
    std::vector<std::string> commands;
    ftp.on_command = [&](const std::string& l) { commands.push_back(l); };
    ftp.Open();
    ftp.Login();
    ftp.SetType(net::FtpType::Binary);
    const std::string told_a = ftp.SendCommand("MDTM /a.txt").last_line();
    const std::string told_b = ftp.SendCommand("MDTM /b.txt").last_line();
    ASSERT_NE(told_a, told_b);
    for (int round = 0; round < 2; ++round) {  // the second download of each pair goes to the port opened ahead
      for (const std::string name : {"a.txt", "b.txt"}) {
        commands.clear();
        ftp.AskBeforeNextTransfer("MDTM /" + name);
        EXPECT_EQ(Download(ftp, "/" + name), name == "a.txt" ? "first" : "second");
        ASSERT_TRUE(ftp.answer_before_transfer().has_value());
        EXPECT_EQ(ftp.answer_before_transfer()->last_line(), name == "a.txt" ? told_a : told_b);
        const auto question = std::find(commands.begin(), commands.end(), "MDTM /" + name);
        const auto transfer = std::find(commands.begin(), commands.end(), "RETR /" + name);
        ASSERT_NE(question, commands.end());
        EXPECT_LT(question, transfer);
      }
    }
    // The next download asks nothing.
    commands.clear();
    EXPECT_EQ(Download(ftp, "/a.txt"), "first");
    EXPECT_FALSE(ftp.answer_before_transfer().has_value());
    for (const std::string& line : commands) EXPECT_NE(line.rfind("MDTM", 0), 0u) << line;
    // A file that is not there: both refused, in their order, and the session goes on.
    ftp.AskBeforeNextTransfer("MDTM /none.txt");
    try {
      Download(ftp, "/none.txt");
      ADD_FAILURE() << "a missing file was downloaded";
    } catch (const net::ReplyError& e) {
      EXPECT_EQ(e.code(), 550);
    }
    ASSERT_TRUE(ftp.answer_before_transfer().has_value());
    EXPECT_EQ(ftp.answer_before_transfer()->code, 550);
    EXPECT_EQ(ftp.Pwd(), "/");
    EXPECT_EQ(Download(ftp, "/b.txt"), "second");
  }
}

// Abort from another thread ends a running download at once; the session is closed and can be
// opened again.
TEST(FtpClientVsftpd, AbortFromAnotherThread) {
  auto server = testsupport::VsftpdServer::Start(FtpTls::Explicit);
  server->PutFile("large.bin", std::string(64 * 1024 * 1024, 'x'));
  net::FtpClient ftp;
  Configure(ftp, *server, FtpTls::Explicit);
  ftp.Open();
  ftp.Login();
  std::atomic<bool> started{false};
  std::thread aborter([&] {
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ftp.Abort();
  });
  int64_t received = 0;
  try {
    ftp.Retrieve(
        "large.bin", 0,
        [&](const char*, size_t n) {
          received += static_cast<int64_t>(n);
          started = true;
          // Slow consumer, so the abort lands in the middle of the transfer.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        nullptr);
    FAIL() << "not aborted";
  } catch (const net::NetError& e) {
    EXPECT_EQ(e.kind(), net::NetErrorKind::Aborted) << e.what();
  }
  aborter.join();
  EXPECT_LT(received, 64 * 1024 * 1024);
  EXPECT_FALSE(ftp.is_open());
  ftp.Open();
  ftp.Login();
  EXPECT_EQ(ftp.Pwd(), "/");
}

}  // namespace
