// The explorer's worker on the fake transport: connection attempts and their lines, the SFTP
// tuning, the order of a pass, errors that escape a pass, and ending while it retries.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "desktop/explorer/RemoteNames.h"
#include "desktop/explorer/SynaThread.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/Waiting.h"

using desktop::explorer::OperationResult;
using desktop::explorer::RemoteListingPtr;
using desktop::explorer::TSynaThred;

namespace {

constexpr int kWaitMs = testsupport::kEventWaitMs;  // a bound for a hang, not a measured time

class SynaThreadTest : public ::testing::Test {
 protected:
  SynaThreadTest() : remote_(std::make_shared<testsupport::FakeRemote>()) {
    clock_.SetAutoAdvance(true);
    remote_->AddFile("/pub/readme.txt", "hello");
    remote_->AddFolder("/pub/docs");
  }

  std::unique_ptr<TSynaThred> MakeWorker() {
    auto worker = std::make_unique<TSynaThred>(
        [remote = remote_](int32_t) { return std::make_unique<testsupport::FakeTransport>(remote); }, &clock_);
    QObject::connect(worker.get(), &TSynaThred::LogLinesWaiting, [this, w = worker.get()] {
      for (const QString& line : w->TakeLogLines().lines) lines_ << line;
    });
    return worker;
  }

  // Connects and waits for the answer; returns it.
  bool ConnectAndWait(TSynaThred& worker) {
    QSignalSpy result(&worker, &TSynaThred::ConnectResult);
    worker.Renew(profile_);
    worker.Start();
    worker.RequestConnect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !result.isEmpty(); }, kWaitMs));
    return result.isEmpty() ? false : result.first().first().toBool();
  }

  int Count(const std::string& call) const {
    const std::vector<std::string> calls = remote_->Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  std::vector<std::string> TuningCalls() const {
    std::vector<std::string> tuning;
    for (const std::string& call : remote_->Calls())
      if (call.rfind("Set", 0) == 0 || call == "Connect") tuning.push_back(call);
    return tuning;
  }

  std::shared_ptr<testsupport::FakeRemote> remote_;
  testsupport::FakeClock clock_;
  profiles::CustomFtpServer profile_;
  QStringList lines_;
};

// SFTP takes its further attempts from relogin_count (never fewer than none); FTP makes one further
// attempt on a fresh worker, whatever its relogin_count, and keeps what an earlier SFTP connect set.
// The failure and attempt lines come before each further attempt and none after the last.
TEST_F(SynaThreadTest, AttemptsFollowReloginCountForSftpOnly) {
  struct Case {
    std::vector<std::pair<int, int>> connects;  // protocol and relogin_count, in order on one worker
    int attempts;                               // of the last connect
  };
  const Case cases[] = {
      {{{0, 3}}, 2}, {{{1, 0}}, 2},  {{{0, -1}}, 2},        {{{3, 0}}, 1},
      {{{3, 2}}, 3}, {{{3, -2}}, 1}, {{{3, 2}, {0, 0}}, 3},  // FTP after SFTP keeps SFTP's count
  };
  for (const Case& c : cases) {
    auto worker = MakeWorker();
    for (const auto& [protocol, relogin] : c.connects) {
      SCOPED_TRACE(testing::Message() << "protocol " << protocol << " relogin " << relogin);
      remote_->calls.clear();
      lines_.clear();
      remote_->refuse_all_connects = true;
      profile_.protocol_type = protocol;
      profile_.relogin_count = relogin;
      EXPECT_FALSE(ConnectAndWait(*worker));
    }
    EXPECT_FALSE(worker->Connected());
    EXPECT_EQ(Count("Connect"), c.attempts);
    EXPECT_EQ(lines_.count(QStringLiteral(" [Error] Connection failed.")), c.attempts - 1);
    if (c.attempts > 1)
      EXPECT_TRUE(
          lines_.contains(QStringLiteral(" Attempt %1 of %1 to reconnect within 3 seconds").arg(c.attempts - 1)));
    else
      EXPECT_TRUE(lines_.filter(QStringLiteral("Attempt")).isEmpty());
  }
}

// SFTP attempts 2 to 5 tune the algorithms by the profile's column; later attempts keep the last
// settings; FTP never tunes.
TEST_F(SynaThreadTest, SftpTuningTable) {
  struct Case {
    bool wellKnown, autoAdjust;
    std::vector<std::string> expected;
  };
  const auto set = [](bool wk, bool aa) {
    return std::vector<std::string>{std::string("SetUseWellKnownAlgorithms ") + (wk ? "true" : "false"),
                                    std::string("SetAutoAdjustCiphers ") + (aa ? "true" : "false")};
  };
  const auto sequence = [&](std::pair<bool, bool> even, std::pair<bool, bool> odd) {
    std::vector<std::string> calls{"Connect"};
    for (int attempt = 2; attempt <= 11; ++attempt) {
      if (attempt <= 5) {
        const auto [wk, aa] = attempt % 2 == 0 ? even : odd;
        for (const std::string& call : set(wk, aa)) calls.push_back(call);
      }
      calls.push_back("Connect");
    }
    return calls;
  };
  const Case cases[] = {
      {true, true, sequence({false, true}, {false, false})},   // the well-known column wins
      {false, true, sequence({true, false}, {false, false})},  // auto-adjust
      {false, false, sequence({false, true}, {true, false})},  // neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "well-known " << c.wellKnown << " auto-adjust " << c.autoAdjust);
    remote_->calls.clear();
    lines_.clear();
    remote_->refuse_all_connects = true;
    profile_.protocol_type = 3;
    profile_.relogin_count = 10;
    profile_.sftp_use_well_known_algorithms = c.wellKnown;
    profile_.sftp_auto_adjust_ciphers = c.autoAdjust;
    auto worker = MakeWorker();
    EXPECT_FALSE(ConnectAndWait(*worker));
    EXPECT_EQ(TuningCalls(), c.expected);
    EXPECT_EQ(lines_.count(QStringLiteral(" Trying to tune SFTP settings...")), 4);
    EXPECT_EQ(lines_.count(QStringLiteral(" See Profile => SFTP Option")), 4);
    EXPECT_TRUE(lines_.contains(QStringLiteral(" Attempt 10 of 10 to reconnect within 3 seconds")));
  }
  remote_->calls.clear();
  profile_.protocol_type = 0;
  profile_.relogin_count = 3;
  auto ftp = MakeWorker();
  EXPECT_FALSE(ConnectAndWait(*ftp));
  EXPECT_EQ(TuningCalls(), (std::vector<std::string>{"Connect", "Connect"}));
}

// A list request raised before the connection is served after it; the listing comes back as one
// copy with the folder it was taken in; folder operations come back with the server's outcome.
TEST_F(SynaThreadTest, ListingAndOperationsAfterConnect) {
  remote_->home = "/pub";
  auto worker = MakeWorker();
  QSignalSpy listed(worker.get(), &TSynaThred::Listed);
  QSignalSpy shown(worker.get(), &TSynaThred::ListShown);
  worker->RequestList();
  ASSERT_TRUE(ConnectAndWait(*worker));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !listed.isEmpty(); }, kWaitMs));
  worker->RequestShowList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, kWaitMs));
  const auto listing = shown.first().first().value<RemoteListingPtr>();
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->folder, QStringLiteral("/pub"));
  EXPECT_EQ(listing->entries.size(), 2u);

  std::vector<OperationResult> results;
  auto record = [&results](const OperationResult& r) { results.push_back(r); };
  remote_->refuse_folders.insert("/pub/docs");
  worker->ChangeDir(QStringLiteral("/pub/docs"), record);
  worker->MakeDir(QStringLiteral("new"), record);
  worker->MakeDir(QStringLiteral("new"), record);  // exists: refused
  worker->DeleteItem(QStringLiteral("/pub/new"), true, record);
  ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 4; }, kWaitMs));
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].reply, QStringLiteral("550 Permission denied."));
  EXPECT_EQ(results[0].folder, QStringLiteral("/pub"));
  EXPECT_TRUE(results[1].ok);
  EXPECT_FALSE(results[2].ok);
  EXPECT_TRUE(results[3].ok);
  EXPECT_FALSE(remote_->Exists("/pub/new"));
}

// Log lines are cut before "<EO"; a line that starts with it is not shown.
TEST_F(SynaThreadTest, LogLinesAreCutAtEndMarker) {
  auto worker = MakeWorker();
  ASSERT_TRUE(ConnectAndWait(*worker));
  worker->SendRawCommand(QStringLiteral("NOOP<EOF>tail"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines_.contains(QStringLiteral(" => NOOP")); }, kWaitMs));
  EXPECT_TRUE(lines_.filter(QStringLiteral("tail")).isEmpty());
}

// Lines the window has not taken yet wait within a bound in bytes, however many come: the oldest
// are left out and counted, the newest kept, with a name's bytes that are not UTF-8 as they were.
// A line after a take says again that lines wait.
TEST_F(SynaThreadTest, LogLinesWaitWithinABoundAndKeepTheirBytes) {
  auto worker = MakeWorker();
  ASSERT_TRUE(ConnectAndWait(*worker));
  QObject::disconnect(worker.get(), &TSynaThred::LogLinesWaiting, nullptr, nullptr);  // nobody takes them
  (void)worker->TakeLogLines();
  constexpr int kCommands = 600;
  const QString filler(4000, u'x');
  for (int i = 1; i < kCommands; ++i) worker->SendRawCommand(QStringLiteral("SITE %1 ").arg(i) + filler);
  worker->SendRawCommand(desktop::RemoteText("SITE caf\xE9 \xFF"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return remote_->Commands().size() == kCommands; }, kWaitMs));

  const TSynaThred::LogLines waiting = worker->TakeLogLines();
  size_t bytes = 0;
  for (const QString& line : waiting.lines) bytes += line.size() * sizeof(QChar) + TSynaThred::kLogLineCost;
  EXPECT_LE(bytes, TSynaThred::kLogBytesWaiting);
  EXPECT_GT(waiting.leftOut, 0);
  // Each command's line and its reply's.
  EXPECT_EQ(waiting.leftOut + static_cast<int>(waiting.lines.size()), 2 * kCommands);
  ASSERT_GE(waiting.lines.size(), 2u);
  EXPECT_EQ(desktop::RemoteBytes(waiting.lines[waiting.lines.size() - 2]), " => SITE caf\xE9 \xFF");

  QSignalSpy again(worker.get(), &TSynaThred::LogLinesWaiting);
  worker->SendRawCommand(QStringLiteral("NOOP"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !again.isEmpty(); }, kWaitMs));
  EXPECT_EQ(worker->TakeLogLines().lines.front(), QStringLiteral(" => NOOP"));
}

// An error that escapes a pass is logged and reported; the session is opened again and Connected
// follows it. A session that is gone drops the raw command instead of sending it.
TEST_F(SynaThreadTest, EscapedErrorIsReportedAndSessionFollowed) {
  auto worker = MakeWorker();
  ASSERT_TRUE(ConnectAndWait(*worker));
  QSignalSpy failed(worker.get(), &TSynaThred::PassFailed);
  QSignalSpy lost(worker.get(), &TSynaThred::SessionLost);
  remote_->on_operation = [this](const std::string& op, const std::string&) {
    if (op == "ListDirectory") {
      remote_->refuse_all_connects = true;  // the reopening fails too
      throw std::runtime_error("listing exploded");
    }
  };
  worker->RequestList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.isEmpty(); }, kWaitMs));
  EXPECT_TRUE(lines_.contains(QStringLiteral(" [Error] listing exploded")));
  EXPECT_FALSE(worker->Connected());
  remote_->on_operation = nullptr;
  worker->SendRawCommand(QStringLiteral("DELE x"));
  worker->RequestList();
  QTest::qWait(50);
  EXPECT_TRUE(remote_->Commands().empty());
}

// Ending the worker while it pauses between attempts ends the pause at once; no connect result
// follows and no further attempt is made. The clock never moves: a worker that waited would hang.
TEST_F(SynaThreadTest, ShutdownDuringRetriesEndsAtOnce) {
  clock_.SetAutoAdvance(false);
  remote_->refuse_all_connects = true;
  profile_.relogin_count = 10;
  auto worker = MakeWorker();
  QSignalSpy result(worker.get(), &TSynaThred::ConnectResult);
  worker->Renew(profile_);
  worker->Start();
  worker->RequestConnect();
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  worker.reset();  // Shutdown and join
  QCoreApplication::processEvents();
  EXPECT_TRUE(result.isEmpty());
  EXPECT_EQ(Count("Connect"), 1);
}

}  // namespace
