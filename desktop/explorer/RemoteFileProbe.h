#pragma once
// RemoteFileProbe: looks at one remote file on a connection of its own, off the window's thread:
// its size and time as the folder's listing gives them (and, over FTP, the server's MDTM answer,
// which has seconds where a listing may not), and the names beside it. An edit compares two such
// looks to tell whether someone else changed the file in between.
//
//   probe.Look(profile, dataFolder, "/pub/notes.txt", [](const RemoteFileState& state) { ... });
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/transports/BaseTransport.h"

namespace desktop {

struct RemoteFileState {
  bool reached = false;      // the session logged in
  TransportFailure failure;  // why it did not (where it did not)
  bool known = false;        // the server was reached and the folder listed
  bool exists = false;
  qint64 size = -1;
  QString time;          // the listing's time, then the MDTM answer where there is one
  QStringList siblings;  // every name in the file's folder
};

// Both looks saw the same version of the file (two unknown states are taken as the same).
bool SameVersion(const RemoteFileState& a, const RemoteFileState& b);

class RemoteFileProbe : public QObject {
  Q_OBJECT
 public:
  explicit RemoteFileProbe(QObject* parent = nullptr);
  // Breaks off the looks that still run and waits for their threads.
  ~RemoteFileProbe() override;

  // `done` runs on this object's thread once the look ended (an unknown state when it failed).
  void Look(const profiles::CustomFtpServer& profile, const QString& dataFolder, const QString& remotePath,
            std::function<void(const RemoteFileState&)> done);

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };
  std::list<Running> looks_;
};

}  // namespace desktop
