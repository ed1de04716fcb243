// The engine's renames of a user's file on a server, against real servers on loopback (vsftpd,
// proftpd, OpenSSH): the lock probe's rename and rename back, and the backup before an overwrite
// never replace a file that another client made under the new name meanwhile; a file that a run
// left under the probe name is put back by the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/runner/tests/PerFileSupport.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

using namespace perfiletest;

namespace {

// What a test does at a rename of the engine's: `before` is called with its names before it is
// sent (true: the session ends there instead, as for a run that ends between two steps).
struct RenameWatch {
  std::function<bool(const std::string& from, const std::string& to)> before;
  std::function<void(const std::string& from, const std::string& to)> after;  // once it is done
};

// A real transport whose renames a RenameWatch sees.
template <class Transport>
class WatchedRenames : public Transport {
 public:
  explicit WatchedRenames(const RenameWatch& watch) : Transport(false), watch_(watch) {}
  int32_t Rename(std::string from, std::string to) override {
    return Watched(from, to, [&] { return Transport::Rename(from, to); });
  }
  int32_t RenameOntoFreeName(std::string from, std::string to) override {
    return Watched(from, to, [&] { return Transport::RenameOntoFreeName(from, to); });
  }

 private:
  int32_t Watched(const std::string& from, const std::string& to, const std::function<int32_t()>& rename) {
    if (watch_.before && watch_.before(from, to)) {
      this->Disconnect();
      return -1;
    }
    const int32_t result = rename();
    if (result == 0 && watch_.after) watch_.after(from, to);
    return result;
  }
  const RenameWatch& watch_;
};

void WatchRenames(WorkerFixture& f, const RenameWatch& watch) {
  f.transports = [&watch](int32_t protocol) -> std::unique_ptr<TBaseTransport> {
    if (profiles::IsSftp(protocol)) return std::make_unique<WatchedRenames<TSFTPTransport>>(watch);
    return std::make_unique<WatchedRenames<TFTPTransport>>(watch);
  };
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The names in a server's folder other than `name`.
std::vector<std::string> OtherNames(const std::filesystem::path& folder, const std::string& name) {
  std::vector<std::string> names = FolderNames(folder.string());
  std::erase(names, name);
  return names;
}

size_t RecordCount(const WorkerFixture& f) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(f.OwnFilesFolder(), ec))
    n += entry.path().extension() == ".rec";
  return n;
}

// vsftpd, proftpd, vsftpd refusing MDTM (the folder's listing then tells a free name) and sshd.
struct Servers {
  std::unique_ptr<testsupport::VsftpdServer> vsftpd = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  std::unique_ptr<testsupport::ProftpdServer> proftpd = testsupport::ProftpdServer::Start(testsupport::FtpTls::None);
  std::unique_ptr<testsupport::VsftpdServer> without_mdtm = testsupport::VsftpdServer::Start([] {
    testsupport::FtpOptions options;
    options.refuseMdtm = true;
    return options;
  }());
  std::unique_ptr<testsupport::SshServer> ssh = testsupport::SshServer::Start();

  std::vector<LoopbackServer> All() const {
    std::vector<LoopbackServer> all = LoopbackServers(*vsftpd, *ssh);
    all[0].name = "vsftpd";
    all[1].name = "sshd";
    all.push_back(LoopbackServers(*proftpd, *ssh)[0]);
    all.back().name = "proftpd";
    all.push_back(LoopbackServers(*without_mdtm, *ssh)[0]);
    all.back().name = "vsftpd, MDTM refused";
    return all;
  }
};

}  // namespace

// A file uploaded under the source's name while the lock probe has the source under its probe
// name stays; the source stays under the probe name, where the log says, and is not moved (the
// next run takes the new file and leaves that one alone).
TEST(ServerRenames, LockProbeNeverRenamesBackOverAFileMadeMeanwhile) {
  Servers servers;
  for (const LoopbackServer& s : servers.All()) {
    SCOPED_TRACE(s.name);
    WorkerFixture f;
    s.use(f);
    const std::string source = s.remote + "f.txt";
    s.put("f.txt", "old");
    RenameWatch watch;
    watch.after = [&](const std::string& from, const std::string&) {
      if (from == source) s.put("f.txt", "new upload");
    };
    WatchRenames(f, watch);
    f.AddRule(s.remote + "*.txt", f.local).check_source_is_locked = true;
    RunOnce(f);
    EXPECT_EQ(testsupport::ReadFile(s.folder / "f.txt"), "new upload") << f.Log();
    const std::vector<std::string> probes = OtherNames(s.folder, "f.txt");
    ASSERT_EQ(probes.size(), 1u) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(s.folder / probes[0]), "old");
    EXPECT_TRUE(Contains(f.Log(), " [Error] File " + s.remote + probes[0] + " stays under that name")) << f.Log();
    EXPECT_FALSE(std::filesystem::exists(f.local + "f.txt")) << f.Log();
    EXPECT_EQ(RecordCount(f), 0u);

    s.use(f);
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt"), "new upload") << f.Log();
    EXPECT_EQ(OtherNames(s.folder, "f.txt"), probes) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(s.folder / probes[0]), "old");
    std::filesystem::remove_all(s.folder);
  }
}

// A file another client makes under the probe name after the probe chose it is not replaced by
// the probe's first rename: the check is given up, and the source is taken as it is.
TEST(ServerRenames, LockProbeNeverRenamesOntoAFileMadeUnderItsName) {
  Servers servers;
  for (const LoopbackServer& s : servers.All()) {
    SCOPED_TRACE(s.name);
    WorkerFixture f;
    s.use(f);
    const std::string source = s.remote + "f.txt";
    s.put("f.txt", "old");
    std::string planted;
    RenameWatch watch;
    watch.before = [&](const std::string& from, const std::string& to) {
      if (from == source && planted.empty()) {
        planted = NameOf(to);
        s.put(planted, "another client's");
      }
      return false;
    };
    WatchRenames(f, watch);
    f.AddRule(s.remote + "*.txt", f.local).check_source_is_locked = true;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    ASSERT_FALSE(planted.empty()) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(s.folder / planted), "another client's") << f.Log();
    EXPECT_EQ(testsupport::ReadFile(s.folder / "f.txt"), "old") << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt"), "old") << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " Unable to check Source file is locked!")) << f.Log();
    EXPECT_EQ(RecordCount(f), 0u);
    std::filesystem::remove_all(s.folder);
  }
}

// A run that ends between the lock probe's two renames leaves the file under the probe name; the
// next run puts it back under its name (and takes it), only onto a free name. A name like the
// probe's that no record names is a user's file, left alone.
TEST(ServerRenames, FileLeftUnderTheProbeNameIsPutBackByTheNextRun) {
  const struct {
    const char* name;
    bool ended_between;     // the first run ends between the two renames
    bool name_taken_since;  // a new file has the source's name when the next run comes
  } cases[] = {{"ended between the renames", true, false},
               {"ended between, the name taken since", true, true},
               {"a user's file named like a probe", false, false}};
  Servers servers;
  for (const LoopbackServer& s : servers.All()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(s.name + ", " + c.name);
      WorkerFixture f;
      s.use(f);
      const std::string source = s.remote + "f.txt";
      std::string probe;
      if (c.ended_between) {
        s.put("f.txt", "old");
        RenameWatch watch;
        watch.before = [&](const std::string& from, const std::string& to) {
          if (from == source) probe = to;
          return !probe.empty() && from == probe;
        };
        WatchRenames(f, watch);
        f.AddRule(s.remote + "*.txt", f.local).check_source_is_locked = true;
        RunOnce(f);
        ASSERT_FALSE(probe.empty()) << f.Log();
        EXPECT_EQ(FolderNames(s.folder.string()), std::vector<std::string>{NameOf(probe)}) << f.Log();
        s.use(f);
      } else {
        probe = source + "1000";
        s.put(NameOf(probe), "a user's");
        f.AddRule(s.remote + "*.txt", f.local).check_source_is_locked = true;
      }
      if (c.name_taken_since) s.put("f.txt", "new upload");
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      if (!c.ended_between) {
        EXPECT_EQ(FolderNames(s.folder.string()), std::vector<std::string>{NameOf(probe)}) << f.Log();
        EXPECT_EQ(testsupport::ReadFile(s.folder / NameOf(probe)), "a user's");
        EXPECT_FALSE(Contains(f.Log(), "renaming it back")) << f.Log();
      } else if (c.name_taken_since) {
        EXPECT_EQ(testsupport::ReadFile(s.folder / "f.txt"), "new upload") << f.Log();
        EXPECT_EQ(testsupport::ReadFile(s.folder / NameOf(probe)), "old") << f.Log();
        EXPECT_TRUE(Contains(f.Log(), " [Error] File " + probe + " stays under that name")) << f.Log();
        EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt"), "new upload") << f.Log();
      } else {
        EXPECT_EQ(FolderNames(s.folder.string()), std::vector<std::string>{"f.txt"}) << f.Log();
        EXPECT_EQ(testsupport::ReadFile(s.folder / "f.txt"), "old");
        EXPECT_TRUE(Contains(f.Log(), " File " + probe + " was left under that name by an earlier run")) << f.Log();
        EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt"), "old") << f.Log();
      }
      EXPECT_EQ(RecordCount(f), 0u);
      std::filesystem::remove_all(s.folder);
    }
  }
}

// A file made under the backup name between the folder's listing and the rename stays: the
// server's file is not renamed over it, and is not overwritten (the file fails, the log says why).
TEST(ServerRenames, BackupNeverReplacesAFileMadeUnderItsName) {
  Servers servers;
  for (const LoopbackServer& s : servers.All()) {
    SCOPED_TRACE(s.name);
    WorkerFixture f;
    s.use(f);
    const std::string destination = s.remote + "f.txt";
    s.put("f.txt", "yesterday's");
    testsupport::WriteFile(f.local + "f.txt", "today's");
    std::string backup;
    RenameWatch watch;
    watch.before = [&](const std::string& from, const std::string& to) {
      if (from == destination && backup.empty()) {
        backup = to;
        s.put(NameOf(to), "another client's");
      }
      return false;
    };
    WatchRenames(f, watch);
    f.AddRule(s.remote, f.local + "*.txt", profiles::rmUpload).dest_file_exists = profiles::deBackup;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    ASSERT_FALSE(backup.empty()) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(s.folder / NameOf(backup)), "another client's") << f.Log();
    EXPECT_EQ(testsupport::ReadFile(s.folder / "f.txt"), "yesterday's") << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " [Error] Unable to backup file " + destination + ": another file took the name " +
                                      backup + " meanwhile\n"))
        << f.Log();
    std::filesystem::remove_all(s.folder);
  }
}
