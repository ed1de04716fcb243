#pragma once
// The sound at the end of a rule run: a WAV file, or the five-tone melody that stands for the PC
// speaker. A file or melody that cannot be played gives the system beep. The main window's
// TaskListHost forwards PlaySoundFile and PlaySpeakerMelody here.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAudioSink;
class QBuffer;
class QSoundEffect;

namespace tasks {

// 16-bit mono PCM of the melody: 900, 950, 1000, 950 and 900 Hz, 85 ms each.
QByteArray MelodySamples(int sampleRate);

class CompletionSound : public QObject {
  Q_OBJECT
 public:
  explicit CompletionSound(QObject* parent = nullptr);
  ~CompletionSound() override;

  // Starts the file without waiting; a new sound replaces one still playing.
  void PlaySoundFile(const QString& path);
  void PlaySpeakerMelody();

  // What "cannot be played" sounds like; QApplication::beep unless a test replaces it.
  std::function<void()> beep;

 private:
  std::unique_ptr<QSoundEffect> effect_;
  std::unique_ptr<QAudioSink> sink_;
  std::unique_ptr<QBuffer> melody_;
};

}  // namespace tasks
