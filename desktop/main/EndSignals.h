#pragma once
// TEndSignals: SIGTERM and SIGHUP (the session or the system asking the program to end) brought to
// the main thread. The handler only writes the signal's number into a pipe; a socket notifier reads
// it on the main thread and emits EndRequested, where the close runs as any other close.
#include <QObject>

class QSocketNotifier;

namespace desktop {

class TEndSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; one object at a time. The destructor puts the default handlers back.
  explicit TEndSignals(QObject* parent = nullptr);
  ~TEndSignals() override;

 signals:
  void EndRequested(int signal);

 private:
  void ReadPipe();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace desktop
