#include "desktop/main/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "QuilVersion.h"

namespace desktop {
namespace {

// Everything the signal handler needs is prepared beforehand: it may only call async-signal-safe
// functions (open, write, close, backtrace_symbols_fd).
char report_path[4096] = {};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
alignas(16) char alternate_stack[64 * 1024];  // a stack overflow still gets its report

void WriteText(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

int OpenReport() {
  if (report_path[0] == '\0') return -1;
  return ::open(report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void WriteBacktrace(int fd) {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  WriteText(fd, "Backtrace:\n");
  ::backtrace_symbols_fd(frames, count, fd);
  WriteText(fd, "\n");
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "a fatal signal";
  }
}

extern "C" void ReportFatalSignal(int signal) {
  const int fd = OpenReport();
  if (fd >= 0) {
    WriteText(fd, "Quillbeck " QUIL_VERSION_STRING " ended by ");
    WriteText(fd, SignalName(signal));
    WriteText(fd, "\n");
    WriteBacktrace(fd);
    ::close(fd);
  }
  // The default action ends the process as the signal would have (and leaves a core where allowed).
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void WriteReport(const QString& heading) {
  const int fd = OpenReport();
  if (fd < 0) return;
  const QByteArray line = "Quillbeck " QUIL_VERSION_STRING " " + heading.toUtf8() + "\n";
  WriteText(fd, line.constData());
  WriteBacktrace(fd);
  ::close(fd);
}

QString CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(error).name()), QString::fromUtf8(error.what()));
  } catch (...) {
    return QStringLiteral("an exception of unknown type");
  }
}

void ReportTerminate() {
  QString what = QStringLiteral("ended by std::terminate");
  if (std::current_exception()) what += QStringLiteral(" with ") + CurrentExceptionText();
  WriteReport(what);
  // The abort that follows must not add a second report of the same end.
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void InstallCrashReporter() {
  void* warm[1];
  ::backtrace(warm, 1);  // loads the unwinder now: the handler must not load it
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = ReportFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
  std::set_terminate(ReportTerminate);
}

void SetCrashReportFolder(const QString& folder) {
  const QByteArray path = QFile::encodeName(folder + QLatin1String(kCrashReportName));
  if (path.size() >= static_cast<qsizetype>(sizeof report_path)) return;
  std::memcpy(report_path, path.constData(), static_cast<size_t>(path.size()) + 1);
}

void WriteExceptionReport(const QString& what) { WriteReport(QStringLiteral("caught ") + what); }

QString TakeCrashReport(const QString& folder) {
  const QString report = folder + QLatin1String(kCrashReportName);
  if (!QFileInfo::exists(report)) return {};
  const QString stamp = QFileInfo(report).lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString kept = folder + QStringLiteral("crash-report-%1.txt").arg(stamp);
  for (int n = 2; QFileInfo::exists(kept); ++n)
    kept = folder + QStringLiteral("crash-report-%1-%2.txt").arg(stamp).arg(n);
  return QFile::rename(report, kept) ? kept : QString();
}

bool TReportingApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    WriteExceptionReport(CurrentExceptionText());
    return true;
  }
}

}  // namespace desktop
