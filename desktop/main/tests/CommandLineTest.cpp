// The desktop program's command line, with the real program: --help and --version answer without a
// display, an unknown option gets a usage and status 2, and the program's own keys keep working.
#include <QProcess>
#include <QProcessEnvironment>

#include "desktop/main/tests/MainWindowTestSupport.h"

namespace desktop::testing {
namespace {

struct Ran {
  int status = -1;
  QString out;
  QString err;
};

class CommandLineTest : public MainWindowTest {
 protected:
  // Runs the program with `arguments`, with no display unless `offscreen` (then Qt's offscreen one).
  Ran RunProgram(const QStringList& arguments, bool offscreen) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    if (offscreen) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUIL_QUILLBECK), arguments);
    Ran ran;
    if (!program.waitForFinished(20000)) {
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
    bool offscreen;  // the key opens the application, which needs a display
    int status;
    const char* out;  // the start of stdout
    const char* err;  // a piece of stderr, or nullptr when it stays empty ("": Qt's own notes allowed)
  };
  const Case cases[] = {
      {{"--help"}, false, 0, "Usage: quillbeck [-langedit | -uninstall | -service | --help | --version]\n", nullptr},
      {{"-langedit", "--help"}, false, 0, "Usage: quillbeck", nullptr},  // only the last argument counts
      {{"--version"}, false, 0, "quillbeck (Quillbeck) 3.", nullptr},
      {{"--bogus"}, false, 2, "", "quillbeck: unknown option '--bogus'\nUsage: quillbeck"},
      {{"-h"}, false, 2, "", "Try 'quillbeck --help'"},
      {{"-langedit", "-x"}, false, 2, "", "unknown option '-x'"},
      {{"-uninstall"}, true, 0, "", ""},
      {{"-x", "-uninstall"}, true, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const Ran ran = RunProgram(c.arguments, c.offscreen);
    EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
    const QString expectedOut = QString::fromUtf8(c.out);
    EXPECT_EQ(ran.out.left(expectedOut.size()), expectedOut) << ran.out.toStdString();
    if (c.err)
      EXPECT_TRUE(ran.err.contains(QString::fromUtf8(c.err))) << ran.err.toStdString();
    else
      EXPECT_EQ(ran.err, QString()) << ran.err.toStdString();
  }
  // No window and no engine: nothing was written to the data folder.
  EXPECT_TRUE(std::filesystem::is_empty(data));
}

}  // namespace
}  // namespace desktop::testing
