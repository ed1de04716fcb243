// Downloads are made durable a group at a time: what a run leaves on disk and in its task log is
// the same as when every file was synced and put in place on its own. A rule that deletes its
// sources has the group's names on disk first, then asks for and deletes its sources together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/runner/tests/PerFileSupport.h"
#include "engine/runner/tests/SyncCalls.h"
#include "engine/runner/tests/WorkerTestAccess.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/SFTPTransport.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "platform/LastError.h"
#include "platform/LocalPath.h"
#include "tests/support/FtpServers.h"
#include "tests/support/SshServer.h"

using namespace perfiletest;

namespace {

// The logs as every file was synced and put in place on its own.
const char* const kPlainLog = R"(
***********************************************************************************************
 Beginning task(s) execution...
 <= 230 Logged in.
 Connected.
 5 file(s) added into processing queue.
 Downloading file /in/a.bin to <local>/a.bin
 Download complete.
 Downloading file /in/b.bin to <local>/b.bin
 Download complete.
 Downloading file /in/c.bin to <local>/c.bin
 [Error] Download failed: /in/c.bin
 [Error] File transfer broken.
 Attempt 1 of 1 to restore file transfer within 10 seconds.
 Downloading file /in/c.bin to <local>/c.bin
 [Error] Download failed: /in/c.bin
 [Error] File transfer broken.
 Downloading file /in/d.bin to <local>/d.bin
 Download complete.
 Downloading file /in/e.bin to <local>/e.bin
 Download complete.
 The Task #1 is done. Processed 5 file(s) Failed: 1 file(s), Success: 4 file(s).
***********************************************************************************************
 The Task #1 is done. Processed 5 file(s) Failed: 1 file(s), Success: 4 file(s).
***********************************************************************************************
)";
const char* const kDetailedLog = R"(
***********************************************************************************************
 Beginning task(s) execution...
 <= 230 Logged in.
 [Info] Case insensitive mask used. File.txt and file.TXT match to this mask - *.txt
 Absolute path specified.
 Building list of files in folder /in/
 5 file(s) added into processing queue.
 Compare files by timestamp...
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Compare files by timestamp: different. Remote date: 01.01.2024 12:00:00, Local date: 30.12.1899 00:00:00
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Change local file timestamp to 01.01.2024 12:00:00
 Compare files by timestamp...
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Compare files by timestamp: different. Remote date: 01.01.2024 12:00:00, Local date: 30.12.1899 00:00:00
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Change local file timestamp to 01.01.2024 12:00:00
 Compare files by timestamp...
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Compare files by timestamp: different. Remote date: 01.01.2024 12:00:00, Local date: 30.12.1899 00:00:00
 [Error] Download failed: /in/c.bin
 [Error] File transfer broken.
 Attempt 1 of 1 to restore file transfer within 10 seconds.
 [Error] Download failed: /in/c.bin
 [Error] File transfer broken.
 Compare files by timestamp...
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Compare files by timestamp: different. Remote date: 01.01.2024 12:00:00, Local date: 30.12.1899 00:00:00
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Change local file timestamp to 01.01.2024 12:00:00
 Compare files by timestamp...
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Compare files by timestamp: different. Remote date: 01.01.2024 12:00:00, Local date: 30.12.1899 00:00:00
 MDTM value taken from raw-listing: 01.01.2024 12:00:00
 Change local file timestamp to 01.01.2024 12:00:00
 The Task #1 is done. Processed 5 file(s) Failed: 1 file(s), Success: 4 file(s).
***********************************************************************************************
 The Task #1 is done. Processed 5 file(s) Failed: 1 file(s), Success: 4 file(s).
***********************************************************************************************
)";

// The task log with the time stamps cut off and the test's folder written as "<local>/".
std::string PlainLog(const WorkerFixture& f) {
  std::istringstream in(f.Log());
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.size() >= 19 && line[2] == '.' && line[5] == '.' && line[13] == ':') line.erase(0, 19);
    for (size_t at = line.find(f.local); at != std::string::npos; at = line.find(f.local))
      line.replace(at, f.local.size(), "<local>/");
    out += line + "\n";
  }
  return out;
}

bool HasPartialFile(const std::string& folder) {
  for (const std::string& name : FolderNames(folder))
    if (runner::IsPartialFileName(name)) return true;
  return false;
}

// The records in the fixture's records folder: one for each partial file a run holds or left.
std::size_t RecordsIn(const WorkerFixture& f) {
  std::size_t records = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(f.OwnFilesFolder(), ec))
    records += e.path().extension() == ".rec";
  return records;
}

// A path as the kernel names it (links resolved, no trailing "/"), as SyncCalls records paths.
std::string KernelPath(const std::string& path) {
  std::error_code ec;
  std::string canonical = std::filesystem::weakly_canonical(path, ec).string();
  while (canonical.size() > 1 && canonical.ends_with('/')) canonical.pop_back();
  return canonical;
}

// The files that process `pid` holds open with no name in `folder` (by any number of descriptors),
// each with its size.
std::vector<int64_t> UnnamedFilesHeldIn(pid_t pid, const std::string& folder) {
  std::map<std::string, int64_t> sizes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    struct stat st {};
    if (target.starts_with(KernelPath(folder) + "/#") && target.ends_with(" (deleted)") &&
        ::stat(e.path().c_str(), &st) == 0)
      sizes[target] = st.st_size;
  }
  std::vector<int64_t> held;
  for (const auto& [file, size] : sizes) held.push_back(size);
  return held;
}

// The downloads of a run in the fixture's local folder that are complete or under way but not in
// place: files with no name that this process holds there, and partial files under their names.
std::size_t CopiesNotInPlace(const WorkerFixture& f) {
  std::size_t copies = UnnamedFilesHeldIn(::getpid(), f.local).size();
  for (const std::string& name : FolderNames(f.local)) copies += runner::IsPartialFileName(name);
  return copies;
}

// While it lives, partial files are made under their names at once, as on a file system that makes
// no unnamed files.
class NamedPartialFiles {
 public:
  NamedPartialFiles() { platform::RefuseUnnamedLocalFilesForTests(true); }
  ~NamedPartialFiles() { platform::RefuseUnnamedLocalFilesForTests(false); }
  NamedPartialFiles(const NamedPartialFiles&) = delete;
  NamedPartialFiles& operator=(const NamedPartialFiles&) = delete;
};

}  // namespace

// Five files, the third failing every attempt: the log is line for line what it always was,
// plain and detailed (with the local copies taking the server's times).
TEST(DownloadCommit, LogOfADownloadWithAFailureInTheMiddle) {
  struct Case {
    bool detailed;
    const char* expected;
  };
  const Case cases[] = {
      {false, kPlainLog},
      {true, kDetailedLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detailed ? "detailed" : "plain");
    WorkerFixture f;
    f.profile.detailed_log = c.detailed;
    f.profile.relogin_count = 1;
    for (const char* name : {"a", "b", "c", "d", "e"})
      f.remote->AddFile(std::string("/in/") + name + ".bin", std::string("content of ") + name);
    f.remote->fail_downloads["/in/c.bin"] = 100;
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", f.local);
    if (c.detailed) rule.smart_transfer_type = profiles::cmTimestamp;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed);
    EXPECT_EQ(PlainLog(f), c.expected);
    EXPECT_EQ(FolderNames(f.local), (std::vector<std::string>{"a.bin", "b.bin", "d.bin", "e.bin"}));
  }
}

// A source is deleted, and an after-file program runs, only with the new copy in its place.
TEST(DownloadCommit, SourceDeletionAndAfterFileProgramSeeTheDestination) {
  WorkerFixture f;
  const std::filesystem::path out = f.dir.path() / "out";
  std::filesystem::create_directories(out);
  const std::string checker = (f.dir.path() / "check.sh").string();
  {
    std::ofstream script(checker);
    script << "#!/bin/sh\nif [ -f \"$1\" ]; then echo present >> \"$2\"; else echo missing >> \"$2\"; fi\n";
  }
  std::filesystem::permissions(checker, std::filesystem::perms::owner_all);
  for (const char* name : {"a", "b", "c"})
    f.remote->AddFile(std::string("/in/") + name + ".bin", std::string("content of ") + name);
  profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", f.local);
  rule.del_after_upload = true;
  rule.run_after_complete = true;
  rule.run_after_complete_param = checker;
  rule.run_after_complete_param2 = "%local_file% " + (out / "seen").string();
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(FolderNames(f.local), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
  for (const char* name : {"a", "b", "c"}) EXPECT_FALSE(f.remote->Exists(std::string("/in/") + name + ".bin"));
  EXPECT_FALSE(Contains(f.Log(), "[Error]")) << f.Log();
  EXPECT_EQ(testsupport::ReadFile((out / "seen").string()), "present\npresent\npresent\n");
}

// A stop in the middle of the queue: every file that arrived stands under its own name, and no
// partial file is left.
TEST(DownloadCommit, StopInTheMiddleKeepsEveryCompleteFile) {
  WorkerFixture f;
  for (const char* name : {"a", "b", "c", "d", "e"})
    f.remote->AddFile(std::string("/in/") + name + ".bin", std::string("content of ") + name);
  f.AddRule("/in/*.bin", f.local);
  RecordLog records(f.channel);
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  clock.SetAutoAdvance(true);
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  f.remote->on_operation = [&worker](const std::string& op, const std::string& path) {
    if (op == "DownloadFile" && path == "/in/c.bin") worker.SetStateCommand(profiles::tsStopRequest);
  };
  worker.SetRunNow(true);
  worker.Start();
  // The stopped run still writes its summary.
  testsupport::WaitUntil([&] { return Contains(f.Log(), " The Task #1 is done."); });
  worker.StopThread();
  f.remote->on_operation = nullptr;
  EXPECT_FALSE(HasPartialFile(f.local)) << f.Log();
  EXPECT_EQ(FolderNames(f.local), (std::vector<std::string>{"a.bin", "b.bin"})) << f.Log();
  for (const char* name : {"a", "b"})
    EXPECT_EQ(testsupport::ReadFile(f.local + name + ".bin"), std::string("content of ") + name);
  EXPECT_TRUE(Contains(f.Log(), " Processed 2 file(s) Failed: 0 file(s), Success: 2 file(s).")) << f.Log();
}

// A copy that cannot be put in place (a folder stands under its name) fails that file alone.
TEST(DownloadCommit, FailedRenameFailsThatFileOnly) {
  WorkerFixture f;
  for (const char* name : {"a", "b", "c"})
    f.remote->AddFile(std::string("/in/") + name + ".bin", std::string("content of ") + name);
  std::filesystem::create_directories(f.local + "b.bin");
  testsupport::WriteFile(f.local + "b.bin/keep", "x");
  f.AddRule("/in/*.bin", f.local);
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "a.bin"), "content of a");
  EXPECT_EQ(testsupport::ReadFile(f.local + "c.bin"), "content of c");
  EXPECT_EQ(testsupport::ReadFile(f.local + "b.bin/keep"), "x");
  EXPECT_FALSE(HasPartialFile(f.local)) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " [Error] Is a directory " + f.local + "b.bin\n")) << f.Log();
}

namespace {

// Another process that holds a record of a file the way a run writing the file does (an flock on it).
class Holder {
 public:
  explicit Holder(const std::string& path) {
    pid_ = fork();
    if (pid_ == 0) {
      // In a process group of its own, which Kill ends; only flock itself holds the lock (-o).
      setpgid(0, 0);
      execlp("flock", "flock", "-o", "-x", path.c_str(), "sleep", "infinity", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Held once our own try fails.
    const bool held = testsupport::WaitUntil([&] {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      if (fd >= 0) ::close(fd);
      return taken;
    });
    if (!held) ADD_FAILURE() << "flock never held " << path;
  }
  // Ends the holder as a kill ends a run: the lock goes with it, the record stays.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~Holder() { Kill(); }

 private:
  pid_t pid_ = -1;
};

}  // namespace

// The partial files a run cut short left behind (its process killed) are removed by the next run
// that writes in their folder, each with a log line. Only a recorded file is one: partial files
// whose record a running run holds (in this process or another), other folders and the user's
// files are left alone: other names, a name of the partial form with no record (a server's file
// downloaded under its own name, say), and recorded names now held by a file that is another
// user's or has a second name.
TEST(DownloadCommit, PartialFilesOfAKilledRunAreRemovedByTheNext) {
  WorkerFixture f;
  f.remote->AddFile("/in/a.bin", "new a");
  f.remote->AddFile("/in/sub/b.bin", "new b");
  std::filesystem::create_directories(f.local + "sub");
  std::filesystem::create_directories(f.local + "elsewhere");
  // A partial file beside a name of the longest kind has a shortened name of its own.
  const std::vector<std::string> left = {runner::PartialFilePath(f.local + "a.bin", 0x0123456789ab),
                                         runner::PartialFilePath(f.local + "sub/b.bin", 0xc),
                                         runner::PartialFilePath(f.local + "sub/gone.bin", 0xfedcba987654),
                                         runner::PartialFilePath(f.local + std::string(251, 'n') + ".bin", 0xd)};
  for (const std::string& path : left) testsupport::WriteFile(path, "cut short");
  const std::vector<std::string> records = {f.LeaveRecord(left[0]), f.LeaveRecord(left[1]), f.LeaveRecord(left[2]),
                                            f.LeaveRecord(left[3])};
  const std::string running_elsewhere = runner::PartialFilePath(f.local + "a.bin", 0xaaaaaaaaaaaa);
  const std::string other_folder = runner::PartialFilePath(f.local + "elsewhere/c.bin", 0x0123456789ab);
  for (const std::string& path : {running_elsewhere, other_folder}) testsupport::WriteFile(path, "in use");
  const std::string running_elsewhere_record = f.LeaveRecord(running_elsewhere);
  f.LeaveRecord(other_folder);
  const std::string others = runner::PartialFilePath(f.local + "o.bin", 1);
  const std::string linked = runner::PartialFilePath(f.local + "l.bin", 2);
  const std::string unrecorded = runner::PartialFilePath(f.local + "keep", 0x0123456789ab);
  const std::vector<std::string> users = {f.local + "notes.part", f.local + "thesis.pdf.20240611abcd.part", others,
                                          linked, unrecorded};
  for (const std::string& path : users) testsupport::WriteFile(path, "the user's");
  ASSERT_EQ(::chown(others.c_str(), ::geteuid() + 1, ::getegid()), 0);
  ASSERT_EQ(::link(linked.c_str(), (f.local + "l-second-name").c_str()), 0);
  f.LeaveRecord(others);
  f.LeaveRecord(linked);
  std::string running_here;
  runner::PartialHold hold;
  {
    const NamedPartialFiles named;  // a live run's file under its name
    ASSERT_TRUE(runner::CreatePartialFile(f.local + "sub/x.bin", f.OwnFilesFolder(), running_here, hold));
  }
  {
    Holder killed(records[0]);  // the run that wrote it is killed
    killed.Kill();
  }
  Holder alive(running_elsewhere_record);
  auto& rule = f.AddRule("/in/*.bin", f.local);
  rule.sync_subfolder_level = 1;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "a.bin"), "new a");
  EXPECT_EQ(testsupport::ReadFile(f.local + "sub/b.bin"), "new b");
  for (const std::string& path : left) {
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(Contains(f.Log(), " Removed partial file " + path + " left by an earlier run.\n")) << f.Log();
  }
  for (const std::string& record : records) EXPECT_FALSE(std::filesystem::exists(record)) << record;
  for (const std::string& path : {running_elsewhere, running_here, other_folder})
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  for (const std::string& path : users) EXPECT_EQ(testsupport::ReadFile(path), "the user's") << path;
}

// A left record names one file, the one its run made: a partial file whose hold was dropped as a
// killed run drops it (after the file took its name, before it went in place) is removed, but a
// file this user put under the very name of a left record after its run ended is his and stays, as
// does the file under a record its run never wrote the identity into (named once in the log).
// Every record goes.
TEST(DownloadCommit, OnlyTheFileARunMadeIsRemovedUnderItsLeftRecord) {
  WorkerFixture f;
  f.remote->AddFile("/in/a.bin", "new a");
  std::string made;
  {
    runner::PartialHold hold;
    ASSERT_TRUE(runner::CreatePartialFile(f.local + "a.bin", f.OwnFilesFolder(), made, hold));
    ASSERT_TRUE(runner::NamePartialFile(made, hold));
    testsupport::WriteFile(made, "cut short");
  }  // killed: the file and its record stay, nobody holds the record
  const std::string replaced = runner::PartialFilePath(f.local + "r.bin", 0x0123456789ab);
  testsupport::WriteFile(replaced, "cut short");
  f.LeaveRecord(replaced);
  // The user's file takes the name while the one made is still there: it is another file.
  testsupport::WriteFile(f.local + "saved", "the user's");
  ASSERT_EQ(::rename((f.local + "saved").c_str(), replaced.c_str()), 0);
  const std::string unidentified = runner::PartialFilePath(f.local + "u.bin", 0xfedcba987654);
  testsupport::WriteFile(unidentified, "whose?");
  f.LeaveRecord(unidentified, runner::kLocalPlace, false);
  f.AddRule("/in/*.bin", f.local);

  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  const std::string log = f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "a.bin"), "new a");
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_TRUE(Contains(log, " Removed partial file " + made + " left by an earlier run.\n")) << log;
  EXPECT_EQ(testsupport::ReadFile(replaced), "the user's");
  EXPECT_FALSE(Contains(log, replaced)) << log;
  EXPECT_EQ(testsupport::ReadFile(unidentified), "whose?");
  EXPECT_TRUE(Contains(
      log, " Kept " + unidentified + ": an earlier run named it but ended before recording which file it made.\n"))
      << log;
  EXPECT_TRUE(runner::RecordedFiles(f.OwnFilesFolder(), runner::kLocalPlace).empty());
}

namespace {
// Set by a test: flock refuses files below this folder, with this error.
std::string g_folder_without_locks;
int g_flock_error = ENOLCK;
}  // namespace

// The program's flock: refused for files below g_folder_without_locks (ENOLCK: as on an NFS mount
// without a lock manager); every other call goes to the system.
extern "C" int flock(int fd, int operation) noexcept {
  if (!g_folder_without_locks.empty()) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (n > 0 && std::string_view(path, static_cast<size_t>(n)).starts_with(g_folder_without_locks)) {
      errno = g_flock_error;
      return -1;
    }
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

// Where the records' file system refuses locks, a download works all the same and leaves no
// partial file; the partial files left are left alone, as no lock tells whether a run is writing
// one. A record that cannot be held (each new one found locked) makes no partial file: the
// download fails and the destination stays.
TEST(DownloadCommit, DownloadsWorkWhereLocksAreRefused) {
  const struct {
    int flock_error;
    int32_t state;
    const char* content;  // of the destinations
  } cases[] = {{ENOLCK, profiles::tsSuccess, "new "},
               {EOPNOTSUPP, profiles::tsSuccess, "new "},
               {EWOULDBLOCK, profiles::tsFailed, "old "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flock_error);
    WorkerFixture f;
    f.remote->AddFile("/in/a.bin", "new a");
    f.remote->AddFile("/in/b.bin", "new b");
    testsupport::WriteFile(f.local + "a.bin", "old a");
    testsupport::WriteFile(f.local + "b.bin", "old b");
    const std::string left = runner::PartialFilePath(f.local + "a.bin", 0x0123456789ab);
    testsupport::WriteFile(left, "perhaps another run's");
    f.LeaveRecord(left);
    g_folder_without_locks = f.OwnFilesFolder();
    g_flock_error = c.flock_error;
    f.AddRule("/in/*.bin", f.local);
    const int32_t state = RunOnce(f);
    g_folder_without_locks.clear();
    EXPECT_EQ(state, c.state) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + "a.bin"), c.content + std::string("a"));
    EXPECT_EQ(testsupport::ReadFile(f.local + "b.bin"), c.content + std::string("b"));
    std::vector<std::string> partials;
    for (const std::string& name : FolderNames(f.local))
      if (runner::IsPartialFileName(name)) partials.push_back(name);
    EXPECT_EQ(partials, std::vector<std::string>{std::filesystem::path(left).filename().string()});
  }
}

namespace {

// Runs a command line through the shell; its exit status, or -1.
int Shell(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An ext4 file system on a loop device whose backing file lies on a tmpfs. Fail() leaves every
// block that the file system uses in the backing file and makes its free blocks holes, then fills
// the tmpfs: from then on every write-back of data to new blocks fails, while the metadata
// (inode tables, bitmaps, folders, journal) still reaches the disk.
class FailingDisk {
 public:
  // `mount_options`: as mount's -o takes them ("" for the defaults).
  explicit FailingDisk(const std::string& mount_options = "") : dir_("faildisk"), options_(mount_options) {
    if (geteuid() != 0) {
      why_not_ = "needs root to make and mount a loop device";
      return;
    }
    if (access("/dev/loop-control", F_OK) != 0) {
      why_not_ = "no loop devices (/dev/loop-control)";
      return;
    }
    backing_ = (dir_.path() / "backing").string();
    mount_ = (dir_.path() / "mnt").string();
    image_ = backing_ + "/disk.img";
    std::filesystem::create_directories(backing_);
    std::filesystem::create_directories(mount_);
    if (Shell("mount -t tmpfs -o size=128m quiltest " + backing_) != 0) {
      why_not_ = "cannot mount a tmpfs";
      return;
    }
    tmpfs_mounted_ = true;
    if (Shell("truncate -s 64M " + image_) != 0 ||
        Shell("mkfs.ext4 -q -F -b 4096 -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 " + image_) != 0) {
      why_not_ = "cannot make an ext4 file system (mkfs.ext4)";
      return;
    }
    FILE* out = popen(("losetup -f --show " + image_ + " 2>/dev/null").c_str(), "r");
    char line[128] = {};
    if (out && fgets(line, sizeof line, out)) loop_ = line;
    if (out) pclose(out);
    while (!loop_.empty() && (loop_.back() == '\n' || loop_.back() == ' ')) loop_.pop_back();
    if (loop_.empty()) {
      why_not_ = "no free loop device (losetup -f)";
      return;
    }
    if (!Mount()) why_not_ = "cannot mount " + loop_;
  }
  ~FailingDisk() {
    if (mounted_) Shell("umount " + mount_);
    if (!loop_.empty()) Shell("losetup -d " + loop_);
    if (tmpfs_mounted_) Shell("umount " + backing_);
  }
  const std::string& why_not() const { return why_not_; }
  const std::string& mount() const { return mount_; }

  // What is on the file system now stays; data written from now on never reaches the disk.
  bool Fail() {
    // Unmounted, the bitmaps on disk are current. mkfs leaves the blocks it zeroed as holes.
    if (Shell("umount " + mount_) != 0) return false;
    mounted_ = false;
    if (Shell("fallocate -o 0 -l 64M " + image_) != 0) return false;
    FILE* out = popen(("dumpe2fs " + image_ + " 2>/dev/null").c_str(), "r");
    if (!out) return false;
    int punched = 0;
    char line[4096];
    while (fgets(line, sizeof line, out)) {
      const std::string text = line;
      const std::string head = "  Free blocks: ";
      if (text.rfind(head, 0) != 0) continue;
      std::istringstream ranges(text.substr(head.size()));
      for (std::string range; std::getline(ranges, range, ',');) {
        long first = 0, last = 0;
        const int read = sscanf(range.c_str(), " %ld-%ld", &first, &last);
        if (read < 1) continue;
        if (read == 1) last = first;
        punched += Shell("fallocate -p -o " + std::to_string(first * 4096) + " -l " +
                         std::to_string((last - first + 1) * 4096) + " " + image_) == 0;
      }
    }
    pclose(out);
    if (punched == 0 || !Mount()) return false;
    const int fd = ::open((backing_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(1 << 16, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }
  // The names in `folder` (a path inside the file system, from its root) that a power cut now
  // would leave: the disk as it is, its journal replayed, on a copy of the disk.
  std::set<std::string> NamesAfterPowerCut(const std::string& folder) {
    std::set<std::string> names;
    const std::string copy = backing_ + "/cut.img";
    if (Shell("cp --sparse=always " + image_ + " " + copy) != 0) return names;
    Shell("e2fsck -fy " + copy);  // replays the journal; 1 says it corrected something
    FILE* out = popen(("debugfs -R 'ls -p " + folder + "' " + copy + " 2>/dev/null").c_str(), "r");
    char line[4096];
    // Lines of the form "/inode/mode/uid/gid/name/size/".
    while (out && fgets(line, sizeof line, out)) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, '/');) fields.push_back(field);
      if (fields.size() >= 6 && fields[5] != "." && fields[5] != "..") names.insert(fields[5]);
    }
    if (out) pclose(out);
    std::remove(copy.c_str());
    return names;
  }
  // What the disk holds: the file system mounted afresh, with nothing left in the page cache.
  bool Remount() {
    if (!mounted_ || Shell("umount " + mount_) != 0) return false;
    mounted_ = false;
    return Mount();
  }

 private:
  bool Mount() {
    mounted_ = Shell("mount -t ext4 " + (options_.empty() ? "" : "-o " + options_ + " ") + loop_ + " " + mount_) == 0;
    return mounted_;
  }

  testsupport::TempDir dir_;
  std::string why_not_, options_, backing_, mount_, image_, loop_;
  bool tmpfs_mounted_ = false, mounted_ = false;
};

}  // namespace

// Storage whose write-back fails while another program syncs the same file system (a backup
// agent's "sync -f" takes the error that syncfs reports once): no file takes its final name
// without the server's bytes on disk; each such file fails and the old copy stays. So too where
// the group syncs each file on its own, as it does beside much unwritten data of other programs.
// A rule that deletes its sources keeps every one of them.
void FailedWriteBackKeepsTheOldCopies(const std::function<void(TzeFTPClientThread&)>& armed, bool delete_sources) {
  FailingDisk disk;
  if (!disk.why_not().empty()) GTEST_SKIP() << "No failing disk for this test: " << disk.why_not();
  WorkerFixture f;
  const std::string dest = disk.mount() + "/dest/";
  std::filesystem::create_directories(dest);
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  auto bytes = [](const std::string& name, const std::string& what) {
    std::string text;
    while (text.size() < 64 * 1024) text += what + " of " + name + ". ";
    return text;
  };
  for (const std::string& name : names) {
    testsupport::WriteFile(dest + name + ".bin", bytes(name, "the old copy"));
    f.remote->AddFile("/in/" + name + ".bin", bytes(name, "the server's copy"));
  }
  // The last file fails, so that nothing is written between the other program's sync and ours.
  f.remote->AddFile("/in/z.bin", "never arrives");
  f.remote->fail_downloads["/in/z.bin"] = 100;
  int other_sync = -1;  // the other program's sync: its exit status
  f.remote->on_operation = [&](const std::string& op, const std::string& path) {
    if (op == "DownloadFile" && path == "/in/z.bin") other_sync = Shell("sync -f " + dest);
  };

  ASSERT_TRUE(disk.Fail());  // the old copies are on disk; the new ones will not get there
  f.AddRule("/in/*.bin", dest).del_after_upload = delete_sources;
  EXPECT_EQ(RunOnce(f, armed), profiles::tsFailed) << f.Log();
  f.remote->on_operation = nullptr;
  EXPECT_EQ(other_sync, 1);  // it was told of the failed write-back
  ASSERT_TRUE(disk.Remount());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string on_disk = testsupport::ReadFile(dest + name + ".bin");
    EXPECT_TRUE(on_disk == bytes(name, "the old copy") || on_disk == bytes(name, "the server's copy"))
        << on_disk.substr(0, 40) << "\n"
        << f.Log();
    EXPECT_TRUE(f.remote->Exists("/in/" + name + ".bin"));
  }
  // Each of them failed, with its line (the error the storage gave: EIO, or ENOSPC from a loop
  // device whose backing store is full, which also says once that the rule's downloads stop).
  EXPECT_TRUE(Contains(f.Log(), " Processed 9 file(s) Failed: 9 file(s), Success: 0 file(s).")) << f.Log();
  std::istringstream lines(f.Log());
  std::set<std::string> failed;  // the files named by an error line
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(" [Error] ", 0) == 0 && line.find(" " + dest) != std::string::npos &&
        line.find(" The rule's remaining downloads are not tried.") == std::string::npos)
      failed.insert(line.substr(line.find(" " + dest) + 1 + dest.size()));
  std::set<std::string> expected;
  for (const std::string& name : names) expected.insert(name + ".bin");
  EXPECT_EQ(failed, expected) << f.Log();
}

TEST(DownloadCommit, FailedWriteBackSeenByAnotherSyncKeepsTheOldCopies) { FailedWriteBackKeepsTheOldCopies({}, false); }

TEST(DownloadCommit, FailedWriteBackOfFilesSyncedOnTheirOwnKeepsTheOldCopies) {
  FailedWriteBackKeepsTheOldCopies(
      [](TzeFTPClientThread& worker) { WorkerTestAccess::SeeUnwrittenBytes(worker, int64_t{4} << 30); }, true);
}

// An appending download writes into the destination itself: its bytes are on disk before the
// rule deletes the server's copy. Storage whose write-back fails fails the file, the server keeps
// its copy, and the destination is cut back to what it held, so that a later run appends again.
TEST(DownloadCommit, AppendedBytesThatNeverReachTheDiskKeepTheSource) {
  FailingDisk disk;
  if (!disk.why_not().empty()) GTEST_SKIP() << "No failing disk for this test: " << disk.why_not();
  WorkerFixture f;
  const std::string dest = disk.mount() + "/dest/";
  std::filesystem::create_directories(dest);
  const std::string head(64 * 1024, 'h');
  testsupport::WriteFile(dest + "f.log.bin", head);
  f.remote->AddFile("/in/f.log.bin", head + std::string(256 * 1024, 't'));
  ASSERT_TRUE(disk.Fail());  // the first bytes are on disk; the appended ones will not get there
  profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", dest);
  rule.dest_file_exists = profiles::deAppend;
  rule.del_after_upload = true;
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_TRUE(f.remote->Exists("/in/f.log.bin")) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " Processed 1 file(s) Failed: 1 file(s), Success: 0 file(s).")) << f.Log();
  // The error the storage gave names the file (EIO, or ENOSPC from a loop device whose backing
  // store is full).
  bool named = false;
  std::istringstream lines(f.Log());
  for (std::string line; std::getline(lines, line);)
    named = named || (line.starts_with(" [Error] ") && line.ends_with(" " + dest + "f.log.bin"));
  EXPECT_TRUE(named) << f.Log();
  ASSERT_TRUE(disk.Remount());
  const std::string on_disk = testsupport::ReadFile(dest + "f.log.bin");
  EXPECT_TRUE(on_disk == head) << on_disk.size() << " bytes\n" << f.Log();
}

// A download whose source the rule deletes has its new name on disk before the server's copy is
// deleted: a power cut at the deletion finds the file under its name.
// (The file system commits its journal only when asked, so only the folder's sync puts the name
// there in time.)
TEST(DownloadCommit, NameOfAFileWhoseSourceIsDeletedIsOnDiskFirst) {
  FailingDisk disk("commit=600");
  if (!disk.why_not().empty()) GTEST_SKIP() << "No loop-mounted disk for this test: " << disk.why_not();
  WorkerFixture f;
  const std::string dest = disk.mount() + "/dest/";
  std::filesystem::create_directories(dest);
  ::sync();  // the folder itself is on disk
  f.remote->AddFile("/in/a.bin", "the server's only copy");
  std::set<std::string> at_deletion;
  f.remote->on_operation = [&](const std::string& op, const std::string& path) {
    if (op == "DeleteFile" && path == "/in/a.bin") at_deletion = disk.NamesAfterPowerCut("/dest");
  };
  profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", dest);
  rule.del_after_upload = true;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_FALSE(f.remote->Exists("/in/a.bin")) << f.Log();
  EXPECT_EQ(at_deletion, std::set<std::string>{"a.bin"}) << f.Log();
}

// Copies of a group whose folder could not be written to disk (its fsync failed) may lose their
// names at a power cut: each fails with its line and its source stays on the server. The copies in
// a folder that was written to disk have their sources deleted.
TEST(DownloadCommit, SourcesStayWhereTheFolderCouldNotBeSynced) {
  WorkerFixture f;
  const std::string failing = f.local + "failing/";
  const std::string synced = f.local + "synced/";
  std::filesystem::create_directories(failing);
  std::filesystem::create_directories(synced);
  for (const char* name : {"a.bin", "b.bin"}) {
    f.remote->AddFile(std::string("/one/") + name, std::string("one's ") + name);
    f.remote->AddFile(std::string("/two/") + name, std::string("two's ") + name);
  }
  f.AddRule("/one/*.bin", failing).del_after_upload = true;
  f.AddRule("/two/*.bin", synced).del_after_upload = true;
  synccalls::FailFolderSync(failing, EIO);
  const int32_t state = RunOnce(f);
  synccalls::FailFolderSync("", 0);
  EXPECT_EQ(state, profiles::tsFailed) << f.Log();
  for (const char* name : {"a.bin", "b.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(f.remote->Exists(std::string("/one/") + name)) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " [Error] " + platform::ErrorText(EIO) + " " + failing + name + "\n")) << f.Log();
    EXPECT_FALSE(f.remote->Exists(std::string("/two/") + name)) << f.Log();
  }
}

// ---------------------------------------------------------------------------------------------
// Sources deleted a group at a time (real servers on loopback, and the scripted one)

namespace {

// The scripted server holding /in/<name> for each name, "content of <name>" in each.
void Serve(FakeFtpServer& server, const std::vector<std::string>& names) {
  server.folders = {"/", "/in"};
  std::string listing;
  for (const std::string& name : names) {
    const std::string bytes = "content of " + name;
    server.files["/in/" + name] = bytes;
    listing += "-rw-r--r-- 1 0 0 " + std::to_string(bytes.size()) + " Jan 02 2023 " + name + "\r\n";
  }
  server.listings["LIST"] = listing;
}

// The commands of a transcript whose verbs are among `verbs`, in order.
std::vector<std::string> CommandsOf(const std::vector<std::string>& transcript, const std::set<std::string>& verbs) {
  std::vector<std::string> kept;
  for (const std::string& command : transcript)
    if (verbs.count(command.substr(0, command.find(' ')))) kept.push_back(command);
  return kept;
}

// A real transport whose server file `remote` grows once its download is over: another writer's
// bytes, written before the group's sources are deleted.
template <class Transport>
class GrowsAfterItsDownload : public Transport {
 public:
  GrowsAfterItsDownload(std::string remote, std::filesystem::path on_disk)
      : Transport(false), remote_(std::move(remote)), on_disk_(std::move(on_disk)) {}
  int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) override {
    const int32_t result = Transport::DownloadFile(remote_path, local_path, resume);
    if (remote_path == remote_) std::ofstream(on_disk_, std::ios::app | std::ios::binary) << " and more";
    return result;
  }

 private:
  std::string remote_;
  std::filesystem::path on_disk_;
};

// A real transport that does `change` to the server's files once its download of `remote` is
// over (another client's work), and whose listings after the first fail where `lists_once`.
template <class Transport>
class ChangesAfterItsDownload : public Transport {
 public:
  ChangesAfterItsDownload(std::string remote, std::function<void()> change, bool lists_once = false)
      : Transport(false), remote_(std::move(remote)), change_(std::move(change)), lists_once_(lists_once) {}
  int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) override {
    const int32_t result = Transport::DownloadFile(remote_path, local_path, resume);
    if (remote_path == remote_ && change_) change_();
    return result;
  }
  bool ListDirectory(std::string folder, std::string list_command, bool use_mlsd) override {
    if (lists_once_ && listings_++ > 0) return false;
    return Transport::ListDirectory(folder, list_command, use_mlsd);
  }

 private:
  std::string remote_;
  std::function<void()> change_;
  bool lists_once_;
  int listings_ = 0;
};

std::function<std::unique_ptr<TBaseTransport>(int32_t)> ChangingAfterDownload(const LoopbackServer& s,
                                                                              const std::string& remote,
                                                                              std::function<void()> change,
                                                                              bool lists_once = false) {
  return [=](int32_t) -> std::unique_ptr<TBaseTransport> {
    if (s.name == "FTP") return std::make_unique<ChangesAfterItsDownload<TFTPTransport>>(remote, change, lists_once);
    return std::make_unique<ChangesAfterItsDownload<TSFTPTransport>>(remote, change, lists_once);
  };
}

// Sets a file's time two days back: a file written long before the run.
void MakeOld(const std::filesystem::path& path) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
}

// Writes other bytes of the same length over a file: another client's new version of it. With
// `a_second_later` its time is one second after the old version's (a listed minute, or a zone the
// server does not tell, cannot tell the two apart), else now.
void WriteAgainWithTheSameSize(const std::filesystem::path& path, bool a_second_later = false) {
  const std::string bytes = testsupport::ReadFile(path);
  const auto old_time = std::filesystem::last_write_time(path);
  std::ofstream(path, std::ios::trunc | std::ios::binary) << std::string(bytes.size(), 'x');
  if (a_second_later) std::filesystem::last_write_time(path, old_time + std::chrono::seconds(1));
}

}  // namespace

// A rule that deletes its sources: the group's downloads come first, then every source's size is
// asked in one batch and every deletion sent in another, each batch closed by a NOOP. A server that
// loses the commands of a batch gets them one at a time on a new session, each size before its
// deletion, and every source still goes.
TEST(DownloadCommit, SourcesOfAGroupAreAskedAndDeletedTogether) {
  const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
  struct Case {
    const char* name;
    bool drops_pipelined;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"takes commands ahead",
       false,
       {"RETR /in/a.bin", "RETR /in/b.bin", "RETR /in/c.bin", "SIZE /in/a.bin", "SIZE /in/b.bin", "SIZE /in/c.bin",
        "NOOP", "DELE /in/a.bin", "DELE /in/b.bin", "DELE /in/c.bin", "NOOP"}},
      {"loses commands sent ahead",
       true,
       {"RETR /in/a.bin", "RETR /in/b.bin", "RETR /in/c.bin", "SIZE /in/a.bin", "USER bob", "SIZE /in/a.bin",
        "SIZE /in/b.bin", "SIZE /in/c.bin", "DELE /in/a.bin", "DELE /in/b.bin", "DELE /in/c.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer server;
    Serve(server, names);
    WorkerFixture f;
    UseRealServer(f, profiles::ptFtp, server.port(), "bob", "pw");
    f.AddRule("/in/*.bin", f.local).del_after_upload = true;
    // From the last download on, so that the downloads (EPSV and RETR sent together) work.
    server.on_command = [&](const std::string& command) {
      if (command == "RETR /in/c.bin") server.drops_pipelined = c.drops_pipelined;
    };
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    std::vector<std::string> commands = CommandsOf(server.Transcript(), {"RETR", "SIZE", "DELE", "NOOP", "USER"});
    commands.erase(commands.begin());  // the first login
    EXPECT_EQ(commands, c.expected) << f.Log();
    EXPECT_TRUE(server.files.empty()) << f.Log();
    EXPECT_EQ(FolderNames(f.local), names);
  }
}

// A group put in place at an error line (the server refused the third file) has its sources
// deleted before the next file, together; the refused file keeps its source and fails.
TEST(DownloadCommit, SourcesOfAGroupCommittedAtAnErrorLineGoBeforeTheNextFile) {
  FakeFtpServer server;
  Serve(server, {"a.bin", "b.bin", "c.bin", "d.bin"});
  server.script["RETR /in/c.bin"] = "550 Permission denied";
  WorkerFixture f;
  UseRealServer(f, profiles::ptFtp, server.port(), "bob", "pw");
  f.AddRule("/in/*.bin", f.local).del_after_upload = true;
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_EQ(CommandsOf(server.Transcript(), {"RETR", "SIZE", "DELE", "NOOP"}),
            (std::vector<std::string>{"RETR /in/a.bin", "RETR /in/b.bin", "RETR /in/c.bin", "SIZE /in/a.bin",
                                      "SIZE /in/b.bin", "NOOP", "DELE /in/a.bin", "DELE /in/b.bin", "NOOP",
                                      "RETR /in/d.bin", "SIZE /in/d.bin", "DELE /in/d.bin"}));
  EXPECT_EQ(server.files.size(), 1u);
  EXPECT_EQ(server.files.count("/in/c.bin"), 1u);
  EXPECT_EQ(FolderNames(f.local), (std::vector<std::string>{"a.bin", "b.bin", "d.bin"}));
  const std::string log = f.Log();
  EXPECT_LT(log.find(" [Error] 550 Permission denied"), log.find(" => DELE /in/a.bin")) << log;
  EXPECT_TRUE(Contains(log, " Processed 4 file(s) Failed: 1 file(s), Success: 3 file(s).")) << log;
}

// The task log of a rule that deletes its sources is line for line what it was when each file was
// put in place and its source deleted on its own: a file's download, then its source's size, time
// and deletion, then the next file (the commands sent ahead appear where each is taken; so does
// the EPSV the last download sent for a next one, read before the group's sizes are asked). The
// source's time is asked before its download (with its transfer command, answered first), so that
// its deletion compares two answers of the server; a server that does not know MDTM is asked it once.
TEST(DownloadCommit, LogOfARuleThatDeletesItsSources) {
  FakeFtpServer server;
  Serve(server, {"a.bin", "b.bin"});
  WorkerFixture f;
  UseRealServer(f, profiles::ptFtp, server.port(), "bob", "pw");
  f.AddRule("/in/*.bin", f.local).del_after_upload = true;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  // From the queue to the summary, the data connections' ports written as "<port>".
  std::string log = PlainLog(f);
  log = log.substr(log.find(" 2 file(s) added"));
  log = std::regex_replace(log.substr(0, log.find("*")), std::regex("\\|\\|\\|[0-9]+\\|"), "|||<port>|");
  EXPECT_EQ(log, R"( 2 file(s) added into processing queue.
 Downloading file /in/a.bin to <local>/a.bin
 => MDTM /in/a.bin
 <= 502 Command not implemented
 => EPSV
 <= 229 Entering Extended Passive Mode (|||<port>|)
 => RETR /in/a.bin
 <= 150 Opening data connection
 <= 226 Transfer complete
 Download complete.
 => EPSV
 <= 229 Entering Extended Passive Mode (|||<port>|)
 => SIZE /in/a.bin
 <= 213 16
 => DELE /in/a.bin
 <= 250 Deleted
 Downloading file /in/b.bin to <local>/b.bin
 => EPSV
 <= 229 Entering Extended Passive Mode (|||<port>|)
 => RETR /in/b.bin
 <= 150 Opening data connection
 <= 226 Transfer complete
 Download complete.
 => SIZE /in/b.bin
 <= 213 16
 => DELE /in/b.bin
 <= 250 Deleted
 The Task #1 is done. Processed 2 file(s) Failed: 0 file(s), Success: 2 file(s).
)");
  EXPECT_TRUE(server.files.empty()) << f.Log();
}

// The names of a group whose sources are deleted are on disk before the first deletion reaches the
// server: a power cut at any DELE finds every file of the group under its name. (The file system
// commits its journal only when asked, so only the folders' sync puts the names there in time.)
TEST(DownloadCommit, NamesOfAGroupAreOnDiskBeforeItsSourcesAreDeleted) {
  FailingDisk disk("commit=600");
  if (!disk.why_not().empty()) GTEST_SKIP() << "No loop-mounted disk for this test: " << disk.why_not();
  WorkerFixture f;
  const std::string dest = disk.mount() + "/dest/";
  std::filesystem::create_directories(dest);
  ::sync();  // the folder itself is on disk
  const std::set<std::string> names = {"a.bin", "b.bin", "c.bin"};
  FakeFtpServer server;
  Serve(server, {names.begin(), names.end()});
  std::map<std::string, std::set<std::string>> at_deletion;  // DELE command: the names a power cut leaves
  server.on_command = [&](const std::string& command) {
    if (command.starts_with("DELE ")) at_deletion[command] = disk.NamesAfterPowerCut("/dest");
  };
  UseRealServer(f, profiles::ptFtp, server.port(), "bob", "pw");
  f.profile.socket_timeout = 30;  // each look at the disk takes a moment
  f.AddRule("/in/*.bin", dest).del_after_upload = true;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  server.on_command = nullptr;
  EXPECT_TRUE(server.files.empty()) << f.Log();
  EXPECT_EQ(at_deletion.size(), names.size()) << f.Log();
  for (const auto& [command, on_disk] : at_deletion) EXPECT_EQ(on_disk, names) << command;
}

// A source that another writer changed after its download, before the group's deletions, is kept
// with its line; the others of the group go. vsftpd and sshd.
TEST(DownloadCommit, SourceChangedBeforeTheGroupsDeletionIsKept) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  for (const LoopbackServer& s : LoopbackServers(*ftp, *ssh)) {
    SCOPED_TRACE(s.name);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) s.put(name, std::string("content of ") + name);
    WorkerFixture f;
    s.use(f);
    const std::string grown = s.remote + "b.bin";
    if (s.name == "FTP")
      f.transports = [&](int32_t) {
        return std::make_unique<GrowsAfterItsDownload<TFTPTransport>>(grown, s.folder / "b.bin");
      };
    else
      f.transports = [&](int32_t) {
        return std::make_unique<GrowsAfterItsDownload<TSFTPTransport>>(grown, s.folder / "b.bin");
      };
    f.AddRule(s.remote + "*.bin", f.local).del_after_upload = true;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(FolderNames(s.folder), std::vector<std::string>{"b.bin"}) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(s.folder / "b.bin"), "content of b.bin and more");
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      EXPECT_EQ(testsupport::ReadFile(f.local + name), std::string("content of ") + name);
    EXPECT_TRUE(Contains(
        f.Log(), " [Error] Source file " + grown + " not deleted: it changed on the server after its download.\n"))
        << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " Processed 3 file(s) Failed: 0 file(s), Success: 3 file(s).")) << f.Log();
  }
}

// A source written again after its download with the same size (another client's new version):
// the server's time for it, asked with its size, is not the time the download went by, and it
// stays. vsftpd (MDTM against the listed time, and against the MDTM time a comparison by time read)
// and sshd (the stat's time against the listed one).
TEST(DownloadCommit, SourceWrittenAgainWithTheSameSizeIsKept) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  for (const LoopbackServer& s : LoopbackServers(*ftp, *ssh)) {
    for (const int32_t compare : {int32_t{profiles::cmOff}, int32_t{profiles::cmTimestamp}}) {
      for (const bool a_second_later : {false, true}) {
        if (s.name == "SFTP" && compare == profiles::cmTimestamp) continue;  // no other time over SFTP
        SCOPED_TRACE(s.name + (compare == profiles::cmTimestamp ? ", compared by time" : "") +
                     (a_second_later ? ", written a second later" : ", written now"));
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
          s.put(name, std::string("content of ") + name);
          MakeOld(s.folder / name);
        }
        WorkerFixture f;
        s.use(f);
        f.transports = ChangingAfterDownload(s, s.remote + "b.bin",
                                             [&] { WriteAgainWithTheSameSize(s.folder / "b.bin", a_second_later); });
        profiles::CustomFtpRule& rule = f.AddRule(s.remote + "*.bin", f.local);
        rule.del_after_upload = true;
        rule.smart_transfer_type = compare;
        EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
        EXPECT_EQ(FolderNames(s.folder), std::vector<std::string>{"b.bin"}) << f.Log();
        EXPECT_EQ(testsupport::ReadFile(f.local + "b.bin"), "content of b.bin");
        EXPECT_TRUE(Contains(f.Log(), " [Error] Source file " + s.remote +
                                          "b.bin not deleted: it changed on the server after its download.\n"))
            << f.Log();
        EXPECT_TRUE(Contains(f.Log(), " Processed 3 file(s) Failed: 0 file(s), Success: 3 file(s).")) << f.Log();
        std::filesystem::remove(s.folder / "b.bin");
      }
    }
  }
}

// A server that tells neither a file's size nor its time (vsftpd with SIZE and MDTM refused): a
// source goes only where a listing of its folder made after the downloads shows it with the size
// and time its download went by. One that grew stays, and every source stays where that listing
// fails, each with its line; every file counts as moved.
TEST(DownloadCommit, SourceWhoseSizeIsNotToldGoesOnlyWhereItsListingShowsIt) {
  const std::string not_told =
      " not deleted: the server did not tell its size or time, and no listing of its folder showed it as it was "
      "downloaded.\n";
  struct Case {
    const char* name;
    bool grows, listing_fails;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"listed as downloaded", false, false, {}},
      {"grown after its download", true, false, {"b.bin"}},
      {"no listing", false, true, {"a.bin", "b.bin", "c.bin"}},
  };
  testsupport::FtpOptions options;
  options.refuseSize = options.refuseMdtm = true;
  auto ftp = testsupport::VsftpdServer::Start(options);
  auto ssh = testsupport::SshServer::Start();
  const LoopbackServer s = LoopbackServers(*ftp, *ssh).front();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
      s.put(name, std::string("content of ") + name);
      MakeOld(s.folder / name);
    }
    WorkerFixture f;
    s.use(f);
    std::function<void()> grow;
    if (c.grows) grow = [&] { std::ofstream(s.folder / "b.bin", std::ios::app) << " and more"; };
    f.transports = ChangingAfterDownload(s, "/in/b.bin", grow, c.listing_fails);
    f.AddRule("/in/*.bin", f.local).del_after_upload = true;
    RunOnce(f);
    EXPECT_EQ(FolderNames(s.folder), c.kept) << f.Log();
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      EXPECT_EQ(testsupport::ReadFile(f.local + name), std::string("content of ") + name);
    EXPECT_EQ(Contains(f.Log(),
                       " [Error] Source file /in/b.bin not deleted: it changed on the server after its "
                       "download.\n"),
              c.grows)
        << f.Log();
    EXPECT_EQ(Contains(f.Log(), " [Error] Source file /in/a.bin" + not_told), c.listing_fails) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " Processed 3 file(s) Failed: 0 file(s), Success: 3 file(s).")) << f.Log();
    for (const std::string& name : c.kept) std::filesystem::remove(s.folder / name);
  }
}

// A server that refuses one source's deletion (a file of another owner in a folder where only
// owners may delete): the group's other sources still go, the refusal is in the log under the
// file's name, and the rule's result is what it always was (the files arrived). vsftpd and sshd.
TEST(DownloadCommit, RefusedDeletionInAGroupKeepsGoing) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  auto ssh = testsupport::SshServer::Start();
  for (const LoopbackServer& s : LoopbackServers(*ftp, *ssh)) {
    SCOPED_TRACE(s.name);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) s.put(name, std::string("content of ") + name);
    ASSERT_EQ(::chown(s.folder.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(s.folder.c_str(), 01777), 0);
    ASSERT_EQ(::chown((s.folder / "b.bin").c_str(), 0, 0), 0);
    WorkerFixture f;
    s.use(f);
    f.AddRule(s.remote + "*.bin", f.local).del_after_upload = true;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(FolderNames(s.folder), std::vector<std::string>{"b.bin"}) << f.Log();
    EXPECT_EQ(FolderNames(f.local), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    const std::string refusal = s.name == "FTP" ? " => DELE /in/b.bin\n <= 550 Delete operation failed.\n"
                                                : " [Error] Failed to delete \"" + s.remote + "b.bin\", ";
    EXPECT_TRUE(Contains(PlainLog(f), refusal)) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " Processed 3 file(s) Failed: 0 file(s), Success: 3 file(s).")) << f.Log();
  }
}

// ---------------------------------------------------------------------------------------------
// Sources deleted on a second session while the transfers go on (vsftpd serves each session in a
// process of its own)

namespace {

// What the tests see of the two sessions: the second one's opening, the sources it deleted, and a
// look at the disk each time its deletions go out.
struct TwoSessions {
  std::mutex mutex;
  std::condition_variable opened;
  int made = 0;
  // The second session's try to open is over and its outcome known to the run: it is serving the
  // first group, or it is gone.
  bool second_tried = false;
  std::vector<std::string> deleted_by_second;
  // Before any deletion goes out on the second session, with the sources it names.
  std::function<void(const std::vector<std::string>&)> before_deletions;
  // The second session cannot open (its server's refusal), or is cut before this source's deletion
  // goes out: in a batch, or (one_at_a_time: no command is sent ahead) on its own.
  bool refuse_second = false;
  std::string cut_before;
  bool one_at_a_time = false;
  // An error line in the middle of the download that waits for the second session, and whether
  // the run's own session was asked anything in the middle of a download.
  bool error_line_in_download = false;
  bool asked_during_download = false;
  // Called in the middle of that download, once the second session has tried to open.
  std::function<void(TBaseTransport&)> in_that_download;
  // Called once, while the bytes of this source's download arrive on the run's own session.
  std::string download_in_progress;
  std::function<void()> during_that_download;
  // Another writer appends to this server file (its path on disk) once its download is over, or
  // (same_size) writes it again with the same size.
  std::string grows;
  std::filesystem::path grows_on_disk;
  bool same_size = false;

  // The run's own session waits at this download (0 from the first) until the second session has
  // tried to open: a test must not depend on how fast a login is.
  std::size_t wait_at_download = runner::PendingDownloads::kMaxFiles;

  void WaitForSecond() {
    std::unique_lock<std::mutex> lock(mutex);
    opened.wait_for(lock, testsupport::kEventWait, [&] { return second_tried; });
  }
  void SecondTried() {
    std::lock_guard<std::mutex> lock(mutex);
    second_tried = true;
    opened.notify_all();
  }
};

class FirstSession : public TFTPTransport {
 public:
  explicit FirstSession(TwoSessions& sessions) : TFTPTransport(false), sessions_(sessions) {}
  int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) override {
    in_download_ = true;
    downloading_ = remote_path;
    if (downloads_++ == sessions_.wait_at_download) {
      sessions_.WaitForSecond();
      if (sessions_.error_line_in_download) on_log(log_time_stamp, " [Error] A line in the middle of a download");
      if (sessions_.in_that_download) sessions_.in_that_download(*this);
    }
    const int32_t result = TFTPTransport::DownloadFile(remote_path, local_path, resume);
    in_download_ = false;
    downloading_.clear();
    if (remote_path == sessions_.grows && sessions_.same_size) WriteAgainWithTheSameSize(sessions_.grows_on_disk);
    if (remote_path == sessions_.grows && !sessions_.same_size)
      std::ofstream(sessions_.grows_on_disk, std::ios::app) << " and more";
    return result;
  }
  int64_t FileSizeNow(std::string remote_path) override {
    NoteQuestion();
    return TFTPTransport::FileSizeNow(remote_path);
  }
  bool SendCommandsAhead(const std::vector<std::string>& commands) override {
    NoteQuestion();
    return TFTPTransport::SendCommandsAhead(commands);
  }
  bool DeleteFile(std::string remote_path) override {
    NoteQuestion();
    return TFTPTransport::DeleteFile(remote_path);
  }

 protected:
  // Asked as each download's bytes arrive.
  std::chrono::steady_clock::time_point SteadyNow() const override {
    if (!downloading_.empty() && downloading_ == sessions_.download_in_progress && sessions_.during_that_download)
      std::exchange(sessions_.during_that_download, nullptr)();
    return TFTPTransport::SteadyNow();
  }

 private:
  void NoteQuestion() {
    if (in_download_) sessions_.asked_during_download = true;
  }
  TwoSessions& sessions_;
  std::size_t downloads_ = 0;
  bool in_download_ = false;
  std::string downloading_;
};

class SecondSession : public TFTPTransport {
 public:
  explicit SecondSession(TwoSessions& sessions) : TFTPTransport(false), sessions_(sessions) {}
  // A session that did not open is let go once its failure is noted.
  ~SecondSession() override { sessions_.SecondTried(); }
  bool Connect() override {
    if (sessions_.refuse_second) {
      last_failure = {TransportFailureKind::kLoginRefused, "421 There are too many connections from your address."};
      connected = false;
    } else {
      TFTPTransport::Connect();
    }
    return connected;
  }
  bool SendCommandsAhead(const std::vector<std::string>& commands) override {
    sessions_.SecondTried();  // an open session serves a group
    std::vector<std::string> deleting;
    for (const std::string& command : commands)
      if (command.starts_with("DELE ")) deleting.push_back(command.substr(5));
    if (!deleting.empty() && sessions_.before_deletions) sessions_.before_deletions(deleting);
    if (sessions_.one_at_a_time) return true;  // each command goes when its answer is wanted
    if (std::find(deleting.begin(), deleting.end(), sessions_.cut_before) != deleting.end()) Disconnect();
    return TFTPTransport::SendCommandsAhead(commands);
  }
  bool DeleteFile(std::string remote_path) override {
    sessions_.SecondTried();
    if (sessions_.one_at_a_time && remote_path == sessions_.cut_before) Disconnect();
    const bool deleted = TFTPTransport::DeleteFile(remote_path);
    if (deleted) {
      std::lock_guard<std::mutex> lock(sessions_.mutex);
      sessions_.deleted_by_second.push_back(remote_path);
    }
    return deleted;
  }

 private:
  TwoSessions& sessions_;
};

// The group's sync is waited for where it is due, so that each group goes to the second session
// at a known file however long the disk takes.
void SyncGroupsWhereDue(TzeFTPClientThread& worker) { WorkerTestAccess::SyncGroupsWhereDue(worker); }

void UseTwoSessions(WorkerFixture& f, TwoSessions& sessions) {
  f.transports = [&sessions](int32_t) -> std::unique_ptr<TBaseTransport> {
    std::lock_guard<std::mutex> lock(sessions.mutex);
    if (sessions.made++ == 0) return std::make_unique<FirstSession>(sessions);
    return std::make_unique<SecondSession>(sessions);
  };
}

// A group's worth of files and then some: "f000.bin" ... on the server's folder "in".
std::vector<std::string> PutManyFiles(const testsupport::FtpServer& ftp,
                                      std::size_t count = runner::PendingDownloads::kMaxFiles + 44) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03zu.bin", i);
    names.push_back(name);
    ftp.PutFile(std::string("in/") + name, "content of " + names.back());
  }
  return names;
}

// Each file's lines stay together, in queue order, wherever its source was deleted: its download,
// then its source's size and deletion, before the next file's download.
void ExpectEachFilesLinesTogether(const std::string& log, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::size_t download = log.find(" Downloading file /in/" + name + " ");
    const std::size_t size = log.find(" => SIZE /in/" + name + "\n");
    const std::size_t deletion = log.find(" => DELE /in/" + name + "\n");
    ASSERT_NE(download, std::string::npos) << name;
    EXPECT_LT(download, size) << name;
    EXPECT_LT(size, deletion) << name;
    EXPECT_EQ(log.find(" <= 250 Delete operation successful.\n", deletion), log.find(" <= ", deletion)) << name;
    EXPECT_GT(log.find(" Downloading file", download + 1), deletion) << name;
  }
}

}  // namespace

// A rule that deletes its sources: a full group's sources are deleted on a second session while the
// run's own goes on with the next files, and the last group's are shared between the two. Every
// file arrives, every source goes once, and the log reads as if one session had done it all.
TEST(DownloadCommit, SourcesGoOnASecondSessionWhileTheTransfersGoOn) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::vector<std::string> names = PutManyFiles(*ftp);
  TwoSessions sessions;
  WorkerFixture f;
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  UseTwoSessions(f, sessions);
  f.AddRule("/in/*.bin", f.local).del_after_upload = true;
  EXPECT_EQ(RunOnce(f, SyncGroupsWhereDue), profiles::tsSuccess) << f.Log();
  EXPECT_TRUE(FolderNames(ftp->root() / "in").empty()) << f.Log();
  EXPECT_EQ(FolderNames(f.local), names);
  for (const std::string& name : names) EXPECT_EQ(testsupport::ReadFile(f.local + name), "content of " + name);
  // The first group went to the second session, and half of the last one.
  EXPECT_EQ(sessions.made, 2);
  EXPECT_GE(sessions.deleted_by_second.size(), runner::PendingDownloads::kMaxFiles);
  EXPECT_LT(sessions.deleted_by_second.size(), names.size());
  const std::string log = PlainLog(f);
  ExpectEachFilesLinesTogether(log, names);
  EXPECT_FALSE(Contains(log, "[Error]")) << log;
  // The second session's login is not in the rule's log: one login, the run's own.
  EXPECT_EQ(log.find(" => USER"), log.rfind(" => USER")) << log;
  EXPECT_TRUE(Contains(log, " Processed 300 file(s) Failed: 0 file(s), Success: 300 file(s).")) << log;
}

// The groups sync their file system whole (syncfs) whatever other programs leave unwritten: a busy
// machine's unwritten data would otherwise have them synced file by file part of the way.
void GroupsSyncTheirFileSystem(TzeFTPClientThread& worker) { WorkerTestAccess::SeeUnwrittenBytes(worker, 0); }

// Whether the fixture's local folder is on a file system whose groups are synced whole (syncfs),
// not file by file.
bool GroupsSyncedWhole(const WorkerFixture& f) {
  const int folder = ::open(f.local.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int64_t type = runner::PendingDownloads::FileSystemTypeOf(folder);
  ::close(folder);
  return runner::PendingDownloads::SyncfsKeepsFiles(type);
}

// Runs the fixture's task once while the group syncs wait, as those beside a busy disk do, until
// `files` partial files are recorded; `at_hold` (where given) sees the partial files' names in the
// folder then, once (none where they have no name yet). Later syncs (they may start before the
// first group is placed) wait no more. The run's end state; that the sync waited for them is
// checked.
int32_t RunWhileSyncsWaitForFiles(WorkerFixture& f, std::size_t files,
                                  const std::function<void(const std::vector<std::string>&)>& at_hold = {}) {
  std::mutex asking;  // two syncs may wait at once
  bool came = false;
  synccalls::HoldSyncfs(
      [&] {
        std::lock_guard<std::mutex> lock(asking);
        if (came) return true;
        if (CopiesNotInPlace(f) < files) return false;
        std::vector<std::string> partials;
        for (const std::string& name : FolderNames(f.local))
          if (runner::IsPartialFileName(name)) partials.push_back(name);
        if (at_hold) at_hold(partials);
        came = true;
        return true;
      },
      testsupport::kEventWait);
  const int32_t state = RunOnce(f, GroupsSyncTheirFileSystem);
  EXPECT_TRUE(synccalls::HeldSyncfsSawIt()) << "the transfers waited for the disk";
  synccalls::HoldSyncfs({}, {});
  return state;
}

// Beside a disk busy with another program's data, a group's sync takes long: the next files are
// fetched meanwhile, and no source goes before its copy is on disk. No copy has a name before its
// group's sync has ended: nothing of them is in the folder meanwhile.
TEST(DownloadCommit, TransfersGoOnWhileAGroupIsWrittenToDisk) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::vector<std::string> names = PutManyFiles(*ftp);
  WorkerFixture f;
  if (!GroupsSyncedWhole(f)) GTEST_SKIP() << "Each file is synced on its own here";
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  f.AddRule("/in/*.bin", f.local).del_after_upload = true;
  // The first sync ends once every file has come: all of them complete, none put in place yet.
  std::size_t sources_while_held = 0;
  std::vector<std::string> names_while_held = {"not looked at"};
  const int32_t state = RunWhileSyncsWaitForFiles(f, names.size(), [&](const auto&) {
    sources_while_held = FolderNames(ftp->root() / "in").size();
    names_while_held = FolderNames(f.local);
  });
  EXPECT_EQ(state, profiles::tsSuccess) << f.Log();
  EXPECT_EQ(sources_while_held, names.size());
  EXPECT_EQ(names_while_held, std::vector<std::string>{});
  EXPECT_TRUE(FolderNames(ftp->root() / "in").empty()) << f.Log();
  EXPECT_EQ(FolderNames(f.local), names);
  for (const std::string& name : names) EXPECT_EQ(testsupport::ReadFile(f.local + name), "content of " + name);
  ExpectEachFilesLinesTogether(PlainLog(f), names);
}

// Between files one group syncs at a time: while the first group's sync waits for a busy disk, the
// files after it join one growing group (two groups' worth here), whose sync begins only once the
// first has ended. Overlapping syncs kept the disk's journal busy and held up the worker's renames.
TEST(DownloadCommit, OneGroupSyncsAtATimeWhileFilesArrive) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit raised = saved;
  raised.rlim_cur = saved.rlim_max;  // as the engine raises it
  ::setrlimit(RLIMIT_NOFILE, &raised);
  const std::size_t files = 2 * runner::PendingDownloads::kMaxFiles + 44;
  if (runner::GroupSyncs::MostDescriptors() < files + 64) {
    ::setrlimit(RLIMIT_NOFILE, &saved);
    GTEST_SKIP() << "Too few open files allowed for two groups' worth to wait";
  }
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::vector<std::string> names = PutManyFiles(*ftp, files);
  WorkerFixture f;
  if (!GroupsSyncedWhole(f)) GTEST_SKIP() << "Each file is synced on its own here";
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  f.AddRule("/in/*.bin", f.local);
  synccalls::Clear();
  const int32_t state = RunWhileSyncsWaitForFiles(f, names.size());
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(state, profiles::tsSuccess) << f.Log();
  // The first group's sync, then that of all the files that came while it waited.
  std::size_t syncs = 0;
  for (const synccalls::Call& call : synccalls::Calls()) syncs += call.function == "syncfs";
  EXPECT_EQ(syncs, 2u);
  EXPECT_EQ(FolderNames(f.local), names);
  for (const std::string& name : names) EXPECT_EQ(testsupport::ReadFile(f.local + name), "content of " + name);
}

// Where the server opens each next download's port ahead, a synced group's copies take their
// names a few at a time while the server opens the next downloads. Every copy ends whole under its
// name, and the log reads as where each group went in place at once: each file's lines together,
// in queue order.
TEST(DownloadCommit, GroupsGoInPlaceWhileTheServerOpensTheNextDownloads) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::vector<std::string> names = PutManyFiles(*ftp, 2 * runner::PendingDownloads::kMaxFiles + 44);
  WorkerFixture f;
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  f.AddRule("/in/*.bin", f.local);
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(FolderNames(f.local), names);
  for (const std::string& name : names) EXPECT_EQ(testsupport::ReadFile(f.local + name), "content of " + name);
  const std::string log = PlainLog(f);
  std::size_t from = 0;
  for (const std::string& name : names) {
    const std::size_t download = log.find(" Downloading file /in/" + name + " ", from);
    ASSERT_NE(download, std::string::npos) << name << "\n" << log;
    const std::size_t complete = log.find(" Download complete.\n", download);
    EXPECT_LT(complete, log.find(" Downloading file", download + 1)) << name;
    from = download + 1;
  }
  EXPECT_FALSE(Contains(log, "[Error]")) << log;
  EXPECT_TRUE(Contains(log, " Processed 556 file(s) Failed: 0 file(s), Success: 556 file(s).")) << log;
}

// Another user who may write in the folder removes a group's first two partial files (sorted:
// those of f000.bin and f001.bin) and puts a file and a link of his own under their names.
struct StrangersSwap {
  static constexpr uid_t kStranger = 64102;
  std::string file, link;
  void Plant(const WorkerFixture& f, const std::vector<std::string>& partials) {
    file = f.local + partials[0];
    link = f.local + partials[1];
    ::unlink(file.c_str());
    testsupport::WriteFile(file, "his");
    ::unlink(link.c_str());
    const bool planted = ::chown(file.c_str(), kStranger, kStranger) == 0 &&
                         ::symlink((f.local + "../elsewhere.txt").c_str(), link.c_str()) == 0 &&
                         ::lchown(link.c_str(), kStranger, kStranger) == 0;
    EXPECT_TRUE(planted);
  }
  // His file and link stay as he left them (and the link's target too); those two files are not
  // in place, every other one is.
  void ExpectKept(const WorkerFixture& f, const std::vector<std::string>& names) const {
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(testsupport::ReadFile(file), "his");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testsupport::ReadFile(f.local + "../elsewhere.txt"), "elsewhere");
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i < 2)
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(f.local + names[i]))) << names[i];
      else
        EXPECT_EQ(testsupport::ReadFile(f.local + names[i]), "content of " + names[i]);
    }
  }
};

// The same swap where the group goes in place in the server's waits (a rule that keeps its
// sources, more downloads after the group): his file and link stay, those two files fail, and
// every other copy takes its name. (Partial files have names while their group syncs only where
// the file system makes no unnamed files.)
TEST(DownloadCommit, APartialFileSwappedIsNotPutInPlaceInTheServersWaits) {
  const NamedPartialFiles named;
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::vector<std::string> names = PutManyFiles(*ftp, 2 * runner::PendingDownloads::kMaxFiles + 44);
  WorkerFixture f;
  if (!GroupsSyncedWhole(f)) GTEST_SKIP() << "Each file is synced on its own here";
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  f.AddRule("/in/*.bin", f.local);
  testsupport::WriteFile(f.local + "../elsewhere.txt", "elsewhere");
  StrangersSwap swap;
  // The first group's sync waits until its files are all there; the files after it come meanwhile.
  const int32_t state =
      RunWhileSyncsWaitForFiles(f, runner::PendingDownloads::kMaxFiles,
                                [&](const std::vector<std::string>& partials) { swap.Plant(f, partials); });
  EXPECT_EQ(state, profiles::tsFailed) << f.Log();
  swap.ExpectKept(f, names);
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log, swap.file + " is no longer the file this program made")) << log;
  EXPECT_TRUE(Contains(log, swap.link + " is no longer the file this program made")) << log;
  EXPECT_TRUE(Contains(log, " Failed: 2 file(s), Success: " + std::to_string(names.size() - 2) + " file(s).")) << log;
  EXPECT_EQ(FolderNames(ftp->root() / "in"), names);
}

// While a group is written to disk, another user who may write in the folder removes two of its
// partial files and puts a file and a link of his own under their names: neither takes the
// destination's name, both stay as he left them, and those two sources stay on the server.
// (Partial files have names while their group syncs only where the file system makes no unnamed
// files.)
TEST(DownloadCommit, APartialFileAnotherUserSwappedIsNotPutInPlace) {
  const NamedPartialFiles named;
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::vector<std::string> names = PutManyFiles(*ftp);
  WorkerFixture f;
  if (!GroupsSyncedWhole(f)) GTEST_SKIP() << "Each file is synced on its own here";
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  f.AddRule("/in/*.bin", f.local).del_after_upload = true;
  testsupport::WriteFile(f.local + "../elsewhere.txt", "elsewhere");
  StrangersSwap swap;
  const int32_t state = RunWhileSyncsWaitForFiles(
      f, names.size(), [&](const std::vector<std::string>& partials) { swap.Plant(f, partials); });
  EXPECT_EQ(state, profiles::tsFailed) << f.Log();
  swap.ExpectKept(f, names);
  EXPECT_EQ(FolderNames(ftp->root() / "in"), (std::vector<std::string>{"f000.bin", "f001.bin"})) << f.Log();
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log, " [Error] " + swap.file + " is no longer the file this program made: another user who " +
                                "may write in its folder replaced it with a file of uid 64102. " + f.local +
                                "f000.bin"))
      << log;
  EXPECT_TRUE(Contains(log, swap.link + " is no longer the file this program made: another user who may write in " +
                                "its folder replaced it with a link of uid 64102. " + f.local + "f001.bin"))
      << log;
  EXPECT_TRUE(Contains(log, " Failed: 2 file(s), Success: " + std::to_string(names.size() - 2) + " file(s).")) << log;

  // The next run's clean-up of partial files left under records passes over his file and link
  // (their records still name those names), and it fetches the two files again.
  EXPECT_EQ(RunOnce(f, GroupsSyncTheirFileSystem), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(swap.file), "his");
  EXPECT_TRUE(std::filesystem::is_symlink(swap.link));
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(testsupport::ReadFile(f.local + names[i]), "content of " + names[i]);
  EXPECT_TRUE(FolderNames(ftp->root() / "in").empty()) << f.Log();
}

// Groups are put in place in queue order, whichever sync ends first. A sync that finds a write-back
// error on its file system fails every file it was to keep, and their sources stay, while a later
// group's sync has ended meanwhile; that group's sources go only after.
TEST(DownloadCommit, AFailedSyncKeepsItsSourcesAndTheGroupsAfterItWait) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  const std::vector<std::string> names = PutManyFiles(*ftp);
  WorkerFixture f;
  if (!GroupsSyncedWhole(f) || !runner::PendingDownloads::SyncfsReportsErrorsSinceOpen())
    GTEST_SKIP() << "Each file is synced or asked on its own here";
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  f.AddRule("/in/*.bin", f.local).del_after_upload = true;
  std::size_t sources_at_failure = 0;
  synccalls::FailFirstSyncfsAfterALaterOne(EIO, testsupport::kEventWait,
                                           [&] { sources_at_failure = FolderNames(ftp->root() / "in").size(); });
  const int32_t state = RunOnce(f, GroupsSyncTheirFileSystem);
  EXPECT_TRUE(synccalls::HeldSyncfsSawIt()) << "no later group's sync ran while the first was on its way";
  synccalls::FailFirstSyncfsAfterALaterOne(0, {}, {});
  EXPECT_EQ(state, profiles::tsFailed) << f.Log();
  EXPECT_EQ(sources_at_failure, names.size());
  // The files of the first group fail with the syncfs. Every later file arrives and its source goes.
  const std::vector<std::string> kept = FolderNames(ftp->root() / "in");
  ASSERT_FALSE(kept.empty()) << f.Log();
  ASSERT_LT(kept.size(), names.size()) << f.Log();
  EXPECT_EQ(kept, std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(kept.size())));
  const std::vector<std::string> placed(names.begin() + static_cast<long>(kept.size()), names.end());
  EXPECT_EQ(FolderNames(f.local), placed);
  for (const std::string& name : placed) EXPECT_EQ(testsupport::ReadFile(f.local + name), "content of " + name);
}

// A full disk seen by a group's sync (ENOSPC from the syncfs) stops the rule's downloads as one
// seen by a write does: said once, and the files after it are not fetched, each failed with that
// cause, whether the rule keeps its sources (its copies go in place in the server's waits) or
// deletes them; the failed group's sources stay.
TEST(DownloadCommit, AFullDiskSeenByAGroupsSyncStopsTheRulesDownloads) {
  for (const bool delete_sources : {false, true}) {
    SCOPED_TRACE(delete_sources ? "sources deleted" : "sources kept");
    auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
    // Three groups: the first one's sync fails at once, while the second one grows.
    const std::vector<std::string> names = PutManyFiles(*ftp, 2 * runner::PendingDownloads::kMaxFiles + 44);
    WorkerFixture f;
    if (!GroupsSyncedWhole(f) || !runner::PendingDownloads::SyncfsReportsErrorsSinceOpen())
      GTEST_SKIP() << "Each file is synced or asked on its own here";
    UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
    f.AddRule("/in/*.bin", f.local).del_after_upload = delete_sources;
    synccalls::FailFirstSyncfsAfterALaterOne(ENOSPC, std::chrono::milliseconds(0), {});
    const int32_t state = RunOnce(f, GroupsSyncTheirFileSystem);
    synccalls::FailFirstSyncfsAfterALaterOne(0, {}, {});
    EXPECT_EQ(state, profiles::tsFailed) << f.Log();
    const std::string log = f.Log();
    const std::string cause = "Unable to write into local folder " + f.local + ": " + platform::ErrorText(ENOSPC);
    const std::string stop = " [Error] " + cause + ". The rule's remaining downloads are not tried.";
    ASSERT_TRUE(Contains(log, stop)) << log;
    EXPECT_EQ(log.find(stop), log.rfind(stop)) << log;
    std::size_t not_fetched = 0;
    for (const std::string& name : names) {
      if (!Contains(log, " [Error] File /in/" + name + " not downloaded: " + cause + ".\n")) continue;
      ++not_fetched;
      EXPECT_FALSE(Contains(log, " => RETR /in/" + name + "\n")) << name;
      EXPECT_TRUE(std::filesystem::exists(ftp->root() / "in" / name)) << name;
    }
    EXPECT_GT(not_fetched, 0u) << log;
    if (delete_sources) {
      EXPECT_GT(FolderNames(ftp->root() / "in").size(), not_fetched) << log;
    }
  }
}

// The names are on disk before the second session deletes any source: a power cut at each batch of
// its deletions finds every file of the batch under its name.
TEST(DownloadCommit, NamesAreOnDiskBeforeTheSecondSessionDeletes) {
  FailingDisk disk("commit=600");
  if (!disk.why_not().empty()) GTEST_SKIP() << "No loop-mounted disk for this test: " << disk.why_not();
  const std::string dest = disk.mount() + "/dest/";
  std::filesystem::create_directories(dest);
  ::sync();
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  PutManyFiles(*ftp);
  TwoSessions sessions;
  std::vector<std::string> missing;  // a source deleted while its copy's name was not on disk
  std::size_t looked = 0;
  sessions.before_deletions = [&](const std::vector<std::string>& sources) {
    const std::set<std::string> on_disk = disk.NamesAfterPowerCut("/dest");
    ++looked;
    for (const std::string& source : sources)
      if (!on_disk.count(source.substr(source.rfind('/') + 1))) missing.push_back(source);
  };
  WorkerFixture f;
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  f.profile.socket_timeout = 60;  // each look at the disk takes a moment
  UseTwoSessions(f, sessions);
  f.AddRule("/in/*.bin", dest).del_after_upload = true;
  EXPECT_EQ(RunOnce(f, SyncGroupsWhereDue), profiles::tsSuccess) << f.Log();
  EXPECT_TRUE(FolderNames(ftp->root() / "in").empty()) << f.Log();
  EXPECT_GE(looked, runner::PendingDownloads::kMaxFiles / runner::kMostCommandsAhead);
  EXPECT_TRUE(missing.empty()) << missing.size() << " sources, the first " << missing.front();
}

// A second session that cannot open, or is cut in the middle of its deletions, leaves them to the
// run's own session: every source still goes, once, and the log says what happened.
TEST(DownloadCommit, DeletionsTheSecondSessionCannotMakeAreMadeOnTheRunsOwn) {
  const std::string lost =
      " The second connection deleting sources alongside the transfers was lost; they are deleted on this "
      "connection.\n";
  // Sent by the last download for a next one, and read before the deletions' first command.
  const std::string epsv_after_download = " => EPSV\n <= 229 Entering Extended Passive Mode (|||<port>|)\n";
  struct Case {
    const char* name;
    bool refuse;
    const char* cut_before;
    bool one_at_a_time;
    std::string line;
    std::size_t deleted_by_second;
    bool error_line_in_download = false;
  };
  const Case cases[] = {
      {"cannot open", true, "", false,
       " A second connection to delete sources alongside the transfers could not be opened (421 There are too many "
       "connections from your address.); they are deleted on this connection.\n",
       0},
      // The batch that holds f100 begins with f064.
      {"cut before a batch of deletions", false, "/in/f100.bin", false,
       " Download complete.\n" + lost + epsv_after_download +
           " => SIZE /in/f064.bin\n <= 213 19\n => MDTM /in/f064.bin\n <= 213 <time>\n => DELE /in/f064.bin\n",
       runner::kMostCommandsAhead},
      {"cut before a deletion on its own", false, "/in/f100.bin", true,
       " Download complete.\n" + lost + epsv_after_download +
           " => SIZE /in/f100.bin\n <= 213 19\n => MDTM /in/f100.bin\n <= 213 <time>\n => DELE /in/f100.bin\n",
       100},
      // The deletions come back in the middle of a download: they wait for the next file.
      {"cannot open, an error line in the middle of a download", true, "", false,
       " [Error] A line in the middle of a download\n", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
    const std::vector<std::string> names = PutManyFiles(*ftp);
    TwoSessions sessions;
    sessions.refuse_second = c.refuse;
    sessions.cut_before = c.cut_before;
    sessions.one_at_a_time = c.one_at_a_time;
    sessions.error_line_in_download = c.error_line_in_download;
    WorkerFixture f;
    UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
    UseTwoSessions(f, sessions);
    f.AddRule("/in/*.bin", f.local).del_after_upload = true;
    const int32_t state = RunOnce(f, SyncGroupsWhereDue);
    if (!c.error_line_in_download) {
      EXPECT_EQ(state, profiles::tsSuccess) << f.Log();
    }
    EXPECT_TRUE(FolderNames(ftp->root() / "in").empty()) << f.Log();
    EXPECT_EQ(FolderNames(f.local), names);
    EXPECT_FALSE(sessions.asked_during_download);
    const std::string log =
        std::regex_replace(std::regex_replace(PlainLog(f), std::regex("<= 213 [0-9]{14}\n"), "<= 213 <time>\n"),
                           std::regex("\\|\\|\\|[0-9]+\\|"), "|||<port>|");
    EXPECT_TRUE(Contains(log, c.line)) << log;
    EXPECT_EQ(sessions.deleted_by_second.size(), c.deleted_by_second);
    // Each source was deleted once: no deletion the server refused as already made.
    EXPECT_FALSE(Contains(log, " 550 ")) << log;
    EXPECT_TRUE(Contains(log, " Processed 300 file(s) Failed: 0 file(s), Success: 300 file(s).")) << log;
  }
}

// A long download after a group went to the second session does not hold that group's lines: they
// are in the task log while it goes on.
TEST(DownloadCommit, LinesOfAGroupAtTheSecondSessionDoNotWaitForTheNextDownload) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  PutManyFiles(*ftp);
  TwoSessions sessions;
  WorkerFixture f;
  const auto deletions_in = [](const std::string& log) {
    std::size_t deletions = 0;
    for (std::size_t at = log.find(" <= 250 Delete operation successful."); at != std::string::npos;
         at = log.find(" <= 250 Delete operation successful.", at + 1))
      ++deletions;
    return deletions;
  };
  std::string log_in_download;
  sessions.in_that_download = [&](TBaseTransport& transport) {
    // The download goes on, reporting its progress (held lines go out once a second of it), until
    // the group's lines are in the log.
    testsupport::WaitUntil([&] {
      transport.on_progress(50);
      log_in_download = f.Log();
      return deletions_in(log_in_download) >= runner::PendingDownloads::kMaxFiles;
    });
  };
  UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
  UseTwoSessions(f, sessions);
  f.AddRule("/in/*.bin", f.local).del_after_upload = true;
  EXPECT_EQ(RunOnce(f, SyncGroupsWhereDue), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(deletions_in(log_in_download), runner::PendingDownloads::kMaxFiles) << log_in_download;
}

// A source another writer changed after its download (appended to, or wrote again with the same
// size: MDTM, sent ahead with SIZE, tells it) is kept by the second session, with its line; the
// others of its group go.
TEST(DownloadCommit, SourceThatChangedIsKeptByTheSecondSession) {
  for (const bool same_size : {false, true}) {
    SCOPED_TRACE(same_size ? "written again with the same size" : "grown");
    auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
    const std::vector<std::string> names = PutManyFiles(*ftp);
    for (const std::string& name : names) MakeOld(ftp->root() / "in" / name);
    TwoSessions sessions;
    sessions.grows = "/in/f010.bin";
    sessions.grows_on_disk = ftp->root() / "in" / "f010.bin";
    sessions.same_size = same_size;
    WorkerFixture f;
    UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
    UseTwoSessions(f, sessions);
    f.AddRule("/in/*.bin", f.local).del_after_upload = true;
    EXPECT_EQ(RunOnce(f, SyncGroupsWhereDue), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(FolderNames(ftp->root() / "in"), std::vector<std::string>{"f010.bin"}) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(sessions.grows_on_disk),
              same_size ? std::string(19, 'x') : std::string("content of f010.bin and more"));
    EXPECT_EQ(testsupport::ReadFile(f.local + "f010.bin"), "content of f010.bin");
    EXPECT_EQ(FolderNames(f.local), names);
    EXPECT_GE(sessions.deleted_by_second.size(), runner::PendingDownloads::kMaxFiles - 1);
    EXPECT_TRUE(Contains(f.Log(),
                         " [Error] Source file /in/f010.bin not deleted: it changed on the server after its "
                         "download.\n"))
        << f.Log();
    EXPECT_TRUE(Contains(f.Log(), " Processed 300 file(s) Failed: 0 file(s), Success: 300 file(s).")) << f.Log();
  }
}

// A stop from the desktop while a file comes, with the sources of a group not deleted yet: the stop
// cuts off the run's own session, and nothing more is asked of it. The copies that arrived stand
// under their names; the sources of the last group go on the second session where one is open
// (one batch of commands away), else each is named as possibly still on the server and its file
// counted as failed. No connection error is written for the stop.
TEST(DownloadCommit, StopWithSourcesToDeleteEndsTruthfully) {
  struct Case {
    const char* name;
    bool refuse_second;
    const char* summary;
  } cases[] = {
      {"second session open", false, " Processed 280 file(s) Failed: 0 file(s), Success: 280 file(s).\n"},
      {"no second session", true, " Processed 280 file(s) Failed: 24 file(s), Success: 256 file(s).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
    const std::vector<std::string> names = PutManyFiles(*ftp);
    TwoSessions sessions;
    sessions.refuse_second = c.refuse_second;
    WorkerFixture f;
    UseRealServer(f, profiles::ptFtp, ftp->port(), ftp->user(), ftp->password());
    UseTwoSessions(f, sessions);
    f.AddRule("/in/*.bin", f.local).del_after_upload = true;
    testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
    clock.SetAutoAdvance(true);
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    WorkerTestAccess::SeeUnwrittenBytes(worker, 0);  // groups of 256 files, whatever else is written
    SyncGroupsWhereDue(worker);
    // The first group (f000 to f255) is at the second session, or back here; f256 to f279 wait.
    sessions.download_in_progress = "/in/f280.bin";
    sessions.during_that_download = [&worker] { worker.SetStateCommand(profiles::tsStopRequest); };
    worker.SetRunNow(true);
    worker.Start();
    testsupport::WaitUntil([&] { return Contains(f.Log(), " The Task #1 is done."); });
    worker.StopThread();
    const std::string log = PlainLog(f);

    const std::vector<std::string> arrived(names.begin(), names.begin() + 280);
    EXPECT_EQ(FolderNames(f.local), arrived) << log;
    for (const std::string& name : arrived) EXPECT_EQ(testsupport::ReadFile(f.local + name), "content of " + name);
    std::vector<std::string> kept(names.begin() + (c.refuse_second ? 256 : 280), names.end());
    EXPECT_EQ(FolderNames(ftp->root() / "in"), kept) << log;
    for (std::size_t i = 256; i < 280; ++i) {
      const std::string line = " [Error] Source file /in/" + names[i] +
                               " may still be on the server: the task was stopped before its deletion was confirmed.\n";
      EXPECT_EQ(Contains(log, line), c.refuse_second) << log;
    }
    EXPECT_FALSE(Contains(log, "Not connected")) << log;
    EXPECT_TRUE(Contains(log, c.summary)) << log;
  }
}

namespace {

namespace fs = std::filesystem;

// The record (its path) whose content names the file `name` (a partial file's name); "" for none.
std::string RecordNaming(const std::string& records_folder, const std::string& name) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(records_folder, ec))
    if (Contains(testsupport::ReadFile(e.path()), "/" + name + std::string(1, '\0'))) return KernelPath(e.path());
  return {};
}

// A copy given a name (linked from a file with no name, or a partial file made under its name): the
// path, the record naming it then, what its descriptor named before ("<folder>/#<inode> (deleted)"
// for a file with no name), and the sync calls made before.
struct Naming {
  std::string path, record, unnamed;
  std::vector<synccalls::Call> before;
};

// Set by a test: the records folder whose records name the files; the namings seen.
std::mutex namings_mutex;
std::string g_naming_records;
std::vector<Naming> g_namings;

void NoteNaming(int folder_fd, const char* name, const std::string& unnamed = {}) {
  std::lock_guard<std::mutex> lock(namings_mutex);
  if (g_naming_records.empty()) return;
  std::error_code ec;
  const std::string folder = fs::read_symlink("/proc/self/fd/" + std::to_string(folder_fd), ec).string();
  const std::string record = runner::IsPartialFileName(name) ? RecordNaming(g_naming_records, name) : std::string();
  g_namings.push_back({folder + "/" + name, record, unnamed, synccalls::Calls()});
}

// Notes the namings of partial files while it lives.
class Namings {
 public:
  explicit Namings(const std::string& records_folder) {
    std::lock_guard<std::mutex> lock(namings_mutex);
    g_naming_records = records_folder;
    g_namings.clear();
  }
  ~Namings() {
    std::lock_guard<std::mutex> lock(namings_mutex);
    g_naming_records.clear();
  }
  std::vector<Naming> Seen() const {
    std::lock_guard<std::mutex> lock(namings_mutex);
    return g_namings;
  }
};

// Whether `calls` hold `first`, and `then` after it.
bool CallsInOrder(const std::vector<synccalls::Call>& calls, const synccalls::Call& first,
                  const synccalls::Call& then) {
  const auto is = [](const synccalls::Call& want) {
    return [&want](const synccalls::Call& call) { return call.function == want.function && call.path == want.path; };
  };
  const auto at = std::find_if(calls.begin(), calls.end(), is(first));
  return at != calls.end() && std::find_if(at, calls.end(), is(then)) != calls.end();
}

bool HasCall(const std::vector<synccalls::Call>& calls, const synccalls::Call& call) {
  return CallsInOrder(calls, call, call);
}

}  // namespace

// Set by a test: called with the path a file with no name is about to be linked under.
std::function<void(const std::string& path)> g_before_link;

// The program's linkat: a file with no name that takes a name through its descriptor is noted.
extern "C" int linkat(int old_folder, const char* old_path, int new_folder, const char* new_path, int flags) noexcept {
  if (std::string_view(old_path).starts_with("/proc/self/fd/")) {
    std::error_code ec;
    NoteNaming(new_folder, new_path, fs::read_symlink(old_path, ec).string());
    if (g_before_link)
      g_before_link(fs::read_symlink("/proc/self/fd/" + std::to_string(new_folder), ec).string() + "/" + new_path);
  }
  return static_cast<int>(::syscall(SYS_linkat, old_folder, old_path, new_folder, new_path, flags));
}

// The program's openat: a partial file made under its name is noted.
extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_CREAT) && (flags & O_EXCL) && runner::IsPartialFileName(fs::path(path).filename().string()))
    NoteNaming(folder, path);
  return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

// A power cut at any moment leaves no partial file that the next run does not know as its own: a
// partial file takes its name only once its record, and the record's name in the records folder,
// are on disk: with the group's data (its syncfs, or each file's and record's own sync beside a busy
// disk), or in a download put in place on its own, with the file's own sync. A copy whose
// destination was not there takes no partial name: it is linked under the destination's once its
// data is on disk. The records folder the run makes, and each new local folder, are on disk in
// their parents before a file in them has a name.
TEST(DownloadCommit, APartialFileIsNamedOnlyOnceItsRecordIsOnDisk) {
  const struct {
    const char* name;
    int32_t mode;
    int64_t unwritten;  // the system's unwritten data as the groups see it
  } ways[] = {
      {"a group synced by its file system", profiles::rmDownload, 0},
      {"a group synced file by file beside a busy disk", profiles::rmDownload, int64_t{4} << 30},
      {"each file put in place on its own (synchronisation)", profiles::rmSynchronize, 0},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    WorkerFixture f;
    const std::string local = f.local + "new";  // the rule's folder; its subfolder is made by the run
    for (const char* name : {"a", "b", "c", "d", "e"}) f.remote->AddFile("/in/" + std::string(name) + ".bin", name);
    f.remote->AddFile("/in/sub/f.bin", "f");
    f.remote->AddFile("/in/sub/g.bin", "g");
    for (const char* replaced : {"a", "b"}) {  // older than the server's files (2024)
      const std::string path = local + "/" + replaced + ".bin";
      testsupport::WriteFile(path, "old");
      const struct timespec in_2020[2] = {{1577836800, 0}, {1577836800, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), in_2020, 0), 0);
    }
    f.AddRule("/in/*.bin", local + "/", way.mode).sync_subfolder_level = 1;
    ASSERT_FALSE(fs::exists(f.OwnFilesFolder()));
    synccalls::Clear();
    std::vector<Naming> namings;
    {
      const Namings noted(f.OwnFilesFolder());
      EXPECT_EQ(
          RunOnce(f, [&](TzeFTPClientThread& worker) { WorkerTestAccess::SeeUnwrittenBytes(worker, way.unwritten); }),
          profiles::tsSuccess)
          << f.Log();
      namings = noted.Seen();
    }
    EXPECT_EQ(testsupport::ReadFile(local + "/a.bin"), "a");
    EXPECT_EQ(testsupport::ReadFile(local + "/sub/g.bin"), "g");
    std::vector<std::string> named;
    for (const Naming& naming : namings) named.push_back(fs::path(naming.path).filename().string());
    ASSERT_EQ(named.size(), 7u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(runner::IsPartialFileName(named[i])) << named[i];
    EXPECT_EQ(std::vector<std::string>(named.begin() + 2, named.end()),
              (std::vector<std::string>{"c.bin", "d.bin", "e.bin", "f.bin", "g.bin"}));
    const std::string records = KernelPath(f.OwnFilesFolder());
    for (const Naming& naming : namings) {
      SCOPED_TRACE(naming.path);
      const std::vector<synccalls::Call>& before = naming.before;
      const std::string folder = fs::path(naming.path).parent_path().string();
      const bool syncfs =
          std::any_of(before.begin(), before.end(), [](const auto& c) { return c.function == "syncfs"; });
      const bool by_syncfs = way.mode == profiles::rmDownload && way.unwritten == 0;
      if (by_syncfs) {
        EXPECT_TRUE(syncfs) << "the group's sync, which takes the file and its record";
      } else {
        EXPECT_TRUE(HasCall(before, {"fdatasync", naming.unnamed}) || HasCall(before, {"fsync", naming.unnamed}))
            << "the file's own sync";
      }
      if (folder.ends_with("/sub") && naming.path == namings[5].path) {
        // The folder's name goes to disk with its first file's own sync or after it (earlier syncs
        // of its parent, for the files before, came before the folder was made).
        const std::string parent = fs::path(folder).parent_path().string();
        const auto own_sync = std::find_if(before.begin(), before.end(), [&](const synccalls::Call& c) {
          return by_syncfs ? c.function == "syncfs" : c.path == naming.unnamed;
        });
        EXPECT_TRUE(std::any_of(own_sync, before.end(), [&](const synccalls::Call& c) {
          return c.function == "fsync" && c.path == parent;
        })) << "the new folder's name";
      }
      if (!runner::IsPartialFileName(fs::path(naming.path).filename().string())) {
        EXPECT_TRUE(naming.record.empty()) << "no record names a destination";
        continue;
      }
      ASSERT_FALSE(naming.record.empty()) << "no record names the file as it takes its name";
      EXPECT_TRUE(HasCall(before, {"fsync", KernelPath(f.data_folder)})) << "the records folder's name";
      if (!by_syncfs)
        EXPECT_TRUE(CallsInOrder(before, {"fdatasync", naming.record}, {"fsync", records}))
            << "the record, then its name";
    }
  }
}

// A copy whose destination was not there is linked under the destination's name, never over a file
// put there since, even in the instant before the link: that file stays, the copy fails, and its
// source stays on the server; the other files arrive.
TEST(DownloadCommit, AFileMadeAtTheDestinationJustBeforeItsLinkIsKept) {
  WorkerFixture f;
  for (const char* name : {"a", "b"}) f.remote->AddFile("/in/" + std::string(name) + ".bin", name);
  f.AddRule("/in/*.bin", f.local).del_after_upload = true;
  const std::string theirs = KernelPath(f.local) + "/a.bin";
  g_before_link = [&](const std::string& path) {
    if (path == theirs && !fs::exists(path)) testsupport::WriteFile(path, "theirs");
  };
  const int32_t state = RunOnce(f);
  g_before_link = nullptr;
  EXPECT_EQ(state, profiles::tsFailed) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "a.bin"), "theirs");
  EXPECT_EQ(testsupport::ReadFile(f.local + "b.bin"), "b");
  EXPECT_EQ(FolderNames(f.local), (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_TRUE(f.remote->Exists("/in/a.bin"));
  EXPECT_FALSE(f.remote->Exists("/in/b.bin"));
  EXPECT_TRUE(Contains(f.Log(), " [Error] File exists " + f.local + "a.bin")) << f.Log();
}

// Where the file system makes no unnamed files, the record and its name are on disk before the
// partial file is made under its name.
TEST(DownloadCommit, WhereNoUnnamedFilesAreMadeTheRecordIsOnDiskBeforeTheFile) {
  const NamedPartialFiles named;
  WorkerFixture f;
  for (const char* name : {"a", "b", "c"}) f.remote->AddFile("/in/" + std::string(name) + ".bin", name);
  f.AddRule("/in/*.bin", f.local);
  synccalls::Clear();
  std::vector<Naming> namings;
  {
    const Namings noted(f.OwnFilesFolder());
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    namings = noted.Seen();
  }
  EXPECT_EQ(FolderNames(f.local), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
  ASSERT_EQ(namings.size(), 3u);
  for (const Naming& naming : namings) {
    SCOPED_TRACE(naming.path);
    ASSERT_FALSE(naming.record.empty());
    EXPECT_TRUE(CallsInOrder(naming.before, {"fdatasync", naming.record}, {"fsync", KernelPath(f.OwnFilesFolder())}));
  }
}

namespace {

// The scripted server holding /in/big.bin (`bytes`), whose download stops after the first half
// until Release() (or the server's end): a server that stops sending in the middle of a file.
class StallingServer {
 public:
  explicit StallingServer(std::string bytes) : bytes_(std::move(bytes)) {
    Serve(server_, {});
    server_.files["/in/big.bin"] = bytes_;
    server_.listings["LIST"] = "-rw-r--r-- 1 0 0 " + std::to_string(bytes_.size()) + " Jan 02 2023 big.bin\r\n";
    server_.floods["RETR /in/big.bin"] = {[this](uint64_t i) -> std::string {
                                            if (i == 0) return bytes_.substr(0, bytes_.size() / 2);
                                            if (i > 1) return "";
                                            std::unique_lock<std::mutex> lock(mutex_);
                                            stalled_ = true;
                                            changed_.notify_all();
                                            changed_.wait_for(lock, testsupport::kEventWait,
                                                              [this] { return released_; });
                                            return released_ ? bytes_.substr(bytes_.size() / 2) : "";
                                          },
                                          0, true};
  }
  ~StallingServer() { Release(); }
  uint16_t port() const { return server_.port(); }
  bool WaitForStall() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, testsupport::kEventWait, [this] { return stalled_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::string bytes_;
  FakeFtpServer server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false, released_ = false;
};

std::string BigBytes() {
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * 1024 * 1024; ++i) bytes += "line " + std::to_string(i) + " of the big file\n";
  return bytes;
}

}  // namespace

// A download that stalls in the middle of its file (the server stops sending) writes into a file
// that has no name: the folder holds only the old copy meanwhile, and the partial file's record is
// held. The download then ends whole, and nothing of it is left but the new copy.
TEST(DownloadCommit, AStalledDownloadHasNoNameInItsFolder) {
  const std::string bytes = BigBytes();
  StallingServer server(bytes);
  WorkerFixture f;
  UseRealServer(f, profiles::ptFtp, server.port(), "bob", "pw");
  testsupport::WriteFile(f.local + "big.bin", "the old copy");
  f.AddRule("/in/*.bin", f.local);
  int32_t state = -1;
  std::thread run([&] { state = RunOnce(f); });
  ASSERT_TRUE(server.WaitForStall());
  // Its first half is in the file with no name, or on its way there.
  const bool written = testsupport::WaitUntil([&] {
    const std::vector<int64_t> held = UnnamedFilesHeldIn(::getpid(), f.local);
    return held.size() == 1 && held[0] == static_cast<int64_t>(bytes.size() / 2);
  });
  EXPECT_TRUE(written);
  EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(RecordsIn(f), 1u);
  server.Release();
  run.join();
  EXPECT_EQ(state, profiles::tsSuccess) << f.Log();
  EXPECT_TRUE(testsupport::ReadFile(f.local + "big.bin") == bytes);
  EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(runner::RecordedFiles(f.OwnFilesFolder(), runner::kLocalPlace).empty());
}

// A run killed in the middle of a download leaves nothing of it in the folder (its file had no
// name). A copy that was to replace a file leaves its record, which the next run in that folder
// drops; one whose destination was not there leaves nothing at all. The next run fetches the file.
TEST(DownloadCommit, ARunKilledMidDownloadLeavesNothingInTheFolder) {
  const std::string bytes = BigBytes();
  for (const bool old_copy : {true, false}) {
    SCOPED_TRACE(old_copy ? "replacing an old copy" : "a new file");
    WorkerFixture f;
    if (old_copy) testsupport::WriteFile(f.local + "big.bin", "the old copy");
    const std::vector<std::string> before = FolderNames(f.local);
    f.AddRule("/in/*.bin", f.local);
    {
      StallingServer server(bytes);
      UseRealServer(f, profiles::ptFtp, server.port(), "bob", "pw");
      const pid_t child = ::fork();
      if (child == 0) {
        RunOnce(f);
        ::_exit(0);
      }
      ASSERT_GT(child, 0);
      ASSERT_TRUE(server.WaitForStall());
      const bool written = testsupport::WaitUntil([&] {
        const std::vector<int64_t> held = UnnamedFilesHeldIn(child, f.local);
        return held.size() == 1 && held[0] == static_cast<int64_t>(bytes.size() / 2);
      });
      EXPECT_TRUE(written);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(FolderNames(f.local), before);
    EXPECT_EQ(runner::RecordedFiles(f.OwnFilesFolder(), runner::kLocalPlace).size(), old_copy ? 1u : 0u);

    FakeFtpServer whole;
    Serve(whole, {});
    whole.files["/in/big.bin"] = bytes;
    whole.listings["LIST"] = "-rw-r--r-- 1 0 0 " + std::to_string(bytes.size()) + " Jan 02 2023 big.bin\r\n";
    UseRealServer(f, profiles::ptFtp, whole.port(), "bob", "pw");
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_TRUE(testsupport::ReadFile(f.local + "big.bin") == bytes);
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(runner::RecordedFiles(f.OwnFilesFolder(), runner::kLocalPlace).empty());
  }
}

// Another user who may write in the folder cannot reach a partial file while it has no name; he
// may only take its name before the file is linked there: the link then fails, his file stays, and
// that file fails with its old copy kept; every other file takes its place.
TEST(DownloadCommit, ANameTakenBeforeThePartialFileIsLinkedKeepsItsFile) {
  WorkerFixture f;
  if (!GroupsSyncedWhole(f)) GTEST_SKIP() << "Each file is synced on its own here";
  for (const char* name : {"a", "b", "c"}) {
    f.remote->AddFile("/in/" + std::string(name) + ".bin", std::string("new ") + name);
    testsupport::WriteFile(f.local + name + ".bin", std::string("old ") + name);
  }
  f.AddRule("/in/*.bin", f.local);
  std::string taken;
  const int32_t state = RunWhileSyncsWaitForFiles(f, 3, [&](const std::vector<std::string>& partials) {
    EXPECT_TRUE(partials.empty());
    taken = runner::RecordedFiles(f.OwnFilesFolder(), runner::kLocalPlace).begin()->first;
    testsupport::WriteFile(taken, "his");
    EXPECT_EQ(::chown(taken.c_str(), StrangersSwap::kStranger, StrangersSwap::kStranger), 0);
  });
  EXPECT_EQ(state, profiles::tsFailed) << f.Log();
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(testsupport::ReadFile(taken), "his");
  const std::string name = fs::path(taken).filename().string();
  const std::string failed = name.substr(0, name.find(".quillbeck-"));
  for (const char* other : {"a", "b", "c"}) {
    const std::string destination = std::string(other) + ".bin";
    EXPECT_EQ(testsupport::ReadFile(f.local + destination),
              (destination == failed ? "old " : "new ") + std::string(other));
  }
  EXPECT_TRUE(Contains(f.Log(), " [Error] File exists " + taken)) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " Failed: 1 file(s), Success: 2 file(s).")) << f.Log();
}
