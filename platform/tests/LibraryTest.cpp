#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Library.h"
#include "tests/support/TempDir.h"

namespace {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUIL_TEST_LIBRARY_LOG", log_.c_str(), 1);
    unsetenv("QUIL_TEST_LIBRARY_REFUSE");
  }
  void TearDown() override { unsetenv("QUIL_TEST_LIBRARY_LOG"); }

  std::string Log() const { return testsupport::ReadFile(log_); }
  // Whether the library is still mapped into this process.
  static bool Mapped(const char* path) {
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  }
  bool WaitForLog(const std::string& text) const {
    for (int i = 0; i < 1000; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  testsupport::TempDir dir_;
  std::string log_ = (dir_ / "log").string();
};

const char* kLibrary = QUIL_TEST_LIBRARY;

}  // namespace

// Loading starts the library (its thread runs); unloading stops it before the code goes away.
TEST_F(LibraryTest, AttachStartsAndDetachStopsBeforeUnload) {
  std::string error;
  auto library = platform::Library::Load(kLibrary, &error);
  ASSERT_TRUE(library) << error;
  EXPECT_TRUE(Mapped(kLibrary));
  ASSERT_TRUE(WaitForLog("thread running"));
  library.reset();
  EXPECT_EQ(Log(), "attach\nthread running\ndetach\nthread stopped\n");
  EXPECT_FALSE(Mapped(kLibrary));
}

// The entry runs once per process: a second load does not attach again, and only the last
// unload detaches.
TEST_F(LibraryTest, SecondLoadSharesTheAttachedLibrary) {
  auto first = platform::Library::Load(kLibrary);
  auto second = platform::Library::Load(kLibrary);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(WaitForLog("thread running"));
  first.reset();
  EXPECT_EQ(Log().find("detach"), std::string::npos);
  EXPECT_TRUE(Mapped(kLibrary));
  second.reset();
  EXPECT_EQ(Log(), "attach\nthread running\ndetach\nthread stopped\n");
  EXPECT_FALSE(Mapped(kLibrary));
}

// A refused attach fails the load, unloads the library and calls no detach.
TEST_F(LibraryTest, RefusedAttachUnloadsAndReportsFailure) {
  setenv("QUIL_TEST_LIBRARY_REFUSE", "1", 1);
  std::string error;
  EXPECT_FALSE(platform::Library::Load(kLibrary, &error));
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
  EXPECT_EQ(Log(), "attach\n");
  EXPECT_FALSE(Mapped(kLibrary));
  // A later load works normally.
  unsetenv("QUIL_TEST_LIBRARY_REFUSE");
  EXPECT_TRUE(platform::Library::Load(kLibrary));
}

TEST_F(LibraryTest, LoadFailuresCarryTheLoaderText) {
  std::string error;
  EXPECT_FALSE(platform::Library::Load((dir_ / "missing.so").string(), &error));
  EXPECT_NE(error.find("missing.so"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  testsupport::WriteFile(dir_ / "garbage.so", "not a library");
  EXPECT_FALSE(platform::Library::Load((dir_ / "garbage.so").string(), &error));
  EXPECT_NE(error.find("garbage.so"), std::string::npos) << error;

  EXPECT_FALSE(platform::Library::Load(QUIL_TEST_LIBRARY_NO_ENTRY, &error));
  EXPECT_NE(error.find("QuilCoreEntry"), std::string::npos) << error;
  EXPECT_FALSE(Mapped(QUIL_TEST_LIBRARY_NO_ENTRY));
}

// A child program the library let go of may end after the library is gone: reaping it must
// not run code of the unloaded library (the process would crash).
TEST_F(LibraryTest, ChildOutlivingUnloadedLibraryIsHarmless) {
  std::string error;
  auto library = platform::Library::Load(QUIL_TEST_LIBRARY_CHILD, &error);
  ASSERT_TRUE(library) << error;
  library.reset();
  EXPECT_FALSE(Mapped(QUIL_TEST_LIBRARY_CHILD));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the child ends meanwhile
}

namespace {

// A shipped file is found beside the program in a build, else under the installed share folder; a
// folder or a missing name is no file.
TEST(ShippedFilePathTest, BuildFolderFirstThenInstalledShareFolder) {
  testsupport::TempDir root;
  const std::filesystem::path bin = root.path() / "usr" / "bin";
  const std::filesystem::path share = root.path() / "usr" / "share" / "quillbeck";
  std::filesystem::create_directories(bin / "help");
  std::filesystem::create_directories(share / "help" / "folder.html");
  testsupport::WriteFile(share / "help" / "index.html", "installed");
  testsupport::WriteFile(share / "help" / "main.html", "installed");
  testsupport::WriteFile(bin / "help" / "main.html", "build");
  const std::string program = bin.string() + "/";

  EXPECT_EQ(platform::ShippedFilePath("help/main.html", program), (bin / "help" / "main.html").string());
  EXPECT_EQ(std::filesystem::weakly_canonical(platform::ShippedFilePath("help/index.html", program)),
            share / "help" / "index.html");
  EXPECT_EQ(platform::ShippedFilePath("help/folder.html", program), "");
  EXPECT_EQ(platform::ShippedFilePath("help/missing.html", program), "");
  EXPECT_EQ(platform::ShippedFilePath("help/index.html", ""), "");
}

}  // namespace
