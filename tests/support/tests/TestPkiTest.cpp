// The test PKI holds what TLS tests rely on: a server certificate valid for localhost and 127.0.0.1,
// certificates that must be refused, and client credentials in each form, each checked with openssl.
#include <gtest/gtest.h>

#include "tests/support/ServerProcess.h"
#include "tests/support/TestPki.h"

namespace testsupport {
namespace {

// Every check runs the openssl program, and OpenSsl() reduces a run to its exit code, 0 meaning
// success. The first test feeds a table of verify arguments through it. The second opens each
// client credential with its secret, tries some with a wrong one, and finally compares public keys
// as text. Both take their paths and secrets from the shared TestPki::Get().
int OpenSsl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv).exitCode;
}

TEST(TestPki, CertificatesVerifyOnlyWhereTheyShould) {
  const auto& p = TestPki::Get();
  std::string ca = p.caCert.string();
  // args goes after "verify -CAfile ca", so the certificate comes last in it, behind any options.
  // The entry for the wrong-host certificate without a host name must pass: it shows that the two
  // refusals above it are due to the name and not to the signature.
  struct Case {
    std::string what;
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {"server for localhost", {"-verify_hostname", "localhost", p.serverCert}, true},
      {"server for 127.0.0.1", {"-verify_ip", "127.0.0.1", p.serverCert}, true},
      {"server as TLS server", {"-purpose", "sslserver", p.serverCert}, true},
      {"server for another host", {"-verify_hostname", "example.org", p.serverCert}, false},
      {"wrong host for localhost", {"-verify_hostname", "localhost", p.wrongHostCert}, false},
      {"wrong host for 127.0.0.1", {"-verify_ip", "127.0.0.1", p.wrongHostCert}, false},
      {"wrong host is CA-signed", {p.wrongHostCert}, true},
      {"self-signed", {"-verify_hostname", "localhost", p.selfSignedCert}, false},
      {"client as TLS client", {"-purpose", "sslclient", p.clientCert}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"verify", "-CAfile", ca};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Any non-zero exit code counts as refused. For "server for another host" openssl fails, the
    // comparison gives false, and that equals ok.
    EXPECT_EQ(OpenSsl(args) == 0, c.ok) << c.what;
  }
}

TEST(TestPki, ClientCredentialsOpenOnlyWithTheirSecrets) {
  const auto& p = TestPki::Get();
  // The same file is read as a key here and as a certificate on the next line, so it must hold
  // both. -passin keeps openssl from asking on the terminal.
  EXPECT_EQ(OpenSsl({"pkey", "-in", p.clientPem, "-noout", "-passin", "pass:"}), 0);
  EXPECT_EQ(OpenSsl({"x509", "-in", p.clientPem, "-noout"}), 0);
  EXPECT_EQ(OpenSsl({"pkey", "-in", p.clientEncryptedKey, "-noout", "-passin", "pass:" + p.clientKeyPassphrase}), 0);
  // Without this check an unencrypted key would go unnoticed, since openssl ignores the pass
  // phrase when the key needs none.
  EXPECT_NE(OpenSsl({"pkey", "-in", p.clientEncryptedKey, "-noout", "-passin", "pass:wrong"}), 0);
  EXPECT_EQ(OpenSsl({"pkey", "-in", p.clientEncryptedPem, "-noout", "-passin", "pass:" + p.clientKeyPassphrase}), 0);
  EXPECT_EQ(OpenSsl({"pkcs12", "-in", p.clientP12, "-noout", "-passin", "pass:" + p.clientP12Password}), 0);
  EXPECT_NE(OpenSsl({"pkcs12", "-in", p.clientP12, "-noout", "-passin", "pass:wrong"}), 0);
  // the encrypted key is the client certificate's key
  auto pub = [](const std::vector<std::string>& a) {
    // Unlike OpenSsl(), this returns the printed text, because the comparison needs the key
    // itself.
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), a.begin(), a.end());
    return RunCommand(argv).output;
  };
  // Both commands print the public key in the same PEM form, so equal text means that key and
  // certificate belong together.
  EXPECT_EQ(pub({"pkey", "-in", p.clientEncryptedKey, "-pubout", "-passin", "pass:" + p.clientKeyPassphrase}),
            pub({"x509", "-in", p.clientCert, "-noout", "-pubkey"}));
}

}  // namespace
}  // namespace testsupport
