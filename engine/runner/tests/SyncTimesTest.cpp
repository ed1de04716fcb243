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
     "ddddU", "ddddU", profiles::tsSuccess, 0, false},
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
    EXPECT_EQ(Count(log, " [Info] 4 file(s) skipped: the server's times for them cannot tell which copy is newer"),
              skipped ? 2 : 0)
        << log;
    if (skipped) {
      EXPECT_EQ(Count(log, " => MDTM "), 1) << log;
    }
    EXPECT_EQ(Count(log, " Commands are sent to this server one at a time from now on."), c.failed_batches) << log;
  }
}

}  // namespace
