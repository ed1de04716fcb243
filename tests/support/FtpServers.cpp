#include "tests/support/FtpServers.h"

#include <sys/stat.h>

#include <stdexcept>

#include "tests/support/TestPki.h"
#include "tests/support/TestUser.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {
constexpr int kPassivePorts = 10;
}

FtpServer::FtpServer(const std::string& name, const FtpOptions& options) : ServerFixture(name), options_(options) {
  const auto& u = TestUser();
  user_ = u.name;
  password_ = u.password;
  uid_ = u.uid;
  gid_ = u.gid;
  root_ = dir() / "root";
  GiveToTestUser(root_);
}

fs::path FtpServer::caCert() const { return TestPki::Get().caCert; }

fs::path FtpServer::CertFile() const {
  const auto& pki = TestPki::Get();
  switch (options_.cert) {
    case ServerCert::SelfSigned: return pki.selfSignedCert;
    case ServerCert::WrongHost: return pki.wrongHostCert;
    case ServerCert::Trusted: break;
  }
  return pki.serverCert;
}

std::string FtpServer::url() const {
  return std::string(options_.tls == FtpTls::Implicit ? "ftps" : "ftp") + "://127.0.0.1:" + std::to_string(port_) +
         "/";
}

void FtpServer::PutFile(const std::string& relativePath, const std::string& bytes) const {
  WriteOwnedFile(root_, relativePath, bytes, uid_, gid_);
}

// ---- vsftpd ----

std::unique_ptr<VsftpdServer> VsftpdServer::Start(FtpTls tls) { FtpOptions options;
  options.tls = tls;
  return Start(options); }

std::unique_ptr<VsftpdServer> VsftpdServer::Start(const FtpOptions& options) {
  return std::unique_ptr<VsftpdServer>(new VsftpdServer(options));
}

VsftpdServer::VsftpdServer(const FtpOptions& options) : FtpServer("vsftpd", options) {
  const auto& pki = TestPki::Get();
  fs::path empty = dir() / "empty";  // root-owned, not writable: vsftpd's secure_chroot_dir
  fs::create_directories(empty);
  chmod(empty.c_str(), 0755);
  Launch([&] {
    port_ = FreePort();
    pasvMin_ = FreePortRange(kPassivePorts);
    pasvMax_ = pasvMin_ + kPassivePorts - 1;
    fs::path conf = dir() / "vsftpd.conf", log = dir() / "vsftpd.log", startup = dir() / "startup.log";
    std::map<std::string, std::string> v{{"PORT", std::to_string(port_)},
                                         {"ROOT", root_.string()},
                                         {"EMPTY", empty.string()},
                                         {"PASV_MIN", std::to_string(pasvMin_)},
                                         {"PASV_MAX", std::to_string(pasvMax_)},
                                         {"LOG", log.string()},
                                         {"CERT", CertFile().string()},
                                         {"KEY", pki.serverKey.string()},
                                         {"CA", pki.caCert.string()}};
    std::string text = RenderTemplate("vsftpd.conf", v);
    if (options_.tls != FtpTls::None) text += RenderTemplate("vsftpd-tls.conf", v);
    if (options_.tls == FtpTls::Implicit) text += "implicit_ssl=YES\n";
    if (options_.requireClientCert) text += RenderTemplate("vsftpd-clientcert.conf", v);
    WriteFile(conf, text);
    chmod(conf.c_str(), 0600);  // vsftpd insists on a config owned by the user running it
    // vsftpd reports start-up errors ("500 OOPS: ...") on fd 0, hence stdinIsLog.
    return LaunchPlan{{{"/usr/sbin/vsftpd", conf.string()}, startup, true, {}}, {port_}, {log}};
  });
}

}  // namespace testsupport
