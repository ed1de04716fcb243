// Downloads are made durable a group at a time: what a run leaves on disk and in its task log is
// the same as when every file was synced and put in place on its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/runner/tests/PerFileSupport.h"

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
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Contains(f.Log(), " The Task #1 is done.") && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
