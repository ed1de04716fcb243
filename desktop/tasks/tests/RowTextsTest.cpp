// Row texts and images of the task list, and the small predicates its commands share.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "desktop/tasks/RowTexts.h"
#include "desktop/tasks/TaskRowDelegate.h"

namespace tasks {
namespace {

using profiles::CustomFtpServer;
using profiles::TimeOfDay;

// Parts that are zero drop out of the text, wherever they stand: 2:00:05 reads "02h05s" with no
// minutes. A duration of zero still needs something to show, so it becomes "00s".
TEST(RowTexts, Durations) {
  const struct {
    platform::DateTime interval;
    const char* text;
  } cases[] = {
      {TimeOfDay(1, 30, 0), "01h30min"}, {TimeOfDay(0, 0, 45), "45s"},      {TimeOfDay(2, 0, 5), "02h05s"},
      {TimeOfDay(1, 0, 0), "01h"},       {TimeOfDay(0, 1, 30), "01min30s"}, {TimeOfDay(0, 15, 0), "15min"},
      {TimeOfDay(0, 0, 0), "00s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.interval), c.text);
}

// Checks the schedule column for the known schedule kinds and for one that does not exist, then a
// translated word.
TEST(RowTexts, Schedules) {
  const RowWords english;
  CustomFtpServer daily;
  daily.scheduler_type_new = profiles::skDaily;
  daily.server_start_time = TimeOfDay(8, 0, 0);
  daily.server_stop_time = TimeOfDay(18, 0, 0);
  daily.scheduler_interval = TimeOfDay(1, 0, 0);
  daily.scheduler_repetitive = daily.scheduler_is_need_stop = true;
  // Entries 1 to 5 stand for Monday to Friday. The expected text keeps the comma after the last
  // day, so "Fri," is no slip in the table.
  daily.server_work_days = {0, 1, 1, 1, 1, 1, 0};
  // Interval and stop time stay at 01:00 and 18:00 in this copy and only their switches go off.
  // That the text shrinks to "At 08:00:00" proves the switches decide, not the times.
  CustomFtpServer bareDaily = daily;
  bareDaily.scheduler_repetitive = bareDaily.scheduler_is_need_stop = false;
  bareDaily.server_work_days.fill(0);

  // A null base means a default profile, which is where "Every 15min" and "Daily at 00:00:00" come
  // from. Kind 9 is no schedule: it gives an empty text and image -1.
  const struct {
    int32_t kind;
    const CustomFtpServer* base;
    const char* text;
    int image;
  } cases[] = {
      {profiles::skRepetitive, nullptr, "Every 15min", 3},
      {profiles::skOnceADay, nullptr, "Daily at 00:00:00", 3},
      {profiles::skDaily, &daily, "At 08:00:00 every 01h up to 18:00:00 Mon, Tue, Wed, Thu, Fri,", 3},
      {profiles::skDaily, &bareDaily, "At 08:00:00", 3},
      {profiles::skCrontab, nullptr, "Crontab", 13},
      {profiles::skWatchFolder, nullptr, "Watch changes in /srv/in", 12},
      {profiles::skManual, nullptr, "Use Run button to execute profile tasks", 18},
      {9, nullptr, "", -1},
  };
  for (const auto& c : cases) {
    CustomFtpServer p = c.base ? *c.base : CustomFtpServer();
    p.scheduler_type_new = c.kind;
    // Set for all kinds, yet only the watched folder may show it.
    p.watch_path = "/srv/in";
    const RowTexts row = MakeRowTexts(p, english);
    EXPECT_EQ(row.text[3], c.text) << c.kind;
    EXPECT_EQ(row.image[3], c.image) << c.kind;
  }

  RowWords german;
  // The translation replaces the word alone; the duration after it is still built by the code,
  // hence "Alle 15min".
  german.translated.insert("S1723", "Alle");
  EXPECT_EQ(ScheduleText(CustomFtpServer(), german), "Alle 15min");
}

TEST(RowTexts, StatesAndPredicates) {
  // Three predicates that are easy to confuse. State 7 is paused and shows the Stop face as well.
  // Values -1, 9 and 14 borrow the text and image of "Paused", but count neither as paused nor as
  // a task state; 9 lies inside the range, so a plain check from 0 to 13 would not do.
  const struct {
    int32_t state;
    const char* text;
    int image;
    bool stopFace;
    bool paused;
    bool isState;
  } cases[] = {
      {0, "Online", 1, false, false, true},          {1, "Offline", 2, false, false, true},
      {2, "Paused", 5, false, true, true},           {3, "Download", 7, true, false, true},
      {4, "Upload", 8, true, false, true},           {5, "Prepare transfer queue", 9, true, false, true},
      {6, "Comparing files", 10, true, false, true}, {7, "Paused", 5, true, true, true},
      {8, "Processing", 1, true, false, true},       {9, "Paused", 5, false, false, false},
      {10, "Connecting", 11, true, false, true},     {11, "Waiting", 15, false, false, true},
      {12, "Success", 16, false, false, true},       {13, "Failed", 17, false, false, true},
      {-1, "Paused", 5, false, false, false},        {14, "Paused", 5, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(StatusText(c.state, RowWords()), c.text);
    EXPECT_EQ(StatusImage(c.state), c.image);
    EXPECT_EQ(ShowsStopFace(c.state), c.stopFace);
    EXPECT_EQ(IsPausedState(c.state), c.paused);
    EXPECT_EQ(IsTaskState(c.state), c.isState);
  }
}

TEST(RowTexts, AddressDescriptionAndCounts) {
  CustomFtpServer p;
  p.server_ip = "host:8021";  // a colon in the host still gets the port
  p.server_port = 2121;
  p.protocol_type = profiles::ptSftp;
  p.server_description = "Backup";
  RowTexts row = MakeRowTexts(p, RowWords());
  EXPECT_EQ(row.text[0], "host:8021:2121");
  EXPECT_EQ(row.image[0], 14);
  EXPECT_EQ(row.text[1], "Backup (Active: 0 task(s), Paused: 0 task(s))");

  // One rule is on and two are off. With a stated count of 5, active is the count less the paused
  // ones: 5 - 2 = 3, not the single rule that is on.
  p.rules.resize(3);
  p.rules[0].rule_state = true;
  p.rules[1].rule_state = false;
  p.rules[2].rule_state = false;
  p.server_rule_cout = 5;  // more than present: paused counted among those present only
  row = MakeRowTexts(p, RowWords());
  EXPECT_EQ(row.text[1], "Backup (Active: 3 task(s), Paused: 2 task(s))");
  // Now the count is below the three rules present, so only the first two are looked at and one of
  // them is off.
  p.server_rule_cout = 2;
  EXPECT_EQ(PausedRuleCount(p), 1);

  // Protocols 1 and 2 share an image, and the unknown 7 falls back to that of 0. The first pair is
  // spelled out to give the bare braces after it their type.
  for (const auto& [protocol, image] : {std::pair{0, 0}, {1, 4}, {2, 4}, {3, 14}, {7, 0}})
    EXPECT_EQ(ProtocolImage(protocol), image);

  // Place markers in a description or a host are text, not places for the counts.
  p.server_description = "100%1 %2 %3";
  p.server_ip = "h%1";
  EXPECT_EQ(MakeRowTexts(p, RowWords()).text[1], "100%1 %2 %3 (Active: 1 task(s), Paused: 1 task(s))");
  EXPECT_EQ(BalloonTitle(p), "sftp://h%1:2121/ (100%1 %2 %3)");
}

TEST(RowTexts, BalloonAndUniqueLogNames) {
  // The failures are not passed in but derived: 10 processed less 7 successful leaves 3.
  EXPECT_EQ(BalloonText(2, 10, 7),
            " The Task #2 complete. Processed 10 file(s). Failed: 3 file(s), Success: 7 file(s).");
  CustomFtpServer p;
  p.server_ip = "ftp.example.org";
  p.server_port = 21;
  p.server_description = "Site";
  // A host that already carries its scheme must not get a second one, and an unknown protocol such
  // as 5 gets none.
  const struct {
    int32_t protocol;
    const char* host;
    const char* title;
  } cases[] = {
      {0, "ftp.example.org", "ftp://ftp.example.org:21/ (Site)"},
      {1, "ftp.example.org", "ftps://ftp.example.org:21/ (Site)"},
      {2, "ftp.example.org", "ftps://ftp.example.org:21/ (Site)"},
      {3, "ftp.example.org", "sftp://ftp.example.org:21/ (Site)"},
      {0, "ftp://ftp.example.org", "ftp://ftp.example.org:21/ (Site)"},
      {5, "ftp.example.org", "ftp.example.org:21/ (Site)"},
  };
  for (const auto& c : cases) {
    p.protocol_type = c.protocol;
    p.server_ip = c.host;
    EXPECT_EQ(BalloonTitle(p), c.title);
  }

  // Numbering starts at 2 and skips names in use, so "site.log" becomes "site_3.log". The number
  // goes before the extension, or at the end where there is none.
  const QSet<QString> used = {"site.log", "site_2.log", "plain"};
  EXPECT_EQ(UniqueLogName("site.log", used), "site_3.log");
  EXPECT_EQ(UniqueLogName("plain", used), "plain_2");
  EXPECT_EQ(UniqueLogName("other.log", used), "other.log");
  EXPECT_EQ(UniqueLogName("", used), "");
}

// The progress bar: frame, a bar as wide as the percentage, nothing filled at 0.
TEST(RowTexts, ProgressBarImage) {
  // Measures the bar by counting pixels of the exact fill colour along one row.
  const auto greenPixels = [](int percent) {
    QImage image(104, 40, QImage::Format_RGB32);  // tall enough that the label leaves row 34 alone
    image.fill(Qt::black);
    QPainter painter(&image);
    PaintProgressBar(&painter, QRect(0, 0, 104, 40), percent);
    painter.end();
    int green = 0;
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, 34) == QColor(50, 205, 50).rgb()) ++green;
    return green;
  };
  EXPECT_EQ(greenPixels(0), 0);  // right equals left: an empty bar
  // Lower bounds instead of exact widths leave room for the frame: half of 104 pixels is 52, and
  // more than 40 must be green.
  EXPECT_GT(greenPixels(50), 40);
  EXPECT_GT(greenPixels(100), greenPixels(50) + 40);
  EXPECT_FALSE(RowImage(3).isNull());
  EXPECT_NE(RowImage(5).toImage(), RowImage(15).toImage());
}

}  // namespace
}  // namespace tasks
