// One desktop program per session, with real processes: a second start hands "raise" to the
// running one and ends; "-uninstall" hands over "session-ending"; with nobody listening both end
// quietly.
#include <QProcess>
#include <QSignalSpy>

#include "desktop/main/InstanceGate.h"
#include "desktop/main/tests/MainWindowTestSupport.h"

namespace desktop::testing {
namespace {

class InstanceGateTest : public MainWindowTest {
 protected:
  // Runs the program with `arguments`; its exit code (-1 when it did not end in time).
  int RunProgram(const QStringList& arguments) {
    QProcess program;
    program.start(QStringLiteral(QUIL_QUILLBECK), arguments);
    if (!program.waitForStarted(testsupport::kEventWaitMs)) return -1;
    if (!WaitUntil([&] { return program.state() == QProcess::NotRunning; })) {
      program.kill();
      program.waitForFinished();
      return -1;
    }
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  }
};

TEST_F(InstanceGateTest, SecondStartHandsOverAndEnds) {
  TInstanceGate gate;
  ASSERT_TRUE(gate.TakeSession());
  gate.Listen();
  QSignalSpy received(&gate, &TInstanceGate::MessageReceived);
  EXPECT_EQ(RunProgram({}), 0);
  EXPECT_TRUE(WaitUntil([&] { return received.count() == 1; }));
  EXPECT_EQ(received[0][0].toString(), QStringLiteral("raise"));
  EXPECT_EQ(RunProgram({QStringLiteral("-x"), QStringLiteral("-uninstall")}), 0);
  EXPECT_TRUE(WaitUntil([&] { return received.count() == 2; }));
  EXPECT_EQ(received[1][0].toString(), QStringLiteral("session-ending"));
  EXPECT_FALSE(std::filesystem::exists(data / "servers.xml")) << "the second start created nothing";

  // Another gate in the same session is refused while this one holds it.
  TInstanceGate second;
  EXPECT_FALSE(second.TakeSession());
}

TEST_F(InstanceGateTest, UninstallWithNobodyListening) {
  EXPECT_FALSE(HandOver(QStringLiteral("raise")));
  EXPECT_EQ(RunProgram({QStringLiteral("-uninstall")}), 0);
  EXPECT_FALSE(std::filesystem::exists(data / "servers.xml"));
}

}  // namespace
}  // namespace desktop::testing
