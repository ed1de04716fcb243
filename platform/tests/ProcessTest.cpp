#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <thread>

#include "platform/Process.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

using namespace std::chrono_literals;
using platform::SplitCommandLine;

namespace {

using Words = std::vector<std::string>;

// Quotes a word for the command line the way a user would for a POSIX shell.
std::string SingleQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads what the helper's record-argv mode wrote: the count, then "length:value" per argument.
Words ReadRecordedArgs(const std::filesystem::path& file) {
  const std::string text = testsupport::ReadFile(file);
  Words args;
  std::size_t pos = text.find('\n');
  if (pos == std::string::npos) return {"<no record>"};
  const int count = std::stoi(text.substr(0, pos));
  ++pos;
  for (int i = 0; i < count; ++i) {
    const std::size_t colon = text.find(':', pos);
    const std::size_t length = std::stoul(text.substr(pos, colon - pos));
    args.push_back(text.substr(colon + 1, length));
    pos = colon + 1 + length + 1;
  }
  return args;
}

}  // namespace

TEST(SplitCommandLine, SplitsAsAPosixShellWithoutExpansion) {
  struct Case {
    const char* line;
    Words words;
  } cases[] = {
      {"prog a  b\tc\nd", {"prog", "a", "b", "c", "d"}},
      {"  lead trail  ", {"lead", "trail"}},
      {"'a b' \"c d\"", {"a b", "c d"}},
      {"a\\ b", {"a b"}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"\"a\\b \\\\ \\$x \\`y\\`\"", {"a\\b \\ $x `y`"}},  // only \ $ ` " are escaped inside "..."
      {"'a\\b \"q\"'", {"a\\b \"q\""}},                    // nothing is special inside '...'
      {"a\"b\"'c'd", {"abcd"}},
      {"'' \"\" x", {"", "", "x"}},
      {"a;b | c && $(rm -rf x) `id` $HOME ~ *.txt #c",
       {"a;b", "|", "c", "&&", "$(rm", "-rf", "x)", "`id`", "$HOME", "~", "*.txt", "#c"}},
      {"a\\\nb \"c\\\nd\"", {"ab", "cd"}},  // line continuations
      {"'multi\nline'", {"multi\nline"}},
      {"end\\", {"end\\"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto words = SplitCommandLine(c.line);
    ASSERT_TRUE(words) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
  std::string error;
  EXPECT_FALSE(SplitCommandLine("prog 'open", &error));
  EXPECT_NE(error.find("quote"), std::string::npos);
  EXPECT_FALSE(SplitCommandLine("prog \"open \\\"", &error));
}

// Hostile values reach the program as exactly one argument each, and no shell interprets them.
TEST(Process, ArgumentsArriveIntactAndNoShellRuns) {
  testsupport::TempDir dir;
  const auto record = dir / "argv.txt";
  const Words values = {
      "two words", "it's \"quoted\"", "a;touch pwned1", "$(touch pwned2)", "`touch pwned3`", "line1\nline2", "",
      "*",         "back\\slash",     "| touch pwned4"};
  std::string line = std::string(QUIL_PLATFORM_TEST_HELPER) + " record-argv " + record.string();
  for (const auto& v : values) line += " " + SingleQuoted(v);
  // The same values in double quotes, as users often write them.
  line += " \"a;touch pwned5\" \"\\$(touch pwned6)\" \"\\`touch pwned7\\`\"";

  std::string error;
  auto process = platform::Process::StartCommandLine(line, dir.path().string(), &error);
  ASSERT_TRUE(process) << error;
  ASSERT_TRUE(process->Wait(testsupport::kEventWait));
  EXPECT_EQ(process->ExitCode(), 0);
  Words expected = values;
  expected.insert(expected.end(), {"a;touch pwned5", "$(touch pwned6)", "`touch pwned7`"});
  EXPECT_EQ(ReadRecordedArgs(record), expected);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "argv.txt") << "a shell ran: " << entry.path();
}

// The program runs in the given working folder; relative paths in arguments are taken from it.
TEST(Process, RunsInWorkingFolder) {
  testsupport::TempDir dir;
  auto process =
      platform::Process::Start({QUIL_PLATFORM_TEST_HELPER, "record-argv", "here.txt", "x"}, dir.path().string());
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->Wait(testsupport::kEventWait));
  EXPECT_EQ(ReadRecordedArgs(dir / "here.txt"), Words{"x"});
}

TEST(Process, StartFailuresGiveTheSystemText) {
  testsupport::TempDir dir;
  std::string error;
  EXPECT_FALSE(platform::Process::StartCommandLine("/no/such/program arg", "", &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(platform::Process::StartCommandLine("quillbeck-no-such-program-in-path", "", &error));
  EXPECT_EQ(error, "No such file or directory");
  testsupport::WriteFile(dir / "notexec", "#!/bin/sh\n");
  EXPECT_FALSE(platform::Process::Start({(dir / "notexec").string()}, "", &error));
  EXPECT_EQ(error, "Permission denied");
  EXPECT_FALSE(
      platform::Process::Start({QUIL_PLATFORM_TEST_HELPER, "exit", "0"}, (dir / "missing-folder").string(), &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(platform::Process::StartCommandLine("   ", "", &error));
  EXPECT_FALSE(platform::Process::StartCommandLine("'unterminated", "", &error));
}

TEST(Process, WaitHonoursTimeOutAndStopAndReportsExitCode) {
  // Ends only when killed: a wait that returns was ended by its time-out or its stop.
  auto slow = platform::Process::Start({QUIL_PLATFORM_TEST_HELPER, "sleep", "100000"});
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->Wait(100ms));
  EXPECT_FALSE(slow->Ended());
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  EXPECT_FALSE(slow->Wait(stop.get_token()));
  stopper.join();
  kill(slow->Pid(), SIGKILL);
  ASSERT_TRUE(slow->Wait(testsupport::kEventWait));
  EXPECT_FALSE(slow->ExitCode());  // killed by a signal

  auto quick = platform::Process::Start({QUIL_PLATFORM_TEST_HELPER, "exit", "7"});
  ASSERT_TRUE(quick);
  ASSERT_TRUE(quick->Wait());
  EXPECT_EQ(quick->ExitCode(), 7);
}

// A program that is not waited for is still reaped when it ends: no zombie stays behind.
TEST(Process, ChildNotWaitedForIsReaped) {
  pid_t pid;
  {
    auto process = platform::Process::Start({QUIL_PLATFORM_TEST_HELPER, "sleep", "0.2"});
    ASSERT_TRUE(process);
    pid = process->Pid();
  }
  // A zombie still answers kill(0).
  EXPECT_TRUE(testsupport::WaitUntil([pid] { return kill(pid, 0) != 0 && errno == ESRCH; }));
}

// Our descriptors (locks, sockets) must not leak into the child and outlive us there.
TEST(Process, ChildInheritsNoDescriptors) {
  testsupport::TempDir dir;
  const int opened = open((dir / "held").c_str(), O_CREAT | O_RDWR, 0600);  // deliberately not CLOEXEC
  ASSERT_GE(opened, 0);
  const int fd = fcntl(opened, F_DUPFD, 100);
  ASSERT_GE(fd, 100);
  const std::string script = "if [ -e /proc/$$/fd/" + std::to_string(fd) +
                             " ]; then echo leaked; else echo clean; fi > " + (dir / "result").string();
  auto process = platform::Process::Start({"/bin/sh", "-c", script});
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->Wait(testsupport::kEventWait));
  close(fd);
  close(opened);
  EXPECT_EQ(testsupport::ReadFile(dir / "result"), "clean\n");
}
