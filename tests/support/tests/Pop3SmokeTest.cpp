// dovecot POP3 fixture driven by curl: a delivered message retrieved over STLS and over implicit TLS,
// and a wrong password refused.
#include <gtest/gtest.h>

#include "tests/support/MailServers.h"

namespace testsupport {
namespace {

// One command line prefix serves three curl runs that differ in TLS mode, URL path and password.
// Each run works on its own copy, so options added for one never reach the next. Both messages are
// in the mailbox before the first login, and the later checks rely on their numbers, 1 and 2.
TEST(Pop3Smoke, CurlRetrievesOverStlsAndImplicitTls) {
  auto pop = Pop3Server::Start();
  pop->AddMessage("From: a@example.org\r\nSubject: first\r\n\r\nbody one\r\n");
  pop->AddMessage("From: b@example.org\r\nSubject: second\r\n\r\nbody two\r\n");
  std::vector<std::string> base{"curl", "-sS", "--max-time", "20", "--cacert", pop->caCert().string()};
  auto login = pop->user() + ":" + pop->password();

  auto stls = base;
  // --ssl-reqd makes curl give up rather than log in without TLS. The path /2 retrieves message 2.
  stls.insert(stls.end(), {"--ssl-reqd", "-u", login, "pop3://127.0.0.1:" + std::to_string(pop->port()) + "/2"});
  auto r = RunCommand(stls);
  EXPECT_EQ(r.exitCode, 0) << r.output << pop->LogText();
  EXPECT_NE(r.output.find("Subject: second"), std::string::npos) << r.output;

  auto implicit = base;
  // A path without a message number makes curl print the LIST reply, so the checks look for
  // message numbers followed by a space.
  implicit.insert(implicit.end(), {"-u", login, "pop3s://127.0.0.1:" + std::to_string(pop->pop3sPort()) + "/"});
  r = RunCommand(implicit);
  EXPECT_EQ(r.exitCode, 0) << r.output << pop->LogText();
  EXPECT_NE(r.output.find("1 "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 "), std::string::npos) << r.output;

  auto wrong = base;
  wrong.insert(wrong.end(), {"-u", pop->user() + ":wrong", "pop3://127.0.0.1:" + std::to_string(pop->port()) + "/"});
  EXPECT_NE(RunCommand(wrong).exitCode, 0);
}

}  // namespace
}  // namespace testsupport
