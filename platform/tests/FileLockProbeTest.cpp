#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/FileLockProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

using platform::FileLock;
using platform::ProbeFileLock;

namespace {

// Runs flock(1) holding a lock on `file` in another process until killed.
class FlockHolder {
 public:
  FlockHolder(const std::string& file, const char* mode) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);  // flock(1) passes its lock on to the command: kill both as a group
      execlp("flock", "flock", mode, file.c_str(), "sleep", "infinity", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid_, pid_);  // also here, so the group exists before any kill
  }
  ~FlockHolder() {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

bool WaitForLock(const std::string& file, FileLock expected) {
  return testsupport::WaitUntil([&] { return ProbeFileLock(file) == expected; });
}

}  // namespace

// flock() locks of another process are seen, as shared or exclusive, and never disturbed.
TEST(FileLockProbe, SeesFlockOfAnotherProcess) {
  testsupport::TempDir dir;
  const std::string file = (dir / "data.bin").string();
  testsupport::WriteFile(file, "x");
  EXPECT_EQ(ProbeFileLock(file), FileLock::None);
  {
    FlockHolder holder(file, "-x");
    EXPECT_TRUE(WaitForLock(file, FileLock::Exclusive));
    // Probing took no lock: the holder still holds it and a lock attempt still conflicts.
    const int fd = open(file.c_str(), O_RDONLY);
    EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0);
    close(fd);
  }
  EXPECT_TRUE(WaitForLock(file, FileLock::None));
  {
    FlockHolder holder(file, "-s");
    EXPECT_TRUE(WaitForLock(file, FileLock::Shared));
  }
}

// POSIX record locks and OFD locks are seen too; another file's locks are not mixed in.
TEST(FileLockProbe, SeesRecordLocks) {
  testsupport::TempDir dir;
  const std::string file = (dir / "a").string(), other = (dir / "b").string();
  testsupport::WriteFile(file, "x");
  testsupport::WriteFile(other, "x");
  const int fd = open(file.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(ProbeFileLock(file), FileLock::Exclusive);
  EXPECT_EQ(ProbeFileLock(other), FileLock::None);
  close(fd);
  EXPECT_EQ(ProbeFileLock(file), FileLock::None);

  std::string error;
  EXPECT_FALSE(ProbeFileLock((dir / "missing").string(), &error));
  EXPECT_NE(error.find("No such file"), std::string::npos);
}
