// The desktop program's entry: only the last argument counts, compared exactly.
//   -langedit    the language editor alone (no main window, no engine)
//   -uninstall   tells a running desktop program that the session ends, then exits
//   -service     the warning for an outdated service launcher
//   otherwise    one main window per user session; a second start hands "raise" to the first
#include <QApplication>
#include <QSystemTrayIcon>

#include "desktop/languages/LangEditU.h"

#include "desktop/main/DialogHelpers.h"
#include "desktop/main/InstanceGate.h"
#include "desktop/main/MainWindow.h"

int main(int argc, char** argv) {
  const QString last = argc > 1 ? QString::fromLocal8Bit(argv[argc - 1]) : QString();
  // The language editor runs on its own, also beside a running desktop program.
  if (last == QLatin1String("-langedit")) return languages::RunLanguageEditor(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillbeck"));
  if (last == QLatin1String("-uninstall")) {
    desktop::HandOver(QStringLiteral("session-ending"));  // silently nothing when none runs
    return 0;
  }
  if (last == QLatin1String("-service")) {
    desktop::TaskMessageBox(nullptr, QStringLiteral("Warning"), QStringLiteral("Please update QUILSRV.EXE module!"),
                            QString(), desktop::MB_ICONERROR);
    return 0;
  }
  desktop::TInstanceGate gate;
  if (!gate.TakeSession()) {
    desktop::HandOver(QStringLiteral("raise"));
    return 0;
  }
  gate.Listen();
  QApplication::setQuitOnLastWindowClosed(false);  // the window may live in the tray
  desktop::TMain main;
  QObject::connect(&gate, &desktop::TInstanceGate::MessageReceived, &main, &desktop::TMain::HandOverMessage);
  QObject::connect(&main, &desktop::TMain::ApplicationEndRequested, &app, &QApplication::quit, Qt::QueuedConnection);
  QObject::connect(&app, &QApplication::aboutToQuit, &main, &desktop::TMain::FormClose);
  if (!main.FormCreate()) return 0;
  if (main.Tune.start_minimized) {
    if (!(main.Tune.tray_icon && main.TrayIcon1 && main.TrayIcon1->isVisible())) main.showMinimized();
  } else {
    main.show();
  }
  app.exec();
  return 0;
}
