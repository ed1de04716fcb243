// Server times in a zone the profile may not name, against vsftpd, which lists in UTC (its
// default), with MDTM and with MDTM refused, from machines in other zones: listed times are read
// in the zone the profile names, else at the offset learned from one file's MDTM time; a listed
// time that still cannot tell which copy is newer (a day only, or a zone unknown) is asked of the
// server for that file alone, and what stays undecided is skipped with one line for the rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "engine/runner/tests/PerFileSupport.h"
#include "engine/transports/FTPTransport.h"
#include "tests/support/FtpServers.h"

using namespace perfiletest;

namespace {

std::unique_ptr<testsupport::VsftpdServer> StartVsftpd(bool mdtm) {
  testsupport::FtpOptions options;
  options.refuseMdtm = !mdtm;
  return testsupport::VsftpdServer::Start(options);
}

void SetFileTime(const std::filesystem::path& path, time_t time) {
  const timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void UseServer(WorkerFixture& f, const testsupport::FtpServer& server) {
  UseRealServer(f, profiles::ptFtp, server.port(), server.user(), server.password());
  f.profile.use_smart_compare = true;  // the listing's times; MDTM only where they cannot tell
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A file on both sides with each copy's time, and what a two-way sync does with it: 'D'
// downloaded, 'U' uploaded, 's' skipped (left as it is on both sides).
struct SyncedFile {
  const char* name;
  time_t server, local;
};

// Puts the files on the server (in `folder`) and beside f.local, and adds a two-way rule for them
// that keeps file times.
void PrepareSync(WorkerFixture& f, const testsupport::FtpServer& server, const std::string& folder,
                 const std::vector<SyncedFile>& files) {
  for (const SyncedFile& file : files) {
    server.PutFile(folder + "/" + file.name, "server");
    SetFileTime(server.root() / folder / file.name, file.server);
    testsupport::WriteFile(f.local + file.name, "local");
    SetFileTime(f.local + file.name, file.local);
  }
  profiles::CustomFtpRule& rule = f.AddRule("/" + folder + "/", f.local, profiles::rmSynchronize);
  rule.SynchronizationType = profiles::stMirrorBoth;
  rule.smart_transfer_type = profiles::cmTimestamp;
}

void ExpectSynced(const WorkerFixture& f, const testsupport::FtpServer& server, const std::string& folder,
                  const std::vector<SyncedFile>& files, const std::string& decisions) {
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(testsupport::ReadFile(server.root() / folder / files[i].name), decisions[i] == 'U' ? "local" : "server")
        << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.local + files[i].name), decisions[i] == 'D' ? "server" : "local") << f.Log();
  }
}

}  // namespace

// From a machine in Moscow (UTC+3 all year), vsftpd's UTC listing times are read in the zone the
// profile names, as it names it; else at the offset learned from one file's MDTM time, said in the
// log; a server that gives no MDTM time leaves them as listed, in a zone not known.
TEST(ServerZones, ListedTimesAreReadInTheServersZone) {
  ZoneGuard moscow("Europe/Moscow");
  auto with_mdtm = StartVsftpd(true);
  auto without_mdtm = StartVsftpd(false);
  const time_t file_time = (std::time(nullptr) - 3 * 86400) / 60 * 60;  // listed with its time of day
  for (const auto* server : {with_mdtm.get(), without_mdtm.get()}) {
    server->PutFile("z/f.txt", "x");
    SetFileTime(server->root() / "z/f.txt", file_time);
  }
  const struct {
    const char* what;
    bool mdtm;
    bool named;
    int32_t zone;
    time_t expected;  // the moment the listed time is taken for
    bool zone_known;
    const char* line;  // of the transport's log
  } cases[] = {
      {"none named, learned", true, false, 0, file_time, true,
       " The server lists file times in UTC+00:00 (learned from the MDTM time of /z/f.txt)."},
      {"none named, no MDTM", false, false, 0, file_time - 3 * 3600, false,
       " The server gave no MDTM time for /z/f.txt: its listing times are in a zone the profile does not name."},
      {"UTC named", false, true, 0, file_time, true, nullptr},
      {"a zone named is used as it is", true, true, 2, file_time - 2 * 3600, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    profiles::CustomFtpServer profile;
    const testsupport::FtpServer& server = c.mdtm ? *with_mdtm : *without_mdtm;
    profile.server_ip = "127.0.0.1";
    profile.server_port = server.port();
    profile.server_user_name = server.user();
    profile.server_user_password = server.password();
    profile.server_time_zone = c.zone;
    profile.server_time_zone_named = c.named;
    testsupport::TempDir data("quilzone");
    TFTPTransport t(false);
    t.data_folder = data.path().string() + "/";
    std::string log;
    t.on_log = [&](int32_t, const std::string& line) { log += line + "\n"; };
    t.ApplyServerSettings(&profile);
    ASSERT_TRUE(t.Connect()) << log;
    ASSERT_EQ(t.ChangeDirectory("/z"), 1) << log;
    ASSERT_TRUE(t.ListDirectory("", "LIST -la", false)) << log;
    ASSERT_EQ(t.GetListingCount(), 1) << log;
    EXPECT_EQ(t.ListingItemTime(0).ToTimeT(), c.expected) << log;
    EXPECT_EQ(t.ListingItemZoneUnknown(0), !c.zone_known) << log;
    EXPECT_TRUE(!c.line || Contains(log, std::string(c.line) + "\n")) << log;
    EXPECT_FALSE(c.named && Contains(log, " => MDTM ")) << log;  // a zone named is not asked
    t.Disconnect();
  }
}

// The fault seen: from Moscow, a server copy 2 h newer than the local one was taken for an hour
// older (its UTC listing time read as Moscow's) and uploaded over. With MDTM the offset is learned
// with one question, and the listing's times serve every file; without it and with no zone named,
// copies hours apart are skipped with the rule's line, which names the remedy; with UTC named they
// are compared as they are. Copies days apart are moved the right way in every case.
TEST(ServerZones, TwoWaySyncFromAnotherZone) {
  ZoneGuard moscow("Europe/Moscow");
  auto with_mdtm = StartVsftpd(true);
  auto without_mdtm = StartVsftpd(false);
  const time_t t0 = (std::time(nullptr) - 3 * 86400) / 60 * 60;  // listed with its time of day
  const std::vector<SyncedFile> files = {{"server-newer.txt", t0 + 7200, t0},
                                         {"local-newer.txt", t0, t0 + 7200},
                                         {"server-days-newer.txt", t0, t0 - 2 * 86400}};
  const struct {
    const char* what;
    bool mdtm;
    bool utc_named;
    const char* decisions;
    int questions;  // MDTM commands: once for the zone, once for each file whose listed time cannot tell
  } cases[] = {{"MDTM, none named", true, false, "DUD", 1},
               {"no MDTM, none named", false, false, "ssD", 4},
               {"no MDTM, UTC named", false, true, "DUD", 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::FtpServer& server = c.mdtm ? *with_mdtm : *without_mdtm;
    const std::string folder = "recent" + std::to_string(n++);
    WorkerFixture f;
    UseServer(f, server);
    f.profile.server_time_zone_named = c.utc_named;
    PrepareSync(f, server, folder, files);
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    ExpectSynced(f, server, folder, files, c.decisions);
    EXPECT_EQ(Count(f.Log(), " => MDTM "), c.questions) << f.Log();
    const bool skipped = std::string(c.decisions).find('s') != std::string::npos;
    EXPECT_EQ(Contains(f.Log(),
                       " [Info] 2 file(s) skipped: their listed times cannot tell which copy is newer, and the server "
                       "gave no MDTM time for them. For the 2 listed with a time of day, name the server's time "
                       "zone in the task profile (Server timezone offset).\n"),
              skipped)
        << f.Log();
  }
}

// Files older than half a year, which vsftpd lists by their day only (in UTC), from machines in two
// zones far from UTC, in a two-way sync: a listed day began anywhere within 14 hours of UTC's.
// Copies within that span are compared on the server's MDTM time, asked for those files alone; the
// next run finds every file unchanged. Without MDTM they are skipped with the rule's line, and the
// task does not fail. Copies days apart are moved the right way; a downloaded one is asked its
// time, which its local copy takes.
TEST(ServerZones, ListedDaysAreDecidedByMdtm) {
  auto with_mdtm = StartVsftpd(true);
  auto without_mdtm = StartVsftpd(false);
  const time_t day = 1678406400;  // 2023-03-10 00:00:00 UTC
  const std::vector<SyncedFile> files = {
      {"server-newer.txt", day + 20 * 3600, day + 14 * 3600 + 1800},  // the server's 5.5 h newer
      {"local-newer.txt", day + 1 * 3600, day + 3 * 3600},            // the local copy 2 h newer
      {"local-days-newer.txt", day + 12 * 3600, day + 3 * 86400},
      {"server-days-newer.txt", day + 12 * 3600, day - 3 * 86400},
  };
  int n = 0;
  for (const char* zone : {"Australia/Sydney", "America/Los_Angeles"}) {
    for (const bool mdtm : {true, false}) {
      SCOPED_TRACE(std::string(zone) + (mdtm ? ", MDTM" : ", no MDTM"));
      ZoneGuard guard(zone);
      const testsupport::FtpServer& server = mdtm ? *with_mdtm : *without_mdtm;
      const std::string folder = "days" + std::to_string(n++);
      WorkerFixture f;
      UseServer(f, server);
      PrepareSync(f, server, folder, files);
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      ExpectSynced(f, server, folder, files, mdtm ? "DUUD" : "ssUD");
      const std::string log = f.Log();
      // The comparisons' part of the log, up to the listing that checks the uploaded copies.
      const size_t queued = log.find("file(s) added into processing queue.");
      const std::string compared = log.substr(queued, log.find(" => LIST", queued) - queued);
      for (const SyncedFile& file : files) {
        const bool asked = std::string(file.name) != "local-days-newer.txt";
        EXPECT_EQ(Count(compared, " => MDTM /" + folder + "/" + file.name + "\n"), asked ? 1 : 0) << file.name << log;
      }
      EXPECT_EQ(Contains(log,
                         " [Info] 2 file(s) skipped: their listed times cannot tell which copy is newer, and "
                         "the server gave no MDTM time for them. For the 2 listed by day only, let the server "
                         "answer MDTM, or choose MLSD as the LIST command where the server offers it.\n"),
                !mdtm)
          << log;
      if (!mdtm) continue;
      // The next run: nothing to move.
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      ExpectSynced(f, server, folder, files, "DUUD");
      const std::string next = f.Log().substr(log.size());
      EXPECT_FALSE(Contains(next, " => RETR ") || Contains(next, " => STOR ")) << next;
    }
  }
}
