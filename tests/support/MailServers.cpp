/*
 * Starts real mail servers for tests and gives access to their mail. Each constructor writes the
 * files its server needs below dir(), then hands Launch() a lambda that picks ports and builds the
 * command line. That lambda can run several times, once per start attempt, so whatever depends on
 * a port is made inside it and the rest before it. On the SMTP side mail is read back from files
 * in mailDir(); on the POP3 side it is put straight into the Maildir, without a network delivery.
 */
#include "tests/support/MailServers.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/TestPki.h"
#include "tests/support/TestUser.h"

namespace testsupport {
namespace fs = std::filesystem;

// ---- SMTP (aiosmtpd) ----

std::unique_ptr<SmtpServer> SmtpServer::Start(const SmtpOptions& options) {
  return std::unique_ptr<SmtpServer>(new SmtpServer(options));
}

fs::path SmtpServer::caCert() const { return TestPki::Get().caCert; }

SmtpServer::SmtpServer(const SmtpOptions& options) : ServerFixture("aiosmtpd") {
  const auto& pki = TestPki::Get();
  fs::path passwordFile = dir() / "password";
  // Passing the password in a file keeps it out of the argument list, which StartServer() quotes
  // in its exception text.
  WriteFile(passwordFile, password_ + "\n");
  chmod(passwordFile.c_str(), 0600);
  Launch([&] {
    port_ = FreePort();
    // 0 stands for "no SMTPS port"; the argument and the port to wait for below both depend on it.
    smtpsPort_ = options.implicitTlsPort ? FreePort() : 0;
    // Debian's python3-aiosmtpd is only on the system interpreter (python3 on PATH may be another one).
    std::vector<std::string> argv{"/usr/bin/python3",
                                  (fs::path(QUIL_TEST_SERVERS_DIR) / "smtp_sink.py").string(),
                                  "--port",
                                  std::to_string(port_),
                                  "--cert",
                                  pki.ServerCertFile(options.cert).string(),
                                  "--key",
                                  pki.serverKey.string(),
                                  "--maildir",
                                  mailDir().string(),
                                  "--user",
                                  user_,
                                  "--password-file",
                                  passwordFile.string()};
    // Launch() returns only once all of these ports are listening, so the SMTPS port may be listed
    // only when the script is told to open it; otherwise the start would wait in vain and fail.
    std::vector<int> ports{port_};
    if (smtpsPort_) {
      argv.insert(argv.end(), {"--smtps-port", std::to_string(smtpsPort_)});
      ports.push_back(smtpsPort_);
    }
    if (options.requireStartTls) argv.push_back("--require-starttls");
    if (options.authRequired) argv.push_back("--auth-required");
    if (!options.offerTls) argv.push_back("--no-tls");
    if (options.offerNtlm) argv.push_back("--ntlm");
    // The environment entry keeps Python from writing bytecode caches beside the modules it
    // imports.
    return LaunchPlan{{argv, dir() / "aiosmtpd.log", false, {"PYTHONDONTWRITEBYTECODE=1"}}, ports, {}};
  });
}

std::vector<ReceivedMail> SmtpServer::Messages() const {
  std::vector<fs::path> envs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(mailDir(), ec))
    if (e.path().extension() == ".env") envs.push_back(e.path());
  // Directory iteration has no defined order; arrival order comes from sorting the file names.
  std::sort(envs.begin(), envs.end());
  std::vector<ReceivedMail> mails;
  for (const auto& env : envs) {
    ReceivedMail m;
    std::istringstream lines(ReadFile(env));
    for (std::string line; std::getline(lines, line);) {
      auto space = line.find(' ');
      // Splits at the first space only, so a value may contain more of them: "tls yes" gives "tls"
      // and "yes". A line without a space becomes a key with an empty value.
      std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "mail_from")
        m.mailFrom = value;
      else if (key == "rcpt_to")
        m.rcptTo.push_back(value);
      else if (key == "auth_user")
        m.authUser = value;
      else if (key == "tls")
        m.tls = value == "yes";
    }
    // replace_extension() changes the path in place, so it gets a copy: a.env becomes a.eml.
    fs::path eml = env;
    m.content = ReadFile(eml.replace_extension(".eml"));
    mails.push_back(std::move(m));
  }
  return mails;
}

std::vector<ReceivedMail> SmtpServer::WaitForMessages(size_t count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto mails = Messages();
    // The mailbox is read before the clock, so even a zero timeout looks once. On time-out the
    // result is shorter than `count`, which callers have to check.
    if (mails.size() >= count || std::chrono::steady_clock::now() >= deadline) return mails;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// ---- POP3 (dovecot) ----

std::unique_ptr<Pop3Server> Pop3Server::Start() { return std::unique_ptr<Pop3Server>(new Pop3Server()); }

fs::path Pop3Server::caCert() const { return TestPki::Get().caCert; }

Pop3Server::Pop3Server() : ServerFixture("dovecot") {
  const auto& pki = TestPki::Get();
  const auto& u = TestUser();  // the mailbox belongs to the test user's uid (dovecot refuses uids below 1000)
  fs::path home = dir() / "home";
  for (const char* sub : {"", "/Maildir", "/Maildir/cur", "/Maildir/new", "/Maildir/tmp"})
    GiveToTestUser(home.string() + sub);
  for (const char* sub : {"run", "state"}) fs::create_directories(dir() / sub);
  // A passwd-like line: user, password, uid, gid, an empty field, home, then empty fields. {PLAIN}
  // tells dovecot that the password is stored unhashed.
  WriteFile(dir() / "users", user_ + ":{PLAIN}" + password_ + ":" + std::to_string(u.uid) + ":" +
                                 std::to_string(u.gid) + "::" + home.string() + "::\n");
  // dovecot's auth process reads it as the "dovecot" user
  group* dovecot = getgrnam("dovecot");
  if (!dovecot || chown((dir() / "users").c_str(), 0, dovecot->gr_gid) != 0)
    throw std::runtime_error("no \"dovecot\" group: is dovecot-pop3d installed (scripts/setup.sh --test)?");
  // Root may write, the dovecot group may read, and others get nothing, as dir() itself is open to
  // all users.
  chmod((dir() / "users").c_str(), 0640);
  Launch([&] {
    port_ = FreePort();
    pop3sPort_ = FreePort();
    fs::path conf = dir() / "dovecot.conf";
    // Rendered on every attempt, because the ports are part of the file.
    WriteFile(conf, RenderTemplate("dovecot.conf", {{"DIR", dir().string()},
                                                    {"INSTANCE", dir().filename().string()},
                                                    {"CERT", pki.serverCert.string()},
                                                    {"KEY", pki.serverKey.string()},
                                                    {"PORT", std::to_string(port_)},
                                                    {"POP3S_PORT", std::to_string(pop3sPort_)}}));
    // -F keeps dovecot in the foreground, so the spawned pid stays the one that is checked for
    // listening sockets and later stopped.
    return LaunchPlan{{{"/usr/sbin/dovecot", "-F", "-c", conf.string()}, dir() / "startup.log", false, {}},
                      {port_, pop3sPort_},
                      {dir() / "dovecot.log"}};
  });
}

void Pop3Server::AddMessage(const std::string& message) {
  const auto& u = TestUser();
  ++delivered_;
  // The counter makes names unique within a fixture and sorts them by delivery: the first message
  // starts with 1700000001.M1P, the second with 1700000002.M2P.
  std::string name = std::to_string(1700000000 + delivered_) + ".M" + std::to_string(delivered_) + "P" +
                     std::to_string(getpid()) + ".quiltest";
  // Written under tmp/ and moved into new/, as Maildir delivery does, so dovecot never sees half a message.
  WriteOwnedFile(maildir(), "tmp/" + name, message, u.uid, u.gid);
  fs::rename(maildir() / "tmp" / name, maildir() / "new" / name);
}

}  // namespace testsupport
