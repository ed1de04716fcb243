// The group of downloads waiting to be made durable: when a group is due, what Take hands over,
// and Sync's answer for each file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string_view>

#include "engine/runner/OwnFiles.h"
#include "engine/runner/PendingDownloads.h"
#include "engine/runner/tests/SyncCalls.h"
#include "platform/LocalPath.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using runner::PendingDownloads;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int64_t kMiB = int64_t{1} << 20;

struct Adds {
  int count;     // files of this size added at this time
  int64_t size;  // bytes each
  int at_ms;     // after the start
};

struct Case {
  const char* name;
  std::vector<Adds> before;  // added, then the group is taken when `take` is set
  bool take;
  std::vector<Adds> after;  // added after the take
  int check_ms;             // when Due is asked
  bool due;
  int64_t unwritten = 0;  // the system's unwritten data when the group starts
};

// The sync calls made since synccalls::Clear, as "function path".
std::vector<std::string> SyncCallsMade() {
  std::vector<std::string> calls;
  for (const synccalls::Call& call : synccalls::Calls()) calls.push_back(call.function + " " + call.path);
  return calls;
}

runner::FileInHand File(int64_t size, int n) {
  runner::FileInHand file;
  file.size = size;
  file.local_file = "f" + std::to_string(n);
  return file;
}

// What /proc names an open file as (a file with no name: "<folder>/#<inode> (deleted)").
std::string PathOf(int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

// Writes `bytes` into a partial file through its run's descriptor, as a download does.
void WriteHeld(const runner::FileInHand& file, const std::string& bytes) {
  ASSERT_EQ(::pwrite(file.partial_hold.fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

// A partial file for `folder` + `name` with its record in `records` (else `folder` + "records/"),
// holding `name`; with no name where `unnamed` (else made under its name, as where the file system
// makes no unnamed files).
runner::FileInHand HeldFile(const std::string& folder, const std::string& name, bool unnamed,
                            const std::string& records = {}) {
  runner::FileInHand file;
  platform::RefuseUnnamedLocalFilesForTests(!unnamed);
  const bool made = runner::CreatePartialFile(folder + name, records.empty() ? folder + "records/" : records,
                                              file.partial_path, file.partial_hold);
  platform::RefuseUnnamedLocalFilesForTests(false);
  EXPECT_TRUE(made);
  EXPECT_EQ(file.partial_hold.unnamed, unnamed);
  if (made) WriteHeld(file, name);
  return file;
}

// Due at 256 files (128 where each file is synced on its own), at 64 MiB, or a second after the
// first file joined; Take starts afresh.
TEST(PendingDownloads, DueByFilesBytesAndTime) {
  const Case cases[] = {
      {"empty", {}, false, {}, 5000, false},
      {"255 files", {{255, 1, 0}}, false, {}, 10, false},
      {"256 files", {{256, 1, 0}}, false, {}, 10, true},
      {"just under 64 MiB", {{1, 64 * kMiB - 1, 0}}, false, {}, 10, false},
      {"64 MiB in two files", {{1, 32 * kMiB, 0}, {1, 32 * kMiB, 5}}, false, {}, 10, true},
      {"a size not known counts no bytes", {{1, -1, 0}}, false, {}, 10, false},
      {"999 ms after the first file", {{1, 1, 0}, {1, 1, 900}}, false, {}, 999, false},
      {"1 s after the first file, not the last", {{1, 1, 0}, {1, 1, 900}}, false, {}, 1000, true},
      {"after a take: bytes count again from 0", {{1, 64 * kMiB - 1, 0}}, true, {{1, 1, 10}}, 20, false},
      {"after a take: files count again from 0", {{255, 1, 0}}, true, {{1, 1, 10}}, 20, false},
      {"after a take: the wait counts from the next file", {{1, 1, 0}}, true, {{1, 1, 900}}, 1500, false},
      {"after a take: nothing is due", {{256, 64 * kMiB, 0}}, true, {}, 5000, false},
      {"after a take: a new group is due on its own", {{1, 1, 0}}, true, {{1, 64 * kMiB, 10}}, 20, true},
      {"each file synced on its own: 127 files", {{127, 1, 0}}, false, {}, 10, false, int64_t{1} << 30},
      {"each file synced on its own: 128 files", {{128, 1, 0}}, false, {}, 10, true, int64_t{1} << 30},
  };
  const Clock::time_point start = Clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingDownloads group([&] { return c.unwritten; });
    int n = 0;
    auto add = [&](const std::vector<Adds>& adds) {
      for (const Adds& a : adds)
        for (int i = 0; i < a.count; ++i) group.Add(File(a.size, n++), false, start + milliseconds(a.at_ms));
    };
    add(c.before);
    if (c.take) {
      const std::vector<PendingDownloads::Entry> taken = group.Take();
      ASSERT_EQ(static_cast<int>(taken.size()), n);
      for (int i = 0; i < n; ++i) EXPECT_EQ(taken[i].file.local_file, "f" + std::to_string(i));  // queue order
      EXPECT_TRUE(group.Empty());
    }
    add(c.after);
    EXPECT_EQ(group.Due(start + milliseconds(c.check_ms)), c.due);
  }
}

// The lines held after a file travel with it.
TEST(PendingDownloads, HeldLinesStayWithTheirFile) {
  PendingDownloads group;
  group.Add(File(1, 0), true, Clock::now());
  group.HoldLine({"a", "a\n"});
  group.Add(File(1, 1), false, Clock::now());
  group.HoldLine({"b", "b\n"});
  group.HoldLine({"c", "c\n"});
  const std::vector<PendingDownloads::Entry> taken = group.Take();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_TRUE(taken[0].take_remote_time);
  ASSERT_EQ(taken[0].after.size(), 1u);
  EXPECT_EQ(taken[0].after[0].text, "a");
  ASSERT_EQ(taken[1].after.size(), 2u);
  EXPECT_EQ(taken[1].after[1].line, "c\n");
}

// Each file gets its own answer, whichever way the group syncs: a partial file that is gone fails
// its entry only.
TEST(PendingDownloads, SyncAnswersForEachFile) {
  testsupport::TempDir dir("pending");
  std::vector<PendingDownloads::Entry> entries;
  for (const char* name : {"a.part", "missing.part", "b.part", "sub/missing.part"}) {
    PendingDownloads::Entry entry;
    entry.file.partial_path = (dir / name).string();
    entries.push_back(entry);
  }
  testsupport::WriteFile(dir / "a.part", "aaa");
  testsupport::WriteFile(dir / "b.part", "");
  // One that its run holds since it made it (with no name yet) is synced through that descriptor.
  PendingDownloads::Entry held;
  held.file = HeldFile(dir.path().string() + "/", "c", true);
  entries.push_back(held);
  for (const PendingDownloads::SyncWay way :
       {PendingDownloads::SyncWay::kFileSystem, PendingDownloads::SyncWay::kEachFile}) {
    EXPECT_EQ(PendingDownloads::Sync(entries, way), (std::vector<int>{0, ENOENT, 0, ENOENT, 0}));
    EXPECT_EQ(fcntl(held.file.partial_hold.fd(), F_GETFD), FD_CLOEXEC);  // still open
    EXPECT_TRUE(PendingDownloads::Sync({}, way).empty());
  }
}

// Where syncfs reports each write-back error to every descriptor opened before it, a group's first
// named file on a file system keeps its descriptor and the later ones there give theirs back,
// keeping their records: the one syncfs through the first file's descriptor answers for them. A
// file with no name yet keeps its own (it would be gone without it), and the same one syncfs takes
// its record too.
TEST(PendingDownloads, LaterFilesGiveTheirDescriptorsBack) {
  if (!PendingDownloads::SyncfsReportsErrorsSinceOpen()) GTEST_SKIP() << "Each file keeps its descriptor here";
  testsupport::TempDir dir("pending");
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int64_t type = PendingDownloads::FileSystemTypeOf(fd);
  ::close(fd);
  if (!PendingDownloads::SyncfsKeepsFiles(type)) GTEST_SKIP() << "Each file is synced on its own here";
  for (const bool unnamed : {false, true}) {
    SCOPED_TRACE(unnamed ? "files with no name yet" : "named files");
    PendingDownloads group([] { return int64_t{0}; });  // a quiet disk, whatever else runs meanwhile
    for (const char* name : {"a", "b", "c"}) group.Add(HeldFile(folder, name, unnamed), false, Clock::now());
    const std::vector<PendingDownloads::Entry> taken = group.Take();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_GE(taken[0].file.partial_hold.fd(), 0);
    for (const PendingDownloads::Entry& entry : {taken[1], taken[2]}) {
      EXPECT_EQ(entry.file.partial_hold.fd() >= 0, unnamed);
      EXPECT_NE(entry.file.partial_hold.record, nullptr);
      EXPECT_EQ(entry.answered_by, unnamed ? nullptr : taken[0].file.partial_hold.descriptor);
    }
    EXPECT_EQ(PendingDownloads::DescriptorsHeld(taken), unnamed ? 6u : 4u);
    synccalls::Clear();
    EXPECT_EQ(PendingDownloads::Sync(taken), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(SyncCallsMade(), (std::vector<std::string>{"syncfs " + PathOf(taken[0].file.partial_hold.fd())}));
    for (const PendingDownloads::Entry& entry : taken) ::unlink(entry.file.partial_path.c_str());
  }
}

// The record of a file with no name yet is on disk, with its name in the records folder, before
// Sync answers for the file: a syncfs of the records' file system takes it where the group syncs
// its file systems (the group's own syncfs where the records are on the same one); else it is
// synced with the files on their own, and the records folder once. A record that does not reach
// the disk fails its file. A named file's record was synced before the file was made.
TEST(PendingDownloads, RecordsOfFilesWithNoNameGoToDiskWithThem) {
  testsupport::TempDir dir("pending");
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  char shm_template[] = "/dev/shm/pending-XXXXXX";
  if (!::mkdtemp(shm_template)) GTEST_SKIP() << "No folder on /dev/shm";
  const std::string share = shm_template;
  struct stat here {
  }, there{};
  ASSERT_EQ(::stat(folder.c_str(), &here), 0);
  ASSERT_EQ(::stat(share.c_str(), &there), 0);
  if (here.st_dev == there.st_dev) {
    std::filesystem::remove_all(share);
    GTEST_SKIP() << "/dev/shm is on the temp folder's file system";
  }
  const struct {
    const char* name;
    PendingDownloads::SyncWay way;
    bool records_elsewhere;  // on a file system of a type no syncfs keeps (a network share)
    bool folder_fails;       // the records folder's fsync fails
  } rows[] = {
      {"syncfs, records on the group's file system", PendingDownloads::SyncWay::kFileSystem, false, false},
      {"syncfs, records on a network share", PendingDownloads::SyncWay::kFileSystem, true, false},
      {"each file on its own", PendingDownloads::SyncWay::kEachFile, false, false},
      {"each file on its own, the records folder fails", PendingDownloads::SyncWay::kEachFile, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string records = (row.records_elsewhere ? share + "/" : folder) + "records";
    std::vector<PendingDownloads::Entry> entries(3);
    entries[0].file = HeldFile(folder, "a", true, records + "/");
    entries[1].file = HeldFile(folder, "b", false, records + "/");
    entries[2].file = HeldFile(folder, "c", true, records + "/");
    // The records' share is NFS, say; the downloads' folder ext4.
    const auto type = [&](int fd) -> int64_t { return PathOf(fd).starts_with(share + "/") ? 0x6969 : 0xEF53; };
    synccalls::FailFolderSync(row.folder_fails ? records : "", EIO);
    synccalls::Clear();
    const std::vector<int> errors = PendingDownloads::Sync(entries, row.way, type);
    synccalls::FailFolderSync("", 0);
    std::vector<std::string> calls = SyncCallsMade();
    std::sort(calls.begin(), calls.end());  // synced several at once, in any order
    const auto file = [&](std::size_t i) { return PathOf(entries[i].file.partial_hold.fd()); };
    const auto record = [&](std::size_t i) { return PathOf(entries[i].file.partial_hold.record->descriptor()); };
    std::vector<std::string> expected;
    if (row.way == PendingDownloads::SyncWay::kFileSystem) {
      expected = {"syncfs " + file(0)};
      if (row.records_elsewhere)
        expected.insert(expected.end(), {"fsync " + record(0), "fsync " + record(2), "fsync " + records});
    } else {
      expected = {"fdatasync " + file(0),   "fdatasync " + file(1),   "fdatasync " + file(2),
                  "fdatasync " + record(0), "fdatasync " + record(2), "fsync " + records};
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(errors, row.folder_fails ? (std::vector<int>{EIO, 0, EIO}) : (std::vector<int>{0, 0, 0}));
    for (const PendingDownloads::Entry& entry : entries) ::unlink(entry.file.partial_path.c_str());
  }
  std::filesystem::remove_all(share);
}

// The names of folders made for a group's files go to disk in the group's sync, each by a sync of
// its parent, whichever way the group syncs: a file is named only once its folder's name is on
// disk. A parent whose sync fails fails the files below its new folder only.
TEST(PendingDownloads, NamesOfNewFoldersGoToDiskWithTheGroup) {
  testsupport::TempDir dir("pending");
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  std::vector<std::string> made;
  ASSERT_EQ(platform::MakeLocalFolders(folder + "x/new/deeper", 0777, &made), 0);
  EXPECT_EQ(made, (std::vector<std::string>{folder + "x", folder + "x/new", folder + "x/new/deeper"}));
  for (const auto way : {PendingDownloads::SyncWay::kFileSystem, PendingDownloads::SyncWay::kEachFile}) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(way == PendingDownloads::SyncWay::kEachFile ? "each file" : "syncfs") +
                   (fails ? ", x's parent fails" : ""));
      std::vector<PendingDownloads::Entry> entries(3);
      entries[0].file = HeldFile(folder + "x/new/", "a", true, folder + "records/");
      entries[1].file = HeldFile(folder, "b", true, folder + "records/");
      entries[2].file = HeldFile(folder + "x/new/deeper/", "c", true, folder + "records/");
      entries[0].file.local_file = folder + "x/new/a";
      entries[1].file.local_file = folder + "b";
      entries[2].file.local_file = folder + "x/new/deeper/c";
      synccalls::FailFolderSync(fails ? folder + "x/new" : "", EIO);
      synccalls::Clear();
      const std::vector<int> errors = PendingDownloads::Sync(entries, way, PendingDownloads::FileSystemTypeOf, made);
      synccalls::FailFolderSync("", 0);
      const std::vector<std::string> calls = SyncCallsMade();
      for (const std::string& parent : {folder.substr(0, folder.size() - 1), folder + "x", folder + "x/new"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), "fsync " + parent), calls.end()) << parent;
      EXPECT_EQ(errors, fails ? (std::vector<int>{0, 0, EIO}) : (std::vector<int>{0, 0, 0}));
    }
  }
}

// A group that starts while the system holds more unwritten data than a syncfs should wait for
// syncs each file on its own: each keeps its descriptor, and no syncfs waits for the other data.
// Where that much is not told (or cannot be), the group syncs its file system as above.
TEST(PendingDownloads, BesideMuchUnwrittenDataEachFileIsSyncedOnItsOwn) {
  testsupport::TempDir dir("pending");
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool syncfs_keeps = PendingDownloads::SyncfsKeepsFiles(PendingDownloads::FileSystemTypeOf(fd));
  ::close(fd);
  if (!syncfs_keeps) GTEST_SKIP() << "Each file is synced on its own here anyway";
  const struct {
    int64_t unwritten;
    PendingDownloads::SyncWay way;
  } rows[] = {
      {PendingDownloads::kMostUnwrittenForSyncfs + 1, PendingDownloads::SyncWay::kEachFile},
      {int64_t{3} << 30, PendingDownloads::SyncWay::kEachFile},
      {PendingDownloads::kMostUnwrittenForSyncfs, PendingDownloads::SyncWay::kFileSystem},
      {0, PendingDownloads::SyncWay::kFileSystem},
      {-1, PendingDownloads::SyncWay::kFileSystem},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.unwritten);
    PendingDownloads group([&] { return row.unwritten; });
    for (const char* name : {"a", "b", "c"}) group.Add(HeldFile(folder, name, false), false, Clock::now());
    EXPECT_EQ(group.Way(), row.way);
    const std::vector<PendingDownloads::Entry> taken = group.Take();
    synccalls::Clear();
    EXPECT_EQ(PendingDownloads::Sync(taken, group.Way()), (std::vector<int>{0, 0, 0}));
    std::vector<std::string> calls = SyncCallsMade();
    if (row.way == PendingDownloads::SyncWay::kEachFile) {
      for (const PendingDownloads::Entry& entry : taken) EXPECT_GE(entry.file.partial_hold.fd(), 0);
      std::vector<std::string> each{"fdatasync " + taken[0].file.partial_path,
                                    "fdatasync " + taken[1].file.partial_path,
                                    "fdatasync " + taken[2].file.partial_path};
      std::sort(calls.begin(), calls.end());  // synced several at once, in any order
      std::sort(each.begin(), each.end());
      EXPECT_EQ(calls, each);
    } else {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls[0], "syncfs " + taken[0].file.partial_path);
    }
    for (const PendingDownloads::Entry& entry : taken) ::unlink(entry.file.partial_path.c_str());
  }
}

// The unwritten data is "Dirty" and "Writeback" together; a text that lacks either tells nothing.
TEST(PendingDownloads, UnwrittenBytesFromMeminfo) {
  const std::pair<const char*, int64_t> texts[] = {
      {"\nMemTotal:  24682084 kB\nDirty:   538716 kB\nWriteback:   122880 kB\nAnonPages: 1 kB\n",
       (int64_t{538716} + 122880) * 1024},
      {"\nDirty:                 0 kB\nWriteback:             0 kB\nWritebackTmp: 5 kB\n", 0},
      {"\nWritebackTmp:  5 kB\nDirty: 4 kB\nWriteback: 1 kB\n", 5 * 1024},
      {"\nDirty: 4 kB\n", -1},
      {"\nDirty: x kB\nWriteback: 1 kB\n", -1},
      {"", -1},
  };
  for (const auto& [text, bytes] : texts) EXPECT_EQ(PendingDownloads::UnwrittenBytesIn(text), bytes) << text;
  EXPECT_GE(PendingDownloads::UnwrittenBytes(), 0);  // this system tells it
}

// Linux reports write-back errors to syncfs that way from 5.8 on.
TEST(PendingDownloads, SyncfsReportsErrorsSinceOpenFromLinux58) {
  const std::pair<const char*, bool> releases[] = {
      {"5.8.0", true},   {"5.10.0-28-amd64", true}, {"6.1.0", true}, {"10.0", true}, {"5.7.19", false},
      {"4.19.0", false}, {"2.6.32", false},         {"5", false},    {"", false},    {"x.y", false},
  };
  for (const auto& [release, reports] : releases)
    EXPECT_EQ(PendingDownloads::SyncfsReportsErrorsSinceOpen(release), reports) << release;
}

// One syncfs makes the group durable where the file system's syncfs keeps every file on it (the
// local disk file systems, and tmpfs); anywhere else (FUSE, network file systems, a type not
// known) each file gets an fsync of its own, which such a file system passes on to what keeps it.
// A group synced file by file gets an fdatasync of each where the syncfs would have kept it.
TEST(PendingDownloads, SyncfsOnlyWhereItKeepsEveryFile) {
  struct Row {
    const char* name;
    int64_t type;  // statfs's f_type
    bool syncfs_keeps;
  };
  const Row rows[] = {
      {"ext2, ext3, ext4", 0xEF53, true},
      {"xfs", 0x58465342, true},
      {"btrfs", 0x9123683E, true},
      {"f2fs", 0xF2F52010, true},
      {"tmpfs", 0x01021994, true},
      {"FUSE: sshfs, ntfs-3g, virtiofs", 0x65735546, false},
      {"NFS", 0x6969, false},
      {"CIFS", 0xFF534D42, false},
      {"SMB2", 0xFE534D42, false},
      {"ramfs, not known here", 0x858458F6, false},
      {"no type: fstatfs failed", 0, false},
  };
  testsupport::TempDir dir("pending");
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
  std::vector<PendingDownloads::Entry> entries(2);
  entries[0].file.partial_path = folder + "a.part";
  entries[1].file.partial_path = folder + "b.part";
  for (const PendingDownloads::Entry& entry : entries) testsupport::WriteFile(entry.file.partial_path, "bytes");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PendingDownloads::SyncfsKeepsFiles(row.type), row.syncfs_keeps);
    for (const PendingDownloads::SyncWay way :
         {PendingDownloads::SyncWay::kFileSystem, PendingDownloads::SyncWay::kEachFile}) {
      const bool by_syncfs = row.syncfs_keeps && way == PendingDownloads::SyncWay::kFileSystem;
      SCOPED_TRACE(way == PendingDownloads::SyncWay::kFileSystem ? "the group's file system" : "each file");
      synccalls::Clear();
      EXPECT_EQ(PendingDownloads::Sync(entries, way, [&](int) { return row.type; }), (std::vector<int>{0, 0}));
      std::vector<std::string> calls = SyncCallsMade();
      std::sort(calls.begin(), calls.end());  // files on their own are synced in any order
      const std::string each = row.syncfs_keeps ? "fdatasync " : "fsync ";
      const std::vector<std::string> expected =
          by_syncfs ? std::vector<std::string>{"syncfs " + folder + "a.part"}
                    : std::vector<std::string>{each + folder + "a.part", each + folder + "b.part"};
      EXPECT_EQ(calls, expected);
    }
  }
}

// Each file system of a group is taken by its own type, never by the type of the group's first
// file: a file on a network file system gets an fsync of its own beside a file on a local disk,
// which one syncfs keeps, whichever of the two comes first.
TEST(PendingDownloads, EachFileSystemOfAGroupByItsOwnType) {
  testsupport::TempDir dir("pending");
  const std::string local = std::filesystem::canonical(dir.path()).string() + "/local.part";
  char shm_template[] = "/dev/shm/pending-XXXXXX";
  if (!::mkdtemp(shm_template)) GTEST_SKIP() << "No folder on /dev/shm";
  const std::string network_folder = shm_template;
  const std::string network = network_folder + "/network.part";
  struct stat local_dir {
  }, network_dir{};
  ASSERT_EQ(::stat(dir.path().c_str(), &local_dir), 0);
  ASSERT_EQ(::stat(network_folder.c_str(), &network_dir), 0);
  if (local_dir.st_dev == network_dir.st_dev) {
    std::filesystem::remove_all(network_folder);
    GTEST_SKIP() << "/dev/shm is on the temp folder's file system";
  }
  testsupport::WriteFile(local, "on a local disk");
  testsupport::WriteFile(network, "on an NFS share, say");
  // The type of the file a descriptor names: NFS for the one in the network folder, else ext4.
  const auto type_by_file = [&](int fd) -> int64_t {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 && std::string_view(path, static_cast<size_t>(n)).starts_with(network_folder) ? 0x6969 : 0xEF53;
  };
  for (const bool network_first : {false, true}) {
    SCOPED_TRACE(network_first ? "the NFS file first" : "the ext4 file first");
    std::vector<PendingDownloads::Entry> entries(2);
    entries[network_first ? 1 : 0].file.partial_path = local;
    entries[network_first ? 0 : 1].file.partial_path = network;
    synccalls::Clear();
    EXPECT_EQ(PendingDownloads::Sync(entries, PendingDownloads::SyncWay::kFileSystem, type_by_file),
              (std::vector<int>{0, 0}));
    std::vector<std::string> calls = SyncCallsMade();
    EXPECT_EQ(calls, (std::vector<std::string>{"syncfs " + local, "fsync " + network}));
  }
  std::filesystem::remove_all(network_folder);
}

}  // namespace

// The descriptors the syncing groups may hold follow the open-file limit: room for one full group
// even under a tight limit, never more than sixteen groups' however high it goes.
TEST(PendingDownloads, SyncingGroupsHoldAShareOfTheOpenFileLimit) {
  constexpr std::size_t kOneGroup = runner::PendingDownloads::kMaxFiles + 8;
  const struct {
    uint64_t open_file_limit;
    std::size_t most;
  } cases[] = {
      {0, kOneGroup},
      {256, kOneGroup},
      {1024, kOneGroup},
      {4096, 1024},
      {8000, 2000},
      {524288, 16 * kOneGroup},
      {RLIM_INFINITY, 16 * kOneGroup},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runner::GroupSyncs::MostDescriptors(c.open_file_limit), c.most) << c.open_file_limit;
}

// A placed group's records go beside the worker: one whose last close waits for the device holds
// up no later group's, until the records still held would pass the bound; WaitForAll returns once
// every record is let go.
TEST(PendingDownloads, RecordsGoWithoutHoldingUpTheWorker) {
  std::promise<void> device;
  const std::shared_future<void> device_free = device.get_future().share();
  std::atomic<int> released{0};
  auto record = [&](bool waits_for_device) {
    return std::shared_ptr<const void>(new int(0), [&released, device_free, waits_for_device](const int* p) {
      if (waits_for_device) device_free.wait();
      delete p;
      ++released;
    });
  };
  runner::RecordReleases releases(3);
  // Each batch is handed over whole: no copy of a record stays with the caller.
  auto release = [&](std::initializer_list<bool> waits_for_device) {
    std::vector<std::shared_ptr<const void>> records;
    for (bool waits : waits_for_device) records.push_back(record(waits));
    return std::async(std::launch::async,
                      [&releases, records = std::move(records)]() mutable { releases.Release(std::move(records)); });
  };
  release({true}).get();
  std::future<void> second = release({false});
  ASSERT_EQ(second.wait_for(testsupport::kEventWait), std::future_status::ready) << "held up by the first";
  second.get();
  std::future<void> third = release({false, false});  // four held would pass three
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  device.set_value();
  third.get();
  releases.WaitForAll();
  EXPECT_EQ(released, 4);
}
