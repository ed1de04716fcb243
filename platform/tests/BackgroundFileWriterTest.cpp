#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/BackgroundFileWriter.h"
#include "tests/support/TempDir.h"

namespace {

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (size_t at = 0; at < size; at += 8) {
    const uint64_t value = random();
    std::memcpy(bytes.data() + at, &value, std::min<size_t>(8, size - at));
  }
  return bytes;
}

struct Block {
  size_t offset;
  size_t size;
};

// The blocks of data.substr(start) in `block`-sized pieces; with `shuffled`, neighbours swap
// places, as answers that arrive out of order do.
std::vector<Block> Blocks(size_t start, size_t end, size_t block, bool shuffled) {
  std::vector<Block> blocks;
  for (size_t at = start; at < end; at += block) blocks.push_back({at, std::min(block, end - at)});
  if (shuffled)
    for (size_t i = 0; i + 1 < blocks.size(); i += 3) std::swap(blocks[i], blocks[i + 1]);
  return blocks;
}

// Every byte handed over lands where it belongs, in order or not, with or without the thread (a
// short file is held and needs none), from the start or after a kept prefix, while syncs run
// beside the writes; the destructor writes what Finish() was not called for. Past the held
// bytes, each block is in the file as soon as Write() returns.
TEST(BackgroundFileWriter, FileHoldsEveryByteWhereItBelongs) {
  struct Case {
    const char* name;
    size_t size;
    size_t start;
    size_t block;
    bool shuffled;
    bool finish;
  };
  const Case cases[] = {
      {"small, held", 70000, 0, 32768, false, true},
      {"small, out of order, left to the destructor", 70000, 0, 32768, true, false},
      {"large, in order", 5 * 1024 * 1024 + 777, 0, 65536, false, true},
      {"large, out of order", 5 * 1024 * 1024 + 777, 0, 65536, true, true},
      {"resumed after a prefix", 3 * 1024 * 1024, 1000001, 131072, true, true},
      {"odd blocks, left to the destructor", 4 * 1024 * 1024 + 5, 0, 100003, false, false},
      {"past the first sync", 70 * 1024 * 1024 + 3, 0, 262144, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const auto path = dir / "file";
    const std::string data = RandomBytes(c.size, static_cast<unsigned>(c.size));
    testsupport::WriteFile(path, data.substr(0, c.start));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
      platform::BackgroundFileWriter writer(fd, static_cast<int64_t>(c.start));
      for (const Block& b : Blocks(c.start, c.size, c.block, c.shuffled))
        ASSERT_TRUE(writer.Write(static_cast<int64_t>(b.offset), data.data() + b.offset, b.size));
      if (c.size - c.start > platform::BackgroundFileWriter::kHold) {
        EXPECT_TRUE(testsupport::ReadFile(path) == data);
      }
      if (c.finish) {
        EXPECT_EQ(writer.Finish(), 0);
      }
    }
    ::close(fd);
    EXPECT_TRUE(testsupport::ReadFile(path) == data);
  }
}

// A write that fails is reported with its errno, by Finish() at the latest; nothing more is
// written after it. A held small file fails in Finish(), a longer one at its first write.
TEST(BackgroundFileWriter, FailedWriteIsReported) {
  testsupport::TempDir dir;
  const auto path = dir / "file";
  testsupport::WriteFile(path, "");
  const std::string data = RandomBytes(1 << 16, 1);
  for (const size_t total : {size_t{1} << 16, size_t{4} << 20}) {
    SCOPED_TRACE(total);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // every write fails: EBADF
    ASSERT_GE(fd, 0);
    platform::BackgroundFileWriter writer(fd, 0);
    bool refused = false;
    for (size_t at = 0; at < total && !refused; at += data.size())
      refused = !writer.Write(static_cast<int64_t>(at), data.data(), data.size());
    EXPECT_EQ(refused, total > platform::BackgroundFileWriter::kHold);
    EXPECT_EQ(writer.Finish(), EBADF);
    EXPECT_EQ(writer.error(), EBADF);
    EXPECT_FALSE(writer.Write(0, data.data(), 1));
    ::close(fd);
  }
}

}  // namespace

// A download's file: from the start, a file with bytes is emptied and a missing one made; to
// continue it, the file is taken as it is, and a missing one is not made (nothing to continue).
TEST(BackgroundFileWriter, DownloadTargetIsEmptiedOnlyToStartAgain) {
  testsupport::TempDir dir("downloadtarget");
  struct Case {
    const char* name;
    bool exists;
    int64_t start;
    bool opened;
    std::string left;  // what the file holds once opened
  };
  const Case cases[] = {
      {"start, file with bytes", true, 0, true, ""},
      {"start, no file", false, 0, true, ""},
      {"continue, file with bytes", true, 4, true, "old bytes"},
      {"continue, no file", false, 4, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / c.name).string();
    if (c.exists) testsupport::WriteFile(path, "old bytes");
    const int fd = platform::OpenDownloadTarget(path, c.start);
    EXPECT_EQ(fd >= 0, c.opened);
    if (fd < 0) {
      EXPECT_EQ(errno, ENOENT);
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    ::close(fd);
    EXPECT_EQ(testsupport::ReadFile(path), c.left);
  }
}

// A file held for its download is written through its descriptor, whatever its name holds now:
// emptied to start, kept to continue; its name and any other path are not opened.
TEST(BackgroundFileWriter, AHeldDownloadTargetIsWrittenThroughItsDescriptor) {
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "new.part").string();
  const std::string moved = (dir.path() / "moved.part").string();
  for (const int64_t start : {int64_t{0}, int64_t{4}}) {
    SCOPED_TRACE(start);
    testsupport::WriteFile(path, "old bytes");
    const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The name now holds another file.
    ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
    testsupport::WriteFile(path, "another's");
    {
      const platform::HeldDownloadTarget scope(path, held);
      const int fd = platform::OpenDownloadTarget(path, start);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::pwrite(fd, "new", 3, start), 3);
      ::close(fd);
    }
    EXPECT_EQ(testsupport::ReadFile(moved), start == 0 ? "new" : "old newes");
    EXPECT_EQ(testsupport::ReadFile(path), "another's");
    // Once the scope has ended, the name is opened again.
    const int by_name = platform::OpenDownloadTarget(path, 0);
    ASSERT_GE(by_name, 0);
    ::close(by_name);
    EXPECT_EQ(testsupport::ReadFile(path), "");
    ::close(held);
    std::filesystem::remove(moved);
  }
}
