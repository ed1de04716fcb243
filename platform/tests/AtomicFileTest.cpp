#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using platform::ReadWholeFile;
using platform::WriteFileAtomic;

namespace {
mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}
std::vector<std::string> Entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// Replacing a file keeps its mode (a 0600 secrets file must not become world-readable) and
// leaves no temp file behind.
TEST(AtomicFile, ReplacesContentKeepsModeLeavesNoTemp) {
  testsupport::TempDir dir;
  const auto file = dir / "settings.xml";
  testsupport::WriteFile(file, "old content that is longer than the new");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(file, std::string("new\0bytes", 9), &error)) << error;
  EXPECT_EQ(ReadWholeFile(file), std::string("new\0bytes", 9));
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"settings.xml"});
}

TEST(AtomicFile, NewFileGetsRequestedModeLessUmask) {
  testsupport::TempDir dir;
  const mode_t old = umask(022);
  EXPECT_TRUE(WriteFileAtomic(dir / "a", "x"));
  EXPECT_TRUE(WriteFileAtomic(dir / "b", "x", nullptr, 0600));
  umask(old);
  EXPECT_EQ(ModeOf(dir / "a"), 0644u);
  EXPECT_EQ(ModeOf(dir / "b"), 0600u);
}

// A symbolic link keeps pointing at the (updated) file instead of being replaced by a copy.
TEST(AtomicFile, WritesThroughSymbolicLink) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "real.xml", "old");
  std::filesystem::create_symlink(dir / "real.xml", dir / "link.xml");
  ASSERT_TRUE(WriteFileAtomic(dir / "link.xml", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xml"));
  EXPECT_EQ(testsupport::ReadFile(dir / "real.xml"), "new");
}

// A failure half-way leaves the old file as it was, no temp file, and says why: here the new
// content cannot be written whole (a file size limit, which binds root too, as a full disk would).
TEST(AtomicFile, FailureKeepsOldFileAndReportsReason) {
  testsupport::TempDir dir;
  const auto file = dir / "servers.xml";
  testsupport::WriteFile(file, "precious");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool written = WriteFileAtomic(file, "new content, longer than the limit", &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(testsupport::ReadFile(file), "precious");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"servers.xml"});
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
}

// A folder the writer may not write into: the old file stays (root is not refused this way).
TEST(AtomicFile, UnwritableFolderKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions; the size-limit case covers root";
  testsupport::TempDir dir;
  const auto file = dir / "servers.xml";
  testsupport::WriteFile(file, "precious");
  ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(file, "new", &error));
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(testsupport::ReadFile(file), "precious");
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

TEST(AtomicFile, ReadMissingFileReportsReason) {
  testsupport::TempDir dir;
  std::string error;
  EXPECT_FALSE(ReadWholeFile(dir / "none", &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(WriteFileAtomic(dir / "no-folder/x", "x", &error));
  EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
  // A folder in the file's place is never replaced.
  testsupport::WriteFile(dir / "LOG" / "keep.log", "kept");
  EXPECT_FALSE(WriteFileAtomic(dir / "LOG", "x", &error));
  EXPECT_EQ(testsupport::ReadFile(dir / "LOG" / "keep.log"), "kept");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"LOG"});
}
