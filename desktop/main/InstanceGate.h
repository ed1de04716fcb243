#pragma once
// One desktop program per user session: the first one holds "QUILLBECK_GUI_MUTEX_LOCAL" and
// listens on a local socket in the user's runtime folder; a later one hands its request over to it
// ("raise", or "session-ending" from "-uninstall") and ends.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace platform {
class PresenceLock;
}

namespace desktop {

inline constexpr const char* kGuiLocalMutexName = "QUILLBECK_GUI_MUTEX_LOCAL";
inline constexpr const char* kGuiMutexName = "QUILLBECK_GUI_MUTEX";

// The socket the running desktop program listens on.
QString HandOverSocketPath();

// Sends `message` to the running desktop program; false when none listens.
bool HandOver(const QString& message);

class TInstanceGate : public QObject {
  Q_OBJECT
 public:
  explicit TInstanceGate(QObject* parent = nullptr);
  ~TInstanceGate() override;

  // Takes this session's marker; false when another desktop program holds it.
  bool TakeSession();
  // Marks for the whole machine that a desktop program runs (the engine looks before it tells a
  // desktop program that the service stopped) and starts listening for hand-overs.
  void Listen();

 signals:
  void MessageReceived(const QString& message);

 private:
  std::unique_ptr<platform::PresenceLock> sessionMarker_, machineMarker_;
  QLocalServer* server_ = nullptr;
};

}  // namespace desktop
