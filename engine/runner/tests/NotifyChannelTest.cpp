// The notification channel between processes: the record a listening desktop program receives
// for each kind, and what a sender does when nobody listens.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "engine/ipc/NotifyChannel.h"
#include "engine/runner/NotifyChannel.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/NamedEvent.h"
#include "platform/SharedBlock.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using Raw = std::array<int32_t, 5>;  // the first 20 bytes of the record

// The desktop program's listener in its own process: reports each record through a pipe, `count` times.
pid_t StartListener(int count, int write_fd) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  ipc::NotifyListener listener;
  if (!listener.IsUsable()) _exit(2);
  for (int i = 0; i < count; ++i) {
    const auto record = listener.Next(testsupport::kEventWait);
    if (!record) _exit(3);
    const Raw raw{record->kind, record->values[0], record->values[1], record->values[2], record->values[3]};
    if (write(write_fd, raw.data(), sizeof raw) != sizeof raw) _exit(4);
  }
  _exit(0);
}

class NotifyChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test gets a channel of its own objects (in its own folder), whatever ran before.
    setenv("QUILLBECK_RUNTIME_DIR", dir.path().c_str(), 1);
    channel.done_timeout = testsupport::kEventWait;  // a listener on a busy machine answers late
  }
  testsupport::TempDir dir{"quilchannel"};
  NotifyChannel channel{false};
};

// Each kind as the listener reads it; kind 3 writes its kind only, the rest stays as it was.
TEST_F(NotifyChannelTest, RecordsAsTheListenerReadsThem) {
  profiles::CustomFtpServer profile;
  channel.Open();
  ASSERT_TRUE(channel.IsOpen());
  TzeFTPClientThread worker(4, profile, dir.path().string(), channel);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t listener = StartListener(4, fds[1]);
  close(fds[1]);  // only the listener writes: a listener that gave up ends the reads below
  channel.SetAttached(true);
  worker.SendTaskState(profiles::tsConnecting);
  worker.SendRuleSummary(4, 2, 10, 9);
  worker.SendClearLog();
  worker.SendProgress(57);
  channel.SetAttached(false);
  std::vector<Raw> got(4);
  for (Raw& raw : got) ASSERT_EQ(read(fds[0], raw.data(), sizeof raw), static_cast<ssize_t>(sizeof raw));
  int status = 0;
  waitpid(listener, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got[0], (Raw{0, 4, 10, 0, 0}));
  EXPECT_EQ(got[1], (Raw{1, 4, 2, 10, 9}));
  EXPECT_EQ(got[2], (Raw{3, 4, 2, 10, 9}));
  EXPECT_EQ(got[3], (Raw{7, 4, 57, 10, 9}));
  close(fds[0]);
}

// The engine-stopped record is the engine's last word: it goes out on a channel no task opened,
// with no desktop program attached, and also during a quiet period after a reader timed out.
TEST_F(NotifyChannelTest, EngineStoppedGoesOutRegardless) {
  auto stopped_record_read = [&] {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t listener = StartListener(1, fds[1]);
    close(fds[1]);
    channel.SendEngineStopped();
    Raw raw{};
    const bool read_one = read(fds[0], raw.data(), sizeof raw) == static_cast<ssize_t>(sizeof raw);
    close(fds[0]);
    int status = 0;
    waitpid(listener, &status, 0);
    return read_one && WIFEXITED(status) && WEXITSTATUS(status) == 0 && raw[0] == nkEngineStopped;
  };
  EXPECT_TRUE(stopped_record_read()) << "channel never opened, nobody attached";

  channel.SetAttached(true);
  channel.done_timeout = std::chrono::milliseconds(100);
  channel.quiet_period = std::chrono::milliseconds(60000);
  channel.Send(nkProgress, {0, 1});  // nobody listens: the quiet period begins
  channel.SetAttached(false);
  channel.done_timeout = testsupport::kEventWait;  // a listener on a busy machine answers late
  EXPECT_TRUE(stopped_record_read()) << "in the quiet period";
}

// Detached: nothing is sent. Attached with nobody listening: the first record is posted and
// withdrawn after the time-out; the following ones are dropped without being posted (the record
// still holds the first one), so that no worker hangs on a desktop program that died.
TEST_F(NotifyChannelTest, NoListenerCostsOneTimeOutAtMost) {
  channel.Open();
  channel.done_timeout = std::chrono::milliseconds(300);
  auto block = platform::SharedBlock::Open("Local\\QUILLBECK_SHARE_CLIENT_TO_SERVER");
  auto post = platform::NamedEvent::Open("Global\\QUILLBECK_IPC_MESSAGE_POST");
  ASSERT_TRUE(block && post);
  int taps = 0;
  channel.tap = [&](int32_t, const std::vector<int32_t>&) { ++taps; };
  channel.Send(nkTaskState, {0, 11});  // not attached
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(block->ReadInt32(0), 0);
  EXPECT_EQ(block->ReadInt32(8), 0);
  channel.SetAttached(true);
  for (int i = 1; i <= 20; ++i) channel.Send(nkProgress, {0, i});
  EXPECT_EQ(taps, 20);
  EXPECT_EQ(block->ReadInt32(0), nkProgress);
  EXPECT_EQ(block->ReadInt32(8), 1) << "only the first record was written";
  EXPECT_FALSE(post->Wait(std::chrono::milliseconds(0))) << "no record left posted";
}

// A reader that answers after the sender gave up on a record must not count as the answer to
// the next record: that one would be taken as read and overwritten by the record after it.
TEST_F(NotifyChannelTest, LateDoneDoesNotAnswerTheNextRecord) {
  // In a process of its own, as the writer is in the engine.
  const pid_t child = fork();
  if (child == 0) {
    channel.Open();
    channel.SetAttached(true);
    channel.done_timeout = std::chrono::milliseconds(100);
    channel.quiet_period = std::chrono::milliseconds(0);
    auto post = platform::NamedEvent::Open("Global\\QUILLBECK_IPC_MESSAGE_POST");
    auto done = platform::NamedEvent::Open("Global\\QUILLBECK_IPC_MESSAGE_DONE");
    if (!post || !done) _exit(2);
    channel.Send(nkProgress, {0, 1});  // nobody answers in time
    done->Set();                       // the slow reader answers it late
    channel.Send(nkProgress, {0, 2});  // nobody reads this one
    // Unanswered, the record is withdrawn; taken for read, it would still be posted.
    _exit(post->Wait(std::chrono::milliseconds(0)) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
