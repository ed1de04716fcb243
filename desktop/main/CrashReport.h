#pragma once
// Crash reports: a fatal signal, std::terminate, or an exception that reached the event loop adds a
// report with a backtrace to "crash-report.txt" in the data folder. The next start moves the file
// aside under its date, so a report is told once, and tells the user where it is.
#include <QApplication>
#include <QString>

namespace desktop {

constexpr const char* kCrashReportName = "crash-report.txt";

// Catches the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and std::terminate.
void InstallCrashReporter();
// The folder the report is written into (the data folder, ending in "/").
void SetCrashReportFolder(const QString& folder);
// Adds a report for an exception that no handler caught; `what` says which.
void WriteExceptionReport(const QString& what);
// The report a previous run left in `folder`, moved to "crash-report-<date and time>.txt": its new
// path; empty when there was none (or it could not be moved).
QString TakeCrashReport(const QString& folder);

// The application object: an exception escaping an event handler or a slot is written as a report
// and the event counts as handled, so the program goes on.
class TReportingApplication : public QApplication {
 public:
  TReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace desktop
