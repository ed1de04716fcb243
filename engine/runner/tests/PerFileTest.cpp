// The per-file work in real runs of the worker against the fake server: which sources are
// deleted, which way each file moves, what a cut connection leaves behind, remote times under
// time zones on both sides of UTC, backups, lock probes and the folder an upload lands in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "engine/runner/tests/PerFileSupport.h"
#include "net/FtpClient.h"

using namespace perfiletest;

namespace {

enum class Outcome {
  Transferred,
  Identical,
  Locked,
  Unreadable,
  FolderFailure,
  Error,
  Aborted,
  Failed,
  NotFound,
  SizeMismatch
};

const char* Name(Outcome o) {
  switch (o) {
    case Outcome::Transferred: return "transferred";
    case Outcome::Identical: return "identical";
    case Outcome::Locked: return "locked";
    case Outcome::Unreadable: return "unreadable";
    case Outcome::FolderFailure: return "folder failure";
    case Outcome::Error: return "error";
    case Outcome::Aborted: return "aborted";
    case Outcome::Failed: return "failed";
    case Outcome::NotFound: return "not found";
    case Outcome::SizeMismatch: return "size mismatch";
  }
  return "";
}

const std::string kPayload = "payload-1234";

// One case of the deletion table: a rule deleting its sources, one file with the given outcome.
// Returns whether the source still exists after the run; `moved` tells whether the destination
// holds the payload.
struct DeletionResult {
  bool source_kept = false;
  bool moved = false;
  std::string log;
  std::vector<std::string> local_names;  // the local folder's entries after the run
};

DeletionResult RunDeletionCase(int32_t rule_mode, int32_t compare, Outcome outcome, bool no_compare) {
  WorkerFixture f;
  f.profile.relogin_count = 1;
  const bool download = rule_mode == profiles::rmDownload;
  std::string local_folder = f.local;
  if (download) {
    f.remote->AddFile("/in/f.txt", kPayload);
    if (outcome == Outcome::FolderFailure) {
      // The destination folder cannot be made: a file stands where it would go.
      testsupport::WriteFile(f.local + "blocker", "x");
      local_folder = f.local + "blocker/sub/";
    }
    if (outcome == Outcome::Identical) testsupport::WriteFile(f.local + "f.txt", kPayload);
  } else {
    testsupport::WriteFile(f.local + "f.txt", kPayload);
    f.remote->AddFolder("/out");
    if (outcome == Outcome::Identical) f.remote->AddFile("/out/f.txt", kPayload);
  }
  profiles::CustomFtpRule& rule =
      download ? f.AddRule("/in/*.txt", local_folder) : f.AddRule("/out/", f.local + "*.txt", profiles::rmUpload);
  rule.del_after_upload = true;
  rule.no_compare_before_delete_source = no_compare;
  rule.smart_transfer_type = compare;
  const std::string remote_source = "/in/f.txt";
  const std::string remote_target = "/out/f.txt";
  std::unique_ptr<HeldLock> lock;
  switch (outcome) {
    case Outcome::Locked:
      rule.check_source_is_locked = true;
      if (download)
        f.remote->rename_results[remote_source] = 450;
      else
        lock = std::make_unique<HeldLock>(f.local + "f.txt", false);
      break;
    case Outcome::Unreadable: lock = std::make_unique<HeldLock>(f.local + "f.txt", true); break;
    case Outcome::Error:
      rule.smart_transfer_type = profiles::cmMd5;
      f.remote->on_operation = [](const std::string& op, const std::string&) {
        if (op == "GetRemoteHash") throw std::runtime_error("hash failed");
      };
      break;
    case Outcome::Failed:
      if (download)
        f.remote->fail_downloads[remote_source] = 100;
      else
        f.remote->fail_uploads[remote_target] = 100;
      break;
    case Outcome::NotFound:
      f.remote->download_missing_result = 550;
      f.remote->on_operation = [remote = f.remote.get()](const std::string& op, const std::string&) {
        if (op != "DownloadFile") return;
        std::lock_guard<std::mutex> guard(remote->mutex);
        remote->nodes.erase("/in/f.txt");
      };
      break;
    case Outcome::SizeMismatch:
      // The copies differ in size after the transfer: the server's file grew while it was being
      // fetched, or the uploaded copy is shorter in the listing taken before the deletion.
      f.remote->on_operation = [remote = f.remote.get(), download, moved = std::make_shared<bool>(false)](
                                   const std::string& op, const std::string&) {
        std::lock_guard<std::mutex> guard(remote->mutex);
        if (download && op == "DownloadFile") remote->nodes["/in/f.txt"].content = kPayload + "-grown";
        if (!download && op == "UploadFile") *moved = true;
        if (!download && op == "ListDirectory" && *moved) remote->nodes["/out/f.txt"].content = "short";
      };
      break;
    default: break;
  }
  RunOnce(f, [&](TzeFTPClientThread& worker) {
    if (outcome != Outcome::Aborted) return;
    f.remote->on_operation = [&worker](const std::string& op, const std::string&) {
      if (op == "DownloadFile" || op == "UploadFile") worker.AbortTransfer();
    };
  });
  DeletionResult result;
  result.log = f.Log();
  result.local_names = FolderNames(f.local);
  if (download) {
    result.source_kept = f.remote->Exists(remote_source) || outcome == Outcome::NotFound;
    result.moved = testsupport::ReadFile(local_folder + "f.txt") == kPayload && outcome != Outcome::Identical;
  } else {
    result.source_kept = std::filesystem::exists(f.local + "f.txt");
    result.moved = f.remote->Content(remote_target) == kPayload && outcome != Outcome::Identical;
  }
  return result;
}

}  // namespace

// The deletion table: a source goes only when this run moved the file completely; identical,
// locked, unreadable, folder failure, error, aborted, failed and not-found files keep it, with
// and without the size check before deleting; copies whose sizes differ keep it under the check.
TEST(PerFileDeletion, SourceDeletedOnlyAfterThisRunMovedTheFile) {
  struct Row {
    int32_t mode;
    int32_t compare;
    Outcome outcome;
  };
  const std::vector<Row> rows = {
      {profiles::rmDownload, profiles::cmOff, Outcome::Transferred},
      {profiles::rmDownload, profiles::cmSize, Outcome::Transferred},
      {profiles::rmDownload, profiles::cmSize, Outcome::Identical},
      {profiles::rmDownload, profiles::cmMd5, Outcome::Identical},
      {profiles::rmDownload, profiles::cmOff, Outcome::Locked},
      {profiles::rmDownload, profiles::cmOff, Outcome::FolderFailure},
      {profiles::rmDownload, profiles::cmOff, Outcome::Error},
      {profiles::rmDownload, profiles::cmOff, Outcome::Aborted},
      {profiles::rmDownload, profiles::cmOff, Outcome::Failed},
      {profiles::rmDownload, profiles::cmOff, Outcome::NotFound},
      {profiles::rmDownload, profiles::cmOff, Outcome::SizeMismatch},
      {profiles::rmUpload, profiles::cmOff, Outcome::Transferred},
      {profiles::rmUpload, profiles::cmSize, Outcome::Identical},
      {profiles::rmUpload, profiles::cmMd5, Outcome::Identical},
      {profiles::rmUpload, profiles::cmOff, Outcome::Locked},
      {profiles::rmUpload, profiles::cmOff, Outcome::Unreadable},
      {profiles::rmUpload, profiles::cmOff, Outcome::Error},
      {profiles::rmUpload, profiles::cmOff, Outcome::Aborted},
      {profiles::rmUpload, profiles::cmOff, Outcome::Failed},
      {profiles::rmUpload, profiles::cmOff, Outcome::SizeMismatch},
  };
  for (const Row& row : rows) {
    for (bool no_compare : {false, true}) {
      SCOPED_TRACE(std::string(row.mode == profiles::rmDownload ? "download " : "upload ") + Name(row.outcome) +
                   " compare " + std::to_string(row.compare) +
                   (no_compare ? " without size check" : " with size check"));
      const DeletionResult r = RunDeletionCase(row.mode, row.compare, row.outcome, no_compare);
      if (row.outcome == Outcome::SizeMismatch) {
        // Moved, but the sizes differ: only a rule that deletes without comparing deletes. A
        // download's source grew on the server, which a listing of its folder shows: it stays.
        EXPECT_EQ(r.source_kept, row.mode == profiles::rmDownload || !no_compare) << r.log;
        continue;
      }
      const bool transferred = row.outcome == Outcome::Transferred;
      EXPECT_EQ(r.source_kept, !transferred) << r.log;
      EXPECT_EQ(r.moved, transferred) << r.log;
    }
  }
}

// A file whose processing raised an error is counted failed, reads "Failed!" and keeps its source.
TEST(PerFileDeletion, ErrorMarksTheFileFailed) {
  const DeletionResult r = RunDeletionCase(profiles::rmDownload, profiles::cmOff, Outcome::Error, true);
  EXPECT_TRUE(r.source_kept);
  EXPECT_TRUE(Contains(r.log, " [Error] Transfer queue exception!!!\n")) << r.log;
  EXPECT_TRUE(Contains(r.log, " The Task #1 is done. Processed 1 file(s) Failed: 1 file(s), Success: 0 file(s).\n"))
      << r.log;
}

// A download answered "not found" counts as failed and leaves no file behind.
TEST(PerFileDeletion, NotFoundIsAFailureAndLeavesNoFile) {
  const DeletionResult r = RunDeletionCase(profiles::rmDownload, profiles::cmOff, Outcome::NotFound, true);
  EXPECT_TRUE(Contains(r.log, " [Error] File not found!\n")) << r.log;
  EXPECT_TRUE(Contains(r.log, "Failed: 1 file(s), Success: 0 file(s).")) << r.log;
  EXPECT_FALSE(Contains(r.log, " Attempt 1 of")) << r.log;
  // Neither the file nor a partial file of it is left in the local folder.
  EXPECT_EQ(r.local_names, std::vector<std::string>{}) << r.log;
}

namespace {

enum class Moved { Download, Upload, Nothing, RemoteDeleted, LocalDeleted };

const char* Name(Moved m) {
  switch (m) {
    case Moved::Download: return "download";
    case Moved::Upload: return "upload";
    case Moved::Nothing: return "nothing";
    case Moved::RemoteDeleted: return "remote deleted";
    case Moved::LocalDeleted: return "local deleted";
  }
  return "";
}

const platform::DateTime kBase = platform::DateTime::Encode(2025, 6, 1, 12, 0, 0);
constexpr int kAbsent = 1 << 20;     // the side has no file
constexpr int kNoTime = -(1 << 20);  // the listing gives no time (remote only)

struct DecisionRow {
  int32_t mode;
  int32_t compare;  // download and upload rules
  int32_t sync_type;
  bool sync_delete;
  int remote_offset;  // seconds after kBase, kAbsent or kNoTime
  int local_offset;   // seconds after kBase or kAbsent
  std::string remote_content;
  std::string local_content;
  Moved expected;
};

Moved RunDecision(const DecisionRow& row, std::string& log) {
  WorkerFixture f;
  const bool remote_present = row.remote_offset != kAbsent;
  const bool local_present = row.local_offset != kAbsent;
  f.remote->AddFolder("/s");
  // A file alike on both sides: neither folder is empty (a mirror deletes nothing beside an empty one).
  f.remote->AddFile("/s/alike.dat", "alike", kBase);
  testsupport::WriteFile(f.local + "alike.dat", "alike");
  SetMtime(f.local + "alike.dat", kBase);
  if (remote_present) {
    const platform::DateTime time =
        row.remote_offset == kNoTime ? platform::DateTime() : kBase.AddMilliseconds(row.remote_offset * 1000LL);
    f.remote->AddFile("/s/f.txt", row.remote_content, time);
  }
  if (local_present) {
    testsupport::WriteFile(f.local + "f.txt", row.local_content);
    SetMtime(f.local + "f.txt", kBase.AddMilliseconds(row.local_offset * 1000LL));
  }
  profiles::CustomFtpRule& rule = row.mode == profiles::rmUpload ? f.AddRule("/s/", f.local + "*.txt", row.mode)
                                                                 : f.AddRule("/s/*.txt", f.local, row.mode);
  rule.smart_transfer_type = row.compare;
  rule.SynchronizationType = row.sync_type;
  rule.SynchronizationDelete = row.sync_delete;
  RunOnce(f);
  log = f.Log();
  const bool remote_now = f.remote->Exists("/s/f.txt");
  const bool local_now = std::filesystem::exists(f.local + "f.txt");
  const std::string remote_text = f.remote->Content("/s/f.txt");
  const std::string local_text = local_now ? testsupport::ReadFile(f.local + "f.txt") : std::string();
  if (remote_present && !remote_now) return Moved::RemoteDeleted;
  if (local_present && !local_now) return Moved::LocalDeleted;
  if (remote_present && local_now && local_text == row.remote_content && local_text != row.local_content)
    return Moved::Download;
  if (!local_present && local_now) return Moved::Download;
  if (local_present && remote_now && remote_text == row.local_content && remote_text != row.remote_content)
    return Moved::Upload;
  if (!remote_present && remote_now) return Moved::Upload;
  return Moved::Nothing;
}

}  // namespace

// The decision table: rule mode x comparison x presence x time relation -> what moves.
TEST(PerFileDecision, DirectionByModeComparisonPresenceAndTime) {
  using profiles::cmMd5;
  using profiles::cmOff;
  using profiles::cmSize;
  using profiles::cmTimestamp;
  using profiles::rmDownload;
  using profiles::rmSynchronize;
  using profiles::rmUpload;
  using profiles::stMirrorBoth;
  using profiles::stMirrorLocal;
  using profiles::stMirrorRemote;
  const std::vector<DecisionRow> rows = {
      // Synchronise: the newer side is copied; 10 seconds and less count as equal.
      {rmSynchronize, cmOff, stMirrorBoth, false, 60, 0, "REMOTE", "LOCAL", Moved::Download},
      {rmSynchronize, cmOff, stMirrorBoth, false, 0, 60, "REMOTE", "LOCAL", Moved::Upload},
      {rmSynchronize, cmOff, stMirrorBoth, false, 0, 0, "REMOTE", "LOCAL", Moved::Nothing},
      {rmSynchronize, cmOff, stMirrorBoth, false, 9, 0, "REMOTE", "LOCAL", Moved::Nothing},
      {rmSynchronize, cmOff, stMirrorBoth, false, 0, 10, "REMOTE", "LOCAL", Moved::Nothing},
      {rmSynchronize, cmOff, stMirrorBoth, false, 11, 0, "REMOTE", "LOCAL", Moved::Download},
      {rmSynchronize, cmSize, stMirrorBoth, false, 0, 60, "REMOTE", "LOCALX", Moved::Upload},
      // Present on one side only.
      {rmSynchronize, cmOff, stMirrorBoth, true, 0, kAbsent, "REMOTE", "", Moved::Download},
      {rmSynchronize, cmOff, stMirrorBoth, true, kAbsent, 0, "", "LOCAL", Moved::Upload},
      {rmSynchronize, cmOff, stMirrorLocal, true, 0, kAbsent, "REMOTE", "", Moved::RemoteDeleted},
      {rmSynchronize, cmOff, stMirrorLocal, false, 0, kAbsent, "REMOTE", "", Moved::Nothing},
      {rmSynchronize, cmOff, stMirrorLocal, true, kAbsent, 0, "", "LOCAL", Moved::Upload},
      {rmSynchronize, cmOff, stMirrorRemote, true, kAbsent, 0, "", "LOCAL", Moved::LocalDeleted},
      {rmSynchronize, cmOff, stMirrorRemote, false, kAbsent, 0, "", "LOCAL", Moved::Nothing},
      {rmSynchronize, cmOff, stMirrorRemote, true, 0, kAbsent, "REMOTE", "", Moved::Download},
      // Both present, but the listing gives the remote file no time: never taken for absent
      // (nothing deleted), and no direction can be told.
      {rmSynchronize, cmOff, stMirrorRemote, true, kNoTime, 0, "REMOTE", "LOCAL", Moved::Nothing},
      {rmSynchronize, cmOff, stMirrorBoth, true, kNoTime, 0, "REMOTE", "LOCAL", Moved::Nothing},
      // Download rules: any difference downloads.
      {rmDownload, cmTimestamp, stMirrorBoth, false, 60, 0, "REMOTE", "LOCAL", Moved::Download},
      {rmDownload, cmTimestamp, stMirrorBoth, false, 0, 60, "REMOTE", "LOCAL", Moved::Download},
      {rmDownload, cmTimestamp, stMirrorBoth, false, 5, 0, "REMOTE", "LOCAL", Moved::Nothing},
      {rmDownload, cmSize, stMirrorBoth, false, 0, 0, "REMOTE", "LOCALX", Moved::Nothing},
      {rmDownload, cmSize, stMirrorBoth, false, 0, 0, "REMOTE", "LOCAL", Moved::Download},
      {rmDownload, cmMd5, stMirrorBoth, false, 0, 0, "REMOTE", "LOCALX", Moved::Download},
      {rmDownload, cmMd5, stMirrorBoth, false, 0, 0, "SAME", "SAME", Moved::Nothing},
      {rmDownload, cmOff, stMirrorBoth, false, 0, 0, "REMOTE", "LOCAL", Moved::Download},
      {rmDownload, cmOff, stMirrorBoth, false, 0, kAbsent, "REMOTE", "", Moved::Download},
      // Upload rules.
      {rmUpload, cmSize, stMirrorBoth, false, 0, 0, "REMOTE", "LOCALX", Moved::Nothing},
      {rmUpload, cmSize, stMirrorBoth, false, 0, 0, "REMOTE", "LOCAL", Moved::Upload},
      {rmUpload, cmSize, stMirrorBoth, false, kAbsent, 0, "", "LOCAL", Moved::Upload},
      {rmUpload, cmTimestamp, stMirrorBoth, false, 0, 3, "REMOTE", "LOCAL", Moved::Nothing},
      {rmUpload, cmTimestamp, stMirrorBoth, false, 60, 0, "REMOTE", "LOCAL", Moved::Upload},
      {rmUpload, cmOff, stMirrorBoth, false, 0, 0, "REMOTE", "LOCAL", Moved::Upload},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const DecisionRow& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": expected " + Name(row.expected));
    std::string log;
    const Moved got = RunDecision(row, log);
    EXPECT_STREQ(Name(got), Name(row.expected)) << log;
  }
}

// ---------------------------------------------------------------------------------------------
// Cut connections and resume (fake server)

namespace {

const std::string kLong = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

// A download cut in the middle is continued from the partial file; the destination is replaced
// only by the complete copy, and no partial file is left.
TEST(PerFileTransfer, DownloadCutAndResumedEndsWithTheWholeFile) {
  for (int32_t action : {profiles::deOverwrite, profiles::deAppend}) {
    SCOPED_TRACE(action == profiles::deAppend ? "append" : "overwrite");
    WorkerFixture f;
    f.profile.relogin_count = 3;
    f.remote->AddFile("/in/f.bin", kLong);
    if (action == profiles::deAppend)
      testsupport::WriteFile(f.local + "f.bin", kLong.substr(0, 6));
    else
      testsupport::WriteFile(f.local + "f.bin", "old copy");
    f.remote->cut_downloads["/in/f.bin"] = 7;
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.bin", f.local);
    rule.dest_file_exists = action;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + "f.bin"), kLong) << f.Log();
    EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.bin"});
    EXPECT_TRUE(Contains(f.Log(), " Attempt 1 of 3 to restore file transfer within 10 seconds.\n")) << f.Log();
    // A new copy gets the permissions of any new file.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((f.local + "f.bin").c_str(), &st), 0);
    if (action == profiles::deOverwrite) {
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
  }
}

// A download reported done with fewer bytes than the listing showed is not taken: the next
// attempt continues it, and the old copy stays until the whole file is there.
TEST(PerFileTransfer, ShortDownloadIsContinued) {
  WorkerFixture f;
  f.profile.relogin_count = 2;
  f.remote->AddFile("/in/f.bin", kLong);
  testsupport::WriteFile(f.local + "f.bin", "old copy");
  f.remote->short_downloads["/in/f.bin"] = 10;
  f.AddRule("/in/*.bin", f.local);
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "f.bin"), kLong);
  EXPECT_TRUE(Contains(f.Log(), " [Error] File transfer broken. Received 10 of 36 bytes.\n")) << f.Log();
  EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.bin"});
}

// A download that fails every attempt leaves the old copy untouched and nothing else.
TEST(PerFileTransfer, FailedDownloadLeavesTheOldCopy) {
  WorkerFixture f;
  f.profile.relogin_count = 2;
  f.remote->AddFile("/in/f.bin", kLong);
  testsupport::WriteFile(f.local + "f.bin", "old copy");
  f.remote->on_operation = [remote = f.remote.get()](const std::string& op, const std::string&) {
    // Every attempt writes some bytes and breaks.
    if (op != "DownloadFile") return;
    std::lock_guard<std::mutex> guard(remote->mutex);
    remote->cut_downloads["/in/f.bin"] = 5;
  };
  f.AddRule("/in/*.bin", f.local);
  EXPECT_EQ(RunOnce(f), profiles::tsFailed);
  EXPECT_EQ(testsupport::ReadFile(f.local + "f.bin"), "old copy");
  EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.bin"});
}

namespace {

// A transport whose download of one file fails on the local side: its file could not be written,
// with `error`.
class LocalWriteFails : public testsupport::FakeTransport {
 public:
  LocalWriteFails(std::shared_ptr<testsupport::FakeRemote> remote, std::string failing, int error)
      : FakeTransport(std::move(remote)), failing_(std::move(failing)), error_(error) {}
  int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) override {
    const int32_t result = FakeTransport::DownloadFile(remote_path, local_path, resume);
    if (remote_path != failing_) return result;
    local_write_error = error_;
    local_write_file = local_path;
    transfer_broken = true;
    return -1;
  }

 private:
  std::string failing_;
  int error_;
};

}  // namespace

// A local disk with no room left, or the quota spent, ends the rule's downloads at once: the file
// being written fails without a restore attempt and each file after it fails with that cause,
// never read from the server. Any other local write error (EIO, a transient fault) fails only its
// file, after its restore attempts, and the rule goes on. A server that refuses an upload for
// lack of room (552) is no local disk's fault: the other uploads still go.
TEST(PerFileTransfer, NoRoomLeftLocallyEndsTheRulesDownloads) {
  struct Case {
    const char* name;
    int error;
    const char* cause;  // "": the rule goes on
  } cases[] = {
      {"full disk", ENOSPC, "No space left on device"},
      {"quota spent", EDQUOT, "Disk quota exceeded"},
      {"other write error", EIO, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerFixture f;
    f.profile.relogin_count = 1;
    for (const char* name : {"a", "b", "c", "d"}) f.remote->AddFile(std::string("/in/") + name + ".bin", name);
    f.transports = [&f, &c](int32_t) { return std::make_unique<LocalWriteFails>(f.remote, "/in/b.bin", c.error); };
    f.AddRule("/in/*.bin", f.local).del_after_upload = true;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    const std::vector<std::string> calls = f.remote->Calls();
    const auto downloads = [&](const std::string& path) {
      return std::count(calls.begin(), calls.end(), "DownloadFile " + path);
    };
    const bool stops = *c.cause != '\0';
    EXPECT_EQ(downloads("/in/b.bin"), stops ? 1 : 2) << f.Log();
    EXPECT_EQ(f.remote->Exists("/in/a.bin"), false);
    EXPECT_EQ(f.remote->Exists("/in/b.bin"), true);
    for (const char* name : {"c", "d"}) {
      const std::string remote = std::string("/in/") + name + ".bin";
      EXPECT_EQ(downloads(remote), stops ? 0 : 1) << f.Log();
      EXPECT_EQ(f.remote->Exists(remote), stops) << f.Log();
      EXPECT_EQ(std::filesystem::exists(f.local + name + ".bin"), !stops) << f.Log();
      const std::string failed = " [Error] File " + remote + " not downloaded: Unable to write into local folder " +
                                 f.local + ": " + c.cause + ".\n";
      EXPECT_EQ(Contains(f.Log(), failed), stops) << f.Log();
    }
    const std::string stopped = std::string(" [Error] Unable to write into local folder ") + f.local + ": " + c.cause +
                                ". The rule's remaining downloads are not tried.\n";
    EXPECT_EQ(Contains(f.Log(), stopped), stops) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), stops ? " Processed 4 file(s) Failed: 3 file(s), Success: 1 file(s)."
                                        : " Processed 4 file(s) Failed: 1 file(s), Success: 3 file(s)."))
        << f.Log();
  }
  // An upload the server refused for lack of room.
  WorkerFixture f;
  for (const char* name : {"a", "b", "c"}) testsupport::WriteFile(f.local + name + ".bin", name);
  f.remote->AddFolder("/out");
  f.remote->fail_uploads["/out/a.bin"] = 100;
  f.AddRule("/out/", f.local + "*.bin", profiles::rmUpload);
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_TRUE(f.remote->Exists("/out/b.bin")) << f.Log();
  EXPECT_TRUE(f.remote->Exists("/out/c.bin")) << f.Log();
  EXPECT_FALSE(Contains(f.Log(), "remaining downloads")) << f.Log();
}

// An upload cut in the middle: an overwriting rule sends the file again from 0 (the server may
// hold the old file), an appending one continues from the size the server holds.
TEST(PerFileTransfer, UploadCutAndRetriedEndsWithTheWholeFile) {
  for (int32_t action : {profiles::deOverwrite, profiles::deAppend}) {
    SCOPED_TRACE(action == profiles::deAppend ? "append" : "overwrite");
    WorkerFixture f;
    f.profile.relogin_count = 3;
    testsupport::WriteFile(f.local + "f.bin", kLong);
    if (action == profiles::deAppend)
      f.remote->AddFile("/out/f.bin", kLong.substr(0, 6));
    else
      f.remote->AddFile("/out/f.bin", "an older and longer remote copy of the file, to be replaced");
    f.remote->cut_uploads["/out/f.bin"] = 9;
    profiles::CustomFtpRule& rule = f.AddRule("/out/", f.local + "*.bin", profiles::rmUpload);
    rule.dest_file_exists = action;
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(f.remote->Content("/out/f.bin"), kLong) << f.Log();
  }
}

// An overwriting upload of a file the server holds is sent under a new name beside it, which takes
// the file's name only once complete: yesterday's copy is replaced only by a complete copy of one
// version of the source. Attempts cut, or superseded (the source rewritten in place, or ending
// before its size, while it went), leave it in place when the attempts run out, and remove their
// own copy. Where the server will not rename over a file, the file is sent over it, as the user
// asked, and the server's answer decides: taken, the new copy stands alone; refused, the old copy
// stays. A file the server does not hold is written under its own name, and a copy that never
// completed does not stay there.
TEST(PerFileTransfer, UploadSentAgainNeverLeavesTheServerWithoutACompleteCopy) {
  enum Attempt { Whole, Rewritten, Shrank, Cut };
  enum Rename { RenamesOver, TakesAWriteOver, RefusesAWriteOver };
  struct Case {
    const char* name;
    bool exists;  // the server holds yesterday's copy
    std::vector<Attempt> attempts;
    Rename rename;
    const char* left;  // the server's file at the end: "" none, "y" yesterday's, "l" the source, "r" rewritten
  };
  const Case cases[] = {
      {"completes at once", true, {Whole}, RenamesOver, "l"},
      {"rewritten, then cut", true, {Rewritten, Cut}, RenamesOver, "y"},
      {"rewritten, then complete", true, {Rewritten, Whole}, RenamesOver, "r"},
      {"rewritten at every attempt", true, {Rewritten, Rewritten}, RenamesOver, "y"},
      {"cut at every attempt", true, {Cut, Cut}, RenamesOver, "y"},
      {"cut, then rewritten", true, {Cut, Rewritten}, RenamesOver, "y"},
      {"ended early while it went", true, {Shrank}, RenamesOver, "y"},
      {"complete, renaming over refused", true, {Whole}, TakesAWriteOver, "l"},
      {"complete, renaming over and writing over refused", true, {Whole}, RefusesAWriteOver, "y"},
      {"new file, completes at once", false, {Whole}, RenamesOver, "l"},
      {"new file, cut, then complete", false, {Cut, Whole}, RenamesOver, "l"},
      {"new file, rewritten at every attempt", false, {Rewritten, Rewritten}, RenamesOver, ""},
      {"new file, ended early", false, {Shrank}, RenamesOver, ""},
  };
  const std::string rewritten = "ABCDEF" + kLong.substr(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerFixture f;
    f.profile.relogin_count = static_cast<int32_t>(c.attempts.size()) - 1;
    testsupport::WriteFile(f.local + "f.bin", kLong);
    if (c.exists) {
      f.remote->AddFile("/out/f.bin", "yesterday's copy");
    } else {
      f.remote->AddFolder("/out");
    }
    f.remote->refuse_replacing = c.rename != RenamesOver;
    if (c.rename == RefusesAWriteOver) f.remote->fail_uploads["/out/f.bin"] = 1;
    size_t uploads = 0;
    f.remote->on_operation = [&](const std::string& op, const std::string& path) {
      if (op != "UploadFile" || uploads >= c.attempts.size()) return;
      switch (c.attempts[uploads++]) {
        case Whole: break;
        case Rewritten: {
          // Rewritten in place as the attempt reads it.
          const std::filesystem::path source = f.local + "f.bin";
          const auto before = std::filesystem::last_write_time(source);
          std::fstream(source, std::ios::in | std::ios::out | std::ios::binary) << "ABCDEF";
          std::filesystem::last_write_time(source, before + std::chrono::seconds(1));
          break;
        }
        case Shrank: {
          std::lock_guard<std::mutex> guard(f.remote->mutex);
          f.remote->shrunk_uploads = 1;
          break;
        }
        case Cut: {
          std::lock_guard<std::mutex> guard(f.remote->mutex);
          f.remote->cut_uploads[path] = 9;
          break;
        }
      }
    };
    // A refused destination is not answered with a temporary name: the overwrite goes beside it.
    f.AddRule("/out/", f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = false;
    const int32_t state = RunOnce(f);
    const std::string log = f.Log();
    const std::string left = c.left;
    EXPECT_EQ(uploads, c.attempts.size()) << log;
    EXPECT_EQ(state, left == "l" || left == "r" ? profiles::tsSuccess : profiles::tsFailed) << log;
    const std::string expected = left == "y" ? "yesterday's copy" : left == "l" ? kLong : rewritten;
    if (left.empty()) {
      EXPECT_FALSE(f.remote->Exists("/out/f.bin")) << log;
      EXPECT_EQ(f.remote->Paths(), (std::vector<std::string>{"/", "/out"})) << log;
    } else {
      EXPECT_EQ(f.remote->Content("/out/f.bin"), expected) << log;
      EXPECT_EQ(f.remote->Paths(), (std::vector<std::string>{"/", "/out", "/out/f.bin"})) << log;
    }
    // Each attempt went beside a file the server held, and to the file's own name otherwise.
    const std::vector<std::string> calls = f.remote->Calls();
    const auto staged = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("UploadFile /out/f.bin.quillbeck-");
    });
    EXPECT_EQ(staged, c.exists ? static_cast<long>(c.attempts.size()) : 0) << log;
    const bool changed = std::count(c.attempts.begin(), c.attempts.end(), Rewritten) +
                             std::count(c.attempts.begin(), c.attempts.end(), Shrank) >
                         0;
    const std::string kept_line = " [Error] Local file " + f.local + "f.bin changed while it was uploaded; " +
                                  (c.exists ? "the server's file /out/f.bin stays as it was before.\n"
                                            : "the server holds no complete copy of it.\n");
    EXPECT_EQ(Contains(log, kept_line), changed && left != "l" && left != "r") << log;
    EXPECT_EQ(Contains(log, " [Error] File /out/f.bin could not be written over.\n"), c.rename == RefusesAWriteOver)
        << log;
    EXPECT_EQ(Contains(log, " Removing the new copy that could not take its place: /out/f.bin.quillbeck-"),
              c.rename == RefusesAWriteOver)
        << log;
    // A staged copy that took its place or was removed leaves no record for a later run to clear.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(f.OwnFilesFolder(), ec) || ec) << f.OwnFilesFolder();
  }
}

// A new file whose first attempt was cut short (or went whole while its source changed), then sent
// whole by the next attempt, as a Stop or the service's stop lands with its last byte: the complete
// copy the last attempt wrote over the first one's is what the server keeps; nothing of the first
// attempt is left to remove.
TEST(PerFileTransfer, AStopAsTheLastAttemptEndsKeepsTheCopyItWrote) {
  enum First { Cut, Rewritten };
  const std::pair<First, const char*> cases[] = {{Cut, "cut short"}, {Rewritten, "rewritten as it went"}};
  for (const auto& [first, name] : cases) {
    for (const bool service : {false, true}) {
      SCOPED_TRACE(std::string(name) + (service ? ", the service's stop" : ", Stop"));
      WorkerFixture f;
      f.profile.relogin_count = 1;
      f.remote->AddFolder("/out");
      testsupport::WriteFile(f.local + "f.bin", kLong);
      f.AddRule("/out/", f.local + "*.bin", profiles::rmUpload);
      RecordLog records(f.channel);
      testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
      clock.SetAutoAdvance(true);
      TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
      size_t uploads = 0;
      f.remote->on_operation = [&](const std::string& op, const std::string& path) {
        if (op != "UploadFile") return;
        if (++uploads == 1) {
          if (first == Cut) {
            std::lock_guard<std::mutex> guard(f.remote->mutex);
            f.remote->cut_uploads[path] = 9;
          } else {
            const std::filesystem::path source = f.local + "f.bin";
            const auto before = std::filesystem::last_write_time(source);
            std::fstream(source, std::ios::in | std::ios::out | std::ios::binary) << "ABCDEF";
            std::filesystem::last_write_time(source, before + std::chrono::seconds(1));
          }
          return;
        }
        // The Stop lands as the last byte goes: the transfer itself completes.
        if (service) {
          worker.RequestStop();
        } else {
          worker.SetStateCommand(profiles::tsStopRequest);
        }
        static_cast<testsupport::FakeTransport&>(*WorkerTestAccess::Transport(worker)).aborted = false;
      };
      worker.SetRunNow(true);
      worker.Start();
      // The stopped run still writes its summary.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!Contains(f.Log(), " The Task #1 is done.") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      worker.StopThread();
      f.remote->on_operation = nullptr;
      const std::string log = f.Log();
      EXPECT_EQ(uploads, 2u) << log;
      ASSERT_TRUE(f.remote->Exists("/out/f.bin")) << log;
      EXPECT_EQ(f.remote->Content("/out/f.bin"), testsupport::ReadFile(f.local + "f.bin")) << log;
      EXPECT_FALSE(Contains(log, " Removing the incomplete copy on the server")) << log;
    }
  }
}

// An appending upload whose attempt broke while another writer made the server's file longer than
// the source: the restore attempt does not send the file from 0 over it; the file fails with its
// line and the server's file stays as the other writer left it.
TEST(PerFileTransfer, AppendingUploadNeverReplacesAServerFileThatGrewPastIt) {
  WorkerFixture f;
  f.profile.relogin_count = 3;
  testsupport::WriteFile(f.local + "f.bin", kLong);
  f.remote->AddFile("/out/f.bin", kLong.substr(0, 6));
  const std::string grown = kLong + " and what another writer added";
  f.remote->fail_uploads["/out/f.bin"] = 1;
  f.remote->on_operation = [&](const std::string& op, const std::string& path) {
    if (op == "UploadFile" && path == "/out/f.bin") f.remote->AddFile("/out/f.bin", grown);
  };
  profiles::CustomFtpRule& rule = f.AddRule("/out/", f.local + "*.bin", profiles::rmUpload);
  rule.dest_file_exists = profiles::deAppend;
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_EQ(f.remote->Content("/out/f.bin"), grown) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " [Error] Server file /out/f.bin is longer than the source now (" +
                                    std::to_string(grown.size()) + " of " + std::to_string(kLong.size()) +
                                    " bytes); it cannot be appended to and is kept as it is.\n"))
      << f.Log();
}

// ---------------------------------------------------------------------------------------------
// Remote times in time zones behind and ahead of UTC

// MDTM answers in UTC: the time stamped on a downloaded file is the server file's moment, and a
// synchronise rule does not take an older server copy for a newer one, behind and ahead of UTC.
TEST(PerFileTimes, MdtmTimesAreUtcInEveryZone) {
  for (const char* zone : {"QBB5", "QBA-9", "UTC0"}) {
    SCOPED_TRACE(zone);
    ZoneGuard guard(zone);
    {
      WorkerFixture f;
      f.profile.use_smart_compare = false;  // remote times by MDTM
      const platform::DateTime remote_time = platform::DateTime::Encode(2025, 1, 15, 8, 30, 0);
      f.remote->AddFile("/in/f.txt", "remote", remote_time);
      profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
      rule.smart_transfer_type = profiles::cmTimestamp;
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_TRUE(Contains(f.Log(), "MDTM") || !f.remote->Commands().empty());
      EXPECT_EQ(Mtime(f.local + "f.txt"), remote_time.ToTimeT()) << f.Log();
    }
    {
      // The local copy was edited an hour after the server copy: it is uploaded, not replaced.
      WorkerFixture f;
      f.profile.use_smart_compare = false;
      const platform::DateTime remote_time = platform::DateTime::Encode(2025, 1, 15, 8, 30, 0);
      f.remote->AddFile("/s/f.txt", "older remote", remote_time);
      testsupport::WriteFile(f.local + "f.txt", "newer local");
      SetMtime(f.local + "f.txt", remote_time.AddMilliseconds(3600 * 1000LL));
      f.AddRule("/s/*.txt", f.local, profiles::rmSynchronize);
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt"), "newer local") << f.Log();
      EXPECT_EQ(f.remote->Content("/s/f.txt"), "newer local") << f.Log();
    }
  }
}

// An MDTM reply's time: its digits as they stand (what zone they are in is the transport's to say).
TEST(PerFileTimes, MdtmReplyParsing) {
  const platform::DateTime expected = platform::DateTime::Encode(2024, 1, 31, 23, 59, 59);
  EXPECT_EQ(net::MdtmReplyTime("213 20240131235959"), expected);
  EXPECT_EQ(net::MdtmReplyTime("213 20240131235959.123"), expected);
  EXPECT_FALSE(net::MdtmReplyTime("213 20240131235960"));
  EXPECT_FALSE(net::MdtmReplyTime("550 20240131235959"));
  EXPECT_FALSE(net::MdtmReplyTime("213 2024013123595"));
  EXPECT_FALSE(net::MdtmReplyTime("213 20240230120000"));
}

// MD5 replies: the digest token is found after the code, compared without regard to case, and
// only in a positive reply.
TEST(PerFileCompare, Md5DigestFromReplies) {
  const std::string hex = "d41d8cd98f00b204e9800998ecf8427e";
  EXPECT_EQ(runner::Md5DigestFromReply("250 " + hex + " /pub/file"), hex);
  EXPECT_EQ(runner::Md5DigestFromReply("213 MD5 0-0 D41D8CD98F00B204E9800998ECF8427E \"/a b\""),
            "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(runner::Md5DigestFromReply("251 \"" + hex + "\""), hex);
  EXPECT_EQ(runner::Md5DigestFromReply("D41D8CD98F00B204E9800998ECF8427E"), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(runner::Md5DigestFromReply("500 " + hex), "");
  EXPECT_EQ(runner::Md5DigestFromReply("250 not-a-digest"), "");
  EXPECT_EQ(runner::Md5DigestFromReply(""), "");
}

// An empty local file has a digest and compares identical with an empty remote file.
TEST(PerFileCompare, EmptyFilesCompareIdenticalByMd5) {
  WorkerFixture f;
  f.remote->AddFile("/in/empty.txt", "");
  testsupport::WriteFile(f.local + "empty.txt", "");
  f.AddRule("/in/*.txt", f.local).smart_transfer_type = profiles::cmMd5;
  RunOnce(f);
  EXPECT_TRUE(Contains(f.Log(), " Compare files by MD5 hash: identical.\n")) << f.Log();
  for (const std::string& call : f.remote->Calls()) EXPECT_NE(call, "DownloadFile /in/empty.txt");
}

// ---------------------------------------------------------------------------------------------
// Backups, lock probes, the folder of an upload

// Two backups in the same second never replace each other; a download backs up the old copy
// and the new copy replaces the destination.
TEST(PerFileBackup, LocalBackupsNeverReplaceEachOther) {
  WorkerFixture f;
  testsupport::WriteFile(f.local + "f.txt", "first");
  f.remote->AddFile("/in/f.txt", "second");
  f.AddRule("/in/*.txt", f.local).dest_file_exists = profiles::deBackup;
  EXPECT_EQ(RunOnce(f, {}, false), profiles::tsSuccess) << f.Log();
  f.remote->AddFile("/in/f.txt", "third");
  EXPECT_EQ(RunOnce(f, {}, false), profiles::tsSuccess) << f.Log();  // the same clock second
  EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt"), "third");
  EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt.2026-03-02_10-00-00.bak"), "first");
  EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt.2026-03-02_10-00-00-1.bak"), "second");
}

// A download that does not replace the destination leaves no backup beside it: the backup is
// taken only as the new copy replaces the old one.
TEST(PerFileBackup, DownloadThatReplacesNothingLeavesNoBackup) {
  WorkerFixture f;
  testsupport::WriteFile(f.local + "f.txt", "old");
  f.remote->AddFile("/in/f.txt", "new");
  f.remote->fail_downloads["/in/f.txt"] = 10;
  f.AddRule("/in/*.txt", f.local).dest_file_exists = profiles::deBackup;
  EXPECT_EQ(RunOnce(f, {}, false), profiles::tsFailed) << f.Log();
  EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{"f.txt"}) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt"), "old");
}

// An upload whose existing remote copy cannot be backed up is not made; one that can is.
TEST(PerFileBackup, RemoteBackupFailureStopsTheOverwrite) {
  for (bool rename_fails : {false, true}) {
    SCOPED_TRACE(rename_fails ? "rename refused" : "rename done");
    WorkerFixture f;
    f.remote->AddFile("/out/f.txt", "old");
    testsupport::WriteFile(f.local + "f.txt", "new");
    if (rename_fails) f.remote->rename_results["/out/f.txt"] = 550;
    f.AddRule("/out/", f.local + "*.txt", profiles::rmUpload).dest_file_exists = profiles::deBackup;
    const int32_t state = RunOnce(f, {}, false);
    if (rename_fails) {
      EXPECT_EQ(state, profiles::tsFailed);
      EXPECT_EQ(f.remote->Content("/out/f.txt"), "old");
      EXPECT_TRUE(Contains(f.Log(), " [Error] Unable to backup file /out/f.txt\n")) << f.Log();
    } else {
      EXPECT_EQ(state, profiles::tsSuccess) << f.Log();
      EXPECT_EQ(f.remote->Content("/out/f.txt"), "new");
      EXPECT_EQ(f.remote->Content("/out/f.txt.2026-03-02_10-00-00.bak"), "old") << f.Log();
    }
  }
}

// The remote lock probe never renames onto an existing name, and checks its rename back.
TEST(PerFileLock, RemoteProbeIsCareful) {
  {
    // The probe name (path + 10 0 0 at 10:00:00) exists: that file is left alone.
    WorkerFixture f;
    f.remote->AddFile("/in/f.txt", "source");
    f.remote->AddFile("/in/f.txt1000", "someone else's");
    f.AddRule("/in/f.txt", f.local).check_source_is_locked = true;
    RunOnce(f, {}, false);
    EXPECT_EQ(f.remote->Content("/in/f.txt1000"), "someone else's");
    EXPECT_EQ(testsupport::ReadFile(f.local + "f.txt"), "source") << f.Log();
  }
  {
    // The rename back fails: the file is not downloaded and the log says where it is.
    WorkerFixture f;
    f.remote->AddFile("/in/f.txt", "source");
    f.remote->rename_results["/in/f.txt1000"] = 550;
    f.AddRule("/in/*.txt", f.local).check_source_is_locked = true;
    RunOnce(f, {}, false);
    EXPECT_FALSE(std::filesystem::exists(f.local + "f.txt"));
    EXPECT_TRUE(Contains(f.Log(), " [Error] Unable to rename /in/f.txt1000 back to /in/f.txt\n")) << f.Log();
  }
  {
    // A probe that succeeds leaves the file under its own name.
    WorkerFixture f;
    f.remote->AddFile("/in/f.txt", "source");
    f.AddRule("/in/*.txt", f.local).check_source_is_locked = true;
    EXPECT_EQ(RunOnce(f, {}, false), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(f.remote->Content("/in/f.txt"), "source");
    EXPECT_FALSE(f.remote->Exists("/in/f.txt1000"));
  }
}

// A refused change of folder before STOR fails the attempt: nothing lands in another folder.
TEST(PerFileTransfer, FailedCwdBeforeStorUploadsNothing) {
  WorkerFixture f;
  f.profile.cwd_before_stor = true;
  f.remote->AddFolder("/out");
  f.remote->refuse_folders.insert("/out");
  testsupport::WriteFile(f.local + "f.txt", "data");
  f.AddRule("/out/", f.local + "*.txt", profiles::rmUpload);
  EXPECT_EQ(RunOnce(f), profiles::tsFailed);
  EXPECT_EQ(f.remote->Paths(), (std::vector<std::string>{"/", "/out"})) << f.Log();
}

// Source-date variables name a folder that is made before the download; the temporary name of a
// locked destination takes its extension from the file name alone.
TEST(PerFileTransfer, DateFolderIsMadeAndTemporaryNamesKeepTheirFolder) {
  WorkerFixture f;
  f.remote->AddFile("/in/f.txt", "dated", platform::DateTime::Encode(2024, 7, 9, 10, 0, 0));
  f.AddRule("/in/*.txt", f.local + "%s_yyyy%-%s_mm%/");
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "2024-07/f.txt"), "dated") << f.Log();

  WorkerFixture g;
  g.profile.relogin_count = 1;
  std::filesystem::create_directories(g.local + "old.files");
  g.remote->AddFile("/in/readme", "fresh");
  testsupport::WriteFile(g.local + "old.files/readme", "in use");
  HeldLock lock(g.local + "old.files/readme", true);
  g.AddRule("/in/readme", g.local + "old.files/");
  // The clock moves only with the one restore pause (3 s).
  EXPECT_EQ(RunOnce(g), profiles::tsSuccess) << g.Log();
  EXPECT_EQ(testsupport::ReadFile(g.local + "old.files/readme"), "in use");
  // "readme" + "." + stamp, with no extension taken from the folder name "old.files".
  const std::vector<std::string> names = FolderNames(g.local + "old.files");
  ASSERT_EQ(names.size(), 2u) << g.Log();
  EXPECT_EQ(names[0], "readme");
  EXPECT_EQ(names[1].rfind("readme.2026-03-02_", 0), 0u) << names[1];
  EXPECT_EQ(names[1].size(), std::string("readme.2026-03-02_10-00-00").size()) << names[1];
  EXPECT_EQ(testsupport::ReadFile(g.local + "old.files/" + names[1]), "fresh") << g.Log();
}

// ---------------------------------------------------------------------------------------------
// Bandwidth

namespace {

// A transfer loop reduced to its progress calls, one per chunk, on a clock that only the
// bandwidth limit's sleeps move: `slept` is the time the limit made the transfer wait.
class ChunkFeeder : public TBaseTransport {
 public:
  void Transfer(int64_t size, int64_t chunk) {
    for (int64_t done = chunk; done <= size; done += chunk) ReportProgress(0, done);
  }
  std::chrono::steady_clock::duration slept{};

 protected:
  std::chrono::steady_clock::time_point SteadyNow() const override { return start_ + slept; }
  void RateSleep(std::chrono::steady_clock::duration duration) override { slept += duration; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

}  // namespace

// The announced limit is kept: the 368 KB after the first chunk at 256 KB/s wait 1.4375 s in
// all; an abort ends the wait; without a limit nothing waits.
TEST(PerFileBandwidth, TransfersKeepToTheLimit) {
  ChunkFeeder t;
  t.transfer_size = 384 * 1024;
  t.rate_limit = 256 * 1024;
  t.Transfer(384 * 1024, 16 * 1024);
  EXPECT_EQ(t.slept, std::chrono::microseconds(1437500));

  t.slept = {};
  bool cancelled = true;
  t.rate_wait_cancelled = [&] { return cancelled; };
  t.Transfer(384 * 1024, 16 * 1024);
  EXPECT_EQ(t.slept, std::chrono::steady_clock::duration::zero());

  t.rate_wait_cancelled = nullptr;
  t.rate_limit = 0;
  t.Transfer(64 * 1024 * 1024, 16 * 1024);
  EXPECT_EQ(t.slept, std::chrono::steady_clock::duration::zero());
}

// Restore attempts keep the transfer type chosen for the file (text by its extension here).
TEST(PerFileTransfer, RetriesKeepTheFilesTransferType) {
  TzeFTPClientThread::SetExtensionList({"txt"});
  WorkerFixture f;
  f.profile.relogin_count = 2;
  f.remote->AddFile("/in/notes.txt", "line one\nline two\n");
  f.remote->cut_downloads["/in/notes.txt"] = 4;
  f.AddRule("/in/*.txt", f.local);
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  TzeFTPClientThread::SetExtensionList({});
  EXPECT_EQ(testsupport::ReadFile(f.local + "notes.txt"), "line one\nline two\n");
  // The type set last before each download of the file.
  std::vector<std::string> types;
  std::string last;
  for (const std::string& call : f.remote->Calls()) {
    if (call == "TYPE A" || call == "TYPE I") last = call;
    if (call == "DownloadFile /in/notes.txt") types.push_back(last);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"TYPE A", "TYPE A"})) << f.Log();
}

// MDTM is an FTP command: an SFTP profile never sends it (it would run in the server's shell).
TEST(PerFileTimes, NoMdtmOverSftp) {
  WorkerFixture f;
  f.profile.protocol_type = profiles::ptSftp;
  f.profile.use_smart_compare = false;
  f.remote->AddFile("/in/a.txt", "a");
  f.AddRule("/in/*.txt", f.local).smart_transfer_type = profiles::cmTimestamp;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_EQ(testsupport::ReadFile(f.local + "a.txt"), "a");
  EXPECT_TRUE(f.remote->Commands().empty()) << f.Log();
}

// ---------------------------------------------------------------------------------------------
// The desktop program's build

namespace {

struct ExplorerRecorder : WorkerOutput {
  std::vector<std::string> events;
  void TransferStarting(const std::string& source, const std::string& destination) override {
    events.push_back("start " + source + " " + destination);
  }
  void RefreshExplorer(bool local_side) override { events.push_back(local_side ? "refresh local" : "refresh remote"); }
  void EditRemoteFile(const profiles::CustomRuleInfo& info, bool complete) override {
    events.push_back(std::string(complete ? "edit " : "edit (incomplete) ") + info.remote_file_name + " " +
                     info.local_file_name);
  }
};

std::vector<std::string> RunExplorerTransfer(WorkerFixture& f, const profiles::CustomFtpRule& rule, bool edit) {
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 6, 1, 9, 0, 0));
  clock.SetAutoAdvance(true);
  ExplorerRecorder hooks;
  TzeFTPClientThread runner(f.profile, hooks, clock, f.transports);
  WorkerTestAccess::Profile(runner).rules.push_back(rule);
  WorkerTestAccess::Profile(runner).server_rule_cout = 1;
  runner.SetEditMode(edit);
  runner.Start();
  testsupport::WaitUntil([&] { return !runner.Running(); });
  EXPECT_FALSE(runner.Running());
  return hooks.events;
}

}  // namespace

// An explorer download refreshes the local side; in edit mode it hands the file back instead,
// also when it failed, saying whether it completed; an upload refreshes the remote side.
TEST(PerFileDesktop, ExplorerIsToldAfterEachTransfer) {
  WorkerFixture f;
  f.remote->AddFile("/pub/x.bin", "xyz");
  f.remote->AddFile("/pub/bad.bin", "never");
  f.remote->fail_downloads["/pub/bad.bin"] = 100;
  profiles::CustomFtpRule rule;
  rule.rule_state = true;
  rule.ftp_server_files = "/pub/x.bin";
  rule.local_host_files = f.local + "x.bin";
  EXPECT_EQ(RunExplorerTransfer(f, rule, false),
            (std::vector<std::string>{"start /pub/x.bin " + f.local + "x.bin", "refresh local"}));
  rule.ftp_server_files = "/pub/bad.bin";
  rule.local_host_files = f.local + "bad.bin";
  EXPECT_EQ(RunExplorerTransfer(f, rule, true),
            (std::vector<std::string>{"start /pub/bad.bin " + f.local + "bad.bin",
                                      "edit (incomplete) /pub/bad.bin " + f.local + "bad.bin"}));
  rule.ftp_server_files = "/pub/x.bin";
  rule.local_host_files = f.local + "x.bin";
  EXPECT_EQ(RunExplorerTransfer(f, rule, true), (std::vector<std::string>{"start /pub/x.bin " + f.local + "x.bin",
                                                                          "edit /pub/x.bin " + f.local + "x.bin"}));
  testsupport::WriteFile(f.local + "up.bin", "up");
  rule.rule_mode = profiles::rmUpload;
  rule.ftp_server_files = "/pub/";
  rule.local_host_files = f.local + "up.bin";
  EXPECT_EQ(RunExplorerTransfer(f, rule, false),
            (std::vector<std::string>{"start " + f.local + "up.bin /pub/up.bin", "refresh remote"}));
  EXPECT_EQ(f.remote->Content("/pub/up.bin"), "up");
}

// Two files whose names differ only in case meet on one destination once the rule converts
// names to lower case: the second is left out, so that neither is overwritten by the other and
// lost with its deleted source.
TEST(PerFileDeletion, NamesMeetingAfterCaseConversionAreNotBothMoved) {
  for (int32_t mode : {profiles::rmDownload, profiles::rmUpload}) {
    for (bool no_compare : {false, true}) {
      const bool download = mode == profiles::rmDownload;
      SCOPED_TRACE(std::string(download ? "download" : "upload") + (no_compare ? " without size check" : ""));
      WorkerFixture f;
      f.remote->AddFolder("/s");
      const std::map<std::string, std::string> sources = {{"A.txt", "first"}, {"a.txt", "other"}};
      for (const auto& [name, content] : sources) {
        if (download)
          f.remote->AddFile("/s/" + name, content);
        else
          testsupport::WriteFile(f.local + name, content);
      }
      profiles::CustomFtpRule& rule =
          download ? f.AddRule("/s/*.txt", f.local) : f.AddRule("/s/", f.local + "*.txt", profiles::rmUpload);
      rule.to_lower = true;
      rule.del_after_upload = true;
      rule.no_compare_before_delete_source = no_compare;
      RunOnce(f);
      // Every source's bytes are still somewhere: at the source or at the destination.
      const std::string moved = download ? testsupport::ReadFile(f.local + "a.txt") : f.remote->Content("/s/a.txt");
      for (const auto& [name, content] : sources) {
        const bool kept = download ? f.remote->Exists("/s/" + name) : std::filesystem::exists(f.local + name);
        EXPECT_TRUE(kept || moved == content) << name << "\n" << f.Log();
      }
    }
  }
}

// A synchronisation that makes the server like the local side, with deletion, whose local
// folder is missing (a drive not mounted, a mistyped path) deletes nothing on the server: the
// rule fails instead. A missing subfolder is another matter: its parent shows it is absent.
TEST(PerFileDeletion, MirrorOfAMissingLocalFolderDeletesNothing) {
  WorkerFixture f;
  f.remote->AddFile("/s/f.txt", "server copy");
  f.remote->AddFile("/s/sub/g.txt", "server copy");
  testsupport::WriteFile(f.local + "root/keep.txt", "local copy");
  for (const std::string& local_root : {f.local + "missing/", f.local + "root/"}) {
    SCOPED_TRACE(local_root);
    f.profile.rules.clear();
    profiles::CustomFtpRule& rule = f.AddRule("/s/", local_root, profiles::rmSynchronize);
    rule.SynchronizationType = profiles::stMirrorLocal;
    rule.SynchronizationDelete = true;
    rule.sync_subfolder_level = 1;
    const bool missing = local_root == f.local + "missing/";
    EXPECT_EQ(RunOnce(f), missing ? profiles::tsFailed : profiles::tsSuccess) << f.Log();
    EXPECT_EQ(f.remote->Exists("/s/f.txt"), missing) << f.Log();
    EXPECT_EQ(f.remote->Exists("/s/sub/g.txt"), missing) << f.Log();
    if (!missing) {
      EXPECT_EQ(f.remote->Content("/s/keep.txt"), "local copy") << f.Log();
    }
  }
}

// A synchronisation never deletes the local copy of a file it sent, even where the rule carries
// the flag that deletes an upload's sources (kept from the rule's time as an upload, or imported):
// in a mirror from the local side the next run would take the file for one the local side lacks,
// and delete the server's copy too.
TEST(PerFileDeletion, SynchronisationKeepsTheSourcesItSent) {
  for (const int32_t type : {profiles::stMirrorLocal, profiles::stMirrorBoth}) {
    SCOPED_TRACE(type);
    WorkerFixture f;
    f.remote->AddFile("/s/both.txt", "both");
    testsupport::WriteFile(f.local + "root/both.txt", "both");
    testsupport::WriteFile(f.local + "root/new.txt", "only copy");
    profiles::CustomFtpRule& rule = f.AddRule("/s/", f.local + "root/", profiles::rmSynchronize);
    rule.SynchronizationType = type;
    rule.SynchronizationDelete = true;
    rule.del_after_upload = true;
    for (int run = 1; run <= 2; ++run) {
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      EXPECT_EQ(f.remote->Content("/s/new.txt"), "only copy") << "run " << run << "\n" << f.Log();
      EXPECT_TRUE(std::filesystem::exists(f.local + "root/new.txt")) << "run " << run << "\n" << f.Log();
    }
  }
}

// An upload whose fresh listing after the queue could not be read keeps its source's time: the
// server's time of the new copy is not known, and the time the server's old copy had is not it.
TEST(PerFileTimes, UploadedSourceKeepsItsTimeWithoutAFreshListing) {
  WorkerFixture f;
  f.profile.use_smart_compare = true;
  f.remote->AddFile("/out/f.txt", "old bytes!", platform::DateTime::Encode(2024, 1, 1, 12));
  testsupport::WriteFile(f.local + "f.txt", "new bytes!");
  const platform::DateTime local_time = platform::DateTime::Encode(2025, 6, 1, 12);
  SetMtime(f.local + "f.txt", local_time);
  f.AddRule("/out/", f.local + "*.txt", profiles::rmUpload).smart_transfer_type = profiles::cmTimestamp;
  f.remote->on_operation = [remote = f.remote.get()](const std::string& op, const std::string&) {
    if (op != "UploadFile") return;
    std::lock_guard<std::mutex> guard(remote->mutex);
    remote->fail_listings["/out"] = 100;
  };
  RunOnce(f);
  EXPECT_EQ(f.remote->Content("/out/f.txt"), "new bytes!") << f.Log();
  EXPECT_EQ(Mtime(f.local + "f.txt"), local_time.ToTimeT()) << f.Log();
}

// A file whose local folder cannot be made is a failed file: the rule says so, for a download
// and for a synchronisation that would fetch it.
TEST(PerFileDeletion, FolderThatCannotBeMadeFailsTheFile) {
  for (int32_t mode : {profiles::rmDownload, profiles::rmSynchronize}) {
    SCOPED_TRACE(mode == profiles::rmDownload ? "download" : "synchronise");
    WorkerFixture f;
    f.remote->AddFile("/in/f.txt", kPayload);
    testsupport::WriteFile(f.local + "blocker", "x");
    f.AddRule(mode == profiles::rmDownload ? "/in/*.txt" : "/in/", f.local + "blocker/sub/", mode);
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    EXPECT_TRUE(Contains(f.Log(), "Processed 1 file(s) Failed: 1 file(s), Success: 0 file(s).")) << f.Log();
    EXPECT_TRUE(f.remote->Exists("/in/f.txt"));
  }
}

// A local link whose target is gone (a drive not mounted) does not prove that the file is gone:
// a synchronisation mirroring the local side keeps the server's copy, while a file beside the
// link is mirrored as any (so the folder is not empty, and only the link's own handling is tried).
TEST(PerFileDeletion, DanglingLocalLinkDeletesNothingOnTheServer) {
  WorkerFixture f;
  f.remote->AddFile("/s/f.txt", "server copy");
  f.remote->AddFile("/s/gone.txt", "deleted locally");
  std::filesystem::create_symlink(f.dir.path() / "unmounted" / "f.txt", f.local + "f.txt");
  testsupport::WriteFile(f.local + "beside.txt", "beside the link");
  profiles::CustomFtpRule& rule = f.AddRule("/s/", f.local, profiles::rmSynchronize);
  rule.SynchronizationType = profiles::stMirrorLocal;
  rule.SynchronizationDelete = true;
  RunOnce(f);
  EXPECT_EQ(f.remote->Content("/s/f.txt"), "server copy") << f.Log();
  EXPECT_EQ(f.remote->Content("/s/beside.txt"), "beside the link") << f.Log();
  EXPECT_FALSE(f.remote->Exists("/s/gone.txt")) << f.Log();
}

// An upload that never completes leaves no cut copy on the server: a server-side reader would
// take it for the file, and a synchronisation would take its fresh time for a newer copy and
// fetch it over the whole local file. Only a copy that this run's own STOR wrote is removed: not
// when every attempt was refused before writing, nor when another writer changed the file since.
// A copy the server held was never written over: the cut copies went beside it.
TEST(PerFileTransfer, FailedUploadRemovesOnlyTheCutCopyItWrote) {
  enum class Attempts { CutAfterFiveBytes, RefusedBeforeWriting };
  enum class OtherWriter { None, CreatesTheFile, GrowsTheCutCopy };
  struct Case {
    const char* name;
    bool existed;
    Attempts attempts;
    OtherWriter other;
    const char* expected;  // the server's file afterwards; nullptr: gone
  } cases[] = {
      {"new on the server, cut", false, Attempts::CutAfterFiveBytes, OtherWriter::None, nullptr},
      {"server copy existed, cut", true, Attempts::CutAfterFiveBytes, OtherWriter::None, "an older copy"},
      {"server copy existed, refused before writing", true, Attempts::RefusedBeforeWriting, OtherWriter::None,
       "an older copy"},
      {"new, refused before writing, another writer made it", false, Attempts::RefusedBeforeWriting,
       OtherWriter::CreatesTheFile, "another writer's file"},
      {"cut, then another writer grows it", false, Attempts::CutAfterFiveBytes, OtherWriter::GrowsTheCutCopy,
       "01234 and more from another writer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerFixture f;
    f.remote->AddFolder("/out");
    if (c.existed) f.remote->AddFile("/out/f.bin", "an older copy");
    testsupport::WriteFile(f.local + "f.bin", kLong);
    int uploads = 0;
    f.remote->on_operation = [remote = f.remote.get(), &c, &uploads](const std::string& op, const std::string& path) {
      std::lock_guard<std::mutex> guard(remote->mutex);
      if (op == "UploadFile") {
        ++uploads;
        if (c.attempts == Attempts::CutAfterFiveBytes)
          remote->cut_uploads[path] = 5;  // every attempt breaks after 5 bytes
        else
          remote->fail_uploads[path] = 1;
        if (c.other == OtherWriter::CreatesTheFile) remote->nodes["/out/f.bin"].content = "another writer's file";
      } else if (op == "ListDirectory" && uploads > 0 && c.other == OtherWriter::GrowsTheCutCopy) {
        remote->nodes["/out/f.bin"].content = "01234 and more from another writer";
      }
    };
    f.profile.relogin_count = 1;
    f.AddRule("/out/", f.local + "*.bin", profiles::rmUpload).use_temp_destination_file = false;
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    EXPECT_EQ(f.remote->Exists("/out/f.bin"), c.expected != nullptr) << f.Log();
    if (c.expected) {
      EXPECT_EQ(f.remote->Content("/out/f.bin"), c.expected);
    }
    EXPECT_EQ(f.remote->Paths().size(), c.expected ? 3u : 2u) << f.Log();  // "/", "/out" and the file
    EXPECT_EQ(testsupport::ReadFile(f.local + "f.bin"), kLong);
  }
}

// Appending to a destination that already holds as many bytes as the source or more has nothing
// to append: the destination keeps every byte, the reason is logged, and the file is not counted
// as moved. Both directions, binary and text.
TEST(PerFileTransfer, AppendKeepsADestinationAsLongAsTheSourceOrLonger) {
  TzeFTPClientThread::SetExtensionList({"txt"});
  for (const std::string name : {"f.bin", "f.txt"}) {
    for (bool download : {true, false}) {
      for (const std::string destination : {kLong, kLong + "-and-a-longer-tail"}) {
        SCOPED_TRACE(name + (download ? " download, " : " upload, ") +
                     (destination.size() == kLong.size() ? "as long" : "longer"));
        WorkerFixture f;
        const std::string source(kLong.size(), 'S');
        if (download) {
          f.remote->AddFile("/in/" + name, source);
          testsupport::WriteFile(f.local + name, destination);
          f.AddRule("/in/" + name, f.local).dest_file_exists = profiles::deAppend;
        } else {
          testsupport::WriteFile(f.local + name, source);
          f.remote->AddFile("/out/" + name, destination);
          f.AddRule("/out/", f.local + name, profiles::rmUpload).dest_file_exists = profiles::deAppend;
        }
        RunOnce(f);
        EXPECT_EQ(download ? testsupport::ReadFile(f.local + name) : f.remote->Content("/out/" + name), destination)
            << f.Log();
        EXPECT_EQ(FolderNames(f.local), std::vector<std::string>{name});
        EXPECT_TRUE(Contains(f.Log(), "nothing to append, it is kept as it is.")) << f.Log();
        EXPECT_TRUE(Contains(f.Log(), "Processed 0 file(s)")) << f.Log();
      }
    }
  }
  TzeFTPClientThread::SetExtensionList({});
}

TEST(PerFileDeletion, NamesDifferingOnlyInCaseKeepTheirSources) {
  for (int32_t mode : {profiles::rmDownload, profiles::rmUpload}) {
    for (bool no_compare : {false, true}) {
      const bool download = mode == profiles::rmDownload;
      SCOPED_TRACE(std::string(download ? "download" : "upload") + (no_compare ? " without size check" : ""));
      WorkerFixture f;
      f.remote->AddFolder("/s");
      for (const std::string name : {"A.txt", "a.txt", "b.txt"}) {
        if (download)
          f.remote->AddFile("/s/" + name, "bytes");
        else
          testsupport::WriteFile(f.local + name, "bytes");
      }
      profiles::CustomFtpRule& rule =
          download ? f.AddRule("/s/*.txt", f.local) : f.AddRule("/s/", f.local + "*.txt", profiles::rmUpload);
      rule.del_after_upload = true;
      rule.no_compare_before_delete_source = no_compare;
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      for (const std::string name : {"A.txt", "a.txt", "b.txt"}) {
        const bool kept = download ? f.remote->Exists("/s/" + name) : std::filesystem::exists(f.local + name);
        EXPECT_EQ(kept, name != "b.txt") << name << "\n" << f.Log();
      }
    }
  }
}

// A local subfolder that is a link whose target is gone (a drive not mounted) is not an absent
// folder: a synchronisation mirroring the local side keeps the server's files in it.
TEST(PerFileDeletion, DanglingLocalFolderLinkDeletesNothingOnTheServer) {
  WorkerFixture f;
  f.remote->AddFile("/s/sub/g.txt", "server copy");
  std::filesystem::create_symlink(f.dir.path() / "unmounted", f.local + "sub");
  profiles::CustomFtpRule& rule = f.AddRule("/s/", f.local, profiles::rmSynchronize);
  rule.SynchronizationType = profiles::stMirrorLocal;
  rule.SynchronizationDelete = true;
  rule.sync_subfolder_level = 1;
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_TRUE(f.remote->Exists("/s/sub/g.txt")) << f.Log();
}

// A file first counted as moved whose later step raises an error counts once, as failed: the
// counters, the entry and %result% all say so.
TEST(PerFileCounting, ErrorAfterASuccessCountsTheFileOnceAsFailed) {
  WorkerFixture f;
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  WorkerTestAccess::Transport(worker) = std::make_unique<testsupport::FakeTransport>(f.remote);
  tTransferQueueItem item;
  item.TransferMode = 0;
  RuleRun run;
  run.file.item = &item;
  worker.CountFile(run);
  ASSERT_EQ(run.files_succeeded, 1);
  worker.CountFileFailedAfterError(run);
  worker.CountFileFailedAfterError(run);
  worker.RecordFileOutcome(run);
  EXPECT_EQ(run.files_processed, 1);
  EXPECT_EQ(run.files_succeeded, 0);
  EXPECT_EQ(run.files_failed, 1);
  EXPECT_FALSE(item.Transferred);
  EXPECT_EQ(WorkerTestAccess::Variables(worker).Value("result"), "Failed!");
  WorkerTestAccess::Transport(worker).reset();
}

// A mirror changes nothing on the side it mirrors from: no folder is made there for a folder that
// only the mirrored side has (with or without deletion).
TEST(PerFileDeletion, MirrorMakesNoFolderOnItsSource) {
  for (const bool delete_files : {false, true}) {
    for (const int32_t type : {profiles::stMirrorRemote, profiles::stMirrorLocal}) {
      const bool to_local = type == profiles::stMirrorRemote;
      SCOPED_TRACE(std::string(to_local ? "server to local" : "local to server") + (delete_files ? ", deleting" : ""));
      WorkerFixture f;
      f.remote->AddFile("/s/kept.txt", "server", platform::DateTime::Encode(2023, 1, 2));
      testsupport::WriteFile(f.local + "kept.txt", "local");
      if (to_local) {
        std::filesystem::create_directories(f.local + "mine");
        testsupport::WriteFile(f.local + "mine/x.txt", "local only");
      } else {
        f.remote->AddFile("/s/theirs/y.txt", "server only");
      }
      profiles::CustomFtpRule& rule = f.AddRule("/s/", f.local, profiles::rmSynchronize);
      rule.SynchronizationType = type;
      rule.SynchronizationDelete = delete_files;
      rule.sync_subfolder_level = 1;
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      if (to_local) {
        EXPECT_FALSE(f.remote->Exists("/s/mine")) << f.Log();
        EXPECT_EQ(std::filesystem::exists(f.local + "mine/x.txt"), !delete_files) << f.Log();
      } else {
        EXPECT_FALSE(std::filesystem::exists(f.local + "theirs")) << f.Log();
        EXPECT_EQ(f.remote->Exists("/s/theirs/y.txt"), !delete_files) << f.Log();
      }
    }
  }
}

// A session lost on one file (a local disk-full error closes it) fails the files after it too:
// each of them has a line that names it.
TEST(PerFileCounting, EachFileFailedWithoutASessionIsNamed) {
  for (const int32_t mode : {profiles::rmDownload, profiles::rmUpload}) {
    SCOPED_TRACE(mode == profiles::rmDownload ? "download" : "upload");
    WorkerFixture f;
    f.remote->AddFolder("/s");
    for (const std::string name : {"a.txt", "b.txt", "c.txt"}) {
      if (mode == profiles::rmDownload)
        f.remote->AddFile("/s/" + name, "server " + name);
      else
        testsupport::WriteFile(f.local + name, "local " + name);
    }
    f.remote->drop_connection_on_failure = true;
    (mode == profiles::rmDownload ? f.remote->fail_downloads : f.remote->fail_uploads)["/s/a.txt"] = 1;
    if (mode == profiles::rmDownload)
      f.AddRule("/s/*.txt", f.local);
    else
      f.AddRule("/s/", f.local + "*.txt", profiles::rmUpload);
    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    const std::string log = f.Log();
    EXPECT_TRUE(Contains(log, "Failed: 3 file(s)")) << log;
    for (const std::string name : {"b.txt", "c.txt"}) {
      const std::string path = mode == profiles::rmDownload ? "/s/" + name : f.local + name;
      EXPECT_TRUE(Contains(log, " [Error] File " + path + " not ")) << log;
    }
  }
}
