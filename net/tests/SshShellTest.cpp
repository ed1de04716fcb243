// The interactive shell channel and the keyboard-interactive prompt hook, against a real sshd.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>

#include "net/SshSession.h"
#include "net/SshShell.h"
#include "tests/support/SshServer.h"
#include "tests/support/Waiting.h"

using namespace net;

namespace {

SshSettings SettingsFor(const testsupport::SshServer& server) {
  SshSettings s;
  s.host = server.host();
  s.port = server.port();
  s.user = server.user();
  s.password = server.password();
  s.timeout_seconds = 20;
  s.known_hosts_file = server.knownHosts().string();
  return s;
}

// Reads the shell's output until `marker` shows up (or the shell ends, or a generous limit).
std::string ReadUntil(SshShell& shell, const std::string& marker, std::string& seen) {
  const auto limit = std::chrono::steady_clock::now() + testsupport::kEventWait;
  char buffer[4096];
  while (seen.find(marker) == std::string::npos && std::chrono::steady_clock::now() < limit) {
    int n = shell.Read(buffer, sizeof buffer);
    if (n < 0) break;
    if (n > 0) {
      seen.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (shell.AtEnd()) break;
    pollfd p{shell.socket(), POLLIN, 0};
    poll(&p, 1, 200);
  }
  return seen;
}

// A pseudo-terminal of the asked size, its size changes, what is typed and printed, and the exit
// status of the shell when it ends.
TEST(SshShellTest, PtySizeResizeOutputAndExitStatus) {
  auto server = testsupport::SshServer::Start();
  SshSession session;
  ASSERT_EQ(session.Connect(SettingsFor(*server), {}), SshConnectResult::Ok) << session.last_error();
  SshShell shell(session);
  ASSERT_TRUE(shell.Open("xterm", 81, 24)) << shell.last_error();
  EXPECT_FALSE(shell.AtEnd());
  std::string seen;
  // The marker is computed by the shell, so the echo of the typed line does not count.
  ASSERT_TRUE(shell.Write("stty size; echo TERM=$TERM; echo MARK$((6*7))\n"));
  ReadUntil(shell, "MARK42", seen);
  EXPECT_NE(seen.find("24 81"), std::string::npos) << seen;
  EXPECT_NE(seen.find("TERM=xterm"), std::string::npos) << seen;

  ASSERT_TRUE(shell.Resize(100, 30));
  seen.clear();
  ASSERT_TRUE(shell.Write("stty size; echo SIZED$((1+1))\n"));
  ReadUntil(shell, "SIZED2", seen);
  EXPECT_NE(seen.find("30 100"), std::string::npos) << seen;

  ASSERT_TRUE(shell.Write("exit 3\n"));
  seen.clear();
  ReadUntil(shell, "never printed", seen);
  EXPECT_TRUE(shell.AtEnd());
  EXPECT_EQ(shell.ExitStatus(), 3);
  EXPECT_TRUE(session.IsConnected());
  shell.Close();
  EXPECT_FALSE(shell.IsOpen());
}

// A shell is refused on a session that is not connected.
TEST(SshShellTest, NotConnected) {
  SshSession session;
  SshShell shell(session);
  EXPECT_FALSE(shell.Open("xterm", 80, 24));
  EXPECT_EQ(shell.last_error(), "Not connected");
  char buffer[16];
  EXPECT_EQ(shell.Read(buffer, sizeof buffer), -1);
  EXPECT_FALSE(shell.Write("x"));
}

// The owner's prompt gets the server's request (one hidden password prompt from PAM) and its
// answers log in; an answer refused by the owner gives the method up.
TEST(SshKeyboardPromptTest, OwnerAnswersThePrompts) {
  testsupport::SshOptions only_kbdint;
  only_kbdint.password = false;
  only_kbdint.publicKey = false;
  auto server = testsupport::SshServer::Start(only_kbdint);
  SshSettings settings = SettingsFor(*server);
  settings.password.clear();
  settings.auth_order = {SshAuthMethod::KeyboardInteractive};

  std::vector<SshKeyboardRequest> asked;
  SshEvents events;
  events.keyboard_prompt = [&](const SshKeyboardRequest& request, std::vector<std::string>& answers) {
    asked.push_back(request);
    answers.assign(request.prompts.size(), server->password());
    return true;
  };
  SshSession session;
  ASSERT_EQ(session.Connect(settings, events), SshConnectResult::Ok) << session.last_error();
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].prompts.size(), 1u);
  EXPECT_FALSE(asked[0].prompts[0].echo);
  EXPECT_NE(asked[0].prompts[0].text.find("assword"), std::string::npos) << asked[0].prompts[0].text;
  session.Disconnect();

  int calls = 0;
  events.keyboard_prompt = [&](const SshKeyboardRequest&, std::vector<std::string>&) {
    ++calls;
    return false;
  };
  EXPECT_EQ(session.Connect(settings, events), SshConnectResult::AuthFailed);
  EXPECT_EQ(calls, 1);
}

}  // namespace
