#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "platform/KernelNames.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/PresenceLock.h"
#include "platform/SharedBlock.h"
#include "platform/tests/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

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
  for (const char* bad :
       {"Global\\", "Local\\", "", "Global\\..", "Local\\a/b", "Global\\a\\b", "Global\\../../etc/passwd"}) {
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

// A member planted a FIFO at the name of a marker nobody holds yet (the desktop's, which the
// service looks for as it stops): looking for it answers at once, "not there".
TEST_F(KernelObjects, AFifoAtAMarkerNameIsNoMarker) {
  std::filesystem::create_directories(Global(""));
  ASSERT_EQ(::mkfifo(Global("QUILLBECK_GUI_MUTEX.lock").c_str(), 0660), 0);
  EXPECT_FALSE(platform::PresenceLock::Exists("Global\\QUILLBECK_GUI_MUTEX"));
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
      platform::NamedMutexGuard guard(*mutex, testsupport::kEventWait);
      if (!guard.Owns()) {
        ++failed;
        continue;
      }
      block->WriteInt32(0, 25);
      block->WriteInt32(4, base + i);
      post->Set();
      if (!done->Wait(testsupport::kEventWait)) {
        ++failed;
        continue;
      }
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

// Another process shrinks the files under mapped objects: nothing crashes (no SIGBUS), every
// object reports itself lost and behaves as absent (a lost mutex is not had, a lost event is not
// set and its wait still ends), and a short file is not opened again while others hold it.
TEST_F(KernelObjects, ShrunkObjectsAreAbsentNotFatal) {
  auto block = platform::SharedBlock::Open("Global\\SHRUNK");
  auto event = platform::NamedEvent::Open("Global\\SHRUNK");
  auto mutex = platform::NamedMutex::Open("Global\\SHRUNK");
  ASSERT_TRUE(block && event && mutex);
  block->WriteInt32(0, 27);
  event->Set();
  EXPECT_FALSE(block->IsLost() || event->IsLost() || mutex->IsLost());

  for (const char* file : {"SHRUNK.shm", "SHRUNK.event", "SHRUNK.mutex"})
    ASSERT_EQ(::truncate(Global(file).c_str(), 0), 0) << file;
  // Read straight from the mapping: the page behind it is gone, and the read still completes.
  EXPECT_EQ(block->ReadInt32(0), 0);
  block->WriteInt32(4, 1);
  EXPECT_TRUE(block->IsLost());
  EXPECT_TRUE(event->IsLost());
  EXPECT_FALSE(event->IsSet());
  EXPECT_FALSE(event->Wait(20ms));
  event->Set();
  EXPECT_FALSE(event->IsSet());
  EXPECT_TRUE(mutex->IsLost());
  EXPECT_EQ(mutex->Lock(20ms), LockResult::Failed);

  // While we hold the short files, a new handle finds them absent; once every handle is gone
  // they are made afresh.
  std::string error;
  EXPECT_EQ(platform::SharedBlock::Open("Global\\SHRUNK", platform::SharedBlock::kRecordSize, &error), nullptr);
  EXPECT_NE(error.find("another size"), std::string::npos) << error;
  block.reset();
  event.reset();
  mutex.reset();
  auto fresh = platform::SharedBlock::Open("Global\\SHRUNK");
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->IsLost());
  EXPECT_EQ(fresh->ReadInt32(0), 0);
}

// A bus error outside the objects' mappings is not swallowed: it goes to the handler that was there
// before, so the process still ends by it. Under AddressSanitizer that handler is the sanitizer's,
// which reports the signal and exits with status 1.
TEST_F(KernelObjects, OtherBusErrorsStillEndTheProcess) {
  auto block = platform::SharedBlock::Open("Local\\GUARDED");  // installs the handler
  ASSERT_TRUE(block);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EXIT(::raise(SIGBUS), ::testing::ExitedWithCode(1), "AddressSanitizer: BUS");
#else
  EXPECT_EXIT(::raise(SIGBUS), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

// The event word may hold anything another process wrote there: only the set value is "set",
// and a wait on any other value ends at its time-out instead of spinning past it.
TEST_F(KernelObjects, StrayEventWordsAreNotSet) {
  auto event = platform::NamedEvent::Open("Global\\STRAY");
  ASSERT_TRUE(event);
  for (const uint32_t word : {2u, 0xFFFFFFFFu, 0x100u}) {
    SCOPED_TRACE(word);
    const int fd = ::open(Global("STRAY.event").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &word, sizeof word, 0), static_cast<ssize_t>(sizeof word));
    ::close(fd);
    EXPECT_FALSE(event->IsSet());
    EXPECT_FALSE(event->Wait(20ms));
    event->Set();
    EXPECT_TRUE(event->Wait(20ms));
    event->Reset();
  }
}

namespace {

// Runs `probe` in a child process as user nobody (with no XDG_RUNTIME_DIR and no test root) and
// returns what it printed.
std::string AsNobody(const std::function<std::string()>& probe) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const gid_t groups[] = {65534};
    if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::unsetenv("QUILLBECK_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string text = probe();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

}  // namespace

// Without XDG_RUNTIME_DIR the local root is /tmp/quillbeck-<uid>: made 0700 when missing, and
// refused with a reason when someone else planted it (another owner, a mode open to others or to
// the group, a link), so no other user can see or fake the objects in it.
TEST_F(KernelObjects, TmpFallbackRootRefusesAPlantedFolder) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: the planted folder must belong to another user than the one it is refused to";
  const std::filesystem::path root = "/tmp/quillbeck-65534";
  const std::filesystem::path elsewhere = runtime_.path() / "elsewhere";
  auto clear = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  };
  auto probe = [] {
    std::string error;
    const std::string path = platform::NamespaceRoot(platform::KernelNamespace::Local, &error);
    auto event = platform::NamedEvent::Open("Local\\PLANTED");
    return path + "|" + error + "|" + (event ? "opened" : "absent");
  };
  std::filesystem::create_directories(elsewhere);
  ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0755), 0);

  const struct {
    const char* name;
    std::function<void()> plant;
    std::string expected;
  } cases[] = {
      {"missing", [] {}, root.string() + "||opened"},
      {"planted by root", [&] { ::mkdir(root.c_str(), 0700); },
       "|Unable to use " + root.string() + ": it belongs to user 0, not to this user (65534), who made it first. " +
           "Have it removed (sudo rm -r " + root.string() + "), or log in with a session that sets XDG_RUNTIME_DIR" +
           "|absent"},
      {"open to others",
       [&] {
         ::mkdir(root.c_str(), 0700);
         (void)!::chown(root.c_str(), 65534, 65534);
         ::chmod(root.c_str(), 0777);
       },
       "|Unable to use " + root.string() + ": its mode 0777 lets other users in (0700 expected)|absent"},
      {"ours, open to its group",
       [&] {
         ::mkdir(root.c_str(), 0700);
         (void)!::chown(root.c_str(), 65534, 65534);
         ::chmod(root.c_str(), 0770);
       },
       "|Unable to use " + root.string() + ": its mode 0770 lets other users in (0700 expected)|absent"},
      {"a link", [&] { (void)!::symlink(elsewhere.c_str(), root.c_str()); },
       "|Unable to use " + root.string() + ": it is a link, not a folder|absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    c.plant();
    EXPECT_EQ(AsNobody(probe), c.expected);
  }
  struct stat st {};
  clear();
  AsNobody(probe);
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, 65534u);
  clear();
}
