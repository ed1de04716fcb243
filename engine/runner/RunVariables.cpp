/*
 * Finds variables such as "%c_dd%" in a text by regular expression and writes their current values
 * in their place. One table of names feeds both the patterns and the value slots, so whatever can
 * be matched can also be looked up. Setters fill the slots: Reset blanks them and so has to come
 * before the dates, paths and results of a run. Replace then matches a text against a set of
 * groups, looks up each name in lower case and builds a new text, which takes the old one's place
 * only when no value was refused. A fixed table gives the forbidden and allowed groups for each
 * kind of text.
 */
#include "engine/runner/RunVariables.h"

#include <array>
#include <cstdio>

#include "platform/Regex.h"

namespace runner {
namespace {

// Variable names per group, in pattern order.
const std::array<std::vector<std::string>, kVariableGroupCount>& GroupNames() {
  // The rows are indexed by VariableGroup, so their order must be that of the enum; a row out of
  // place would put names under another group's pattern. Names are in lower case because Replace
  // lowers a match before the lookup.
  static const std::array<std::vector<std::string>, kVariableGroupCount> names = {{
      {"c_dd", "c_mm", "c_yyyy", "c_yy", "c_hh", "c_min", "c_sec"},
      {"s_dd", "s_mm", "s_yyyy", "s_yy", "s_hh", "s_min", "s_sec"},
      {"y_dd", "y_mm", "y_yyyy", "y_yy"},
      {"t_dd", "t_mm", "t_yyyy", "t_yy"},
      {"action"},
      {"result"},
      {"local_file", "local_file_path", "local_file_name", "local_file_name_only", "local_file_name_ext"},
      {"remote_file", "remote_file_path", "remote_file_name", "remote_file_name_only", "remote_file_name_ext"},
      {"remote_host"},
      {"email_string_breack"},
      {"user_name"},
      {"log_file"},
      {"files_total"},
      {"files_success"},
      {"files_failed"},
      {"task_number"},
  }};
  return names;
}

// The pattern texts, made on first use (also when that happens during another file's static
// initialisation).
const std::array<std::string, kVariableGroupCount>& Patterns() {
  static const std::array<std::string, kVariableGroupCount> patterns = [] {
    std::array<std::string, kVariableGroupCount> texts;
    const auto& names = GroupNames();
    for (int g = 0; g < kVariableGroupCount; ++g) {
      if (g == vgEmailStringBreack) {
        // Unlike the others this pattern has no percent signs and can match an empty string, which
        // Matches drops. For "a, b" it takes the comma together with the blank after it.
        texts[g] = "(?P<email_string_breack>,[\\s]*|[\\s]*)";
        continue;
      }
      for (const std::string& n : names[g]) {
        if (!texts[g].empty()) texts[g] += "|";
        // Each name becomes a named alternative with its percent signs inside, so "%c_mm%" cannot
        // be mistaken for the start of a longer name. The action group, with its single name,
        // gives "(?P<action>%action%)".
        texts[g] += "(?P<" + n + ">%" + n + "%)";
      }
    }
    return texts;
  }();
  return patterns;
}

// Looks for the space character alone; a tab or line break does not lead to quoting.
bool HasBlank(const std::string& s) { return s.find(' ') != std::string::npos; }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Pads to at least two digits: 7 gives "07", 12 stays "12".
std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Changes ASCII letters only and does not depend on the locale, so the bytes of multi-byte
// characters pass through as they are.
std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The matches of a group set in a text; empty matches are never taken.
std::vector<platform::RegexMatch> Matches(std::string_view text, const std::string& groups) {
  std::vector<platform::RegexMatch> found;
  // An empty set would compile to "(?i:)", a valid pattern that matches nothing but empty strings,
  // so the work is skipped.
  if (groups.empty()) return found;
  // The wrapping group spreads the case-insensitive flag over every "|" alternative. A pattern
  // that does not compile yields no matches, and the text then stays as written.
  const platform::Regex regex("(?i:" + groups + ")");
  if (!regex.Ok()) return found;
  for (platform::RegexMatch& m : regex.FindAll(text))
    if (m.End() > m.Offset()) found.push_back(std::move(m));
  return found;
}

}  // namespace

void InitVariablePatterns() { Patterns(); }

const std::string& VariableGroupPattern(VariableGroup group) { return Patterns()[group]; }

std::string JoinGroups(std::initializer_list<VariableGroup> groups) {
  std::string text;
  for (VariableGroup g : groups) {
    if (!text.empty()) text += "|";
    text += VariableGroupPattern(g);
  }
  return text;
}

const GroupSets& GroupSetsFor(ActionText text) {
  // Built once, on the first call, and indexed by ActionText. The size equals the number of
  // enumerators: a new one needs a larger array and its own row here, since a row left out would
  // have two empty sets and replace nothing.
  static const std::array<GroupSets, 18> sets = [] {
    // Variables that describe a single file or its outcome. The NoLog variant below refuses the
    // log file's path as well, and its rows pair it with the allowed set that lacks the log.
    const std::string fileless = JoinGroups({vgSourceTime, vgAction, vgResult, vgLocalFile, vgRemoteFile});
    const std::string filelessNoLog =
        JoinGroups({vgSourceTime, vgAction, vgResult, vgLocalFile, vgRemoteFile, vgLogFile});
    const std::string datesHostUser = JoinGroups({vgCurrentTime, vgYesterday, vgTomorrow, vgRemoteHost, vgUserName});
    const std::string datesHostUserLog =
        JoinGroups({vgCurrentTime, vgYesterday, vgTomorrow, vgRemoteHost, vgUserName, vgLogFile});
    // Attachment texts may name the local file and the log; a text that mentions the remote file,
    // host, action or result is refused. The three attachment rows share this pair.
    const std::string attachmentForbidden = JoinGroups({vgAction, vgResult, vgRemoteFile, vgRemoteHost});
    const std::string attachmentAllowed =
        JoinGroups({vgCurrentTime, vgSourceTime, vgYesterday, vgTomorrow, vgLocalFile, vgUserName, vgLogFile});
    const std::string summarySubject = JoinGroups({vgCurrentTime, vgYesterday, vgTomorrow, vgRemoteHost, vgUserName,
                                                   vgFilesTotal, vgFilesSuccess, vgFilesFailed, vgTaskNumber});
    std::array<GroupSets, 18> s;
    auto at = [&s](ActionText t) -> GroupSets& { return s[static_cast<std::size_t>(t)]; };
    at(ActionText::BeforeConnectProgram) = {fileless, datesHostUserLog};
    at(ActionText::AfterLoginCommands) = {filelessNoLog, datesHostUser};
    at(ActionText::BeforeQueueProgram) = {filelessNoLog, datesHostUser};
    // Differs from the other command rows by allowing the remote file variables here, while the
    // local ones stay forbidden.
    at(ActionText::BeforeQueueCommands) = {
        JoinGroups({vgSourceTime, vgAction, vgResult, vgLocalFile, vgLogFile}),
        JoinGroups({vgCurrentTime, vgYesterday, vgTomorrow, vgRemoteFile, vgRemoteHost, vgUserName})};
    // Nothing is forbidden. The counters and the task number are in neither set, so
    // "%files_total%" stays in the text as written.
    at(ActionText::AfterFileProgram) = {
        "", JoinGroups({vgCurrentTime, vgSourceTime, vgYesterday, vgTomorrow, vgAction, vgResult, vgLocalFile,
                        vgRemoteFile, vgRemoteHost, vgUserName, vgLogFile})};
    at(ActionText::AfterFileCommands) = {
        JoinGroups({vgAction, vgResult, vgLocalFile, vgLogFile}),
        JoinGroups({vgCurrentTime, vgSourceTime, vgYesterday, vgTomorrow, vgRemoteFile, vgRemoteHost, vgUserName})};
    at(ActionText::AfterFileMailText) = {
        "",
        JoinGroups({vgCurrentTime, vgSourceTime, vgYesterday, vgTomorrow, vgAction, vgResult, vgLocalFile, vgRemoteFile,
                    vgRemoteHost, vgUserName, vgLogFile, vgFilesTotal, vgFilesSuccess, vgFilesFailed, vgTaskNumber})};
    at(ActionText::AfterFileMailAttachment) = {attachmentForbidden, attachmentAllowed};
    at(ActionText::AfterAllProgram) = {fileless, datesHostUserLog};
    at(ActionText::AfterAllCommands) = {filelessNoLog, datesHostUser};
    at(ActionText::SummaryMailSubject) = {"", summarySubject};
    at(ActionText::SummaryMailBody) = {"", summarySubject + "|" + VariableGroupPattern(vgLogFile)};
    at(ActionText::SummaryMailAttachment) = {attachmentForbidden, attachmentAllowed};
    at(ActionText::BeforeDisconnectProgram) = {fileless, datesHostUserLog};
    at(ActionText::BeforeLogoutCommands) = {filelessNoLog, datesHostUser};
    at(ActionText::ConnectionFailedMailSubject) = {"", datesHostUserLog};
    // The result is filled in here but is in neither set of the subject row, where "%result%"
    // would stay as typed.
    at(ActionText::ConnectionFailedMailBody) = {
        "", JoinGroups({vgCurrentTime, vgYesterday, vgTomorrow, vgRemoteHost, vgResult, vgUserName, vgLogFile})};
    at(ActionText::ConnectionFailedMailAttachment) = {attachmentForbidden, attachmentAllowed};
    return s;
  }();
  return sets[static_cast<std::size_t>(text)];
}

// "/in/a.b.txt" gives folder "/in/", name "a.b.txt", name-only "a" and extension "b.txt", because
// the first dot decides. Only "/" separates, and a path ending in it leaves the three name parts
// empty.
PathParts SplitPathParts(std::string_view path) {
  PathParts p;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) {
    p.folder = std::string(path.substr(0, slash + 1));
    p.name = std::string(path.substr(slash + 1));
  } else {
    p.name = std::string(path);
  }
  const std::size_t dot = p.name.find('.');
  if (dot == std::string::npos) {
    p.extension = p.name;  // no dot: the whole name is the extension, the name-only part empty
  } else {
    p.name_only = p.name.substr(0, dot);
    p.extension = p.name.substr(dot + 1);
  }
  return p;
}

// The counters get no slot since they are kept as integers; Set therefore ignores their names and
// Value answers them before it looks for a slot.
std::vector<std::pair<std::string, RunVariables::Slot>> RunVariables::MakeSlots() {
  std::vector<std::pair<std::string, Slot>> slots;
  for (const auto& group : GroupNames())
    for (const std::string& n : group)
      if (n != "files_total" && n != "files_success" && n != "files_failed") slots.emplace_back(n, Slot{});
  return slots;
}

// Compares names exactly, so callers pass them in lower case. The pointer stays good while the
// object lives unchanged, as slots are neither added nor removed after construction.
RunVariables::Slot* RunVariables::SlotOf(std::string_view name) {
  for (auto& [n, slot] : slots_)
    if (n == name) return &slot;
  return nullptr;
}

const RunVariables::Slot* RunVariables::SlotOf(std::string_view name) const {
  for (const auto& [n, slot] : slots_)
    if (n == name) return &slot;
  return nullptr;
}

void RunVariables::Reset(const std::string& host, int port, const std::string& userName,
                         const std::string& logFilePath) {
  for (auto& [n, slot] : slots_) slot = Slot{};
  Set("remote_host", host + ":" + std::to_string(port));
  Set("email_string_breack", "\r\n");
  Set("user_name", userName);
  // Written through the slot because Set would clear the quoting flag.
  Slot* log = SlotOf("log_file");
  log->value = logFilePath;
  log->quoted = true;
}

// The prefix includes its underscore, as in "c_". Without withTime the hour, minute and second are
// skipped, as the y_ and t_ families have no such names.
void RunVariables::SetDateFamily(const char* prefix, platform::DateTime when, bool withTime) {
  const platform::DateTimeParts p = when.Decode();
  const std::string pre = prefix;
  const std::string year = std::to_string(p.year);
  Set(pre + "yyyy", year);
  // Drops the first two digits: "2024" gives "24".
  Set(pre + "yy", year.size() > 2 ? year.substr(2) : std::string());
  Set(pre + "mm", TwoDigits(p.month));
  Set(pre + "dd", TwoDigits(p.day));
  if (withTime) {
    Set(pre + "hh", TwoDigits(p.hour));
    Set(pre + "min", TwoDigits(p.minute));
    Set(pre + "sec", TwoDigits(p.second));
  }
}

void RunVariables::SetDates(platform::DateTime base) {
  SetDateFamily("c_", base, true);
  SetDateFamily("y_", base.AddDays(-1), false);
  SetDateFamily("t_", base.AddDays(1), false);
}

void RunVariables::SetSourceDates(platform::DateTime time) { SetDateFamily("s_", time, true); }

// The slots are used without a null check, so the prefix must be one whose five names are in
// GroupNames. Values of the previous file are overwritten together, which keeps the five in step.
void RunVariables::SetPath(const char* prefix, std::string_view path, bool quote) {
  const PathParts parts = SplitPathParts(path);
  const std::string pre = prefix;
  const std::pair<std::string, std::string> values[] = {
      {pre, std::string(path)},
      {pre + "_path", parts.folder},
      {pre + "_name", parts.name},
      {pre + "_name_only", parts.name_only},
      {pre + "_name_ext", parts.extension},
  };
  for (const auto& [name, value] : values) {
    Slot* slot = SlotOf(name);
    slot->value = value;
    // Quoting is decided for each value when it is read: with quote set, "/in dir/a.txt" comes out
    // in double quotes, while its name part "a.txt" stays bare.
    slot->quoted = quote;
  }
}

void RunVariables::SetLocalFile(std::string_view path, bool quote) { SetPath("local_file", path, quote); }

void RunVariables::SetRemoteFile(std::string_view path, bool quote) { SetPath("remote_file", path, quote); }

// An unknown name is ignored. Clearing the flag means a value set here is written without added
// quotes, even if it holds blanks.
void RunVariables::Set(std::string_view name, std::string value) {
  if (Slot* slot = SlotOf(name)) {
    slot->value = std::move(value);
    slot->quoted = false;
  }
}

void RunVariables::SetCounters(int total, int success, int failed) {
  files_total_ = total;
  files_success_ = success;
  files_failed_ = failed;
}

std::string RunVariables::Value(std::string_view name, ValueForm form) const {
  if (name == "files_total") return std::to_string(files_total_);
  if (name == "files_success") return std::to_string(files_success_);
  if (name == "files_failed") return std::to_string(files_failed_);
  const Slot* slot = SlotOf(name);
  if (slot == nullptr) return {};
  // Quotes are added on reading and not stored, so the same slot can serve both forms.
  if (form == ValueForm::AsSet && slot->quoted && HasBlank(slot->value)) return Quoted(slot->value);
  return slot->value;
}

std::vector<std::string> RunVariables::Find(std::string_view text, const std::string& groups) {
  std::vector<std::string> found;
  for (const platform::RegexMatch& m : Matches(text, groups)) found.push_back(m.Text());
  return found;
}

// Matches are taken from the original text before anything is inserted, so a value that itself
// contains "%action%" is not expanded again. False can mean no match or a refusal; since refused
// is written only on a refusal, a caller that passes it in empty can tell the two apart.
bool RunVariables::Replace(std::string& text, const std::string& groups, ValueForm form, const ValueFilter& filter,
                           std::string* refused) const {
  const std::vector<platform::RegexMatch> matches = Matches(text, groups);
  if (matches.empty()) return false;
  std::string out;
  std::size_t copied = 0;
  for (const platform::RegexMatch& m : matches) {
    // Copies the stretch between the previous match and this one. For "get %action% now", "get "
    // goes out first, then the value, and the append after the loop adds " now".
    out.append(text, copied, m.Offset() - copied);
    const std::string written = m.Text();
    // "%C_DD%" gets the value of "%c_dd%"; a match that is no variable spelling (the
    // email_string_breack separators) is removed.
    const std::string lower = ToLower(written);
    std::string value;
    if (lower.size() > 2 && lower.front() == '%' && lower.back() == '%') {
      const std::string name = lower.substr(1, lower.size() - 2);
      value = Value(name, form);
      // The filter sees the name with its percent signs and original case, and the value with any
      // quotes already added. Leaving here discards the partly built text, so the caller's stays
      // whole.
      if (filter && !filter(written, value)) {
        if (refused != nullptr) *refused = written;
        return false;
      }
    }
    out += value;
    copied = m.End();
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
  return true;
}

}  // namespace runner
