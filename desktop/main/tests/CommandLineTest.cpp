// The desktop program's command line, with the real program: --help and --version answer without a
// display, an unknown option gets a usage and status 2, and the program's own keys keep working;
// without a display every other start says that it needs one and ends with status 1.
#include <QProcess>
#include <QProcessEnvironment>

#include "QuilVersion.h"
#include "desktop/main/tests/MainWindowTestSupport.h"

namespace desktop::testing {
namespace {

struct Ran {
  int status = -1;
  QString out;
  QString err;
};

// Where the program is started: no display at all, Qt's offscreen platform, or an X display that
// is named but cannot be opened.
enum class Screen { kNone, kOffscreen, kUnreachable };

class CommandLineTest : public MainWindowTest {
 protected:
  // Runs the program with `arguments` on `screen`.
  Ran RunProgram(const QStringList& arguments, Screen screen) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    if (screen == Screen::kOffscreen)
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (screen == Screen::kUnreachable) environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUIL_QUILLBECK), arguments);
    Ran ran;
    if (!program.waitForFinished(testsupport::kEventWaitMs)) {
      program.kill();
      program.waitForFinished();
      return ran;
    }
    if (program.exitStatus() == QProcess::NormalExit) ran.status = program.exitCode();
    ran.out = QString::fromUtf8(program.readAllStandardOutput());
    ran.err = QString::fromUtf8(program.readAllStandardError());
    return ran;
  }
};

TEST_F(CommandLineTest, EachOption) {
  struct Case {
    QStringList arguments;
    Screen screen;
    int status;
    const char* out;  // the start of stdout
    const char* err;  // a piece of stderr, or nullptr when it stays empty ("": Qt's own notes allowed)
  };
  const char* needsDisplay =
      "quillbeck: this program needs a graphical display (DISPLAY or WAYLAND_DISPLAY), and none could be opened.\n"
      "To run the transfer tasks without a desktop, use the service launcher quilsrv";
  const Case cases[] = {
      {{"--help"},
       Screen::kNone,
       0,
       "Usage: quillbeck [-langedit | -uninstall | -service | --help | --version]\n",
       nullptr},
      {{"-langedit", "--help"}, Screen::kNone, 0, "Usage: quillbeck", nullptr},  // only the last argument counts
      {{"--version"},
       Screen::kNone,
       0,
       "quillbeck (Quillbeck) " QUIL_VERSION_STRING "\nCopyright (C) 2026 Quillbeck Software\n"
       "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n",
       nullptr},
      {{"--bogus"}, Screen::kNone, 2, "", "quillbeck: unknown option '--bogus'\nUsage: quillbeck"},
      {{"-h"}, Screen::kNone, 2, "", "Try 'quillbeck --help'"},
      {{"-langedit", "-x"}, Screen::kNone, 2, "", "unknown option '-x'"},
      {{"-uninstall"}, Screen::kOffscreen, 0, "", ""},
      {{"-x", "-uninstall"}, Screen::kOffscreen, 0, "", ""},
      {{}, Screen::kNone, 1, "", needsDisplay},
      {{"-langedit"}, Screen::kNone, 1, "", needsDisplay},
      {{"-uninstall"}, Screen::kNone, 1, "", needsDisplay},
      {{"-service"}, Screen::kNone, 1, "", needsDisplay},
      {{"tasks.xml"}, Screen::kNone, 1, "", needsDisplay},
      {{}, Screen::kUnreachable, 1, "", needsDisplay},
      {{"-langedit"}, Screen::kUnreachable, 1, "", needsDisplay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString() + " on screen " +
                 std::to_string(static_cast<int>(c.screen)));
    const Ran ran = RunProgram(c.arguments, c.screen);
    EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
    const QString expectedOut = QString::fromUtf8(c.out);
    EXPECT_EQ(ran.out.left(expectedOut.size()), expectedOut) << ran.out.toStdString();
    if (c.err)
      EXPECT_TRUE(ran.err.contains(QString::fromUtf8(c.err))) << ran.err.toStdString();
    else
      EXPECT_EQ(ran.err, QString()) << ran.err.toStdString();
  }
  // No window, no engine and no crash report: nothing was written to the data folder.
  EXPECT_TRUE(std::filesystem::is_empty(data));
}

}  // namespace
}  // namespace desktop::testing
