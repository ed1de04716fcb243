// Dialog helpers: the pipe-separated filters of the windows become Qt name filters; the scripted
// responder answers in order and cancels when it runs out; help pages open from the help folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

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

// A page with an anchor opens as a local file URL with its fragment; a missing page is not opened.
TEST(DialogHelpersTest, HelpPagesOpenFromTheHelpFolder) {
  const QString folder = QCoreApplication::applicationDirPath() + "/help";
  const QString name = QStringLiteral("dialog-helpers-test-%1.html").arg(QCoreApplication::applicationPid());
  QDir().mkpath(folder);
  QFile page(folder + "/" + name);
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  QList<QUrl> opened;
  const auto original = UrlOpener;
  UrlOpener = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  EXPECT_TRUE(OpenHelpPage("::/" + name + "#Crontab"));
  EXPECT_FALSE(OpenHelpPage("missing-page.html"));
  UrlOpener = original;
  page.remove();
  QDir().rmdir(folder);  // only when empty: other tests may keep pages there
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toLocalFile(), folder + "/" + name);
  EXPECT_EQ(opened[0].fragment(), "Crontab");
}

}  // namespace
}  // namespace desktop
