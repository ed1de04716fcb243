#include "desktop/main/ProgramRun.h"

#include <QApplication>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <cstdio>

#include "desktop/languages/LangEditU.h"
#include "desktop/main/EndSignals.h"
#include "desktop/main/InstanceGate.h"
#include "desktop/main/MainWindow.h"

namespace desktop {
namespace {

// The platform's request to quit (the session manager's, for one) would close the windows one by
// one, and any window that asks a question could refuse it; the program's own close runs instead.
class QuitRequestFilter : public QObject {
 public:
  QuitRequestFilter(QObject* parent, std::function<void()> close) : QObject(parent), close_(std::move(close)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      close_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> close_;
};

}  // namespace

int RunMainProgram(QApplication& app, const std::function<void(TMain&)>& started) {
  TInstanceGate gate;
  if (!gate.TakeSession()) {
    HandOver(QStringLiteral("raise"));
    return 0;
  }
  gate.Listen();
  QApplication::setQuitOnLastWindowClosed(false);  // the window may live in the tray
  TMain main;
  TEndSignals endSignals;
  QObject::connect(&gate, &TInstanceGate::MessageReceived, &main, &TMain::HandOverMessage);
  // Every close ends the program: exit() ends the event loops of open modal windows too, and a
  // window opened after it returns at once, so no window keeps a closing program alive.
  // A close before the program's own event loop runs (a box at the start was open) ends the start.
  bool ended = false;
  QObject::connect(&main, &TMain::ApplicationEndRequested, &app, [&ended] {
    ended = true;
    QCoreApplication::exit(0);
  });
  // The end of the session: the close runs as any other close, also with `noclose` on.
  auto endSession = [&main] {
    main.HandOverMessage(QStringLiteral("session-ending"));
    main.FormClose();
  };
  QObject::connect(&endSignals, &TEndSignals::EndRequested, &main, endSession);
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &main,
                   [&main](QSessionManager&) { main.HandOverMessage(QStringLiteral("session-ending")); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &main, endSession);
  app.installEventFilter(new QuitRequestFilter(&main, endSession));
  if (!main.FormCreate() || ended) return 0;
  main.ShowAtStart();
  if (started) started(main);
  if (!ended) app.exec();
  return 0;
}

int RunLanguageEditorProgram(int argc, char** argv, std::function<void(QWidget* owner)> showAboutBox,
                             const std::function<void(TLangEdit&)>& started) {
  return languages::RunLanguageEditor(argc, argv, std::move(showAboutBox), [&started](TLangEdit& editor) {
    auto* endSignals = new TEndSignals(&editor);
    QObject::connect(endSignals, &TEndSignals::EndRequested, &editor, [&editor] {
      std::string error;
      const QString kept = editor.KeepEdits(&error);
      if (!kept.isEmpty())
        std::fprintf(stderr, "Unsaved language edits were written to %s\n", kept.toLocal8Bit().constData());
      else if (!error.empty())
        std::fprintf(stderr, "Unsaved language edits could not be kept: %s\n", error.c_str());
      QCoreApplication::exit(0);  // ends the loops of open dialogs too
    });
    if (started) started(editor);
  });
}

}  // namespace desktop
