// Building a rule's transfer queue: masks and folder exclusions, the filters, and the safety
// rules (unknown listings, remote names as local names, links and depth).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "engine/runner/tests/WorkerTestSupport.h"

using namespace runnertest;

namespace {

class WorkerQueue : public ::testing::Test {
 protected:
  WorkerQueue() {
    clock.SetAutoAdvance(true);  // restore pauses pass at once
    f.profile.detailed_log = true;
  }
  // Builds the queue of `rule` as the rule loop does, on a connected fake session.
  std::vector<std::string> Build(profiles::CustomFtpRule rule, int retry_count = 0) {
    worker = std::make_unique<TzeFTPClientThread>(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    std::unique_ptr<TBaseTransport>& transport = WorkerTestAccess::Transport(*worker);
    transport = std::make_unique<testsupport::FakeTransport>(f.remote);
    transport->on_log = [this](int32_t flag, const std::string& line) { worker->WriteLog(flag, line); };
    transport->Connect();
    WorkerTestAccess::SetRetryCount(*worker, retry_count);
    WorkerTestAccess::SetRunStartedAt(*worker, platform::DateTime::Encode(2026, 6, 1, 10, 0, 0));
    run = std::make_unique<RuleRun>(rule, 0, rule.ftp_server_files, std::string());
    worker->BuildTransferQueue(*run, rule, rule.ftp_server_files, rule.local_host_files);
    std::vector<std::string> out;
    for (size_t i = 0; i < run->queue.size(); ++i) {
      const std::string path = run->queue[i].LocalPath();
      const std::string local = path.substr(0, f.local.size()) == f.local ? path.substr(f.local.size()) : path;
      out.push_back(run->queue[i].RemotePath() + " > " + local);
    }
    return out;
  }
  profiles::CustomFtpRule Rule(const std::string& remote, const std::string& local,
                               int32_t mode = profiles::rmDownload) {
    profiles::CustomFtpRule rule;
    rule.rule_number = 1;
    rule.rule_state = true;
    rule.ftp_server_files = remote;
    rule.local_host_files = local;
    rule.rule_mode = mode;
    return rule;
  }

  WorkerFixture f;
  testsupport::FakeClock clock{platform::DateTime::Encode(2026, 6, 1, 10, 0, 0)};
  std::unique_ptr<TzeFTPClientThread> worker;
  std::unique_ptr<RuleRun> run;
};

using Q = std::vector<std::string>;

// Masks, exact names, subfolders depth first, and the folder exclusion list.
TEST_F(WorkerQueue, DownloadMasksSubfoldersAndExclusions) {
  f.remote->AddFile("/in/a.txt", "1");
  f.remote->AddFile("/in/b.log", "2");
  f.remote->AddFile("/in/sub/c.txt", "3");
  f.remote->AddFile("/in/tmp/d.txt", "4");
  auto rule = Rule("/in/*.txt", f.local);
  EXPECT_EQ(Build(rule), (Q{"/in/a.txt > a.txt"}));
  rule.sync_subfolder_level = 1;
  rule.extrude_folder_by_name = true;
  rule.extrude_folder_list = "/tmp; /temp; /old;";
  EXPECT_EQ(Build(rule), (Q{"/in/a.txt > a.txt", "/in/sub/c.txt > sub/c.txt"}));
  EXPECT_NE(f.Log().find(" [Skiped] Folder name match to subfoldrs extrude list (/tmp; /temp; /old;): tmp\n"),
            std::string::npos);
  // A rule naming one remote file stores it under the rule's own local name.
  EXPECT_EQ(Build(Rule("/in/a.txt", f.local + "report.txt")), (Q{"/in/a.txt > report.txt"}));
  auto upper = Rule("/in/a.txt", f.local);
  upper.to_upper = true;
  EXPECT_EQ(Build(upper), (Q{"/in/a.txt > A.TXT"}));
}

// The subfolder depth a rule asks for: 0 the rule's folder only, 1 every depth, 2 to 9 one to
// eight levels of subfolders, in every mode and on both sides of a synchronisation.
TEST_F(WorkerQueue, SubfolderLevelLimitsTheDepth) {
  f.remote->AddFile("/in/r0.txt", "0");
  f.remote->AddFile("/in/a/r1.txt", "1");
  f.remote->AddFile("/in/a/b/r2.txt", "2");
  f.remote->AddFile("/in/a/b/c/r3.txt", "3");
  std::filesystem::create_directories(f.local + "up/a/b/c");
  for (const std::string name : {"up/l0.txt", "up/a/l1.txt", "up/a/b/l2.txt", "up/a/b/c/l3.txt"})
    testsupport::WriteFile(f.local + name, "x");
  struct Row {
    int32_t level;
    Q download;
    Q upload;
  } rows[] = {
      {0, {"/in/r0.txt > r0.txt"}, {"/out/l0.txt > up/l0.txt"}},
      {1,
       {"/in/r0.txt > r0.txt", "/in/a/r1.txt > a/r1.txt", "/in/a/b/r2.txt > a/b/r2.txt",
        "/in/a/b/c/r3.txt > a/b/c/r3.txt"},
       {"/out/l0.txt > up/l0.txt", "/out/a/l1.txt > up/a/l1.txt", "/out/a/b/l2.txt > up/a/b/l2.txt",
        "/out/a/b/c/l3.txt > up/a/b/c/l3.txt"}},
      {2,
       {"/in/r0.txt > r0.txt", "/in/a/r1.txt > a/r1.txt"},
       {"/out/l0.txt > up/l0.txt", "/out/a/l1.txt > up/a/l1.txt"}},
      {3,
       {"/in/r0.txt > r0.txt", "/in/a/r1.txt > a/r1.txt", "/in/a/b/r2.txt > a/b/r2.txt"},
       {"/out/l0.txt > up/l0.txt", "/out/a/l1.txt > up/a/l1.txt", "/out/a/b/l2.txt > up/a/b/l2.txt"}},
      {9,
       {"/in/r0.txt > r0.txt", "/in/a/r1.txt > a/r1.txt", "/in/a/b/r2.txt > a/b/r2.txt",
        "/in/a/b/c/r3.txt > a/b/c/r3.txt"},
       {"/out/l0.txt > up/l0.txt", "/out/a/l1.txt > up/a/l1.txt", "/out/a/b/l2.txt > up/a/b/l2.txt",
        "/out/a/b/c/l3.txt > up/a/b/c/l3.txt"}},
  };
  f.remote->AddFolder("/out");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    auto download = Rule("/in/*.txt", f.local);
    download.sync_subfolder_level = row.level;
    EXPECT_EQ(Build(download), row.download);
    auto upload = Rule("/out/", f.local + "up/*.txt", profiles::rmUpload);
    upload.sync_subfolder_level = row.level;
    EXPECT_EQ(Build(upload), row.upload);
    // A synchronisation reaches the server-only folders to the same depth and no deeper.
    auto sync = Rule("/in/", f.local + "sync/", profiles::rmSynchronize);
    std::filesystem::create_directories(f.local + "sync");
    sync.sync_subfolder_level = row.level;
    const Q synced = Build(sync);
    Q expected;
    for (const std::string& entry : row.download)
      expected.push_back(entry.substr(0, entry.find(" > ")) + " > sync/" + entry.substr(entry.find(" > ") + 3));
    EXPECT_EQ(synced, expected);
  }
}

struct FilterCase {
  const char* what;
  std::function<void(profiles::CustomFtpRule&)> set;
  Q expected;
};

// Extension, name and size filters: true means "left out".
TEST_F(WorkerQueue, Filters) {
  f.remote->AddFile("/in/archive.TAR", std::string(10, 'x'));
  f.remote->AddFile("/in/notes.txt", std::string(20000, 'x'));
  f.remote->AddFile("/in/README", std::string(200000, 'x'));
  const FilterCase cases[] = {
      {"exclude tar (any case)",
       [](auto& r) {
         r.extrude_by_extension = true;
         r.extrude_ext_list = "tar";
       },
       {"/in/README > README", "/in/notes.txt > notes.txt"}},
      {"include .txt;.bak without a closing ;",
       [](auto& r) {
         r.extrude_by_extension = true;
         r.extrude_by_extension_inc_enc = true;
         r.extrude_ext_list = ".bak;.txt";
       },
       {"/in/notes.txt > notes.txt"}},
      {"a file without extension is tested as *",
       [](auto& r) {
         r.extrude_by_extension = true;
         r.extrude_by_extension_inc_enc = true;
         r.extrude_ext_list = "*";
       },
       {"/in/README > README", "/in/archive.TAR > archive.TAR", "/in/notes.txt > notes.txt"}},
      {"name exclude list, spaced",
       [](auto& r) {
         r.extrude_by_filename = true;
         r.extrude_filename_list = "readme notes.*";
       },
       {"/in/archive.TAR > archive.TAR"}},
      {"size between 10 KB and 100 KB",
       [](auto& r) {
         r.FilterBySize = true;
         r.FilterBySizeType = 2;
         r.FilterBySizeA_size = 10;
         r.FilterBySizeA_range = 1;
         r.FilterBySizeB_size = 100;
         r.FilterBySizeB_range = 1;
       },
       {"/in/notes.txt > notes.txt"}},
      {"size beyond 10 KB and 100 KB",
       [](auto& r) {
         r.FilterBySize = true;
         r.FilterBySizeType = 3;
         r.FilterBySizeA_size = 10;
         r.FilterBySizeA_range = 1;
         r.FilterBySizeB_size = 100;
         r.FilterBySizeB_range = 1;
       },
       {"/in/README > README", "/in/archive.TAR > archive.TAR"}},
  };
  for (const FilterCase& c : cases) {
    auto rule = Rule("/in/", f.local, profiles::rmSynchronize);
    c.set(rule);
    auto got = Build(rule);
    std::sort(got.begin(), got.end());
    auto expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.what;
  }
}

// A remote folder whose listing fails is unknown: an error, the rule counts a failure, and
// nothing of that folder is queued -- in a synchronisation, not even the local files.
TEST_F(WorkerQueue, UnknownListingsQueueNothing) {
  f.remote->AddFile("/in/a.txt", "1");
  f.remote->AddFile("/in/sub/c.txt", "3");
  f.remote->fail_listings["/in/sub"] = 100;
  auto rule = Rule("/in/", f.local);
  rule.sync_subfolder_level = 1;
  EXPECT_EQ(Build(rule, 2), (Q{"/in/a.txt > a.txt"}));
  EXPECT_TRUE(run->listing_failed);
  EXPECT_EQ(run->files_failed, 1);
  const std::string log = f.Log();
  EXPECT_NE(log.find(" Attempt 2 of 2 to restore directory listing within 10 seconds.\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" [Error] Unable to list remote folder /in/sub/"), std::string::npos) << log;

  testsupport::WriteFile(f.local + "mine.txt", "local only");
  f.remote->fail_listings["/in"] = 100;
  EXPECT_EQ(Build(Rule("/in/", f.local, profiles::rmSynchronize)), Q{});
  // A folder the server refuses: unknown for a synchronisation, absent for an upload.
  f.remote->fail_listings.clear();
  f.remote->refuse_folders.insert("/in");
  EXPECT_EQ(Build(Rule("/in/", f.local, profiles::rmSynchronize)), Q{});
  const auto upload = Build(Rule("/in/", f.local, profiles::rmUpload));
  EXPECT_EQ(upload, (Q{"/in/mine.txt > mine.txt"}));
  EXPECT_FALSE(run->queue[0].RemoteExists);
}

// A local file meets the remote entry of the name it is sent under: after a name case conversion,
// and when a rule gives the remote file a name of its own.
TEST_F(WorkerQueue, LocalFilesMeetTheirRemoteNames) {
  testsupport::WriteFile(f.local + "A.TXT", "local");
  f.remote->AddFile("/in/a.txt", "remote copy");
  auto sync = Rule("/in/", f.local, profiles::rmSynchronize);
  sync.to_lower = true;
  // One entry: the server's a.txt is A.TXT's copy, not a file present on the server only.
  EXPECT_EQ(Build(sync), (Q{"/in/a.txt > A.TXT"}));
  EXPECT_TRUE(run->queue[0].RemoteExists);
  EXPECT_EQ(run->queue[0].RemoteSize, 11);

  testsupport::WriteFile(f.local + "report.txt", "r");
  f.remote->AddFile("/in/report.txt", "another file");
  f.remote->AddFile("/in/daily.txt", "dd");
  EXPECT_EQ(Build(Rule("/in/daily.txt", f.local + "report.txt", profiles::rmUpload)),
            (Q{"/in/daily.txt > report.txt"}));
  EXPECT_EQ(run->queue[0].RemoteSize, 2);
}

// A local folder that cannot be read is unknown as well: an error, the rule counts a failure, and
// no remote file is taken for "present on the server only".
TEST_F(WorkerQueue, UnreadableLocalFolderQueuesNothing) {
  f.remote->AddFile("/in/a.txt", "1");
  testsupport::WriteFile(f.local + "mine.txt", "x");
  for (const int32_t mode : {profiles::rmSynchronize, profiles::rmUpload}) {
    Build(Rule("/in/", f.local, mode));  // a worker with its log open
    worker->OpenLogFile();
    run->queue.clear();
    run->files_failed = 0;
    // The folder exists but cannot be opened (no file descriptor is left for it).
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int next_fd = ::dup(0);
    ::close(next_fd);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(next_fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    auto rule = Rule("/in/", f.local, mode);
    worker->BuildTransferQueue(*run, rule, rule.ftp_server_files, rule.local_host_files);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(run->queue.empty()) << mode;
    EXPECT_TRUE(run->listing_failed) << mode;
    EXPECT_EQ(run->files_failed, 1) << mode;
  }
  EXPECT_NE(f.Log().find(" [Error] Unable FindFirst in " + f.local), std::string::npos);
}

// A partial download left behind by a run that was cut short (crash, power loss) is the engine's
// own file, known by its record: it is never sent to the server as if it were the user's. Every
// file without a record is the user's, whatever its name (also one of the partial form, as a
// server's file downloaded under its own name has), and so is a recorded name now held by a file
// that is another user's, has a second name, or is not the file the record names.
TEST_F(WorkerQueue, LeftoverPartialDownloadsAreNotQueued) {
  testsupport::WriteFile(f.local + "big.bin", "whole");
  const std::string big = runner::PartialFilePath(f.local + "big.bin", 0x0123456789ab);
  const std::string sub = runner::PartialFilePath(f.local + "sub/x.txt", 0xffffffffffff);
  for (const std::string& path : {big, sub}) {
    testsupport::WriteFile(path, "cut");
    f.LeaveRecord(path);
  }
  testsupport::WriteFile(f.local + "notes.part", "user");
  testsupport::WriteFile(f.local + "thesis.pdf.20240611abcd.part", "user");
  const std::string unrecorded = runner::PartialFilePath(f.local + "keep", 0x0123456789ab);
  testsupport::WriteFile(unrecorded, "a server's file of that name");
  const std::string others = runner::PartialFilePath(f.local + "o.bin", 1);
  testsupport::WriteFile(others, "another user's");
  ASSERT_EQ(::chown(others.c_str(), ::geteuid() + 1, ::getegid()), 0);
  f.LeaveRecord(others);
  testsupport::WriteFile(f.local + "kept.bin", "user");
  const std::string linked = runner::PartialFilePath(f.local + "l.bin", 2);
  ASSERT_EQ(::link((f.local + "kept.bin").c_str(), linked.c_str()), 0);
  f.LeaveRecord(linked);
  const std::string replaced = runner::PartialFilePath(f.local + "r.bin", 3);
  testsupport::WriteFile(replaced, "cut");
  f.LeaveRecord(replaced);
  testsupport::WriteFile(f.local + "saved", "user");
  ASSERT_EQ(::rename((f.local + "saved").c_str(), replaced.c_str()), 0);
  auto upload = Rule("/out/", f.local, profiles::rmUpload);
  upload.sync_subfolder_level = 1;
  const std::string others_name = std::filesystem::path(others).filename().string();
  const std::string linked_name = std::filesystem::path(linked).filename().string();
  const std::string unrecorded_name = std::filesystem::path(unrecorded).filename().string();
  const std::string replaced_name = std::filesystem::path(replaced).filename().string();
  Q expected = {"/out/big.bin > big.bin",
                "/out/kept.bin > kept.bin",
                "/out/notes.part > notes.part",
                "/out/thesis.pdf.20240611abcd.part > thesis.pdf.20240611abcd.part",
                "/out/" + unrecorded_name + " > " + unrecorded_name,
                "/out/" + others_name + " > " + others_name,
                "/out/" + linked_name + " > " + linked_name,
                "/out/" + replaced_name + " > " + replaced_name};
  Q built = Build(upload);
  std::sort(expected.begin(), expected.end());
  std::sort(built.begin(), built.end());
  EXPECT_EQ(built, expected);
  f.remote->AddFile("/out/on-the-server.txt", "x");
  auto sync = Rule("/out/", f.local, profiles::rmSynchronize);
  sync.sync_subfolder_level = 1;
  const std::vector<std::string> synced = Build(sync);
  for (const std::string& entry : synced) {
    EXPECT_EQ(entry.find("big.bin.quillbeck-0123456789ab.part"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("ffffffffffff.part"), std::string::npos) << entry;
  }
  EXPECT_NE(std::find(synced.begin(), synced.end(), "/out/" + unrecorded_name + " > " + unrecorded_name), synced.end())
      << ::testing::PrintToString(synced);
}

// Remote names become local names only as one plain path component.
TEST_F(WorkerQueue, UnsafeRemoteNamesAreSkipped) {
  f.remote->AddFile("/in/good.txt", "1");
  {
    std::lock_guard<std::mutex> lock(f.remote->mutex);
    f.remote->nodes["/in/.."] = {true, {}, {}};
    f.remote->nodes["/in/back\\slash.txt"] = {false, "x", {}};
    f.remote->nodes["/in/line\nbreak.txt"] = {false, "x", {}};
  }
  auto rule = Rule("/in/", f.local, profiles::rmSynchronize);
  rule.sync_subfolder_level = 1;
  EXPECT_EQ(Build(rule), (Q{"/in/good.txt > good.txt"}));
  EXPECT_EQ(Build(Rule("/in/", f.local)), (Q{"/in/good.txt > good.txt"}));
}

// Control characters in remote names reach the task log written out, never raw: no escape
// sequence, bell or carriage return for whoever views the log, no name that starts a line of its own.
// Local names of that kind (anyone who may write to a rule's local folder can make one) are not
// uploaded either: the transfer's lines carry a name as it is.
TEST_F(WorkerQueue, ControlCharactersInNamesAreWrittenOutInTheLog) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"esc\x1b[2J\x1b]0;title\x07.txt", "esc\\x1B[2J\\x1B]0;title\\x07.txt"},
      {"bell\x07.txt", "bell\\x07.txt"},
      {"del\x7f.txt", "del\\x7F.txt"},
      {"cr\rover.txt", "cr\\x0Dover.txt"},
      {"nl\n [Error] forged.txt", "nl\\x0A [Error] forged.txt"},
      {std::string("nul\0x.txt", 9), "nul\\x00x.txt"},
      {"soh\x01tab\t.txt", "soh\\x01tab\\x09.txt"},
  };
  f.remote->AddFile("/in/good.txt", "1");
  {
    std::lock_guard<std::mutex> lock(f.remote->mutex);
    for (const auto& c : cases) f.remote->nodes["/in/" + c.name] = {false, "x", {}};
  }
  EXPECT_EQ(Build(Rule("/in/", f.local)), (Q{"/in/good.txt > good.txt"}));
  const std::string log = f.Log();
  for (const auto& c : cases)
    EXPECT_NE(log.find(" [Error] Remote name not usable as a local name, skipped: " + c.shown + "\n"),
              std::string::npos)
        << c.shown << "\n"
        << log;
  for (const char ch : log)
    EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) << static_cast<int>(ch);
  EXPECT_EQ(log.find("\n [Error] forged"), std::string::npos);

  const std::string up = f.local + "up/";
  testsupport::WriteFile(up + "good.txt", "1");
  for (const auto& c : cases)
    if (c.name.find('\0') == std::string::npos) testsupport::WriteFile(up + c.name, "x");
  for (const int32_t mode : {profiles::rmUpload, profiles::rmSynchronize}) {
    SCOPED_TRACE(mode);
    f.remote->AddFolder("/out");
    EXPECT_EQ(Build(Rule("/out/", up, mode)), (Q{"/out/good.txt > up/good.txt"}));
  }
  const std::string logs = f.Log();
  for (const auto& c : cases)
    if (c.name.find('\0') == std::string::npos)
      EXPECT_NE(logs.find(" [Error] Local name not usable as a remote name, skipped: " + up + c.shown + "\n"),
                std::string::npos)
          << c.shown << "\n"
          << logs;
}

// Date variables are expanded in the rule's own paths once, never in names from the server.
TEST_F(WorkerQueue, DateVariablesOnlyInTheRulesPaths) {
  f.remote->AddFile("/in/2026/%c_dd%/x.txt", "1");
  auto rule = Rule("/in/%c_yyyy%/", f.local + "%c_mm%/");
  rule.sync_subfolder_level = 1;
  EXPECT_EQ(Build(rule), (Q{"/in/2026/%c_dd%/x.txt > 06/%c_dd%/x.txt"}));
}

// A local link back to an ancestor is not followed; a deep remote tree stops at the bound.
TEST_F(WorkerQueue, LinksAndDepth) {
  testsupport::WriteFile(f.local + "up/a.txt", "1");
  ASSERT_EQ(::symlink("..", (f.local + "up/loop").c_str()), 0);
  auto rule = Rule("/out/", f.local + "up/", profiles::rmUpload);
  rule.sync_subfolder_level = 1;
  EXPECT_EQ(Build(rule), (Q{"/out/a.txt > up/a.txt"}));
  EXPECT_NE(f.Log().find(" [Error] Folder links back into the scanned tree, skipped: "), std::string::npos);

  // A server link back to an ancestor looks like a folder whose listing repeats the ancestor's.
  f.remote->AddFile("/tree/a.txt", "1");
  f.remote->AddFile("/tree/loop/a.txt", "1");
  f.remote->AddFolder("/tree/loop/loop");
  auto tree = Rule("/tree/", f.local);
  tree.sync_subfolder_level = 1;
  EXPECT_EQ(Build(tree), (Q{"/tree/a.txt > a.txt"}));
  EXPECT_NE(f.Log().find(" [Error] Folder links back into the scanned tree, skipped: /tree/loop/"), std::string::npos);

  std::string deep = "/deep";
  for (int i = 0; i < 70; ++i) deep += "/d" + std::to_string(i);
  f.remote->AddFile(deep + "/x.txt", "1");
  auto down = Rule("/deep/", f.local);
  down.sync_subfolder_level = 1;
  EXPECT_EQ(Build(down), Q{});
  EXPECT_TRUE(run->listing_failed);
  EXPECT_NE(f.Log().find(" [Error] Folder depth limit reached"), std::string::npos);
}

}  // namespace

// A local folder that is empty or relative would name wherever the engine runs (the root
// folder for the service): such a rule fails and queues nothing, in every mode.
TEST_F(WorkerQueue, RelativeOrEmptyLocalFolderFailsTheRule) {
  f.remote->AddFile("/in/a.txt", "1");
  for (const std::string local : {"", "*.txt", "in/", "./"}) {
    for (int32_t mode : {profiles::rmDownload, profiles::rmUpload, profiles::rmSynchronize}) {
      SCOPED_TRACE("local \"" + local + "\" mode " + std::to_string(mode));
      EXPECT_EQ(Build(Rule("/in/", local, mode)), Q{});
      EXPECT_TRUE(run->listing_failed);
      EXPECT_EQ(run->files_failed, 1);
    }
  }
}

// A large local folder (its entries are let go block by block while they are queued): every file
// is queued once, in name order, with its own size, whatever order the folder gave them in; its
// subfolders and the files the mask leaves out are not.
TEST_F(WorkerQueue, LargeLocalFolderQueuesEachFileWithItsOwnSize) {
  constexpr int kFiles = 9000;
  const auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "f%05d.%s", i, i % 10 == 3 ? "log" : "txt");
    return std::string(text);
  };
  for (int i = kFiles; i-- > 0;) {
    if (i % 1000 == 7)
      std::filesystem::create_directories(f.local + name(i));
    else
      testsupport::WriteFile(f.local + name(i), std::string(static_cast<size_t>(i % 13), 'x'));
  }
  const Q queue = Build(Rule("/out/", f.local + "*.txt", profiles::rmUpload));
  Q expected;
  std::vector<int> sizes;
  for (int i = 0; i < kFiles; ++i) {
    if (i % 1000 == 7 || i % 10 == 3) continue;
    expected.push_back("/out/" + name(i) + " > " + name(i));
    sizes.push_back(i % 13);
  }
  ASSERT_EQ(queue, expected);
  for (size_t i = 0; i < sizes.size(); ++i) ASSERT_EQ(run->queue[i].LocalSize, sizes[i]) << expected[i];
}

// A local file meets its remote entry whatever order the server lists its folder in: in name
// order, or in another (a listing searched as it comes would miss the files out of order). A
// remote folder of a local file's name is not its remote side, and names of bytes above 0x7F and
// upper-case letters sort where a byte comparison puts them.
TEST_F(WorkerQueue, LocalFilesMeetTheirRemoteEntriesInAnyListingOrder) {
  for (const std::string name : {"a.txt", "B.txt", "c", "\xc3\xa9.txt", "z.txt"})
    testsupport::WriteFile(f.local + name, "local");
  for (const std::string name : {"a.txt", "B.txt", "\xc3\xa9.txt", "only-here.txt", "Z.TXT"})
    f.remote->AddFile("/in/" + name, "remote " + name);
  f.remote->AddFolder("/in/c");
  // Each entry as "remote path > local name: remote size", in name order.
  const auto entries = [this] {
    Q out;
    for (size_t i = 0; i < run->queue.size(); ++i) {
      const tTransferQueueItem& item = run->queue[i];
      out.push_back(item.RemotePath() + " > " + std::string(item.LocalName()) + ": " +
                    std::to_string(item.RemoteSize));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "listed in reverse name order" : "listed in name order");
    f.remote->list_in_reverse = reverse;
    Build(Rule("/in/", f.local, profiles::rmSynchronize));
    EXPECT_EQ(entries(), (Q{"/in/B.txt > B.txt: 12", "/in/Z.TXT > Z.TXT: 12", "/in/a.txt > a.txt: 12",
                            "/in/c > c: -1", "/in/only-here.txt > only-here.txt: 20", "/in/z.txt > z.txt: -1",
                            "/in/\xc3\xa9.txt > \xc3\xa9.txt: 13"}));
    // After the conversion to lower case the server's Z.TXT is the local z.txt's copy, and its
    // B.txt is left to the local B.txt, which is sent as b.txt.
    auto lower = Rule("/in/", f.local, profiles::rmSynchronize);
    lower.to_lower = true;
    Build(lower);
    EXPECT_EQ(entries(), (Q{"/in/a.txt > a.txt: 12", "/in/b.txt > B.txt: -1", "/in/c > c: -1",
                            "/in/only-here.txt > only-here.txt: 20", "/in/z.txt > z.txt: -1",
                            "/in/\xc3\xa9.txt > \xc3\xa9.txt: 13"}));
  }
}

// Entries whose local or remote paths differ only in ASCII letter case are marked as twins (one
// file where a disk or server ignores case); other letters are not folded.
TEST(QueueCaseTwins, PathsThatDifferOnlyInLetterCaseAreMarked) {
  const struct {
    const char* local;
    const char* remote;
    bool twin;
  } kEntries[] = {
      {"/l/A.txt", "/r/1", true},          {"/l/a.txt", "/r/2", true},    {"/l/b.txt", "/r/b", true},
      {"/l/c.txt", "/r/B", true},          {"/l/d.txt", "/r/d", false},   {"/l/\xc3\x89.txt", "/r/e1", false},
      {"/l/\xc3\xa9.txt", "/r/e2", false}, {"/l/ab.txt", "/r/ab", false}, {"/l/a.txt.bak", "/r/a.txt", false},
  };
  TransferQueue queue;
  for (const auto& entry : kEntries) queue.Add(tTransferQueueItem(), entry.local, entry.remote);
  runner::QueueBuilder::MarkDestinationCaseTwins(queue);
  for (size_t i = 0; i < std::size(kEntries); ++i)
    EXPECT_EQ(bool(queue[i].DestinationCaseTwin), kEntries[i].twin) << kEntries[i].local;
}

// An entry keeps its place and its two paths while the queue grows over many blocks of entries
// and chunks of names; paths given anew (a temporary name, a dated folder) replace only their own.
TEST(TransferQueueEntries, KeepTheirPlaceAndPathsAsTheQueueGrows) {
  TransferQueue queue;
  const auto name = [](int i) { return std::string(i % 300, 'n') + "x"; };
  const auto local = [&](int i) { return "/l/d" + std::to_string(i % 7) + "/" + name(i); };
  // Remote names of their own (with and without a folder), and the local name in another folder.
  const auto remote = [&](int i) {
    return i % 3 == 0 ? "r" + std::to_string(i) : i % 3 == 1 ? "/r/s/" + std::to_string(i) : "/r/t/" + name(i);
  };
  std::vector<const tTransferQueueItem*> places;
  for (int i = 0; i < 5000; ++i) {
    tTransferQueueItem item;
    item.RemoteSize = i;
    places.push_back(&queue.Add(item, local(i), remote(i)));
  }
  ASSERT_EQ(queue.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(&queue[i], places[i]);
    EXPECT_EQ(queue[i].RemoteSize, i);
    EXPECT_EQ(queue[i].LocalPath(), local(i));
    EXPECT_EQ(queue[i].RemotePath(), remote(i));
  }
  EXPECT_EQ(queue[0].LocalFolder(), "/l/d0/");
  EXPECT_EQ(queue[0].RemoteFolder(), "");
  EXPECT_EQ(queue[0].RemoteName(), "r0");
  queue.SetLocalPath(queue[4], "/elsewhere/x.tmp");
  queue.SetRemotePath(queue[5], "/r/s/5.part");
  EXPECT_EQ(queue[4].LocalPath(), "/elsewhere/x.tmp");
  EXPECT_EQ(queue[4].RemotePath(), remote(4));
  EXPECT_EQ(queue[5].LocalPath(), local(5));
  EXPECT_EQ(queue[5].RemotePath(), "/r/s/5.part");
  EXPECT_EQ(queue[6].LocalPath(), local(6));
  EXPECT_EQ(queue[8].RemoteName(), name(8));
  // An entry standing alone has no paths until it is given some; a copy keeps the paths it had.
  tTransferQueueItem alone;
  EXPECT_EQ(alone.LocalPath(), "");
  EXPECT_EQ(alone.RemotePath(), "");
  queue.SetPaths(alone, "a.tmp", "/r/a");
  const tTransferQueueItem copy = queue[7];
  queue.SetLocalPath(queue[7], "/l/y");
  EXPECT_EQ(alone.LocalPath() + " " + alone.RemotePath(), "a.tmp /r/a");
  EXPECT_EQ(copy.LocalPath() + " " + copy.RemotePath(), local(7) + " " + remote(7));
  EXPECT_EQ(queue[7].LocalPath() + " " + queue[7].RemotePath(), "/l/y " + remote(7));
}

// Entries of one folder pair in a row, over several chunks of names, keep their folders; so do
// those around an entry given paths of another pair among them. Such a run holds little more than
// its entries and their names: the address of its folders is not kept again for each entry.
TEST(TransferQueueEntries, RunsOfOneFolderKeepTheirFoldersOverManyChunks) {
  TransferQueue queue;
  const auto name = [](int i) { return std::to_string(i) + std::string(i % 200, 'n'); };
  const auto folder = [](int i) { return std::string(i < 3000 ? "/l/one/" : "/l/two/"); };
  size_t name_bytes = 0;  // each name with its length in front (two bytes at most here)
  for (int i = 0; i < 6000; ++i) {
    queue.Add(tTransferQueueItem(), folder(i) + name(i), "/r/" + name(i));
    name_bytes += name(i).size() + (name(i).size() < 128 ? 1 : 2);
    if (i == 1500) queue.SetPaths(queue[700], "/elsewhere/x", "/r/y");
  }
  EXPECT_LE(queue.Bytes(), 6000 * sizeof(tTransferQueueItem) + name_bytes + 1024);
  for (int i = 0; i < 6000; ++i) {
    if (i == 700) continue;
    ASSERT_EQ(queue[i].LocalFolder(), folder(i)) << i;
    ASSERT_EQ(queue[i].LocalName(), name(i)) << i;
    ASSERT_EQ(queue[i].RemotePath(), "/r/" + name(i)) << i;
  }
  EXPECT_EQ(queue[700].LocalPath() + " " + queue[700].RemotePath(), "/elsewhere/x /r/y");
}
