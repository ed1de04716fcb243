#pragma once
// The Unix account that servers needing a system user log in as (vsftpd, sshd, dante; the virtual
// users of proftpd, pure-ftpd and dovecot map to its uid). Created on first use if missing, and its
// password reset when it differs from the one kept for this machine (made at random on the first
// run, readable by root only); safe when several test processes do it at once (a lock file
// serialises useradd/chpasswd). Its login shell is /bin/bash (vsftpd's PAM stack wants a shell
// listed in /etc/shells); its home lives under the temp folder and is owned by it. Needs root.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

struct SystemUser {
  std::string name;
  std::string password;
  uid_t uid = 0;
  gid_t gid = 0;
  std::filesystem::path home;
};

const SystemUser& TestUser();  // throws std::runtime_error when it cannot be made

// Installs /etc/pam.d/<service> with `text` (rewritten only when it differs). The fixtures run vsftpd
// and sshd under their own PAM services, which skip pam_unix's two-second delay after a wrong
// password, so tests of refused logins stay fast.
void EnsurePamService(const std::string& service, const std::string& text);

// Makes `dir` (and missing parents below it) owned by the test user, mode 0755.
void GiveToTestUser(const std::filesystem::path& dir);

// Runs `step` in a forked child that has become user `uid` (group `gid`), as another user of the
// machine would do it (plant a link, make a folder); throws when the step fails. Needs root.
// Uids without a passwd entry are users too: tests use them as strangers to everyone.
void RunAsUser(uid_t uid, gid_t gid, const std::function<bool()>& step);

}  // namespace testsupport

namespace testsupport {
// The test user's password as a SHA-512 crypt hash, for the virtual-user files of proftpd and pure-ftpd.
std::string TestUserPasswordHash();
}  // namespace testsupport
