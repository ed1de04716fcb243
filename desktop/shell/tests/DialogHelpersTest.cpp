// Dialog helpers: the pipe-separated filters of the windows become Qt name filters; the scripted
// responder answers in order and cancels when it runs out; help pages open from the help folder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <filesystem>

#include "desktop/shell/DialogHelpers.h"
#include "desktop/shell/FormTranslation.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace desktop {
namespace {

// Takes what would have gone to the desktop's opener.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void Open(const QUrl& url) { urls << url; }
};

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
  const auto originalCheck = WebBrowserCheck;
  UrlOpener = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  WebBrowserCheck = [](const std::function<void(bool)>& answer) { answer(true); };
  EXPECT_TRUE(OpenHelpPage("::/" + name + "#Crontab"));
  EXPECT_FALSE(OpenHelpPage("missing-page.html"));
  UrlOpener = original;
  WebBrowserCheck = originalCheck;
  page.remove();
  QDir().rmdir(folder);  // only when empty: other tests may keep pages there
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toLocalFile(), folder + "/" + name);
  EXPECT_EQ(opened[0].fragment(), "Crontab");
}

// The pages of the program's own help windows on the screen.
QList<QTextBrowser*> HelpWindows() {
  QList<QTextBrowser*> found;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == "HelpWindow" && widget->isVisible())
      if (auto* page = widget->findChild<QTextBrowser*>()) found << page;
  return found;
}

// A desktop with a browser whose opener fails (no xdg-open): the page shows in the program's own
// help window, titled as the page, at its anchor; the next page reuses that window.
TEST(DialogHelpersTest, HelpPagesShowInTheProgramsOwnWindowWithoutAnOpener) {
  const QString folder = QCoreApplication::applicationDirPath() + "/help";
  const QString first = QStringLiteral("dialog-helpers-own-%1.html").arg(QCoreApplication::applicationPid());
  const QString second = QStringLiteral("dialog-helpers-next-%1.html").arg(QCoreApplication::applicationPid());
  QDir().mkpath(folder);
  for (const auto& [name, title] : {std::pair{first, "Scheduler"}, std::pair{second, "Variables"}}) {
    QFile page(folder + "/" + name);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(QStringLiteral("<html><head><title>%1</title></head><body><p>Top</p><a name=\"Crontab\"></a>"
                              "<p>Crontab lines</p></body></html>")
                   .arg(QLatin1String(title))
                   .toUtf8());
  }
  const auto original = UrlOpener;
  const auto originalCheck = WebBrowserCheck;
  UrlOpener = [](const QUrl&) { return false; };
  WebBrowserCheck = [](const std::function<void(bool)>& answer) { answer(true); };
  EXPECT_TRUE(OpenHelpPage(first + "#Crontab"));
  ASSERT_EQ(HelpWindows().size(), 1);
  QTextBrowser* page = HelpWindows().front();
  QWidget* window = page->window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(page->source().toLocalFile(), folder + "/" + first);
  EXPECT_EQ(page->source().fragment(), "Crontab");
  EXPECT_TRUE(page->toPlainText().contains("Crontab lines"));
  // A window to a screen reader, named by the page's title.
  QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(window);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->role(), QAccessible::Window);
  EXPECT_EQ(seen->text(QAccessible::Name), "Scheduler");
  EXPECT_EQ(window->windowTitle(), "Scheduler");

  EXPECT_TRUE(OpenHelpPage(second));
  EXPECT_EQ(HelpWindows().size(), 1);
  EXPECT_EQ(window->windowTitle(), "Variables");
  EXPECT_FALSE(OpenHelpPage("missing-page.html"));
  window->close();
  UrlOpener = original;
  WebBrowserCheck = originalCheck;
  QFile::remove(folder + "/" + first);
  QFile::remove(folder + "/" + second);
  QDir().rmdir(folder);
}

// F1 in a modal dialog (the explorer, the task editor and every other dialog that has it): the help
// window takes the user's input at once, while the dialog still runs: a click on its link is
// followed. From no dialog (the main window) it opens as a window of its own.
TEST(DialogHelpersTest, HelpFromAModalDialogCanBeUsedAtOnce) {
  const QString folder = QCoreApplication::applicationDirPath() + "/help";
  const QString name = QStringLiteral("dialog-helpers-modal-%1.html").arg(QCoreApplication::applicationPid());
  QDir().mkpath(folder);
  QFile file(folder + "/" + name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "<html><head><title>Modal</title></head><body><p><a href=\"#Down\">Go down</a></p>"
      "<a name=\"Down\"></a><p>Down here</p></body></html>");
  file.close();
  const auto original = UrlOpener;
  const auto originalCheck = WebBrowserCheck;
  UrlOpener = [](const QUrl&) { return false; };
  WebBrowserCheck = [](const std::function<void(bool)>& answer) { answer(true); };

  for (const bool fromDialog : {true, false}) {
    SCOPED_TRACE(fromDialog ? "from a modal dialog" : "from no dialog");
    QDialog dialog;
    AddHelpKey(&dialog, name);
    bool followed = false;
    const auto useHelp = [&] {
      struct EndsTheDialog {
        QDialog& dialog;
        ~EndsTheDialog() { dialog.reject(); }
      } ends{dialog};  // also when a check fails on the way
      dialog.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
      QTest::keyClick(&dialog, Qt::Key_F1);
      ASSERT_EQ(HelpWindows().size(), 1);
      QTextBrowser* page = HelpWindows().front();
      QWidget* window = page->window();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      // A click as the window system delivers it: a window a modal dialog blocks never gets it.
      QTextCursor link = page->document()->find("Go down");
      link.setPosition(link.selectionStart() + 2);
      const QPoint at = page->viewport()->mapTo(window, page->cursorRect(link).center());
      QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
      followed = QTest::qWaitFor([&] { return page->source().fragment() == "Down"; }, testsupport::kEventWaitMs);
      window->close();
    };
    if (fromDialog) {
      QTimer::singleShot(0, &dialog, useHelp);
      dialog.exec();
    } else {
      dialog.show();
      useHelp();
    }
    EXPECT_TRUE(followed);
  }
  UrlOpener = original;
  WebBrowserCheck = originalCheck;
  QFile::remove(folder + "/" + name);
  QDir().rmdir(folder);
}

// Help goes to the desktop only when its application for web pages (xdg-mime, a stand-in here) is a
// desktop entry of the WebBrowser category whose program is installed (the first word of its Exec,
// quoted or not, found as a path or on PATH, as xdg-open starts it). A text editor or a terminal there,
// a browser whose program is gone or not executable (xdg-open would fail to start it), an entry no application
// folder holds, a failing, hanging or missing xdg-mime: the program's own window shows the page,
// and nothing is handed to the desktop.
TEST(DialogHelpersTest, HelpGoesToTheDesktopOnlyWhenItHasAWebBrowser) {
  testsupport::TempDir dir;
  const std::filesystem::path apps = dir / "home/applications";
  testsupport::WriteFile(dir / "bin/xdg-mime",
                         "#!/bin/sh\n[ \"$*\" = \"query default text/html\" ] || exit 1\n"
                         "case \"$XDG_MIME_STAND_IN\" in\n  fail) exit 3 ;;\n  hang) exec /bin/sleep 60 ;;\n"
                         "  *) echo \"$XDG_MIME_STAND_IN\" ;;\nesac\n");
  std::filesystem::permissions(dir / "bin/xdg-mime", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir / "empty");
  for (const auto& program : {dir / "bin/browser", dir / "opt/web browser/run"}) {
    testsupport::WriteFile(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  const std::string browser = "[Desktop Entry]\nType=Application\nName=Browser\nCategories=Network;WebBrowser;\n";
  testsupport::WriteFile(apps / "browser.desktop", browser + "Exec=browser %u\n");
  testsupport::WriteFile(apps / "quoted.desktop",
                         browser + "Exec=\"" + (dir / "opt/web browser/run").string() + "\" %u\n");
  testsupport::WriteFile(apps / "removed.desktop", browser + "Exec=/nonexistent/browser %u\n");
  testsupport::WriteFile(apps / "not-a-program.desktop", browser + "Exec=\"" + (dir / "opt").string() + "\" %u\n");
  testsupport::WriteFile(apps / "no-exec.desktop", browser);
  testsupport::WriteFile(dir / "opt/not-executable", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "opt/not-executable",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  testsupport::WriteFile(apps / "not-executable.desktop",
                         browser + "Exec=" + (dir / "opt/not-executable").string() + " %u\n");
  testsupport::WriteFile(
      apps / "editor.desktop",
      "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\nCategories=Utility;TextEditor;\n"
      "[Desktop Action browse]\nCategories=WebBrowser;\n");
  testsupport::WriteFile(
      apps / "terminal.desktop",
      "[Desktop Entry]\nType=Application\nName=Terminal\nExec=xterm\nCategories=System;TerminalEmulator;\n");
  const QString folder = QCoreApplication::applicationDirPath() + "/help";
  const QString page = QStringLiteral("dialog-helpers-desktop-%1.html").arg(QCoreApplication::applicationPid());
  QDir().mkpath(folder);
  testsupport::WriteFile((folder + "/" + page).toStdString(), "<html><head><title>Tasks</title></head></html>");
  const QByteArray path = qgetenv("PATH");
  qputenv("XDG_DATA_HOME", (dir / "home").c_str());
  qputenv("XDG_DATA_DIRS", (dir / "empty").c_str());
  QList<QUrl> opened;
  const auto original = UrlOpener;
  UrlOpener = [&](const QUrl& url) {
    opened << url;
    return true;
  };
  struct Case {
    const char* answer;  // what the stand-in xdg-mime says or does
    bool hasXdgMime;
    bool toDesktop;
  };
  const Case cases[] = {
      {"browser.desktop", true, true},
      {"quoted.desktop", true, true},
      {"editor.desktop", true, false},
      {"terminal.desktop", true, false},
      {"removed.desktop", true, false},
      {"not-a-program.desktop", true, false},
      {"no-exec.desktop", true, false},
      {"not-executable.desktop", true, false},
      {"gone.desktop", true, false},
      {"fail", true, false},
      {"hang", true, false},
      {"browser.desktop", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.hasXdgMime ? "" : " without xdg-mime"));
    opened.clear();
    qputenv("XDG_MIME_STAND_IN", c.answer);
    qputenv("PATH", (dir / (c.hasXdgMime ? "bin" : "empty")).c_str());
    EXPECT_TRUE(OpenHelpPage(page));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !opened.isEmpty() || !HelpWindows().isEmpty(); }, testsupport::kEventWaitMs));
    QTest::qWait(100);  // nothing else follows
    if (c.toDesktop) {
      ASSERT_EQ(opened.size(), 1);
      EXPECT_EQ(opened[0].toLocalFile(), folder + "/" + page);
      EXPECT_TRUE(HelpWindows().isEmpty());
    } else {
      EXPECT_TRUE(opened.isEmpty());
      ASSERT_EQ(HelpWindows().size(), 1);
      EXPECT_EQ(HelpWindows().front()->source().toLocalFile(), folder + "/" + page);
      HelpWindows().front()->window()->close();
    }
  }
  qputenv("PATH", path);
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_DATA_DIRS");
  qunsetenv("XDG_MIME_STAND_IN");
  UrlOpener = original;
  QFile::remove(folder + "/" + page);
  QDir().rmdir(folder);
}

// A name from outside holding a link, in the real message box (its text and its detail): shown as
// it is, as plain text; a click on it hands nothing to the desktop's opener.
TEST(DialogHelpersTest, MessageBoxShowsMarkupAsText) {
  const QString name = QStringLiteral("<a href=\"file:///tmp/a.desktop\">open open open open open open</a>");
  UrlRecorder recorder;
  for (const char* scheme : {"file", "http", "https"}) QDesktopServices::setUrlHandler(scheme, &recorder, "Open");
  QStringList shown;
  QList<Qt::TextFormat> formats;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (!label->text().contains(QLatin1String("<a "))) continue;
      shown << label->text();
      formats << label->textFormat();
      for (int x = 2; x < label->width(); x += 6)
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, label->height() / 2));
    }
    box->done(QMessageBox::Ok);
  });
  EXPECT_EQ(TaskMessageBox(nullptr, kProductTitle, name, name, MB_OK | MB_ICONERROR), IDOK);
  for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
  EXPECT_EQ(shown, QStringList({name, name}));
  EXPECT_EQ(formats, QList<Qt::TextFormat>({Qt::PlainText, Qt::PlainText}));
  EXPECT_TRUE(recorder.urls.isEmpty()) << recorder.urls.value(0).toString().toStdString();
}

// A message box's standard buttons speak the interface language, as the rest of the box does;
// going back to English leaves no button in the language before.
TEST(DialogHelpersTest, MessageBoxButtonsSpeakTheInterfaceLanguage) {
  struct Case {
    const char* language_file;
    const char* retry;
    const char* cancel;
  };
  const Case cases[] = {
      {"Deutsch.lng", "Wiederholen", "Abbrechen"},
      {"French.lng", "Réessayer", "Annuler"},
      {"English.lng", "Retry", "Cancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language_file);
    UseToolkitTexts(QStringLiteral("/data/") + QString::fromUtf8(c.language_file));
    const auto box =
        MakeMessageBox(nullptr, MessageBoxRequest{kProductTitle, QStringLiteral("text"), {}, MB_RETRYCANCEL});
    EXPECT_EQ(box->button(QMessageBox::Retry)->text().remove(QLatin1Char('&')).toStdString(), c.retry);
    EXPECT_EQ(box->button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')).toStdString(), c.cancel);
  }
}

// The one rule for the default application, over names and contents: documents open; programs,
// scripts, launchers, installers, packages and links to addresses never do, whatever their content.
TEST(DialogHelpersTest, DefaultApplicationOpensDocumentsOnly) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("open-rule-" + std::to_string(QCoreApplication::applicationPid()));
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    std::string content;
    bool opens;
  } cases[] = {
      {"notes.txt", "plain words\n", true},
      {"report.pdf", "%PDF-1.4\n", true},
      {"photo.png", std::string("\x89PNG\r\n\x1a\n", 8), true},
      {"data.csv", "a,b\n1,2\n", true},
      {"archive.zip", std::string("PK\x03\x04", 4), true},
      {"page.html", "<html><body>x</body></html>\n", true},
      {"README", "just text\n", true},
      {"empty.txt", "", true},
      {"app.jnlp", "<?xml version=\"1.0\"?><jnlp/>\n", false},
      {"repo.flatpakref", "[Flatpak Ref]\nUrl=https://example.invalid/\n", false},
      {"tool.deb", "!<arch>\n", false},
      {"site.url", "[InternetShortcut]\nURL=file:///bin/sh\n", false},
      {"gui.tcl", "puts hi\n", false},
      {"launcher.desktop", "[Desktop Entry]\nExec=sh\n", false},
      {"Launcher.DESKTOP", "[Desktop Entry]\nExec=sh\n", false},
      {"run.sh", "echo hi\n", false},
      {"tool.py", "print(1)\n", false},
      {"setup.exe", "MZ", false},
      {"app.jar", std::string("PK\x03\x04", 4), false},
      {"pkg.rpm", std::string("\xed\xab\xee\xdb", 4), false},
      {"script", "#!/bin/sh\necho hi\n", false},
      {"notes-launcher.txt", "[Desktop Entry]\nExec=sh\n", false},  // a launcher by content
      {"program.txt",
       std::string("\x7f"
                   "ELF\x02\x01\x01",
                   7),
       false},                                                  // a program by content
      {"blob", std::string("\x01\x02\x03\xff\xfe", 5), false},  // nobody knows what it is
  };
  for (const auto& c : cases) {
    QFile file(QString::fromStdString((dir / c.name).string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content.data(), static_cast<qint64>(c.content.size()));
    file.close();
    EXPECT_EQ(MayOpenWithDefaultApplication(QFileInfo(file.fileName())), c.opens) << c.name;
  }
  // Execute bits and links: a document with an execute bit does not open, a link to a launcher
  // named like a document does not either.
  std::filesystem::permissions(dir / "notes.txt", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(MayOpenWithDefaultApplication(QFileInfo(QString::fromStdString((dir / "notes.txt").string()))));
  std::filesystem::create_symlink(dir / "launcher.desktop", dir / "shortcut.txt");
  EXPECT_FALSE(MayOpenWithDefaultApplication(QFileInfo(QString::fromStdString((dir / "shortcut.txt").string()))));
  EXPECT_FALSE(MayOpenWithDefaultApplication(QFileInfo(QString::fromStdString(dir.string()))));  // a folder
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace desktop

#include "DialogHelpersTest.moc"
