// The test account is a real account with a login shell: its password must not be one that anyone
// can read in the source, and it must be kept where only root can read it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"
#include "tests/support/TestUser.h"

namespace testsupport {
namespace {

TEST(TestUser, PasswordIsKeptForThisMachineReadableByRootOnly) {
  const SystemUser& user = TestUser();
  const std::string stored = "/var/lib/quillbeck-test/test-user-password";
  struct stat file {
  }, folder{};
  ASSERT_EQ(stat(stored.c_str(), &file), 0) << "no stored password";
  ASSERT_EQ(stat("/var/lib/quillbeck-test", &folder), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.st_mode & 077, 0u);
  EXPECT_EQ(file.st_uid, 0u);
  EXPECT_EQ(ReadFile(stored), user.password);
  EXPECT_GE(user.password.size(), 16u);
}

}  // namespace
}  // namespace testsupport
