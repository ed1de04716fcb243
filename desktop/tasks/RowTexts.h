#pragma once
// The texts and images of one task-list row, worked out from a profile alone, and the small
// predicates the list's commands and handlers share.
#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>

#include "engine/profiles/CustomFtpServer.h"

namespace tasks {

// The words of the state and schedule columns by language key ("S1111"); a key without a text
// gives the English word.
class RowWords {
 public:
  QString Text(const char* key) const;
  QHash<QString, QString> translated;
};

// Image indexes of the row pictures (one picture per index, see RowImages).
int ProtocolImage(int32_t protocol);         // column 0
inline constexpr int kDescriptionImage = 6;  // column 1
int StatusImage(int32_t state);              // column 2
int ScheduleImage(int32_t kind);             // column 3; -1 for an unknown kind

QString StatusText(int32_t state, const RowWords& words);
// "01h30min", "45s", "02h05s": two-digit parts, only those above 0; "00s" for none.
QString DurationText(platform::DateTime interval);
// The schedule column for schedule kind `kind` (-1: the profile's); empty for an unknown kind.
QString ScheduleText(const profiles::CustomFtpServer& profile, const RowWords& words, int32_t kind = -1);

// Paused rules (rule_state off) among the first server_rule_cout rules present.
int PausedRuleCount(const profiles::CustomFtpServer& profile);

struct RowTexts {
  std::array<QString, 4> text;
  std::array<int, 4> image{};
};
// `schedule`: the schedule kind the engine runs the task on (-1: the profile's).
RowTexts MakeRowTexts(const profiles::CustomFtpServer& profile, const RowWords& words, int32_t schedule = -1);

// The states in which the Run button turns into Stop (3 to 8 and 10).
bool ShowsStopFace(int32_t state);
// A row that counts as paused for Suspend/Resume: state 2, or 7 (running while paused).
bool IsPausedState(int32_t state);
// A value the engine reports as a task's state (0 to 13 but the stop request 9).
bool IsTaskState(int32_t state);

// The completion balloon of a rule run.
QString BalloonText(int32_t rule, int32_t processed, int32_t succeeded);
QString BalloonTitle(const profiles::CustomFtpServer& profile);

// `name`, or the first of name_2, name_3 ... (before the extension) that is not in `used`.
std::string UniqueLogName(const std::string& name, const QSet<QString>& used);

}  // namespace tasks
