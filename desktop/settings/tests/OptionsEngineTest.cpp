// The options dialog against a real engine in its own host process: after OK with a language change
// the engine answers command 26 and then 24 (which writes a deleted language file again).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "desktop/settings/Options.h"
#include "desktop/settings/TFTPTune.h"
#include "desktop/shell/testing/Child.h"
#include "engine/host/tests/HostTestSupport.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace desktop {
namespace {

using testing::Child;

// The main window's side of the options, sending its two commands over the command channel.
class EngineLinkedHost : public OptionsHost {
 public:
  explicit EngineLinkedHost(QString data) : data_(std::move(data)) {}
  QWidget* OptionsOwner() override { return &window_; }
  QString DataFolder() const override { return data_; }
  QString TempFolder() const override { return data_; }
  bool ServiceMode() const override { return false; }
  settings::TuneSettings& TuneOptions() override { return options_; }
  platform::zeProxySettings& ActiveProxy() override { return proxy_; }
  QString LanguageName() const override { return language_; }
  void SetLanguageName(const QString& name) override { language_ = name; }
  void SendReloadTuneSettings() override { answered.emplace_back(26, sender_.Send(26)); }
  void SendReloadLanguages() override { answered.emplace_back(24, sender_.Send(24)); }
  void ApplyOptions(const settings::TuneSettings&) override {}
  void LanguageChanged() override {}
  void OptionsShown(TFTPTune& dialog) override {
    QTimer::singleShot(0, &dialog, [&dialog] {
      Child<QComboBox>(dialog, "ComboBox1")->setCurrentText("French");
      QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    });
  }

  std::vector<std::pair<int, bool>> answered;  // command, whether the engine answered it

 private:
  QWidget window_;
  QString data_;
  settings::TuneSettings options_;
  platform::zeProxySettings proxy_;
  QString language_ = "English";
  hosttest::CommandSender sender_;
};

TEST(OptionsEngine, EngineReceivesTuneThenLanguages) {
  testsupport::TempDir dir;
  const std::string data = (dir.path() / "data").string() + "/";
  setenv("QUILLBECK_DATA_DIR", data.c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(dir.path() / "run");
  hosttest::TestProcess engine({QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY},
                               (dir.path() / "host.err").string());
  ASSERT_EQ(engine.ReadLineStartingWith("ready"), "ready") << testsupport::ReadFile(dir.path() / "host.err");
  // The start writes its missing files beside it; Korean.lng is taken away once they are there.
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] { return std::filesystem::exists(data + "settings.xml") && std::filesystem::exists(data + "Korean.lng"); }));
  std::filesystem::remove(data + "Korean.lng");

  {
    EngineLinkedHost host(QString::fromStdString(data));
    EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
    EXPECT_EQ(host.answered, (std::vector<std::pair<int, bool>>{{26, true}, {24, true}}));
    EXPECT_EQ(host.LanguageName(), "French");
  }
  EXPECT_TRUE(std::filesystem::exists(data + "Korean.lng"));
  const auto document = settings::SettingsDocument::Load(data + "settings.xml");
  EXPECT_EQ(document.Find("intlang").Text("lang_file_name"), "French");
  EXPECT_TRUE(document.Find("tune"));
  engine.WriteLine("unload");
  EXPECT_TRUE(engine.ReadLineStartingWith("unloaded"));
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "host.err").find("settings.xml"), std::string::npos)
      << testsupport::ReadFile(dir.path() / "host.err");
  unsetenv("QUILLBECK_DATA_DIR");
  unsetenv("QUILLBECK_RUNTIME_DIR");
}

}  // namespace
}  // namespace desktop
