// The completion sound: the melody's samples, and the beep for a file that cannot be played.
#include <gtest/gtest.h>

#include <QTest>
#include <QtEndian>

#include "desktop/tasks/CompletionSound.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace tasks {
namespace {

// Five tones of 85 ms each, the first at 900 Hz: its first quarter period rises from 0.
TEST(CompletionSound, MelodySamples) {
  const QByteArray pcm = MelodySamples(8000);
  ASSERT_EQ(pcm.size(), 5 * 680 * 2);
  const auto sample = [&pcm](int i) { return qFromLittleEndian<qint16>(pcm.constData() + 2 * i); };
  EXPECT_EQ(sample(0), 0);
  EXPECT_GT(sample(1), 0);
  // Zero crossings over the first tone: about 2 x 900 x 0.085.
  int crossings = 0;
  for (int i = 1; i < 680; ++i) crossings += (sample(i - 1) < 0) != (sample(i) < 0);
  EXPECT_NEAR(crossings, 153, 3);
}

// A file that is no sound gives the beep instead of silence.
TEST(CompletionSound, UnplayableFileBeeps) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "broken.wav", "not a wave file");
  CompletionSound sound;
  int beeps = 0;
  sound.beep = [&beeps] { ++beeps; };
  sound.PlaySoundFile(QString::fromStdString((dir / "broken.wav").string()));
  EXPECT_TRUE(QTest::qWaitFor([&beeps] { return beeps > 0; }, testsupport::kEventWaitMs));
}

}  // namespace
}  // namespace tasks
