#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runner/EventActions.h"

namespace {

using runner::JoinGroups;
using runner::PreparedCommand;
using runner::RunVariables;

RunVariables Variables(const std::string& remoteFile) {
  RunVariables v;
  v.Reset("ftp.example.com", 21, "alice", "/data/LOG/t.log");
  v.SetDates(platform::DateTime::Encode(2024, 2, 29, 10, 0, 0));
  v.SetRemoteFile(remoteFile, false);
  v.SetLocalFile("/home/alice/My Files/a b.txt", true);
  return v;
}

std::vector<std::string> Commands(const std::vector<PreparedCommand>& prepared) {
  std::vector<std::string> out;
  for (const PreparedCommand& c : prepared)
    out.push_back(c.refused_variable.empty() ? c.command : "REFUSED " + c.refused_variable);
  return out;
}

const std::string kAllowed = JoinGroups({runner::vgCurrentTime, runner::vgRemoteFile, runner::vgUserName});

// Lines are split before variables are filled in; comments and blank lines are dropped; FTP
// collapses slash runs, SFTP sends lines as written.
TEST(CommandList, LinesCommentsAndSlashes) {
  const RunVariables v = Variables("/pub/data/report.txt");
  const std::string text =
      "# a comment\r\n"
      "   # indented comment\r\n"
      "\r\n"
      "CWD //pub///data\r"
      "SITE CHMOD 644 %remote_file%  \n"
      "SITE UTIME %c_yyyy%%c_mm%%c_dd% # not a comment\n"
      "   \n"
      "STAT ftp://host//x";
  EXPECT_EQ(Commands(runner::PrepareCommandList(text, v, kAllowed, false)),
            (std::vector<std::string>{"CWD /pub/data", "SITE CHMOD 644 /pub/data/report.txt",
                                      "SITE UTIME 20240229 # not a comment", "STAT ftp:/host/x"}));
  EXPECT_EQ(Commands(runner::PrepareCommandList(text, v, kAllowed, true)),
            (std::vector<std::string>{"CWD //pub///data", "SITE CHMOD 644 '/pub/data/report.txt'",
                                      "SITE UTIME '2024''02''29' # not a comment", "STAT ftp://host//x"}));
  EXPECT_TRUE(runner::PrepareCommandList("# only\n\n  #comments\r\n", v, kAllowed, false).empty());
}

// A hostile remote name can never add a command: a value with CR, LF or NUL refuses its line;
// over SFTP shell metacharacters stay inside one quoted word.
TEST(CommandList, HostileValues) {
  for (const std::string& name :
       {std::string("/pub/x\r\nDELE important"), std::string("/pub/x\nRMD /"), std::string("/pub/x\0y", 8)}) {
    const RunVariables v = Variables(name);
    const auto prepared = runner::PrepareCommandList("NOOP\nSITE CHMOD 600 %remote_file%\nNOOP", v, kAllowed, false);
    ASSERT_EQ(prepared.size(), 3u);
    EXPECT_EQ(prepared[0].command, "NOOP");
    EXPECT_EQ(prepared[1].command, "");
    EXPECT_EQ(prepared[1].refused_variable, "%remote_file%");
    EXPECT_EQ(runner::RefusedCommandLine(prepared[1]),
              " [Error] The value of %remote_file% holds a line break or NUL character; command not sent: "
              "SITE CHMOD 600 %remote_file%");
    EXPECT_EQ(prepared[2].command, "NOOP");
  }
  const RunVariables v = Variables("/tmp/a'; rm -rf ~; echo '$(id)`id`.txt");
  const auto prepared = runner::PrepareCommandList("chmod 600 %remote_file%", v, kAllowed, true);
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0].command, "chmod 600 '/tmp/a'\\''; rm -rf ~; echo '\\''$(id)`id`.txt'");
}

// Program arguments: words first, then each value inside its word, unquoted; one value is one argument.
TEST(ProgramCommand, ArgvFromWordsThenValues) {
  const RunVariables v = Variables("/pub/a \"b\" $(c);d.txt");
  const std::string allowed = JoinGroups({runner::vgLocalFile, runner::vgRemoteFile, runner::vgCurrentTime});
  const runner::ProgramCommand p = runner::PrepareProgram(
      "/opt/tools/notify", "--file=%local_file% %remote_file% \"%c_dd% x\" %action%", v, allowed);
  EXPECT_EQ(p.argv, (std::vector<std::string>{"/opt/tools/notify", "--file=/home/alice/My Files/a b.txt",
                                              "/pub/a \"b\" $(c);d.txt", "29 x", "%action%"}));
  EXPECT_EQ(p.work_folder, "/opt/tools/");
  EXPECT_EQ(p.parameters, "--file=\"/home/alice/My Files/a b.txt\" /pub/a \"b\" $(c);d.txt \"29 x\" %action%");

  // No program path: the parameters alone, no working folder; an empty value is no argument.
  RunVariables empty = Variables("");
  const runner::ProgramCommand q = runner::PrepareProgram("", "echo %remote_file% done", empty, allowed);
  EXPECT_EQ(q.argv, (std::vector<std::string>{"echo", "done"}));
  EXPECT_EQ(q.work_folder, "");
  const runner::ProgramCommand bare = runner::PrepareProgram("true", "", empty, allowed);
  EXPECT_EQ(bare.argv, std::vector<std::string>{"true"});
  EXPECT_EQ(bare.work_folder, "");
}

}  // namespace
