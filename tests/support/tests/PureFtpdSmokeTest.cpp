// pure-ftpd fixture driven by curl, plain and with explicit TLS: download, upload, and a TLS server
// that turns away a cleartext login.
#include <gtest/gtest.h>

#include "tests/support/FtpServers.h"

namespace testsupport {
namespace {

// Each round starts its own server, then downloads a file placed there and uploads a local one
// with the same base options. In the TLS round a login without TLS is tried first, and only then
// are the TLS options added to that base.
TEST(PureFtpdSmoke, CurlTransfersPlainAndWithTls) {
  TempDir local("quilcurl");
  WriteFile(local / "up.txt", "uploaded by curl\n");
  for (FtpTls tls : {FtpTls::None, FtpTls::Explicit}) {
    SCOPED_TRACE(static_cast<int>(tls));
    auto ftp = PureFtpdServer::Start(tls);
    ftp->PutFile("hello.txt", "hello from pure-ftpd\n");
    std::vector<std::string> base{"curl", "-sS", "--max-time", "20", "-u", ftp->user() + ":" + ftp->password()};
    if (tls == FtpTls::Explicit) {
      // Copied before --ssl-reqd is added. User, password and file are right, so a failure here
      // comes from the missing TLS.
      auto cleartext = base;
      cleartext.push_back(ftp->url() + "hello.txt");
      EXPECT_NE(RunCommand(cleartext).exitCode, 0) << "cleartext login accepted";
      base.insert(base.end(), {"--ssl-reqd", "--cacert", ftp->caCert().string()});
    }
    auto get = base;
    get.push_back(ftp->url() + "hello.txt");
    auto r = RunCommand(get);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
    EXPECT_EQ(r.output, "hello from pure-ftpd\n");
    auto put = base;
    put.insert(put.end(), {"-T", (local / "up.txt").string(), ftp->url() + "up.txt"});
    r = RunCommand(put);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
    // Reads the upload from the server's directory, so the check does not rely on curl's exit code
    // alone.
    EXPECT_EQ(ReadFile(ftp->root() / "up.txt"), "uploaded by curl\n");
  }
}

}  // namespace
}  // namespace testsupport
