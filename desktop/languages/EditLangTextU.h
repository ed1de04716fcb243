#pragma once
// The edit dialog of the language editor: the built-in English text above the text being edited.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// Edits one text of a language file; "Save" closes it with the OK result.
class TEditTexfForm : public QDialog {
  Q_OBJECT
 public:
  explicit TEditTexfForm(QWidget* owner);

  // The English reference text and the text to edit (the caret at its start).
  void SetTexts(const QString& english, const QString& text);
  // The text as edited.
  QString Text() const;

 private:
  QPlainTextEdit* Memo2;  // the English reference text, read only
  QPlainTextEdit* Memo1;  // the text being edited
  QPushButton* Button1;   // "Save"
  QPushButton* Button2;   // "Cancel"
};
