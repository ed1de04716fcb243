// The desktop program's entry: only the last argument counts, compared exactly.
//   -langedit    the language editor alone (no main window, no engine)
//   -uninstall   tells a running desktop program that the session ends, then exits
//   -service     the warning for an outdated service launcher
//   --help, --version   answered on stdout with status 0, before anything needs a display
//   another word starting with "-": a short usage on stderr, status 2
//   without a display every other start says that it needs one and ends with status 1
//   otherwise    one main window per user session; a second start hands "raise" to the first
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QuilVersion.h"
#include "desktop/main/AboutBox.h"
#include "desktop/main/CrashReport.h"
#include "desktop/main/InstanceGate.h"
#include "desktop/main/MainTexts.h"
#include "desktop/main/ProgramRun.h"
#include "desktop/shell/DialogHelpers.h"

namespace {

constexpr const char* kUsage = "Usage: quillbeck [-langedit | -uninstall | -service | --help | --version]\n";

constexpr const char* kHelp =
    "The Quillbeck desktop program: the task list and task editor, the options, the\n"
    "live log, the remote explorer with its file editor, and the SSH terminal.\n"
    "Only the last argument counts.\n"
    "\n"
    "  (none)       open the main window (one per session: a second start brings\n"
    "               back the first)\n"
    "  -langedit    open the language editor alone\n"
    "  -uninstall   tell a running desktop program that the session ends, then exit\n"
    "  -service     show the warning for an outdated service launcher\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "See quillbeck(1).\n";

bool IsProgramKey(const char* argument) {
  for (const char* key : {"-langedit", "-uninstall", "-service"})
    if (std::strcmp(argument, key) == 0) return true;
  return false;
}

constexpr const char* kNeedsDisplay =
    "quillbeck: this program needs a graphical display (DISPLAY or WAYLAND_DISPLAY), and none could be opened.\n"
    "To run the transfer tasks without a desktop, use the service launcher quilsrv: \"sudo quilsrv /install\"\n"
    "installs it as a service, \"QUILLBECK_DATA_DIR=<folder> quilsrv\" runs it in the foreground (see quilsrv(8)).\n";

// Whether the Qt platform in use draws on a display (X11 or Wayland): the default one, or the
// first named by "-platform" or $QT_QPA_PLATFORM. Others (offscreen, vnc) need none.
bool PlatformNeedsDisplay(int argc, char** argv) {
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) platform = argv[i + 1];
  const QByteArray first = platform.split(';').first().split(':').first();
  return first.isEmpty() || first == "xcb" || first.startsWith("wayland");
}

// Qt ends the process (abort) when its platform cannot open the display named: while the
// application is being made, that end becomes the message and status 1.
QtMessageHandler g_qtMessages = nullptr;
void EndWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && QCoreApplication::startingUp()) {
    std::fputs(kNeedsDisplay, stderr);
    std::_Exit(1);
  }
  g_qtMessages(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  const char* lastArgument = argc > 1 ? argv[argc - 1] : "";
  if (std::strcmp(lastArgument, "--help") == 0) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (std::strcmp(lastArgument, "--version") == 0) {
    std::printf("quillbeck (Quillbeck) %s\n%s", QUIL_VERSION_STRING, QUIL_LICENCE_NOTICE);
    return 0;
  }
  if (lastArgument[0] == '-' && !IsProgramKey(lastArgument)) {
    std::fprintf(stderr, "quillbeck: unknown option '%s'\n%sTry 'quillbeck --help' for more information.\n",
                 lastArgument, kUsage);
    return 2;
  }
  // Every other start makes the application, which needs a display.
  if (PlatformNeedsDisplay(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs(kNeedsDisplay, stderr);
    return 1;
  }
  g_qtMessages = qInstallMessageHandler(EndWithoutDisplay);
  desktop::InstallCrashReporter();
  const QString last = QString::fromLocal8Bit(lastArgument);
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
