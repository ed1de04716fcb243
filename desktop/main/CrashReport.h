#pragma once
// Crash reports: a fatal signal, std::terminate, or an exception that reached the event loop adds a
// report with a backtrace to "crash-report.txt" in the user's own data folder (never the folder a
// group shares: a member could plant a link there). Each report starts with what happened and when.
// The next start moves the file aside under its date, so a report is told once, and tells the user
// what happened, when, and where the report is.
#include <QApplication>
#include <QDateTime>
#include <QString>
#include <optional>

namespace desktop {

constexpr const char* kCrashReportName = "crash-report.txt";

// Catches the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and std::terminate.
void InstallCrashReporter();
// The folder the report is written into (the user's own data folder, ending in "/").
void SetCrashReportFolder(const QString& folder);
// Adds a report for an exception that no handler caught; `what` says which.
void WriteExceptionReport(const QString& what);

// What a previous run left in its report (the last report of the file: a run that ended, or the
// last exception it survived).
struct CrashReport {
  QString keptAs;      // where the file was moved: "crash-report-<date and time>.txt"
  bool ended = false;  // the program ended (a fatal signal, std::terminate), or went on
  QString what;        // "SIGSEGV (invalid memory access)", "std::runtime_error: …"
  QDateTime when;      // invalid when the report does not say
};
// The report a previous run left in `folder`, moved aside with platform::MoveAside; nullopt when
// there was none (or it could not be moved).
std::optional<CrashReport> TakeCrashReport(const QString& folder);

// The application object: an exception escaping an event handler or a slot is written as a report
// and the event counts as handled, so the program goes on.
class TReportingApplication : public QApplication {
 public:
  TReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace desktop
