/*
 * Works out the four texts and four picture indexes of a row from one profile, and holds the state
 * tests that the list's commands share. MakeRowTexts gathers the row: the status column follows
 * the profile's stored state, the schedule column the profile or the kind passed in. State and
 * schedule words go through RowWords::Text, so a caller without translations still gets English.
 * Nothing here keeps state or touches a widget, so the same input gives the same row again.
 */
#include "desktop/tasks/RowTexts.h"

#include "engine/profiles/ProfileTime.h"

namespace tasks {

using profiles::CustomFtpServer;

namespace {

struct Word {
  const char* key;
  const char* english;
};

// The English fallbacks. A key that StatusText or ScheduleText asks for needs an entry here, or an
// untranslated row shows nothing in its place.
constexpr Word kWords[] = {
    {"S1111", "Online"},
    {"S1112", "Offline"},
    {"S1406", "Paused"},
    {"S1562", "Download"},
    {"S1563", "Upload"},
    {"S1564", "Prepare transfer queue"},
    {"S1565", "Comparing files"},
    {"S1566", "Processing"},
    {"S1598", "Connecting"},
    {"S1761", "Waiting"},
    {"S1762", "Success"},
    {"S1763", "Failed"},
    {"S1723", "Every"},
    {"S1724", "Daily at"},
    {"S1725", "At"},
    {"S1726", "every"},
    {"S1727", "up to"},
    {"S1728", "Crontab"},
    {"S1729", "Watch changes in"},
    {"S1765", "Use Run button to execute profile tasks"},
    {"S1730", "Sun"},
    {"S1731", "Mon"},
    {"S1732", "Tue"},
    {"S1733", "Wed"},
    {"S1734", "Thu"},
    {"S1735", "Fri"},
    {"S1736", "Sat"},
};

QString Time(platform::DateTime time) { return QString::fromStdString(profiles::FormatProfileTime(time)); }

}  // namespace

QString RowWords::Text(const char* key) const {
  const QString text = translated.value(QString::fromLatin1(key));
  // An empty translation counts as a missing one, so a blank entry in a language file does not
  // blank the cell.
  if (!text.isEmpty()) return text;
  for (const Word& word : kWords)
    if (qstrcmp(word.key, key) == 0) return QString::fromLatin1(word.english);
  return {};
}

int ProtocolImage(int32_t protocol) {
  if (protocol == profiles::ptFtpsExplicit || protocol == profiles::ptFtpsImplicit) return 4;
  if (profiles::IsSftp(protocol)) return 14;
  return 0;
}

// The numbers are more than picture indexes: TaskList takes a result of 5 as "paused" when it
// presses the Pause button. A new state that falls to the default therefore also shows as paused
// there.
int StatusImage(int32_t state) {
  switch (state) {
    case profiles::tsOnline: return 1;
    case profiles::tsOffline: return 2;
    case profiles::tsDownloading: return 7;
    case profiles::tsUploading: return 8;
    case profiles::tsPreparingQueue: return 9;
    case profiles::tsComparing: return 10;
    case profiles::tsProcessing: return 1;
    case profiles::tsConnecting: return 11;
    case profiles::tsWaiting: return 15;
    case profiles::tsSuccess: return 16;
    case profiles::tsFailed: return 17;
    default: return 5;  // paused, and every value without a text of its own
  }
}

int ScheduleImage(int32_t kind) {
  switch (kind) {
    case profiles::skRepetitive:
    case profiles::skOnceADay:
    case profiles::skDaily: return 3;
    case profiles::skCrontab: return 13;
    case profiles::skWatchFolder: return 12;
    case profiles::skManual: return 18;
    default: return -1;
  }
}

QString StatusText(int32_t state, const RowWords& words) {
  switch (state) {
    case profiles::tsOnline: return words.Text("S1111");
    case profiles::tsOffline: return words.Text("S1112");
    case profiles::tsDownloading: return words.Text("S1562");
    case profiles::tsUploading: return words.Text("S1563");
    case profiles::tsPreparingQueue: return words.Text("S1564");
    case profiles::tsComparing: return words.Text("S1565");
    case profiles::tsProcessing: return words.Text("S1566");
    case profiles::tsConnecting: return words.Text("S1598");
    case profiles::tsWaiting: return words.Text("S1761");
    case profiles::tsSuccess: return words.Text("S1762");
    case profiles::tsFailed: return words.Text("S1763");
    default: return words.Text("S1406");
  }
}

// 5405 seconds give 1 hour, 90 % 60 = 30 minutes and 5 seconds, so "01h30min05s".
QString DurationText(platform::DateTime interval) {
  const int total = interval.SecondsOfDay();
  const int hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  QString text;
  if (hours > 0) text += QStringLiteral("%1h").arg(hours, 2, 10, QLatin1Char('0'));
  if (minutes > 0) text += QStringLiteral("%1min").arg(minutes, 2, 10, QLatin1Char('0'));
  // The isEmpty test makes an interval of zero read "00s" where the text would otherwise be empty.
  if (seconds > 0 || text.isEmpty()) text += QStringLiteral("%1s").arg(seconds, 2, 10, QLatin1Char('0'));
  return text;
}

QString ScheduleText(const CustomFtpServer& p, const RowWords& words, int32_t kind) {
  switch (kind < 0 ? p.scheduler_type_new : kind) {
    case profiles::skRepetitive: return words.Text("S1723") + ' ' + DurationText(p.scheduler_interval);
    case profiles::skOnceADay: return words.Text("S1724") + ' ' + Time(p.server_start_time);
    case profiles::skDaily: {
      QString text = words.Text("S1725") + ' ' + Time(p.server_start_time);
      if (p.scheduler_repetitive) text += ' ' + words.Text("S1726") + ' ' + DurationText(p.scheduler_interval);
      if (p.scheduler_is_need_stop) text += ' ' + words.Text("S1727") + ' ' + Time(p.server_stop_time);
      text += ' ';
      // The order must match the index of server_work_days: entry 0 is Sunday, entry 6 Saturday.
      static constexpr const char* kDays[] = {"S1730", "S1731", "S1732", "S1733", "S1734", "S1735", "S1736"};
      for (int day = 0; day < 7; ++day)
        if (p.server_work_days[day] == 1) text += words.Text(kDays[day]) + QStringLiteral(", ");
      // Takes off the space after the last day, or the one added above when no day is set.
      return text.trimmed();
    }
    case profiles::skCrontab: return words.Text("S1728");
    case profiles::skWatchFolder: return words.Text("S1729") + ' ' + QString::fromStdString(p.watch_path);
    case profiles::skManual: return words.Text("S1765");
    default: return {};
  }
}

int PausedRuleCount(const CustomFtpServer& p) {
  // A negative count becomes 0, and a count above the rules present is cut down to them: with a
  // count of 5 and 3 rules, 3 are looked at.
  const std::size_t count = std::min<std::size_t>(std::max(p.server_rule_cout, 0), p.rules.size());
  int paused = 0;
  for (std::size_t i = 0; i < count; ++i) paused += p.rules[i].rule_state ? 0 : 1;
  return paused;
}

RowTexts MakeRowTexts(const CustomFtpServer& p, const RowWords& words, int32_t schedule) {
  const int paused = PausedRuleCount(p);
  RowTexts row;
  row.text[0] = QString::fromStdString(p.server_ip) + ':' + QString::number(p.server_port);
  row.image[0] = ProtocolImage(p.protocol_type);
  // One pass: a "%1" typed into the description stays as typed.
  row.text[1] = QStringLiteral("%1 (Active: %2 task(s), Paused: %3 task(s))")
                    .arg(QString::fromStdString(p.server_description), QString::number(p.server_rule_cout - paused),
                         QString::number(paused));
  row.image[1] = kDescriptionImage;
  row.text[2] = StatusText(p.server_status, words);
  row.image[2] = StatusImage(p.server_status);
  row.text[3] = ScheduleText(p, words, schedule);
  // The same choice as in ScheduleText, so that picture and text name the same kind.
  row.image[3] = ScheduleImage(schedule < 0 ? p.scheduler_type_new : schedule);
  return row;
}

// The range test leans on the numeric order of the states. Running while paused (7) lies inside
// it, so such a row offers Stop although IsPausedState counts it as paused.
bool ShowsStopFace(int32_t state) {
  return (state >= profiles::tsDownloading && state <= profiles::tsProcessing) || state == profiles::tsConnecting;
}

bool IsPausedState(int32_t state) { return state == profiles::tsPaused || state == profiles::tsRunWhilePaused; }

bool IsTaskState(int32_t state) {
  return state >= profiles::tsOnline && state <= profiles::tsFailed && state != profiles::tsStopRequest;
}

QString BalloonText(int32_t rule, int32_t processed, int32_t succeeded) {
  // Chained arg() calls work here because digits cannot bring in a new place marker. Rule 2 with
  // 10 processed and 7 succeeded reports 3 failed.
  return QStringLiteral(" The Task #%1 complete. Processed %2 file(s). Failed: %3 file(s), Success: %4 file(s).")
      .arg(rule)
      .arg(processed)
      .arg(processed - succeeded)
      .arg(succeeded);
}

QString BalloonTitle(const CustomFtpServer& p) {
  QString prefix;
  switch (p.protocol_type) {
    case profiles::ptFtp: prefix = QStringLiteral("ftp://"); break;
    case profiles::ptFtpsExplicit:
    case profiles::ptFtpsImplicit: prefix = QStringLiteral("ftps://"); break;
    case profiles::ptSftp: prefix = QStringLiteral("sftp://"); break;
    default: break;
  }
  const QString host = QString::fromStdString(p.server_ip);
  // A host typed with its scheme already carries the prefix, which would otherwise appear twice.
  if (!prefix.isEmpty() && host.contains(prefix)) prefix.clear();
  return QStringLiteral("%1%2:%3/ (%4)")
      .arg(prefix, host, QString::number(p.server_port), QString::fromStdString(p.server_description));
}

std::string UniqueLogName(const std::string& name, const QSet<QString>& used) {
  // An empty name comes back as it is, even when another task has none either.
  if (name.empty() || !used.contains(QString::fromStdString(name))) return name;
  // The last dot splits the name: with "a.b.log" in use the first try is "a.b_2.log". A leading
  // dot starts no extension, so ".log" becomes ".log_2".
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  // Ends because `used` is finite: with "task.log" and "task_2.log" taken, n = 3 gives
  // "task_3.log".
  for (int n = 2;; ++n) {
    std::string candidate = stem + "_" + std::to_string(n) + extension;
    if (!used.contains(QString::fromStdString(candidate))) return candidate;
  }
}

}  // namespace tasks
