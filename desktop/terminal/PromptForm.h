#pragma once
// TfrmPrompt: the question dialog of keyboard-interactive authentication; one prompt of the
// server, answered in an edit box that hides what is typed when the server asks for no echo.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace desktop {

class TfrmPrompt : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmPrompt(QWidget* parent = nullptr);

  // Shows the dialog modally with `request` as its question; true with `response` filled when the
  // user confirms, false (response unchanged) when he cancels.
  static bool Prompt(const QString& request, bool echo, QString& response);

 private:
  QLabel* lblPrompt = nullptr;
  QLineEdit* edtResponse = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};

}  // namespace desktop
