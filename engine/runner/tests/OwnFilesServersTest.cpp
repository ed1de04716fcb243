// The files this engine makes under names of its own, against real servers (vsftpd, OpenSSH): a
// server's file is never taken for one by its name, and a staged copy that a killed run left on a
// server is removed by the next run and never taken for a user's file. And a server file that is
// there but may not be read is no missing source.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "engine/runner/tests/PerFileSupport.h"
#include "engine/transports/FTPTransport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

using namespace perfiletest;

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string kLooksOurs = "keep.quillbeck-0123456789ab.part";

}  // namespace

// A server's file named as our partial and staged files are is a user's file like any other: a
// download that deletes its source takes it, and the next run that writes into the folder keeps
// the local copy (the only one left); a two-way synchronisation takes it once and then finds both
// sides alike. vsftpd and sshd.
TEST(OwnFilesServers, AServersFileNamedLikeOursIsTheUsers) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  for (const LoopbackServer& s : LoopbackServers(*ftp, *ssh)) {
    SCOPED_TRACE(s.name);
    {
      s.put(kLooksOurs, "the only copy");
      WorkerFixture f;
      s.use(f);
      f.AddRule(s.remote + "*", f.local).del_after_upload = true;
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_FALSE(std::filesystem::exists(s.folder / kLooksOurs)) << f.Log();
      s.put("next.bin", "next");
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_EQ(testsupport::ReadFile(f.local + "next.bin"), "next");
      EXPECT_EQ(testsupport::ReadFile(f.local + kLooksOurs), "the only copy") << f.Log();
      EXPECT_FALSE(Contains(f.Log(), "left by an earlier run")) << f.Log();
    }
    {
      s.put(kLooksOurs, "kept on both sides");
      WorkerFixture f;
      s.use(f);
      f.AddRule(s.remote, f.local, profiles::rmSynchronize).SynchronizationType = profiles::stMirrorBoth;
      for (const char* other : {"one.bin", "two.bin"}) {
        s.put(other, other);  // a download into the folder each run
        EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      }
      EXPECT_EQ(Count(f.Log(), " Downloading file " + s.remote + kLooksOurs + " to "), 1u) << f.Log();
      EXPECT_EQ(testsupport::ReadFile(f.local + kLooksOurs), "kept on both sides") << f.Log();
      EXPECT_EQ(testsupport::ReadFile(s.folder / kLooksOurs), "kept on both sides");
      EXPECT_FALSE(Contains(f.Log(), "left by an earlier run")) << f.Log();
    }
    std::filesystem::remove_all(s.folder);
  }
}

// A staged copy that a killed run left on the server (its record left, no run holding it) is
// removed by the next run that lists its folder, with a line, and is downloaded by no rule; so is
// its record, and the record of one that is gone already. One whose run lives (its record held) is
// neither downloaded nor removed. vsftpd and sshd; a download rule, then a synchronisation.
TEST(OwnFilesServers, AStagedCopyLeftByAKilledRunIsRemovedAndNeverDownloaded) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  for (const LoopbackServer& s : LoopbackServers(*ftp, *ssh)) {
    SCOPED_TRACE(s.name);
    WorkerFixture f;
    s.use(f);
    const std::string place = runner::ServerPlace(f.profile);
    const std::string left = runner::RemotePartialFilePath(s.remote + "f.bin");
    const std::string gone = runner::RemotePartialFilePath(s.remote + "g.bin");
    const std::string live = runner::RemotePartialFilePath(s.remote + "h.bin");
    const auto name_of = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    s.put("f.bin", "whole");
    s.put(name_of(left), "cut copy");
    s.put(name_of(live), "being written");
    const std::string left_record = f.LeaveRecord(left, place);
    const std::string gone_record = f.LeaveRecord(gone, place);
    const std::string live_record = f.LeaveRecord(live, place);
    HeldLock running(live_record, true);
    f.AddRule(s.remote + "*", f.local);
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.bin"}) << f.Log();
    EXPECT_EQ(FolderNames(s.folder), (std::vector<std::string>{"f.bin", name_of(live)})) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " Removing a copy left on the server by an earlier run: " + left + "\n")) << f.Log();
    EXPECT_FALSE(std::filesystem::exists(left_record));
    EXPECT_FALSE(std::filesystem::exists(gone_record));
    EXPECT_TRUE(std::filesystem::exists(live_record));
    f.profile.rules.clear();
    f.AddRule(s.remote, f.local, profiles::rmSynchronize).SynchronizationType = profiles::stMirrorBoth;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.bin"}) << f.Log();
    EXPECT_EQ(FolderNames(s.folder), (std::vector<std::string>{"f.bin", name_of(live)})) << f.Log();
    std::filesystem::remove_all(s.folder);
  }
}

// A task that names the server another way (localhost where another task's run names 127.0.0.1)
// meets that run's staged copies, live or left, under their names: no rule takes them for a
// user's file (a two-way synchronisation neither downloads nor, mirroring the local side, deletes
// them), each is skipped with a line, and only a run of their own place removes a left one.
// vsftpd and sshd.
TEST(OwnFilesServers, AnotherTasksCopiesAreNoUsersFilesUnderAnyName) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  for (const LoopbackServer& s : LoopbackServers(*ftp, *ssh)) {
    for (const int32_t sync : {profiles::stMirrorBoth, profiles::stMirrorLocal}) {
      SCOPED_TRACE(s.name + (sync == profiles::stMirrorBoth ? ", two-way" : ", mirror of the local side"));
      WorkerFixture f;
      s.use(f);
      profiles::CustomFtpServer named_otherwise = f.profile;
      named_otherwise.server_ip = "localhost";
      const std::string other_place = runner::ServerPlace(named_otherwise);
      ASSERT_NE(other_place, runner::ServerPlace(f.profile));
      const std::string left = runner::RemotePartialFilePath(s.remote + "f.bin");
      const std::string live = runner::RemotePartialFilePath(s.remote + "h.bin");
      const auto name_of = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
      s.put("f.bin", "whole");
      s.put(name_of(left), "cut copy");
      s.put(name_of(live), "being written");
      testsupport::WriteFile(f.local + "f.bin", "whole");
      const std::string left_record = f.LeaveRecord(left, other_place);
      const std::string live_record = f.LeaveRecord(live, other_place);
      HeldLock running(live_record, true);
      profiles::CustomFtpRule& rule = f.AddRule(s.remote, f.local, profiles::rmSynchronize);
      rule.SynchronizationType = sync;
      rule.SynchronizationDelete = true;
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.bin"}) << f.Log();
      EXPECT_EQ(FolderNames(s.folder), (std::vector<std::string>{"f.bin", name_of(left), name_of(live)})) << f.Log();
      for (const std::string& path : {left, live})
        EXPECT_TRUE(Contains(f.Log(), " Skipped " + path + ": a run of this engine for " + other_place +
                                          " records it as its own file.\n"))
            << f.Log();
      EXPECT_TRUE(std::filesystem::exists(left_record));
      EXPECT_TRUE(std::filesystem::exists(live_record));
      std::filesystem::remove_all(s.folder);
    }
  }
}

namespace {

// A real FTP transport whose server file `remote` is removed just before its download: another
// task took it since the listing.
class GoneBeforeItsDownload : public TFTPTransport {
 public:
  GoneBeforeItsDownload(std::string remote, std::filesystem::path on_disk)
      : TFTPTransport(false), remote_(std::move(remote)), on_disk_(std::move(on_disk)) {}
  int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) override {
    if (remote_path == remote_) std::filesystem::remove(on_disk_);
    return TFTPTransport::DownloadFile(remote_path, local_path, resume);
  }

 private:
  std::string remote_;
  std::filesystem::path on_disk_;
};

}  // namespace

// A server file that is there but may not be read fails as a broken transfer, never as a missing
// source ("File not found!", the rule's source-missing mail), also where the server refuses MDTM
// (whose 550 then says nothing); one gone since the listing is "File not found!" either way, as a
// listing of its folder shows. vsftpd.
TEST(OwnFilesServers, AnUnreadableFileIsNotGone) {
  const struct {
    const char* name;
    bool refuse_mdtm;
    bool gone;
  } cases[] = {{"unreadable, MDTM answered", false, false},
               {"unreadable, MDTM refused", true, false},
               {"gone, MDTM answered", false, true},
               {"gone, MDTM refused", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FtpOptions options;
    options.refuseMdtm = c.refuse_mdtm;
    auto ftp = testsupport::VsftpdServer::Start(options);
    ftp->PutFile("in/a.bin", "a");
    ftp->PutFile("in/secret.bin", "secret");
    const std::filesystem::path secret = ftp->root() / "in/secret.bin";
    WorkerFixture f;
    UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
    if (c.gone)
      f.transports = [&](int32_t) { return std::make_unique<GoneBeforeItsDownload>("/in/secret.bin", secret); };
    else
      ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    f.AddRule("/in/*.bin", f.local);
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + "a.bin"), "a");
    EXPECT_FALSE(std::filesystem::exists(f.local + "secret.bin"));
    EXPECT_EQ(Contains(f.Log(), " [Error] File not found!"), c.gone) << f.Log();
    EXPECT_EQ(Contains(f.Log(), " [Error] File transfer broken."), !c.gone) << f.Log();
  }
}
