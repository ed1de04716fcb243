/*
 * Checks how the platform's folder functions turn environment variables into paths, and how folder
 * creation treats nested, existing and blocked paths. The first test makes its environment changes
 * through a guard object that puts the earlier values back on scope exit, so later tests in the
 * same process are unaffected. The second works on real folders in a temporary directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/Folders.h"
#include "tests/support/TempDir.h"

namespace {

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name saves its value; the second one for XDG_DATA_HOME would
    // otherwise replace the original with a test value.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // Copied into a string, since a later setenv may invalidate the pointer from getenv.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

 private:
  // nullopt marks a variable that was unset, so the destructor removes it rather than leaving it
  // empty.
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST(Folders, DataFoldersFollowEnvironment) {
  ScopedEnv env;
  // Cleared first, as an inherited override would win over HOME and XDG_DATA_HOME below.
  env.Set("QUILLBECK_DATA_DIR", nullptr);
  env.Set("QUILLBECK_USER_DATA_DIR", nullptr);
  env.Set("HOME", "/home/anna");
  env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(platform::UserDataFolder(), "/home/anna/.local/share/Quillbeck/");
  env.Set("XDG_DATA_HOME", "/data/anna/");
  EXPECT_EQ(platform::UserDataFolder(), "/data/anna/Quillbeck/");
  env.Set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(platform::UserDataFolder(), "/home/anna/.local/share/Quillbeck/");
  EXPECT_EQ(platform::AllUsersDataFolder(), "/var/lib/quillbeck/");
  EXPECT_EQ(platform::DataFolder(true), "/var/lib/quillbeck/");
  EXPECT_EQ(platform::DataFolder(false), "/home/anna/.local/share/Quillbeck/");
  // The test override wins for both, and always ends in "/".
  env.Set("QUILLBECK_DATA_DIR", "/tmp/qdata");
  EXPECT_EQ(platform::UserDataFolder(), "/tmp/qdata/");
  EXPECT_EQ(platform::AllUsersDataFolder(), "/tmp/qdata/");
  // A member's own folder beside the shared one (service mode under test).
  env.Set("QUILLBECK_USER_DATA_DIR", "/tmp/own");
  EXPECT_EQ(platform::UserDataFolder(), "/tmp/own/");
  EXPECT_EQ(platform::DataFolder(true), "/tmp/qdata/");

  env.Set("TMPDIR", "/scratch");
  EXPECT_EQ(platform::TempFolder(), "/scratch/");
  env.Set("TMPDIR", nullptr);
  EXPECT_EQ(platform::TempFolder(), "/tmp/");
}

TEST(Folders, CreateFoldersMakesParentsAndReportsFailures) {
  testsupport::TempDir dir;
  std::string error;
  const std::string deep = (dir / "a/b/c/LOG").string();
  ASSERT_TRUE(platform::CreateFolders(deep, 0700, &error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(platform::CreateFolders(deep + "/"));  // existing, trailing slash
  testsupport::WriteFile(dir / "file", "x");
  // The path exists but is a regular file, so existence alone does not count as success.
  EXPECT_FALSE(platform::CreateFolders((dir / "file").string(), 0700, &error));
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  EXPECT_FALSE(platform::CreateFolders((dir / "file/sub").string(), 0700, &error));
}
