#include <gtest/gtest.h>

#include "engine/transports/BaseTransport.h"

namespace {

// A transport whose progress clock the test moves by hand.
class ClockedTransport : public TBaseTransport {
 public:
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  void Progress(int64_t offset, int64_t done) { ReportProgress(offset, done); }
  void Advance(std::chrono::milliseconds ms) { now += ms; }

 protected:
  std::chrono::steady_clock::time_point SteadyNow() const override { return now; }
};

// The base class answers every operation with a neutral value and writes nothing.
TEST(BaseTransport, NeutralDefaults) {
  TBaseTransport t;
  int lines = 0;
  t.on_log = [&](int32_t, const std::string&) { ++lines; };
  t.SetTransferType(true);
  t.ApplyServerSettings(nullptr);
  EXPECT_FALSE(t.Connect());
  EXPECT_FALSE(t.Reconnect());
  EXPECT_EQ(t.SendCommand("NOOP"), 0);
  EXPECT_EQ(t.GetCurrentDir(), "");
  EXPECT_EQ(t.Rename("a", "b"), 0);
  EXPECT_EQ(t.GetLastReplyCode(), 0);
  EXPECT_EQ(t.ForceDirectories("/", "/a/b"), 0);
  EXPECT_EQ(t.DownloadFile("/a", "/tmp/a", false), 0);
  EXPECT_EQ(t.UploadFile("/tmp/a", "/a", false, 0), 0);
  EXPECT_FALSE(t.IsResumeSupported());
  EXPECT_FALSE(t.RemoveDir("/a"));
  EXPECT_EQ(t.ChangeDirectory("/a"), 0);
  EXPECT_FALSE(t.ListDirectory("/", "", true));
  EXPECT_EQ(t.GetListingCount(), 0);
  EXPECT_FALSE(t.ListingItemIsDir(0));
  EXPECT_EQ(t.ListingItemName(0), "");
  EXPECT_EQ(t.GetLastReplyText(), "");
  EXPECT_FALSE(t.MakeDir("/a"));
  EXPECT_EQ(t.GetRemoteHash("/a", "XMD5"), "");
  t.Abort();
  t.AbortTransfer();
  t.Disconnect();
  EXPECT_EQ(lines, 0);
  EXPECT_FALSE(t.connected);
  EXPECT_FALSE(t.transfer_broken);
  EXPECT_EQ(t.transfer_size, 1);
}

// Reports come only on a changed percent and more than 3 seconds after the last report.
TEST(BaseTransport, ProgressThrottling) {
  ClockedTransport t;
  std::vector<int> reports;
  t.on_progress = [&](int32_t p) { reports.push_back(p); };
  t.transfer_size = 100;
  t.Progress(0, 10);  // first change: reported
  t.Advance(std::chrono::milliseconds(500));
  t.Progress(0, 11);
  t.Advance(std::chrono::milliseconds(500));
  t.Progress(0, 12);
  t.Advance(std::chrono::milliseconds(3000));
  t.Progress(0, 12);  // pause over, but the percent did not change
  t.Advance(std::chrono::milliseconds(10));
  t.Progress(0, 13);
  EXPECT_EQ(reports, (std::vector<int>{10, 13}));
  EXPECT_EQ(t.last_percent, 13);
  EXPECT_EQ(t.transferred, 13);
}

// A size of zero counts as one; a resumed transfer reports the percent of the whole file.
TEST(BaseTransport, ProgressEdgeCases) {
  ClockedTransport t;
  std::vector<int> reports;
  t.on_progress = [&](int32_t p) { reports.push_back(p); };
  t.transfer_size = 0;
  t.Progress(0, 0);
  EXPECT_EQ(t.percent, 0);
  t.transfer_size = 1000;
  t.last_percent = -1;
  t.Advance(std::chrono::seconds(4));
  t.Progress(400, 1);
  EXPECT_EQ(t.percent, 40);
  EXPECT_EQ(t.transferred, 1);
  // 10 GiB: the product must not overflow 32 bits.
  t.transfer_size = int64_t(10) << 30;
  t.Progress(0, int64_t(5) << 30);
  EXPECT_EQ(t.percent, 50);
}

}  // namespace
