// The desktop program's entry: only the last argument counts, compared exactly.
//   -langedit    the language editor alone (no main window, no engine)
//   -uninstall   tells a running desktop program that the session ends, then exits
//   -service     the warning for an outdated service launcher
//   otherwise    one main window per user session; a second start hands "raise" to the first
#include <QApplication>
#include <QIcon>

#include "desktop/main/AboutBox.h"
#include "desktop/main/CrashReport.h"
#include "desktop/main/InstanceGate.h"
#include "desktop/main/MainTexts.h"
#include "desktop/main/ProgramRun.h"
#include "desktop/shell/DialogHelpers.h"

int main(int argc, char** argv) {
  desktop::InstallCrashReporter();
  const QString last = argc > 1 ? QString::fromLocal8Bit(argv[argc - 1]) : QString();
  // The language editor runs on its own, also beside a running desktop program.
  if (last == QLatin1String("-langedit")) {
    return desktop::RunLanguageEditorProgram(argc, argv, [](QWidget* owner) {
      desktop::TFTPAbout about(owner);
      about.setWindowTitle(QStringLiteral("About..."));
      about.Fill(desktop::LoadMessageTable(QStringLiteral("English")));
      about.exec();
    });
  }
  desktop::TReportingApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillbeck"));
  // The menu entry's name and icon (quillbeck.desktop, the hicolor theme's "quillbeck") for the windows.
  QGuiApplication::setDesktopFileName(QStringLiteral("quillbeck"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillbeck")));
  if (last == QLatin1String("-uninstall")) {
    desktop::HandOver(QStringLiteral("session-ending"));  // silently nothing when none runs
    return 0;
  }
  if (last == QLatin1String("-service")) {
    desktop::TaskMessageBox(nullptr, QStringLiteral("Warning"), QStringLiteral("Please update QUILSRV.EXE module!"),
                            QString(), desktop::MB_ICONERROR);
    return 0;
  }
  return desktop::RunMainProgram(app);
}
