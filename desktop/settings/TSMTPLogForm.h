#pragma once
// TSMTPLogForm: the window of the options dialog's "Test" button. It runs the e-mail account test
// on a worker thread once, when first shown, and shows every line in a coloured read-only log;
// closing the window breaks a test in progress off.
#include <QDialog>
#include <memory>
#include <string>
#include <thread>

#include "desktop/settings/SmtpTest.h"

class QPlainTextEdit;

namespace net {
class AbortSignal;
}

namespace desktop {

class TSMTPLogForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSMTPLogForm(QWidget* owner);
  ~TSMTPLogForm() override;

  // The account to test, and extra trust anchors next to the system store (tests); set before the
  // window is shown.
  void SetAccount(const net::MailAccount& account, std::string extraCaFile = {}) {
    settings = account;
    caFile = std::move(extraCaFile);
  }

  // Appends `text` as a line, coloured by what it holds; an empty text adds nothing.
  void AddLogLine(const QString& text);
  // True while the test runs.
  bool running() const { return running_; }

 signals:
  void TestFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void RunSmtpTest();
  void Stop();

  net::MailAccount settings;
  std::string caFile;
  QPlainTextEdit* SynEdit1 = nullptr;

  std::unique_ptr<net::AbortSignal> abort_;
  std::jthread worker_;
  bool started_ = false;
  bool running_ = false;
};

}  // namespace desktop
