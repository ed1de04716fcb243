#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

using platform::ReadWholeFile;
using platform::WriteFileAtomic;

namespace {
mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}
std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// Replacing a file keeps its mode (a 0600 secrets file must not become world-readable) and
// leaves no temp file behind.
TEST(AtomicFile, ReplacesContentKeepsModeLeavesNoTemp) {
  testsupport::TempDir dir;
  const auto file = dir / "settings.xml";
  testsupport::WriteFile(file, "old content that is longer than the new");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(file, std::string("new\0bytes", 9), &error)) << error;
  EXPECT_EQ(ReadWholeFile(file), std::string("new\0bytes", 9));
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"settings.xml"});
}

TEST(AtomicFile, NewFileGetsRequestedModeLessUmask) {
  testsupport::TempDir dir;
  const mode_t old = umask(022);
  EXPECT_TRUE(WriteFileAtomic(dir / "a", "x"));
  EXPECT_TRUE(WriteFileAtomic(dir / "b", "x", nullptr, 0600));
  umask(old);
  EXPECT_EQ(ModeOf(dir / "a"), 0644u);
  EXPECT_EQ(ModeOf(dir / "b"), 0600u);
}

// A link planted at the name (the service's data folder is writable by its whole group) is
// replaced by the new file: the file it points to, outside the folder, keeps its bytes and mode,
// whichever writer saves.
TEST(AtomicFile, ReplacesALinkAtTheNameNeverWritesThrough) {
  struct Save {
    const char* what;
    std::function<bool(const std::string&, std::string*)> write;
  };
  const Save saves[] = {
      {"WriteFileAtomic", [](const std::string& p, std::string* e) { return WriteFileAtomic(p, "new", e); }},
      {"WriteSecretFileAtomic",
       [](const std::string& p, std::string* e) { return platform::WriteSecretFileAtomic(p, "new", false, e); }},
      {"WriteSecretFileAtomic, service mode",
       [](const std::string& p, std::string* e) { return platform::WriteSecretFileAtomic(p, "new", true, e); }},
  };
  for (const Save& save : saves) {
    SCOPED_TRACE(save.what);
    testsupport::TempDir outside;
    testsupport::TempDir dir;
    const auto victim = outside / ".bashrc";
    testsupport::WriteFile(victim, "echo hello\n");
    ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
    std::filesystem::create_symlink(victim, dir / "servers.xml");
    std::string error;
    ASSERT_TRUE(save.write((dir / "servers.xml").string(), &error)) << error;
    EXPECT_EQ(testsupport::ReadFile(victim), "echo hello\n");
    EXPECT_EQ(ModeOf(victim), 0640u);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "servers.xml"));
    EXPECT_EQ(testsupport::ReadFile(dir / "servers.xml"), "new");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"servers.xml"});
  }
}

// A secrets file gets exactly its mode, whatever the old file granted.
TEST(AtomicFile, SecretFileHasItsModeWhateverTheOldOne) {
  testsupport::TempDir dir;
  const auto file = dir / "settings.xml";
  testsupport::WriteFile(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 04755), 0);
  ASSERT_TRUE(platform::WriteSecretFileAtomic(file, "new", false));
  EXPECT_EQ(ModeOf(file), 0600u);
}

// Only a regular file of bounded size is read, and never through a link at its name: a FIFO, a
// link to a device, or a huge file is refused at once with a reason that names it (no read waits
// for a writer or takes in more than the bound).
TEST(AtomicFile, ReadsOnlyRegularFilesOfBoundedSize) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "real.xml", "<settings/>");
  std::filesystem::create_symlink(dir / "real.xml", dir / "link.xml");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.xml");
  ASSERT_EQ(mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
  const auto huge = dir / "huge.xml";
  testsupport::WriteFile(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(platform::kMaxReadBytes) + 1), 0);  // sparse: no disk used
  struct Case {
    const char* name;
    platform::LinkRule links;
    const char* reason;
  };
  const Case cases[] = {
      {"link.xml", platform::LinkRule::kRefuse, "symbolic link"},
      {"zero.xml", platform::LinkRule::kRefuse, "symbolic link"},
      {"zero.xml", platform::LinkRule::kFollow, "not a regular file"},
      {"fifo.xml", platform::LinkRule::kRefuse, "not a regular file"},
      {"fifo.xml", platform::LinkRule::kFollow, "not a regular file"},
      {"huge.xml", platform::LinkRule::kRefuse, "larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ReadWholeFile(dir / c.name, &error, platform::kMaxReadBytes, c.links));
    EXPECT_NE(error.find((dir / c.name).string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_EQ(ReadWholeFile(dir / "link.xml", nullptr, platform::kMaxReadBytes, platform::LinkRule::kFollow),
            "<settings/>");
  EXPECT_EQ(ReadWholeFile(dir / "real.xml", nullptr, 11), "<settings/>");
  EXPECT_FALSE(ReadWholeFile(dir / "real.xml", nullptr, 10));
}

// A failure half-way leaves the old file as it was, no temp file, and says why: here the new
// content cannot be written whole (a file size limit, which binds root too, as a full disk would).
TEST(AtomicFile, FailureKeepsOldFileAndReportsReason) {
  testsupport::TempDir dir;
  const auto file = dir / "servers.xml";
  testsupport::WriteFile(file, "precious");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool written = WriteFileAtomic(file, "new content, longer than the limit", &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(testsupport::ReadFile(file), "precious");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"servers.xml"});
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
}

// A folder the writer may not write into: the old file stays (root is not refused this way).
TEST(AtomicFile, UnwritableFolderKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions; the size-limit case covers root";
  testsupport::TempDir dir;
  const auto file = dir / "servers.xml";
  testsupport::WriteFile(file, "precious");
  ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(file, "new", &error));
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(testsupport::ReadFile(file), "precious");
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

TEST(AtomicFile, ReadMissingFileReportsReason) {
  testsupport::TempDir dir;
  std::string error;
  EXPECT_FALSE(ReadWholeFile(dir / "none", &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(WriteFileAtomic(dir / "no-folder/x", "x", &error));
  EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
  // A folder in the file's place is never replaced.
  testsupport::WriteFile(dir / "LOG" / "keep.log", "kept");
  EXPECT_FALSE(WriteFileAtomic(dir / "LOG", "x", &error));
  EXPECT_EQ(testsupport::ReadFile(dir / "LOG" / "keep.log"), "kept");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"LOG"});
}

namespace {

// A group other than our own that we may give files to (any group for root, else one of our
// supplementary groups), so that a file left with our group is told apart from one given the
// service's group; "" when there is none.
std::string OtherGroupOfOurs() {
  if (geteuid() == 0) {
    setgrent();
    std::string name;
    while (const group* g = getgrent())
      if (g->gr_gid != getegid()) {
        name = g->gr_name;
        break;
      }
    endgrent();
    return name;
  }
  gid_t groups[256];
  const int count = getgroups(256, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] != getegid())
      if (const group* g = getgrgid(groups[i])) return g->gr_name;
  return {};
}

gid_t GroupOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_gid;
}

}  // namespace

// In service mode a new secrets file and a replaced one belong to the service's group (so every
// member may read it), looked up anew at each save; outside it they keep the writer's group.
TEST(AtomicFile, SecretFileInServiceModeBelongsToTheServiceGroup) {
  const std::string other = OtherGroupOfOurs();
  if (other.empty()) GTEST_SKIP() << "this user has no group besides its own to stand in for the service's group";
  testsupport::TempDir dir;
  setenv("QUILLBECK_SERVICE_GROUP", "no-such-group-here", 1);
  ASSERT_TRUE(platform::WriteSecretFileAtomic(dir / "before.xml", "x", true));
  EXPECT_EQ(GroupOf(dir / "before.xml"), getegid());  // no such group: the writer's own

  setenv("QUILLBECK_SERVICE_GROUP", other.c_str(), 1);
  const gid_t service = getgrnam(other.c_str())->gr_gid;
  testsupport::WriteFile(dir / "old.xml", "old");
  for (const char* name : {"new.xml", "old.xml", "before.xml"}) {
    SCOPED_TRACE(name);
    std::string error;
    ASSERT_TRUE(platform::WriteSecretFileAtomic(dir / name, "secret", true, &error)) << error;
    EXPECT_EQ(GroupOf(dir / name), service);
    EXPECT_EQ(ModeOf(dir / name), 0660u);
  }
  ASSERT_TRUE(platform::WriteSecretFileAtomic(dir / "own.xml", "secret", false));
  EXPECT_EQ(GroupOf(dir / "own.xml"), getegid());
  EXPECT_EQ(ModeOf(dir / "own.xml"), 0600u);
  unsetenv("QUILLBECK_SERVICE_GROUP");
}

// Moving a file aside takes the first name nobody holds: a link planted at a name (to a file
// elsewhere, or to one not there yet) and a file there are skipped and left exactly as they were;
// nothing is copied, so the moved file is the same file.
TEST(AtomicFile, MoveAsideNeverReplacesAName) {
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
  const auto victim = elsewhere / "victim";
  const auto missing = elsewhere / "missing";
  testsupport::WriteFile(victim, "victim's bytes");
  testsupport::WriteFile(dir / "kept-2.txt", "an earlier report");
  std::filesystem::create_symlink(victim, dir / "kept.txt");
  std::filesystem::create_symlink(missing, dir / "kept-3.txt");
  testsupport::WriteFile(dir / "report.txt", "the report");
  struct stat before {};
  ASSERT_EQ(stat((dir / "report.txt").c_str(), &before), 0);

  std::string error;
  const std::string kept = platform::MoveAside(dir / "report.txt", "kept", ".txt", &error);
  EXPECT_EQ(kept, (dir / "kept-4.txt").string()) << error;
  struct stat after {};
  ASSERT_EQ(stat(kept.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
  EXPECT_EQ(testsupport::ReadFile(victim), "victim's bytes");
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(testsupport::ReadFile(dir / "kept-2.txt"), "an earlier report");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "kept.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "kept-3.txt"));

  EXPECT_EQ(platform::MoveAside(dir / "report.txt", "kept", ".txt", &error), "");
  EXPECT_NE(error.find("report.txt"), std::string::npos) << error;
}

// A folder shared by its group (set-group-ID, group-writable) gives its files 0660 and its group;
// a folder of an earlier shared mode becomes so, a private one stays private; a file of ours made
// narrower there (an earlier folder, a narrow umask) or with another group (made before the folder
// was set-group-ID), whatever its mode, is brought to the group.
TEST(AtomicFile, SharedFolderFilesAreTheGroups) {
  const std::string other = OtherGroupOfOurs();
  if (other.empty()) GTEST_SKIP() << "this user has no group besides its own to make a file of another group";
  testsupport::TempDir dir;
  const auto folder = dir / "shared";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_FALSE(platform::SharedFolderAccess(folder));
  EXPECT_TRUE(platform::ShareFolderFiles(folder, {"servers.xml"}).empty());
  EXPECT_EQ(ModeOf(folder), 0700u);
  for (const mode_t earlier : {0770, 01770}) {
    ASSERT_EQ(chmod(folder.c_str(), earlier), 0);
    EXPECT_TRUE(platform::ShareFolderFiles(folder, {"servers.xml"}).empty());
    EXPECT_EQ(ModeOf(folder), 02770u) << std::oct << earlier;
  }
  const auto access = platform::SharedFolderAccess(folder);
  ASSERT_TRUE(access);
  EXPECT_EQ(access->mode, 0660u);
  EXPECT_EQ(access->group, GroupOf(folder));

  const gid_t otherGroup = getgrnam(other.c_str())->gr_gid;
  for (const auto& [name, mode] : {std::pair{"servers.xml", 0600}, std::pair{"settings.xml", 0660}}) {
    testsupport::WriteFile(folder / name, name);
    ASSERT_EQ(chown((folder / name).c_str(), static_cast<uid_t>(-1), otherGroup), 0);
    ASSERT_EQ(chmod((folder / name).c_str(), mode), 0);
  }
  std::filesystem::create_symlink("/etc/passwd", folder / "tkstorage.dat");
  EXPECT_TRUE(
      platform::ShareFolderFiles(folder, {"servers.xml", "settings.xml", "tkstorage.dat", "tkcerts.dat"}).empty());
  for (const char* name : {"servers.xml", "settings.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ModeOf(folder / name), 0660u);
    EXPECT_EQ(GroupOf(folder / name), access->group);
    EXPECT_EQ(testsupport::ReadFile(folder / name), name);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "tkstorage.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder / "tkcerts.dat"));
}

// The lock beside a file: while one holder has it no other description of it can be locked, it
// ends with the holder's descriptor, and a link planted at its name is never followed.
TEST(AtomicFile, LockBesideIsExclusiveAndFollowsNoLink) {
  testsupport::TempDir dir;
  const auto file = dir / "servers.xml";
  std::string error;
  const int held = platform::LockFileBeside(file, &error);
  ASSERT_GE(held, 0) << error;
  EXPECT_EQ(ModeOf(dir / "servers.xml.lock"), 0600u);
  const int other = ::open((dir / "servers.xml.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(held);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);

  const auto linked = dir / "settings.xml";
  std::filesystem::create_symlink(dir / "victim", dir / "settings.xml.lock");
  EXPECT_LT(platform::LockFileBeside(linked, &error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "victim"));
}
