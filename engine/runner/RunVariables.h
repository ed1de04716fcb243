#pragma once
// RunVariables: the values of a worker's run variables ("%c_dd%", "%local_file%", ...) and the
// check and replace of them in the texts of event actions and notification mails.
//
// Variables are found with the shared group patterns: each VariableGroup is an alternation of
// named groups "(?P<name>%name%)"; callers join the groups they forbid or allow with "|"
// (JoinGroups) and match them without regard to letter case.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

namespace runner {

enum VariableGroup : int {
  vgCurrentTime,        // c_dd c_mm c_yyyy c_yy c_hh c_min c_sec: the run's start
  vgSourceTime,         // s_...: the source file's time
  vgYesterday,          // y_dd y_mm y_yyyy y_yy: the run's start minus one day
  vgTomorrow,           // t_...: plus one day
  vgAction,             // "Download" / "Upload"
  vgResult,             // "Success!" / "Failed!" / the server's last reply
  vgLocalFile,          // local_file, _path, _name, _name_only, _name_ext
  vgRemoteFile,         // remote_file, ...
  vgRemoteHost,         // host:port
  vgEmailStringBreack,  // a comma or white space, not a variable
  vgUserName,
  vgLogFile,
  vgFilesTotal,
  vgFilesSuccess,
  vgFilesFailed,
  vgTaskNumber,
  kVariableGroupCount
};

// Fills the 16 shared pattern texts; further calls change nothing. Runs at library load.
void InitVariablePatterns();
// The pattern text of one group (InitVariablePatterns runs first when needed).
const std::string& VariableGroupPattern(VariableGroup group);
// Group texts joined with "|"; an empty list gives "", which matches nothing.
std::string JoinGroups(std::initializer_list<VariableGroup> groups);

// The texts of the event points, each with the groups it refuses (checked first; a match drops
// the action) and the groups it fills in. Groups in neither set stay as written.
enum class ActionText {
  BeforeConnectProgram,
  AfterLoginCommands,
  BeforeQueueProgram,
  BeforeQueueCommands,
  AfterFileProgram,
  AfterFileCommands,
  AfterFileMailText,  // subject and body of the per-file mail
  AfterFileMailAttachment,
  AfterAllProgram,
  AfterAllCommands,
  SummaryMailSubject,
  SummaryMailBody,
  SummaryMailAttachment,
  BeforeDisconnectProgram,
  BeforeLogoutCommands,
  ConnectionFailedMailSubject,
  ConnectionFailedMailBody,
  ConnectionFailedMailAttachment,
};
struct GroupSets {
  std::string forbidden;
  std::string allowed;
};
const GroupSets& GroupSetsFor(ActionText text);

// How a replaced value is written into a text.
enum class ValueForm {
  AsSet,  // as the setters left it: a path set with quoting is in double quotes when it holds a blank
  Raw,    // never quoted: for a value that becomes one program argument or a file path
};

// Called for each value about to be inserted; may rewrite `value`, or answer false to refuse
// the whole replacement (the text then stays unchanged).
using ValueFilter = std::function<bool(const std::string& variable, std::string& value)>;

class RunVariables {
 public:
  // Empties the date, file, action, result and task-number variables and sets the fixed ones:
  // remote_host = host + ":" + port, user_name, log_file (quoted when it holds a blank), and
  // email_string_breack = CR LF. The counters are not touched.
  void Reset(const std::string& host, int port, const std::string& userName, const std::string& logFilePath);
  // c_ from `base`, y_ from the day before, t_ from the day after.
  void SetDates(platform::DateTime base);
  // s_ from a source file's time.
  void SetSourceDates(platform::DateTime time);
  // The five local_file / remote_file variables from a path ("/" separates folders); with
  // `quote`, each value holding a blank is written in double quotes (ValueForm::AsSet).
  void SetLocalFile(std::string_view path, bool quote);
  void SetRemoteFile(std::string_view path, bool quote);
  // One variable by name without percent signs ("action", "result", "task_number").
  void Set(std::string_view name, std::string value);
  // The counters behind files_total, files_success and files_failed.
  void SetCounters(int total, int success, int failed);

  // The value of a variable by name without percent signs ("" for an unknown name).
  std::string Value(std::string_view name, ValueForm form = ValueForm::AsSet) const;

  // Every variable of `groups` found in `text`, as written, left to right.
  static std::vector<std::string> Find(std::string_view text, const std::string& groups);
  // Replaces every variable of `groups` in `text` by its value (the name is looked up without
  // regard to letter case). Answers whether anything was replaced; `text` is unchanged when
  // nothing was, or when `filter` refused a value (then `refused` names that variable as written).
  bool Replace(std::string& text, const std::string& groups, ValueForm form = ValueForm::AsSet,
               const ValueFilter& filter = nullptr, std::string* refused = nullptr) const;

 private:
  struct Slot {
    std::string value;
    bool quoted = false;  // write in double quotes when the value holds a blank (AsSet)
  };
  Slot* SlotOf(std::string_view name);
  const Slot* SlotOf(std::string_view name) const;
  void SetPath(const char* prefix, std::string_view path, bool quote);
  void SetDateFamily(const char* prefix, platform::DateTime when, bool withTime);

  std::vector<std::pair<std::string, Slot>> slots_ = MakeSlots();
  int files_total_ = 0;
  int files_success_ = 0;
  int files_failed_ = 0;

  static std::vector<std::pair<std::string, Slot>> MakeSlots();
};

// Splits a path at its last "/": folder part (with the "/") and file name; the name-only part
// (before the first ".") and the extension (after it), by the rules of the file variables.
struct PathParts {
  std::string folder;
  std::string name;
  std::string name_only;
  std::string extension;
};
PathParts SplitPathParts(std::string_view path);

}  // namespace runner
