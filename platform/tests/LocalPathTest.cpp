// Local paths walked the guarded way: links planted by another user in a folder that user may
// write to are not followed, the folder owner's and this process's own links are, and the data
// folder is reached by no path. The links are planted by real other users (a child process that
// has become that user); the test runs as root, as the service's own user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "platform/LocalPath.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestUser.h"

namespace fs = std::filesystem;

namespace {

// Users other than this process's: one owns the shared folder, the other only writes into it.
constexpr uid_t kFolderOwner = 64101;
constexpr uid_t kStranger = 64102;

// A drop folder inside a test folder, mode 1777 (anyone may leave files there) and owned by
// `owner`; and a secret beside it that the folder's users may not read.
struct DropFolder {
  testsupport::TempDir top;
  fs::path drop = top / "drop";
  fs::path outside = top / "outside";
  fs::path data = top / "data";
  explicit DropFolder(uid_t owner = 0) {
    EXPECT_EQ(::chmod(top.path().c_str(), 0755), 0);
    fs::create_directories(drop);
    fs::create_directories(outside);
    fs::create_directories(data);
    EXPECT_EQ(::chown(drop.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(drop.c_str(), 01777), 0);
    testsupport::WriteFile(outside / "secret.txt", "secret");
    testsupport::WriteFile(data / "servers.xml", "passwords");
    platform::SetProtectedDataFolder(data.string() + "/");
  }
  ~DropFolder() { platform::SetProtectedDataFolder(""); }
  void LinkAs(uid_t uid, const fs::path& target, const fs::path& link) const {
    testsupport::RunAsUser(uid, uid, [&] { return ::symlink(target.c_str(), link.c_str()) == 0; });
  }
};

// Makes a new, empty file through the guarded walk; false (errno set) where it is refused.
bool MakeNewFile(const fs::path& path) {
  const int fd = platform::OpenLocal(path.string(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

std::string Read(int fd) {
  std::string bytes(64, '\0');
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

// Links of a stranger in a folder not his are refused, at the last name and on the way, for
// every kind of use; the refusal names the link and its owner.
TEST(LocalPath, StrangersLinksAreNotFollowed) {
  DropFolder f;
  f.LinkAs(kStranger, f.outside / "secret.txt", f.drop / "report.csv");
  f.LinkAs(kStranger, f.outside, f.drop / "sub");
  const std::string report = (f.drop / "report.csv").string();
  const std::string in_sub = (f.drop / "sub/new.txt").string();

  EXPECT_EQ(platform::OpenLocal(report, O_RDONLY), -1);
  EXPECT_EQ(errno, EACCES);
  const std::string reason = platform::LocalErrorText(EACCES);
  EXPECT_NE(reason.find("Link " + report + " of uid 64102"), std::string::npos) << reason;
  EXPECT_NE(reason.find("not followed"), std::string::npos) << reason;

  struct stat st {};
  EXPECT_EQ(platform::StatLocal(report, st), -1);
  EXPECT_EQ(platform::StatLocal(report, st, false), 0);  // the link itself is there
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(platform::OpenLocal(in_sub, O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_NE(platform::LocalErrorText(errno).find("Link " + (f.drop / "sub").string()), std::string::npos);
  EXPECT_EQ(platform::MakeLocalFolders((f.drop / "sub/deeper").string()), -1);
  testsupport::WriteFile(f.drop / "mine.txt", "mine");
  EXPECT_EQ(platform::RenameLocal((f.drop / "mine.txt").string(), in_sub), -1);
  EXPECT_EQ(platform::LinkLocal((f.drop / "mine.txt").string(), in_sub), -1);
  EXPECT_EQ(platform::CopyLocal((f.drop / "mine.txt").string(), in_sub), -1);
  EXPECT_EQ(platform::CopyLocal(report, (f.drop / "copied.csv").string()), -1);
  EXPECT_FALSE(fs::exists(f.drop / "copied.csv"));
  EXPECT_EQ(platform::UnlinkLocal((f.drop / "sub/secret.txt").string()), -1);
  EXPECT_EQ(platform::TruncateLocal(report, 0), -1);

  EXPECT_EQ(testsupport::ReadFile(f.outside / "secret.txt"), "secret");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(f.outside), {}).size(), 1u);
  // The link itself is a name in the folder: it may be removed like any other.
  EXPECT_EQ(platform::UnlinkLocal(report), 0);
}

// A file with no name is made in the folder the walk reaches, never through a stranger's link on
// the way nor in the data folder; it takes a name only where none is, and vanishes unnamed with
// its last descriptor.
TEST(LocalPath, AnUnnamedFileIsMadeAndNamedOnlyWhereTheWalkLeads) {
  DropFolder f;
  f.LinkAs(kStranger, f.outside, f.drop / "sub");
  for (const fs::path& refused : {f.drop / "sub" / "new.part", f.data / "new.part"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(platform::MakeUnnamedLocalFile(refused.string(), 0666), -1);
    EXPECT_EQ(errno, EACCES);
  }
  const fs::path name = f.drop / "new.part";
  const platform::LocalFd made(platform::MakeUnnamedLocalFile(name.string(), 0666));
  ASSERT_TRUE(made) << platform::LocalErrorText(errno);
  ASSERT_EQ(::write(made.get(), "ours", 4), 4);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(f.drop), {}).size(), 1u);  // only the link
  testsupport::WriteFile(f.drop / "taken.part", "his");
  EXPECT_EQ(platform::LinkUnnamedLocalFile(made.get(), (f.drop / "taken.part").string()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(testsupport::ReadFile(f.drop / "taken.part"), "his");
  EXPECT_EQ(platform::LinkUnnamedLocalFile(made.get(), (f.drop / "sub" / "new.part").string()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(platform::LinkUnnamedLocalFile(made.get(), name.string()), 0);
  EXPECT_EQ(testsupport::ReadFile(name), "ours");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(f.outside), {}).size(), 1u);
  // One never named is gone with its descriptor.
  { const platform::LocalFd dropped(platform::MakeUnnamedLocalFile((f.drop / "dropped.part").string(), 0666)); }
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(f.drop), {}).size(), 3u);  // link, his file, ours
  // A file system without unnamed files says so.
  platform::RefuseUnnamedLocalFilesForTests(true);
  EXPECT_EQ(platform::MakeUnnamedLocalFile((f.drop / "other.part").string(), 0666), -1);
  EXPECT_TRUE(platform::UnnamedFilesRefused(errno));
  platform::RefuseUnnamedLocalFilesForTests(false);
}

// A copy is a new file with the bytes and permissions of the first (whatever the umask); it never
// takes a name that is there, and copies nothing but a regular file.
TEST(LocalPath, ACopyIsANewFileBesideTheFirst) {
  DropFolder f;
  const std::string first = (f.drop / "first.bin").string();
  testsupport::WriteFile(first, std::string(300000, 'x') + "end");
  ASSERT_EQ(::chmod(first.c_str(), 0640), 0);
  const mode_t umask_before = ::umask(0077);
  EXPECT_EQ(platform::CopyLocal(first, (f.drop / "copy.bin").string()), 0);
  ::umask(umask_before);
  EXPECT_EQ(testsupport::ReadFile(f.drop / "copy.bin"), std::string(300000, 'x') + "end");
  struct stat st {};
  ASSERT_EQ(::stat((f.drop / "copy.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  testsupport::WriteFile(f.drop / "taken.bin", "taken");
  EXPECT_EQ(platform::CopyLocal(first, (f.drop / "taken.bin").string()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(testsupport::ReadFile(f.drop / "taken.bin"), "taken");
  EXPECT_EQ(platform::CopyLocal(f.drop.string(), (f.drop / "folder.bin").string()), -1);
  EXPECT_FALSE(fs::exists(f.drop / "folder.bin"));
}

// Links that nobody but the folder's owner could have made are followed: the owner's own, this
// process user's, root's; also a chain of them.
TEST(LocalPath, LinksOfTheFolderOwnerAndOfThisUserAreFollowed) {
  DropFolder f(kFolderOwner);
  f.LinkAs(kFolderOwner, f.outside / "secret.txt", f.drop / "owners.txt");
  f.LinkAs(kFolderOwner, f.outside, f.drop / "owners-dir");
  ASSERT_EQ(::symlink((f.drop / "owners-dir").c_str(), (f.drop / "mine").c_str()), 0);  // root's: this process's

  EXPECT_EQ(Read(platform::OpenLocal((f.drop / "owners.txt").string(), O_RDONLY)), "secret");
  EXPECT_EQ(Read(platform::OpenLocal((f.drop / "mine/secret.txt").string(), O_RDONLY)), "secret");
  const int made = platform::OpenLocal((f.drop / "owners-dir/new.txt").string(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(made, 0) << platform::LocalErrorText(errno);
  ::close(made);
  EXPECT_TRUE(fs::exists(f.outside / "new.txt"));
  EXPECT_EQ(platform::MakeLocalFolders((f.drop / "mine/a/b").string()), 0);
  EXPECT_TRUE(fs::is_directory(f.outside / "a/b"));
  // O_NOFOLLOW keeps its meaning at the last name, whoever made the link.
  EXPECT_EQ(platform::OpenLocal((f.drop / "owners.txt").string(), O_RDONLY | O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ELOOP);
}

// Below a rule's folder a stranger may make a folder of his own, where his links are "the folder
// owner's": there only the links of the rule folder's owner are followed.
TEST(LocalPath, BelowTheRulesFolderOnlyItsOwnersLinksCount) {
  DropFolder f(kFolderOwner);
  testsupport::RunAsUser(kStranger, kStranger, [&] {
    return ::mkdir((f.drop / "theirs").c_str(), 0755) == 0 &&
           ::symlink((f.outside / "secret.txt").c_str(), (f.drop / "theirs/leak.txt").c_str()) == 0;
  });
  testsupport::RunAsUser(kFolderOwner, kFolderOwner, [&] {
    return ::mkdir((f.drop / "owners").c_str(), 0755) == 0 &&
           ::symlink((f.outside / "secret.txt").c_str(), (f.drop / "owners/ok.txt").c_str()) == 0;
  });
  const std::string leak = (f.drop / "theirs/leak.txt").string();
  // Outside a rule the kernel's rule alone holds: the stranger owns that folder.
  EXPECT_EQ(Read(platform::OpenLocal(leak, O_RDONLY)), "secret");
  {
    const platform::LocalTreeScope rule_folder(f.drop.string() + "/");
    EXPECT_EQ(platform::OpenLocal(leak, O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    const std::string reason = platform::LocalErrorText(errno);
    EXPECT_NE(reason.find("Link " + leak + " of uid 64102 is not followed"), std::string::npos) << reason;
    EXPECT_NE(reason.find("the owner uid 64101 of " + f.drop.string()), std::string::npos) << reason;
    EXPECT_EQ(Read(platform::OpenLocal((f.drop / "owners/ok.txt").string(), O_RDONLY)), "secret");
  }
}

// Below a rule's folder each path is walked from the folder held since the rule's first walk, and
// only while the folder's path still names it: a folder in it or the rule's folder itself swapped
// for a stranger's link later is not followed, nor this user's link into the data folder, and a
// folder made anew under the rule folder's name is the one used, as a walk from "/" finds it.
TEST(LocalPath, TheRulesFolderHeldIsUsedOnlyWhileItsPathNamesIt) {
  DropFolder f;
  ASSERT_EQ(::chmod(f.top.path().c_str(), 01777), 0);  // strangers may leave links beside the drop folder
  fs::create_directories(f.drop / "sub");
  const fs::path moved = f.top / "drop-moved";
  const platform::LocalTreeScope rule_folder(f.drop.string() + "/");
  ASSERT_TRUE(MakeNewFile(f.drop / "sub/first.txt")) << platform::LocalErrorText(errno);

  fs::rename(f.drop / "sub", f.drop / "sub-moved");
  f.LinkAs(kStranger, f.outside, f.drop / "sub");
  EXPECT_FALSE(MakeNewFile(f.drop / "sub/a.txt"));
  EXPECT_EQ(errno, EACCES);

  fs::rename(f.drop, moved);
  f.LinkAs(kStranger, f.outside, f.drop);
  EXPECT_FALSE(MakeNewFile(f.drop / "b.txt"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_NE(platform::LocalErrorText(errno).find("Link " + f.drop.string() + " of uid 64102"), std::string::npos);
  fs::remove(f.drop);
  ASSERT_EQ(::symlink(f.data.c_str(), f.drop.c_str()), 0);  // this user's: followed, up to the data folder
  EXPECT_FALSE(MakeNewFile(f.drop / "c.txt"));
  EXPECT_NE(platform::LocalErrorText(errno).find("own data folder"), std::string::npos);
  fs::remove(f.drop);
  fs::create_directories(f.drop);
  EXPECT_TRUE(MakeNewFile(f.drop / "d.txt")) << platform::LocalErrorText(errno);

  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(f.outside), {}).size(), 1u);  // the secret alone
  EXPECT_FALSE(fs::exists(f.data / "c.txt"));
  for (const char* name : {"b.txt", "c.txt", "d.txt", "sub-moved/a.txt"})
    EXPECT_FALSE(fs::exists(moved / name)) << name;
  EXPECT_TRUE(fs::exists(f.drop / "d.txt"));
}

// Steps on one file in a row take the rule's folder as their first step checked it: a stranger's
// link put in its place meanwhile is never followed (the steps act in the very folder checked,
// wherever it was moved), and the first step after them sees the link and is refused.
TEST(LocalPath, OneFilesStepsStayInTheFolderTheirFirstStepChecked) {
  DropFolder f;
  ASSERT_EQ(::chmod(f.top.path().c_str(), 01777), 0);  // strangers may leave links beside the drop folder
  const fs::path moved = f.top / "drop-moved";
  const platform::LocalTreeScope rule_folder(f.drop.string() + "/");
  ASSERT_TRUE(MakeNewFile(f.drop / "a.part")) << platform::LocalErrorText(errno);
  {
    const platform::LocalStepsScope steps;
    struct stat st {};
    EXPECT_NE(platform::StatLocal((f.drop / "a.txt").string(), st), 0);
    EXPECT_EQ(errno, ENOENT);
    fs::rename(f.drop, moved);
    f.LinkAs(kStranger, f.outside, f.drop);
    EXPECT_EQ(platform::RenameLocal((f.drop / "a.part").string(), (f.drop / "a.txt").string()), 0)
        << platform::LocalErrorText(errno);
    EXPECT_TRUE(MakeNewFile(f.drop / "b.txt")) << platform::LocalErrorText(errno);
  }
  EXPECT_FALSE(MakeNewFile(f.drop / "c.txt"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_NE(platform::LocalErrorText(errno).find("Link " + f.drop.string() + " of uid 64102"), std::string::npos);

  EXPECT_TRUE(fs::exists(moved / "a.txt"));
  EXPECT_TRUE(fs::exists(moved / "b.txt"));
  EXPECT_FALSE(fs::exists(moved / "a.part"));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(f.outside), {}).size(), 1u);  // the secret alone
}

// The data folder named through this user's link that is pointed later at a folder holding the
// rule's folder: the held folder is now inside the data folder, so nothing is made there.
TEST(LocalPath, TheRulesFolderHeldIsLeftOnceTheDataFolderHoldsIt) {
  DropFolder f;
  const fs::path data_link = f.top / "data-link";
  ASSERT_EQ(::symlink(f.data.c_str(), data_link.c_str()), 0);
  platform::SetProtectedDataFolder(data_link.string() + "/");
  const platform::LocalTreeScope rule_folder(f.drop.string() + "/");
  ASSERT_TRUE(MakeNewFile(f.drop / "first.txt")) << platform::LocalErrorText(errno);

  fs::remove(data_link);
  ASSERT_EQ(::symlink(f.top.path().c_str(), data_link.c_str()), 0);
  EXPECT_FALSE(MakeNewFile(f.drop / "second.txt"));
  EXPECT_NE(platform::LocalErrorText(errno).find("own data folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.drop / "second.txt"));
}

// A stranger's link inside a chain of trusted links, or behind "..", stops the walk all the same.
TEST(LocalPath, AStrangersLinkAnywhereOnTheWayStopsTheWalk) {
  DropFolder f;
  fs::create_directories(f.drop / "theirs");
  ASSERT_EQ(::chown((f.drop / "theirs").c_str(), kStranger, kStranger), 0);
  ASSERT_EQ(::chmod((f.drop / "theirs").c_str(), 01777), 0);
  f.LinkAs(kStranger, f.outside, f.drop / "theirs/escape");
  // In a folder of his own the stranger's link is the folder owner's: followed.
  EXPECT_EQ(Read(platform::OpenLocal((f.drop / "theirs/escape/secret.txt").string(), O_RDONLY)), "secret");
  f.LinkAs(kFolderOwner, f.outside, f.drop / "theirs/other");
  ASSERT_EQ(::symlink("theirs/other/secret.txt", (f.drop / "via-mine").c_str()), 0);
  for (const char* path : {"via-mine", "theirs/../theirs/other/secret.txt", "theirs/other/../escape/secret.txt"}) {
    EXPECT_EQ(platform::OpenLocal((f.drop / path).string(), O_RDONLY), -1) << path;
    EXPECT_EQ(errno, EACCES) << path;
  }
}

// The data folder is reached by no path: named, through a link of any owner, through "..", nor
// renamed or removed; a folder beside it is used as any other.
TEST(LocalPath, TheDataFolderIsReachedByNoPath) {
  DropFolder f;
  ASSERT_EQ(::symlink(f.data.c_str(), (f.drop / "mine").c_str()), 0);
  ASSERT_EQ(::symlink((f.data / "servers.xml").c_str(), (f.drop / "mine.xml").c_str()), 0);
  for (const std::string& path :
       {(f.data / "servers.xml").string(), (f.drop / "mine.xml").string(), (f.drop / "mine/servers.xml").string(),
        (f.drop / "../data/servers.xml").string(), (f.data / "LOG/../servers.xml").string()}) {
    EXPECT_EQ(platform::OpenLocal(path, O_RDONLY), -1) << path;
    EXPECT_EQ(errno, EACCES) << path;
    EXPECT_NE(platform::LocalErrorText(errno).find("own data folder " + f.data.string() + "/"), std::string::npos)
        << platform::LocalErrorText(errno);
  }
  EXPECT_EQ(platform::OpenLocal(f.data.string(), O_RDONLY | O_DIRECTORY), -1);
  struct stat st {};
  EXPECT_EQ(platform::StatLocal((f.drop / "mine").string(), st), -1);
  EXPECT_EQ(platform::RenameLocal(f.data.string(), (f.drop / "taken").string()), -1);
  // Within the data folder's own folder, as either name, and within the data folder itself.
  testsupport::WriteFile(f.top / "beside.txt", "beside");
  EXPECT_EQ(platform::RenameLocal(f.data.string(), (f.top / "taken").string()), -1);
  EXPECT_EQ(platform::RenameLocal((f.top / "beside.txt").string(), f.data.string()), -1);
  EXPECT_EQ(platform::RenameLocal((f.data / "servers.xml").string(), (f.data / "taken.xml").string()), -1);
  EXPECT_EQ(platform::RenameLocal((f.top / "beside.txt").string(), (f.top / "moved.txt").string()), 0);
  EXPECT_EQ(testsupport::ReadFile(f.top / "moved.txt"), "beside");
  EXPECT_EQ(platform::RemoveLocalFolder(f.data.string()), -1);
  EXPECT_EQ(platform::OpenLocal((f.data / "new.xml").string(), O_WRONLY | O_CREAT, 0644), -1);
  EXPECT_EQ(testsupport::ReadFile(f.data / "servers.xml"), "passwords");
  EXPECT_FALSE(fs::exists(f.data / "new.xml"));
  EXPECT_EQ(Read(platform::OpenLocal((f.outside / "secret.txt").string(), O_RDONLY)), "secret");
}

// A file this program made, in a folder others may write without the sticky bit, is renamed or
// removed by its name only while that name still holds it: one that another user removed and
// replaced with a file or link of his own is refused, and his is left as it is.
TEST(LocalPath, AFileMadeHereIsRenamedOrRemovedOnlyWhileItsNameHoldsIt) {
  DropFolder f;
  ASSERT_EQ(::chmod(f.drop.c_str(), 0777), 0);
  fs::create_directories(f.drop / "sub");
  const fs::path made = f.drop / "new.part";
  // Nothing holds it open: the file system may give its inode number to the next file made.
  const auto make_own = [&] {
    testsupport::WriteFile(made, "ours");
    struct stat st {};
    EXPECT_EQ(::stat(made.c_str(), &st), 0);
    return platform::LocalFileId::Of(st);
  };
  struct Case {
    const char* what;
    fs::path to;  // "" for a removal
  };
  for (const Case& c : {Case{"rename within its folder", f.drop / "new.bin"},
                        Case{"rename to another folder", f.drop / "sub" / "new.bin"}, Case{"removal", {}}}) {
    for (const bool swap_for_link : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (swap_for_link ? ", a link planted" : ", a file planted"));
      const platform::LocalFileId own = make_own();
      testsupport::RunAsUser(kStranger, kStranger, [&] {
        if (::unlink(made.c_str()) != 0) return false;
        if (swap_for_link) return ::symlink((f.outside / "secret.txt").c_str(), made.c_str()) == 0;
        testsupport::WriteFile(made, "his");
        return true;
      });
      const int result = c.to.empty() ? platform::UnlinkLocal(made.string(), own)
                                      : platform::RenameLocal(made.string(), c.to.string(), own);
      EXPECT_EQ(result, -1);
      EXPECT_EQ(errno, EACCES);
      EXPECT_NE(platform::LocalErrorText(errno).find(made.string() + " is no longer the file this program made"),
                std::string::npos)
          << platform::LocalErrorText(errno);
      EXPECT_TRUE(fs::is_symlink(made) == swap_for_link);
      if (!swap_for_link) {
        EXPECT_EQ(testsupport::ReadFile(made), "his");
      }
      EXPECT_FALSE(!c.to.empty() && fs::exists(fs::symlink_status(c.to)));
      fs::remove(made);

      // While the name holds the file made, it is acted on.
      const platform::LocalFileId again = make_own();
      EXPECT_EQ(c.to.empty() ? platform::UnlinkLocal(made.string(), again)
                             : platform::RenameLocal(made.string(), c.to.string(), again),
                0);
      EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
      if (!c.to.empty()) {
        EXPECT_EQ(testsupport::ReadFile(c.to), "ours");
        fs::remove(c.to);
      }
    }
  }
}

}  // namespace

// What a stranger puts in a drop folder in place of a file (a FIFO no one writes to, a socket, a
// device) is never opened, for reading or writing, whether the caller asked for a blocking
// descriptor or not, directly or through the owner's link: the call returns at once, refused with
// a reason that names the path and its kind. A regular file opened blocking stays blocking.
TEST(LocalPath, SpecialFilesAreRefusedUnopened) {
  DropFolder f;
  const fs::path fifo = f.drop / "fifo", device = f.drop / "null", socket = f.drop / "socket";
  testsupport::RunAsUser(kStranger, kStranger, [&] { return ::mkfifo(fifo.c_str(), 0666) == 0; });
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  ASSERT_EQ(::mknod(socket.c_str(), S_IFSOCK | 0666, 0), 0);
  ASSERT_EQ(::symlink("fifo", (f.drop / "to-fifo").c_str()), 0);
  struct Case {
    fs::path path;
    const char* kind;
  };
  const Case cases[] = {{fifo, "a FIFO of uid 64102"},
                        {f.drop / "to-fifo", "a FIFO of uid 64102"},
                        {device, "a character device"},
                        {socket, "a socket"}};
  for (const Case& c : cases) {
    for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR, O_RDONLY | O_NONBLOCK, O_WRONLY | O_CREAT}) {
      SCOPED_TRACE(c.path.string() + " flags " + std::to_string(flags));
      EXPECT_EQ(platform::OpenLocal(c.path.string(), flags, 0644), -1);
      EXPECT_EQ(errno, EACCES);
      const std::string reason = platform::LocalErrorText(EACCES);
      EXPECT_NE(reason.find(c.path.string() + " is " + c.kind), std::string::npos) << reason;
    }
  }
  testsupport::WriteFile(f.drop / "plain.txt", "plain");
  const int fd = platform::OpenLocal((f.drop / "plain.txt").string(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(Read(fd), "plain");
}
