// Server times in a zone the profile may not name, against vsftpd (listing and MDTM in UTC, or both
// on the server's own clock as Debian ships it) and proftpd (MLSD and MDTM in UTC, LIST in UTC or
// on its own clock), with servers and machines in several zones: a time is read in the zone the
// profile names, or that the server's listed and MDTM times show together; a time that still
// cannot tell which copy is newer (a day only, or a zone unknown) is asked of the server for that
// file alone, and what stays undecided is skipped with one line for the rule.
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

const char* const kUndecidedByHour =
    " [Info] 2 file(s) skipped: the server's times for them cannot tell which copy is newer. They are not "
    "synchronised. For the 2 whose copies "
    "lie within the hour by which the server's clock may be off for them (daylight saving), let the server give its "
    "times in UTC (vsftpd: use_localtime=NO; proftpd: TimesGMT on), or choose MLSD as the LIST command where the "
    "server offers it.\n";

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

// A two-way sync of copies 30 minutes apart, each way, and of copies days apart, with the server
// and the machine in several zones (Berlin, Sydney, Los Angeles). vsftpd gives its listing and
// MDTM times on one clock, UTC or its own (use_localtime): which cannot be told from the listing,
// so the rule writes a probe file, reads its MDTM time against this machine's clock and removes
// it. On UTC every pair is decided; on the server's own clock (which may follow daylight saving,
// as may a zone the profile names) copies closer than an hour are skipped with the rule's line.
// Never is the newer copy replaced. proftpd's MLSD is UTC; its LIST on its own clock beside MDTM
// in UTC allows two readings until the probe tells MDTM is UTC; then they are decided, on the
// listing's times and on MDTM's alike.
TEST(ServerZones, CopiesMinutesApartAreDecidedOnlyInAZoneKnown) {
  enum Server { kVsftpd, kProftpd };
  enum Times { kListed, kMdtm, kMlsd };  // the listing's times (LIST), MDTM's for each file, MLSD's
  const struct {
    const char* what;
    Server server;
    bool local_time;  // vsftpd's use_localtime=YES; proftpd's TimesGMT off
    const char* server_zone;
    const char* machine_zone;
    Times times;
    std::optional<int32_t> named;  // the zone the profile names
    const char* decisions;         // server-newer, local-newer, server-days-newer (or local-newer alone)
    const char* line;              // of the log, besides the rule's line for files skipped
    bool alone = false;            // local-newer is the folder's only file
  } cases[] = {
      {"vsftpd on its clock in Berlin, machine in Berlin", kVsftpd, true, "Europe/Berlin", "Europe/Berlin", kListed,
       std::nullopt, "ssD", "so the zone of its times is not learned."},
      {"... with MDTM for each file", kVsftpd, true, "Europe/Berlin", "Europe/Berlin", kMdtm, std::nullopt, "ssD",
       " says the server gives MDTM times in UTC+01:00 now, an hour either way"},
      {"vsftpd on its clock in Sydney, machine in Berlin", kVsftpd, true, "Australia/Sydney", "Europe/Berlin", kListed,
       std::nullopt, "ssD", nullptr},
      {"... with MDTM for each file", kVsftpd, true, "Australia/Sydney", "Europe/Berlin", kMdtm, std::nullopt, "ssD",
       nullptr},
      {"vsftpd on its clock in Los Angeles, machine there", kVsftpd, true, "America/Los_Angeles", "America/Los_Angeles",
       kMdtm, std::nullopt, "ssD", nullptr},
      {"vsftpd in UTC, machine in Berlin", kVsftpd, false, "Europe/Berlin", "Europe/Berlin", kListed, std::nullopt,
       "DUD",
       " says the server gives MDTM times in UTC+00:00 now, which is UTC or a clock such as London's in winter: times "
       "of the other half of the year may be an hour either way, and lists file times in UTC+00:00, which is UTC or a "
       "clock such as London's in winter: times of the other half of the year may be an hour either way."},
      {"vsftpd in UTC, machine in Sydney, MDTM", kVsftpd, false, "America/Los_Angeles", "Australia/Sydney", kMdtm,
       std::nullopt, "DUD", nullptr},
      {"vsftpd on its clock in Berlin, +1 named", kVsftpd, true, "Europe/Berlin", "Europe/Berlin", kListed, 1, "ssD",
       nullptr},
      {"... machine in Sydney, MDTM for each file", kVsftpd, true, "Europe/Berlin", "Australia/Sydney", kMdtm, 1, "ssD",
       " The server gives MDTM times in UTC+01:00 (learned from the listed and MDTM times of "},
      {"vsftpd in UTC, UTC named, MDTM", kVsftpd, false, "Australia/Sydney", "America/Los_Angeles", kMdtm, 0, "DUD",
       nullptr},
      {"proftpd, MLSD, Sydney, machine in Berlin", kProftpd, false, "Australia/Sydney", "Europe/Berlin", kMlsd,
       std::nullopt, "DUD", nullptr},
      {"proftpd, MLSD and MDTM for each file", kProftpd, false, "Australia/Sydney", "Europe/Berlin", kMdtm,
       std::nullopt, "DUD", " The server gives MDTM times in UTC+00:00 (learned from the listed and MDTM times of "},
      {"... a file alone, which tells no MDTM zone", kProftpd, false, "Australia/Sydney", "Europe/Berlin", kMdtm,
       std::nullopt, "U", nullptr, true},
      {"proftpd, LIST on its clock in Sydney, machine in Berlin", kProftpd, true, "Australia/Sydney", "Europe/Berlin",
       kListed, std::nullopt, "DUD",
       " says the server gives MDTM times in UTC+00:00 now, which is UTC or a clock such as London's in winter: times "
       "of the other half of the year may be an hour either way, and lists file times in UTC+11:00, an hour either "
       "way"},
  };
  const time_t t0 = (std::time(nullptr) - 3 * 86400) / 60 * 60;  // listed with its time of day
  const std::vector<SyncedFile> all = {{"server-newer.txt", t0 + 1800, t0},
                                       {"local-newer.txt", t0, t0 + 1800},
                                       {"server-days-newer.txt", t0, t0 - 2 * 86400}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FtpOptions options;
    options.zone = c.server_zone;
    options.localTime = c.local_time;
    std::unique_ptr<testsupport::FtpServer> server;
    if (c.server == kVsftpd)
      server = testsupport::VsftpdServer::Start(options);
    else
      server = testsupport::ProftpdServer::Start(options);
    ZoneGuard machine(c.machine_zone);
    const std::vector<SyncedFile> files = c.alone ? std::vector<SyncedFile>{all[1]} : all;
    const std::string folder = "case" + std::to_string(n++);
    WorkerFixture f;
    UseServer(f, *server);
    f.profile.use_smart_compare = c.times != kMdtm;
    f.profile.list_command_index = c.server == kProftpd && c.times != kListed ? 2 : 0;
    f.profile.server_time_zone_named = c.named.has_value();
    f.profile.server_time_zone = c.named.value_or(0);
    PrepareSync(f, *server, folder, files);
    // Files left undecided are not synchronised: the run is no plain success.
    EXPECT_EQ(RunOnce(f), std::string(c.decisions).find('s') != std::string::npos ? profiles::tsFailed
                                                                                    : profiles::tsSuccess)
        << f.Log();
    ExpectSynced(f, *server, folder, files, c.decisions);
    const bool skipped = std::string(c.decisions) == "ssD";
    EXPECT_EQ(Contains(f.Log(), kUndecidedByHour), skipped) << f.Log();
    EXPECT_EQ(Contains(f.Log(), " Undecided: 2 file(s)."), skipped) << f.Log();
    EXPECT_TRUE(!c.line || Contains(f.Log(), c.line)) << f.Log();
    // The probe file, where one was written, is gone again.
    for (const std::string& name : FolderNames((server->root() / folder).string()))
      EXPECT_FALSE(name.starts_with("quillbeck-clock-")) << name << "\n" << f.Log();
  }
}

// Files older than half a year, which vsftpd lists by their day only (in UTC), from machines in two
// zones far from UTC, in a two-way sync: a listed day began anywhere within 14 hours of UTC's.
// Copies within that span are compared on the server's MDTM time, asked for those files alone;
// with UTC named that time is a moment, and the next run finds every file unchanged. With no zone
// named it may be on the server's own clock, and without MDTM there is only the day: such copies
// are skipped with the rule's line, and the task does not fail. Copies days apart are moved the
// right way; a downloaded one is asked its time, which its local copy takes.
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
  const struct {
    const char* what;
    bool mdtm;
    bool utc_named;
    const char* decisions;
    const char* line;  // the rule's line for the files skipped
  } cases[] = {
      {"MDTM, UTC named", true, true, "DUUD", nullptr},
      {"MDTM, no zone named (a probe file tells UTC)", true, false, "DUUD", nullptr},
      {"no MDTM", false, false, "ssUD",
       " [Info] 2 file(s) skipped: the server's times for them cannot tell which copy is newer. They are not "
       "synchronised. For the 2 listed by day only, let the server answer MDTM, or choose MLSD as the LIST command where the server offers it.\n"},
  };
  int n = 0;
  for (const char* zone : {"Australia/Sydney", "America/Los_Angeles"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(zone) + ", " + c.what);
      ZoneGuard guard(zone);
      const testsupport::FtpServer& server = c.mdtm ? *with_mdtm : *without_mdtm;
      const std::string folder = "days" + std::to_string(n++);
      WorkerFixture f;
      UseServer(f, server);
      f.profile.server_time_zone_named = c.utc_named;
      PrepareSync(f, server, folder, files);
      EXPECT_EQ(RunOnce(f), c.line ? profiles::tsFailed : profiles::tsSuccess) << f.Log();
      ExpectSynced(f, server, folder, files, c.decisions);
      const std::string log = f.Log();
      // The comparisons' part of the log, up to the listing that checks the uploaded copies.
      const size_t queued = log.find("file(s) added into processing queue.");
      const std::string compared = log.substr(queued, log.find(" => LIST", queued) - queued);
      for (const SyncedFile& file : files) {
        // With UTC named (to within its season's hour) an uploaded file's own MDTM time tells the
        // server's clock (asked of its new copy, before that takes the file's name).
        const bool asked = std::string(file.name) != "local-days-newer.txt" || c.utc_named;
        const std::string mdtm = " => MDTM /" + folder + "/" + file.name;
        EXPECT_EQ(Count(compared, mdtm + "\n") + Count(compared, mdtm + ".quillbeck-"), asked ? 1 : 0)
            << file.name << log;
      }
      EXPECT_TRUE(c.line ? Contains(log, c.line) : !Contains(log, "file(s) skipped")) << log;
      if (!c.utc_named) continue;
      // The next run: nothing to move.
      EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
      ExpectSynced(f, server, folder, files, c.decisions);
      const std::string next = f.Log().substr(log.size());
      EXPECT_FALSE(Contains(next, " => RETR ") || Contains(next, " => STOR ")) << next;
    }
  }
}
