/*
 * Carries SIGTERM and SIGHUP from signal context to the Qt event loop through a non-blocking pipe
 * whose two ends are file-wide state. The constructor sets up pipe and notifier before the
 * handlers, and the destructor takes them down in the reverse order, so a handler finds an open
 * pipe.
 */
#include "desktop/main/EndSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

namespace desktop {
namespace {

int pipe_fds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP};

// Saves errno because the signal may land between a failed call and the interrupted code's look at
// it.
extern "C" void WriteSignalToPipe(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], &number, 1);
  errno = saved;
}

}  // namespace

TEndSignals::TEndSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_fds[0] = pipe_fds[1] = -1;
    return;  // without the pipe the signals keep their default: the program ends without the close
  }
  notifier_ = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TEndSignals::ReadPipe);
  struct sigaction action {};
  action.sa_handler = WriteSignalToPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TEndSignals::~TEndSignals() {
  if (pipe_fds[0] < 0) return;
  for (int signal : kSignals) std::signal(signal, SIG_DFL);
  delete notifier_;
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
}

// Drains the pipe; being non-blocking, the read fails once it is empty, which ends the loop.
void TEndSignals::ReadPipe() {
  unsigned char number = 0;
  while (::read(pipe_fds[0], &number, 1) == 1) emit EndRequested(number);
}

}  // namespace desktop
