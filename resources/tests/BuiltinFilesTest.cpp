// The embedded copies and writing them into a data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "resources/BuiltinFiles.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using quil_builtin::WriteResult;

namespace {

fs::path ResourceFolder() { return fs::path(std::getenv("QUIL_SOURCE_DIR")) / "resources"; }

std::set<std::string> FolderEntries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The program carries every built-in file of resources/ byte for byte, and nothing else.
TEST(EmbeddedFiles, AreTheFilesOfTheResourceFolder) {
  ASSERT_NE(std::getenv("QUIL_SOURCE_DIR"), nullptr);
  std::set<std::string> on_disk;
  for (const auto& entry : fs::directory_iterator(ResourceFolder())) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || name == "CMakeLists.txt") continue;
    if (ext != ".lng" && ext != ".xml" && ext != ".kbd" && ext != ".txt") continue;
    on_disk.insert(name);
    EXPECT_EQ(quil_builtin::Find(name), testsupport::ReadFile(entry.path())) << name;
  }
  std::set<std::string> embedded;
  for (const auto& [name, bytes] : quil_builtin::All()) embedded.emplace(name);
  EXPECT_EQ(embedded, on_disk);
  for (std::string_view name : quil_builtin::kLanguageFiles) EXPECT_TRUE(on_disk.contains(std::string(name))) << name;
  EXPECT_TRUE(on_disk.contains(std::string(quil_builtin::kDefaultSettings)));
  EXPECT_TRUE(on_disk.contains(std::string(quil_builtin::kKeyMap)));
  EXPECT_TRUE(on_disk.contains(std::string(quil_builtin::kMessageTable)));
}

// A fresh data folder receives the language files and the default settings, each byte for byte,
// with no temporary file left behind; settings.xml is private to its owner.
TEST(WriteToFolderIfMissing, WritesMissingFilesExactly) {
  testsupport::TempDir dir;
  std::set<std::string> expected;
  for (std::string_view name : quil_builtin::kLanguageFiles) {
    EXPECT_EQ(quil_builtin::WriteToFolderIfMissing(name, dir.path()), WriteResult::kWritten) << name;
    expected.emplace(name);
  }
  EXPECT_EQ(quil_builtin::WriteToFolderIfMissing(quil_builtin::kDefaultSettings, dir.path()), WriteResult::kWritten);
  expected.emplace(quil_builtin::kDefaultSettings);

  EXPECT_EQ(FolderEntries(dir.path()), expected);
  for (const std::string& name : expected)
    EXPECT_EQ(testsupport::ReadFile(dir / name), quil_builtin::Find(name)) << name;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The desktop program's start-up list: the six language files in their order, then the key map.
TEST(DesktopStartupFiles, LanguageFilesThenKeyMap) {
  const auto& files = quil_builtin::kDesktopStartupFiles;
  for (size_t i = 0; i < quil_builtin::kLanguageFiles.size(); ++i) EXPECT_EQ(files[i], quil_builtin::kLanguageFiles[i]);
  EXPECT_EQ(files.back(), "xterm.kbd");
  testsupport::TempDir dir;
  for (std::string_view name : files)
    EXPECT_EQ(quil_builtin::WriteToFolderIfMissing(name, dir.path()), WriteResult::kWritten) << name;
  EXPECT_EQ(testsupport::ReadFile(dir / "xterm.kbd"), quil_builtin::Find("xterm.kbd"));
}

// In the service's data folder the settings are shared with the group whose members' desktop
// programs read them, whatever the umask; elsewhere they stay private.
TEST(WriteToFolder, ServiceModeSettingsAreGroupReadable) {
  const mode_t oldMask = ::umask(022);
  for (const bool serviceMode : {false, true}) {
    testsupport::TempDir dir;
    EXPECT_EQ(quil_builtin::WriteToFolderIfMissing("settings.xml", dir.path(), serviceMode), WriteResult::kWritten);
    EXPECT_EQ(quil_builtin::WriteToFolder("English.lng", dir.path(), serviceMode), WriteResult::kWritten);
    struct stat settings {
    }, language{};
    ASSERT_EQ(::stat((dir / "settings.xml").c_str(), &settings), 0);
    ASSERT_EQ(::stat((dir / "English.lng").c_str(), &language), 0);
    EXPECT_EQ(settings.st_mode & 0777, serviceMode ? 0660u : 0600u);
    EXPECT_EQ(language.st_mode & 0777, 0644u);
    EXPECT_EQ(testsupport::ReadFile(dir / "settings.xml"), quil_builtin::Find("settings.xml"));
  }
  ::umask(oldMask);
}

// A file that is there, edited by a user or a translator, is never replaced; the explicit
// rewrite (restoring the default settings) does replace it.
TEST(WriteToFolderIfMissing, LeavesAnExistingFileAlone) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "Italian.lng", "my own translation");
  EXPECT_EQ(quil_builtin::WriteToFolderIfMissing("Italian.lng", dir.path()), WriteResult::kAlreadyThere);
  EXPECT_EQ(testsupport::ReadFile(dir / "Italian.lng"), "my own translation");

  testsupport::WriteFile(dir / "settings.xml", "<broken");
  EXPECT_EQ(quil_builtin::WriteToFolder("settings.xml", dir.path()), WriteResult::kWritten);
  EXPECT_EQ(testsupport::ReadFile(dir / "settings.xml"), quil_builtin::Find("settings.xml"));
  EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"Italian.lng", "settings.xml"}));
}

// A group written at once: each missing file byte for byte, each file that is there (a user's
// translation, a link a user put there) left as it is, names not built in refused, and no
// temporary file left behind; a folder that cannot take them fails each missing one.
TEST(WriteToFolderIfMissing, AGroupWritesOnlyTheMissingFiles) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "French.lng", "ma traduction");
  testsupport::WriteFile(dir / "mine.lng", "a user's own file");
  fs::create_symlink("mine.lng", dir / "Korean.lng");
  const std::vector<std::string_view> names = {"English.lng", "French.lng", "Klingon.lng", "Korean.lng",
                                               "settings.xml"};
  const quil_builtin::WriteResults results = quil_builtin::WriteToFolderIfMissing(names, dir.path());
  ASSERT_EQ(results.size(), names.size());
  const WriteResult expected[] = {WriteResult::kWritten, WriteResult::kAlreadyThere, WriteResult::kNotBuiltIn,
                                  WriteResult::kAlreadyThere, WriteResult::kWritten};
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(results[i].result, expected[i]) << names[i];

  EXPECT_EQ(testsupport::ReadFile(dir / "English.lng"), quil_builtin::Find("English.lng"));
  EXPECT_EQ(testsupport::ReadFile(dir / "settings.xml"), quil_builtin::Find("settings.xml"));
  EXPECT_EQ(testsupport::ReadFile(dir / "French.lng"), "ma traduction");
  EXPECT_TRUE(fs::is_symlink(dir / "Korean.lng"));
  EXPECT_EQ(testsupport::ReadFile(dir / "mine.lng"), "a user's own file");
  EXPECT_EQ(FolderEntries(dir.path()),
            (std::set<std::string>{"English.lng", "French.lng", "Korean.lng", "mine.lng", "settings.xml"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const quil_builtin::WriteResults missing = quil_builtin::WriteToFolderIfMissing(names, dir / "missing");
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(missing[i].result, names[i] == "Klingon.lng" ? WriteResult::kNotBuiltIn : WriteResult::kFailed)
        << names[i];
  EXPECT_EQ(missing[0].error, ENOENT);
}

// A group written beside its caller: from the constructor's return until the group has ended, each
// file it writes reads as its built-in bytes, whether linked yet or not, and a file that was there
// (a user's) is not its to mark; at the end each missing file is in place byte for byte, the user's
// file is untouched, `done` saw what became of each written file, and nothing is marked any more.
TEST(BackgroundGroupWrite, MarksItsFilesUntilTheGroupHasEnded) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "French.lng", "ma traduction");
  const std::vector<std::string_view> names = {"English.lng", "French.lng", "Klingon.lng", "settings.xml"};
  auto expectMarks = [&](const char* when) {
    EXPECT_EQ(quil_builtin::ContentBeingWritten(dir / "English.lng"), quil_builtin::Find("English.lng")) << when;
    EXPECT_EQ(quil_builtin::ContentBeingWritten(dir / "." / "settings.xml"), quil_builtin::Find("settings.xml"))
        << when;
    EXPECT_TRUE(quil_builtin::ContentBeingWritten(dir / "French.lng").empty()) << when;
    EXPECT_TRUE(quil_builtin::ContentBeingWritten(dir / "Klingon.lng").empty()) << when;
    EXPECT_TRUE(quil_builtin::ContentBeingWritten(dir / "Spanish.lng").empty()) << when;
  };
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::pair<std::string, WriteResult>> outcomes;
  {
    quil_builtin::BackgroundGroupWrite group(
        names, dir.path(), false,
        [&](std::span<const std::string_view> written, const quil_builtin::WriteResults& results) {
          for (size_t i = 0; i < written.size(); ++i) outcomes.emplace_back(written[i], results[i].result);
          entered.set_value();
          released.wait();
        });
    expectMarks("as the constructor returns");
    entered.get_future().wait();
    expectMarks("while done runs");
    release.set_value();
  }
  EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, WriteResult>>{{"English.lng", WriteResult::kWritten},
                                                                        {"settings.xml", WriteResult::kWritten}}));
  EXPECT_TRUE(quil_builtin::ContentBeingWritten(dir / "English.lng").empty());
  EXPECT_TRUE(quil_builtin::ContentBeingWritten(dir / "settings.xml").empty());
  EXPECT_EQ(testsupport::ReadFile(dir / "English.lng"), quil_builtin::Find("English.lng"));
  EXPECT_EQ(testsupport::ReadFile(dir / "settings.xml"), quil_builtin::Find("settings.xml"));
  EXPECT_EQ(testsupport::ReadFile(dir / "French.lng"), "ma traduction");
  EXPECT_EQ(FolderEntries(dir.path()), (std::set<std::string>{"English.lng", "French.lng", "settings.xml"}));
}

// Names that are not built in, and folders that cannot take the file.
TEST(WriteToFolder, ReportsUnknownNamesAndMissingFolders) {
  testsupport::TempDir dir;
  EXPECT_EQ(quil_builtin::WriteToFolderIfMissing("Klingon.lng", dir.path()), WriteResult::kNotBuiltIn);
  EXPECT_EQ(quil_builtin::WriteToFolder("Klingon.lng", dir.path()), WriteResult::kNotBuiltIn);
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
  EXPECT_EQ(quil_builtin::WriteToFolderIfMissing("English.lng", dir / "missing"), WriteResult::kFailed);
  EXPECT_EQ(quil_builtin::WriteToFolder("English.lng", dir / "missing"), WriteResult::kFailed);
}

}  // namespace
