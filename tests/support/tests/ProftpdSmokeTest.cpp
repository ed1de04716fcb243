// proftpd fixture driven by curl: MLSD and the mod_digest hash commands on the plain server, and a
// download and upload over explicit and implicit TLS.
#include <gtest/gtest.h>

#include "tests/support/FtpServers.h"
#include "tests/support/TestPki.h"

namespace testsupport {
namespace {

// Curl() builds the login part of a command line from the server it is given, adding the CA file
// for both TLS modes but --ssl-reqd for explicit TLS only. The test appends the operation and URL,
// runs the command and checks its output or the files under root(). A fresh server is started for
// each TLS mode and for the client certificate check.
std::vector<std::string> Curl(const FtpServer& ftp) {
  std::vector<std::string> argv{"curl", "-sS", "--max-time", "20", "-u", ftp.user() + ":" + ftp.password()};
  if (ftp.tls() != FtpTls::None) argv.insert(argv.end(), {"--cacert", ftp.caCert().string()});
  if (ftp.tls() == FtpTls::Explicit) argv.push_back("--ssl-reqd");
  return argv;
}

TEST(ProftpdSmoke, CurlListsHashesAndTransfers) {
  TempDir local("quilcurl");
  // Local upload source for both TLS rounds. It is not the up.txt on the plain server, which holds
  // "hello\n".
  WriteFile(local / "up.txt", "uploaded by curl\n");
  {
    auto ftp = ProftpdServer::Start();
    ftp->PutFile("up.txt", "hello\n");
    auto mlsd = Curl(*ftp);
    // -X replaces curl's usual listing command. In an MLSD line each fact ends with a semicolon
    // and a space precedes the name, hence the search for "; up.txt".
    mlsd.insert(mlsd.end(), {"-X", "MLSD", ftp->url()});
    auto r = RunCommand(mlsd);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
    EXPECT_NE(r.output.find("type=file;unique="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("; up.txt"), std::string::npos) << r.output;

    auto xmd5 = Curl(*ftp);
    // -Q sends XMD5 after login and before the download. Its reply shows up only in the verbose
    // trace, so -v is needed to find the MD5 of "hello\n" in the output.
    xmd5.insert(xmd5.end(), {"-v", "-Q", "XMD5 up.txt", ftp->url() + "up.txt"});
    r = RunCommand(xmd5);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
    EXPECT_NE(r.output.find("250 B1946AC92492D2347C6235B4D2611184"), std::string::npos) << r.output;
  }
  for (FtpTls tls : {FtpTls::Explicit, FtpTls::Implicit}) {
    SCOPED_TRACE(static_cast<int>(tls));
    auto ftp = ProftpdServer::Start(tls);
    ftp->PutFile("hello.txt", "hello over TLS\n");
    auto get = Curl(*ftp);
    get.push_back(ftp->url() + "hello.txt");
    auto r = RunCommand(get);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
    EXPECT_EQ(r.output, "hello over TLS\n");
    auto put = Curl(*ftp);
    // Nothing has created sub on this server, so the upload depends on --ftp-create-dirs.
    put.insert(put.end(), {"-T", (local / "up.txt").string(), ftp->url() + "sub/up.txt", "--ftp-create-dirs"});
    r = RunCommand(put);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
    EXPECT_EQ(ReadFile(ftp->root() / "sub/up.txt"), "uploaded by curl\n");
  }
  {
    FtpOptions options;
    options.tls = FtpTls::Explicit;
    options.requireClientCert = true;
    auto ftp = ProftpdServer::Start(options);
    auto list = Curl(*ftp);
    list.push_back(ftp->url());
    // This run has to come before the certificate is appended to the same list. The second run
    // then differs only in the certificate, which ties the refusal to its absence.
    EXPECT_NE(RunCommand(list).exitCode, 0) << "no client certificate, yet logged in";
    list.insert(list.end(),
                {"--cert", TestPki::Get().clientEncryptedPem.string(), "--pass", TestPki::Get().clientKeyPassphrase});
    auto r = RunCommand(list);
    EXPECT_EQ(r.exitCode, 0) << r.output << ftp->LogText();
  }
}

}  // namespace
}  // namespace testsupport
