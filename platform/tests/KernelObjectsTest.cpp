#include "platform/KernelNames.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/PresenceLock.h"
#include "platform/SharedBlock.h"
#include "platform/tests/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using platform::LockResult;

namespace {

// Every test gets its own namespace roots, inherited by the child processes it starts.
class KernelObjects : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUILLBECK_RUNTIME_DIR", runtime_.path().c_str(), 1); }
  void TearDown() override { unsetenv("QUILLBECK_RUNTIME_DIR"); }
  std::filesystem::path Global(const std::string& file) const { return runtime_.path() / "global" / file; }
  std::filesystem::path Local(const std::string& file) const { return runtime_.path() / "local" / file; }

  testsupport::TempDir runtime_{"quilrt"};
};

}  // namespace

TEST_F(KernelObjects, NamesMapOntoNamespaceRoots) {
  EXPECT_EQ(platform::KernelObjectPath("Global\\QUILLBECK_GLOBAL_MUTEX", ".mutex"),
            Global("QUILLBECK_GLOBAL_MUTEX.mutex").string());
  EXPECT_EQ(platform::KernelObjectPath("Local\\QUILLBECK_SHARE_CLIENT_TO_SERVER", ".shm"),
            Local("QUILLBECK_SHARE_CLIENT_TO_SERVER.shm").string());
  EXPECT_EQ(platform::KernelObjectPath("QUILLBECK_GUI_MUTEX_LOCAL", ".lock"),
            Local("QUILLBECK_GUI_MUTEX_LOCAL.lock").string());
  // Names must not reach outside their root.
  for (const char* bad : {"Global\\", "Local\\", "", "Global\\..", "Local\\a/b", "Global\\a\\b",
                          "Global\\../../etc/passwd"}) {
    std::string error;
    EXPECT_EQ(platform::KernelObjectPath(bad, ".lock", &error), "") << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

// Only the owner may use local objects; global ones also the group (the "quillbeck" group when
// it exists), whatever the umask of the creating process.
TEST_F(KernelObjects, ObjectFilesGetNamespaceModes) {
  const mode_t oldMask = umask(077);
  auto global = platform::NamedMutex::Open("Global\\M");
  auto local = platform::NamedEvent::Open("Local\\E");
  auto presence = platform::PresenceLock::Acquire("Global\\P");
  umask(oldMask);
  ASSERT_TRUE(global && local && presence);
  struct stat st {};
  ASSERT_EQ(stat(Global("M.mutex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  if (const group* g = getgrnam("quillbeck")) {
    EXPECT_EQ(st.st_gid, g->gr_gid);
  }
  ASSERT_EQ(stat(Global("P.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat(Local("E.event").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// "An engine runs" is seen from another process, and is gone as soon as that process is killed.
TEST_F(KernelObjects, PresenceSeenFromSecondProcessAndGoneWhenHolderKilled) {
  const char* name = "Global\\QUILLBECK_CORE_MUTEX";
  EXPECT_FALSE(platform::PresenceLock::Exists(name));
  ChildProcess holder({"hold-presence", name});
  ASSERT_TRUE(holder.WaitReady());
  EXPECT_TRUE(platform::PresenceLock::Exists(name));
  bool held = false;
  EXPECT_FALSE(platform::PresenceLock::Acquire(name, &held));
  EXPECT_TRUE(held);
  // The same name in the other namespace is another object.
  EXPECT_FALSE(platform::PresenceLock::Exists("Local\\QUILLBECK_CORE_MUTEX"));

  holder.Kill();
  EXPECT_FALSE(platform::PresenceLock::Exists(name));
  auto mine = platform::PresenceLock::Acquire(name, &held);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(platform::PresenceLock::Exists(name));  // seen from the holder's own process too
  ChildProcess second({"hold-presence", name});
  EXPECT_EQ(second.Wait(), 3);  // the other process is refused
  mine.reset();
  EXPECT_FALSE(platform::PresenceLock::Exists(name));
}

// Looking for a marker must never make a concurrent start fail.
TEST_F(KernelObjects, ExistsNeverBlocksAcquire) {
  std::atomic<bool> done{false};
  std::thread prober([&] {
    while (!done) platform::PresenceLock::Exists("Global\\QUILLBECK_SERVICE_MUTEX");
  });
  for (int i = 0; i < 2000; ++i) {
    auto lock = platform::PresenceLock::Acquire("Global\\QUILLBECK_SERVICE_MUTEX");
    ASSERT_TRUE(lock) << "attempt " << i;
  }
  done = true;
  prober.join();
}

// The command channel's handshake between two processes: take the mutex, write the record, set
// POST, wait for DONE, reset DONE, release. Two sender threads share the mutex, so every reply
// must belong to the sender's own record.
TEST_F(KernelObjects, PostDoneHandshakeBetweenProcesses) {
  const std::string prefix = "Global\\QUILLBECK_TEST_CHANNEL";
  auto mutex = platform::NamedMutex::Open(prefix + "_MUTEX");
  auto post = platform::NamedEvent::Open(prefix + "_POST");
  auto done = platform::NamedEvent::Open(prefix + "_DONE");
  auto block = platform::SharedBlock::Open(prefix + "_BLOCK");
  ASSERT_TRUE(mutex && post && done && block);
  constexpr int kPerSender = 40;
  ChildProcess reader({"serve", prefix, std::to_string(2 * kPerSender)});
  ASSERT_TRUE(reader.WaitReady());

  std::atomic<int> wrong{0}, failed{0};
  auto sender = [&](int base) {
    for (int i = 0; i < kPerSender; ++i) {
      platform::NamedMutexGuard guard(*mutex, 5s);
      if (!guard.Owns()) { ++failed; continue; }
      block->WriteInt32(0, 25);
      block->WriteInt32(4, base + i);
      post->Set();
      if (!done->Wait(5s)) { ++failed; continue; }
      done->Reset();
      if (block->ReadInt32(8) != 2 * (base + i)) ++wrong;
    }
  };
  std::thread a(sender, 1000), b(sender, -5000);
  a.join();
  b.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(reader.Wait(), 0);
}

// A sender killed while it holds the mutex must not block the next sender for good.
TEST_F(KernelObjects, KilledMutexHolderDoesNotBlockNextSender) {
  const char* name = "Global\\QUILLBECK_GLOBAL_MUTEX_CORE";
  auto mutex = platform::NamedMutex::Open(name);
  ASSERT_TRUE(mutex);
  ChildProcess holder({"hold-mutex", name});
  ASSERT_TRUE(holder.WaitReady());
  EXPECT_EQ(mutex->Lock(100ms), LockResult::TimedOut);  // the wait is bounded
  holder.Kill();
  EXPECT_EQ(mutex->Lock(5s), LockResult::Abandoned);
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_EQ(mutex->Lock(1s), LockResult::Acquired);
  EXPECT_TRUE(mutex->Unlock());

  // With no handle left when the holder dies, the next opener simply gets a fresh mutex.
  mutex.reset();
  ChildProcess second({"hold-mutex", name});
  ASSERT_TRUE(second.WaitReady());
  second.Kill();
  mutex = platform::NamedMutex::Open(name);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(mutex->Lock(1s), LockResult::Acquired);
  mutex->Unlock();
}

TEST_F(KernelObjects, MutexIsRecursiveForItsThreadAndExclusiveAcrossThreads) {
  auto mutex = platform::NamedMutex::Open("Local\\R");
  ASSERT_TRUE(mutex);
  ASSERT_EQ(mutex->Lock(1s), LockResult::Acquired);
  ASSERT_EQ(mutex->Lock(1s), LockResult::Acquired);
  LockResult other = LockResult::Failed;
  std::thread([&] { other = mutex->Lock(50ms); }).join();
  EXPECT_EQ(other, LockResult::TimedOut);
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_TRUE(mutex->Unlock());
  EXPECT_FALSE(mutex->Unlock());  // not owned any more
  std::thread([&] {
    other = mutex->Lock(1s);
    mutex->Unlock();
  }).join();
  EXPECT_EQ(other, LockResult::Acquired);
}

// Manual reset: Set wakes every waiter and stays set until Reset; Wait honours its time-out.
TEST_F(KernelObjects, EventIsManualResetAndWaitsAreBounded) {
  auto event = platform::NamedEvent::Open("Global\\QUILLBECK_IPC_MESSAGE_POST");
  auto other = platform::NamedEvent::Open("Global\\QUILLBECK_IPC_MESSAGE_POST");
  ASSERT_TRUE(event && other);
  EXPECT_FALSE(event->IsSet());
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(event->Wait(60ms));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 60ms);

  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { woken += other->Wait(10s) ? 1 : 0; });
  std::this_thread::sleep_for(20ms);
  event->Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_TRUE(other->Wait(0ms));  // still set
  other->Reset();
  EXPECT_FALSE(event->IsSet());
}

// A waiter that is killed leaves nothing that could block a later Set or Wait.
TEST_F(KernelObjects, KilledWaiterLeavesEventUsable) {
  const char* name = "Global\\QUILLBECK_IPC_MESSAGE_DONE";
  auto event = platform::NamedEvent::Open(name);
  ASSERT_TRUE(event);
  ChildProcess waiter({"wait-event", name});
  ASSERT_TRUE(waiter.WaitReady());
  std::this_thread::sleep_for(20ms);
  waiter.Kill();
  event->Set();
  EXPECT_TRUE(event->Wait(1s));
}

// As a Windows kernel object, an object starts afresh once its last handle is gone, but keeps
// its state while any handle is open.
TEST_F(KernelObjects, StateLivesAsLongAsAHandle) {
  auto event = platform::NamedEvent::Open("Local\\S");
  auto block = platform::SharedBlock::Open("Local\\S");
  ASSERT_TRUE(event && block);
  event->Set();
  block->WriteInt32(36, -7);
  auto keep = platform::NamedEvent::Open("Local\\S");
  event.reset();
  event = platform::NamedEvent::Open("Local\\S");
  EXPECT_TRUE(event->IsSet());
  keep.reset();
  event.reset();
  event = platform::NamedEvent::Open("Local\\S");
  EXPECT_FALSE(event->IsSet());

  auto second = platform::SharedBlock::Open("Local\\S");
  EXPECT_EQ(second->ReadInt32(36), -7);
  block.reset();
  second.reset();
  block = platform::SharedBlock::Open("Local\\S");
  for (std::size_t i = 0; i < platform::SharedBlock::kRecordSize; ++i) EXPECT_EQ(block->Data()[i], 0);
}

// The record's values are 32-bit little-endian, as the peers expect.
TEST_F(KernelObjects, SharedBlockLayout) {
  auto block = platform::SharedBlock::Open("Global\\QUILLBECK_SHARE_SERVER_TO_CLIENT");
  ASSERT_TRUE(block);
  EXPECT_EQ(block->Size(), 40u);
  block->WriteInt32(4, 0x01020304);
  block->WriteInt32(8, -1);
  EXPECT_EQ(block->Data()[4], 0x04);
  EXPECT_EQ(block->Data()[7], 0x01);
  EXPECT_EQ(block->ReadInt32(8), -1);
  EXPECT_EQ(block->ReadInt32(0), 0);
  std::string error;
  EXPECT_FALSE(platform::SharedBlock::Open("Global\\QUILLBECK_SHARE_SERVER_TO_CLIENT", 64, &error));
  EXPECT_FALSE(error.empty());
}

// Closing a handle releases what its own thread holds; a handle closed while another thread
// holds the mutex must not pull the memory from under that thread.
TEST_F(KernelObjects, ClosingAHeldMutexHandleIsSafe) {
  auto mutex = platform::NamedMutex::Open("Local\\H");
  ASSERT_TRUE(mutex);
  ASSERT_EQ(mutex->Lock(1s), LockResult::Acquired);
  ASSERT_EQ(mutex->Lock(1s), LockResult::Acquired);
  mutex.reset();
  auto other = platform::NamedMutex::Open("Local\\H");
  LockResult result = LockResult::Failed;
  std::thread([&] {
    result = other->Lock(1s);
    other->Unlock();
  }).join();
  EXPECT_EQ(result, LockResult::Acquired);

  auto held = platform::NamedMutex::Open("Local\\H2");
  auto unrelated = platform::NamedMutex::Open("Local\\H3");
  std::atomic<int> step{0};
  std::thread holder([&] {
    held->Lock(1s);
    step = 1;
    while (step != 2) std::this_thread::sleep_for(1ms);
    // Locking and unlocking another robust mutex walks this thread's robust list.
    EXPECT_EQ(unrelated->Lock(1s), LockResult::Acquired);
    EXPECT_TRUE(unrelated->Unlock());
  });
  while (step != 1) std::this_thread::sleep_for(1ms);
  held.reset();
  step = 2;
  holder.join();
  auto again = platform::NamedMutex::Open("Local\\H2");
  EXPECT_EQ(again->Lock(1s), LockResult::Abandoned);  // its holder thread ended holding it
  again->Unlock();
}
