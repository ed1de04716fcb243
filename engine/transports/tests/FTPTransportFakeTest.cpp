// TFTPTransport against a scripted FTP server: exact command transcripts, the log lines of each
// operation, replies real servers will not give on demand, and the mended behaviours.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/FTPTransport.h"
#include "engine/transports/tests/FakeFtpServer.h"
#include "engine/transports/tests/ListedEntry.h"
#include "net/FtpClient.h"
#include "tests/support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

// The commands received, without the EPSV a download sends for the next one as it ends: it may
// reach the server after the transcript is read.
Lines WithoutEpsvAhead(Lines sent) {
  if (!sent.empty() && sent.back() == "EPSV") sent.pop_back();
  return sent;
}

class FtpTransportFake : public ::testing::Test {
 protected:
  FakeFtpServer server;
  profiles::CustomFtpServer profile;
  std::unique_ptr<TFTPTransport> t;
  Lines log;

  void SetUp() override {
    profile.server_ip = "127.0.0.1";
    profile.server_port = server.port();
    profile.server_user_name = "bob";
    profile.server_user_password = "s3cret-pw";
    profile.socket_timeout = 5;
    profile.detailed_log = true;
    Make();
  }
  void Make() {
    t = std::make_unique<TFTPTransport>(false);
    t->on_log = [this](int32_t, const std::string& line) { log.push_back(line); };
    t->ApplyServerSettings(&profile);
  }
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  bool LoggedContaining(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // Connects and forgets what the login wrote.
  void Login() {
    ASSERT_TRUE(t->Connect());
    server.ClearTranscript();
    log.clear();
  }
};

// The login dialogue: every command after " => ", every reply line after " <= ", the password
// only as "PASS *hidden*", and the exact command sequence.
TEST_F(FtpTransportFake, ConnectTranscriptAndLog) {
  ASSERT_TRUE(t->Connect());
  EXPECT_TRUE(t->connected);
  EXPECT_TRUE(t->IsResumeSupported());
  EXPECT_EQ(t->GetCurrentDir(), "/");
  EXPECT_EQ(server.Transcript(), (Lines{"USER bob", "PASS s3cret-pw", "FEAT", "OPTS UTF8 ON", "PWD"}));
  EXPECT_TRUE(Logged(" <= 220 Fake FTP ready"));
  EXPECT_TRUE(Logged(" => USER bob"));
  EXPECT_TRUE(Logged(" <= 331 Password please"));
  EXPECT_TRUE(Logged(" => PASS *hidden*"));
  EXPECT_TRUE(Logged(" <= 211-Features:"));
  EXPECT_TRUE(Logged(" <=  REST STREAM"));
  EXPECT_TRUE(Logged(" <= 211 End"));
  EXPECT_FALSE(LoggedContaining("s3cret-pw"));
  // Raw commands that carry a password or an account are masked as well.
  t->SendCommand("ACCT billing-secret");
  t->SendCommand("pass other-secret");
  EXPECT_TRUE(Logged(" => ACCT *hidden*"));
  EXPECT_TRUE(Logged(" => PASS *hidden*"));
  EXPECT_FALSE(LoggedContaining("-secret"));
  // Connecting again closes the old session first.
  ASSERT_TRUE(t->Connect());
  EXPECT_TRUE(Logged(" Disconnected..."));
}

// A server that does not announce REST is probed; Reconnect says what it found.
TEST_F(FtpTransportFake, RestProbe) {
  server.features = {"EPSV"};
  ASSERT_TRUE(t->Connect());
  EXPECT_TRUE(t->IsResumeSupported());
  EXPECT_EQ(server.Transcript(),
            (Lines{"USER bob", "PASS s3cret-pw", "FEAT", "REST 0", "REST 1", "REST 0", "OPTS UTF8 ON", "PWD"}));
  server.script["REST 1"] = "501 No restart beyond 0";
  server.ClearTranscript();
  ASSERT_TRUE(t->Reconnect());
  EXPECT_FALSE(t->IsResumeSupported());
  EXPECT_EQ(server.Transcript(),
            (Lines{"QUIT", "USER bob", "PASS s3cret-pw", "FEAT", "REST 0", "REST 1", "OPTS UTF8 ON"}));
  EXPECT_TRUE(Logged(" [Info] Trying to detect resume support..."));
  EXPECT_TRUE(Logged(" [Info] REST NOT supported"));
  // disable_utf8 chooses the other option.
  profile.disable_utf8 = true;
  Make();
  server.ClearTranscript();
  ASSERT_TRUE(t->Connect());
  EXPECT_NE(std::find(server.Transcript().begin(), server.Transcript().end(), "OPTS UTF8 OFF"),
            server.Transcript().end());
}

// A server address written as a URL with user information: the host is taken from it, and the
// user information appears nowhere in the log, also when the connection fails.
TEST_F(FtpTransportFake, UrlWithUserInformation) {
  profile.server_ip = "ftp://bob:url-secret@127.0.0.1/pub";
  Make();
  EXPECT_TRUE(t->Connect());
  profile.server_ip = "ftp://bob:url-secret@no-such-host.invalid/pub";
  Make();
  EXPECT_FALSE(t->Connect());
  EXPECT_TRUE(LoggedContaining("no-such-host.invalid"));
  EXPECT_FALSE(LoggedContaining("url-secret"));
}

// A refused login is one error line and no session.
TEST_F(FtpTransportFake, RefusedLogin) {
  server.script["PASS s3cret-pw"] = "530 Login incorrect";
  EXPECT_FALSE(t->Connect());
  EXPECT_FALSE(t->connected);
  EXPECT_TRUE(Logged(" [Error] 530 Login incorrect"));
  EXPECT_FALSE(LoggedContaining("s3cret-pw"));
}

// A server or proxy that repeats a secret in its reply gets it masked in the error line too; a raw
// password command is masked however it is spaced.
TEST_F(FtpTransportFake, SecretsEchoedByTheServerStayHidden) {
  server.script["PASS s3cret-pw"] = "530 Password s3cret-pw refused";
  EXPECT_FALSE(t->Connect());
  EXPECT_TRUE(LoggedContaining("*hidden*"));
  EXPECT_FALSE(LoggedContaining("s3cret-pw"));
  server.script.clear();
  Login();
  t->SendCommand("  PASS spaced-secret");
  EXPECT_FALSE(LoggedContaining("spaced-secret"));
}

// The listing transcript; MLSD refused falls back to LIST with the lines that say so.
TEST_F(FtpTransportFake, ListingTranscriptAndFallback) {
  server.folders.insert("/pub");
  server.listings["LIST"] =
      "drwxr-xr-x 2 0 0 4096 Jan 02 2023 .\r\n"
      "-rw-r--r-- 1 0 0 10 Jan 02 2023 a.txt\r\n"
      "lrwxrwxrwx 1 0 0 5 Jan 02 2023 ln -> a.txt\r\n";
  server.script["MLSD"] = "500 MLSD not understood";
  server.script["SIZE ln"] = "213 10";
  Login();
  EXPECT_EQ(t->ChangeDirectory("/pub"), 1);
  EXPECT_EQ(t->GetCurrentDir(), "/pub");
  EXPECT_TRUE(t->ListDirectory("/pub", "", true));
  EXPECT_EQ(server.Transcript(), (Lines{"CWD /pub", "PWD", "EPSV", "MLSD", "EPSV", "LIST", "TYPE I", "SIZE ln"}));
  EXPECT_TRUE(Logged(" [Error] LIST exception class is ReplyError"));
  EXPECT_TRUE(Logged(" [Error] LIST exception message is 500 MLSD not understood"));
  EXPECT_TRUE(Logged(" Trying to use LIST command... "));
  ASSERT_EQ(t->GetListingCount(), 2);
  EXPECT_EQ(t->ListingItemName(0), "a.txt");
  EXPECT_FALSE(t->ListingItemIsDir(0));
  EXPECT_EQ(t->ListingItemSize(0), 10);
  EXPECT_EQ(t->ListingItemPermissions(0), "-rw-r--r--");
  EXPECT_EQ(t->ListingItemTime(0), platform::DateTime::Encode(2023, 1, 2));
  // A link is of its target's kind: SIZE answered, so a file of the target's size.
  EXPECT_FALSE(t->ListingItemIsDir(1));
  EXPECT_FALSE(t->ListingItemKindUnknown(1));
  EXPECT_EQ(t->ListingItemSize(1), 10);
  log.clear();
  t->LogRawListing();
  EXPECT_EQ(log,
            (Lines{"****************** Raw server response ******************", " drwxr-xr-x 2 0 0 4096 Jan 02 2023 .",
                   " -rw-r--r-- 1 0 0 10 Jan 02 2023 a.txt", " lrwxrwxrwx 1 0 0 5 Jan 02 2023 ln -> a.txt",
                   "****************** Raw server response ******************"}));
  // A refused folder change writes nothing and keeps the session.
  log.clear();
  EXPECT_EQ(t->ChangeDirectory("/missing"), 0);
  EXPECT_TRUE(log.size() == 2);  // the command and the reply
  EXPECT_EQ(t->GetCurrentDir(), "/pub");
  EXPECT_TRUE(t->connected);
}

// A listing that failed is reported as failed, never as an empty folder.
TEST_F(FtpTransportFake, FailedListingIsNotEmptyFolder) {
  server.script["LIST"] = "450 Folder busy";
  Login();
  EXPECT_FALSE(t->ListDirectory("/", "LIST", false));
  EXPECT_EQ(t->GetListingCount(), 0);
  // Plain FTP: no hint about TLS sessions, which do not apply.
  EXPECT_FALSE(Logged(" [Error] Set SSL session resumption in SSL/TLS settings tab!"));
  // MLSD entries carry UTC times, shown in local time.
  server.listings["MLSD"] = "type=cdir; .\r\ntype=file;size=3;modify=20240102030405; m.txt\r\n";
  EXPECT_TRUE(t->ListDirectory("/", "", true));
  ASSERT_EQ(t->GetListingCount(), 1);
  EXPECT_EQ(t->ListingItemTime(0), platform::DateTime::Encode(2024, 1, 2, 3, 4, 5).UtcToLocal());
}

// Entries are taken while the listing comes; a transfer that fails after them leaves none behind:
// MLSD's are gone when LIST follows, LIST's when it fails too (a folder partly listed would have
// its other files taken for missing).
TEST_F(FtpTransportFake, ListingThatFailsAfterItsLinesLeavesNoEntries) {
  const FakeFtpServer::Flood aborted{[](uint64_t i) { return i == 0 ? std::string("451 Transfer aborted\r\n") : ""; },
                                     0, false, true};
  server.listings["MLSD"] = "type=file;size=3; m1.txt\r\ntype=file;size=3; m2.txt\r\n";
  server.floods["MLSD"] = aborted;
  server.listings["LIST"] = "-rw-r--r-- 1 0 0 10 Jan 02 2023 a.txt\r\n";
  Login();
  ASSERT_TRUE(t->ListDirectory("", "", true));
  ASSERT_EQ(t->GetListingCount(), 1);
  EXPECT_EQ(t->ListingItemName(0), "a.txt");

  server.floods["LIST"] = aborted;
  EXPECT_FALSE(t->ListDirectory("", "", true));
  EXPECT_EQ(t->GetListingCount(), 0);
  EXPECT_TRUE(LoggedContaining("451 Transfer aborted"));
}

// The zones of the server's times are learned once per session from three listed files' listed
// and MDTM times, where all fit one offset to the quarter hour within the listing's minute, and
// said in the log with the files they were learned from. Listed and MDTM times on one clock tell no
// zone (UTC and any server's own clock give the same); a sample appended since it was listed, an
// MDTM time 37 minutes off, a single file teach nothing. A listing a few hours from MDTM allows two
// readings (its own clock beside MDTM in UTC, or UTC beside MDTM on its own clock): times are read
// at the first, as assumed, and may be off by the difference. A zone named, or learned from a
// clock that is not UTC, may be an hour off for files of the other half of the year (daylight
// saving). A passing refusal of MDTM (4xx) leaves the zones to the next listing.
TEST_F(FtpTransportFake, ServerZonesAreLearnedFromTimesThatAgree) {
  const time_t moment = (std::time(nullptr) - 3 * 86400) / 60 * 60;  // listed with its time of day
  const auto utc_text = [](time_t t, const char* format) {
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    strftime(text, sizeof text, format, &parts);
    return std::string(text);
  };
  const std::string from = " (learned from the listed and MDTM times of /f0.txt, /f1.txt, /f2.txt)";
  const std::string not_learned =
      " The MDTM times of /f0.txt, /f1.txt, /f2.txt do not fit their listed times at one offset: the zone of the "
      "server's times is not learned.";
  const std::string season = ", an hour either way (the clock may follow daylight saving).";
  const auto two_readings = [&](const std::string& ahead, const std::string& behind,
                                const std::string& learned_from = "") {
    return " The server's listed times are " + ahead + " from its MDTM times" +
           (learned_from.empty() ? from : learned_from) + ": it lists on a clock at UTC" +
           ahead + " and gives MDTM times in UTC, or lists in UTC and gives MDTM times at UTC" + behind +
           ". Nothing yet tells which: times are read as the first (assumed, not learned), and decide only where both "
           "readings decide alike.";
  };
  const struct {
    const char* what;
    int files;
    int32_t listing_minutes;                 // the server's listing clock, from UTC (MLSD: UTC)
    int32_t mdtm_minutes;                    // its MDTM clock
    std::optional<int32_t> named;            // hours
    int32_t changed_seconds;                 // f1's MDTM time is this much after its listed moment
    std::optional<int32_t> listing_learned;  // minutes; nullopt: unknown
    std::optional<int32_t> mdtm_learned;
    std::string line;
    int32_t listing_slack = 0;  // minutes either way
    int32_t mdtm_slack = 0;
    bool mlsd = false;
    bool busy_first = false;  // f0's MDTM answers 450 at the first listing
    bool learned_at_first = true;  // else at the second listing
    int mdtm_asked = -1;           // MDTM commands the server saw; -1: one a file, where there are two or more
  } cases[] = {
      {"listing at +05:45, MDTM in UTC", 3, 345, 0, std::nullopt, 0, 345, 0, two_readings("+05:45", "-05:45"), 345,
       405},
      {"listing at -03:30, MDTM in UTC", 3, -210, 0, std::nullopt, 0, -210, 0, two_readings("-03:30", "+03:30"), 210,
       270},
      {"listing in UTC, MDTM an hour ahead", 3, 0, 60, std::nullopt, 0, -60, 0, two_readings("-01:00", "+01:00"), 60,
       120},
      {"both on one clock", 3, 60, 60, std::nullopt, 0, std::nullopt, std::nullopt,
       " The server's listed and MDTM times agree (/f0.txt, /f1.txt, /f2.txt): both are in UTC or both on the "
       "server's own clock, so the zone of its times is not learned."},
      {"both on one clock, one file appended since", 3, 60, 60, std::nullopt, 5 * 3600, std::nullopt, std::nullopt,
       not_learned},
      {"MDTM 37 minutes off", 3, 0, -37, std::nullopt, 0, std::nullopt, std::nullopt, not_learned},
      {"one file", 1, 345, 0, std::nullopt, 0, std::nullopt, std::nullopt, ""},
      {"+1 named, MDTM on the listing's clock", 3, 60, 60, 1, 0, 60, 60,
       " The server gives MDTM times in UTC+01:00" + from + season, 60, 60},
      {"+1 named, MDTM in UTC", 3, 60, 0, 1, 0, 60, 0, " The server gives MDTM times in UTC+00:00" + from + ".", 60},
      // Samples of the other half of the year (Berlin's summer, Sydney's winter; Berlin's winter,
      // Sydney's summer): the offset learned holds to within an hour for the rest.
      {"Berlin summer samples, +1 named", 3, 120, 0, 1, 0, 120, 0,
       " The server gives MDTM times in UTC+00:00" + from + ".", 60},
      {"Sydney winter samples, +11 named", 3, 600, 0, 11, 0, 600, 0,
       " The server gives MDTM times in UTC+00:00" + from + ".", 60},
      {"Berlin winter samples, +2 named", 3, 60, 0, 2, 0, 60, 0,
       " The server gives MDTM times in UTC+00:00" + from + ".", 60},
      {"Sydney summer samples, +10 named, MDTM on the listing's clock", 3, 660, 660, 10, 0, 600, 600,
       " The server gives MDTM times in UTC+10:00" + from + season, 60, 60},
      {"MLSD, MDTM in UTC", 3, 0, 0, std::nullopt, 0, std::nullopt, 0,
       " The server gives MDTM times in UTC+00:00" + from +
           ", which is UTC or a clock such as London's in winter: times of the other half of the year may be an hour "
           "either way.",
       0, 0, true},
      {"MLSD, MDTM at +02:00", 3, 0, 120, std::nullopt, 0, std::nullopt, 120,
       " The server gives MDTM times in UTC+02:00" + from + season, 0, 60, true},
      {"MLSD, MDTM at -10:00", 3, 0, -600, std::nullopt, 0, std::nullopt, -600,
       " The server gives MDTM times in UTC-10:00" + from + season, 0, 60, true},
      // A passing refusal costs its own sample: the other two still tell.
      {"450 to one of three MDTM samples", 3, 345, 0, std::nullopt, 0, 345, 0,
       two_readings("+05:45", "-05:45", " (learned from the listed and MDTM times of /f1.txt, /f2.txt)"), 345, 405,
       false, true},
      {"450 to one of two MDTM samples, 213 at the next listing", 2, 345, 0, std::nullopt, 0, 345, 0,
       two_readings("+05:45", "-05:45", " (learned from the listed and MDTM times of /f0.txt, /f1.txt)"), 345, 405,
       false, true, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string listing;
    server.replies_once.clear();
    for (int i = 0; i < c.files; ++i) {
      const time_t file_moment = moment - i * 600;
      const std::string name = "f" + std::to_string(i) + ".txt";
      if (c.mlsd)
        listing += "type=file;size=5;modify=" + utc_text(file_moment + 37, "%Y%m%d%H%M%S") + "; " + name + "\r\n";
      else
        listing +=
            "-rw-r--r-- 1 0 0 5 " + utc_text(file_moment + c.listing_minutes * 60, "%b %e %H:%M") + " " + name + "\r\n";
      // The seconds the listing does not show.
      const time_t modified = file_moment + 37 + (i == 1 ? c.changed_seconds : 0) + c.mdtm_minutes * 60;
      server.script["MDTM /" + name] = utc_text(modified, "213 %Y%m%d%H%M%S");
    }
    if (c.busy_first) server.replies_once["MDTM /f0.txt"] = {"450 Resource busy"};
    server.listings[c.mlsd ? "MLSD" : "LIST"] = listing;
    profile.server_time_zone_named = c.named.has_value();
    profile.server_time_zone = c.named.value_or(0);
    Make();
    Login();
    for (int listed = 0; listed < 2; ++listed) {
      ASSERT_TRUE(t->ListDirectory("", c.mlsd ? "" : "LIST", c.mlsd));
      ASSERT_EQ(t->GetListingCount(), c.files);
      const bool learned = c.listing_learned && (c.learned_at_first || listed > 0);
      if (c.mlsd) {
        EXPECT_FALSE(t->ListingItemZoneUnknown(0));
        EXPECT_EQ(t->ListingItemTime(0).ToTimeT(), moment + 37);
        EXPECT_EQ(t->ListingItemZoneSlack(0), 0);
        continue;
      }
      EXPECT_EQ(t->ListingItemZoneUnknown(0), !learned && !c.named);
      if (learned) {
        EXPECT_EQ(t->ListingItemTime(0).ToTimeT(), moment + (c.listing_minutes - *c.listing_learned) * 60);
        EXPECT_EQ(t->ListingItemZoneSlack(0), c.listing_slack);
      }
    }
    // An MDTM time as the server gives it, in local time where its zone is known.
    const platform::DateTime told = platform::DateTime::FromTimeTUtc(moment + 37 + c.mdtm_minutes * 60);
    int32_t slack = -1;
    const std::optional<platform::DateTime> read = t->MdtmTimeToLocal(told, &slack);
    EXPECT_EQ(read.has_value(), c.mdtm_learned.has_value());
    if (read && c.mdtm_learned) {
      EXPECT_EQ(read->ToTimeT(), moment + 37 + (c.mdtm_minutes - *c.mdtm_learned) * 60);
      EXPECT_EQ(slack, c.mdtm_slack);
    }
    const Lines transcript = server.Transcript();
    EXPECT_EQ(std::count_if(transcript.begin(), transcript.end(),
                            [](const std::string& line) { return line.starts_with("MDTM "); }),
              c.mdtm_asked >= 0 ? c.mdtm_asked : c.files > 1 ? c.files : 0);
    EXPECT_TRUE(c.line.empty() || Logged(c.line)) << c.line;
    t->Disconnect();
  }
}

// A link's kind is asked of the server: SIZE (files only), then MLST where it follows links,
// then CWD (folders only, and back again). A link none of them explains is of unknown kind,
// never a folder.
TEST_F(FtpTransportFake, LinksTakeTheKindOfTheirTarget) {
  server.folders = {"/", "/pub", "/pub/to-folder"};
  server.listings["LIST"] =
      "lrwxrwxrwx 1 0 0 6 Jan 02 2023 to-file -> a.txt\r\n"
      "lrwxrwxrwx 1 0 0 6 Jan 02 2023 to-folder -> /data\r\n"
      "lrwxrwxrwx 1 0 0 6 Jan 02 2023 dangling -> gone\r\n";
  server.files["/pub/to-file"] = "123456789";
  Login();
  ASSERT_EQ(t->ChangeDirectory("/pub"), 1);
  server.ClearTranscript();
  ASSERT_TRUE(t->ListDirectory("", "LIST", false));
  ASSERT_EQ(t->GetListingCount(), 3);
  EXPECT_FALSE(t->ListingItemIsDir(0));
  EXPECT_FALSE(t->ListingItemKindUnknown(0));
  EXPECT_EQ(t->ListingItemSize(0), 9);
  EXPECT_TRUE(t->ListingItemIsDir(1));
  EXPECT_FALSE(t->ListingItemKindUnknown(1));
  EXPECT_FALSE(t->ListingItemIsDir(2));
  EXPECT_TRUE(t->ListingItemKindUnknown(2));
  EXPECT_EQ(server.Transcript(),
            (Lines{"EPSV", "LIST", "TYPE I", "SIZE to-file", "SIZE to-folder", "MLST to-folder", "PWD", "CWD to-folder",
                   "CWD /pub", "SIZE dangling", "MLST dangling", "PWD", "CWD dangling"}));

  // MLSD names links by type; MLST of the link tells its target's type (the size stays the
  // listed one when SIZE does not answer).
  server.listings["MLSD"] =
      "type=OS.unix=slink:/data/x;size=6;modify=20230102000000; x\r\n"
      "type=OS.unix=symlink;size=6;modify=20230102000000; y\r\n";
  server.script["MLST x"] = "250-Listing x\r\n type=file;size=42;modify=20230102000000; /pub/x\r\n250 End";
  server.script["MLST y"] = "250-Listing y\r\n type=dir;modify=20230102000000; /pub/y\r\n250 End";
  ASSERT_TRUE(t->ListDirectory("", "", true));
  ASSERT_EQ(t->GetListingCount(), 2);
  EXPECT_FALSE(t->ListingItemIsDir(0));
  EXPECT_FALSE(t->ListingItemKindUnknown(0));
  EXPECT_EQ(t->ListingItemSize(0), 6);
  EXPECT_TRUE(t->ListingItemIsDir(1));
}

// Every field of every entry, as the transport reads it from a table of listing lines (LIST and
// MLSD; files, folders, devices, links, sizes past 32 bits, names of bytes not in UTF-8, dates
// with and without their time, times in UTC and in the server's zone).
TEST_F(FtpTransportFake, ListingEntriesKeepEveryField) {
  struct Line {
    const char* text;
    TransportListingItem entry;
  };
  const auto entry = [](const char* name, bool dir, int64_t size, platform::DateTime time, const char* permissions) {
    TransportListingItem item;
    item.name = name;
    item.is_dir = dir;
    item.size = size;
    item.time = time;
    item.permissions = permissions;
    return item;
  };
  const auto wall_day = [](TransportListingItem item) {
    item.date_only = item.zone_unknown = true;
    return item;
  };
  const auto wall_clock = [](TransportListingItem item) {
    item.zone_unknown = true;
    return item;
  };
  const auto with = [](TransportListingItem item, auto change) {
    change(item);
    return item;
  };
  const platform::DateTime day = platform::DateTime::Encode(2023, 1, 2);
  const std::vector<Line> list = {
      {"-rw-r--r-- 1 0 0 10 Jan 02 2023 a.txt", wall_day(entry("a.txt", false, 10, day, "-rw-r--r--"))},
      {"drwxr-x--- 2 0 0 4096 Jan 02 2023 sub folder", wall_day(entry("sub folder", true, 4096, day, "drwxr-x---"))},
      {"-rw-r--r--+ 1 0 0 5368709120 2023-01-02 12:34 huge",
       wall_clock(entry("huge", false, 5368709120LL, platform::DateTime::Encode(2023, 1, 2, 12, 34), "-rw-r--r--"))},
      {"crw-rw-rw- 1 0 0 1, 3 Jan 02 2023 null",
       with(wall_day(entry("null", false, 3, day, "crw-rw-rw-")), [](auto& i) { i.special = i.kind_unknown = true; })},
      {"lrwxrwxrwx 1 0 0 5 Jan 02 2023 to-file -> a.txt",
       with(wall_day(entry("to-file", false, 10, day, "lrwxrwxrwx")), [](auto& i) { i.is_link = true; })},
      {"lrwxrwxrwx 1 0 0 4 Jan 02 2023 dangling -> gone", with(wall_day(entry("dangling", false, 4, day, "lrwxrwxrwx")),
                                                               [](auto& i) { i.is_link = i.kind_unknown = true; })},
      {"-rw-r--r-- 1 0 0 7 Jan 02 2023 caf\xE9 \xFF\xFE.txt",
       wall_day(entry("caf\xE9 \xFF\xFE.txt", false, 7, day, "-rw-r--r--"))},
      {"01-02-23  12:34PM       <DIR>          Dos Folder",
       wall_clock(entry("Dos Folder", true, 0, platform::DateTime::Encode(2023, 1, 2, 12, 34), ""))},
      {"FILE.TXT;1  4/6  2-JAN-2023 12:34:56  [GROUP,OWNER]  (RWED,RWED,RE,)",
       with(wall_clock(entry("FILE.TXT", false, 4 * 512, platform::DateTime::Encode(2023, 1, 2, 12, 34, 56), "")),
            [](auto& i) { i.size_approximate = true; })},
  };
  const std::vector<Line> mlsd = {
      {"type=file;size=3;modify=20240102030405.678;UNIX.mode=0644; m.txt",
       entry("m.txt", false, 3, platform::DateTime::Encode(2024, 1, 2, 3, 4, 5, 678).UtcToLocal(), "-rw-r--r--")},
      {"type=dir;modify=20231231235959;UNIX.mode=0755; sub",
       entry("sub", true, 0, platform::DateTime::Encode(2023, 12, 31, 23, 59, 59).UtcToLocal(), "drwxr-xr-x")},
      {"type=OS.unix=slink:/elsewhere;size=6;modify=20230102000000; x",
       with(entry("x", false, 6, day.UtcToLocal(), ""), [](auto& i) { i.is_link = true; })},
      {"type=file;size=5368709120; \xFF\xFE", entry("\xFF\xFE", false, 5368709120LL, platform::DateTime(), "")},
      {" no facts", entry("no facts", false, 0, platform::DateTime(), "")},
  };
  server.script["SIZE to-file"] = "213 10";
  server.script["MLST x"] = "250-Listing x\r\n type=file;size=42;modify=20230102000000; /x\r\n250 End";
  for (const auto& [command, lines] : {std::pair{"LIST", list}, std::pair{"MLSD", mlsd}}) {
    SCOPED_TRACE(command);
    std::string text;
    for (const Line& line : lines) text += std::string(line.text) + "\r\n";
    server.listings[command] = text;
  }
  Login();
  for (const bool use_mlsd : {false, true}) {
    const std::vector<Line>& lines = use_mlsd ? mlsd : list;
    ASSERT_TRUE(t->ListDirectory("", "", use_mlsd)) << ::testing::PrintToString(log);
    ASSERT_EQ(t->GetListingCount(), static_cast<int32_t>(lines.size()));
    for (int32_t i = 0; i < t->GetListingCount(); ++i) EXPECT_EQ(ListedEntry(*t, i), lines[i].entry) << lines[i].text;
  }
}

// A line the parser cannot read is logged and the listing fails as not fully understood,
// keeping what it read; a listing of which no line is understood is never an empty folder.
TEST_F(FtpTransportFake, ListingNotFullyUnderstoodFails) {
  server.listings["LIST"] =
      "-rw-r--r-- 1 0 0 10 Jan 02 2023 a.txt\r\n"
      "-rw-r--r-- 1 0 0 10 someday b.txt\r\n";
  Login();
  EXPECT_FALSE(t->ListDirectory("", "LIST", false));
  EXPECT_TRUE(t->listing_incomplete);
  EXPECT_TRUE(Logged(" [Error] Listing line not understood: -rw-r--r-- 1 0 0 10 someday b.txt"));
  EXPECT_TRUE(LoggedContaining("was not fully understood"));
  ASSERT_EQ(t->GetListingCount(), 1);
  EXPECT_EQ(t->ListingItemName(0), "a.txt");

  server.listings["LIST"] = "a.txt 10 bytes\r\nb.txt 12 bytes\r\n";
  EXPECT_FALSE(t->ListDirectory("", "LIST", false));
  EXPECT_TRUE(t->listing_incomplete);
  EXPECT_EQ(t->GetListingCount(), 0);

  // Junk by the thousand: the first 50 lines are logged, the rest counted in one line.
  std::string junk;
  for (int i = 0; i < 2000; ++i) junk += "junk line " + std::to_string(i) + "\r\n";
  server.listings["LIST"] = junk;
  log.clear();
  EXPECT_FALSE(t->ListDirectory("", "LIST", false));
  EXPECT_EQ(std::count_if(
                log.begin(), log.end(),
                [](const std::string& line) { return line.find("Listing line not understood") != std::string::npos; }),
            50);
  EXPECT_TRUE(Logged(" [Error] Listing line not understood: junk line 49"));
  EXPECT_TRUE(Logged(" [Error] 1950 more listing line(s) not understood"));
  EXPECT_TRUE(LoggedContaining("(2000 line(s))"));

  // A listing fully understood clears the mark.
  server.listings["LIST"] = "total 0\r\n";
  EXPECT_TRUE(t->ListDirectory("", "LIST", false));
  EXPECT_FALSE(t->listing_incomplete);
  EXPECT_EQ(t->GetListingCount(), 0);
}

// A download and an upload, command by command, with the type command first.
TEST_F(FtpTransportFake, TransferTranscript) {
  testsupport::TempDir dir("ftpfake");
  server.files["/a.txt"] = "remote bytes";
  Login();
  t->SetTransferType(true);
  EXPECT_EQ(t->DownloadFile("/a.txt", (dir / "a.txt").string(), false), 0);
  EXPECT_EQ(testsupport::ReadFile(dir / "a.txt"), "remote bytes");
  testsupport::WriteFile(dir / "up.txt", "local bytes");
  EXPECT_EQ(t->UploadFile((dir / "up.txt").string(), "/up.txt", false, 0), 0);
  EXPECT_EQ(server.files["/up.txt"], "local bytes");
  EXPECT_EQ(server.Transcript(), (Lines{"TYPE I", "EPSV", "RETR /a.txt", "EPSV", "STOR /up.txt"}));
  EXPECT_FALSE(t->transfer_broken);
}

// A file the server refuses to send. Gone since it was listed (MDTM does not find it either, where
// MDTM answered with a time earlier in the session): the download says so (kSourceGone). Still
// there (no permission to read it, or the server's trouble with it for now), or where MDTM does not
// tell (refused, or not known; its 550 may be a refusal of MDTM itself): kSourceRefused, for a
// listing to tell. Either way the session goes on, in step. A refusal that speaks of the
// connection (425) is a broken transfer, and the session is closed.
TEST_F(FtpTransportFake, RefusedDownloadOfAFileGoneOrStillThere) {
  struct Case {
    const char* name;
    const char* retr;      // the reply to RETR
    const char* mdtm;      // the reply to MDTM ("" when it is not asked)
    bool answered_before;  // MDTM gave a time earlier in the session
    int32_t result;
  };
  const Case cases[] = {
      {"gone", "550 No such file", "550 No such file", true, TBaseTransport::kSourceGone},
      {"gone, a server that answers 450", "450 File unavailable", "550 No such file", true,
       TBaseTransport::kSourceGone},
      {"MDTM's 550 on a session where MDTM never answered", "550 No such file", "550 Permission denied", false,
       TBaseTransport::kSourceRefused},
      {"no permission", "550 Permission denied", "213 20240101120000", false, TBaseTransport::kSourceRefused},
      {"the server's trouble for now", "550 The process cannot access the file because it is being used",
       "213 20240101120000", true, TBaseTransport::kSourceRefused},
      {"a server without MDTM", "550 No such file", "502 Command not implemented", false,
       TBaseTransport::kSourceRefused},
      {"no data connection", "425 Can't open data connection", "", true, -1},
  };
  testsupport::TempDir dir("ftpfake");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script["RETR /f.txt"] = c.retr;
    server.script["MDTM /f.txt"] = c.mdtm;
    server.script["MDTM /other.txt"] = "213 20240101120000";
    if (t->connected) t->Disconnect();
    Login();  // a new session: what MDTM answered before is not known
    if (c.answered_before) EXPECT_EQ(t->SendCommand("MDTM /other.txt"), 213);
    t->SetTransferType(true);
    server.ClearTranscript();
    log.clear();
    EXPECT_EQ(t->DownloadFile("/f.txt", (dir / "f.txt").string(), false), c.result);
    Lines sent = server.Transcript();
    std::erase(sent, "QUIT");  // the session closed after a broken transfer
    Lines expected = {"EPSV", "RETR /f.txt"};
    if (*c.mdtm) expected.push_back("MDTM /f.txt");
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(Logged(std::string(" [Error] ") + c.retr));
    EXPECT_TRUE(t->transfer_broken);
    const bool in_step = c.result != -1;
    EXPECT_EQ(t->connected, in_step);
    if (in_step) {
      EXPECT_EQ(t->SendCommand("PWD"), 257);  // the next command gets its own answer
    }
  }
}

// TYPE goes to the server only when the type changes: not before every file, again after a new
// login, and not after a raw TYPE that already set it.
TEST_F(FtpTransportFake, TypeSentOnlyWhenItChanges) {
  testsupport::TempDir dir("ftpfake");
  for (const char* name : {"/a.bin", "/b.bin", "/c.txt", "/d.txt", "/e.bin"}) server.files[name] = name;
  Login();
  auto get = [&](const std::string& name, bool binary) {
    t->SetTransferType(binary);
    EXPECT_EQ(t->DownloadFile(name, (dir / name.substr(1)).string(), false), 0) << name;
  };
  get("/a.bin", true);
  get("/b.bin", true);
  get("/c.txt", false);
  get("/d.txt", false);
  get("/e.bin", true);
  // Each download sends the next one's EPSV; TYPE on its own drops that port, and EPSV goes again.
  EXPECT_EQ(WithoutEpsvAhead(server.Transcript()),
            (Lines{"TYPE I", "EPSV", "RETR /a.bin", "EPSV", "RETR /b.bin", "EPSV", "TYPE A", "EPSV", "RETR /c.txt",
                   "EPSV", "RETR /d.txt", "EPSV", "TYPE I", "EPSV", "RETR /e.bin"}));
  EXPECT_EQ(std::count(log.begin(), log.end(), " => TYPE I"), 2);

  EXPECT_EQ(t->SendCommand("NOOP"), 200);  // the EPSV sent after the last download has arrived
  server.ClearTranscript();
  EXPECT_EQ(t->SendCommand("TYPE A"), 200);
  t->SetTransferType(false);
  t->SetTransferType(true);
  EXPECT_EQ(server.Transcript(), (Lines{"TYPE A", "TYPE I"}));

  // A new session has no type yet.
  t->Disconnect();
  ASSERT_TRUE(t->Connect());
  server.ClearTranscript();
  get("/a.bin", true);
  EXPECT_EQ(WithoutEpsvAhead(server.Transcript()), (Lines{"TYPE I", "EPSV", "RETR /a.bin"}));
}

// A PASV reply naming a foreign address: with address adjustment the data connection goes to the
// control connection's server; without it, to the named address (which does not answer here).
TEST_F(FtpTransportFake, PasvWithForeignAddress) {
  testsupport::TempDir dir("ftpfake");
  server.epsv = false;
  server.pasv_address = "192,0,2,1";
  server.files["/a.txt"] = "bytes";
  Login();
  EXPECT_EQ(t->DownloadFile("/a.txt", (dir / "a.txt").string(), false), 0);
  EXPECT_EQ(server.Transcript(), (Lines{"TYPE I", "EPSV", "RETR /a.txt", "PASV", "RETR /a.txt"}));
  EXPECT_FALSE(LoggedContaining("[Info] The data connection goes to"));
  profile.adjust_pasv_address = false;
  profile.socket_timeout = 1;
  Make();
  Login();
  EXPECT_EQ(t->DownloadFile("/a.txt", (dir / "b.txt").string(), false), -1);
  // The log says where the data went, since it is not the server the task names.
  EXPECT_TRUE(LoggedContaining(" [Info] The data connection goes to 192.0.2.1:")) << ::testing::PrintToString(log);
  EXPECT_TRUE(LoggedContaining("not to the server's 127.0.0.1"));
}

// A download sends EPSV and RETR in one write, and the log reads as if RETR went after EPSV's
// answer. Where EPSV is refused, RETR's answer is read and set aside; where the server loses RETR
// (it reads one command and throws the rest away), a NOOP sent after a while tells, and the file
// goes one command at a time from then on; an answer that comes late leaves the dialogue in step.
TEST(FtpDownloadSendingAhead, EpsvAndRetrGoTogether) {
  // Well past the client's 2 s, so that a busy machine does not make the answer come in time.
  const auto answers_retr_late = [](FakeFtpServer& s) {
    s.on_command = [](const std::string& command) {
      if (command.rfind("RETR ", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    };
  };
  struct Case {
    const char* name;
    std::function<void(FakeFtpServer&)> set_up;
    std::string path;
    bool fetched;
    Lines transcript;
    bool still_sends_ahead;
  };
  const Case cases[] = {
      {"together", {}, "/a.txt", true, {"EPSV", "RETR /a.txt"}, true},
      {"EPSV unknown",
       [](FakeFtpServer& s) { s.epsv = false; },
       "/a.txt",
       true,
       {"EPSV", "RETR /a.txt", "PASV", "RETR /a.txt"},
       true},
      {"EPSV refused for now",
       [](FakeFtpServer& s) { s.replies_once["EPSV"] = {"425 Try again later"}; },
       "/a.txt",
       false,
       {"EPSV", "RETR /a.txt"},
       true},
      {"RETR refused", {}, "/none.txt", false, {"EPSV", "RETR /none.txt"}, true},
      {"RETR lost",
       [](FakeFtpServer& s) { s.drops_pipelined = true; },
       "/a.txt",
       true,
       {"EPSV", "NOOP", "EPSV", "RETR /a.txt"},
       false},
      {"RETR answered late", answers_retr_late, "/a.txt", true, {"EPSV", "RETR /a.txt", "NOOP"}, true},
      {"RETR refused late", answers_retr_late, "/none.txt", false, {"EPSV", "RETR /none.txt", "NOOP"}, true},
      {"RETR answered late, a keep-alive during the transfer",
       [&](FakeFtpServer& s) {
         answers_retr_late(s);
         s.slow_download_ms = 1500;
       },
       "/a.txt",
       true,
       {"EPSV", "RETR /a.txt", "NOOP", "NOOP"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer server;
    server.files["/a.txt"] = "remote bytes";
    net::FtpClient client;
    client.settings().host = "127.0.0.1";
    client.settings().port = server.port();
    client.settings().user = "bob";
    client.settings().password = "pw";
    client.settings().timeouts = {5000, 5000};
    client.settings().keepalive_seconds = 1;
    Lines dialogue;
    client.on_command = [&](const std::string& line) { dialogue.push_back("=> " + line); };
    client.on_reply = [&](const std::string& line) { dialogue.push_back("<= " + line.substr(0, 3)); };
    client.Open();
    client.Login();
    client.SetType(net::FtpType::Binary);
    server.ClearTranscript();
    dialogue.clear();
    if (c.set_up) c.set_up(server);

    std::string bytes;
    bool fetched = true;
    try {
      client.Retrieve(c.path, 0, [&](const char* data, size_t size) { bytes.append(data, size); }, {});
    } catch (const net::NetError&) {
      fetched = false;
    }
    EXPECT_EQ(fetched, c.fetched);
    if (c.fetched) {
      EXPECT_EQ(bytes, "remote bytes");
    }
    EXPECT_EQ(WithoutEpsvAhead(server.Transcript()), c.transcript);
    EXPECT_EQ(client.SendsAhead(), c.still_sends_ahead);
    // The next command gets its own answer.
    server.on_command = nullptr;
    ASSERT_TRUE(client.is_open());
    EXPECT_EQ(client.Size("/a.txt"), 12);
    if (std::string(c.name) == "together") {
      EXPECT_EQ(dialogue, (Lines{"=> EPSV", "<= 229", "=> RETR /a.txt", "<= 150", "<= 226", "=> EPSV", "<= 229",
                                 "=> SIZE /a.txt", "<= 213"}));
    }
  }
}

// Multi-line replies and odd codes reach the caller as the server sent them.
TEST_F(FtpTransportFake, OddReplies) {
  server.script["SITE HELP"] =
      "214-The following SITE commands are recognized\r\n CHMOD UMASK\r\n214 Direct comments to root";
  server.script["SITE ODD"] = "299 Something unusual";
  server.script["SITE BROKEN"] = "garbage without a code";
  Login();
  EXPECT_EQ(t->SendCommand("SITE HELP"), 214);
  EXPECT_EQ(t->GetLastReplyText(), "214 Direct comments to root");
  EXPECT_EQ(t->GetLastReplyCode(), 214);
  EXPECT_TRUE(Logged(" <=  CHMOD UMASK"));
  EXPECT_EQ(t->SendCommand("SITE ODD"), 299);
  EXPECT_EQ(t->GetLastReplyCode(), 299);
  EXPECT_EQ(t->SendCommand("SITE BROKEN"), -1);
  EXPECT_TRUE(LoggedContaining(" [Error] Unexpected reply: garbage without a code"));
  EXPECT_FALSE(t->connected);
}

// Questions sent ahead in one write (a NOOP closes the batch): each reply is used by the same
// command, in order, and logged only then, as if it had been sent then; any other command drops
// the replies not yet used; a server known to lose such commands is asked one at a time.
TEST_F(FtpTransportFake, CommandsSentAheadAreTakenInOrder) {
  server.script["MDTM /a"] = "213 20200101000000";
  server.script["MDTM /b"] = "213-Modified\r\n213 20200202000000";
  server.script["MDTM /c"] = "550 No such file";
  Login();
  ASSERT_TRUE(t->SendCommandsAhead({"MDTM /a", "MDTM /b", "MDTM /c"}));
  EXPECT_EQ(server.Transcript(), (Lines{"MDTM /a", "MDTM /b", "MDTM /c", "NOOP"}));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(t->SendCommand("MDTM /a"), 213);
  EXPECT_EQ(t->SendCommand("MDTM /b"), 213);
  EXPECT_EQ(t->GetLastReplyText(), "213 20200202000000");
  EXPECT_EQ(t->SendCommand("MDTM /c"), 550);
  EXPECT_EQ(log, (Lines{" => MDTM /a", " <= 213 20200101000000", " => MDTM /b", " <= 213-Modified",
                        " <= 213 20200202000000", " => MDTM /c", " <= 550 No such file"}));
  EXPECT_EQ(server.Transcript().size(), 4u);  // nothing asked twice

  // Another command first: the waiting replies are dropped and the question is asked again.
  server.ClearTranscript();
  ASSERT_TRUE(t->SendCommandsAhead({"MDTM /a", "MDTM /b"}));
  EXPECT_EQ(t->SendCommand("NOOP"), 200);
  EXPECT_EQ(t->SendCommand("MDTM /b"), 213);
  EXPECT_EQ(t->GetLastReplyText(), "213 20200202000000");
  EXPECT_EQ(server.Transcript(), (Lines{"MDTM /a", "MDTM /b", "NOOP", "NOOP", "MDTM /b"}));

  // Out of order: the same.
  server.ClearTranscript();
  ASSERT_TRUE(t->SendCommandsAhead({"MDTM /a", "MDTM /b"}));
  EXPECT_EQ(t->SendCommand("MDTM /b"), 213);
  EXPECT_EQ(t->SendCommand("MDTM /a"), 213);
  EXPECT_EQ(t->GetLastReplyText(), "213 20200101000000");
  EXPECT_EQ(server.Transcript(), (Lines{"MDTM /a", "MDTM /b", "NOOP", "MDTM /b", "MDTM /a"}));

  // A line break is never sent, ahead or not: nothing of the batch goes, the session stays.
  server.ClearTranscript();
  EXPECT_FALSE(t->SendCommandsAhead({"MDTM /a", "MDTM /x\r\nDELE /a"}));
  EXPECT_TRUE(server.Transcript().empty());
  EXPECT_TRUE(t->connected);
}

// Sizes, times and deletions sent ahead: SIZE is asked in binary mode (TYPE I goes before the batch
// of a session in text mode), FileNow and DeleteFile take their answers in order, nothing is sent
// twice; a reply no deletion gives (a size in its place) refuses the batch and ends the session.
TEST_F(FtpTransportFake, SizesAndDeletionsSentAheadAreTakenInOrder) {
  server.files["/a"] = "12345";
  server.files["/b"] = "xy";
  server.script["MDTM /a"] = "213 20200101000000";
  server.script["MDTM /b"] = "550 Permission denied.";
  Login();
  t->SetTransferType(false);
  server.ClearTranscript();
  ASSERT_TRUE(t->SendCommandsAhead({"SIZE /a", "MDTM /a", "SIZE /b", "MDTM /b"}));
  const TBaseTransport::FileNowAnswer a = t->FileNow("/a", true);
  EXPECT_EQ(a.size, 5);
  EXPECT_EQ(a.time, platform::DateTime::Encode(2020, 1, 1, 0, 0, 0));
  const TBaseTransport::FileNowAnswer b = t->FileNow("/b", true);
  EXPECT_EQ(b.size, 2);
  EXPECT_FALSE(b.time);
  EXPECT_FALSE(b.time_unknown_to_server);  // 550: a file gone, or MDTM refused to this user
  ASSERT_TRUE(t->SendCommandsAhead({"DELE /a", "DELE /b"}));
  EXPECT_TRUE(t->DeleteFile("/a"));
  EXPECT_TRUE(t->DeleteFile("/b"));
  EXPECT_EQ(server.Transcript(),
            (Lines{"TYPE I", "SIZE /a", "MDTM /a", "SIZE /b", "MDTM /b", "NOOP", "DELE /a", "DELE /b", "NOOP"}));
  EXPECT_TRUE(server.files.empty());

  server.files["/c"] = "c";
  server.files["/d"] = "d";
  server.script["DELE /c"] = "213 1";
  EXPECT_FALSE(t->SendCommandsAhead({"DELE /c", "DELE /d"}));
  EXPECT_FALSE(t->connected);
}

TEST_F(FtpTransportFake, ServerKnownToLoseCommandsIsAskedOneAtATime) {
  server.greeting = "220 Microsoft FTP Service";
  server.script["MDTM /a"] = "213 20200101000000";
  Login();
  ASSERT_TRUE(t->SendCommandsAhead({"MDTM /a", "MDTM /b"}));
  EXPECT_TRUE(server.Transcript().empty());
  EXPECT_EQ(t->SendCommand("MDTM /a"), 213);
  EXPECT_EQ(server.Transcript(), (Lines{"MDTM /a"}));
}

// Folder creation: the three shapes of the walk, the per-folder memory, and a failed creation
// that is tried again for the next file.
TEST_F(FtpTransportFake, ForceDirectories) {
  server.folders.insert("/a");
  Login();
  // /a exists, /a/b does not: one MKD, no walk.
  EXPECT_EQ(t->ForceDirectories("/", "/a/b/c.txt"), 1);
  EXPECT_EQ(server.Transcript(), (Lines{"CWD /a/b/", "MKD /a/b/"}));
  EXPECT_TRUE(Logged(" FTP Force Directories /a/b/"));
  EXPECT_TRUE(Logged(" The directory has just been created. Nothing compared."));
  server.ClearTranscript();
  EXPECT_EQ(t->ForceDirectories("/", "/a/b/d.txt"), 0);  // same folder: nothing sent
  EXPECT_TRUE(server.Transcript().empty());
  // Only /x exists: walk up to it, then create /x/y and /x/y/z.
  server.folders.insert("/x");
  EXPECT_EQ(t->ForceDirectories("/", "/x/y/z/f.txt"), 1);
  EXPECT_EQ(server.Transcript(),
            (Lines{"CWD /x/y/z/", "MKD /x/y/z/", "CWD /x/y/z", "CWD /x/y", "CWD /x", "MKD /x/y", "MKD /x/y/z"}));
  // An existing folder is recorded as existing.
  EXPECT_EQ(t->ForceDirectories("/", "/a/f.txt"), 0);
  EXPECT_EQ(t->existing_folder, "/a/");
  // A creation the server refuses is not remembered: the next file tries again.
  server.script["MKD /ro/"] = "550 Permission denied";
  server.script["MKD /ro"] = "550 Permission denied";
  server.ClearTranscript();
  EXPECT_EQ(t->ForceDirectories("/", "/ro/f1.txt"), 0);
  const size_t first = server.Transcript().size();
  EXPECT_GT(first, 0u);
  EXPECT_EQ(t->ForceDirectories("/", "/ro/f2.txt"), 0);
  EXPECT_EQ(server.Transcript().size(), 2 * first);
}

// Rename, chmod and hash requests, with the mended results.
TEST_F(FtpTransportFake, RenameChmodHash) {
  server.files["/a.txt"] = "x";
  Login();
  EXPECT_EQ(t->Rename("/a.txt", "/b.txt"), 0);
  EXPECT_TRUE(Logged("250 Renamed"));               // the reply line as received
  EXPECT_EQ(t->Rename("/missing", "/c.txt"), 550);  // the server's own code
  EXPECT_TRUE(Logged("550 No such file"));
  t->ChangeMode("/b.txt", 755);
  server.script["SITE MD5 /b.txt"] = "502 Command not implemented";
  server.script["XMD5 /b.txt"] = "251 9DD4E461268C8034F5C8564E155C67A6";
  EXPECT_EQ(t->GetRemoteHash("/b.txt", ""), "");  // a refused request gives nothing
  EXPECT_EQ(t->GetRemoteHash("/b.txt", "XMD5"), "251 9DD4E461268C8034F5C8564E155C67A6");
  EXPECT_EQ(server.Transcript(), (Lines{"RNFR /a.txt", "RNTO /b.txt", "RNFR /missing", "SITE CHMOD 755 /b.txt",
                                        "SITE MD5 /b.txt", "XMD5 /b.txt"}));
  // CDUP in any spelling refreshes the folder; other commands do not.
  server.folders.insert("/p");
  server.folders.insert("/p/q");
  EXPECT_EQ(t->ChangeDirectory("/p/q"), 1);
  EXPECT_EQ(t->SendCommand("  cdup  "), 250);
  EXPECT_EQ(t->GetCurrentDir(), "/p");
  EXPECT_EQ(t->SendCommand("CWD /"), 250);
  EXPECT_EQ(t->GetCurrentDir(), "/p");
  t->LearnCurrentDir();  // asked of the server
  EXPECT_EQ(t->GetCurrentDir(), "/");
}

// A name holding CR, LF or NUL is never sent: error result, error line, session intact.
TEST_F(FtpTransportFake, RefusesLineBreaksInNames) {
  testsupport::TempDir dir("ftpfake");
  Login();
  EXPECT_EQ(t->DownloadFile("/a\r\nDELE /b", (dir / "x").string(), false), -1);
  EXPECT_TRUE(t->transfer_broken);
  EXPECT_EQ(t->Rename("/a", std::string("/b\0c", 4)), -1);
  EXPECT_EQ(t->ChangeDirectory("/a\nRMD /"), 0);
  EXPECT_FALSE(t->MakeDir("x\ry"));
  EXPECT_EQ(t->SendCommand("NOOP\r\nDELE /b"), -1);
  EXPECT_TRUE(server.Transcript().empty());
  EXPECT_TRUE(LoggedContaining(" [Error] Command refused: it contains a line break or NUL character"));
  EXPECT_TRUE(t->connected);
}

// Deleting a file or a folder by such a name says so in the log too (the operations return no code).
// PWD names the folder only inside quotes (doubled quotes inside are one); any other answer
// leaves the folder unknown (empty), not the one the session was in before.
TEST_F(FtpTransportFake, FolderIsWhatPwdQuotes) {
  Login();
  const std::pair<std::string, std::string> cases[] = {
      {"257 \"/a \"\"b\"\"\" is the current directory", "/a \"b\""},
      {"257 /small", ""},
      {"257 \"/unclosed", ""},
      {"257 \"\" is it", ""},
      {"550 Not allowed", ""},
  };
  for (const auto& [reply, folder] : cases) {
    SCOPED_TRACE(reply);
    server.script["PWD"] = "257 \"/before\"";
    t->LearnCurrentDir();
    ASSERT_EQ(t->GetCurrentDir(), "/before");
    server.script["PWD"] = reply;
    t->LearnCurrentDir();
    EXPECT_EQ(t->GetCurrentDir(), folder);
    EXPECT_TRUE(t->connected);
    // A CWD the server made, followed by a PWD that names nothing, leaves the folder unknown too.
    if (!folder.empty()) continue;
    server.script["PWD"] = "257 \"/before\"";
    t->LearnCurrentDir();
    server.script["PWD"] = reply;
    EXPECT_EQ(t->ChangeDirectory("/"), -1);
    EXPECT_EQ(t->GetCurrentDir(), "");
    ASSERT_TRUE(t->Connect());
  }
}

TEST_F(FtpTransportFake, RefusedDeletesAreLogged) {
  Login();
  t->DeleteFile("/a\r\nRMD /");
  EXPECT_TRUE(LoggedContaining(" [Error] Command refused: it contains a line break or NUL character"));
  log.clear();
  EXPECT_FALSE(t->RemoveDir(std::string("/a\0b", 4)));
  EXPECT_TRUE(LoggedContaining(" [Error] Command refused: it contains a line break or NUL character"));
  EXPECT_TRUE(server.Transcript().empty());
  EXPECT_TRUE(t->connected);
}

// Resume: a partial local file is continued only when the server's file is larger; otherwise
// it is left as it is (never emptied or cut to the server's size). The continuation asks again
// for the 4096 bytes before the local end and writes only when they arrive equal to the local
// ones: a server that ignores the offset leaves the local file as it is. A cut connection is
// repaired by reconnecting and resuming, ending with the source's bytes.
TEST_F(FtpTransportFake, DownloadResume) {
  testsupport::TempDir dir("ftpfake");
  std::string remote(10000, '\0');
  for (size_t i = 0; i < remote.size(); ++i) remote[i] = static_cast<char>('a' + i % 26);
  server.files["/r.bin"] = remote;
  const std::string local = (dir / "r.bin").string();
  Login();
  testsupport::WriteFile(local, remote.substr(0, 6000));
  EXPECT_EQ(t->DownloadFile("/r.bin", local, true), 0);
  EXPECT_EQ(WithoutEpsvAhead(server.Transcript()),
            (Lines{"SIZE /r.bin", "TYPE I", "REST 1904", "EPSV", "RETR /r.bin"}));
  EXPECT_EQ(testsupport::ReadFile(dir / "r.bin"), remote);
  server.ignores_rest = true;
  testsupport::WriteFile(local, remote.substr(0, 6000));
  EXPECT_EQ(t->DownloadFile("/r.bin", local, true), TBaseTransport::kNotAContinuation);
  EXPECT_EQ(testsupport::ReadFile(dir / "r.bin"), remote.substr(0, 6000));
  server.ignores_rest = false;
  ASSERT_TRUE(t->connected || t->Reconnect());
  // Local file as long as the server's or longer: nothing fetched, the local bytes kept.
  server.files["/short.bin"] = "tiny";
  for (const std::string& local_bytes : {std::string(300, 'z'), std::string("four")}) {
    testsupport::WriteFile(dir / "short.bin", local_bytes);
    server.ClearTranscript();
    EXPECT_EQ(t->DownloadFile("/short.bin", (dir / "short.bin").string(), true), TBaseTransport::kNothingToContinue);
    EXPECT_EQ(t->resume_source_size, 4);
    EXPECT_EQ(server.Transcript(), (Lines{"SIZE /short.bin"}));
    EXPECT_EQ(testsupport::ReadFile(dir / "short.bin"), local_bytes);
  }
  // A SIZE the server refuses, with the listing's size no larger, counts the same.
  server.script["SIZE /short.bin"] = "550 Could not get file size.";
  t->BeginFileTransfer(4);
  EXPECT_EQ(t->DownloadFile("/short.bin", (dir / "short.bin").string(), true), TBaseTransport::kNothingToContinue);
  EXPECT_EQ(testsupport::ReadFile(dir / "short.bin"), "four");
  server.script.erase("SIZE /short.bin");
  // The connection drops after 400 bytes; reconnect and resume.
  std::remove(local.c_str());
  server.cut_download_after = 4000;
  EXPECT_EQ(t->DownloadFile("/r.bin", local, true), -1);
  EXPECT_FALSE(t->connected);
  EXPECT_EQ(testsupport::ReadFile(dir / "r.bin").size(), 4000u);
  server.cut_download_after = -1;
  ASSERT_TRUE(t->Reconnect());
  EXPECT_EQ(t->DownloadFile("/r.bin", local, true), 0);
  EXPECT_EQ(testsupport::ReadFile(dir / "r.bin"), remote);
}

// A resumed upload continues where the server's copy ends, whatever offset the caller thought,
// once the server's last bytes there (up to 4096) have come back equal to the local ones; a file
// that goes on past them has the bytes asked again cut off, and the session goes on.
TEST_F(FtpTransportFake, UploadResumeFromServerSize) {
  testsupport::TempDir dir("ftpfake");
  std::string data(6000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('A' + i % 26 + i / 2000);
  testsupport::WriteFile(dir / "u.bin", data);
  server.files["/u.bin"] = data.substr(0, 400);
  Login();
  EXPECT_EQ(t->UploadFile((dir / "u.bin").string(), "/u.bin", true, 700), 0);
  EXPECT_EQ(server.Transcript(),
            (Lines{"SIZE /u.bin", "TYPE I", "EPSV", "RETR /u.bin", "REST 400", "EPSV", "STOR /u.bin"}));
  EXPECT_EQ(server.files["/u.bin"], data);
  // Without a size from the server, where the caller found the server's file to end; the bytes
  // asked again end there though the file goes on.
  server.script["SIZE /u.bin"] = "550 Could not get file size.";
  server.files["/u.bin"] = data.substr(0, 5000);
  server.ClearTranscript();
  EXPECT_EQ(t->UploadFile((dir / "u.bin").string(), "/u.bin", true, 4500), 0);
  EXPECT_EQ(server.Transcript(),
            (Lines{"SIZE /u.bin", "REST 404", "EPSV", "RETR /u.bin", "REST 4500", "EPSV", "STOR /u.bin"}));
  EXPECT_EQ(server.files["/u.bin"], data);
  // A server file whose last bytes are not the local ones there (replaced by another since) is
  // not continued: nothing is sent, and the session goes on.
  server.script.erase("SIZE /u.bin");
  const std::string other = std::string(300, 'z') + data.substr(300, 100);
  server.files["/u.bin"] = other;
  server.ClearTranscript();
  EXPECT_EQ(t->UploadFile((dir / "u.bin").string(), "/u.bin", true, 400), TBaseTransport::kNotAContinuation);
  EXPECT_EQ(server.Transcript(), (Lines{"SIZE /u.bin", "EPSV", "RETR /u.bin"}));
  EXPECT_EQ(server.files["/u.bin"], other);
  EXPECT_EQ(t->upload_end, -1);
  EXPECT_TRUE(t->connected);
  EXPECT_EQ(t->SendCommand("PWD"), 257);  // the dialogue is still in step
  // Nor is one whose server will not send them back (a folder one may only write to).
  server.files["/u.bin"] = data.substr(0, 400);
  server.script["RETR /u.bin"] = "550 Permission denied";
  server.ClearTranscript();
  EXPECT_EQ(t->UploadFile((dir / "u.bin").string(), "/u.bin", true, 400), TBaseTransport::kNotAContinuation);
  EXPECT_EQ(server.Transcript(), (Lines{"SIZE /u.bin", "EPSV", "RETR /u.bin"}));
  EXPECT_EQ(server.files["/u.bin"], data.substr(0, 400));
  EXPECT_EQ(t->SendCommand("PWD"), 257);
  server.script.erase("RETR /u.bin");
  // A server file longer than the source is never replaced from 0.
  server.script["SIZE /u.bin"] = "550 Could not get file size.";
  server.files["/u.bin"] = data + "more";
  server.ClearTranscript();
  EXPECT_EQ(t->UploadFile((dir / "u.bin").string(), "/u.bin", true, 6004), -1);
  EXPECT_EQ(server.Transcript(), (Lines{"SIZE /u.bin"}));
  EXPECT_EQ(server.files["/u.bin"], data + "more");
}

// An upload sends the local file as it was when the upload opened it: bytes appended meanwhile
// wait for the next upload, and a file cut short meanwhile (rewritten from empty) ends the upload
// where it ends now, with the transport saying so.
TEST_F(FtpTransportFake, UploadSendsTheFileAsItWasWhenOpened) {
  testsupport::TempDir dir("ftpfake");
  std::string data(4 * 1024 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4099);
  for (const bool cut_short : {false, true}) {
    SCOPED_TRACE(cut_short ? "cut short" : "appended to");
    const std::string source = (dir / "changing.bin").string();
    testsupport::WriteFile(source, data);
    Make();  // a new transport reports its first progress at once
    t->transfer_size = static_cast<int64_t>(data.size());
    bool changed = false;
    t->on_progress = [&](int32_t) {
      if (changed) return;
      changed = true;
      if (cut_short)
        std::filesystem::resize_file(source, 100000);
      else
        std::ofstream(source, std::ios::app | std::ios::binary) << "appended while it goes";
    };
    Login();
    EXPECT_EQ(t->UploadFile(source, "/changing.bin", false, 0), 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(t->upload_source_shrank, cut_short);
    const std::string& remote = server.files["/changing.bin"];
    if (cut_short) {
      EXPECT_LT(remote.size(), data.size());
      EXPECT_TRUE(data.starts_with(remote));
    } else {
      EXPECT_TRUE(remote == data);
    }
  }
}

// An upload reports where it left the server's file: -1 when the server refused it before a data
// connection was opened for it, else the offset after the last byte sent (a resumed upload counts
// from where it started).
TEST_F(FtpTransportFake, UploadReportsWhereItLeftTheServersFile) {
  testsupport::TempDir dir("ftpfake");
  testsupport::WriteFile(dir / "u.bin", std::string(1000, 'u'));
  server.script["STOR /refused.bin"] = "553 Not allowed";
  server.files["/half.bin"] = std::string(400, 'u');
  Login();
  EXPECT_EQ(t->UploadFile((dir / "u.bin").string(), "/refused.bin", false, 0), -1);
  EXPECT_EQ(t->upload_end, -1);
  Make();
  Login();
  EXPECT_EQ(t->UploadFile((dir / "u.bin").string(), "/whole.bin", false, 0), 0);
  EXPECT_EQ(t->upload_end, 1000);
  EXPECT_EQ(t->UploadFile((dir / "u.bin").string(), "/half.bin", true, 400), 0);
  EXPECT_EQ(t->upload_end, 1000);
  EXPECT_EQ(t->UploadFile((dir / "missing.bin").string(), "/whole.bin", false, 0), -1);
  EXPECT_EQ(t->upload_end, -1) << "a local file that cannot be read opens nothing on the server";
}

// Keep-alive: a NOOP goes out on the control connection while a long transfer runs (the interval
// is in seconds), and its reply is read after the transfer's own.
TEST_F(FtpTransportFake, KeepAliveDuringTransfer) {
  testsupport::TempDir dir("ftpfake");
  server.files["/slow.bin"] = std::string(64 * 1024, 's');
  server.slow_download_ms = 1300;
  profile.send_keepalive = true;
  profile.send_keepalive_interval = 1;
  Make();
  Login();
  EXPECT_EQ(t->DownloadFile("/slow.bin", (dir / "slow.bin").string(), false), 0);
  EXPECT_EQ(WithoutEpsvAhead(server.Transcript()), (Lines{"TYPE I", "EPSV", "RETR /slow.bin", "NOOP"}));
  EXPECT_EQ(t->SendCommand("PWD"), 257);  // the dialogue is still in step
}

// A download sends the next one's EPSV as it ends, and the next download connects to that port.
// Whatever the server says to that EPSV, or where it hangs up, the next download gets its own file
// or fails as a cut session does, and the one after it works.
TEST_F(FtpTransportFake, EpsvSentAfterADownloadServesTheNext) {
  struct Case {
    const char* name;
    std::string reply;  // to the EPSV sent after /a.bin ("" the server's own)
    Lines sent;         // from the first RETR on
    int32_t second;     // what the download of /b.bin gives
    std::string retr;   // the reply to RETR /b.bin ("" the file)
  };
  const Case cases[] = {
      {"answered", "", {"RETR /a.bin", "EPSV", "RETR /b.bin"}, 0},
      {"no port for now", "425 Cannot open a passive port", {"RETR /a.bin", "EPSV", "EPSV", "RETR /b.bin"}, 0},
      {"not understood", "500 Unknown command", {"RETR /a.bin", "EPSV", "EPSV", "RETR /b.bin"}, 0},
      {"a reply that is no EPSV's", "200 NOOP ok", {"RETR /a.bin", "EPSV", "EPSV", "RETR /b.bin"}, 0},
      {"hung up", FakeFtpServer::kHangUp, {"RETR /a.bin"}, -1},
      {"the file refused on that port",
       "",
       {"RETR /a.bin", "EPSV", "RETR /b.bin", "MDTM /b.bin"},
       TBaseTransport::kSourceRefused,
       "550 Permission denied"},
  };
  testsupport::TempDir dir("ftpfake");
  server.files["/a.bin"] = std::string(3000, 'a');
  server.files["/b.bin"] = std::string(2000, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (t->connected) t->Disconnect();
    Login();
    server.replies_once.clear();
    server.script.clear();
    if (!c.retr.empty()) {
      server.script["RETR /b.bin"] = c.retr;
      server.script["MDTM /b.bin"] = "213 20240101120000";
    }
    server.on_command = [&](const std::string& command) {
      if (command == "RETR /a.bin" && !c.reply.empty()) server.replies_once["EPSV"] = {c.reply};
    };
    t->SetTransferType(true);
    server.ClearTranscript();
    EXPECT_EQ(t->DownloadFile("/a.bin", (dir / "a.bin").string(), false), 0);
    EXPECT_EQ(t->DownloadFile("/b.bin", (dir / "b.bin").string(), false), c.second);
    Lines sent = WithoutEpsvAhead(server.Transcript());
    sent.erase(sent.begin(), std::find(sent.begin(), sent.end(), "RETR /a.bin"));
    std::erase(sent, "QUIT");
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(testsupport::ReadFile(dir / "a.bin"), server.files["/a.bin"]);
    if (c.second != 0) {
      EXPECT_TRUE(t->transfer_broken);
      server.script.clear();
      if (!t->connected) ASSERT_TRUE(t->Connect());
      EXPECT_EQ(t->DownloadFile("/b.bin", (dir / "b.bin").string(), false), 0);
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "b.bin"), server.files["/b.bin"]);
    EXPECT_EQ(t->SendCommand("PWD"), 257);  // the dialogue is in step
    server.on_command = nullptr;
  }
}

// An obsolete protocol version is refused with a clear line, and no connection is attempted.
TEST_F(FtpTransportFake, ObsoleteTlsVersionRefused) {
  profile.protocol_type = 1;
  profile.ssl_type = 3;  // TLS 1.0
  log.clear();
  Make();
  EXPECT_TRUE(LoggedContaining(" [Error] The profile asks for TLS 1.0, which is obsolete"));
  EXPECT_FALSE(t->Connect());
  EXPECT_TRUE(server.Transcript().empty());
}

// A port number outside 1..65535 is refused with a clear line instead of reaching another port
// (-5 narrowed to 16 bits is 65531).
TEST_F(FtpTransportFake, InvalidPortRefused) {
  for (int32_t port : {-5, 0, 65536}) {
    profile.server_port = port;
    log.clear();
    Make();
    EXPECT_TRUE(LoggedContaining(" [Error] Port " + std::to_string(port) + " is not a valid port number"));
    EXPECT_FALSE(t->Connect());
  }
  EXPECT_TRUE(server.Transcript().empty());
}

}  // namespace

namespace {

// The FTP-proxy login forms, command by command; no password of either side reaches the log.
TEST(FtpTransportProxyLogin, Forms) {
  struct Row {
    int proxy_type;
    Lines expected;
  } rows[] = {
      {1, {"USER pu", "PASS pp-secret", "USER bob@ftp.example.com:2121", "PASS pw-secret"}},
      {2, {"USER pu", "PASS pp-secret", "SITE ftp.example.com:2121", "USER bob", "PASS pw-secret"}},
      {3, {"USER pu", "PASS pp-secret", "OPEN ftp.example.com:2121", "USER bob", "PASS pw-secret"}},
      {4, {"USER bob@pu@ftp.example.com:2121", "PASS pw-secret@pp-secret"}},
      {5, {"USER pu", "PASS pp-secret", "USER bob", "PASS pw-secret"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proxy_type);
    FakeFtpServer proxy;
    proxy.script["OPEN ftp.example.com:2121"] = "220 Connected to ftp.example.com";
    profiles::CustomFtpServer profile;
    profile.server_ip = "ftp://ftp.example.com/pub";
    profile.server_port = 2121;
    profile.server_user_name = "bob";
    profile.server_user_password = "pw-secret";
    profile.server_passive = false;
    profile.proxy_used_type = 1;
    profile.proxy_ip = "127.0.0.1";
    profile.proxy_port = proxy.port();
    profile.proxy_type = row.proxy_type;
    profile.ftp_proxy_auth_need = true;
    profile.proxy_user_name = "pu";
    profile.proxy_user_password = "pp-secret";
    TFTPTransport t(false);
    Lines log;
    t.on_log = [&](int32_t, const std::string& line) { log.push_back(line); };
    t.ApplyServerSettings(&profile);
    ASSERT_TRUE(t.Connect());
    Lines login = proxy.Transcript();
    login.resize(row.expected.size());
    EXPECT_EQ(login, row.expected);
    for (const auto& line : log) {
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
    // Data connections go through the proxy's passive mode even though the profile says active.
    proxy.listings["LIST"] = "-rw-r--r-- 1 0 0 1 Jan 02 2023 a\r\n";
    EXPECT_TRUE(t.ListDirectory("", "", false));
    EXPECT_EQ(t.GetListingCount(), 1);
  }
}

}  // namespace

namespace {

// The trusted-certificate file: one host:port and fingerprint per line, comments and blanks
// ignored, letter case of names and fingerprints irrelevant, IPv6 hosts in brackets.
TEST(TrustedCertificatesFile, Reading) {
  testsupport::TempDir dir("tkcerts");
  testsupport::WriteFile(dir / "tkcerts.dat",
                         "# user-trusted certificates\n"
                         "\n"
                         "ftp.Example.com:21 AA:BB:CC\r\n"
                         "[2001:db8::1]:990\tdd:ee:ff  trailing words\n"
                         "broken-line-without-fingerprint\n");
  TrustedCertificates trusted;
  trusted.Load((dir / "tkcerts.dat").string());
  EXPECT_TRUE(trusted.IsTrusted("ftp.example.com", 21, "aa:bb:cc"));
  EXPECT_FALSE(trusted.IsTrusted("ftp.example.com", 990, "AA:BB:CC"));
  EXPECT_FALSE(trusted.IsTrusted("other.example.com", 21, "AA:BB:CC"));
  EXPECT_TRUE(trusted.IsTrusted("2001:db8::1", 990, "DD:EE:FF"));
  EXPECT_FALSE(trusted.IsTrusted("2001:db8::1", 990, ""));
  EXPECT_EQ(TrustedCertificates::FormatLine("2001:db8::1", 990, "DD:EE"), "[2001:db8::1]:990 DD:EE");
  trusted.Load((dir / "missing.dat").string());
  EXPECT_FALSE(trusted.IsTrusted("ftp.example.com", 21, "AA:BB:CC"));
}

}  // namespace
