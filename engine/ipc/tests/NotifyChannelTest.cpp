// The notification channel's two ends in one process, each with its own handles.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "engine/ipc/NotifyChannel.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace {

using namespace std::chrono_literals;
using testsupport::kEventWait;

class NotifyChannelEnds : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUILLBECK_RUNTIME_DIR", dir.path().c_str(), 1); }
  void TearDown() override { unsetenv("QUILLBECK_RUNTIME_DIR"); }
  testsupport::TempDir dir{"quilnotify"};
};

// Records arrive whole and in order; fields a kind does not write keep the previous record's values.
TEST_F(NotifyChannelEnds, RecordsArriveInOrder) {
  ipc::NotifyListener listener;
  ASSERT_TRUE(listener.IsUsable());
  std::vector<ipc::Notification> got;
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested() && got.size() < 3)
      if (auto record = listener.Next(20ms)) got.push_back(*record);
  });
  ipc::NotifyWriter writer(false);
  EXPECT_EQ(writer.Send(ipc::nkTaskSummary, {2, 3, 10, 7}, kEventWait, kEventWait),
            ipc::NotifyWriter::Result::Delivered);
  EXPECT_EQ(writer.Send(ipc::nkProgress, {1, -1}, kEventWait, kEventWait), ipc::NotifyWriter::Result::Delivered);
  EXPECT_EQ(writer.Send(ipc::nkClearLog, {}, kEventWait, kEventWait), ipc::NotifyWriter::Result::Delivered);
  reader.join();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, 1);
  EXPECT_EQ(got[0].values, (std::array<int32_t, 4>{2, 3, 10, 7}));
  EXPECT_EQ(got[1].values, (std::array<int32_t, 4>{1, -1, 10, 7}));
  EXPECT_EQ(got[2].kind, 3);
}

// Nobody listening: the writer gives up in its time and withdraws the record, so a listener that
// comes later does not see it.
TEST_F(NotifyChannelEnds, UnansweredRecordIsWithdrawn) {
  ipc::NotifyWriter writer(false);
  EXPECT_EQ(writer.Send(ipc::nkTaskState, {0, 1}, 100ms, 50ms), ipc::NotifyWriter::Result::NoListener);
  ipc::NotifyListener listener;
  EXPECT_FALSE(listener.Next(100ms).has_value());
}

}  // namespace
