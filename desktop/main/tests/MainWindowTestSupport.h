#pragma once
// The main window on a temporary data folder and runtime folder, with scripted dialogs, a recorder
// for opened addresses and a helper that lets the event loop run until something happened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "desktop/main/MainWindow.h"
#include "desktop/settings/TFTPTune.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "engine/host/tests/HostTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace desktop::testing {

// Lets the event loop run until `done` holds or `timeoutMs` passed; whether it holds.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = testsupport::kEventWaitMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    QApplication::processEvents();
    if (done()) return true;
    QThread::msleep(10);
  }
  QApplication::processEvents();
  return done();
}

// The service's engine as the launcher hosts it: the test helper under the launcher's name, so the
// engine takes the service's presence marker.
inline std::unique_ptr<hosttest::TestProcess> StartServiceEngine(const std::filesystem::path& folder) {
  const std::filesystem::path launcher = folder / "quilsrv";
  std::filesystem::copy_file(QUIL_HOST_TEST_HELPER, launcher, std::filesystem::copy_options::overwrite_existing);
  auto host = std::make_unique<hosttest::TestProcess>(
      std::vector<std::string>{launcher.string(), "load", QUIL_ENGINE_LIBRARY}, (folder / "service.err").string());
  if (host->ReadLineStartingWith("ready") != "ready") return nullptr;
  return host;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(run);
    setenv("QUILLBECK_DATA_DIR", (data.string() + "/").c_str(), 1);
    setenv("QUILLBECK_RUNTIME_DIR", run.c_str(), 1);
    savedOpener = UrlOpener;
    UrlOpener = [this](const QUrl& url) {
      opened.append(url);
      return true;
    };
    // A desktop with a web browser: help pages go to the opener too.
    savedBrowserCheck = WebBrowserCheck;
    WebBrowserCheck = [](const std::function<void(bool)>& answer) { answer(true); };
    // The options dialog closes with Cancel unless a test drives it.
    TMain::OptionsShownHook = [](TFTPTune& dialog) { QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); }); };
  }
  void TearDown() override {
    window.reset();
    UrlOpener = savedOpener;
    WebBrowserCheck = savedBrowserCheck;
    TMain::OptionsShownHook = nullptr;
    unsetenv("QUILLBECK_DATA_DIR");
    unsetenv("QUILLBECK_USER_DATA_DIR");
    unsetenv("QUILLBECK_RUNTIME_DIR");
  }
  TMain& Window() { return Window(TMain::Options()); }
  TMain& Window(TMain::Options options) {
    if (options.engineLibraryPath.isEmpty()) options.engineLibraryPath = QStringLiteral(QUIL_ENGINE_LIBRARY);
    window = std::make_unique<TMain>(options);
    return *window;
  }
  std::string Data(const std::string& name) const { return (data / name).string(); }
  // A start as the program makes it, up to the window shown.
  TMain* StartShown() {
    TMain& main = Window();
    EXPECT_TRUE(main.FormCreate());
    main.show();
    QApplication::processEvents();
    return &main;
  }

  testsupport::TempDir dir{"quilgui"};
  std::filesystem::path data = dir.path() / "data";
  std::filesystem::path run = dir.path() / "run";
  ScriptedDialogs dialogs;
  QList<QUrl> opened;
  std::function<bool(const QUrl&)> savedOpener;
  std::function<void(std::function<void(bool)>)> savedBrowserCheck;
  std::unique_ptr<TMain> window;
};

}  // namespace desktop::testing
