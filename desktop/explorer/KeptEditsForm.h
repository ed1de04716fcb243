#pragma once
// TKeptEditsForm: the copies of edits whose changes did not reach the server, listed at the start
// of the program: Retry uploads the chosen one to where it came from, Remove deletes it (after a
// question). It closes by itself once the list is empty.
#include <QDialog>
#include <QList>

#include "desktop/explorer/EditTexts.h"
#include "desktop/explorer/KeptEdits.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace desktop {

class TKeptEditsForm : public QDialog {
  Q_OBJECT
 public:
  // `languageFile`: the "fileeditor" texts (EditTextRows); empty: the designed English texts.
  TKeptEditsForm(QList<KeptEdit> kept, const QString& languageFile, QWidget* owner = nullptr);
  const QList<KeptEdit>& Kept() const { return kept_; }

 signals:
  // Upload `kept` to where it came from; the form no longer lists it.
  void RetryRequested(const desktop::KeptEdit& kept);

 private:
  void Retry();
  void Remove();
  void Drop(int row);

  QList<KeptEdit> kept_;
  EditTexts texts_;
  QLabel* Label1;
  QListWidget* ListBox1;
  QPushButton* Button1;  // Retry
  QPushButton* Button2;  // Remove
  QPushButton* Button3;  // Close
};

}  // namespace desktop
