/*
 * Runs vsftpd, proftpd and pure-ftpd on loopback for tests, each with its login data and settings
 * generated in the fixture's own folder. The base constructor fills in the account and the root
 * folder first, because the server constructors write both into their user databases or settings.
 * Each server constructor then prepares what does not depend on a port and passes Launch a
 * callback that chooses the ports, builds the matching settings or arguments and returns the
 * command to run. Options that a server takes become template values, appended settings or
 * command-line flags.
 */
#include "tests/support/FtpServers.h"

#include <sys/stat.h>

#include <stdexcept>
#include <vector>

#include "tests/support/TestPki.h"
#include "tests/support/TestUser.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {
// Length of the passive range, used both to find free ports and to work out the last one.
constexpr int kPassivePorts = 10;
const fs::path kPeers = "/opt/quillbeck-peers/usr";  // proftpd and pure-ftpd, unpacked by scripts/setup.sh

// Extra environment for the server process: a zone of "Europe/Berlin" gives the single entry
// "TZ=Europe/Berlin", while an empty zone gives no entry at all rather than an empty TZ, which
// would mean UTC.
std::vector<std::string> ZoneEnv(const FtpOptions& options) {
  if (options.zone.empty()) return {};
  return {"TZ=" + options.zone};
}
}  // namespace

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

// Explicit TLS keeps the "ftp" scheme, since such a session starts in plain text and is upgraded
// by AUTH TLS. Only implicit TLS, encrypted from the first byte, gets "ftps".
std::string FtpServer::url() const {
  return std::string(options_.tls == FtpTls::Implicit ? "ftps" : "ftp") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

// Returning early leaves both bounds at 0. The proftpd and pure-ftpd constructors test for that 0
// and leave their port setting out; vsftpd is given the zeros, which it takes as no limit.
void FtpServer::ChoosePassivePorts() {
  if (options_.passivePortsAnywhere) return;
  pasvMin_ = FreePortRange(kPassivePorts);
  // Both ends belong to the range, hence the minus one: ten ports from 40000 end at 40009.
  pasvMax_ = pasvMin_ + kPassivePorts - 1;
}

void FtpServer::PutFile(const std::string& relativePath, const std::string& bytes) const {
  WriteOwnedFile(root_, relativePath, bytes, uid_, gid_);
}

// ---- vsftpd ----

std::unique_ptr<VsftpdServer> VsftpdServer::Start(FtpTls tls) {
  FtpOptions options;
  options.tls = tls;
  return Start(options);
}

std::unique_ptr<VsftpdServer> VsftpdServer::Start(const FtpOptions& options) {
  // The constructor is private, so std::make_unique could not call it. It also does the launching,
  // so a failed start throws here and no half-started object is returned.
  return std::unique_ptr<VsftpdServer>(new VsftpdServer(options));
}

VsftpdServer::VsftpdServer(const FtpOptions& options) : FtpServer("vsftpd", options) {
  const auto& pki = TestPki::Get();
  fs::path empty = dir() / "empty";  // root-owned, not writable: vsftpd's secure_chroot_dir
  fs::create_directories(empty);
  // The mode given at creation is subject to the umask; with 0002 the folder would end up
  // group-writable. chmod sets it exactly.
  chmod(empty.c_str(), 0755);
  // This name must equal PAM_SERVICE below, since vsftpd looks up its login rules under it.
  EnsurePamService("quiltest-vsftpd", RenderTemplate("pam-vsftpd", {}));
  // Ports are chosen inside the callback together with the file that names them, so each call
  // writes a configuration that fits its own ports.
  Launch([&] {
    port_ = FreePort();
    ChoosePassivePorts();
    fs::path conf = dir() / "vsftpd.conf", log = dir() / "vsftpd.log", startup = dir() / "startup.log";
    std::map<std::string, std::string> v{{"PORT", std::to_string(port_)},
                                         {"ROOT", root_.string()},
                                         {"EMPTY", empty.string()},
                                         {"PASV_MIN", std::to_string(pasvMin_)},
                                         {"PASV_MAX", std::to_string(pasvMax_)},
                                         {"LOG", log.string()},
                                         {"PAM_SERVICE", "quiltest-vsftpd"},
                                         {"CERT", pki.ServerCertFile(options_.cert).string()},
                                         {"KEY", pki.serverKey.string()},
                                         {"CA", pki.caCert.string()}};
    std::string text = RenderTemplate("vsftpd.conf", v);
    // Implicit TLS needs this fragment as well as the implicit_ssl line after it; the fragments
    // share one value map.
    if (options_.tls != FtpTls::None) text += RenderTemplate("vsftpd-tls.conf", v);
    if (options_.tls == FtpTls::Implicit) text += "implicit_ssl=YES\n";
    if (options_.requireClientCert) text += RenderTemplate("vsftpd-clientcert.conf", v);
    // All refusals go into one setting, so they are collected before being joined: refuseMdtm with
    // refusedCommands {"DELE"} gives "cmds_denied=MDTM,DELE". With nothing to refuse, no line is
    // written.
    std::vector<std::string> denied;
    if (options_.refuseMdtm) denied.push_back("MDTM");
    if (options_.refuseSize) denied.push_back("SIZE");
    denied.insert(denied.end(), options_.refusedCommands.begin(), options_.refusedCommands.end());
    for (std::size_t i = 0; i < denied.size(); ++i) text += (i == 0 ? "cmds_denied=" : ",") + denied[i];
    if (!denied.empty()) text += "\n";
    if (options_.localTime) text += "use_localtime=YES\n";
    if (options_.hideDotFiles) text += "hide_file={.*}\n";
    WriteFile(conf, text);
    chmod(conf.c_str(), 0600);  // vsftpd insists on a config owned by the user running it
    // vsftpd reports start-up errors ("500 OOPS: ...") on fd 0, hence stdinIsLog.
    return LaunchPlan{{{"/usr/sbin/vsftpd", conf.string()}, startup, true, ZoneEnv(options_)}, {port_}, {log}};
  });
}

// ---- proftpd ----

std::unique_ptr<ProftpdServer> ProftpdServer::Start(FtpTls tls) {
  FtpOptions options;
  options.tls = tls;
  return Start(options);
}

std::unique_ptr<ProftpdServer> ProftpdServer::Start(const FtpOptions& options) {
  return std::unique_ptr<ProftpdServer>(new ProftpdServer(options));
}

ProftpdServer::ProftpdServer(const FtpOptions& options) : FtpServer("proftpd", options) {
  const auto& pki = TestPki::Get();
  // A virtual user with the test user's name, password and uid, at home in root().
  WriteFile(dir() / "ftpd.passwd", user_ + ":" + TestUserPasswordHash() + ":" + std::to_string(uid_) + ":" +
                                       std::to_string(gid_) + "::" + root_.string() + ":/bin/false\n");
  // Gives the test user's numeric group a name in proftpd's own group file, without touching the
  // system's groups.
  WriteFile(dir() / "ftpd.group", "quiltest:x:" + std::to_string(gid_) + ":\n");
  // The file holds a password hash, so only its owner may read it.
  chmod((dir() / "ftpd.passwd").c_str(), 0600);
  Launch([&] {
    port_ = FreePort();
    ChoosePassivePorts();
    fs::path conf = dir() / "proftpd.conf";
    // PASSIVE_PORTS and TLS_OPTIONS carry whole directives, so that an empty value drops the
    // directive altogether: a range from 40000 gives "PassivePorts 40000 40009", no range gives
    // "". TIMES_GMT is the inverse of localTime.
    std::map<std::string, std::string> v{
        {"PORT", std::to_string(port_)},
        {"DIR", dir().string()},
        {"MODULE_PATH", (kPeers / "lib/proftpd").string()},
        {"PASSIVE_PORTS",
         pasvMin_ == 0 ? "" : "PassivePorts " + std::to_string(pasvMin_) + " " + std::to_string(pasvMax_)},
        {"CERT", pki.ServerCertFile(options_.cert).string()},
        {"KEY", pki.serverKey.string()},
        {"CA", pki.caCert.string()},
        {"VERIFY_CLIENT", options_.requireClientCert ? "on" : "off"},
        {"TLS_OPTIONS", options_.tls == FtpTls::Implicit ? "TLSOptions UseImplicitSSL" : ""},
        {"TIMES_GMT", options_.localTime ? "off" : "on"},
        {"ALLOW_OVERWRITE", options_.allowOverwrite ? "on" : "off"}};
    std::string text = RenderTemplate("proftpd.conf", v);
    if (options_.tls != FtpTls::None) text += RenderTemplate("proftpd-tls.conf", v);
    WriteFile(conf, text);
    // -n keeps proftpd in the foreground, so the process launched stays the server instead of
    // forking away from the fixture.
    return LaunchPlan{{{(kPeers / "sbin/proftpd").string(), "-n", "-q", "-c", conf.string()},
                       dir() / "startup.log",
                       false,
                       ZoneEnv(options_)},
                      {port_},
                      {dir() / "system.log", dir() / "tls.log"}};
  });
}

// ---- pure-ftpd ----

std::unique_ptr<PureFtpdServer> PureFtpdServer::Start(FtpTls tls) {
  FtpOptions options;
  options.tls = tls;
  return Start(options);
}

// Unsupported options are refused before the constructor runs, so nothing has been written or
// launched when this throws. The overload taking only a TLS mode passes through here too.
std::unique_ptr<PureFtpdServer> PureFtpdServer::Start(const FtpOptions& options) {
  if (options.tls == FtpTls::Implicit) throw std::runtime_error("pure-ftpd has no implicit TLS mode");
  if (options.requireClientCert) throw std::runtime_error("the pure-ftpd fixture does not check client certificates");
  return std::unique_ptr<PureFtpdServer>(new PureFtpdServer(options));
}

PureFtpdServer::PureFtpdServer(const FtpOptions& options) : FtpServer("pure-ftpd", options) {
  const auto& pki = TestPki::Get();
  // A puredb virtual user written directly: "pure-pw useradd" would hash with argon2 (seconds per login).
  fs::path passwd = dir() / "pureftpd.passwd", pdb = dir() / "pureftpd.pdb";
  // The "/./" after the home folder marks where pure-ftpd confines the user, and the twelve colons
  // leave the optional limit fields empty.
  WriteFile(passwd, user_ + ":" + TestUserPasswordHash() + ":" + std::to_string(uid_) + ":" + std::to_string(gid_) +
                        "::" + root_.string() + "/./" + std::string(12, ':') + "\n");
  chmod(passwd.c_str(), 0600);
  // The server is pointed at the compiled database, not at the text file, so a later change to the
  // text has no effect until mkdb runs again.
  auto mkdb = RunCommand({(kPeers / "bin/pure-pw").string(), "mkdb", pdb.string(), "-f", passwd.string()});
  if (mkdb.exitCode != 0) throw std::runtime_error("pure-pw mkdb failed: " + mkdb.output);
  Launch([&] {
    port_ = FreePort();
    ChoosePassivePorts();
    // pure-ftpd is set up by arguments alone, with no configuration file. -S sets the listening
    // address and port, and -P the address announced in passive replies.
    std::vector<std::string> argv{(kPeers / "sbin/pure-ftpd").string(),
                                  "-S",
                                  "127.0.0.1," + std::to_string(port_),
                                  "-l",
                                  "puredb:" + pdb.string(),
                                  "-E",
                                  "-A",
                                  "-4",
                                  "-H",
                                  "-D",  // no anonymous, chroot, IPv4, no DNS, list dot files
                                  "-P",
                                  "127.0.0.1",
                                  "-g",
                                  (dir() / "pure-ftpd.pid").string(),
                                  "-O",
                                  "clf:" + (dir() / "xfer.log").string()};
    if (options_.autoRename) argv.push_back("-r");
    // A range from 40000 becomes "-p 40000:40009"; without a range the flag is left out.
    if (pasvMin_ != 0) argv.insert(argv.end(), {"-p", std::to_string(pasvMin_) + ":" + std::to_string(pasvMax_)});
    // Implicit needs no branch, as Start has already refused it. -2 takes the certificate and key
    // as one comma-separated argument.
    if (options_.tls == FtpTls::Explicit)  // -Y 3: TLS required on control and data
      argv.insert(argv.end(),
                  {"-Y", "3", "-2", pki.ServerCertFile(options_.cert).string() + "," + pki.serverKey.string()});
    return LaunchPlan{{argv, dir() / "pure-ftpd.log", false, {}}, {port_}, {dir() / "xfer.log"}};
  });
}

}  // namespace testsupport
