// vsftpd fixture in each mode, driven by curl: download a file the test put in root(), upload one
// and find it in root(). A failure here means the fixture is broken, not our FTP client.
#include <gtest/gtest.h>

#include "tests/support/FtpServers.h"
#include "tests/support/TestPki.h"

namespace testsupport {
namespace {

// The first loop runs a download and an upload against a new server for each TLS mode. The second
// starts a server per table row, always with explicit TLS, and compares whether a directory
// listing succeeds with what the row expects. The rows vary the server certificate, the demand for
// a client certificate and the extra curl options.
TEST(VsftpdSmoke, CurlDownloadsAndUploadsInEveryMode) {
  TempDir local("quilcurl");
  WriteFile(local / "up.txt", "uploaded by curl\n");
  for (FtpTls tls : {FtpTls::None, FtpTls::Explicit, FtpTls::Implicit}) {
    SCOPED_TRACE(static_cast<int>(tls));
    auto ftp = VsftpdServer::Start(tls);
    // This also creates sub on the server. The upload below goes into it without
    // --ftp-create-dirs, so it needs the directory to exist.
    ftp->PutFile("sub/hello.txt", "hello from the server\n");
    std::vector<std::string> base{"curl", "-sS", "--max-time", "20", "-u", ftp->user() + ":" + ftp->password()};
    if (tls != FtpTls::None) base.insert(base.end(), {"--cacert", ftp->caCert().string()});
    // Only explicit TLS needs this: the session starts in clear, and curl must fail if it cannot
    // be upgraded. Implicit TLS gets no flag of its own and depends on the URL from url().
    if (tls == FtpTls::Explicit) base.push_back("--ssl-reqd");

    auto get = base;
    get.push_back(ftp->url() + "sub/hello.txt");
    auto r = RunCommand(get);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
    EXPECT_EQ(r.output, "hello from the server\n");

    auto put = base;
    put.insert(put.end(), {"-T", (local / "up.txt").string(), ftp->url() + "sub/up.txt"});
    r = RunCommand(put);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
    // The file is read on the server's side, so a transfer that curl reports as done but that left
    // other content would fail here.
    EXPECT_EQ(ReadFile(ftp->root() / "sub/up.txt"), "uploaded by curl\n");
  }

  // The options for certificate tests: a client certificate demanded, and certificates curl must refuse.
  const auto& pki = TestPki::Get();
  // The first two rows differ only in extra, so the missing client certificate explains the
  // refusal. In the last two no client certificate is demanded, which leaves the server's own
  // certificate as the reason.
  struct Case {
    const char* what;
    ServerCert cert;
    bool requireClientCert;
    std::vector<std::string> extra;
    bool ok;
  } cases[] = {
      {"client certificate given", ServerCert::Trusted, true, {"--cert", pki.clientPem.string()}, true},
      {"client certificate missing", ServerCert::Trusted, true, {}, false},
      {"self-signed server", ServerCert::SelfSigned, false, {}, false},
      {"server for another host", ServerCert::WrongHost, false, {}, false},
  };
  for (const auto& c : cases) {
    FtpOptions options;
    options.tls = FtpTls::Explicit;
    options.cert = c.cert;
    options.requireClientCert = c.requireClientCert;
    auto ftp = VsftpdServer::Start(options);
    std::vector<std::string> argv{"curl",
                                  "-sS",
                                  "--max-time",
                                  "20",
                                  "--ssl-reqd",
                                  "--cacert",
                                  ftp->caCert().string(),
                                  "-u",
                                  ftp->user() + ":" + ftp->password(),
                                  ftp->url()};
    // curl accepts options after the URL, so extra can go last. An empty extra leaves the command
    // as it is.
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    auto r = RunCommand(argv);
    // Compares success with the expectation instead of a particular exit code. For "client
    // certificate missing" curl returns non-zero, which gives false and matches ok.
    EXPECT_EQ(r.exitCode == 0, c.ok) << c.what << ": " << r.output << ftp->LogText();
  }
}

}  // namespace
}  // namespace testsupport
