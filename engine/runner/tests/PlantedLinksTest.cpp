// A rule's local folder that other users may write to (a drop folder, mode 1777): links that a
// user other than the folder's owner planted there steer no upload, download or synchronisation,
// the folder owner's own links work as before, and no rule reads or writes the engine's data
// folder. Real users plant the links (a child process that has become that user); the engine runs
// in this process as root, against vsftpd on loopback (the fake server where a user's step must
// come between two of the engine's).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/runner/FileInHand.h"
#include "engine/runner/tests/WorkerTestSupport.h"
#include "platform/LocalPath.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"
#include "tests/support/TestUser.h"

using namespace runnertest;
namespace fs = std::filesystem;

namespace {
// Set by a test: link(2) answers EPERM, as on a file system without hard links (vfat), after
// g_at_link is run with the new name (another user's step may come at that very moment).
bool g_no_hard_links = false;
std::function<void(std::string_view new_name)> g_at_link;
}  // namespace

// The program's linkat: refused while g_no_hard_links is set; every other call goes to the system.
extern "C" int linkat(int old_folder, const char* old_name, int new_folder, const char* new_name, int flags) noexcept {
  if (!g_no_hard_links)
    return static_cast<int>(::syscall(SYS_linkat, old_folder, old_name, new_folder, new_name, flags));
  if (g_at_link) g_at_link(new_name);
  errno = EPERM;
  return -1;
}

namespace {

// Users other than the engine's: one owns the drop folder, the other only leaves things in it.
constexpr uid_t kFolderOwner = 64201;
constexpr uid_t kStranger = 64202;

struct DropFolderRun {
  std::unique_ptr<testsupport::VsftpdServer> server;
  std::unique_ptr<testsupport::SshServer> sshd;
  WorkerFixture f;
  RecordLog records{f.channel};
  std::string drop = f.local + "drop/";
  fs::path outside = f.dir / "outside";

  // Against vsftpd, or with `sftp` against sshd (its host key trusted beforehand).
  explicit DropFolderRun(bool sftp = false) {
    if (sftp) {
      sshd = testsupport::SshServer::Start();
      fs::copy_file(sshd->knownHosts(), f.data_folder + "tkstorage.dat");
      f.profile.protocol_type = profiles::ptSftp;
      f.profile.server_port = sshd->port();
      f.profile.server_user_name = sshd->user();
      f.profile.server_user_password = sshd->password();
    } else {
      server = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
      f.profile.server_port = server->port();
      f.profile.server_user_name = server->user();
      f.profile.server_user_password = server->password();
    }
    f.transports = runner::RealTransportFactory();
    EXPECT_EQ(::chmod(f.dir.path().c_str(), 0755), 0);
    EXPECT_EQ(::chmod(f.local.c_str(), 0755), 0);
    fs::create_directories(drop);
    EXPECT_EQ(::chown(drop.c_str(), kFolderOwner, kFolderOwner), 0);
    EXPECT_EQ(::chmod(drop.c_str(), 01777), 0);
    testsupport::WriteFile(outside / "secret.txt", "secret");
    testsupport::WriteFile(f.data_folder + "servers.xml", "<passwords/>");
    f.profile.server_ip = "127.0.0.1";
    f.profile.detailed_log = true;
  }
  void LinkAs(uid_t uid, const fs::path& target, const std::string& name) const {
    testsupport::RunAsUser(uid, uid, [&] { return ::symlink(target.c_str(), (drop + name).c_str()) == 0; });
  }
  // Runs the task once, to the end state `end`; its log.
  std::string Run(int32_t end) {
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
    worker.Start();
    worker.SetRunNow(true);
    EXPECT_TRUE(records.WaitForState(end)) << f.Log();
    worker.StopThread();
    return f.Log();
  }
  std::string LinkRefused(const std::string& name, uid_t owner) const {
    return "Link " + drop + name + " of uid " + std::to_string(owner) + " is not followed";
  }
};

// A local name is absent only where nothing has it: a link whose target is gone (a drive not
// mounted), or a stranger's link on the way or at the name, leaves it unknown; a link the engine
// follows finds the file it leads to.
TEST(PlantedLinks, OnlyANameThatNothingHasIsAbsent) {
  testsupport::TempDir top;
  const fs::path drop = top / "drop";
  fs::create_directories(drop / "folder");
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(drop.c_str(), kFolderOwner, kFolderOwner), 0);
  ASSERT_EQ(::chmod(drop.c_str(), 01777), 0);
  testsupport::WriteFile(top / "file.txt", "file");
  ASSERT_EQ(::symlink((top / "gone/file.txt").c_str(), (drop / "dangling.txt").c_str()), 0);
  ASSERT_EQ(::symlink((top / "file.txt").c_str(), (drop / "mine.txt").c_str()), 0);
  testsupport::RunAsUser(kStranger, kStranger, [&] {
    return ::symlink((top / "file.txt").c_str(), (drop / "strangers.txt").c_str()) == 0 &&
           ::symlink(top.path().c_str(), (drop / "strangers-folder").c_str()) == 0;
  });
  using runner::Presence;
  const struct {
    fs::path path;
    Presence expected;
  } cases[] = {
      {top / "file.txt", Presence::Present},
      {drop / "missing.txt", Presence::Absent},
      {drop / "no-folder/missing.txt", Presence::Absent},
      {drop / "dangling.txt", Presence::Unknown},
      {drop / "mine.txt", Presence::Present},
      {drop / "strangers.txt", Presence::Unknown},
      {drop / "strangers-folder/missing.txt", Presence::Unknown},
      {drop / "folder", Presence::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(runner::LocalPresence(c.path.string()), c.expected) << c.path;
}

// An upload takes the folder's own files and its owner's links; a stranger's link to a file the
// engine may read, or any link into the data folder, is skipped with a line that names it.
TEST(PlantedLinks, UploadSkipsAStrangersLinksAndTheDataFolder) {
  DropFolderRun r;
  r.server->PutFile("up/.keep", "");
  testsupport::WriteFile(r.drop + "real.csv", "real");
  testsupport::WriteFile(r.outside / "owners.csv", "the owner's own");
  r.LinkAs(kStranger, r.outside / "secret.txt", "leak.csv");
  r.LinkAs(kStranger, r.f.data_folder + "servers.xml", "report.csv");
  r.LinkAs(kFolderOwner, r.outside / "owners.csv", "owners.csv");
  r.LinkAs(kFolderOwner, r.f.data_folder + "servers.xml", "settings.csv");
  r.f.AddRule("/up/", r.drop + "*.csv", profiles::rmUpload);

  const std::string log = r.Run(profiles::tsSuccess);  // what was skipped is no file of the folder's
  const fs::path up = r.server->root() / "up";
  EXPECT_EQ(testsupport::ReadFile(up / "real.csv"), "real");
  EXPECT_EQ(testsupport::ReadFile(up / "owners.csv"), "the owner's own");
  for (const char* name : {"leak.csv", "report.csv", "settings.csv"}) EXPECT_FALSE(fs::exists(up / name)) << name;
  EXPECT_NE(log.find(r.LinkRefused("leak.csv", kStranger)), std::string::npos) << log;
  EXPECT_NE(log.find(r.LinkRefused("report.csv", kStranger)), std::string::npos) << log;
  EXPECT_NE(log.find(r.drop + "settings.csv is or leads into this program's own data folder " + r.f.data_folder),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("<passwords/>"), std::string::npos);
}

// How often `text` stands in `log`.
size_t Count(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

// A download into subfolders goes into none that a stranger's link names, nor into the data
// folder through the owner's link, and writes over no file name a stranger's link holds: each
// such link is skipped with one line, as an upload skips it, and fails no run. Nothing lands
// outside, the data folder's files stay as they are.
TEST(PlantedLinks, DownloadIntoSubfoldersFollowsNoStrangersLinkOnTheWay) {
  DropFolderRun r;
  r.server->PutFile("in/top.txt", "top");
  r.server->PutFile("in/leak.txt", "from the server");
  r.server->PutFile("in/sub/servers.xml", "<from the server/>");
  r.server->PutFile("in/sub/other.txt", "other");
  r.server->PutFile("in/sub/deeper/x.txt", "x");
  r.server->PutFile("in/conf/servers.xml", "<from the server/>");
  r.server->PutFile("in/conf/settings.xml", "<from the server/>");
  r.server->PutFile("in/own/mine.txt", "mine");
  fs::create_directories(r.outside / "owners");
  r.LinkAs(kStranger, r.outside / "secret.txt", "leak.txt");
  r.LinkAs(kStranger, r.outside, "sub");
  r.LinkAs(kFolderOwner, r.f.data_folder, "conf");
  r.LinkAs(kFolderOwner, r.outside / "owners", "own");
  profiles::CustomFtpRule& rule = r.f.AddRule("/in/", r.drop, profiles::rmDownload);
  rule.sync_subfolder_level = 1;

  const std::string log = r.Run(profiles::tsSuccess);
  if (getenv("QUIL_SHOW_LOG")) std::cout << log;
  EXPECT_EQ(testsupport::ReadFile(r.drop + "top.txt"), "top");
  EXPECT_EQ(testsupport::ReadFile(r.outside / "owners/mine.txt"), "mine");  // the owner's link works
  EXPECT_EQ(testsupport::ReadFile(r.f.data_folder + "servers.xml"), "<passwords/>");
  EXPECT_FALSE(fs::exists(r.f.data_folder + "settings.xml"));
  EXPECT_EQ(testsupport::ReadFile(r.outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(r.outside / "servers.xml"));
  EXPECT_FALSE(fs::exists(r.outside / "other.txt"));
  EXPECT_FALSE(fs::exists(r.outside / "deeper"));
  for (const char* name : {"sub", "leak.txt", "conf"}) EXPECT_TRUE(fs::is_symlink(r.drop + name)) << name;
  EXPECT_EQ(Count(log, r.LinkRefused("sub", kStranger)), 1u) << log;
  EXPECT_EQ(Count(log, r.LinkRefused("leak.txt", kStranger)), 1u) << log;
  EXPECT_EQ(Count(log, r.drop + "conf is or leads into this program's own data folder"), 1u) << log;
}

// A stranger who swaps his folder in the drop folder for a link to another place and back, before
// a run or while it runs, gets one line for his link in each run that meets it, and fails none:
// the files below the link are not taken, nothing reaches the place it leads to, and a run that
// finds the folder back takes them.
TEST(PlantedLinks, AFolderSwappedForALinkIsNamedOnceInEachRun) {
  DropFolderRun r;
  r.f.transports = testsupport::FakeTransportFactory(r.f.remote);
  r.f.remote->AddFile("/in/top.txt", "top");
  r.f.remote->AddFile("/in/sub/a.txt", "a");
  r.f.remote->AddFile("/in/sub/b.txt", "b");
  r.f.remote->AddFile("/in/sub/deeper/c.txt", "c");
  testsupport::RunAsUser(kStranger, kStranger, [&] { return ::mkdir((r.drop + "sub").c_str(), 0777) == 0; });
  const std::function<void()> to_link = [&] {
    testsupport::RunAsUser(kStranger, kStranger, [&] {
      return ::rename((r.drop + "sub").c_str(), (r.drop + "sub-moved").c_str()) == 0 &&
             ::symlink(r.outside.c_str(), (r.drop + "sub").c_str()) == 0;
    });
  };
  const std::function<void()> to_folder = [&] {
    testsupport::RunAsUser(kStranger, kStranger, [&] {
      return ::unlink((r.drop + "sub").c_str()) == 0 &&
             ::rename((r.drop + "sub-moved").c_str(), (r.drop + "sub").c_str()) == 0;
    });
  };
  // A swap in a run comes as the run takes the rule folder's own file: the queue is built, and
  // the files of sub/ come after it.
  std::function<void()> swap_in_run;
  r.f.remote->on_operation = [&](const std::string& op, const std::string& path) {
    if (op == "DownloadFile" && path == "/in/top.txt" && swap_in_run) std::exchange(swap_in_run, nullptr)();
  };
  profiles::CustomFtpRule& rule = r.f.AddRule("/in/", r.drop, profiles::rmDownload);
  rule.sync_subfolder_level = 1;

  const struct {
    const char* what;
    std::function<void()> before, during;
    size_t lines;      // naming the link
    bool sub_listed;   // the server's folder behind the local link was listed
    bool files_taken;  // into sub/
  } runs[] = {
      {"a link when the queue is built", to_link, nullptr, 1, false, false},
      {"the folder when the queue is built, a link when its files are taken", to_folder, to_link, 1, true, false},
      {"a link when the queue is built, the folder when its files would be taken", nullptr, to_folder, 1, false, false},
      {"the folder throughout", nullptr, nullptr, 0, true, true},
  };
  size_t seen = 0;  // the log of the runs before
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    fs::remove(r.drop + "top.txt");  // so that each run takes it
    if (run.before) run.before();
    swap_in_run = run.during;
    r.records.Clear();
    const size_t calls_before = r.f.remote->Calls().size();
    const std::string log = r.Run(profiles::tsSuccess).substr(seen);
    seen += log.size();
    const std::vector<std::string> calls = r.f.remote->Calls();
    const bool sub_listed = std::find(calls.begin() + static_cast<std::ptrdiff_t>(calls_before), calls.end(),
                                      "ListDirectory /in/sub") != calls.end();
    EXPECT_FALSE(swap_in_run) << "the swap did not come";
    EXPECT_EQ(sub_listed, run.sub_listed);
    EXPECT_EQ(Count(log, r.LinkRefused("sub", kStranger)), run.lines) << log;
    EXPECT_EQ(fs::exists(r.drop + "sub/a.txt"), run.files_taken) << log;
    EXPECT_EQ(fs::exists(r.drop + "sub/deeper/c.txt"), run.files_taken) << log;
    for (const char* name : {"a.txt", "b.txt", "deeper"}) EXPECT_FALSE(fs::exists(r.outside / name)) << name;
  }
}

// A rule whose own folder a stranger's link stands for has failed, with one line, and writes
// nothing where the link leads.
TEST(PlantedLinks, ARuleWhoseOwnFolderIsAStrangersLinkFailsWithOneLine) {
  DropFolderRun r;
  r.server->PutFile("in/a.txt", "a");
  r.server->PutFile("in/b.txt", "b");
  r.LinkAs(kStranger, r.outside, "theirs");
  r.f.AddRule("/in/", r.drop + "theirs/", profiles::rmDownload);

  const std::string log = r.Run(profiles::tsFailed);
  EXPECT_FALSE(fs::exists(r.outside / "a.txt"));
  EXPECT_FALSE(fs::exists(r.outside / "b.txt"));
  EXPECT_EQ(Count(log, r.LinkRefused("theirs", kStranger)), 1u) << log;
  EXPECT_NE(log.find("Local folder " + r.drop + "theirs/ cannot be used: " + r.LinkRefused("theirs", kStranger)),
            std::string::npos)
      << log;
}

// A two-way synchronisation sends no file a stranger's link names, takes nothing in through a
// stranger's folder link, and takes the server's entry of a skipped name for nothing of its own.
TEST(PlantedLinks, SynchronisationLeavesAStrangersLinksAlone) {
  DropFolderRun r;
  r.server->PutFile("sync/from-server.txt", "from the server");
  r.server->PutFile("sync/sub/x.txt", "x");
  r.server->PutFile("sync/taken.txt", "the server's");
  testsupport::WriteFile(r.drop + "local.txt", "local");
  r.LinkAs(kStranger, r.outside / "secret.txt", "leak.txt");
  r.LinkAs(kStranger, r.outside, "sub");
  r.LinkAs(kStranger, r.outside / "secret.txt", "taken.txt");
  // A folder of his own in the drop folder, and his link in it.
  testsupport::RunAsUser(kStranger, kStranger, [&] {
    return ::mkdir((r.drop + "theirs").c_str(), 0755) == 0 &&
           ::symlink((r.outside / "secret.txt").c_str(), (r.drop + "theirs/leak.txt").c_str()) == 0;
  });
  profiles::CustomFtpRule& rule = r.f.AddRule("/sync/", r.drop, profiles::rmSynchronize);
  rule.SynchronizationType = profiles::stMirrorBoth;
  rule.sync_subfolder_level = 1;

  const std::string log = r.Run(profiles::tsSuccess);
  const fs::path sync = r.server->root() / "sync";
  EXPECT_EQ(testsupport::ReadFile(sync / "local.txt"), "local");
  EXPECT_EQ(testsupport::ReadFile(r.drop + "from-server.txt"), "from the server");
  EXPECT_FALSE(fs::exists(sync / "leak.txt"));
  EXPECT_FALSE(fs::exists(sync / "theirs/leak.txt"));
  EXPECT_EQ(testsupport::ReadFile(sync / "taken.txt"), "the server's");
  EXPECT_EQ(testsupport::ReadFile(r.outside / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(r.outside / "x.txt"));
  EXPECT_NE(log.find(r.LinkRefused("leak.txt", kStranger)), std::string::npos) << log;
  EXPECT_NE(log.find(r.LinkRefused("sub", kStranger)), std::string::npos) << log;
  EXPECT_NE(log.find(r.LinkRefused("theirs/leak.txt", kStranger)), std::string::npos) << log;
}

// The same over SFTP: the upload reads no file a stranger's link names, the download writes
// through no stranger's folder link.
TEST(PlantedLinks, SftpUploadAndDownloadFollowNoStrangersLink) {
  DropFolderRun r(true);
  const std::string root = r.sshd->root().string();
  r.sshd->PutFile("in/sub/x.txt", "x");
  r.sshd->PutFile("in/top.txt", "top");
  r.sshd->PutFile("up/.keep", "");
  testsupport::WriteFile(r.drop + "real.csv", "real");
  r.LinkAs(kStranger, r.outside / "secret.txt", "leak.csv");
  r.LinkAs(kStranger, r.outside, "sub");
  r.f.AddRule(root + "/up/", r.drop + "*.csv", profiles::rmUpload);
  r.f.AddRule(root + "/in/", r.drop, profiles::rmDownload).sync_subfolder_level = 1;

  const std::string log = r.Run(profiles::tsSuccess);  // what was skipped is no file of the folder's
  EXPECT_EQ(testsupport::ReadFile(r.sshd->root() / "up/real.csv"), "real");
  EXPECT_FALSE(fs::exists(r.sshd->root() / "up/leak.csv"));
  EXPECT_EQ(testsupport::ReadFile(r.drop + "top.txt"), "top");
  EXPECT_FALSE(fs::exists(r.outside / "x.txt"));
  EXPECT_NE(log.find(r.LinkRefused("leak.csv", kStranger)), std::string::npos) << log;
  EXPECT_NE(log.find(r.LinkRefused("sub", kStranger)), std::string::npos) << log;
}

// A group of downloads is put in place while its rule still runs, so a link met then is judged
// by the rule folder's stricter rule: in a folder of his own below the drop folder, a stranger's
// link that took the place of a sub-folder after a file was fetched there is not followed when
// the file takes its name.
TEST(PlantedLinks, AGroupPutInPlaceFollowsNoLinkOfASubFoldersOwner) {
  DropFolderRun r;
  r.f.transports = testsupport::FakeTransportFactory(r.f.remote);
  r.f.remote->AddFile("/in/theirs/sub/a.txt", "a");
  r.f.remote->AddFile("/in/theirs/sub/deeper/b.txt", "b");
  r.f.remote->AddFile("/in/y.txt", "y");
  testsupport::RunAsUser(kStranger, kStranger, [&] {
    return ::mkdir((r.drop + "theirs").c_str(), 0755) == 0 && ::mkdir((r.drop + "theirs/sub").c_str(), 0755) == 0;
  });
  // Once a.txt waits in its partial file for its group, the stranger swaps its folder for a link.
  enum { kBefore, kFetched, kSwapped } step = kBefore;
  r.f.remote->on_operation = [&](const std::string& op, const std::string& path) {
    if (op != "DownloadFile") return;
    if (step == kFetched) {
      testsupport::RunAsUser(kStranger, kStranger, [&] {
        return ::rename((r.drop + "theirs/sub").c_str(), (r.drop + "theirs/sub-moved").c_str()) == 0 &&
               ::symlink(r.outside.c_str(), (r.drop + "theirs/sub").c_str()) == 0;
      });
      step = kSwapped;
    }
    if (path == "/in/theirs/sub/a.txt") step = kFetched;
  };
  profiles::CustomFtpRule& rule = r.f.AddRule("/in/", r.drop, profiles::rmDownload);
  rule.sync_subfolder_level = 4;

  const std::string log = r.Run(profiles::tsFailed);  // a.txt and b.txt were not put in place
  ASSERT_EQ(step, kSwapped) << log;
  EXPECT_EQ(testsupport::ReadFile(r.drop + "y.txt"), "y");
  for (const char* name : {"a.txt", "deeper/b.txt"}) {
    EXPECT_FALSE(fs::exists(r.outside / name)) << name;
    EXPECT_FALSE(fs::exists(r.drop + "theirs/sub-moved/" + name)) << name;
  }
  EXPECT_NE(log.find(r.LinkRefused("theirs/sub", kStranger)), std::string::npos) << log;
}

// Where the file system has no hard links, a download's local backup is a copy, walked by
// descriptors as the link is: made beside the old copy, but never through a stranger's link that
// took the place of a folder on the way just then (that file then keeps its old copy, unbacked).
TEST(PlantedLinks, BackupCopiesWithoutHardLinksFollowNoStrangersLink) {
  DropFolderRun r;
  r.server->PutFile("in/top.txt", "new top");
  r.server->PutFile("in/theirs/report.txt", "new report");
  testsupport::WriteFile(r.drop + "top.txt", "old top");
  testsupport::RunAsUser(kStranger, kStranger, [&] { return ::mkdir((r.drop + "theirs").c_str(), 0777) == 0; });
  testsupport::WriteFile(r.drop + "theirs/report.txt", "old report");
  testsupport::WriteFile(r.outside / "report.txt", "outside");
  g_no_hard_links = true;
  platform::RefuseUnnamedLocalFilesForTests(true);  // nor unnamed files, which take their names by a link
  bool swapped = false;
  g_at_link = [&](std::string_view new_name) {
    if (!new_name.starts_with("report.txt.") || std::exchange(swapped, true)) return;
    testsupport::RunAsUser(kStranger, kStranger, [&] {
      return ::rename((r.drop + "theirs").c_str(), (r.drop + "theirs-moved").c_str()) == 0 &&
             ::symlink(r.outside.c_str(), (r.drop + "theirs").c_str()) == 0;
    });
  };
  profiles::CustomFtpRule& rule = r.f.AddRule("/in/", r.drop, profiles::rmDownload);
  rule.sync_subfolder_level = 1;
  rule.dest_file_exists = profiles::deBackup;

  const std::string log = r.Run(profiles::tsFailed);  // report.txt was not backed up, so not replaced
  g_no_hard_links = false;
  platform::RefuseUnnamedLocalFilesForTests(false);
  g_at_link = nullptr;
  ASSERT_TRUE(swapped) << log;
  EXPECT_EQ(testsupport::ReadFile(r.drop + "top.txt"), "new top");
  std::vector<std::string> backups;
  for (const auto& entry : fs::directory_iterator(r.drop))
    if (entry.path().filename().string().starts_with("top.txt.")) backups.push_back(entry.path().string());
  ASSERT_EQ(backups.size(), 1u) << log;
  EXPECT_EQ(testsupport::ReadFile(backups[0]), "old top");
  EXPECT_EQ(testsupport::ReadFile(r.drop + "theirs-moved/report.txt"), "old report");
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(r.outside)) outside.push_back(entry.path().filename().string());
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"report.txt", "secret.txt"})) << log;
  EXPECT_EQ(testsupport::ReadFile(r.outside / "report.txt"), "outside");
  EXPECT_NE(log.find(r.LinkRefused("theirs", kStranger)), std::string::npos) << log;
}

}  // namespace
