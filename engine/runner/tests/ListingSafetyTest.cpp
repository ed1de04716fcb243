// A listing the engine did not fully understand never deletes anything: a mirror of the server
// onto the local folder, with deletion, over a listing with an unreadable line, a link, or a
// format nobody reads keeps every local file as it was and fails the rule. Run on the in-memory
// transport and, through the real FTP transport, on a scripted FTP server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/runner/tests/PerFileSupport.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "platform/MountPoints.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

using namespace perfiletest;

namespace {

// The local folder before every case: a file the server also has, a file the server's listing
// may or may not show, and a subfolder with a file.
void WriteLocalFiles(const WorkerFixture& f) {
  testsupport::WriteFile(f.local + "kept.txt", "local kept");
  testsupport::WriteFile(f.local + "mine.txt", "local mine");
  std::filesystem::create_directories(f.local + "sub");
  testsupport::WriteFile(f.local + "sub/inner.txt", "local inner");
}

// A rule that mirrors the server's /s/ onto the local folder and deletes what the server lacks.
void AddMirrorToLocal(WorkerFixture& f) {
  profiles::CustomFtpRule& rule = f.AddRule("/s/", f.local, profiles::rmSynchronize);
  rule.SynchronizationType = profiles::stMirrorRemote;
  rule.SynchronizationDelete = true;
  rule.sync_subfolder_level = 1;
}

std::string Text(const std::string& path) {
  return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::string("(deleted)");
}

struct Case {
  const char* what;
  std::function<void(testsupport::FakeRemote&)> set;  // in-memory transport
  std::string ftp_listing;                            // scripted FTP server: the LIST text
  std::function<void(FakeFtpServer&)> ftp_set;        // scripted FTP server: more of it
  enum Outcome {
    MineDeleted,     // understood, mine.txt is not on the server: the run succeeds and deletes it
    MineOnServer,    // understood, mine.txt is on the server: the run succeeds and keeps it
    NothingTouched,  // not understood: the run fails and every local file stays as it was
  } outcome;
};

const Case kCases[] = {
    {"complete listing (mine.txt is gone from the server)", [](testsupport::FakeRemote&) {},
     "-rw-r--r-- 1 0 0 6 Jan 02 2023 kept.txt\r\n", [](FakeFtpServer&) {}, Case::MineDeleted},
    {"a link to a file is that file",
     [](testsupport::FakeRemote& r) { r.AddFile("/s/mine.txt", "target", platform::DateTime::Encode(2023, 1, 2)); },
     "-rw-r--r-- 1 0 0 6 Jan 02 2023 kept.txt\r\nlrwxrwxrwx 1 0 0 8 Jan 02 2023 mine.txt -> kept.txt\r\n",
     [](FakeFtpServer& s) { s.files["/s/mine.txt"] = "target"; }, Case::MineOnServer},
    {"a line the parser cannot read", [](testsupport::FakeRemote& r) { r.unreadable_listings.insert("/s"); },
     "-rw-r--r-- 1 0 0 6 Jan 02 2023 kept.txt\r\n-rw-r--r-- 1 0 0 6 someday mine.txt\r\n", [](FakeFtpServer&) {},
     Case::NothingTouched},
    {"links whose kind the server does not tell",
     [](testsupport::FakeRemote& r) {
       r.nodes["/s/mine.txt"] = {false, "target", platform::DateTime::Encode(2023, 1, 2), true};
       r.nodes["/s/sub"] = {true, "", platform::DateTime::Encode(2023, 1, 2), true};
     },
     "-rw-r--r-- 1 0 0 6 Jan 02 2023 kept.txt\r\n"
     "lrwxrwxrwx 1 0 0 7 Jan 02 2023 mine.txt -> nowhere\r\n"
     "lrwxrwxrwx 1 0 0 7 Jan 02 2023 sub -> nowhere\r\n",
     [](FakeFtpServer&) {}, Case::NothingTouched},
    {"a format nobody reads",
     [](testsupport::FakeRemote& r) {
       r.nodes.erase("/s/kept.txt");
       r.unreadable_listings.insert("/s");
     },
     "kept.txt 6 bytes\r\nmine.txt 6 bytes\r\n", [](FakeFtpServer&) {}, Case::NothingTouched},
};

void ExpectOutcome(const Case& c, const WorkerFixture& f, int32_t state) {
  const std::string log = f.Log();
  if (c.outcome != Case::NothingTouched) {
    EXPECT_EQ(state, profiles::tsSuccess) << log;
    EXPECT_EQ(Text(f.local + "mine.txt") == "(deleted)", c.outcome == Case::MineDeleted) << log;
    return;
  }
  EXPECT_EQ(state, profiles::tsFailed) << log;
  EXPECT_EQ(Text(f.local + "mine.txt"), "local mine") << log;
  EXPECT_EQ(Text(f.local + "sub/inner.txt"), "local inner") << log;
  EXPECT_TRUE(Contains(log, " [Error] ")) << log;
}

TEST(ListingSafety, MirrorToLocalOnTheInMemoryTransport) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    WorkerFixture f;
    f.remote->AddFile("/s/kept.txt", "server", platform::DateTime::Encode(2023, 1, 2));
    c.set(*f.remote);
    WriteLocalFiles(f);
    AddMirrorToLocal(f);
    ExpectOutcome(c, f, RunOnce(f));
    if (c.outcome == Case::NothingTouched) {
      // Not asked again: a listing that was not understood reads the same every time.
      const auto calls = f.remote->Calls();
      EXPECT_LE(std::count(calls.begin(), calls.end(), "ListDirectory /s"), 1);
    }
  }
}

// The other direction: a mirror of the local folder onto the server, with deletion, deletes
// nothing on the server from a listing not fully understood, nor an entry of unknown kind.
TEST(ListingSafety, MirrorToServerDeletesNothingUnknown) {
  for (bool unreadable : {true, false}) {
    SCOPED_TRACE(unreadable ? "a line the parser cannot read" : "a link whose kind the server does not tell");
    WorkerFixture f;
    f.remote->AddFile("/s/theirs.txt", "server only");
    if (unreadable)
      f.remote->unreadable_listings.insert("/s");
    else
      f.remote->nodes["/s/theirs.txt"].kind_unknown = true;
    testsupport::WriteFile(f.local + "kept.txt", "local kept");
    profiles::CustomFtpRule& rule = f.AddRule("/s/", f.local, profiles::rmSynchronize);
    rule.SynchronizationType = profiles::stMirrorLocal;
    rule.SynchronizationDelete = true;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    EXPECT_EQ(f.remote->Content("/s/theirs.txt"), "server only") << f.Log();
  }
}

TEST(ListingSafety, MirrorToLocalOnAScriptedFtpServer) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeFtpServer server;
    server.folders = {"/", "/s"};
    server.files["/s/kept.txt"] = "server";
    server.listings["LIST"] = c.ftp_listing;
    c.ftp_set(server);
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();  // the real transports
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = server.port();
    f.profile.server_user_name = "bob";
    f.profile.server_user_password = "pw";
    f.profile.socket_timeout = 5;
    WriteLocalFiles(f);
    AddMirrorToLocal(f);
    ExpectOutcome(c, f, RunOnce(f));
  }
}

// A real server for the link cases: where a session starts and how a path there is written.
struct LinkServer {
  std::string name;
  int32_t protocol;
  int port;
  std::string user, password;
  std::filesystem::path root;  // the server's files on disk
  std::string remote_root;     // the same as a remote path, ending in "/"
  std::function<void(const std::string&, const std::string&)> put;
  std::filesystem::path known_hosts;  // SFTP only
};

LinkServer OnVsftpd(const testsupport::FtpServer& ftp) {
  return {"vsftpd",
          profiles::ptFtp,
          ftp.port(),
          ftp.user(),
          ftp.password(),
          ftp.root(),
          "/",
          [&ftp](const std::string& path, const std::string& bytes) { ftp.PutFile(path, bytes); },
          {}};
}

LinkServer OnSshd(const testsupport::SshServer& ssh) {
  return {"sshd",
          profiles::ptSftp,
          ssh.port(),
          ssh.user(),
          ssh.password(),
          ssh.root(),
          ssh.root().string() + "/",
          [&ssh](const std::string& path, const std::string& bytes) { ssh.PutFile(path, bytes); },
          ssh.knownHosts()};
}

void UseServer(WorkerFixture& f, const LinkServer& s) {
  f.transports = runner::RealTransportFactory();
  f.profile.protocol_type = s.protocol;
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = s.port;
  f.profile.server_user_name = s.user;
  f.profile.server_user_password = s.password;
  f.profile.socket_timeout = 10;
  if (!s.known_hosts.empty())
    std::filesystem::copy_file(s.known_hosts, f.data_folder + "tkstorage.dat",
                               std::filesystem::copy_options::overwrite_existing);
}

// Deletion passes over links out of the mirrored tree. On the server, site/shared leads to
// data/shared; on the local side, docs leads to a folder beside the local folder. A mirror that
// deletes keeps each link as it is (and says so) and touches nothing behind it, whether or not
// the other side has a folder of that name; the run succeeds.
void RunLinkCases(const LinkServer& s) {
  for (const bool other_side_has_it : {false, true}) {
    {
      SCOPED_TRACE(s.name + ": server link, mirror local to server" +
                   (other_side_has_it ? ", local folder of that name" : ""));
      const std::string site = "site" + std::to_string(other_side_has_it) + "/";
      const std::string data = "data" + std::to_string(other_side_has_it) + "/";
      s.put(site + "kept.txt", "server kept");
      s.put(data + "shared/behind.txt", "behind the link");
      std::filesystem::create_directory_symlink("../" + data + "shared", s.root / site / "shared");
      WorkerFixture f;
      UseServer(f, s);
      testsupport::WriteFile(f.local + "kept.txt", "local kept");
      if (other_side_has_it) testsupport::WriteFile(f.local + "shared/other.txt", "local other");
      profiles::CustomFtpRule& rule = f.AddRule(s.remote_root + site, f.local, profiles::rmSynchronize);
      rule.SynchronizationType = profiles::stMirrorLocal;
      rule.SynchronizationDelete = true;
      rule.sync_subfolder_level = 1;
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_EQ(Text((s.root / data / "shared/behind.txt").string()), "behind the link") << f.Log();
      EXPECT_FALSE(std::filesystem::exists(s.root / data / "shared/other.txt")) << f.Log();
      EXPECT_TRUE(std::filesystem::is_symlink(s.root / site / "shared")) << f.Log();
      EXPECT_TRUE(Contains(f.Log(), "shared is a link: the mirror does not follow it")) << f.Log();
    }
    {
      SCOPED_TRACE(s.name + ": local link, mirror server to local" +
                   (other_side_has_it ? ", server folder of that name" : ""));
      const std::string site = "back" + std::to_string(other_side_has_it) + "/";
      s.put(site + "kept.txt", "server kept");
      if (other_side_has_it) s.put(site + "docs/theirs.txt", "server docs");
      WorkerFixture f;
      UseServer(f, s);
      testsupport::WriteFile(f.local + "kept.txt", "local kept");
      const std::filesystem::path outside = f.dir.path() / "outside";
      testsupport::WriteFile(outside / "precious.txt", "outside the mirror");
      std::filesystem::create_directory_symlink("../outside", f.local + "docs");
      profiles::CustomFtpRule& rule = f.AddRule(s.remote_root + site, f.local, profiles::rmSynchronize);
      rule.SynchronizationType = profiles::stMirrorRemote;
      rule.SynchronizationDelete = true;
      rule.sync_subfolder_level = 1;
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_EQ(Text((outside / "precious.txt").string()), "outside the mirror") << f.Log();
      EXPECT_FALSE(std::filesystem::exists(outside / "theirs.txt")) << f.Log();
      EXPECT_TRUE(std::filesystem::is_symlink(f.local + "docs")) << f.Log();
      EXPECT_TRUE(Contains(f.Log(), "docs is a link: the mirror does not follow it")) << f.Log();
    }
  }
}

TEST(ListingSafety, MirrorDeletionNeverWalksALinkOverFtp) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  RunLinkCases(OnVsftpd(*ftp));
}

TEST(ListingSafety, MirrorDeletionNeverWalksALinkOverSftp) {
  auto ssh = testsupport::SshServer::Start();
  RunLinkCases(OnSshd(*ssh));
}

// vsftpd leaves names that begin with "." out of a plain LIST (as ProFTPD and Pure-FTPd do): such a
// file looks present on the local side only. Asked for by its name, it is on the server: a mirror
// of the server deletes no local copy of it, and a two-way synchronisation sends no copy over it as
// a new file. The file fails and stays as it is on both sides. Where the server refuses MDTM with
// 550 for every file, that 550 is no "no such file" (the task asks MDTM for its times, or not).
TEST(ListingSafety, FileTheListingLeavesOutIsNeitherDeletedNorSentOver) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  testsupport::FtpOptions refusing;
  refusing.refuseMdtm = true;
  auto ftp_without_mdtm = testsupport::VsftpdServer::Start(refusing);
  int n = 0;
  for (const testsupport::FtpServer* vsftpd : {ftp.get(), ftp_without_mdtm.get()}) {
    for (const bool times_by_mdtm : {false, true}) {
      for (const int32_t type : {profiles::stMirrorRemote, profiles::stMirrorBoth}) {
        SCOPED_TRACE(std::string(vsftpd == ftp.get() ? "vsftpd" : "vsftpd refusing MDTM") +
                     (times_by_mdtm ? ", times by MDTM" : ", listed times") +
                     (type == profiles::stMirrorRemote ? ", mirror the server onto the local folder, with deletion"
                                                       : ", synchronise both ways"));
        const LinkServer server = OnVsftpd(*vsftpd);
        const std::string site = "dots" + std::to_string(n++) + "/";
        server.put(site + "kept.txt", "kept");
        server.put(site + ".settings", "server settings");
        WorkerFixture f;
        UseServer(f, server);
        f.profile.use_smart_compare = !times_by_mdtm;
        testsupport::WriteFile(f.local + "kept.txt", "kept");
        testsupport::WriteFile(f.local + ".settings", "local settings");
        profiles::CustomFtpRule& rule = f.AddRule("/" + site, f.local, profiles::rmSynchronize);
        rule.SynchronizationType = type;
        rule.SynchronizationDelete = true;
        RunOnce(f);
        EXPECT_EQ(Text(f.local + ".settings"), "local settings") << f.Log();
        EXPECT_EQ(Text((vsftpd->root() / site / ".settings").string()), "server settings") << f.Log();
        EXPECT_TRUE(Contains(
            f.Log(), "File /" + site + ".settings is on the server, but the listing of its folder does not show it"))
            << f.Log();
      }
    }
  }
}

// A mirror that deletes, where the folder on the side it mirrors from is empty (a disk not
// mounted on the local side; a share not mounted on the server) while the other side holds files:
// nothing there is deleted, and the rule fails with one line that names the folder. A subfolder
// is guarded as the rule's own folder is, while the rest of the tree is mirrored; a folder that
// holds files on both sides still has its extra files deleted. A local folder that is, or lies
// below, a mount point the file-system table names with nothing mounted on it is guarded whatever
// it holds (a program wrote a file into the empty mount point).
void RunEmptySideCases(const LinkServer& s) {
  enum class Uncovered { None, RuleFolder, ItsParent };  // the mount point the tables leave uncovered
  struct Case {
    const char* what;
    int32_t sync_type;
    std::vector<std::string> local, server;  // files below the rule's two folders ("" : the folder only)
    std::string empty_folder;                // the folder the error line names ("" : the run succeeds)
    std::vector<std::string> deleted;        // files deleted by the run
    Uncovered uncovered = Uncovered::None;
  } cases[] = {
      {"local folder an uncovered mount point holding one file",
       profiles::stMirrorLocal,
       {"stray.txt"},
       {"a.txt", "b.txt", "sub/c.txt"},
       "@L",
       {},
       Uncovered::RuleFolder},
      {"local folder below an uncovered mount point, holding files",
       profiles::stMirrorLocal,
       {"a.txt", "sub/c.txt"},
       {"a.txt", "gone.txt", "sub/c.txt", "sub/gone.txt"},
       "@L",
       {},
       Uncovered::ItsParent},
      {"local folder an uncovered mount point, the server folder empty",
       profiles::stMirrorLocal,
       {"stray.txt"},
       {""},
       "",
       {},
       Uncovered::RuleFolder},
      {"local folder empty, server holds files", profiles::stMirrorLocal, {""}, {"a.txt", "b.txt", "sub/c.txt"}, "@L"},
      {"server folder empty, local holds files", profiles::stMirrorRemote, {"a.txt", "b.txt", "sub/c.txt"}, {""}, "@R"},
      {"local subfolder empty, server's holds files",
       profiles::stMirrorLocal,
       {"a.txt", "sub/"},
       {"a.txt", "gone.txt", "sub/c.txt"},
       "@Lsub/",
       {"gone.txt"}},
      {"server subfolder empty, local's holds files",
       profiles::stMirrorRemote,
       {"a.txt", "gone.txt", "sub/c.txt"},
       {"a.txt", "sub/.x"},
       "@Rsub/",
       {"gone.txt"}},
      {"both sides hold files", profiles::stMirrorLocal, {"a.txt"}, {"a.txt", "gone.txt"}, "", {"gone.txt"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(s.name + ": " + c.what);
    const std::string site = "empty" + std::to_string(n++) + "/";
    const bool to_server = c.sync_type == profiles::stMirrorLocal;
    WorkerFixture f;
    UseServer(f, s);
    const std::string remote = s.remote_root + site;
    // The server's files (with the local side's times, so that no copy moves); a ".x" file is
    // only there to make its folder, and goes before the run.
    for (const std::string& name : c.server) s.put(site + (name.empty() ? ".x" : name), "server " + name);
    for (const std::string& name : c.server)
      if (name.empty() || name.ends_with(".x")) std::filesystem::remove(s.root / site / (name.empty() ? ".x" : name));
    for (const std::string& name : c.local) {
      if (name.empty() || name.back() == '/')
        std::filesystem::create_directories(f.local + name);
      else
        testsupport::WriteFile(f.local + name, "local " + name);
    }
    const auto same_time = [&](const std::string& name) {
      if (!std::filesystem::exists(f.local + name) || !std::filesystem::exists(s.root / site / name)) return;
      std::filesystem::last_write_time(s.root / site / name, std::filesystem::last_write_time(f.local + name));
    };
    for (const std::string& name : c.local) same_time(name);
    profiles::CustomFtpRule& rule = f.AddRule(remote, f.local, profiles::rmSynchronize);
    rule.SynchronizationType = c.sync_type;
    rule.SynchronizationDelete = true;
    rule.sync_subfolder_level = 1;
    const std::string rule_folder = std::filesystem::canonical(f.local).string();
    const std::string mount_point = c.uncovered == Uncovered::ItsParent
                                        ? std::filesystem::path(rule_folder).parent_path().string()
                                        : rule_folder;
    if (c.uncovered != Uncovered::None) {
      testsupport::WriteFile(f.dir.path() / "fstab", "LABEL=backup " + mount_point + " ext4 nofail 0 2\n");
      testsupport::WriteFile(f.dir.path() / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
      platform::UseMountTables((f.dir.path() / "fstab").string(), (f.dir.path() / "mountinfo").string());
    }
    const int32_t state = RunOnce(f);
    platform::UseMountTables("", "");
    const std::string log = f.Log();
    const auto deleted = [&](const std::string& name) {
      return std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end();
    };
    for (const std::string& name : c.server) {
      if (name.empty() || name.ends_with(".x")) continue;
      EXPECT_EQ(Text((s.root / site / name).string()), deleted(name) ? "(deleted)" : "server " + name) << log;
    }
    for (const std::string& name : c.local) {
      if (name.empty() || name.back() == '/') continue;
      EXPECT_EQ(Text(f.local + name), deleted(name) ? "(deleted)" : "local " + name) << log;
    }
    if (c.empty_folder.empty()) {
      EXPECT_EQ(state, profiles::tsSuccess) << log;
      EXPECT_FALSE(Contains(log, " [Error] ")) << log;
      continue;
    }
    EXPECT_EQ(state, profiles::tsFailed) << log;
    const std::string sub = c.empty_folder.substr(2);
    const std::string local_state =
        c.uncovered == Uncovered::None         ? " is empty"
        : c.uncovered == Uncovered::RuleFolder ? " is a mount point with nothing mounted on it"
                                               : " lies on " + mount_point + ", a mount point with nothing mounted on it";
    const std::string proof = c.uncovered == Uncovered::None
                                  ? "an empty folder is no proof that its files were deleted"
                                  : "what it holds without its disk is no proof that the other files were deleted";
    const std::string line =
        to_server ? " [Error] Local folder " + f.local + sub + local_state + ", but the server folder " + remote + sub +
                        " is not: " + proof +
                        " (a disk not mounted?). Nothing is deleted on the server, nothing of this folder is "
                        "processed.\n"
                  : " [Error] Server folder " + remote + sub + " lists empty, but the local folder " + f.local + sub +
                        " is not: an empty listing is no proof that its files were deleted (a share not mounted on "
                        "the server, a home folder moved?). Nothing is deleted locally, nothing of this folder is "
                        "processed.\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    if (c.deleted.empty()) EXPECT_FALSE(Contains(log, "Deleting...")) << log;
    // The run's summary counts the folder as failed.
    EXPECT_TRUE(Contains(log, " Failed: 1 file(s),")) << log;
  }
}

TEST(ListingSafety, MirrorOverAnEmptySideDeletesNothingOverFtp) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  RunEmptySideCases(OnVsftpd(*ftp));
}

TEST(ListingSafety, MirrorOverAnEmptySideDeletesNothingOverSftp) {
  auto ssh = testsupport::SshServer::Start();
  RunEmptySideCases(OnSshd(*ssh));
}

// A server that answers SIZE for a folder makes a link to a folder look like a file. Where a
// local folder has its name, the entry is of unknown kind: the local folder is not taken for one
// the server lacks (its files stay), and the rule fails.
TEST(ListingSafety, FolderLinkAnsweredBySizeDeletesNothing) {
  FakeFtpServer server;
  server.folders = {"/", "/s"};
  server.files["/s/kept.txt"] = "server";
  server.listings["LIST"] =
      "-rw-r--r-- 1 0 0 6 Jan 02 2023 kept.txt\r\nlrwxrwxrwx 1 0 0 12 Jan 02 2023 shared -> /data/shared\r\n";
  server.script["SIZE shared"] = "213 4096";
  WorkerFixture f;
  f.transports = runner::RealTransportFactory();
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server.port();
  f.profile.server_user_name = "bob";
  f.profile.server_user_password = "pw";
  f.profile.socket_timeout = 5;
  testsupport::WriteFile(f.local + "kept.txt", "local kept");
  testsupport::WriteFile(f.local + "shared/inner.txt", "local inner");
  AddMirrorToLocal(f);
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_EQ(Text(f.local + "shared/inner.txt"), "local inner") << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " [Error] /s/shared is neither a file nor a folder")) << f.Log();
  const std::vector<std::string> sent = server.Transcript();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "SIZE shared"), sent.end());
}

// A local folder that links back into the scanned tree is skipped with an error, and the rule
// fails: files below it were never looked at.
TEST(ListingSafety, LinkLoopFailsTheRule) {
  WorkerFixture f;
  f.remote->AddFolder("/s");
  testsupport::WriteFile(f.local + "a.txt", "local a");
  testsupport::WriteFile(f.local + "sub/b.txt", "local b");
  std::filesystem::create_directory_symlink(f.local, f.local + "sub/loop");
  profiles::CustomFtpRule& rule = f.AddRule("/s/", f.local, profiles::rmUpload);
  rule.sync_subfolder_level = 1;
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " [Error] Folder links back into the scanned tree, skipped: ")) << f.Log();
  EXPECT_EQ(f.remote->Content("/s/sub/b.txt"), "local b") << f.Log();
}

// Sockets, pipes and devices on the server hold nothing to transfer: a download skips them and
// says so, and a mirror with deletion keeps a local file of such an entry's name (it has no
// remote counterpart of its kind) while it still deletes what the server lacks. The rule succeeds.
TEST(ListingSafety, SpecialFilesOnAScriptedFtpServerAreSkipped) {
  const std::string listing =
      "-rw-r--r-- 1 0 0 6 Jan 02 2023 kept.txt\r\n"
      "srwxrwxrwx 1 0 0 0 Jan 02 2023 mysql.sock\r\n"
      "prw-r--r-- 1 0 0 0 Jan 02 2023 fifo\r\n"
      "crw-rw-rw- 1 0 0 1, 3 Jan 02 2023 null\r\n";
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirror to local with deletion" : "download");
    FakeFtpServer server;
    server.folders = {"/", "/s"};
    server.files["/s/kept.txt"] = "server";
    server.listings["LIST"] = listing;
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = server.port();
    f.profile.server_user_name = "bob";
    f.profile.server_user_password = "pw";
    f.profile.socket_timeout = 5;
    if (mirror) {
      testsupport::WriteFile(f.local + "fifo", "local fifo");
      testsupport::WriteFile(f.local + "mine.txt", "local mine");
      AddMirrorToLocal(f);
    } else {
      f.AddRule("/s/", f.local);
    }
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    const std::string log = f.Log();
    EXPECT_EQ(Text(f.local + "kept.txt"), "server") << log;
    EXPECT_FALSE(std::filesystem::exists(f.local + "mysql.sock")) << log;
    EXPECT_FALSE(std::filesystem::exists(f.local + "null")) << log;
    EXPECT_TRUE(Contains(log, " [Info] /s/mysql.sock is a special file (socket, pipe or device), skipped.")) << log;
    EXPECT_TRUE(Contains(log, " [Info] /s/null is a special file (socket, pipe or device), skipped.")) << log;
    if (mirror) {
      EXPECT_EQ(Text(f.local + "mine.txt"), "(deleted)") << log;
      EXPECT_EQ(Text(f.local + "fifo"), "local fifo") << log;
      EXPECT_TRUE(Contains(log, " [Info] /s/fifo is a special file (socket, pipe or device), skipped; " + f.local +
                                    "fifo is left as it is."))
          << log;
    } else {
      EXPECT_FALSE(std::filesystem::exists(f.local + "fifo")) << log;
      EXPECT_TRUE(Contains(log, " [Info] /s/fifo is a special file (socket, pipe or device), skipped.")) << log;
    }
  }
}

// A pipe in the served tree of an SFTP server is skipped the same way.
TEST(ListingSafety, SpecialFileOnAnSftpServerIsSkipped) {
  auto ssh = testsupport::SshServer::Start();
  ssh->PutFile("spec/kept.txt", "server kept");
  ASSERT_EQ(::mkfifo((ssh->root() / "spec/pipe").c_str(), 0644), 0);
  WorkerFixture f;
  UseServer(f, {"sshd", profiles::ptSftp, ssh->port(), ssh->user(), ssh->password(), ssh->root(),
                ssh->root().string() + "/", nullptr, ssh->knownHosts()});
  f.AddRule(ssh->root().string() + "/spec/", f.local);
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(Text(f.local + "kept.txt"), "server kept") << f.Log();
  EXPECT_FALSE(std::filesystem::exists(f.local + "pipe")) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), "spec/pipe is a special file (socket, pipe or device), skipped.")) << f.Log();
}

// A pipe in the local folder is never opened (reading it would wait for a writer): an upload and
// a mirror onto the server pass over it and say so, and keep the server's file of its name.
TEST(ListingSafety, LocalSpecialFileIsSkipped) {
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirror to server with deletion" : "upload");
    WorkerFixture f;
    f.remote->AddFile("/s/pipe", "server pipe");
    testsupport::WriteFile(f.local + "kept.txt", "local kept");
    ASSERT_EQ(::mkfifo((f.local + "pipe").c_str(), 0644), 0);
    if (mirror) {
      profiles::CustomFtpRule& rule = f.AddRule("/s/", f.local, profiles::rmSynchronize);
      rule.SynchronizationType = profiles::stMirrorLocal;
      rule.SynchronizationDelete = true;
    } else {
      f.AddRule("/s/", f.local + "*", profiles::rmUpload);
    }
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(f.remote->Content("/s/kept.txt"), "local kept") << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " [Info] " + f.local + "pipe is a special file (socket, pipe or device), skipped."))
        << f.Log();
    EXPECT_EQ(f.remote->Content("/s/pipe"), "server pipe") << f.Log();
    if (mirror)
      EXPECT_TRUE(Contains(f.Log(), " [Info] " + f.local +
                                        "pipe is a special file (socket, pipe or device), skipped; " +
                                        "/s/pipe is left as it is."))
          << f.Log();
  }
}

// Listings as servers in other locales and on other systems print them: a download of the
// folder reads every line and fetches every file, through the real FTP transport on a scripted
// server. One listing per dialect; each file holds its name, and where the listing gives a size
// in bytes, it is that length; VMS counts blocks of 512 bytes, of which a file's last is filled in
// part or in full (the download of a file shorter than its blocks is whole).
TEST(ListingSafety, DownloadsAFolderListedInEachDialect) {
  const struct {
    const char* what;
    bool mlsd;
    std::string listing;
    std::vector<std::string> files;  // names the listing gives, in the server's folder /s
    bool blocks = false;             // sizes in blocks of 512 bytes
  } kDialects[] = {
      {"German dates",
       false,
       "-rw-r--r--   1 anna     users           8 26. Juli, 20:10 juli.txt\r\n"
       "-rw-r--r--   1 anna     users           7 12. Dez. 2023 dez.txt\r\n"
       "-rw-r--r--   1 anna     users           9 30. Jan., 12:40 jan 1.txt\r\n",
       {"juli.txt", "dez.txt", "jan 1.txt"}},
      {"European month names",
       false,
       "-rw-r--r--   1 peter    users           6 szept 26 20:10 hu.txt\r\n"
       "-rw-r--r--   1 marie    users           6 avril 8  2022 fr.txt\r\n"
       "-rw-r--r--   1 ola      users           6 des. 3  2021 no.txt\r\n",
       {"hu.txt", "fr.txt", "no.txt"}},
      {"year-first numeric dates",
       false,
       "-rw-r--r--   2 root     other           9 1999/10/12 17:12 slash.txt\r\n"
       "-rw-r--r--   2 root     other           7 2004.07.15 dot.txt\r\n"
       "-rw-r--r--   2 root     other          12 2025.12.01 14:30 dot time.txt\r\n",
       {"slash.txt", "dot.txt", "dot time.txt"}},
      {"East Asian dates",
       false,
       "-rw-r--r--   1 taro     staff           8  4\x8C\x8E 18\x93\xFA 2003\x94\x4E sjis.txt\r\n"
       "-rw-r--r--   1 kim      staff           9 11\xBF\xF9  3\xC0\xCF 09:05 euckr.txt\r\n"
       "-rw-r--r--   1 kim      staff           8 2005\xEB\x85\x84  1\xEC\x9B\x94  6\xEC\x9D\xBC utf8.txt\r\n",
       {"sjis.txt", "euckr.txt", "utf8.txt"}},
      {"Unix columns run together, groups with blanks, file types",
       false,
       "-r-xr-xr-x longowner longgroup9 Feb 12 17:20 runin.txt\r\n"
       "-rw-r--r--   1 maxm     Domain Users   9 Oct  2 10:59 group.txt\r\n"
       "-rw-r--r--+1464 chrism  chrism         7 Feb 25 13:17 acl.txt\r\n"
       "Mrw-r--r--   1 root     sys           12 Jun 12 10:00 migrated.dat\r\n",
       {"runin.txt", "group.txt", "acl.txt", "migrated.dat"}},
      {"VMS",
       false,
       "Directory DISK$USER:[PUB]\r\n\r\n"
       "A_RATHER_LONG_NAME_OF_A_VMS_FILE.TXT;1\r\n"
       "1/3     24-APR-2003 08:16:15  [FTP,SCOT]  (RWED,RWED,RE,)\r\n"
       "RAPPORT.TXT;1  1/4  15-JUI-2002 10:00:00  [PRONAS]  (RWED,RWED,RE,)\r\n"
       "NOTE.TXT;1  1/4  15-JUI-2002 10:00:00  [PRONAS]  (RWED,RWED,RE,)\r\n"
       "\r\nTotal of 3 files, 3/11 blocks.\r\n",
       {"A_RATHER_LONG_NAME_OF_A_VMS_FILE.TXT", "RAPPORT.TXT", "NOTE.TXT"},
       true},
      {"MLSD without facts, names beginning with a blank",
       true,
       "type=cdir;modify=20240101000000; .\r\n"
       " readme.txt\r\n"
       "type=file;size=9;modify=20240101000000;  lead.txt\r\n",
       {"readme.txt", " lead.txt"}},
  };
  for (const auto& d : kDialects) {
    SCOPED_TRACE(d.what);
    FakeFtpServer server;
    server.folders = {"/", "/s"};
    server.listings[d.mlsd ? "MLSD" : "LIST"] = d.listing;
    for (const std::string& name : d.files) {
      std::string content = name;
      if (d.blocks && name != "NOTE.TXT") content.resize(512, '.');  // NOTE.TXT: 8 bytes of its block
      server.files["/s/" + name] = content;
    }
    WorkerFixture f;
    f.transports = runner::RealTransportFactory();
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = server.port();
    f.profile.server_user_name = "bob";
    f.profile.server_user_password = "pw";
    f.profile.socket_timeout = 5;
    if (d.mlsd) f.profile.list_command_index = 2;
    f.AddRule("/s/", f.local);
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    for (const std::string& name : d.files) EXPECT_EQ(Text(f.local + name), server.files["/s/" + name]) << name;
  }
}

}  // namespace
