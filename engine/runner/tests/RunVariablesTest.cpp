#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/runner/RunVariables.h"

namespace {

using runner::ActionText;
using runner::GroupSetsFor;
using runner::JoinGroups;
using runner::RunVariables;
using runner::ValueForm;

// A worker's variables as after the after-each-file refresh of a download on 12 May 2007.
RunVariables SampleVariables() {
  RunVariables v;
  v.Reset("ftp.example.com", 2121, "alice", "/data/LOG/task.log");
  v.SetDates(platform::DateTime::Encode(2007, 5, 12, 8, 5, 9));
  v.SetSourceDates(platform::DateTime::Encode(2006, 1, 2, 3, 4, 5));
  v.Set("action", "Download");
  v.Set("result", "Success!");
  v.Set("task_number", "7");
  v.SetLocalFile("/home/alice/in/report.tar.gz", false);
  v.SetRemoteFile("/pub/report.tar.gz", false);
  v.SetCounters(3, 2, 1);
  return v;
}

// One variable of every group with its value in SampleVariables().
const std::map<std::string, std::string> kOnePerGroup = {
    {"c_", "%c_dd%"},
    {"s_", "%s_yyyy%"},
    {"y_", "%y_dd%"},
    {"t_", "%t_mm%"},
    {"action", "%action%"},
    {"result", "%result%"},
    {"local_file", "%local_file_name%"},
    {"remote_file", "%remote_file_path%"},
    {"remote_host", "%remote_host%"},
    {"user_name", "%user_name%"},
    {"log_file", "%log_file%"},
    {"files_total", "%files_total%"},
    {"files_success", "%files_success%"},
    {"files_failed", "%files_failed%"},
    {"task_number", "%task_number%"},
};
const std::map<std::string, std::string> kValues = {
    {"%c_dd%", "12"},
    {"%s_yyyy%", "2006"},
    {"%y_dd%", "11"},
    {"%t_mm%", "05"},
    {"%action%", "Download"},
    {"%result%", "Success!"},
    {"%local_file_name%", "report.tar.gz"},
    {"%remote_file_path%", "/pub/"},
    {"%remote_host%", "ftp.example.com:2121"},
    {"%user_name%", "alice"},
    {"%log_file%", "/data/LOG/task.log"},
    {"%files_total%", "3"},
    {"%files_success%", "2"},
    {"%files_failed%", "1"},
    {"%task_number%", "7"},
};

// Which groups each event point's text refuses (F) and fills in (A); the rest stay as written.
// Columns: c_ s_ y_ t_ action result local_file remote_file remote_host user_name log_file
//          files_total files_success files_failed task_number
const std::vector<std::string> kColumns = {
    "c_",          "s_",        "y_",       "t_",          "action",        "result",       "local_file", "remote_file",
    "remote_host", "user_name", "log_file", "files_total", "files_success", "files_failed", "task_number"};
struct Row {
  ActionText text;
  const char* kinds;  // one letter per column
};
const Row kTable[] = {
    {ActionText::BeforeConnectProgram, "AFAAFFFFAAA----"},
    {ActionText::AfterLoginCommands, "AFAAFFFFAAF----"},
    {ActionText::BeforeQueueProgram, "AFAAFFFFAAF----"},
    {ActionText::BeforeQueueCommands, "AFAAFFFAAAF----"},
    {ActionText::AfterFileProgram, "AAAAAAAAAAA----"},
    {ActionText::AfterFileCommands, "AAAAFFFAAAF----"},
    {ActionText::AfterFileMailText, "AAAAAAAAAAAAAAA"},
    {ActionText::AfterFileMailAttachment, "AAAAFFAFFAA----"},
    {ActionText::AfterAllProgram, "AFAAFFFFAAA----"},
    {ActionText::AfterAllCommands, "AFAAFFFFAAF----"},
    {ActionText::SummaryMailSubject, "A-AA----AA-AAAA"},
    {ActionText::SummaryMailBody, "A-AA----AAAAAAA"},
    {ActionText::SummaryMailAttachment, "AAAAFFAFFAA----"},
    {ActionText::BeforeDisconnectProgram, "AFAAFFFFAAA----"},
    {ActionText::BeforeLogoutCommands, "AFAAFFFFAAF----"},
    {ActionText::ConnectionFailedMailSubject, "A-AA----AAA----"},
    {ActionText::ConnectionFailedMailBody, "A-AA-A--AAA----"},
    {ActionText::ConnectionFailedMailAttachment, "AAAAFFAFFAA----"},
};

// Every event point refuses, fills in and leaves alone exactly the groups of its row.
TEST(RunVariables, EventPointGroupTable) {
  const RunVariables v = SampleVariables();
  for (const Row& row : kTable) {
    const auto& sets = GroupSetsFor(row.text);
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
      const std::string variable = kOnePerGroup.at(kColumns[c]);
      const std::string text = "x " + variable + " y";
      SCOPED_TRACE(std::to_string(static_cast<int>(row.text)) + " " + variable);
      const std::vector<std::string> refused = RunVariables::Find(text, sets.forbidden);
      std::string replaced = text;
      v.Replace(replaced, sets.allowed);
      switch (row.kinds[c]) {
        case 'F':
          EXPECT_EQ(refused, std::vector<std::string>{variable});
          EXPECT_EQ(replaced, text);
          break;
        case 'A':
          EXPECT_TRUE(refused.empty());
          EXPECT_EQ(replaced, "x " + kValues.at(variable) + " y");
          break;
        default: EXPECT_TRUE(refused.empty()); EXPECT_EQ(replaced, text);
      }
    }
    // email_string_breack is in no set: its spelling stays, and separators are never touched.
    std::string text = "a, b %email_string_breack%";
    EXPECT_TRUE(RunVariables::Find(text, sets.forbidden).empty());
    v.Replace(text, sets.allowed);
    EXPECT_EQ(text, "a, b %email_string_breack%");
  }
}

// The matching rules: case, adjacency, stray percent signs, no re-expansion, unknown names.
TEST(RunVariables, ReplaceAndCheckRules) {
  RunVariables v = SampleVariables();
  const std::string all = JoinGroups({runner::vgCurrentTime, runner::vgLocalFile, runner::vgAction});
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"%c_dd%%c_mm%", "1205"},
      {"%%c_dd%", "%12"},
      {"%C_DD%-%c_Mm%", "12-05"},  // written in capitals: still the variable's value
      {"%foo% %c_yyyy% 100%", "%foo% 2007 100%"},
      {"%files_total%", "%files_total%"},  // a group not in the set stays as written
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    v.Replace(text, all);
    EXPECT_EQ(text, c.out) << c.in;
  }
  std::string unchanged = "no variables";
  EXPECT_FALSE(v.Replace(unchanged, all));
  std::string nothing = "%c_dd%";
  EXPECT_FALSE(v.Replace(nothing, ""));  // the empty set matches nothing
  EXPECT_EQ(nothing, "%c_dd%");

  // A value that holds a variable's spelling is inserted as it is, not expanded again.
  v.SetLocalFile("/in/%c_dd%.txt", false);
  std::string text = "%local_file% %c_dd%";
  EXPECT_TRUE(v.Replace(text, all));
  EXPECT_EQ(text, "/in/%c_dd%.txt 12");

  // A check reports every occurrence as written, capitals included.
  EXPECT_EQ(RunVariables::Find("%Action% and %action%; %c_dd%", JoinGroups({runner::vgAction})),
            (std::vector<std::string>{"%Action%", "%action%"}));
  EXPECT_TRUE(RunVariables::Find("nothing here", JoinGroups({runner::vgAction})).empty());
}

// Date variables from a fixed moment, with the day before and after across month and year ends.
TEST(RunVariables, DateGroups) {
  struct Case {
    int y, m, d;
    const char* c;  // c_dd c_mm c_yyyy c_yy
    const char* yesterday;
    const char* tomorrow;
  };
  const Case cases[] = {
      {2007, 5, 12, "12 05 2007 07", "11 05 2007 07", "13 05 2007 07"},
      {2024, 3, 1, "01 03 2024 24", "29 02 2024 24", "02 03 2024 24"},
      {2023, 1, 1, "01 01 2023 23", "31 12 2022 22", "02 01 2023 23"},
      {2023, 12, 31, "31 12 2023 23", "30 12 2023 23", "01 01 2024 24"},
      {2023, 4, 30, "30 04 2023 23", "29 04 2023 23", "01 05 2023 23"},
  };
  RunVariables v;
  v.Reset("h", 21, "u", "/l");
  const std::string groups = JoinGroups({runner::vgCurrentTime, runner::vgYesterday, runner::vgTomorrow});
  for (const Case& c : cases) {
    v.SetDates(platform::DateTime::Encode(c.y, c.m, c.d, 7, 3, 9, 999));
    std::string cur = "%c_dd% %c_mm% %c_yyyy% %c_yy%";
    std::string yes = "%y_dd% %y_mm% %y_yyyy% %y_yy%";
    std::string tom = "%t_dd% %t_mm% %t_yyyy% %t_yy%";
    std::string time = "%c_hh%:%c_min%:%c_sec%";
    v.Replace(cur, groups);
    v.Replace(yes, groups);
    v.Replace(tom, groups);
    v.Replace(time, groups);
    EXPECT_EQ(cur, c.c);
    EXPECT_EQ(yes, c.yesterday);
    EXPECT_EQ(tom, c.tomorrow);
    EXPECT_EQ(time, "07:03:09");
  }
  // A reset empties the dates again.
  v.Reset("h", 21, "u", "/l");
  EXPECT_EQ(v.Value("c_dd"), "");
}

// File variables: folder, name, name-only and extension parts, and quoting of values with blanks.
TEST(RunVariables, FileParts) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* nameOnly;
    const char* ext;
  };
  const Case cases[] = {
      {"/pub/report.tar.gz", "/pub/", "report.tar.gz", "report", "tar.gz"},
      {"/pub/README", "/pub/", "README", "", "README"},
      {"/pub/.profile", "/pub/", ".profile", "", "profile"},
      {"/pub/name.", "/pub/", "name.", "name", ""},
      {"plain.txt", "", "plain.txt", "plain", "txt"},
      {"", "", "", "", ""},
  };
  RunVariables v;
  for (const Case& c : cases) {
    v.SetRemoteFile(c.path, false);
    v.SetLocalFile(c.path, false);
    for (const char* prefix : {"remote_file", "local_file"}) {
      const std::string p = prefix;
      EXPECT_EQ(v.Value(p), c.path);
      EXPECT_EQ(v.Value(p + "_path"), c.folder) << c.path;
      EXPECT_EQ(v.Value(p + "_name"), c.name) << c.path;
      EXPECT_EQ(v.Value(p + "_name_only"), c.nameOnly) << c.path;
      EXPECT_EQ(v.Value(p + "_name_ext"), c.ext) << c.path;
    }
  }
  v.SetLocalFile("/home/me/My Files/a.txt", true);
  EXPECT_EQ(v.Value("local_file"), "\"/home/me/My Files/a.txt\"");
  EXPECT_EQ(v.Value("local_file_path"), "\"/home/me/My Files/\"");
  EXPECT_EQ(v.Value("local_file_name"), "a.txt");
  EXPECT_EQ(v.Value("local_file", ValueForm::Raw), "/home/me/My Files/a.txt");

  v.Reset("h", 21, "u", "/data dir/LOG/t.log");
  EXPECT_EQ(v.Value("log_file"), "\"/data dir/LOG/t.log\"");
  EXPECT_EQ(v.Value("log_file", ValueForm::Raw), "/data dir/LOG/t.log");
  v.Reset("h", 21, "u", "/data/LOG/t.log");
  EXPECT_EQ(v.Value("log_file"), "/data/LOG/t.log");
  EXPECT_EQ(v.Value("remote_host"), "h:21");
  EXPECT_EQ(v.Value("email_string_breack"), "\r\n");
}

// A filter may rewrite values or refuse the whole replacement.
TEST(RunVariables, FilterRefusesOrRewrites) {
  RunVariables v = SampleVariables();
  v.SetRemoteFile("/pub/evil\r\nDELE x", false);
  const std::string groups = JoinGroups({runner::vgRemoteFile, runner::vgCurrentTime});
  std::string line = "SITE CHMOD 644 %remote_file% %c_dd%";
  std::string refused;
  auto noBreaks = [](const std::string&, std::string& value) {
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
  };
  EXPECT_FALSE(v.Replace(line, groups, ValueForm::Raw, noBreaks, &refused));
  EXPECT_EQ(line, "SITE CHMOD 644 %remote_file% %c_dd%");
  EXPECT_EQ(refused, "%remote_file%");

  std::string quoted = "%c_dd%";
  EXPECT_TRUE(v.Replace(quoted, groups, ValueForm::Raw, [](const std::string&, std::string& value) {
    value = "[" + value + "]";
    return true;
  }));
  EXPECT_EQ(quoted, "[12]");
}

// The shared pattern texts are exactly the documented alternations.
TEST(RunVariables, PatternTexts) {
  runner::InitVariablePatterns();
  runner::InitVariablePatterns();
  EXPECT_EQ(runner::VariableGroupPattern(runner::vgYesterday),
            "(?P<y_dd>%y_dd%)|(?P<y_mm>%y_mm%)|(?P<y_yyyy>%y_yyyy%)|(?P<y_yy>%y_yy%)");
  EXPECT_EQ(runner::VariableGroupPattern(runner::vgEmailStringBreack), "(?P<email_string_breack>,[\\s]*|[\\s]*)");
  EXPECT_EQ(runner::VariableGroupPattern(runner::vgTaskNumber), "(?P<task_number>%task_number%)");
  EXPECT_EQ(JoinGroups({}), "");
}

}  // namespace
