#pragma once
// One sshd shared by every test of a suite: started before the suite's first test, stopped after
// its last. Derive the suite's fixture from it and reach the server as server_.
//
//   class SftpTest : public testsupport::SshServerSuite { ... };
//   TEST_F(SftpTest, Lists) { Connect(server_->port(), server_->user(), server_->password()); ... }
// Tests that need a server set up otherwise start their own with SshServer::Start(options).
#include <gtest/gtest.h>

#include "tests/support/SshServer.h"

namespace testsupport {

class SshServerSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = SshServer::Start().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static inline SshServer* server_ = nullptr;
};

}  // namespace testsupport
