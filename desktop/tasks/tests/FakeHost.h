/*
 * Stands in for the main window by storing the list's requests in public members, which a test
 * reads afterwards, and by answering from members the test sets beforehand. The helpers build
 * profiles and turn them into servers.xml text and back through the engine's own reader and
 * writer. State queries are answered through the event loop, so a test has to call Drain, or
 * otherwise process events, before it checks their effect.
 */
#pragma once
// Test side of the task list: a main window that records what the list asks of it, and small
// helpers to write and read servers.xml texts.
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <sstream>

#include "desktop/tasks/TaskListHost.h"
#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ProfileWriter.h"
#include "tests/support/TempDir.h"

namespace tasks::testing {

using profiles::CustomFtpServer;

// SendEngineCommand fills this by position, so the order of the members matters.
struct Sent {
  int32_t command, first, second;
  std::string file;  // servers.xml when the command went out
  int32_t taskTag = 0;
};

// The main window's side as the list sees it: records what it is asked to do.
class FakeHost : public TaskListHost {
 public:
  explicit FakeHost(std::filesystem::path data) : data_(std::move(data)) {}

  std::vector<Sent> sent;
  std::vector<int> logs;
  std::vector<std::pair<QString, QString>> balloons;
  int melodies = 0;
  QStringList sounds;
  NotificationOptions options;
  bool service = false;
  // Left unset, each query is answered with -1, as for a task the engine lacks.
  std::function<int32_t(int)> engineState;

  void SendEngineCommand(int32_t command, int32_t first, int32_t second, int32_t taskTag = 0) override {
    // Reading the file at this moment lets a test prove that a change was saved before its command
    // was sent, not merely by the end.
    sent.push_back({command, first, second, testsupport::ReadFile(data_ / "servers.xml"), taskTag});
  }
  std::filesystem::path ServersPath() const { return data_ / "servers.xml"; }
  void QueryTaskState(int index, std::function<void(int32_t)> answer) override {
    // The state is taken at the time of the query; only its delivery waits for the event loop, as
    // the interface promises.
    const int32_t state = engineState ? engineState(index) : -1;
    QTimer::singleShot(0, qApp, [answer, state] { answer(state); });
  }
  QString DataFolder() const override { return QString::fromStdString(data_.string()) + '/'; }
  bool ServiceMode() const override { return service; }
  QString LanguageFile() const override { return DataFolder() + "English.lng"; }
  // Empty for each key, which makes the list use its English texts.
  QString MainText(const QString&) const override { return {}; }
  QString MessageText(int number) const override { return QStringLiteral(" text %1 ").arg(number); }
  void ShowTaskLog(int row) override { logs.push_back(row); }
  NotificationOptions Notifications() const override { return options; }
  void ShowTrayBalloon(const QString& title, const QString& text) override { balloons.emplace_back(title, text); }
  void PlaySpeakerMelody() override { ++melodies; }
  void PlaySoundFile(const QString& path) override { sounds << path; }
  void ReadWindowSection(QWidget*, const QString& section) override { sections << "read " + section; }
  void WriteWindowSection(QWidget*, const QString& section) override { sections << "write " + section; }
  QStringList sections;

 private:
  std::filesystem::path data_;
};

// The log file name follows from the host, so profiles with different hosts also differ in their
// logs: "a" gets "a.log".
inline CustomFtpServer MakeProfile(const std::string& host, int32_t kind = profiles::skRepetitive,
                                   int32_t status = profiles::tsWaiting) {
  CustomFtpServer p;
  p.server_ip = host;
  p.server_description = host + " site";
  p.scheduler_type_new = kind;
  p.server_status = status;
  p.server_log_file_name = host + ".log";
  return p;
}

inline std::string ServersText(const std::vector<CustomFtpServer>& list) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("servers");
  for (const CustomFtpServer& p : list) profiles::WriteServerElement(root, p, true);
  std::ostringstream out;
  doc.save(out);
  return out.str();
}

// Text that does not parse gives an empty list, the same result as a file without tasks. The extra
// parse flag keeps a value made only of blanks, which pugixml drops by default.
inline std::vector<CustomFtpServer> ReadServers(const std::string& text) {
  pugi::xml_document doc;
  std::vector<CustomFtpServer> list;
  if (!doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single)) return list;
  for (pugi::xml_node node : profiles::ServerNodes(doc)) {
    CustomFtpServer p;
    profiles::ReadServerProfile(node, p);
    list.push_back(p);
  }
  return list;
}

inline std::vector<std::string> Hosts(const std::string& text) {
  std::vector<std::string> hosts;
  for (const CustomFtpServer& p : ReadServers(text)) hosts.push_back(p.server_ip);
  return hosts;
}

// Several passes, because handling one event can queue another, such as a query answer that starts
// the next query.
inline void Drain() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace tasks::testing
