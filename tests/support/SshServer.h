#pragma once
// OpenSSH sshd on 127.0.0.1 for SFTP integration tests, in its own throw-away folder; the destructor
// stops it with its session processes. Start() throws std::runtime_error with sshd's log on failure.
//
//   auto ssh = testsupport::SshServer::Start();
//   ssh->port(), ssh->user(), ssh->password()   password and keyboard-interactive (PAM) logins
//   ssh->clientKey()                            unencrypted ed25519 key (OpenSSH format), authorised
//   ssh->encryptedClientKey() + clientKeyPassphrase()   the same, pass-phrase protected, authorised too
//   ssh->knownHosts()                           "[127.0.0.1]:PORT <type> <key>" for every host key
//   ssh->hostKeys()                             type, base64 blob, "SHA256:..." and MD5 fingerprints
//   ssh->root()                                 where SFTP sessions start (owned by the user); put and
//                                               inspect files here. Absolute paths work as usual.
// The user is TestUser(), a real system account; its home is not root().
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ServerFixture.h"

namespace testsupport {

struct SshOptions {
  bool password = true;
  bool publicKey = true;
  bool keyboardInteractive = true;
  std::string banner;  // sent before authentication (sshd's Banner) when not empty
};

struct SshHostKey {
  std::string type;    // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
  std::string base64;  // the key blob as in known_hosts
  std::string sha256;  // "SHA256:<base64 without padding>", as ssh-keygen -l prints it
  std::string md5;     // "xx:xx:...", lower-case hex
  std::filesystem::path publicKeyFile;
};

class SshServer : public ServerFixture {
 public:
  static std::unique_ptr<SshServer> Start(const SshOptions& options = {});

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path knownHosts() const { return dir() / "known_hosts"; }
  const std::vector<SshHostKey>& hostKeys() const;
  std::filesystem::path clientKey() const;  // public half: clientKey() + ".pub"
  std::filesystem::path encryptedClientKey() const;
  std::string clientKeyPassphrase() const;
  // Writes root()/relativePath and gives it (and new folders) to the user.
  void PutFile(const std::string& relativePath, const std::string& bytes) const;

 private:
  explicit SshServer(const SshOptions& options);
  int port_ = 0;
  std::string user_, password_;
  std::filesystem::path root_;
};

}  // namespace testsupport
