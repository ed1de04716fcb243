// The engine's reading of settings.xml and the rules that keep a user's settings file safe;
// the commands that read it again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/host/CoreManagerU.h"
#include "engine/host/EngineSettings.h"
#include "engine/runner/NotificationMail.h"
#include "engine/runner/ThreadCBCB.h"
#include "engine/settings/TuneSettings.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/TempDir.h"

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

// A file that exists but does not parse (or is not a settings file) is never overwritten; the
// engine then reads the built-in values in memory.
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
    EXPECT_FALSE(host::ReadEngineSettings(Folder(dir), settings));
    EXPECT_EQ(settings.extensions, (std::vector<std::string>{"css", "ini", "js", "txt"}));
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
