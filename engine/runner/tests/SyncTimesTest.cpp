// Two-way synchronisation against a scripted FTP server whose MDTM answers misbehave, through the
// real FTP transport and worker. Every file is unchanged (the same moment on both sides, by MDTM)
// while the listing shows only an older day: a file decided on the listing, or on a neighbour's
// answer, is moved one way or the other. A file is decided on its own time from the server, or
// not at all.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "engine/runner/tests/PerFileSupport.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "tests/support/MailServers.h"

using namespace perfiletest;

namespace {

constexpr int kFiles = 5;

std::string Name(int i) { return "f" + std::to_string(i) + ".txt"; }
std::string RemotePath(int i) { return "/sync/" + Name(i); }
// Each file's moment, a day apart: an answer in a neighbour's place makes the copies look different.
time_t Moment(int i) { return 1735732800 + i * 86400; }  // 2025-01-01 12:00:00 UTC on
// The listing shows only the day of that moment (as for files older than half a year): within
// the day it cannot tell which copy is newer. f4 is listed a year earlier: its local copy is newer.
std::string ListingLine(int i) {
  const time_t t = i == 4 ? Moment(i) - 365 * 86400 : Moment(i);
  tm parts{};
  localtime_r(&t, &parts);
  char day[32];
  strftime(day, sizeof day, "%b %e  %Y", &parts);
  return "-rw-r--r-- 1 owner group 12 " + std::string(day) + " " + Name(i) + "\r\n";
}
std::string MdtmReply(int i) {
  const time_t t = Moment(i);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "213 %Y%m%d%H%M%S", &parts);
  return text;
}

// A reply near the bound on one reply: 4 MiB of lines, then the time.
std::string HugeReply(int i) {
  const std::string line(60 * 1024, 'x');
  std::string reply = "213-Modified";
  for (int n = 0; n < 64; ++n) reply += "\r\n" + line;
  return reply + "\r\n" + MdtmReply(i);
}

// What the run made of a file, in each of the two rules (both synchronise the same folder).
enum Decision : char {
  kKept = 'k',      // compared on the server's time: unchanged, nothing moved
  kUnknown = 'u',   // no time from the server: skipped with an error line, the rule fails
  kGone = 'g',      // 550 for a listed file: skipped with a line, nothing moved or deleted
  kDateOnly = 'd',  // no MDTM, and the listing gives only the file's day: skipped, counted in the rule's line
  kUploaded = 'U',  // the listing's day is long before the local copy's: uploaded, MDTM not asked
};

struct Case {
  const char* misbehaviour;
  std::function<void(FakeFtpServer&)> script;
  std::string first_rule, second_rule;  // a Decision per file
  int32_t end_state;
  int failed_batches = 0;  // batches refused or lost: then no batch for the rest of the run
  bool use_mdtm = true;
};

const Case kCases[] = {
    // f0 is asked alone, f1-f2 and f3-f4 in batches (files keep coming out unchanged).
    {"as it should", [](FakeFtpServer&) {}, "kkkkk", "kkkkk", profiles::tsSuccess},
    {"450 once, inside a batch",
     [](FakeFtpServer& s) { s.replies_once["MDTM " + RemotePath(3)] = {"450 Resource busy"}; }, "kkkuk", "kkkkk",
     profiles::tsFailed},
    {"connection closed at a question asked alone",
     [](FakeFtpServer& s) { s.replies_once["MDTM " + RemotePath(0)] = {FakeFtpServer::kHangUp}; }, "kkkkk", "kkkkk",
     profiles::tsSuccess},
    {"connection closed in the middle of a batch",
     [](FakeFtpServer& s) { s.replies_once["MDTM " + RemotePath(4)] = {FakeFtpServer::kHangUp}; }, "kkkkk", "kkkkk",
     profiles::tsSuccess, 1},
    {"a reply sent twice",
     [](FakeFtpServer& s) { s.replies_once["MDTM " + RemotePath(1)] = {MdtmReply(1) + "\r\n" + MdtmReply(1)}; },
     "kkkkk", "kkkkk", profiles::tsSuccess, 1},
    {"commands sent ahead dropped", [](FakeFtpServer& s) { s.drops_pipelined = true; }, "kkkkk", "kkkkk",
     profiles::tsSuccess, 1},
    {"4 MiB replies", [](FakeFtpServer& s) { s.script["MDTM " + RemotePath(1)] = HugeReply(1); }, "kkkkk", "kkkkk",
     profiles::tsSuccess, 1},
    {"an error for the NOOP that closes a batch", [](FakeFtpServer& s) { s.script["NOOP"] = "500 Unknown command"; },
     "kkkkk", "kkkkk", profiles::tsSuccess, 1},
    {"550 for a listed file (deleted since the listing)",
     [](FakeFtpServer& s) { s.script["MDTM " + RemotePath(2)] = "550 No such file"; }, "kkgkk", "kkgkk",
     profiles::tsSuccess},
    // The listing's times: a day that cannot tell is asked of the server for that file alone.
    {"listing times", [](FakeFtpServer&) {}, "kkkkU", "kkkkU", profiles::tsSuccess, 0, false},
    // A server without MDTM is asked once; the files stay skipped, and the rules say why.
    {"listing times, no MDTM",
     [](FakeFtpServer& s) {
       for (int i = 0; i < kFiles; ++i) s.script["MDTM " + RemotePath(i)] = "500 Unknown command";
     },
     "ddddU", "ddddU", profiles::tsFailed, 0, false},
};

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(SyncTimes, EachFileIsDecidedOnItsOwnTimeOrNotAtAll) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.misbehaviour);
    FakeFtpServer server;
    server.folders = {"/", "/sync"};
    std::string listing;
    for (int i = 0; i < kFiles; ++i) {
      server.files[RemotePath(i)] = "server " + Name(i);
      server.script["MDTM " + RemotePath(i)] = MdtmReply(i);
      listing += ListingLine(i);
    }
    server.listings["LIST"] = listing;
    c.script(server);

    WorkerFixture f;
    f.transports = runner::RealTransportFactory();  // the real FTP transport
    f.profile.server_ip = "127.0.0.1";
    f.profile.server_port = server.port();
    f.profile.server_user_name = "bob";
    f.profile.server_user_password = "pw";
    f.profile.socket_timeout = 5;  // a 4 MiB reply takes its time on a loaded machine
    f.profile.use_smart_compare = !c.use_mdtm;
    f.profile.server_log_max_size = 64 * 1024;  // KB: the long replies stay in one log file
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = f.local + "sync/" + Name(i);
      testsupport::WriteFile(path, "local " + Name(i));
      const timespec times[2] = {{Moment(i), 0}, {Moment(i), 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    for (int rule = 0; rule < 2; ++rule)
      f.AddRule("/sync/", f.local + "sync/", profiles::rmSynchronize).SynchronizationType = profiles::stMirrorBoth;

    EXPECT_EQ(RunOnce(f), c.end_state);
    const std::string log = f.Log();
    for (int i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(Name(i));
      // Nothing moved the wrong way.
      const bool uploaded = c.first_rule[i] == kUploaded;
      EXPECT_EQ(server.files[RemotePath(i)], (uploaded ? "local " : "server ") + Name(i)) << log;
      EXPECT_EQ(testsupport::ReadFile(f.local + "sync/" + Name(i)), "local " + Name(i)) << log;
      const std::string decisions = {c.first_rule[i], c.second_rule[i]};
      const std::string own_time = runner::DateTimeText(platform::DateTime::FromTimeT(Moment(i)));
      EXPECT_EQ(Count(log, " Compare files by timestamp: identical. Remote date: " + own_time + ","),
                std::count(decisions.begin(), decisions.end(), kKept))
          << log;
      EXPECT_EQ(Count(log, " [Error] The server gave no time for " + RemotePath(i) + ":"),
                std::count(decisions.begin(), decisions.end(), kUnknown))
          << log;
      EXPECT_EQ(Count(log, " [Info] File " + RemotePath(i) + " is no longer on the server or cannot be read. Skip"),
                std::count(decisions.begin(), decisions.end(), kGone))
          << log;
    }
    const bool skipped = c.first_rule.find(kDateOnly) != std::string::npos;
    // Each rule's line, in the log and again in the run's summary.
    EXPECT_EQ(Count(log, " [Info] 4 file(s) skipped: the server's times for them cannot tell which copy is newer"),
              skipped ? 4 : 0)
        << log;
    if (skipped) {
      EXPECT_EQ(Count(log, " => MDTM "), 1) << log;
    }
    EXPECT_EQ(Count(log, " Commands are sent to this server one at a time from now on."), c.failed_batches) << log;
  }
}

}  // namespace

namespace {

// A server whose listing and MDTM clocks are each UTC or its own wall clock, which may follow
// daylight saving: `samples_offset` for three unchanged files of the other half of the year,
// `today_offset` for today's files and for a file written now. Minutes from UTC.
struct ServerClocks {
  const char* world;
  int32_t samples_offset, today_offset;
  bool listing_on_own_clock, mdtm_on_own_clock;
  const char* decisions;  // per file: s0-s2 unchanged, server 30 min newer, local 30 min newer, server 3 h newer
  const char* decisions_by_mdtm = nullptr;  // with MDTM for each file, where they differ
};

std::string WallText(time_t moment, int32_t offset, const char* format) {
  const time_t t = moment + offset * 60;
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, format, &parts);
  return text;
}

struct ClockFile {
  std::string name;
  time_t server, local;
  bool sample;
};

// Three unchanged samples of the other half of the year, then pairs 30 minutes and 3 hours apart.
std::vector<ClockFile> ClockFiles() {
  const time_t now = std::time(nullptr) / 60 * 60;
  const time_t base = now - 5 * 3600;
  std::vector<ClockFile> files;
  for (int i = 0; i < 3; ++i) {
    const time_t t = now - 50 * 86400 - i * 600;
    files.push_back({"s" + std::to_string(i) + ".txt", t, t, true});
  }
  files.push_back({"server-newer.txt", base + 1800, base, false});
  files.push_back({"local-newer.txt", base, base + 1800, false});
  files.push_back({"server-3h-newer.txt", base + 3 * 3600, base, false});
  return files;
}

bool IsClockProbe(const std::string& path) { return path.starts_with("/sync/quillbeck-clock-"); }

// Scripts `server` to list `files` in /sync and answer MDTM on the clocks of world `w`; a probe
// file's MDTM is "not found" before it is written, then the moment it was on the server's clock.
void ScriptClocks(FakeFtpServer& server, const ServerClocks& w, const std::vector<ClockFile>& files) {
  server.folders = {"/", "/sync"};
  std::string listing;
  for (const ClockFile& file : files) {
    const int32_t own = file.sample ? w.samples_offset : w.today_offset;
    server.files["/sync/" + file.name] = "server " + file.name;
    listing += "-rw-r--r-- 1 owner group 20 " + WallText(file.server, w.listing_on_own_clock ? own : 0, "%b %e %H:%M") +
               " " + file.name + "\r\n";
    server.script["MDTM /sync/" + file.name] = WallText(file.server, w.mdtm_on_own_clock ? own : 0, "213 %Y%m%d%H%M%S");
  }
  server.listings["LIST"] = listing;
  server.on_command = [&server, w](const std::string& command) {
    if (!command.starts_with("MDTM ") || !IsClockProbe(command.substr(5))) return;
    server.script[command] =
        server.files.count(command.substr(5))
            ? WallText(std::time(nullptr), w.mdtm_on_own_clock ? w.today_offset : 0, "213 %Y%m%d%H%M%S")
            : "550 No such file";
  };
}

// A two-way rule over /sync on `server`, with `files` beside it locally.
void AddClockSync(WorkerFixture& f, const FakeFtpServer& server, const std::vector<ClockFile>& files,
                  bool listing_times) {
  f.transports = runner::RealTransportFactory();
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server.port();
  f.profile.server_user_name = "bob";
  f.profile.server_user_password = "pw";
  f.profile.use_smart_compare = listing_times;
  for (const ClockFile& file : files) {
    const std::string path = f.local + "sync/" + file.name;
    testsupport::WriteFile(path, "local " + file.name);
    const timespec times[2] = {{file.local, 0}, {file.local, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  f.AddRule("/sync/", f.local + "sync/", profiles::rmSynchronize).SynchronizationType = profiles::stMirrorBoth;
}

std::vector<std::string> ClockProbes(const FakeFtpServer& server) {
  std::vector<std::string> probes;
  for (const auto& [path, bytes] : server.files)
    if (IsClockProbe(path)) probes.push_back(path);
  return probes;
}

// What the run left of each of `files` on both sides, by `decisions` (one letter a file: k kept,
// s skipped as undecided, D downloaded, U uploaded), no probe left behind, and the undecided
// files counted and told: as files not synchronised, and in the task's state (never a plain
// success with such files).
void ExpectDecisions(FakeFtpServer& server, const WorkerFixture& f, const std::vector<ClockFile>& files,
                     const std::string& decisions, int32_t state) {
  const std::string log = f.Log();
  int undecided = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    const char d = decisions[i];
    undecided += d == 's';
    EXPECT_EQ(server.files["/sync/" + files[i].name], (d == 'U' ? "local " : "server ") + files[i].name) << log;
    EXPECT_EQ(testsupport::ReadFile(f.local + "sync/" + files[i].name), (d == 'D' ? "server " : "local ") + files[i].name)
        << log;
  }
  EXPECT_EQ(ClockProbes(server), std::vector<std::string>{}) << log;
  EXPECT_EQ(Contains(log, " Undecided: " + std::to_string(undecided) + " file(s)."), undecided > 0) << log;
  EXPECT_EQ(Contains(log, " file(s) skipped: the server's times for them cannot tell which copy is newer. They are "
                          "not synchronised."),
            undecided > 0)
      << log;
  EXPECT_EQ(state, undecided > 0 ? profiles::tsFailed : profiles::tsSuccess) << log;
}

}  // namespace

// A two-way sync on a scripted server in each world the issue names, with listing times and with
// MDTM for each file, the machine in UTC: the three unchanged files stay (their copies are the same
// moment, an hour apart where the clock may have changed season), copies three hours apart move
// the right way, and copies 30 minutes apart move only where the server's clock is proven (a probe
// file written, read and removed tells MDTM's zone now; UTC has no season); else they stay on both
// sides and the rule counts them as undecided. Never is a newer copy replaced.
TEST(SyncTimes, CopiesCloserThanTheClocksUncertaintyAreNotDecided) {
  const ServerClocks worlds[] = {
      {"proftpd TimesGMT off, Berlin, December (samples of October)", 120, 60, true, false, "kkkDUD"},
      {"proftpd TimesGMT off, Berlin, July (samples of January)", 60, 120, true, false, "kkkDUD"},
      {"proftpd TimesGMT off, Sydney, December (samples of July)", 600, 660, true, false, "kkkDUD"},
      {"proftpd TimesGMT off, Sydney, July (samples of January)", 660, 600, true, false, "kkkDUD"},
      // The listing's two readings leave the server-newer pair decided; MDTM on a clock of the
      // server's (even once the probe shows it) may be an hour off: that pair stays too.
      {"listing in UTC, MDTM on the server's clock at +01:00", 60, 60, false, true, "kkkDsD", "kkkssD"},
      {"vsftpd use_localtime=YES, Berlin, December", 120, 60, true, true, "kkkssD"},
      {"vsftpd use_localtime=NO (UTC)", 0, 0, false, false, "kkkDUD"},
  };
  ZoneGuard machine("UTC");
  const std::vector<ClockFile> files = ClockFiles();
  for (const bool listing_times : {true, false}) {
    for (const ServerClocks& w : worlds) {
      SCOPED_TRACE(std::string(w.world) + (listing_times ? ", listing times" : ", MDTM for each file"));
      FakeFtpServer server;
      ScriptClocks(server, w, files);
      WorkerFixture f;
      AddClockSync(f, server, files, listing_times);
      const int32_t state = RunOnce(f);
      ExpectDecisions(server, f, files, !listing_times && w.decisions_by_mdtm ? w.decisions_by_mdtm : w.decisions,
                      state);
    }
  }
}

namespace {

// Minutes from UTC of London's clock at `moment`.
int32_t LondonOffsetMinutes(time_t moment) {
  ZoneGuard london("Europe/London");
  tm parts{};
  localtime_r(&moment, &parts);
  return static_cast<int32_t>(parts.tm_gmtoff / 60);
}

}  // namespace

// A server on London's clock (listing and MDTM) gives the same evidence in winter as one in UTC,
// and the same in summer as the Azores', and half a year ago its clock was an hour off from now:
// the clock probe tells UTC+00:00 now, which decides today's pairs exactly, while pairs dated in
// the other half of the year keep the hour's margin: copies 30 minutes apart there are left
// undecided (read an hour off, the newer local copy would be overwritten), 3 hours apart decided.
// A server set to UTC gives the same answers for today's pairs and is decided the same way.
TEST(SyncTimes, AClockSeenAtUtcKeepsAnHourForTheOtherHalfOfTheYear) {
  const time_t now = std::time(nullptr) / 60 * 60;
  const time_t base = now - 5 * 3600;
  const time_t other_half = base - 182 * 86400;
  ZoneGuard machine("UTC");
  const std::vector<ClockFile> files = {
      {"half-a-year-server-newer.txt", other_half + 1800, other_half, true},
      {"half-a-year-local-newer.txt", other_half, other_half + 1800, true},
      {"half-a-year-server-3h-newer.txt", other_half + 3 * 3600, other_half, true},
      {"server-newer.txt", base + 1800, base, false},
      {"local-newer.txt", base, base + 1800, false},
  };
  const ServerClocks london = {"London", LondonOffsetMinutes(other_half), LondonOffsetMinutes(now), true, true, ""};
  for (const bool listing_times : {true, false}) {
    SCOPED_TRACE(listing_times ? "listing times" : "MDTM for each file");
    FakeFtpServer server;
    ScriptClocks(server, london, files);
    WorkerFixture f;
    AddClockSync(f, server, files, listing_times);
    const int32_t state = RunOnce(f);
    ExpectDecisions(server, f, files, "DsDDU", state);
  }
}

// Where the server gives times in UTC (MLSD's "modify" fact, MDTM as RFC 3659 has it), its
// zone is known exactly: a copy changed exactly an hour after the other is a change, never taken
// for the same moment on a clock an hour off, and it is sent the right way. (The hour's match
// belongs to clocks that may follow daylight saving.)
TEST(SyncTimes, CopiesAnHourApartInTimesOfAKnownZoneAreChanges) {
  ZoneGuard machine("UTC");
  const time_t base = std::time(nullptr) / 60 * 60 - 5 * 3600;
  const std::vector<ClockFile> files = {
      {"server-an-hour-newer.txt", base + 3600, base, false},
      {"local-an-hour-newer.txt", base, base + 3600, false},
      {"same.txt", base, base, false},
  };
  for (const bool listing_times : {true, false}) {
    SCOPED_TRACE(listing_times ? "listing times" : "MDTM for each file");
    FakeFtpServer server;
    server.folders = {"/", "/sync"};
    std::string listing;
    for (const ClockFile& file : files) {
      server.files["/sync/" + file.name] = "server " + file.name;
      listing += "type=file;size=20;modify=" + WallText(file.server, 0, "%Y%m%d%H%M%S") + "; " + file.name + "\r\n";
      server.script["MDTM /sync/" + file.name] = WallText(file.server, 0, "213 %Y%m%d%H%M%S");
    }
    server.listings["MLSD"] = listing;
    WorkerFixture f;
    AddClockSync(f, server, files, listing_times);
    f.profile.list_command_index = 2;  // MLSD
    const int32_t state = RunOnce(f);
    ExpectDecisions(server, f, files, "DUk", state);
  }
}

// The clock probe's MDTM answered "450 Resource busy" (a passing refusal) costs the decision of
// the pair that wrote it, no more: the next undecided pair writes another probe, which tells the
// zone, and the pairs after it are decided. (The queue goes by name: local-newer.txt comes first.)
TEST(SyncTimes, ABusyAnswerToTheClockProbeCostsOnlyItsOwnPair) {
  ZoneGuard machine("UTC");
  const ServerClocks utc = {"vsftpd use_localtime=NO (UTC)", 0, 0, false, false, ""};
  const std::vector<ClockFile> files = ClockFiles();
  FakeFtpServer server;
  ScriptClocks(server, utc, files);
  const std::function<void(const std::string&)> scripted = server.on_command;
  bool busy_given = false;
  server.on_command = [&](const std::string& command) {
    scripted(command);
    const std::string path = command.substr(std::min<size_t>(5, command.size()));
    if (busy_given || !command.starts_with("MDTM ") || !IsClockProbe(path) || !server.files.count(path)) return;
    busy_given = true;
    server.replies_once[command] = {"450 Resource busy"};
  };
  WorkerFixture f;
  AddClockSync(f, server, files, false);
  const int32_t state = RunOnce(f);
  EXPECT_TRUE(busy_given) << f.Log();
  ExpectDecisions(server, f, files, "kkkDsD", state);
}

// A run that ends after writing the clock probe and before removing it (here the server hangs up
// at its DELE) leaves the probe on the server; the next run's listing of the folder shows it, and
// that run removes it as this engine's own file. Never is it synchronised as a user's file.
TEST(SyncTimes, AClockProbeLeftByARunIsRemovedByTheNextRun) {
  ZoneGuard machine("UTC");
  const ServerClocks utc = {"listing and MDTM in UTC", 0, 0, false, false, "kkkDUD"};
  const std::vector<ClockFile> files = ClockFiles();
  FakeFtpServer server;
  ScriptClocks(server, utc, files);
  const auto probe_time = server.on_command;
  server.on_command = [&](const std::string& command) {
    if (command.starts_with("DELE ") && IsClockProbe(command.substr(5)))
      server.script[command] = FakeFtpServer::kHangUp;
    probe_time(command);
  };
  WorkerFixture f;
  AddClockSync(f, server, files, true);
  RunOnce(f);
  const std::vector<std::string> left = ClockProbes(server);
  ASSERT_EQ(left.size(), 1u) << f.Log();

  // The next run lists the probe beside the files, and may remove it.
  server.on_command = probe_time;
  server.script.erase("DELE " + left[0]);
  server.listings["LIST"] += "-rw-r--r-- 1 owner group 67 " + WallText(std::time(nullptr), 0, "%b %e %H:%M") + " " +
                             left[0].substr(6) + "\r\n";
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  EXPECT_TRUE(Contains(f.Log(), " Removing a copy left on the server by an earlier run: " + left[0])) << f.Log();
  EXPECT_EQ(ClockProbes(server), std::vector<std::string>{}) << f.Log();
  EXPECT_FALSE(std::filesystem::exists(f.local + "sync/" + left[0].substr(6))) << f.Log();
}

// A file left undecided was not synchronised: the rule's summary mail (sent where the rule moved
// a file, here one the server alone has) says so, with the line that says how to settle it,
// whatever the mail's own text holds.
TEST(SyncTimes, UndecidedFilesAreToldInTheSummaryMail) {
  testsupport::SmtpOptions smtp_options;
  smtp_options.offerTls = false;  // no user name is set: nothing secret travels
  auto smtp = testsupport::SmtpServer::Start(smtp_options);
  ZoneGuard machine("UTC");
  FakeFtpServer server;
  server.folders = {"/", "/sync"};
  server.files["/sync/a.txt"] = "server a.txt";
  server.files["/sync/new.txt"] = "server new.txt";
  // Listed by day only, and no MDTM: the day holds the local copy's time.
  server.listings["LIST"] =
      "-rw-r--r-- 1 owner group 12 Jan 02 2023 a.txt\r\n-rw-r--r-- 1 owner group 14 Jan 02 2023 new.txt\r\n";
  for (const char* name : {"a.txt", "new.txt"}) server.script[std::string("MDTM /sync/") + name] = "500 Unknown command";
  WorkerFixture f;
  testsupport::WriteFile(f.data_folder + "settings.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><tune>"
                         "<smtp_server>127.0.0.1:" +
                             std::to_string(smtp->port()) +
                             "</smtp_server><smtp_user></smtp_user><smtp_account>robot@example.com</smtp_account>"
                             "<smtp_detailed_log>0</smtp_detailed_log></tune></settings>\n");
  const std::vector<ClockFile> files = {{"a.txt", 0, 1672660800 /* 2023-01-02 12:00 UTC */, false}};
  AddClockSync(f, server, files, true);
  profiles::CustomFtpRule& rule = f.profile.rules.back();
  rule.is_send_email_new = profiles::emAfterAll;
  rule.send_to_address = "ops@example.com";
  rule.send_to_subject = "Sync";
  rule.send_to_message_body = "Done.";
  EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
  EXPECT_EQ(server.files["/sync/a.txt"], "server a.txt");
  EXPECT_EQ(testsupport::ReadFile(f.local + "sync/a.txt"), "local a.txt");
  EXPECT_EQ(testsupport::ReadFile(f.local + "sync/new.txt"), "server new.txt");
  const auto got = smtp->WaitForMessages(1);
  ASSERT_EQ(got.size(), 1u) << f.Log();
  EXPECT_TRUE(Contains(got[0].content,
                       "[Info] 1 file(s) skipped: the server's times for them cannot tell which copy is newer. They "
                       "are not synchronised. For the 1 listed by day only, let the server answer MDTM"))
      << got[0].content;
}
