/*
 * Plays either a sound file or a synthesised melody, and calls `beep` when the effect reports an
 * error or the output device is missing or lacks the format. The players and the sample buffer are
 * members because playback goes on after the methods return.
 */
#include "desktop/tasks/CompletionSound.h"

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <numbers>

namespace tasks {

QByteArray MelodySamples(int sampleRate) {
  static constexpr int kTones[] = {900, 950, 1000, 950, 900};
  // At 22050 Hz this is 22050 * 85 / 1000 = 1874 samples per tone, so five tones fill 18740 bytes.
  const int perTone = sampleRate * 85 / 1000;
  QByteArray pcm;
  pcm.reserve(perTone * 5 * 2);
  for (int frequency : kTones) {
    for (int i = 0; i < perTone; ++i) {
      const double value = std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate);
      const auto sample = static_cast<qint16>(value * 12000);
      char bytes[2];
      qToLittleEndian(sample, bytes);
      pcm.append(bytes, 2);
    }
  }
  return pcm;
}

CompletionSound::CompletionSound(QObject* parent) : QObject(parent), beep([] { QApplication::beep(); }) {}

// Defined here because the header only forward-declares the types its unique pointers delete.
CompletionSound::~CompletionSound() = default;

void CompletionSound::PlaySoundFile(const QString& path) {
  effect_ = std::make_unique<QSoundEffect>();
  QSoundEffect* effect = effect_.get();
  // The error arrives as a status change, not as a result of play(). The connection ends with its
  // sender, so the captured pointer stays valid.
  connect(effect, &QSoundEffect::statusChanged, this, [this, effect] {
    if (effect->status() == QSoundEffect::Error && beep) beep();
  });
  effect->setSource(QUrl::fromLocalFile(path));
  effect->play();
}

void CompletionSound::PlaySpeakerMelody() {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    if (beep) beep();
    return;
  }
  QAudioFormat format;
  format.setSampleRate(22050);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) {
    if (beep) beep();
    return;
  }
  // Assigned before the buffer, so an earlier sink is gone before the data it reads is replaced.
  sink_ = std::make_unique<QAudioSink>(device, format);
  melody_ = std::make_unique<QBuffer>();
  melody_->setData(MelodySamples(format.sampleRate()));
  melody_->open(QIODevice::ReadOnly);
  sink_->start(melody_.get());
}

}  // namespace tasks
