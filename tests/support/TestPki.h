#pragma once
// A certificate authority and certificates made once per test process with the openssl command, in a
// throw-away folder that goes when the process ends. All keys are RSA 2048; files are PEM unless named .p12.
//
//   const auto& pki = testsupport::TestPki::Get();
//   curl --cacert pki.caCert ...            servers present pki.serverCert (localhost, 127.0.0.1)
//
// Refusal tests: selfSignedCert (right names, no CA) and wrongHostCert (CA-signed, for another host)
// share serverKey. Client-certificate tests: clientCert/clientKey, signed by the same CA.
#include <filesystem>
#include <string>

namespace testsupport {

// Which certificate a TLS test server presents.
enum class ServerCert { Trusted, SelfSigned, WrongHost };

struct TestPki {
  static const TestPki& Get();  // throws std::runtime_error when openssl fails

  std::filesystem::path dir;
  std::filesystem::path caCert, caKey;
  std::filesystem::path serverCert, serverKey;  // CN=localhost, SAN DNS:localhost + IP:127.0.0.1
  std::filesystem::path selfSignedCert;         // same names, self-signed, key serverKey
  std::filesystem::path wrongHostCert;          // CA-signed for DNS:wrong-host.invalid only, key serverKey
  std::filesystem::path clientCert, clientKey;  // clientAuth, CN=quillbeck-test-client; key unencrypted
  std::filesystem::path clientPem;              // clientCert followed by clientKey
  std::filesystem::path clientEncryptedKey;     // the client key, PKCS#8 encrypted with clientKeyPassphrase
  std::filesystem::path clientEncryptedPem;     // clientCert followed by clientEncryptedKey
  std::filesystem::path clientP12;              // cert + key (+ CA), protected by clientP12Password
  std::string clientKeyPassphrase;
  std::string clientP12Password;

  const std::filesystem::path& ServerCertFile(ServerCert which) const;  // all of them go with serverKey
};

}  // namespace testsupport
