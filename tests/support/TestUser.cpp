#include "tests/support/TestUser.h"

#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/AtomicFile.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {
namespace fs = std::filesystem;
namespace {

constexpr const char* kName = "quiltest";
// The account is real and has a login shell, so its password is never a text written in the
// source: it is made at random on the first run and kept where only root can read it.
constexpr const char* kSecretFolder = "/var/lib/quillbeck-test";
constexpr const char* kSecretFile = "/var/lib/quillbeck-test/test-user-password";

void Must(const std::vector<std::string>& argv, const std::string& input = "") {
  RunOptions options;
  options.input = input;
  auto r = RunCommand(argv, options);
  if (r.exitCode != 0) throw std::runtime_error("test user: " + argv[0] + " failed: " + r.output);
}

bool PasswordMatches(const char* name, const char* password) {
  spwd* sp = getspnam(name);
  if (!sp || !sp->sp_pwdp) return false;
  crypt_data data{};
  const char* hashed = crypt_r(password, sp->sp_pwdp, &data);
  return hashed && std::string(hashed) == sp->sp_pwdp;
}

std::string RandomPassword() {
  std::random_device random;  // the kernel's random source
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string password;
  for (int i = 0; i < 24; ++i) password += kDigits[random() % (sizeof kDigits - 1)];
  return password;
}

// The stored password, or a new one stored now. Call with the system lock held.
std::string MachinePassword() {
  std::string password = ReadFile(kSecretFile);
  if (password.size() >= 16) return password;
  password = RandomPassword();
  std::error_code ec;
  fs::create_directories(kSecretFolder, ec);
  chmod(kSecretFolder, 0700);
  std::string error;
  if (!platform::WriteFileAtomic(kSecretFile, password, &error, 0600))
    throw std::runtime_error("test user: cannot store its password: " + error);
  return password;
}

// Serialises changes to the system's files with other test processes (useradd/chpasswd fail when
// /etc/passwd is locked; two writers of one PAM file would race).
struct SystemLock {
  SystemLock() {
    fd = open("/tmp/quillbeck-test-user.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) throw std::runtime_error("test user: cannot take the lock file");
  }
  ~SystemLock() { close(fd); }
  int fd;
};

SystemUser Make() {
  if (geteuid() != 0) throw std::runtime_error("the test servers need root (they create a test user and chroot)");
  SystemLock lock;
  const std::string password = MachinePassword();

  fs::path home = fs::temp_directory_path() / "quillbeck-test-home" / kName;
  if (!getpwnam(kName)) {
    Must({"useradd", "-M", "-U", "-d", home.string(), "-s", "/bin/bash", "-c", "Quillbeck test user", kName});
  }
  if (!PasswordMatches(kName, password.c_str())) Must({"chpasswd"}, std::string(kName) + ":" + password + "\n");
  passwd* pw = getpwnam(kName);
  if (!pw) throw std::runtime_error("test user: not found after useradd");
  SystemUser u{kName, password, pw->pw_uid, pw->pw_gid, pw->pw_dir};
  fs::create_directories(u.home);
  chmod(u.home.parent_path().c_str(), 0755);
  if (chown(u.home.c_str(), u.uid, u.gid) != 0 || chmod(u.home.c_str(), 0755) != 0)
    throw std::runtime_error("test user: cannot prepare " + u.home.string());
  return u;
}

}  // namespace

const SystemUser& TestUser() {
  static std::once_flag once;
  static SystemUser user;
  std::call_once(once, [] { user = Make(); });
  return user;
}

void EnsurePamService(const std::string& service, const std::string& text) {
  fs::path file = fs::path("/etc/pam.d") / service;
  if (ReadFile(file) == text) return;
  SystemLock lock;
  if (ReadFile(file) == text) return;
  fs::path temp = file.string() + ".quiltest-new";
  WriteFile(temp, text);
  chmod(temp.c_str(), 0644);
  fs::rename(temp, file);
}

void GiveToTestUser(const fs::path& dir) {
  const auto& u = TestUser();
  fs::create_directories(dir);
  if (chown(dir.c_str(), u.uid, u.gid) != 0 || chmod(dir.c_str(), 0755) != 0)
    throw std::runtime_error("cannot give " + dir.string() + " to " + u.name);
}

}  // namespace testsupport

namespace testsupport {
std::string TestUserPasswordHash() {
  crypt_data data{};
  // A fixed salt is fine for a throw-away test account; SHA-512 keeps logins fast (argon2 costs seconds).
  const char* hashed = crypt_r(TestUser().password.c_str(), "$6$quillbecktest$", &data);
  if (!hashed || hashed[0] == '*') throw std::runtime_error("crypt failed for the test user's password");
  return hashed;
}
void RunAsUser(uid_t uid, gid_t gid, const std::function<bool()>& step) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("RunAsUser: fork failed");
  if (child == 0) {
    const bool ok =
        setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0 && step();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("RunAsUser: the step as uid " + std::to_string(uid) + " failed");
}

}  // namespace testsupport
