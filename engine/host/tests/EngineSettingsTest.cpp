// The engine's reading of settings.xml and the rules that keep a user's settings file safe;
// the commands that read it again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "engine/host/CoreManagerU.h"
#include "engine/host/EngineSettings.h"
#include "engine/runner/NotificationMail.h"
#include "engine/runner/ThreadCBCB.h"
#include "engine/settings/TuneSettings.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

using host::SettingsFileStatus;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string Folder(const TempDir& dir) { return dir.path().string() + "/"; }

std::string Builtin() { return std::string(quil_builtin::Find(quil_builtin::kDefaultSettings)); }

// Hex text of a file-type list blob with the given captions (one sub-item each).
std::string Blob(const std::vector<std::string>& captions) {
  std::string bytes = "LVF";
  auto u16 = [&](size_t v) { bytes += char(v & 0xff), bytes += char(v >> 8); };
  u16(captions.size());
  for (const auto& caption : captions) {
    u16(1);
    bytes += std::string("\x07\x00\x00\x00", 4);
    u16(caption.size());
    bytes += caption;
    u16(4);
    bytes += "desc";
  }
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) hex += digits[c >> 4], hex += digits[c & 15];
  return hex;
}

}  // namespace

// The built-in default's list gives css, ini, js, txt.
TEST(EngineSettings, BuiltinDefaultFileTypes) {
  host::EngineSettings settings;
  ASSERT_TRUE(host::ParseEngineSettings(Builtin(), settings));
  EXPECT_EQ(settings.language, "English");
  EXPECT_EQ(settings.extensions, (std::vector<std::string>{"css", "ini", "js", "txt"}));
  EXPECT_EQ(host::BuiltinEngineSettings().extensions, settings.extensions);
}

// A missing file is written from the built-in default, owner-only.
TEST(EngineSettings, MissingFileIsWritten) {
  TempDir dir;
  EXPECT_EQ(host::EnsureSettingsFile(Folder(dir)), SettingsFileStatus::kWritten);
  EXPECT_EQ(ReadFile(dir / "settings.xml"), Builtin());
  struct stat info {};
  ASSERT_EQ(::stat((dir / "settings.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(host::EnsureSettingsFile(Folder(dir)), SettingsFileStatus::kPresent);
}

// The service's file is shared with the group, so members' desktop programs can read it.
TEST(EngineSettings, ServiceFileIsGroupShared) {
  TempDir dir;
  EXPECT_EQ(host::EnsureSettingsFile(Folder(dir), nullptr, true), SettingsFileStatus::kWritten);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "settings.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660u);
}

// A file that exists but does not parse (or is not a settings file) is never overwritten, and
// reading it changes none of the values in hand.
TEST(EngineSettings, UnreadableFileIsLeftAlone) {
  for (const std::string text : {"<settings><tune>", "", "<servers/>", "\x01\x02garbage"}) {
    TempDir dir;
    WriteFile(dir / "settings.xml", text);
    std::string detail;
    EXPECT_EQ(host::EnsureSettingsFile(Folder(dir), &detail), SettingsFileStatus::kUnreadable) << text;
    EXPECT_NE(detail.find("settings.xml"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "settings.xml"), text);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.xml.bak"));
    host::EngineSettings settings;
    settings.extensions = {"md"};
    EXPECT_FALSE(host::ReadEngineSettings(Folder(dir), settings));
    EXPECT_EQ(settings.extensions, (std::vector<std::string>{"md"}));
  }
}

// A file that cannot be opened (a folder in its place stands for any read error) is left alone.
TEST(EngineSettings, FileThatCannotBeOpenedIsLeftAlone) {
  TempDir dir;
  std::filesystem::create_directory(dir / "settings.xml");
  EXPECT_EQ(host::EnsureSettingsFile(Folder(dir)), SettingsFileStatus::kUnreadable);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.xml"));
}

// A file lacking a section the engine reads is completed from the default; the user's other
// sections and values stay, and the old file is kept beside it.
TEST(EngineSettings, LackingSectionIsCompletedWithBackup) {
  TempDir dir;
  const std::string old =
      "<?xml version=\"1.0\"?>\r\n<settings><reverselog><is_reverse_log>1</is_reverse_log></reverselog>"
      "<intlang><lang_file_name>French</lang_file_name></intlang></settings>";
  WriteFile(dir / "settings.xml", old);
  EXPECT_EQ(host::EnsureSettingsFile(Folder(dir)), SettingsFileStatus::kCompleted);
  EXPECT_EQ(ReadFile(dir / "settings.xml.bak"), old);
  const std::string now = ReadFile(dir / "settings.xml");
  EXPECT_EQ(now.rfind("<?xml version=\"1.0\"?>\r\n<settings><reverselog>", 0), 0u) << now;
  host::EngineSettings settings;
  ASSERT_TRUE(host::ReadEngineSettings(Folder(dir), settings));
  EXPECT_EQ(settings.language, "French");
  EXPECT_EQ(settings.extensions, (std::vector<std::string>{"css", "ini", "js", "txt"}));
  EXPECT_NE(now.find("<is_reverse_log>1</is_reverse_log>"), std::string::npos);
  EXPECT_EQ(host::EnsureSettingsFile(Folder(dir)), SettingsFileStatus::kPresent);
}

// The user's own file-type list is read, and a tune section without a list gives none.
TEST(EngineSettings, ReadsUserFileTypes) {
  TempDir dir;
  WriteFile(dir / "settings.xml", "<settings><intlang/><tune><tune_ext_list><![CDATA[" + Blob({"md", "csv"}) +
                                      "]]></tune_ext_list></tune></settings>");
  host::EngineSettings settings;
  ASSERT_TRUE(host::ReadEngineSettings(Folder(dir), settings));
  EXPECT_EQ(settings.extensions, (std::vector<std::string>{"md", "csv"}));
  WriteFile(dir / "settings.xml", "<settings><intlang/><tune/></settings>");
  ASSERT_TRUE(host::ReadEngineSettings(Folder(dir), settings));
  EXPECT_TRUE(settings.extensions.empty());
}

// Command 26 with no task reads nothing; the list it asked for reaches the first task added.
// Command 25 for a task the engine does not hold answers -1, never an earlier answer.
TEST(EngineSettings, FileTypeReloadWithoutTasksAndStateOfAMissingTask) {
  TempDir dir;
  const std::string data = Folder(dir) + "data/";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(dir / "run");
  setenv("QUILLBECK_DATA_DIR", data.c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (dir / "run").c_str(), 1);
  auto tune = [&](const std::string& extension) {
    WriteFile(std::filesystem::path(data) / "settings.xml", "<settings><intlang/><tune><tune_ext_list><![CDATA[" +
                                                                Blob({extension}) +
                                                                "]]></tune_ext_list></tune></settings>");
  };
  tune("md");
  {
    TCoreManager manager(false);
    ASSERT_EQ(manager.TaskCount(), 0u);
    EXPECT_TRUE(TzeFTPClientThread::IsTextExtension(".md"));
    int32_t answer = -777;
    manager.HandleCommand(ipc::ecQueryTaskState, 0, answer);
    EXPECT_EQ(answer, TCoreManager::kNoTaskState);

    tune("csv");
    int32_t unused = 0;
    manager.HandleCommand(ipc::ecReloadTuneSettings, 0, unused);
    EXPECT_TRUE(TzeFTPClientThread::IsTextExtension(".md"));  // not read with no task
    EXPECT_FALSE(TzeFTPClientThread::IsTextExtension(".csv"));

    WriteFile(std::filesystem::path(data) / "servers.xml",
              "<?xml version=\"1.0\"?>\r\n<servers><server><server_ip>fake.example</server_ip>"
              "<server_status>2</server_status><scheduler_type_new>5</scheduler_type_new>"
              "<server_log_file_name>t.log</server_log_file_name><rules/></server></servers>");
    manager.HandleCommand(ipc::ecAddTask, 0, unused);
    ASSERT_EQ(manager.TaskCount(), 1u);
    EXPECT_TRUE(TzeFTPClientThread::IsTextExtension(".csv"));
    answer = -777;
    manager.HandleCommand(ipc::ecQueryTaskState, 3, answer);
    EXPECT_EQ(answer, TCoreManager::kNoTaskState);
    manager.HandleCommand(ipc::ecQueryTaskState, 0, answer);
    EXPECT_EQ(answer, 2);
  }
  unsetenv("QUILLBECK_DATA_DIR");
  unsetenv("QUILLBECK_RUNTIME_DIR");
}

// The engine and the desktop program read one file alike: language, file types, mail account and
// the log stamp switch.
TEST(EngineSettings, EngineAndDesktopReadOneFileAlike) {
  TempDir dir;
  settings::TuneSettings written;
  written.log_date_time = true;
  written.smtp_server = "mail.example.net";
  written.smtp_server_port = 587;
  written.smtp_user = "robot";
  written.smtp_password = " p&ss  word ";
  written.smtp_account = "robot@example.net";
  written.smtp_ssl = true;
  written.smtp_ssl_type = 1;
  written.smtp_pop_beforesmtp = true;
  written.pop_server = "pop.example.net";
  written.smtp_pop_port = 995;
  written.smtp_detailed_log = true;
  written.sasl_disable_all = false;
  const std::string path = (dir / "settings.xml").string();
  ASSERT_EQ(
      settings::WriteSettingsSection(path, settings::SectionValues("intlang").Text("lang_file_name", "Deutsch"), false),
      settings::WriteStatus::kWritten);
  ASSERT_EQ(
      settings::WriteSettingsSection(
          path, settings::BuildTuneSection(written, {80, 250}, {{"md", -1, {"Markdown"}}, {"csv", 3, {}}}), false),
      settings::WriteStatus::kWritten);

  settings::TuneSettings desktop;
  ASSERT_TRUE(settings::ReadTuneSection(settings::SettingsDocument::Load(path), desktop));
  host::EngineSettings engine;
  ASSERT_TRUE(host::ReadEngineSettings(Folder(dir), engine));
  runner::SmtpSettings mail;
  ASSERT_EQ(runner::ReadSmtpSettings(path, mail), runner::SettingsRead::Loaded);
  int32_t stamp = 0;
  ASSERT_EQ(runner::ReadLogDateTime(path, stamp), runner::SettingsRead::Loaded);

  EXPECT_EQ(engine.language, "Deutsch");
  EXPECT_EQ(engine.extensions, desktop.file_types);
  EXPECT_EQ(stamp != 0, desktop.log_date_time);
  EXPECT_EQ(mail.smtp_server, desktop.smtp_server);
  EXPECT_EQ(mail.smtp_server_port, desktop.smtp_server_port);
  EXPECT_EQ(mail.smtp_user, desktop.smtp_user);
  EXPECT_EQ(mail.smtp_password, desktop.smtp_password);
  EXPECT_EQ(mail.smtp_account, desktop.smtp_account);
  EXPECT_EQ(mail.smtp_ssl, desktop.smtp_ssl);
  EXPECT_EQ(mail.smtp_ssl_type, desktop.smtp_ssl_type);
  EXPECT_EQ(mail.smtp_pop_beforesmtp, desktop.smtp_pop_beforesmtp);
  EXPECT_EQ(mail.pop_server, desktop.pop_server);
  EXPECT_EQ(mail.smtp_pop_port, desktop.smtp_pop_port);
  EXPECT_EQ(mail.smtp_detailed_log != 0, desktop.smtp_detailed_log);
  EXPECT_EQ(mail.sasl_disable_all != 0, desktop.sasl_disable_all);
  EXPECT_EQ(desktop, written);
}

namespace {

// An engine on a data folder of its own with one manual task that uploads local/*.txt to /out/
// on a fake server, and the records it sends to an attached desktop program.
class EngineWithOneUpload {
 public:
  explicit EngineWithOneUpload(const std::string& root) : data_(root + "data/"), local_(root + "local/") {
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(local_);
    std::filesystem::create_directories(root + "run");
    setenv("QUILLBECK_DATA_DIR", data_.c_str(), 1);
    setenv("QUILLBECK_RUNTIME_DIR", (root + "run").c_str(), 1);
    WriteFile(local_ + "plain.txt", "12 bytes\nok\n");
    remote_->AddFolder("/out");
    WriteFile(data_ + "servers.xml",
              "<?xml version=\"1.0\"?>\r\n<servers><server><server_ip>fake.example</server_ip>"
              "<scheduler_type_new>5</scheduler_type_new><relogin_count>0</relogin_count><server_rule_cout>1</server_rule_cout>"
              "<server_log_file_name>t.log</server_log_file_name><rules><rule><rule_number>1</rule_number>"
              "<rule_state>1</rule_state><rule_mode>2</rule_mode><ftp_server_files>/out/</ftp_server_files>"
              "<local_host_files>" +
                  local_ + "*.txt</local_host_files></rule></rules></server></servers>");
  }
  ~EngineWithOneUpload() {
    manager_.reset();
    unsetenv("QUILLBECK_DATA_DIR");
    unsetenv("QUILLBECK_RUNTIME_DIR");
  }

  void Start() {
    manager_ = std::make_unique<TCoreManager>(false, testsupport::FakeTransportFactory(remote_));
    manager_->Notifications().done_timeout = std::chrono::milliseconds(0);  // no desktop program answers
    manager_->Notifications().tap = [this](int32_t kind, const std::vector<int32_t>& values) {
      std::lock_guard<std::mutex> lock(mutex_);
      kinds_.push_back(kind);
      if (kind == ipc::nkTaskState && (values.at(1) == profiles::tsSuccess || values.at(1) == profiles::tsFailed))
        ++runs_ended_;
      changed_.notify_all();
    };
    Command(ipc::ecSetGuiAttached, 1);
  }
  void Command(int32_t command, int32_t first = 0) {
    int32_t second = 0;
    manager_->HandleCommand(command, first, second);
  }
  // Runs the task now and waits for the run's end.
  bool Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int before = runs_ended_;
    lock.unlock();
    Command(ipc::ecRunTaskNow, 0);
    lock.lock();
    return changed_.wait_for(lock, testsupport::kEventWait, [&] { return runs_ended_ > before; });
  }
  bool Told(int32_t kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end();
  }
  // The transfer type set for each upload of plain.txt, in order ("TYPE I" binary, "TYPE A" text).
  std::vector<std::string> UploadTypes() const {
    std::vector<std::string> types;
    std::string type;
    for (const std::string& call : remote_->Calls()) {
      if (call.rfind("TYPE ", 0) == 0) type = call.substr(0, 6);
      if (call.rfind("UploadFile /out/plain.txt", 0) == 0) types.push_back(type);
    }
    return types;
  }
  std::string Log() const { return ReadFile(data_ + "LOG/t.log"); }
  const std::string& data() const { return data_; }
  std::shared_ptr<testsupport::FakeRemote> remote() { return remote_; }

 private:
  std::string data_, local_;
  std::shared_ptr<testsupport::FakeRemote> remote_ = std::make_shared<testsupport::FakeRemote>();
  std::unique_ptr<TCoreManager> manager_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> kinds_;
  int runs_ended_ = 0;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// A settings file broken by hand between two runs never changes how files move: the file types in
// force stay (txt, taken out of the text types, still goes as binary), the file is left as the
// user left it, and the engine says so in the journal, to the attached desktop program and in the
// task's log once, at its next run.
TEST(EngineSettings, FileBrokenBetweenRunsKeepsTheSettingsInForceAndSaysSo) {
  TempDir dir;
  EngineWithOneUpload engine(Folder(dir));
  const std::string settings = engine.data() + "settings.xml";
  const std::string good = "<settings><intlang/><tune><tune_ext_list><![CDATA[" + Blob({"md"}) +
                           "]]></tune_ext_list></tune></settings>";
  WriteFile(settings, good);
  engine.Start();
  ASSERT_TRUE(engine.Run());
  EXPECT_EQ(engine.UploadTypes(), (std::vector<std::string>{"TYPE I"}));

  const std::string broken = "<settings><intlang/><tune><tune_ext_list><![CDATA[" + Blob({"md"}) +
                             "]]></tune_ext_list></settings>";  // </tune> left out
  WriteFile(settings, broken);
  engine.remote()->nodes.erase("/out/plain.txt");
  testing::internal::CaptureStderr();
  engine.Command(ipc::ecReloadTuneSettings);
  const std::string journal = testing::internal::GetCapturedStderr();
  EXPECT_NE(journal.find("Unable to read the settings: " + settings), std::string::npos) << journal;
  EXPECT_NE(journal.find("The settings in force are kept"), std::string::npos) << journal;
  EXPECT_TRUE(engine.Told(ipc::nkSettingsUnreadable));
  EXPECT_TRUE(TzeFTPClientThread::IsTextExtension(".md"));
  EXPECT_FALSE(TzeFTPClientThread::IsTextExtension(".txt"));

  ASSERT_TRUE(engine.Run());
  EXPECT_EQ(engine.UploadTypes(), (std::vector<std::string>{"TYPE I", "TYPE I"})) << engine.Log();
  const std::string line = " [Error] Unable to read the settings: " + settings;
  EXPECT_EQ(Count(engine.Log(), line), 1u) << engine.Log();
  EXPECT_NE(engine.Log().find("The settings in force are kept; the file is left as it is.\n"), std::string::npos)
      << engine.Log();
  ASSERT_TRUE(engine.Run());
  EXPECT_EQ(Count(engine.Log(), line), 1u) << engine.Log();  // once, not at every run
  EXPECT_EQ(ReadFile(settings), broken);
}

// At a start with no settings in force, an unreadable file gives the built-in settings, said the
// same way; the file stays as it is.
TEST(EngineSettings, FileUnreadableAtTheStartGivesTheBuiltinSettingsAndSaysSo) {
  TempDir dir;
  EngineWithOneUpload engine(Folder(dir));
  const std::string settings = engine.data() + "settings.xml";
  const std::string broken = "<settings><intlang/><tune>";
  WriteFile(settings, broken);
  testing::internal::CaptureStderr();
  engine.Start();
  const std::string journal = testing::internal::GetCapturedStderr();
  EXPECT_NE(journal.find("The built-in settings are used"), std::string::npos) << journal;
  EXPECT_TRUE(TzeFTPClientThread::IsTextExtension(".txt"));
  ASSERT_TRUE(engine.Run());
  EXPECT_EQ(Count(engine.Log(), " [Error] Unable to read the settings: " + settings), 1u) << engine.Log();
  EXPECT_EQ(ReadFile(settings), broken);
}
