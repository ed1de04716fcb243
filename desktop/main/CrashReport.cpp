#include "desktop/main/CrashReport.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>

#include "QuilVersion.h"
#include "platform/AtomicFile.h"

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

// Appends to the report, never through a link or into anything but a regular file of ours.
int OpenReport() {
  if (report_path[0] == '\0') return -1;
  const int fd =
      ::open(report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// "Time: YYYY-MM-DD HH:MM:SS UTC", from the clock by arithmetic alone (gmtime is not
// async-signal-safe).
void WriteTime(int fd) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long seconds = now.tv_sec;
  long long days = seconds / 86400;
  const int daySeconds = static_cast<int>(seconds % 86400);
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  days += 719468;
  const long long era = days / 146097;
  const int dayOfEra = static_cast<int>(days - era * 146097);
  const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[] = "Time: 0000-00-00 00:00:00 UTC\n";
  auto put = [&text](int at, long long value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(6, year, 4);
  put(11, month, 2);
  put(14, day, 2);
  put(17, daySeconds / 3600, 2);
  put(20, daySeconds / 60 % 60, 2);
  put(23, daySeconds % 60, 2);
  WriteText(fd, text);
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
    WriteTime(fd);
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
  WriteTime(fd);
  WriteBacktrace(fd);
  ::close(fd);
}

QString CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    // The type as it is written in code ("std::runtime_error"), not its mangled name.
    int status = -1;
    char* readable = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    const QString type = QString::fromLatin1(status == 0 && readable ? readable : typeid(error).name());
    std::free(readable);
    return QStringLiteral("%1: %2").arg(type, QString::fromUtf8(error.what()));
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

std::optional<CrashReport> TakeCrashReport(const QString& folder) {
  const QString report = folder + QLatin1String(kCrashReportName);
  const QFileInfo file(report);
  if (!file.exists() && !file.isSymLink()) return std::nullopt;
  // Read before it is moved: a link or anything but a regular file is not read (and still moved
  // aside, so that it is not met again).
  const std::optional<std::string> text = platform::ReadWholeFile(report.toStdString(), nullptr, std::size_t{1} << 20);
  const QString stamp = file.lastModified().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  CrashReport taken;
  taken.keptAs = QString::fromStdString(
      platform::MoveAside(report.toStdString(), QStringLiteral("crash-report-%1").arg(stamp).toStdString(), ".txt"));
  if (taken.keptAs.isEmpty()) return std::nullopt;
  taken.when = file.lastModified();
  // Each report opens with "Quillbeck <version> ended by …" or "… caught …", then its time.
  static const QRegularExpression heading(QStringLiteral("^Quillbeck \\S+ (ended by|caught) (.*)$"),
                                          QRegularExpression::MultilineOption);
  static const QRegularExpression time(QStringLiteral("^Time: (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) UTC$"),
                                       QRegularExpression::MultilineOption);
  const QString content = text ? QString::fromUtf8(*text) : QString();
  QRegularExpressionMatch last;
  for (auto it = heading.globalMatch(content); it.hasNext();) last = it.next();
  if (last.hasMatch()) {
    taken.ended = last.captured(1) == QLatin1String("ended by");
    taken.what = last.captured(2).trimmed();
    const QRegularExpressionMatch at = time.match(content, last.capturedEnd());
    if (at.hasMatch() && content.mid(last.capturedEnd(), at.capturedStart() - last.capturedEnd()).trimmed().isEmpty()) {
      const QDateTime written = QDateTime::fromString(at.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      if (written.isValid()) taken.when = QDateTime(written.date(), written.time(), Qt::UTC).toLocalTime();
    }
  } else {
    taken.ended = true;  // a report without a heading is one the program did not survive
  }
  return taken;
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
