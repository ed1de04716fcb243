#pragma once
// TKeptEditsForm: the copies of edits whose changes did not reach the server, listed at the start
// of the program: Retry uploads the chosen one to where it came from, Remove deletes it (after a
// question). A copy's row stays until its upload reached the server, showing how the last try
// went. It closes by itself once the list is empty.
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
  // The upload of the copy in `folder` is over: a copy that reached the server leaves the list;
  // one that did not stays, with `why`.
  void RetryEnded(const QString& folder, bool uploaded, const QString& why);

 signals:
  // Upload `kept` to where it came from; RetryEnded tells how it went.
  void RetryRequested(const desktop::KeptEdit& kept);

 private:
  void Retry();
  void Remove();
  void Drop(int row);
  // Shows the row's copy with `state` under it (none: no line).
  void ShowRow(int row, const QString& state);
  void UpdateButtons();

  QList<KeptEdit> kept_;
  QList<bool> uploading_;  // per row: its Retry runs
  EditTexts texts_;
  QLabel* Label1;
  QListWidget* ListBox1;
  QPushButton* Button1;  // Retry
  QPushButton* Button2;  // Remove
  QPushButton* Button3;  // Close
};

}  // namespace desktop
