#include <gtest/gtest.h>

#include <cerrno>

#include "platform/LastError.h"

// The error text is the system's own message, so log lines read as the user expects.
TEST(LastError, GivesSystemMessageText) {
  EXPECT_EQ(platform::ErrorText(ENOENT), "No such file or directory");
  errno = EACCES;
  EXPECT_EQ(platform::LastErrorText(), "Permission denied");
}
