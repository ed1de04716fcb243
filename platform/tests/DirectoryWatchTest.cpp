#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "platform/DirectoryWatch.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

using namespace std::chrono_literals;
using platform::DirectoryWatch;
using platform::FolderChange;
using Action = platform::FolderChange::Action;

namespace {

constexpr unsigned kDefaultFilters =
    platform::kWatchFileName | platform::kWatchDirName | platform::kWatchLastWrite | platform::kWatchCreation;

// Collects changes until `enough` holds of them (or the watch fails, or a hang's bound passed).
std::vector<FolderChange> CollectUntil(DirectoryWatch& watch,
                                       const std::function<bool(const std::vector<FolderChange>&)>& enough) {
  std::vector<FolderChange> changes;
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventWait;
  while (!enough(changes) && std::chrono::steady_clock::now() < deadline)
    if (watch.Wait(changes, 100ms) == DirectoryWatch::WaitResult::Failed) break;
  return changes;
}

// Collects changes until `count` arrived.
std::vector<FolderChange> Collect(DirectoryWatch& watch, std::size_t count) {
  return CollectUntil(watch, [count](const std::vector<FolderChange>& changes) { return changes.size() >= count; });
}

bool Has(const std::vector<FolderChange>& changes, Action action, const std::string& name,
         const std::string& oldName = "") {
  for (const auto& c : changes)
    if (c.action == action && c.name == name && c.oldName == oldName) return true;
  return false;
}

}  // namespace

TEST(DirectoryWatch, ReportsCreateModifyRenameDeleteInOrder) {
  testsupport::TempDir dir;
  std::string error;
  auto watch = DirectoryWatch::Start(dir.path().string(), false, kDefaultFilters, &error);
  ASSERT_TRUE(watch) << error;
  testsupport::WriteFile(dir / "a.txt", "x");
  std::filesystem::rename(dir / "a.txt", dir / "a.tmp");
  std::filesystem::remove(dir / "a.tmp");
  const auto changes = Collect(*watch, 4);
  ASSERT_GE(changes.size(), 4u);
  EXPECT_EQ(changes.front().action, Action::Created);
  EXPECT_EQ(changes.front().name, "a.txt");
  EXPECT_TRUE(Has(changes, Action::Modified, "a.txt"));
  EXPECT_TRUE(Has(changes, Action::Renamed, "a.tmp", "a.txt"));
  EXPECT_EQ(changes.back().action, Action::Deleted);
  EXPECT_EQ(changes.back().name, "a.tmp");
}

// Without the subtree only the folder itself is watched; the filter drops unwanted kinds.
TEST(DirectoryWatch, NonRecursiveAndFilters) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  auto watch = DirectoryWatch::Start(dir.path().string(), false, platform::kWatchFileName);
  ASSERT_TRUE(watch);
  testsupport::WriteFile(dir / "sub" / "deep.txt", "x");   // in a subfolder: not seen
  std::filesystem::create_directories(dir / "newfolder");  // a folder name: filtered out
  testsupport::WriteFile(dir / "top.txt", "x");
  auto changes = Collect(*watch, 1);
  std::vector<FolderChange> more;
  watch->Wait(more, 200ms);
  changes.insert(changes.end(), more.begin(), more.end());
  ASSERT_EQ(changes.size(), 1u);  // writes are not asked for either
  EXPECT_EQ(changes[0].action, Action::Created);
  EXPECT_EQ(changes[0].name, "top.txt");
}

// The subtree includes folders made after the watch began, and what was put into them at once.
TEST(DirectoryWatch, RecursiveFollowsNewAndRenamedFolders) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "old");
  auto watch = DirectoryWatch::Start(dir.path().string(), true, kDefaultFilters);
  ASSERT_TRUE(watch);
  testsupport::WriteFile(dir / "old" / "o.txt", "x");
  testsupport::WriteFile(dir / "new" / "inner" / "n.txt", "x");  // made in one go
  // The new folder's own contents are found by the watch itself, maybe after the other changes.
  auto changes = CollectUntil(*watch, [](const std::vector<FolderChange>& seen) {
    return Has(seen, Action::Created, "old/o.txt") && Has(seen, Action::Created, "new") &&
           Has(seen, Action::Created, "new/inner/n.txt");
  });
  EXPECT_TRUE(Has(changes, Action::Created, "old/o.txt"));
  EXPECT_TRUE(Has(changes, Action::Created, "new"));
  EXPECT_TRUE(Has(changes, Action::Created, "new/inner/n.txt"));

  // After a folder is renamed, changes inside it carry the new name.
  std::filesystem::rename(dir / "new", dir / "renamed");
  changes = CollectUntil(
      *watch, [](const std::vector<FolderChange>& seen) { return Has(seen, Action::Renamed, "renamed", "new"); });
  EXPECT_TRUE(Has(changes, Action::Renamed, "renamed", "new"));
  testsupport::WriteFile(dir / "renamed" / "inner" / "later.txt", "x");
  changes = CollectUntil(*watch, [](const std::vector<FolderChange>& seen) {
    return Has(seen, Action::Created, "renamed/inner/later.txt");
  });
  EXPECT_TRUE(Has(changes, Action::Created, "renamed/inner/later.txt"));
}

// Stop from another thread ends a blocked Wait at once, and every later Wait too.
TEST(DirectoryWatch, StopFromAnotherThreadEndsWaitAtOnce) {
  testsupport::TempDir dir;
  auto watch = DirectoryWatch::Start(dir.path().string(), true, kDefaultFilters);
  ASSERT_TRUE(watch);
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    watch->Stop();
  });
  std::vector<FolderChange> changes;
  EXPECT_EQ(watch->Wait(changes), DirectoryWatch::WaitResult::Stopped);  // no time limit: only Stop ends it
  stopper.join();
  EXPECT_EQ(watch->Wait(changes, 10s), DirectoryWatch::WaitResult::Stopped);
  EXPECT_EQ(watch->Wait(changes, 0ms), DirectoryWatch::WaitResult::Stopped);
}

TEST(DirectoryWatch, TimeOutAndRemovedFolderAndBadFolder) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "watched");
  auto watch = DirectoryWatch::Start((dir / "watched").string(), false, kDefaultFilters);
  ASSERT_TRUE(watch);
  std::vector<FolderChange> changes;
  EXPECT_EQ(watch->Wait(changes, 50ms), DirectoryWatch::WaitResult::TimedOut);
  std::filesystem::remove(dir / "watched");
  auto result = watch->Wait(changes, testsupport::kEventWait);
  for (int i = 0; i < 3 && result == DirectoryWatch::WaitResult::Changes; ++i)
    result = watch->Wait(changes, testsupport::kEventWait);
  EXPECT_EQ(result, DirectoryWatch::WaitResult::Failed);
  EXPECT_FALSE(watch->ErrorText().empty());

  std::string error;
  EXPECT_FALSE(DirectoryWatch::Start((dir / "missing").string(), true, kDefaultFilters, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// A flood beyond the kernel's queue is reported as lost changes, not silently dropped.
TEST(DirectoryWatch, QueueOverflowIsReported) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  limitFile >> limit;
  if (limit <= 0 || limit > 50000) GTEST_SKIP() << "queue limit " << limit << " too large to flood quickly";
  testsupport::TempDir dir;
  auto watch = DirectoryWatch::Start(dir.path().string(), false, platform::kWatchFileName);
  ASSERT_TRUE(watch);
  for (long i = 0; i <= limit / 2 + 10; ++i) {
    testsupport::WriteFile(dir / "f", "");
    std::filesystem::remove(dir / "f");
  }
  std::vector<FolderChange> changes;
  bool overflow = false;
  while (!overflow && watch->Wait(changes, 200ms) == DirectoryWatch::WaitResult::Changes)
    for (const auto& c : changes) overflow = overflow || c.action == Action::Overflow;
  EXPECT_TRUE(overflow);
}
