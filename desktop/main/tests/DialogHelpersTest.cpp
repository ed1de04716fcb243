// Dialog helpers: the pipe-separated filters of the windows become Qt name filters; the scripted
// responder answers in order and cancels when it runs out.
#include <gtest/gtest.h>

#include "desktop/main/DialogHelpers.h"
#include "desktop/main/testing/ScriptedDialogs.h"

namespace desktop {
namespace {

TEST(DialogHelpersTest, PipeFiltersBecomeNameFilters) {
  EXPECT_EQ(NameFiltersFromPipeFilter("Certificate Files (*.crt)|*.crt|Any file (*.*)|*.*"),
            QStringList({"Certificate Files (*.crt)", "Any file (*)"}));
  EXPECT_EQ(NameFiltersFromPipeFilter("Language files|*.lng;*.xml"), QStringList({"Language files (*.lng *.xml)"}));
  EXPECT_EQ(NameFiltersFromPipeFilter("*.txt"), QStringList({"*.txt"}));
}

TEST(DialogHelpersTest, ScriptedAnswersInOrderThenCancel) {
  testing::ScriptedDialogs dialogs;
  dialogs.messageAnswers = {IDYES};
  dialogs.fileAnswers = {{"/tmp/a.lng"}};
  EXPECT_EQ(TaskMessageBox(nullptr, kProductTitle, "Save?", "Confirm", MB_YESNOCANCEL | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(TaskMessageBox(nullptr, kProductTitle, "Again?", "", MB_YESNO), IDCANCEL);
  ASSERT_EQ(dialogs.messages.size(), 2);
  EXPECT_EQ(dialogs.messages[0].text, "Save?");
  QString name = "old";
  EXPECT_TRUE(ExecuteFileDialog(nullptr, "lng", "Language|*.lng", "/tmp", "Open", name, true, false, true));
  EXPECT_EQ(name, "/tmp/a.lng");
  EXPECT_FALSE(ExecuteFileDialog(nullptr, "lng", "Language|*.lng", "/tmp", "Save", name, false, true, false));
  EXPECT_EQ(name, "/tmp/a.lng");
}

}  // namespace
}  // namespace desktop
