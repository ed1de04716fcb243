// The terminal window, for hearing it as a screen reader does over the accessibility bus
// (desktop/terminal/tests/read-terminal-over-bus.py starts it). As in the program, it is opened
// from a main window once screen readers are listening. No server: the window writes its start-up
// lines, then each line read from standard input is written onto its screen as the window writes
// the session's lines. It prints "ready" once the window is shown.
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>

#include "desktop/terminal/XTermForm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel main(QStringLiteral("Quillbeck"));
  main.show();
  // The bridge to the bus switches itself on once it has reached it.
  QElapsedTimer waited;
  waited.start();
  while (!QAccessible::isActive() && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  desktop::TXFormTerm window(&main);
  window.setWindowTitle(QStringLiteral("Quillbeck - terminal reader check"));
  window.show();
  window.activateWindow();  // a bare virtual display has no window manager to give it the focus
  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
    char buffer[4096];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      input.setEnabled(false);
      window.reject();
      return;
    }
    pending.append(buffer, got);
    for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
      window.Log(QString::fromUtf8(pending.left(end)));
  });
  QObject::connect(&window, &QDialog::finished, &app, &QApplication::quit);
  QTimer::singleShot(0, [] {
    std::puts("ready");
    std::fflush(stdout);
  });
  return app.exec();
}
