#pragma once
// Real FTP servers on 127.0.0.1 for integration tests. Each Start() returns a running server in its
// own throw-away folder, or throws std::runtime_error with the server's log; the destructor stops it.
//
//   auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::Explicit);
//   ftp->port(), ftp->user(), ftp->password()       log in with these
//   ftp->root()                                     the user's "/" on disk: inspect files directly
//   ftp->PutFile("sub/a.txt", "bytes")              create a file the FTP user owns
//   ftp->caCert()                                   trust anchor for the TLS modes (TestPki)
//
// vsftpd:    plain, explicit (AUTH TLS) and implicit FTPS; TLS logins and data are required and data
//            connections must reuse the control connection's TLS session (require_ssl_reuse=YES).
//            No MLSD. System user TestUser(). Passive ports: passivePorts().
// proftpd:   MLSD/MLST, mod_digest (HASH, XMD5, XCRC, XSHA1/256/512, MD5), mod_tls explicit or
//            implicit with TLS required; proftpd too requires TLS session reuse on data connections.
//            Virtual user (same name and password, TestUser()'s uid).
// pure-ftpd: plain or explicit TLS (control and data must be protected); no implicit mode and no
//            session-reuse requirement. MLSD. Virtual user as for proftpd. A wrong password costs
//            about 3 s (built into pure-ftpd); vsftpd and proftpd refuse at once.
// Options.cert picks the server's certificate for refusal tests (self-signed, wrong host);
// Options.requireClientCert makes the server demand a client certificate signed by the test CA.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ServerFixture.h"
#include "tests/support/TestPki.h"

namespace testsupport {

enum class FtpTls { None, Explicit, Implicit };

struct FtpOptions {
  FtpTls tls = FtpTls::None;
  ServerCert cert = ServerCert::Trusted;
  bool requireClientCert = false;  // vsftpd and proftpd
  bool refuseMdtm = false;         // vsftpd: MDTM is refused ("550 Permission denied."), as a server may be set up
  bool refuseSize = false;         // vsftpd: SIZE is refused the same way
  // vsftpd: more commands refused the same way (cmds_denied), e.g. "APPE", "DELE", "RNFR".
  std::vector<std::string> refusedCommands;
  // vsftpd: names beginning with "." are left out of every listing (hide_file), yet reachable by name.
  bool hideDotFiles = false;
  // proftpd: AllowOverwrite; off (proftpd's own default) refuses to replace a file, by STOR or rename.
  bool allowOverwrite = true;
  // pure-ftpd: -r, an upload over an existing file goes under a new name ("name.1") instead.
  bool autoRename = false;
  // The server process's zone (TZ, e.g. "Europe/Berlin"); "" keeps the test process's.
  std::string zone;
  // vsftpd: listing and MDTM times on the server's local clock (use_localtime=YES, as Debian ships
  // it) rather than in UTC; proftpd: listing times on the local clock (TimesGMT off).
  bool localTime = false;
  // Passive ports wherever the system gives them (as these servers do by default) instead of a
  // small range. Thousands of data connections in a minute, as benchmarks make, would leave
  // hundreds of TIME_WAIT sockets on each port of a small range, and each listen on one of them
  // looks through them all: every later data connection pays for the earlier ones.
  bool passivePortsAnywhere = false;
};

class FtpServer : public ServerFixture {
 public:
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::filesystem::path& root() const { return root_; }
  FtpTls tls() const { return options_.tls; }
  std::filesystem::path caCert() const;
  // The server's range of passive ports; {0, 0} where the system gives them (passivePortsAnywhere).
  std::pair<int, int> passivePorts() const { return {pasvMin_, pasvMax_}; }
  // "ftp://127.0.0.1:PORT/" ("ftps://" for implicit TLS), as curl wants it.
  std::string url() const;
  // Writes root()/relativePath and gives it (and new folders) to the FTP user.
  void PutFile(const std::string& relativePath, const std::string& bytes) const;

 protected:
  FtpServer(const std::string& name, const FtpOptions& options);
  // Picks the range of passive ports for a start (none where passivePortsAnywhere).
  void ChoosePassivePorts();

  FtpOptions options_;
  int port_ = 0;
  int pasvMin_ = 0, pasvMax_ = 0;
  std::string user_, password_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::filesystem::path root_;
};

class VsftpdServer : public FtpServer {
 public:
  static std::unique_ptr<VsftpdServer> Start(FtpTls tls = FtpTls::None);
  static std::unique_ptr<VsftpdServer> Start(const FtpOptions& options);

 private:
  explicit VsftpdServer(const FtpOptions& options);
};

class ProftpdServer : public FtpServer {
 public:
  static std::unique_ptr<ProftpdServer> Start(FtpTls tls = FtpTls::None);
  static std::unique_ptr<ProftpdServer> Start(const FtpOptions& options);

 private:
  explicit ProftpdServer(const FtpOptions& options);
};

class PureFtpdServer : public FtpServer {
 public:
  static std::unique_ptr<PureFtpdServer> Start(FtpTls tls = FtpTls::None);  // Implicit throws
  static std::unique_ptr<PureFtpdServer> Start(const FtpOptions& options);

 private:
  explicit PureFtpdServer(const FtpOptions& options);
};

}  // namespace testsupport
