// The command channel's two ends in one process, each with its own handles, as two processes
// would hold them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/ipc/CommandChannel.h"
#include "platform/NamedEvent.h"
#include "platform/SharedBlock.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using testsupport::kEventWait;

class CommandChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUILLBECK_RUNTIME_DIR", dir.path().c_str(), 1); }
  void TearDown() override { unsetenv("QUILLBECK_RUNTIME_DIR"); }
  testsupport::TempDir dir{"quilipc"};
};

// An engine that answers every request with 3 * first + code, taking a little while now and then
// so that the impatient sender's withdrawals meet it at every point of its work.
class EchoEngine {
 public:
  EchoEngine() {
    thread_ = std::jthread([this](std::stop_token stop) {
      ipc::CommandReceiver receiver(false);
      std::minstd_rand random(7);
      while (!stop.stop_requested()) {
        auto command = receiver.Next(20ms);
        if (!command) continue;
        if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
        {
          std::lock_guard lock(m_);
          ran_.push_back({command->code, command->first});
        }
        receiver.Answer(*command, 3 * command->first + command->code);
      }
    });
  }
  std::vector<std::pair<int32_t, int32_t>> Ran() {
    std::lock_guard lock(m_);
    return ran_;
  }

 private:
  std::mutex m_;
  std::vector<std::pair<int32_t, int32_t>> ran_;
  std::jthread thread_;
};

// Two senders, one of them giving up at once on every command: the patient one gets every answer,
// each one its own, and each of its commands ran exactly once with its own arguments.
TEST_F(CommandChannelTest, SenderThatGaveUpNeverAnswersAnother) {
  EchoEngine engine;
  constexpr int kCommands = 5000;
  std::atomic<bool> stop{false};
  std::thread impatient([&] {
    ipc::CommandSender sender(false);
    for (int32_t i = 1; !stop; ++i) sender.Send(ipc::ecAbortTask, -i, 0, 1000ms, 0ms);
  });
  ipc::CommandSender patient(false);
  ASSERT_TRUE(patient.IsOpen());
  int wrong = 0, unanswered = 0;
  for (int32_t i = 0; i < kCommands; ++i) {
    int32_t answer = 0;
    if (patient.Send(ipc::ecRunTaskNow, i, 0, kEventWait, kEventWait, &answer) != ipc::SendResult::Answered)
      ++unanswered;
    else if (answer != 3 * i + ipc::ecRunTaskNow)
      ++wrong;
  }
  stop = true;
  impatient.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(unanswered, 0);
  std::vector<int32_t> patientRuns;
  for (const auto& [code, first] : engine.Ran())
    if (code == ipc::ecRunTaskNow) patientRuns.push_back(first);
  ASSERT_EQ(patientRuns.size(), static_cast<size_t>(kCommands));
  for (int32_t i = 0; i < kCommands; ++i) ASSERT_EQ(patientRuns[i], i);
}

// With no engine a send gives up in its time and withdraws the request: an engine that starts later
// runs nothing, and a DONE set late (an engine answering after its sender gave up) answers no
// later command.
TEST_F(CommandChannelTest, WithdrawnRequestIsNeitherRunNorAnswered) {
  ipc::CommandSender sender(false);
  ASSERT_TRUE(sender.IsOpen());
  EXPECT_EQ(sender.Send(ipc::ecDeleteTask, 0, 0, 100ms, 50ms), ipc::SendResult::NoAnswer);
  ipc::CommandReceiver receiver(false);
  EXPECT_FALSE(receiver.Next(100ms).has_value());

  auto done = platform::NamedEvent::Open(ipc::ObjectName(true, ipc::kCommandDoneName));
  ASSERT_TRUE(done);
  done->Set();
  int32_t answer = -1;
  std::jthread late([&] {
    std::this_thread::sleep_for(10ms);
    done->Set();
  });
  EXPECT_EQ(sender.Send(ipc::ecQueryTaskState, 0, 5, 100ms, 100ms, &answer), ipc::SendResult::NoAnswer);
  EXPECT_EQ(answer, -1);
}

// The engine's answer reaches its sender: the second argument as the engine left it, the code cleared.
TEST_F(CommandChannelTest, AnswerCarriesTheSecondArgument) {
  ipc::CommandSender sender(false);
  ipc::CommandReceiver receiver(false);
  std::jthread engine([&](std::stop_token stop) {
    while (!stop.stop_requested())
      if (auto command = receiver.Next(20ms)) receiver.Answer(*command, command->first == 2 ? 11 : command->second);
  });
  int32_t answer = 0;
  ASSERT_EQ(sender.Send(ipc::ecQueryTaskState, 2, -1, kEventWait, kEventWait, &answer), ipc::SendResult::Answered);
  EXPECT_EQ(answer, 11);
  EXPECT_EQ(sender.RecordCode(), ipc::ecNone);
  ASSERT_EQ(sender.Send(ipc::ecSwapTasks, 0, 1, kEventWait, kEventWait, &answer), ipc::SendResult::Answered);
  EXPECT_EQ(answer, 1);
}

// A command's task tag reaches the engine, and is gone from the record once the command is answered
// or withdrawn, so that an older sender's command (which writes no tag) never carries another's.
TEST_F(CommandChannelTest, TaskTagReachesTheEngineAndIsSpent) {
  const int32_t tagOfB = ipc::TaskTag("b.log");
  auto record = platform::SharedBlock::Open(ipc::ObjectName(false, ipc::kCommandBlockName));
  ASSERT_TRUE(record);
  ipc::CommandSender sender(false);
  EXPECT_EQ(sender.Send(ipc::ecAbortTask, 1, 0, 100ms, 50ms, nullptr, tagOfB), ipc::SendResult::NoAnswer);
  EXPECT_EQ(record->ReadInt32(ipc::kTaskTagOffset), ipc::kNoTaskTag);

  std::mutex m;
  std::vector<int32_t> tags;
  ipc::CommandReceiver receiver(false);
  std::jthread engine([&](std::stop_token stop) {
    while (!stop.stop_requested())
      if (auto command = receiver.Next(20ms)) {
        {
          std::lock_guard lock(m);
          tags.push_back(command->taskTag);
        }
        EXPECT_EQ(record->ReadInt32(ipc::kTaskTagOffset), command->taskTag);
        receiver.Answer(*command, command->second);
      }
  });
  ASSERT_EQ(sender.Send(ipc::ecRunTaskNow, 1, 0, 1000ms, 2000ms, nullptr, tagOfB), ipc::SendResult::Answered);
  EXPECT_EQ(record->ReadInt32(ipc::kTaskTagOffset), ipc::kNoTaskTag);
  ASSERT_EQ(sender.Send(ipc::ecRunTaskNow, 1, 0, 1000ms, 2000ms), ipc::SendResult::Answered);
  engine.request_stop();
  engine.join();
  EXPECT_EQ(tags, (std::vector<int32_t>{tagOfB, ipc::kNoTaskTag}));
}

// Tags tell tasks apart by their log file names, and no name has the tag that names no task.
TEST(TaskTagTest, NamesTasksByLogFileName) {
  EXPECT_EQ(ipc::TaskTag("b.log"), ipc::TaskTag(std::string("b") + ".log"));
  EXPECT_NE(ipc::TaskTag("b.log"), ipc::TaskTag("c.log"));
  EXPECT_NE(ipc::TaskTag("b.log"), ipc::TaskTag("B.log"));
  EXPECT_NE(ipc::TaskTag(""), ipc::kNoTaskTag);
}

// An engine that claimed a request and then stalled past its sender's wait answers late: the
// answer never lands in the next sender's record, whose command runs with its own code and
// arguments and is answered.
TEST_F(CommandChannelTest, LateAnswerNeverLandsInTheNextRecord) {
  std::mutex m;
  std::condition_variable changed;
  bool stalled = false, resume = false;
  std::optional<ipc::Command> second_command;
  std::jthread engine([&](std::stop_token stop) {
    ipc::CommandReceiver receiver(false);
    receiver.after_claim = [&] {
      std::unique_lock lock(m);
      if (stalled) return;  // only the first answer stalls
      stalled = true;
      changed.notify_all();
      changed.wait(lock, [&] { return resume; });
    };
    while (!stop.stop_requested()) {
      auto command = receiver.Next(20ms);
      if (!command) continue;
      if (command->code == ipc::ecRunTaskNow) {
        std::lock_guard lock(m);
        second_command = command;
      }
      receiver.Answer(*command, command->code == ipc::ecRunTaskNow ? 3 * command->first : 99);
    }
  });
  ipc::CommandSender first(false), second(false);
  ASSERT_TRUE(first.IsOpen());
  // The first sender gives up while the engine is stalled between its claim and its answer. A
  // request withdrawn before the engine (slow to be scheduled) claimed it is sent again.
  const auto engine_stalled = [&] {
    std::lock_guard lock(m);
    return stalled;
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    EXPECT_EQ(first.Send(ipc::ecDeleteTask, 1, 2, kEventWait, 50ms), ipc::SendResult::NoAnswer);
    return engine_stalled();
  }));
  int32_t answer = 0;
  ipc::SendResult result = ipc::SendResult::NoChannel;
  std::thread next([&] { result = second.Send(ipc::ecRunTaskNow, 7, 9, kEventWait, kEventWait, &answer); });
  // The next request is written (or waits to be) before the stalled engine goes on.
  for (int i = 0; i < 100 && second.RecordCode() != ipc::ecRunTaskNow; ++i) std::this_thread::sleep_for(2ms);
  {
    std::lock_guard lock(m);
    resume = true;
  }
  changed.notify_all();
  next.join();
  EXPECT_EQ(result, ipc::SendResult::Answered);
  EXPECT_EQ(answer, 21);
  std::lock_guard lock(m);
  ASSERT_TRUE(second_command.has_value());
  EXPECT_EQ(second_command->first, 7);
  EXPECT_EQ(second_command->second, 9);
}

}  // namespace
