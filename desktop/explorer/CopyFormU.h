#pragma once
// TCopyForm: the progress dialog of one in-process transfer run: the direction in its caption, the
// source and target of the file in hand, its percent, Cancel, and the run's log lines newest first.
// It stays on top and has no close box; a run that failed leaves it open on its log.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace desktop {

class TCopyForm : public QDialog {
  Q_OBJECT
 public:
  explicit TCopyForm(QWidget* owner = nullptr);

  void SetUpload(bool upload);
  void AddLogLine(const QString& line);
  void TransferStarting(const QString& source, const QString& target);
  void SetProgress(int percent);
  // The run is over: the dialog goes, or with `failed` stays (Button1 then closes it).
  void RunEnded(bool failed);
  bool Ended() const { return ended_; }

 signals:
  void CancelRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QProgressBar* Animate1;        // busy while a file moves
  QLabel* Label1;                // "From:"
  QLabel* Label2;                // "To:"
  QLabel* Label3;                // the file's source
  QLabel* Label4;                // the file's target
  QProgressBar* zeProgressBar1;  // percent of the file in hand
  QPushButton* Button1;          // Cancel; Close once a failed run has ended
  QPlainTextEdit* RichEdit1;     // the run's log, newest line on top

  bool ended_ = false;
};

}  // namespace desktop
