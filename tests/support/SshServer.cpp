/*
 * Runs a private sshd for tests and hands out what a client needs to log in to it and check its
 * identity. One set of host and client keys is generated per test process and shared by each
 * server started in it, while every server gets its own port, configuration and known_hosts in its
 * own folder. Start() runs the constructor, which prepares the root folder, authorized_keys and
 * PAM service before it passes Launch a plan. Whatever depends on the port is made inside that
 * plan, so a repeated call gives a consistent new set.
 */
#include "tests/support/SshServer.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <mutex>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestUser.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {

std::string Base64Decode(const std::string& text) {
  std::string out(text.size(), '\0');
  // EVP_DecodeBlock returns three bytes for each four characters and counts padding as zero bytes,
  // hence the trim below: "QUI=" gives n = 3 and pad = 1, leaving the two bytes "AB".
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("bad base64 in a public key");
  size_t pad = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string Digest(const EVP_MD* md, const std::string& data) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), buf, &len, md, nullptr);
  // The digest is raw binary and may contain zero bytes, so the length has to be passed along.
  return std::string(reinterpret_cast<char*>(buf), len);
}

std::string Base64NoPad(const std::string& data) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // appends. A 32-byte SHA-256 digest needs 45 bytes here, encodes to 44 characters and ends as 43
  // once its single '=' is dropped.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string HexColons(const std::string& data) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Reading the bytes as unsigned keeps both table indexes within 0 to 15; the bytes 0x0a 0xff
  // become "0a:ff".
  for (unsigned char c : data) {
    if (!out.empty()) out += ':';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

void KeyGen(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ssh-keygen", "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = RunCommand(argv);
  if (r.exitCode != 0) throw std::runtime_error("ssh-keygen failed: " + r.output);
}

// Host and client keys, made once per test process (key generation is the slow part of starting sshd).
struct SshKeys {
  // TempDir can be neither copied nor moved, so it is held by pointer to keep SshKeys movable. The
  // key files last as long as this object.
  std::unique_ptr<TempDir> dir;
  std::vector<SshHostKey> hostKeys;
  fs::path clientKey, encryptedClientKey;
  std::string passphrase = "Ssh-Key-Phrase-1";
};

// The set is built in a local and moved into the static only when complete. If a step throws, the
// local's folder is removed and call_once stays unfinished, so the next caller tries again from
// the start.
const SshKeys& Keys() {
  static std::once_flag once;
  static SshKeys keys;
  std::call_once(once, [] {
    SshKeys k;
    k.dir = std::make_unique<TempDir>("quilsshkeys");
    // mkdtemp creates the folder with mode 0700; other accounts must be able to enter it to reach
    // the public files.
    chmod(k.dir->path().c_str(), 0755);
    for (auto [type, bits] : {std::pair{"ed25519", ""}, {"ecdsa", "256"}, {"rsa", "2048"}}) {
      fs::path file = k.dir->path() / (std::string("host_") + type);
      std::vector<std::string> args{"-t", type, "-N", "", "-f", file.string()};
      if (*bits) args.insert(args.end(), {"-b", bits});
      KeyGen(args);
      std::istringstream pub(ReadFile(file.string() + ".pub"));
      SshHostKey h;
      // A .pub line reads "type base64 comment"; extraction stops at white space, so the comment
      // is left unread.
      pub >> h.type >> h.base64;
      std::string blob = Base64Decode(h.base64);
      // Fingerprints are taken over the decoded key blob, not over its base64 text.
      h.sha256 = "SHA256:" + Base64NoPad(Digest(EVP_sha256(), blob));
      h.md5 = HexColons(Digest(EVP_md5(), blob));
      h.publicKeyFile = file.string() + ".pub";
      k.hostKeys.push_back(h);
    }
    k.clientKey = k.dir->path() / "client_ed25519";
    k.encryptedClientKey = k.dir->path() / "client_ed25519_protected";
    KeyGen({"-t", "ed25519", "-N", "", "-C", "quillbeck-test", "-f", k.clientKey.string()});
    KeyGen(
        {"-t", "ed25519", "-N", k.passphrase, "-C", "quillbeck-test-protected", "-f", k.encryptedClientKey.string()});
    keys = std::move(k);
  });
  return keys;
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace

// The constructor is private, which rules out std::make_unique.
std::unique_ptr<SshServer> SshServer::Start(const SshOptions& options) {
  return std::unique_ptr<SshServer>(new SshServer(options));
}

const std::vector<SshHostKey>& SshServer::hostKeys() const { return Keys().hostKeys; }
fs::path SshServer::clientKey() const { return Keys().clientKey; }
fs::path SshServer::encryptedClientKey() const { return Keys().encryptedClientKey; }
std::string SshServer::clientKeyPassphrase() const { return Keys().passphrase; }

void SshServer::PutFile(const std::string& relativePath, const std::string& bytes) const {
  const auto& u = TestUser();
  WriteOwnedFile(root_, relativePath, bytes, u.uid, u.gid);
}

SshServer::SshServer(const SshOptions& options) : ServerFixture("sshd") {
  const auto& u = TestUser();
  const auto& keys = Keys();
  user_ = u.name;
  password_ = u.password;
  root_ = dir() / "root";
  GiveToTestUser(root_);
  // sshd refuses to start without its privilege-separation folder; /run is not kept across boots.
  fs::create_directories("/run/sshd");
  fs::path authorized = dir() / "authorized_keys";
  // Each .pub file ends with a newline, so joining the two yields one authorised key per line.
  WriteFile(authorized,
            ReadFile(keys.clientKey.string() + ".pub") + ReadFile(keys.encryptedClientKey.string() + ".pub"));
  chmod(authorized.c_str(), 0644);  // sshd reads it as the user
  std::string hostKeyLines;
  for (const auto& h : keys.hostKeys) {
    // The private key has the same name without ".pub": host_rsa.pub leads to host_rsa.
    fs::path priv = h.publicKeyFile;
    priv.replace_extension();
    hostKeyLines += "HostKey " + priv.string() + "\n";
  }
  // sshd names its PAM service after argv[0]: started as "quiltest-sshd" it uses our service.
  EnsurePamService("quiltest-sshd", RenderTemplate("pam-sshd", {}));
  fs::path program = dir() / "quiltest-sshd";
  fs::create_symlink("/usr/sbin/sshd", program);
  std::string bannerLine;
  if (!options.banner.empty()) {
    WriteFile(dir() / "banner", options.banner);
    chmod((dir() / "banner").c_str(), 0644);
    bannerLine = "Banner " + (dir() / "banner").string();
  }
  Launch([&] {
    port_ = FreePort();
    // The log receives sshd's messages because -e sends them to stderr, and -D keeps sshd in the
    // foreground so that the launched pid remains the server's.
    fs::path conf = dir() / "sshd_config", log = dir() / "sshd.log";
    WriteFile(conf, RenderTemplate("sshd_config", {{"PORT", std::to_string(port_)},
                                                   {"HOST_KEYS", hostKeyLines},
                                                   {"PIDFILE", (dir() / "sshd.pid").string()},
                                                   {"AUTHORIZED_KEYS", authorized.string()},
                                                   {"USER", user_},
                                                   {"PUBKEY", YesNo(options.publicKey)},
                                                   {"PASSWORD", YesNo(options.password)},
                                                   {"KBDINT", YesNo(options.keyboardInteractive)},
                                                   {"BANNER", bannerLine},
                                                   {"ROOT", root_.string()}}));
    // known_hosts writes a host on a non-standard port as "[host]:port", so these lines hold only
    // for the port just chosen and are rewritten with it.
    std::string known;
    for (const auto& h : keys.hostKeys)
      known += "[127.0.0.1]:" + std::to_string(port_) + " " + h.type + " " + h.base64 + "\n";
    WriteFile(knownHosts(), known);
    // sshd re-executes itself and so must be started by absolute path.
    return LaunchPlan{{{program.string(), "-D", "-e", "-f", conf.string()}, log, false, {}}, {port_}, {}};
  });
}

}  // namespace testsupport
