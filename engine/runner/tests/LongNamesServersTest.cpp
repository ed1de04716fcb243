// Names near the file system's limit against real servers (vsftpd for FTP, OpenSSH for SFTP): a
// name of 232 bytes (76 Chinese characters and ".bin") and one of 255 bytes, the longest a folder
// takes, downloaded (through a partial file) over a copy that is backed up, uploaded over a copy
// that is backed up, and uploaded under a temporary name where the server refuses the name. Every
// name made beside the user's keeps its whole suffix and as much of the user's name as fits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/runner/tests/LongNames.h"
#include "engine/runner/tests/PerFileSupport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

using namespace perfiletest;
using longnames::kHan;
using longnames::Repeat;

namespace {

// The names, with the longest part of them that a made name beside them keeps.
struct LongName {
  const char* what;
  std::string name;
};
const LongName kNames[] = {
    {"232 bytes", Repeat(kHan, 76) + ".bin"},
    {"255 bytes", Repeat(kHan, 83) + "xy.bin"},
};

struct Server {
  const char* name;
  int32_t protocol;
  int port;
  std::string user, password;
  std::filesystem::path root;  // on disk
  std::string remote_root;     // the same as a remote path, ending in "/"
  std::function<void(const std::string&, const std::string&)> put;
  std::filesystem::path known_hosts;  // SFTP only
};

void UseServer(WorkerFixture& f, const Server& s) {
  UseRealServer(f, s.protocol, s.port, s.user, s.password, s.known_hosts);
  f.profile.relogin_count = 2;
}

// The names in a folder other than `name`, each checked to be a made name of `name`: within the
// limit, ending in `suffix_end`, and starting with as much of `name` as fits (whole characters).
std::vector<std::string> MadeNamesBeside(const std::filesystem::path& folder, const std::string& name,
                                         const std::string& suffix_end) {
  std::vector<std::string> made;
  for (const std::string& other : FolderNames(folder)) {
    if (other == name) continue;
    made.push_back(other);
    EXPECT_LE(other.size(), 255u) << other;
    EXPECT_TRUE(other.ends_with(suffix_end)) << other;
    const std::size_t kept = other.find(".2026-");
    EXPECT_NE(kept, std::string::npos) << other;
    if (kept == std::string::npos) continue;
    EXPECT_TRUE(name.starts_with(other.substr(0, kept))) << other;
    EXPECT_GE(kept + 2, std::min(name.size(), 255 - (other.size() - kept))) << other;  // no more cut than needed
  }
  return made;
}

// Each case in its own folder `folder` of the server.
void DownloadOverABackedUpCopy(const Server& s, const std::string& name, const std::string& folder) {
  s.put(folder + "/" + name, "the server's copy");
  WorkerFixture f;
  UseServer(f, s);
  testsupport::WriteFile(f.local + name, "the old local copy");
  f.AddRule(s.remote_root + folder + "/*.bin", f.local).dest_file_exists = profiles::deBackup;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + name), "the server's copy") << f.Log();
  // The backup is the only other file: no partial file is left.
  const std::vector<std::string> made = MadeNamesBeside(f.local, name, ".bak");
  ASSERT_EQ(made.size(), 1u) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + made[0]), "the old local copy");
}

void UploadOverABackedUpCopy(const Server& s, const std::string& name, const std::string& folder) {
  s.put(folder + "/" + name, "the server's old copy");
  WorkerFixture f;
  UseServer(f, s);
  testsupport::WriteFile(f.local + name, "the new copy");
  f.AddRule(s.remote_root + folder + "/", f.local + "*.bin", profiles::rmUpload).dest_file_exists = profiles::deBackup;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(s.root / folder / name), "the new copy") << f.Log();
  const std::vector<std::string> made = MadeNamesBeside(s.root / folder, name, ".bak");
  ASSERT_EQ(made.size(), 1u) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(s.root / folder / made[0]), "the server's old copy");
}

// The server refuses the name (SFTP: permission denied): the file goes under a temporary name.
void UploadUnderATemporaryName(const Server& s, const std::string& name, const std::string& folder) {
  s.put(folder + "/" + name, "the server's copy");
  // The server's copy is root's: the SFTP user may not write it.
  ASSERT_EQ(::chown((s.root / folder / name).c_str(), 0, 0), 0);
  WorkerFixture f;
  UseServer(f, s);
  testsupport::WriteFile(f.local + name, "the new copy");
  f.AddRule(s.remote_root + folder + "/", f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = true;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(s.root / folder / name), "the server's copy") << f.Log();
  const std::vector<std::string> made = MadeNamesBeside(s.root / folder, name, ".bin");
  ASSERT_EQ(made.size(), 1u) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(s.root / folder / made[0]), "the new copy");
}

void RunCases(const Server& s) {
  int n = 0;
  for (const LongName& long_name : kNames) {
    SCOPED_TRACE(std::string(s.name) + ", " + long_name.what);
    {
      SCOPED_TRACE("downloaded over a copy that is backed up");
      DownloadOverABackedUpCopy(s, long_name.name, "down" + std::to_string(n++));
    }
    {
      SCOPED_TRACE("uploaded over a copy that is backed up");
      UploadOverABackedUpCopy(s, long_name.name, "up" + std::to_string(n++));
    }
    // FTP gives no refusal that a temporary name answers.
    if (s.protocol == profiles::ptSftp) {
      SCOPED_TRACE("uploaded under a temporary name where the server refuses the name");
      UploadUnderATemporaryName(s, long_name.name, "refused" + std::to_string(n++));
    }
  }
}

}  // namespace

TEST(LongNamesServers, MadeNamesFitBesideTheLongestNamesOverFtp) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  RunCases({"FTP",
            profiles::ptFtp,
            ftp->port(),
            ftp->user(),
            ftp->password(),
            ftp->root(),
            "/",
            [&](const std::string& path, const std::string& bytes) { ftp->PutFile(path, bytes); },
            {}});
}

TEST(LongNamesServers, MadeNamesFitBesideTheLongestNamesOverSftp) {
  auto ssh = testsupport::SshServer::Start();
  RunCases({"SFTP", profiles::ptSftp, ssh->port(), ssh->user(), ssh->password(), ssh->root(),
            ssh->root().string() + "/",
            [&](const std::string& path, const std::string& bytes) { ssh->PutFile(path, bytes); }, ssh->knownHosts()});
}
