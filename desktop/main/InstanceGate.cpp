/*
 * Keeps one desktop program per session and passes requests to it over a local socket. The first
 * program takes the session marker with TakeSession and then calls Listen, while a later one uses
 * HandOver to send a line of text, which arrives as MessageReceived.
 */
#include "desktop/main/InstanceGate.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include "engine/ipc/Channels.h"
#include "platform/KernelNames.h"
#include "platform/PresenceLock.h"

namespace desktop {
namespace {

constexpr int kHandOverWaitMs = 2000;

}  // namespace

QString HandOverSocketPath() {
  return QString::fromStdString(platform::NamespaceRoot(platform::KernelNamespace::Local)) +
         QStringLiteral("/QUILLBECK_GUI.socket");
}

bool HandOver(const QString& message) {
  QLocalSocket socket;
  socket.connectToServer(HandOverSocketPath());
  if (!socket.waitForConnected(kHandOverWaitMs)) return false;
  // The newline ends the message: the listener takes only whole lines. A true result means the
  // bytes were written, not that they were acted on.
  socket.write(message.toUtf8() + '\n');
  const bool written = socket.waitForBytesWritten(kHandOverWaitMs);
  socket.disconnectFromServer();
  return written;
}

TInstanceGate::TInstanceGate(QObject* parent) : QObject(parent) {}
TInstanceGate::~TInstanceGate() = default;

bool TInstanceGate::TakeSession() {
  sessionMarker_ = platform::PresenceLock::Acquire(ipc::ObjectName(false, kGuiLocalMutexName));
  // A marker that cannot be made for another reason than a holder does not stop the start.
  return sessionMarker_ || !platform::PresenceLock::Exists(ipc::ObjectName(false, kGuiLocalMutexName));
}

void TInstanceGate::Listen() {
  machineMarker_ = platform::PresenceLock::Acquire(ipc::ObjectName(true, kGuiMutexName));
  server_ = new QLocalServer(this);
  // Must come before listen, which creates the socket with access for this user only.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the session marker: a socket file left behind is a dead program's.
  QLocalServer::removeServer(HandOverSocketPath());
  server_->listen(HandOverSocketPath());
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      // One readyRead may bring part of a line or several lines; an unfinished line stays buffered
      // until its newline arrives.
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) emit MessageReceived(QString::fromUtf8(socket->readLine()).trimmed());
      });
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
}

}  // namespace desktop
