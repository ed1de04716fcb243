// Shows each window of the desktop program on a sample data folder and saves a PNG of it, per
// language. Run under a display (scripts/screenshots.sh uses xvfb-run); not a test.
//   quillbeck_screenshots <output folder>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>
#include <map>

#include "desktop/main/AboutBox.h"
#include "desktop/main/LogPane.h"
#include "desktop/main/MainTexts.h"
#include "desktop/main/MainWindow.h"
#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/tasks/TaskList.h"
#include "engine/profiles/ProfileTypes.h"
#include "resources/BuiltinFiles.h"

namespace desktop::screenshots {
namespace {

// The map lives inside the function so that it is built on the first call. Register runs from
// static initialisers of other source files, whose order is not fixed, and a map at namespace
// scope might not exist yet. Being sorted by key, it also makes main take the windows in name
// order.
std::map<QString, Maker>& Makers() {
  static std::map<QString, Maker> makers;
  return makers;
}

// No app.exec() runs in this program, so layout, painting and timers get their turn only here. The
// default 300 ms makes 15 rounds of 20 ms; time spent handling events comes on top.
void Settle(int ms = 300) {
  for (int waited = 0; waited < ms; waited += 20) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
}

// The folder must already exist, as saving a pixmap does not create it.
bool Save(QWidget* widget, const QString& folder, const QString& name) {
  Settle();
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  // grab() renders the widget itself, so the picture has no window frame and other windows lying
  // over it do not show.
  const bool saved = widget->grab().save(path);
  std::printf("%s %s\n", saved ? "saved" : "FAILED", path.toLocal8Bit().constData());
  return saved;
}

// The sample data folder: the built-in files, one log with every kind of line.
QString MakeSampleData(const QString& root) {
  // The trailing slash belongs to the returned path: file names are appended to it directly.
  const QString data = root + QStringLiteral("/data/");
  QDir().mkpath(data + QStringLiteral("LOG"));
  for (std::string_view file : quil_builtin::kLanguageFiles) quil_builtin::WriteToFolder(file, data.toStdString());
  quil_builtin::WriteToFolder(quil_builtin::kDefaultSettings, data.toStdString());
  // Three task profiles, shown by the real task list.
  QFile servers(data + QStringLiteral("servers.xml"));
  // The order of the servers matters: main addresses them by row, 0 for the backup and 1 for the
  // upload.
  if (servers.open(QIODevice::WriteOnly)) {
    servers.write(
        "<?xml version=\"1.0\"?>\r\n<servers>"
        "<server><server_ip>ftp.example.com</server_ip><server_port>21</server_port><server_description>Nightly "
        "backup</server_description>"
        "<server_log_file_name>backup.log</server_log_file_name><scheduler_type_new>1</scheduler_type_new>"
        "<server_start_time>02:00:00</server_start_time><server_status>0</server_status><rules/></server>"
        "<server><server_ip>www.example.com</server_ip><server_port>21</server_port><server_description>Web site "
        "upload</server_description>"
        "<server_log_file_name>web.log</server_log_file_name><scheduler_type_new>0</scheduler_type_new>"
        "<scheduler_interval>00:15:00</scheduler_interval><server_status>0</server_status><rules/></server>"
        "<server><server_ip>sftp.partner.example</server_ip><server_port>22</server_port><protocol_type>3</"
        "protocol_type>"
        "<server_description>Partner exchange</server_description>"
        "<server_log_file_name>partner.log</server_log_file_name><scheduler_type_new>5</scheduler_type_new>"
        "<server_status>2</server_status><rules/></server></servers>");
  }
  QFile log(data + QStringLiteral("LOG/backup.log"));
  // The name matches the first profile's server_log_file_name, which is how ShowTaskLog(0) comes
  // to show these lines.
  if (log.open(QIODevice::WriteOnly)) {
    log.write(
        "14.12.2026 02:00:01 Connecting to ftp.example.com:21\n"
        "14.12.2026 02:00:01 <= 220 Welcome\n"
        "14.12.2026 02:00:01 => USER backup\n"
        "14.12.2026 02:00:02 <= 230 Logged in\n"
        "14.12.2026 02:00:02 => RETR /reports/daily.csv\n"
        "14.12.2026 02:00:03 Downloaded /reports/daily.csv (48 KB)\n"
        "14.12.2026 02:00:03 [Error] /reports/missing.csv: 550 No such file\n"
        "14.12.2026 02:00:04 Rule 1: 2 files processed, 1 transferred\n");
  }
  return data;
}

}  // namespace

// Returns true so that a static const bool can be initialised with the call, which makes it run
// before main. A second maker under the same name replaces the first.
bool Register(const QString& name, Maker maker) {
  Makers()[name] = std::move(maker);
  return true;
}

}  // namespace desktop::screenshots

int main(int argc, char** argv) {
  using namespace desktop;
  using namespace desktop::screenshots;
  QApplication app(argc, argv);
  const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  const QString data = MakeSampleData(QDir::tempPath() + QStringLiteral("/quillbeck-screenshots"));
  int failures = 0;
  for (std::string_view file : quil_builtin::kLanguageFiles) {
    // Cuts the four characters of ".lng", so "Deutsch.lng" gives "Deutsch". The size is passed
    // along because a string_view need not end in a null character.
    const QString language = QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())).chopped(4);
    const QString folder = output + QLatin1Char('/') + language;
    QDir().mkpath(folder);

    TMain main;  // not started: no engine; the task list shows the sample profiles
    main.PrepareWithoutEngine(data, language);
    main.setWindowTitle(main.MessageText(0));
    tasks::TaskList& tasks = main.Tasks();
    tasks.LoadServers();
    // Without an engine nothing reports progress, so the states are set by hand, after LoadServers
    // has filled the list: row 0 has finished, row 1 is downloading at 40 percent.
    tasks.ConnectionNotify(0, profiles::tsSuccess);
    tasks.ConnectionNotify(1, profiles::tsDownloading);
    tasks.ProgressNotify(1, 40);
    tasks.UpdateCommandState();
    main.UseFirstStartColumns();  // as the first start has them
    main.show();
    main.ShowTaskLog(0);  // backup.log
    // A failed save adds 1 and the loop goes on, so one run prints the result of every picture it
    // tries.
    failures += !Save(&main, folder, QStringLiteral("main"));

    // Declared after main and so destroyed before it; otherwise main would try to delete a child
    // that lives on the stack.
    TFTPAbout about(&main);
    about.setWindowTitle(main.Action("N5")->text());
    about.Fill(LoadMessageTable(language));
    about.show();
    failures += !Save(&about, folder, QStringLiteral("about"));
    about.hide();

    for (const auto& [name, maker] : Makers()) {
      // The window is deleted at the end of each pass, ahead of main, which it may have as its
      // parent.
      std::unique_ptr<QWidget> window = maker(Context{data, language, &main});
      if (!window) continue;
      window->show();
      failures += !Save(window.get(), folder, name);
    }
    main.FormClose();
  }
  return failures == 0 ? 0 : 1;
}
