#include "desktop/main/ProgramRun.h"

#include <QApplication>
#include <QSessionManager>
#include <QSystemTrayIcon>

#include "desktop/main/EndSignals.h"
#include "desktop/main/InstanceGate.h"
#include "desktop/main/MainWindow.h"

namespace desktop {
namespace {

// The platform's request to quit (the session manager's, for one) would close the windows one by
// one, and any window that asks a question could refuse it; the program's own close runs instead.
class QuitRequestFilter : public QObject {
 public:
  QuitRequestFilter(QObject* parent, std::function<void()> close) : QObject(parent), close_(std::move(close)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      close_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> close_;
};

}  // namespace

int RunMainProgram(QApplication& app, const std::function<void(TMain&)>& started) {
  TInstanceGate gate;
  if (!gate.TakeSession()) {
    HandOver(QStringLiteral("raise"));
    return 0;
  }
  gate.Listen();
  QApplication::setQuitOnLastWindowClosed(false);  // the window may live in the tray
  TMain main;
  TEndSignals endSignals;
  QObject::connect(&gate, &TInstanceGate::MessageReceived, &main, &TMain::HandOverMessage);
  // Every close ends the program: exit() ends the event loops of open modal windows too, and a
  // window opened after it returns at once, so no window keeps a closing program alive.
  QObject::connect(&main, &TMain::ApplicationEndRequested, &app, [] { QCoreApplication::exit(0); });
  // The end of the session: the close runs as any other close, also with `noclose` on.
  auto endSession = [&main] {
    main.HandOverMessage(QStringLiteral("session-ending"));
    main.FormClose();
  };
  QObject::connect(&endSignals, &TEndSignals::EndRequested, &main, endSession);
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &main,
                   [&main](QSessionManager&) { main.HandOverMessage(QStringLiteral("session-ending")); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &main, endSession);
  app.installEventFilter(new QuitRequestFilter(&main, endSession));
  if (!main.FormCreate()) return 0;
  main.ShowAtStart();
  if (started) started(main);
  app.exec();
  return 0;
}

}  // namespace desktop
