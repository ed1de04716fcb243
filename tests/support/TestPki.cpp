/*
 * Builds a small certificate authority with the openssl command and issues from it the server and
 * client certificates that TLS tests use. The first call of Get() runs Make(), which fills in the
 * paths, writes the extension files and then runs openssl step by step; later calls return the
 * same result. The steps depend on each other: the CA pair comes first because it signs the rest,
 * and each key must exist before the certificates and bundles derived from it.
 */
#include "tests/support/TestPki.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {
namespace {

// Runs one openssl command and turns a non-zero exit into an exception that carries the command
// line and its output.
void OpenSsl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = RunCommand(argv);
  if (r.exitCode != 0) {
    std::string cmd;
    for (const auto& a : argv) cmd += a + " ";
    throw std::runtime_error("test PKI: `" + cmd + "` failed:\n" + r.output);
  }
}

std::unique_ptr<TempDir> g_dir;  // lives until the process ends

TestPki Make() {
  g_dir = std::make_unique<TempDir>("quilpki");
  chmod(g_dir->path().c_str(), 0755);
  // Captures nothing and reads g_dir, which therefore has to be set before the first use.
  auto at = [](const char* name) { return g_dir->path() / name; };
  TestPki p;
  p.dir = g_dir->path();
  p.caCert = at("ca.crt");
  p.caKey = at("ca.key");
  p.serverCert = at("server.crt");
  p.serverKey = at("server.key");
  p.selfSignedCert = at("selfsigned.crt");
  p.wrongHostCert = at("wronghost.crt");
  p.clientCert = at("client.crt");
  p.clientKey = at("client.key");
  p.clientPem = at("client.pem");
  p.clientEncryptedKey = at("client-encrypted.key");
  p.clientEncryptedPem = at("client-encrypted.pem");
  p.clientP12 = at("client.p12");
  p.clientKeyPassphrase = "Client-Key-Phrase-1";
  p.clientP12Password = "Client-P12-Secret-1";

  const std::string days = "30";
  // openssl x509 -req does not copy extensions from the request by default, so the names and
  // usages come from these files at signing time.
  WriteFile(at("server.ext"),
            "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  WriteFile(at("wronghost.ext"),
            "subjectAltName=DNS:wrong-host.invalid\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  WriteFile(at("client.ext"),
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=clientAuth\n");

  OpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-noenc", "-keyout", p.caKey, "-out", p.caCert, "-days", days,
           "-subj", "/CN=Quillbeck Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"});
  OpenSsl({"req", "-newkey", "rsa:2048", "-noenc", "-keyout", p.serverKey, "-out", at("server.csr"), "-subj",
           "/CN=localhost"});
  // Serial numbers are given by hand and must differ between certificates of this CA, since issuer
  // and serial together identify a certificate.
  OpenSsl({"x509", "-req", "-in", at("server.csr"), "-CA", p.caCert, "-CAkey", p.caKey, "-set_serial", "1001", "-out",
           p.serverCert, "-days", days, "-extfile", at("server.ext")});
  // Reuses serverKey instead of making a new key, so a server can switch certificates without
  // switching keys.
  OpenSsl({"req", "-new", "-key", p.serverKey, "-out", at("wronghost.csr"), "-subj", "/CN=wrong-host.invalid"});
  OpenSsl({"x509", "-req", "-in", at("wronghost.csr"), "-CA", p.caCert, "-CAkey", p.caKey, "-set_serial", "1002",
           "-out", p.wrongHostCert, "-days", days, "-extfile", at("wronghost.ext")});
  // With -x509 the certificate is signed by its own key, so the names match but no chain leads to
  // the test CA.
  OpenSsl({"req", "-x509", "-key", p.serverKey, "-out", p.selfSignedCert, "-days", days, "-subj", "/CN=localhost",
           "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
  OpenSsl({"req", "-newkey", "rsa:2048", "-noenc", "-keyout", p.clientKey, "-out", at("client.csr"), "-subj",
           "/CN=quillbeck-test-client"});
  OpenSsl({"x509", "-req", "-in", at("client.csr"), "-CA", p.caCert, "-CAkey", p.caKey, "-set_serial", "1003", "-out",
           p.clientCert, "-days", days, "-extfile", at("client.ext")});
  // Only the wrapping changes: it is the same key pair, so clientCert fits the encrypted copy too.
  OpenSsl({"pkcs8", "-topk8", "-in", p.clientKey, "-out", p.clientEncryptedKey, "-v2", "aes-256-cbc", "-passout",
           "pass:" + p.clientKeyPassphrase});
  OpenSsl({"pkcs12", "-export", "-in", p.clientCert, "-inkey", p.clientKey, "-certfile", p.caCert, "-name",
           "quillbeck-test-client", "-out", p.clientP12, "-passout", "pass:" + p.clientP12Password});
  WriteFile(p.clientPem, ReadFile(p.clientCert) + ReadFile(p.clientKey));
  WriteFile(p.clientEncryptedPem, ReadFile(p.clientCert) + ReadFile(p.clientEncryptedKey));
  // Both bundles include a private key, so access is limited to the owner.
  for (const auto& key : {p.clientPem, p.clientEncryptedPem}) chmod(key.c_str(), 0600);
  return p;
}

}  // namespace

const std::filesystem::path& TestPki::ServerCertFile(ServerCert which) const {
  switch (which) {
    case ServerCert::SelfSigned: return selfSignedCert;
    case ServerCert::WrongHost: return wrongHostCert;
    // Trusted leaves the switch for the final return; without a default label the compiler can
    // warn when a new enumerator is not handled.
    case ServerCert::Trusted: break;
  }
  return serverCert;
}

const TestPki& TestPki::Get() {
  static std::once_flag once;
  static TestPki pki;
  // If Make() throws, the flag stays unset and the next call starts over with a new folder, which
  // replaces the one in g_dir.
  std::call_once(once, [] { pki = Make(); });
  return pki;
}

}  // namespace testsupport
