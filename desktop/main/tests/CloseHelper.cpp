// The desktop program with one window opened before it is closed, for the close tests:
//   desktop_close_helper <window> <close>
//   window: none | editor (the task editor with a change) | fileeditor (the file editor with a
//           change) | transfer (the explorer with a transfer's progress dialog) | langedit (the
//           language editor alone, "-langedit", with an edit of the data folder's Deutsch.lng not
//           saved; its close is a signal) | edit (an edit of /notes.txt in the built-in editor, with
//           a change not saved) | editprogram (the same edit in the program $QUIL_TEST_EDITOR)
//   close:  signal (the test sends one) | tray (the tray menu's Close) | quit (the platform's quit
//           request) | throw (an exception escapes a slot, then the tray's Close) | crash (SIGSEGV)
// Prints "ready" once the window is open, and "closed unloaded" (or "closed loaded") when the close
// ran, by whether the engine library was let go.
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include "desktop/editor/AddEdit.h"
#include "desktop/explorer/CopyFormU.h"
#include "desktop/explorer/EditRoundTrip.h"
#include "desktop/explorer/FTPUnit.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/languages/EditLangTextU.h"
#include "desktop/languages/LangEditU.h"
#include "desktop/main/CrashReport.h"
#include "desktop/main/MainWindow.h"
#include "desktop/main/ProgramRun.h"
#include "desktop/shell/DialogHelpers.h"
#include "desktop/tasks/TaskList.h"

namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

template <typename Window>
Window* Shown() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<Window*>(window); found && found->isVisible()) return found;
  return nullptr;
}

// Answers the language editor's Open dialog with the data folder's Deutsch.lng.
class OpenGerman final : public desktop::DialogResponder {
 public:
  int MessageBox(QWidget*, const desktop::MessageBoxRequest&) override { return desktop::IDCANCEL; }
  bool FileDialog(QWidget*, const desktop::FileDialogRequest&, QStringList& chosen) override {
    chosen = {qEnvironmentVariable("QUILLBECK_DATA_DIR") + QStringLiteral("/Deutsch.lng")};
    return true;
  }
  bool FolderDialog(QWidget*, const QString&, QString&) override { return false; }
  bool FontDialog(QWidget*, QFont&) override { return false; }
  bool ColorDialog(QWidget*, QColor&) override { return false; }
};

// The language editor with the first text of Deutsch.lng changed to "changed text", not saved.
int RunLanguageEditorWithAnEdit(int argc, char** argv) {
  static OpenGerman responder;
  desktop::SetDialogResponder(&responder);
  return desktop::RunLanguageEditorProgram(argc, argv, {}, [](TLangEdit& editor) {
    QTimer::singleShot(0, &editor, [&editor] {
      editor.OpenDocument();
      auto* list = editor.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
      list->setCurrentItem(list->topLevelItem(2));  // the first text of the first window
      QTimer::singleShot(0, &editor, [] {
        auto* dialog = qobject_cast<TEditTexfForm*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->setPlainText(QStringLiteral("changed text"));
        dialog->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
      });
      editor.Translate();
      Say(editor.IsModified() ? "ready" : "not changed");
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  desktop::InstallCrashReporter();
  if (argc >= 2 && QLatin1String(argv[1]) == QLatin1String("langedit")) return RunLanguageEditorWithAnEdit(argc, argv);
  desktop::TReportingApplication app(argc, argv);
  if (argc < 3) return 2;
  const QString window = QString::fromLatin1(argv[1]);
  const QString close = QString::fromLatin1(argv[2]);
  return desktop::RunMainProgram(app, [&](desktop::TMain& main) {
    QObject::connect(&main, &desktop::TMain::ApplicationEndRequested, &main,
                     [&main] { Say(main.EngineLoadedHere() ? "closed loaded" : "closed unloaded"); });
    auto closeNow = [&main, close] {
      if (close == QLatin1String("tray")) main.Action("N9")->trigger();
      if (close == QLatin1String("quit")) QCoreApplication::quit();
      if (close == QLatin1String("crash")) std::raise(SIGSEGV);
      if (close == QLatin1String("throw")) {
        QTimer::singleShot(0, &main, [&main] { main.Action("N9")->trigger(); });
        throw std::runtime_error("thrown by a slot");
      }
    };
    // Each window is opened from the event loop (the modal ones run their own loop); a poll says
    // "ready" once it is up and changed, then closes as asked.
    auto* poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll, window, closeNow] {
      if (window == QLatin1String("editor")) {
        auto* editor = Shown<desktop::editor::TAddEdit>();
        if (!editor) return;
        auto* host = editor->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        host->setText(host->text() + QStringLiteral("-changed"));
      } else if (window == QLatin1String("edit")) {
        if (!Shown<desktop::TFileEditor>()) return;
      } else if (window == QLatin1String("transfer")) {
        auto* explorer = Shown<desktop::explorer::TFTPExplorer>();
        if (!explorer) return;
        auto* progress = new desktop::TCopyForm(explorer);  // a transfer that has not ended
        progress->show();
      }
      poll->stop();
      Say("ready");
      QTimer::singleShot(0, &main, closeNow);
    });
    poll->start(50);
    QTimer::singleShot(0, &main, [&main, window] {
      if (window == QLatin1String("editor")) {
        main.Tasks().Commands().editProfile->trigger();
      } else if (window == QLatin1String("fileeditor")) {
        // An edit's local copy (written by the test) with changes not saved yet.
        auto* editor = new desktop::TFileEditor(&main);
        editor->SetFiles(QStringLiteral("/notes.txt"),
                         qEnvironmentVariable("QUILLBECK_DATA_DIR") + QStringLiteral("/edit-copy.txt"));
        editor->LoadFile();
        editor->show();
        // Typed over, as a user would.
        auto* memo = editor->findChild<QsciScintilla*>(QStringLiteral("SE1"));
        memo->selectAll();
        memo->replaceSelectedText(QStringLiteral("changed text"));
      } else if (window.startsWith(QLatin1String("edit"))) {
        // An edit as the explorer starts it, of a copy in its own folder.
        std::shared_ptr<desktop::EditFolder> folder = desktop::EditFolder::Create(desktop::DefaultEditsFolder());
        const QString copy = folder->path() + QStringLiteral("/notes.txt");
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly) || file.write("original text") < 0) return;
        file.close();
        desktop::EditContext context;
        context.options.UseDefaultEditor = window == QLatin1String("editprogram");
        context.options.UseSpecialEditor = true;
        context.options.SpecialEditorFiles = "txt";
        context.options.SpecialEditorPath = qEnvironmentVariable("QUIL_TEST_EDITOR").toStdString();
        context.owner = &main;
        context.server.server_ip = "127.0.0.1";
        context.server.server_user_name = "someone";
        auto* session = new desktop::EditSession(context, QStringLiteral("/notes.txt"), copy, folder);
        session->setParent(&main);
        if (!session->Open()) return;
        if (desktop::TFileEditor* editor = session->Editor()) {
          auto* memo = editor->findChild<QsciScintilla*>(QStringLiteral("SE1"));
          memo->selectAll();
          memo->replaceSelectedText(QStringLiteral("changed text"));
        }
      } else if (window == QLatin1String("transfer")) {
        const profiles::CustomFtpServer row = main.Tasks().Profile(0);
        main.OpenExplorerFor(
            &main, nullptr, [row](profiles::CustomFtpServer& profile) { profile = row; }, false, nullptr);
      }
    });
  });
}
