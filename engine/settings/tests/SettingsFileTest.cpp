// settings.xml: reading sections and values, rewriting one section, and leaving a user's file alone
// whenever it cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "engine/settings/SettingsFile.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/TempDir.h"

namespace settings {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr const char* kDeclaration = "<?xml version=\"1.0\"?>\r\n";

std::string Builtin() { return std::string(quil_builtin::Find(quil_builtin::kDefaultSettings)); }

// One set of values for each of the ten sections, with the kinds of values each holds.
std::vector<SectionValues> AllSections() {
  std::vector<SectionValues> sections;
  sections.push_back(SectionValues("main")
                         .Geometry("main_form_", {-13, 40, 465, 557})
                         .Int("main_lv_height", 151)
                         .Columns("main_lv_columns", "main_lv_column", {161, 160, 67, 144}));
  sections.push_back(SectionValues("intlang").Text("lang_file_name", "Deutsch"));
  sections.push_back(SectionValues("reverselog").Flag("is_reverse_log", true));
  sections.push_back(SectionValues("tune")
                         .Flag("tray_icon", true)
                         .Text("smtp_password", " a  &<b> ")
                         .Cdata("tune_ext_list", "4C56460000"));
  sections.push_back(SectionValues("addedit")
                         .Geometry("add_edit_", {1, 2, 630, 620})
                         .Columns("add_edit_lv_columns", "add_edit_lv_column", {54, 78, 148, 184}));
  sections.push_back(SectionValues("ftp_explorer")
                         .Geometry("ftp_explorer_form_", {5, 6, 899, 1169})
                         .Text("ftp_explorer_tree_path", "/home/a user/My  Files")
                         .Columns("ftp_explorer_explorer_columns", "ftp_explorer_explorer_columns", {160, 49}));
  sections.push_back(SectionValues("ftp_explorer_select")
                         .Int("ftp_explorer_log_height", 100)
                         .Columns("ftp_explorer_lv_columns", "ftp_explorer_lv_column", {}));
  sections.push_back(SectionValues("terminal").Geometry("terminal_form_", {46, 147, 697, 777}));
  sections.push_back(SectionValues("file_editor").Geometry("file_editor_form_", {0, 0, 938, 1244}));
  sections.push_back(
      SectionValues("importexport").Int("importexport_form_col0_width", 188).Int("importexport_form_col2_width", 69));
  return sections;
}

// Every section written into one file reads back with its values; the file keeps the layout:
// declaration, CR LF, no byte-order mark, no whitespace between elements, owner-only.
TEST(SettingsFile, WriteThenReadAllSections) {
  TempDir dir;
  const std::string path = (dir / "settings.xml").string();
  for (const SectionValues& section : AllSections()) {
    std::string error;
    ASSERT_EQ(WriteSettingsSection(path, section, false, &error), WriteStatus::kWritten) << error;
  }
  const std::string bytes = ReadFile(path);
  ASSERT_TRUE(bytes.starts_with(std::string(kDeclaration) + "<settings><main>")) << bytes;
  EXPECT_EQ(bytes.find_first_of("\r\n", std::string(kDeclaration).size()), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const SettingsDocument doc = SettingsDocument::Load(path);
  ASSERT_EQ(doc.status(), LoadStatus::kLoaded);
  const Section main = doc.Find("main");
  EXPECT_EQ(main.Geometry("main_form_").top, -13);
  EXPECT_EQ(main.Geometry("main_form_").width, 557);
  EXPECT_EQ(main.Columns("main_lv_columns", "main_lv_column"), (std::vector<int32_t>{161, 160, 67, 144}));
  EXPECT_EQ(doc.Find("intlang").Text("lang_file_name"), "Deutsch");
  EXPECT_TRUE(doc.Find("reverselog").Flag("is_reverse_log"));
  EXPECT_EQ(doc.Find("tune").Text("smtp_password"), " a  &<b> ");
  EXPECT_EQ(doc.Find("tune").Text("tune_ext_list"), "4C56460000");
  EXPECT_EQ(doc.Find("addedit").Columns("add_edit_lv_columns", "add_edit_lv_column"),
            (std::vector<int32_t>{54, 78, 148, 184}));
  EXPECT_EQ(doc.Find("ftp_explorer").Text("ftp_explorer_tree_path"), "/home/a user/My  Files");
  EXPECT_EQ(doc.Find("ftp_explorer").Columns("ftp_explorer_explorer_columns", "ftp_explorer_explorer_columns"),
            (std::vector<int32_t>{160, 49}));
  EXPECT_TRUE(doc.Find("ftp_explorer_select").HasColumns("ftp_explorer_lv_columns"));
  EXPECT_TRUE(doc.Find("ftp_explorer_select").Columns("ftp_explorer_lv_columns", "ftp_explorer_lv_column").empty());
  EXPECT_EQ(doc.Find("terminal").Geometry("terminal_form_").left, 147);
  EXPECT_EQ(doc.Find("file_editor").Int("file_editor_form_height"), 938);
  EXPECT_EQ(doc.Find("importexport").Int("importexport_form_col2_width"), 69);
  EXPECT_NE(bytes.find("<smtp_password> a  &amp;&lt;b&gt; </smtp_password>"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("<tune_ext_list><![CDATA[4C56460000]]></tune_ext_list>"), std::string::npos);
}

// Rewriting one section: only that section changes, it moves last, duplicates go, the others stay
// byte for byte (the default file's keys nobody reads included).
TEST(SettingsFile, WriterReplacesOnlyItsSection) {
  TempDir dir;
  const std::string path = (dir / "settings.xml").string();
  const std::string builtin = Builtin();
  const std::string tune = builtin.substr(builtin.find("<tune>"), builtin.find("</tune>") + 7 - builtin.find("<tune>"));
  // A file with two main sections, the second one inside the text after tune.
  std::string text = builtin;
  text.insert(text.find("<addedit>"), "<main><main_form_top>1</main_form_top></main>");
  WriteFile(path, text);

  ASSERT_EQ(WriteSettingsSection(path, SectionValues("main").Int("main_form_top", 7), false), WriteStatus::kWritten);
  const std::string now = ReadFile(path);
  EXPECT_TRUE(
      now.ends_with("<importexport_form_col2_width>69</importexport_form_col2_width></importexport>"
                    "<main><main_form_top>7</main_form_top></main></settings>"))
      << now;
  EXPECT_EQ(now.find("<main>"), now.rfind("<main>"));
  EXPECT_EQ(now.find("main_lv_width"), std::string::npos);
  EXPECT_NE(now.find(tune), std::string::npos);
  EXPECT_NE(now.find("<add_edit_panel_height>473</add_edit_panel_height>"), std::string::npos);
  EXPECT_EQ(SettingsDocument::Load(path).Find("main").Int("main_form_top"), 7);

  // An element inside another section that bears a section's name is that section's value.
  WriteFile(path, std::string(kDeclaration) + "<settings><tune><main>keep</main></tune></settings>");
  ASSERT_EQ(WriteSettingsSection(path, SectionValues("main").Int("main_form_top", 1), false), WriteStatus::kWritten);
  EXPECT_EQ(ReadFile(path),
            std::string(kDeclaration) +
                "<settings><tune><main>keep</main></tune><main><main_form_top>1</main_form_top></main></settings>");

  // A name that is no section (or in other letter case) builds nothing; the file is saved as it was.
  ASSERT_EQ(WriteSettingsSection(path, SectionValues("Main").Int("x", 1), false), WriteStatus::kWritten);
  EXPECT_EQ(ReadFile(path),
            std::string(kDeclaration) +
                "<settings><tune><main>keep</main></tune><main><main_form_top>1</main_form_top></main></settings>");
  EXPECT_FALSE(SettingsDocument::Load(path).Find("Main"));
}

// Files that cannot serve: the reader reads nothing from them, the writer refuses to replace them,
// and the file stays exactly as it was. A missing file is the one the writer creates.
TEST(SettingsFile, FilesThatCannotBeReadAreLeftAlone) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    LoadStatus load;
    WriteStatus write;
  };
  const Case cases[] = {
      {"missing", nullptr, LoadStatus::kMissing, WriteStatus::kWritten},
      {"empty", "", LoadStatus::kUnreadable, WriteStatus::kRefused},
      {"not XML", "<settings><tune>half", LoadStatus::kUnreadable, WriteStatus::kRefused},
      {"binary", "\x01\x02garbage", LoadStatus::kUnreadable, WriteStatus::kRefused},
      {"wrong root", "<?xml version=\"1.0\"?>\r\n<servers><main/></servers>", LoadStatus::kNotSettings,
       WriteStatus::kRefused},
      {"root without sections", "<settings/>", LoadStatus::kLoaded, WriteStatus::kWritten},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = (dir / "settings.xml").string();
    if (c.text) WriteFile(path, c.text);
    const SettingsDocument doc = SettingsDocument::Load(path);
    EXPECT_EQ(doc.status(), c.load) << c.what;
    EXPECT_FALSE(doc.Find("main")) << c.what;
    std::string error;
    EXPECT_EQ(WriteSettingsSection(path, SectionValues("intlang").Text("lang_file_name", "French"), false, &error),
              c.write)
        << c.what;
    if (c.write == WriteStatus::kRefused) {
      EXPECT_EQ(ReadFile(path), c.text) << c.what;
      EXPECT_NE(error.find(path), std::string::npos) << error;
    } else {
      EXPECT_EQ(SettingsDocument::Load(path).Find("intlang").Text("lang_file_name"), "French") << c.what;
    }
    // The built-in file serves in memory for a file that cannot be read.
    if (c.load == LoadStatus::kUnreadable) {
      EXPECT_EQ(SettingsDocument::LoadOrBuiltin(path).Find("intlang").Text("lang_file_name"), "English") << c.what;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.what << ": no temp file left";
  }
}

// A list with more entries than its window has columns is read whole (the window takes the columns
// it has); nothing else is affected and the file is not touched.
TEST(SettingsFile, FiveTaskListColumnsAffectOnlyThatList) {
  TempDir dir;
  const std::string path = (dir / "settings.xml").string();
  std::string text = Builtin();
  text.replace(text.find("</main_lv_columns>"), 0, "<main_lv_column4>50</main_lv_column4>");
  WriteFile(path, text);
  const SettingsDocument doc = SettingsDocument::Load(path);
  ASSERT_EQ(doc.status(), LoadStatus::kLoaded);
  EXPECT_EQ(doc.Find("main").Columns("main_lv_columns", "main_lv_column"),
            (std::vector<int32_t>{161, 160, 67, 144, 50}));
  EXPECT_EQ(doc.Find("main").Int("main_form_height"), 465);
  EXPECT_EQ(doc.Find("intlang").Text("lang_file_name"), "English");
  EXPECT_EQ(ReadFile(path), text);
}

// A file that cannot be opened (a folder in its place; mode 000 where the test is not root) and a
// save that cannot happen: nothing is replaced, and the reason names the file.
TEST(SettingsFile, UnopenableFileAndFailedSave) {
  TempDir dir;
  const std::string path = (dir / "settings.xml").string();
  std::filesystem::create_directory(path);
  EXPECT_EQ(SettingsDocument::Load(path).status(), LoadStatus::kUnreadable);
  EXPECT_EQ(WriteSettingsSection(path, SectionValues("main"), false), WriteStatus::kRefused);
  EXPECT_TRUE(std::filesystem::is_directory(path));

  if (::geteuid() != 0) {
    TempDir locked;
    const std::string file = (locked / "settings.xml").string();
    WriteFile(file, Builtin());
    ::chmod(file.c_str(), 0);
    EXPECT_EQ(SettingsDocument::Load(file).status(), LoadStatus::kUnreadable);
    EXPECT_EQ(WriteSettingsSection(file, SectionValues("main"), false), WriteStatus::kRefused);
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(ReadFile(file), Builtin());
    ::chmod(locked.path().c_str(), 0500);
    std::string error;
    EXPECT_EQ(WriteSettingsSection(file, SectionValues("main"), false, &error), WriteStatus::kFailed);
    EXPECT_NE(error.find(file), std::string::npos) << error;
    ::chmod(locked.path().c_str(), 0700);
    EXPECT_EQ(ReadFile(file), Builtin());
  }
  std::string error;
  const std::string nowhere = (dir / "no-folder" / "settings.xml").string();
  EXPECT_EQ(WriteSettingsSection(nowhere, SectionValues("main"), false, &error), WriteStatus::kFailed);
  EXPECT_NE(error.find(nowhere), std::string::npos) << error;
}

// The service's file is shared with the group.
TEST(SettingsFile, ServiceModeFileIsGroupShared) {
  TempDir dir;
  const std::string path = (dir / "settings.xml").string();
  ASSERT_EQ(WriteSettingsSection(path, SectionValues("main"), true), WriteStatus::kWritten);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660u);
}

// The default file is written only where none exists.
TEST(SettingsFile, RestoreWritesOnlyWhereNoFileExists) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  EXPECT_EQ(RestoreDefaultSettings(folder, false), RestoreStatus::kWritten);
  EXPECT_EQ(ReadFile(dir / "settings.xml"), Builtin());
  WriteFile(dir / "settings.xml", "broken");
  EXPECT_EQ(RestoreDefaultSettings(folder, false), RestoreStatus::kAlreadyThere);
  EXPECT_EQ(ReadFile(dir / "settings.xml"), "broken");
  std::string error;
  EXPECT_EQ(RestoreDefaultSettings(folder + "missing/", false, &error), RestoreStatus::kFailed);
  EXPECT_NE(error.find("settings.xml"), std::string::npos);
}

// A settings.xml that the start is still writing from the built-in one reads as that file while it
// is not there (here the group has found no folder to write into, and holds on in `done`), and a
// section saved meanwhile keeps the built-in sections beside it. Once the group has ended, a
// missing file is missing again.
TEST(SettingsFile, AFileOnItsWayReadsAsTheBuiltinOne) {
  TempDir dir;
  const std::filesystem::path folder = dir / "data";
  const std::string path = (folder / "settings.xml").string();
  const std::vector<std::string_view> names = {quil_builtin::kDefaultSettings};
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  {
    quil_builtin::BackgroundGroupWrite group(
        names, folder, false, [&](std::span<const std::string_view>, const quil_builtin::WriteResults& results) {
          EXPECT_EQ(results.front().result, quil_builtin::WriteResult::kFailed);
          entered.set_value();
          released.wait();
        });
    entered.get_future().wait();
    const SettingsDocument onItsWay = SettingsDocument::Load(path);
    EXPECT_EQ(onItsWay.status(), LoadStatus::kLoaded) << onItsWay.error();
    EXPECT_EQ(onItsWay.Find("intlang").Text("lang_file_name"), "English");

    std::filesystem::create_directory(folder);
    EXPECT_EQ(WriteSettingsSection(path, SectionValues("intlang").Text("lang_file_name", "Deutsch"), false),
              WriteStatus::kWritten);
    const SettingsDocument saved = SettingsDocument::Load(path);
    EXPECT_EQ(saved.Find("intlang").Text("lang_file_name"), "Deutsch");
    EXPECT_TRUE(saved.Find("tune"));
    EXPECT_TRUE(saved.Find("main"));
    release.set_value();
  }
  EXPECT_NE(ReadFile(path).find("<lang_file_name>Deutsch</lang_file_name>"), std::string::npos);
  std::filesystem::remove(path);
  EXPECT_EQ(SettingsDocument::Load(path).status(), LoadStatus::kMissing);
}

// Numbers: decimal with a sign; anything else is 0. Column lists count their entries by position.
TEST(SettingsFile, ValueEncodings) {
  const std::pair<const char*, int32_t> numbers[] = {{"-13", -13},
                                                     {"+7", 7},
                                                     {" 42 ", 42},
                                                     {"", 0},
                                                     {"12abc", 0},
                                                     {"1.5", 0},
                                                     {"0x10", 0},
                                                     {"2147483647", 2147483647},
                                                     {"-2147483648", INT32_MIN},
                                                     {"2147483648", 0},
                                                     {"--1", 0}};
  for (const auto& [text, value] : numbers) EXPECT_EQ(ParseInt(text), value) << text;

  const SettingsDocument doc = SettingsDocument::Parse(
      "<settings><main><main_lv_columns><a>1</a><main_lv_column1>2</main_lv_column1><x/><y/><z/></main_lv_columns>"
      "<flag>  </flag><t>two  blanks</t></main></settings>");
  ASSERT_EQ(doc.status(), LoadStatus::kLoaded);
  const Section main = doc.Find("main");
  EXPECT_EQ(main.Columns("main_lv_columns", "main_lv_column"), (std::vector<int32_t>{0, 2, 0, 0, 0}));
  EXPECT_FALSE(main.Flag("flag"));
  EXPECT_FALSE(main.Flag("missing"));
  EXPECT_EQ(main.Text("flag"), "  ");
  EXPECT_EQ(main.Text("t"), "two  blanks");
  EXPECT_TRUE(doc.HasElement("main_lv_column1"));
  EXPECT_FALSE(doc.HasElement("main_lv_column2"));
}

}  // namespace
}  // namespace settings
