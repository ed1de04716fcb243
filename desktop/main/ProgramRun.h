#pragma once
// The desktop program's normal start: one main window per user session (a second start hands
// "raise" to the first and ends), the close wired to end the program whatever windows are open,
// and the session's or the system's request to end (SIGTERM, SIGHUP, the session manager) run as
// a close.
#include <functional>

class QApplication;
class QWidget;
class TLangEdit;

namespace desktop {

class TMain;

// Runs the program on `app` until it is closed; the process's exit code. `started`, when given, is
// called once the window is up (the close tests open windows from there).
int RunMainProgram(QApplication& app, const std::function<void(TMain&)>& started = {});

// The language editor alone ("-langedit"). SIGTERM and SIGHUP end it as they end the main program:
// nothing is asked, unsaved edits are kept (TLangEdit::KeepEdits), the exit code is 0. `started`
// as for RunMainProgram.
int RunLanguageEditorProgram(int argc, char** argv, std::function<void(QWidget* owner)> showAboutBox,
                             const std::function<void(TLangEdit&)>& started = {});

}  // namespace desktop
