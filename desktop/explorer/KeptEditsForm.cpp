/*
 * Lists the kept copies in a dialog and turns the buttons into an upload request or a deletion.
 * kept_, uploading_ and the rows of ListBox1 run in parallel, one index for one copy, so Drop
 * takes a copy out of all three. Retry marks its row as busy and emits RetryRequested; the upload
 * itself happens elsewhere. Its outcome comes back through RetryEnded, which finds the row by
 * folder, since row numbers shift when other copies leave the list.
 */
#include "desktop/explorer/KeptEditsForm.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/explorer/RemoteNames.h"
#include "desktop/shell/DialogHelpers.h"

namespace desktop {

TKeptEditsForm::TKeptEditsForm(QList<KeptEdit> kept, const QString& languageFile, QWidget* owner)
    : QDialog(owner), kept_(std::move(kept)), texts_(LoadEditTexts(languageFile)) {
  setObjectName(QStringLiteral("KeptEditsForm"));
  setWindowTitle(QStringLiteral("Edits not uploaded"));
  // The form deletes itself once closed, so it must be created with new, and a pointer kept to it
  // is not valid afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  Label1 = new QLabel(QStringLiteral("&These changed files did not reach the server:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  Label1->setBuddy(ListBox1);
  for (int row = 0; row < kept_.size(); ++row) {
    // The item has to exist before ShowRow, which fetches it by row to set its text.
    ListBox1->addItem(QString());
    uploading_ << false;
    ShowRow(row, QString());
  }
  // currentRowChanged is connected only further down, because UpdateButtons needs buttons that do
  // not exist yet. That is why it is called once by hand after the connections.
  ListBox1->setCurrentRow(0);
  Button1 = new QPushButton(QStringLiteral("&Retry"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Re&move"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button3 = new QPushButton(QStringLiteral("Close"), this);
  Button3->setObjectName(QStringLiteral("Button3"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {Button1, Button2, Button3}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(ListBox1);
  layout->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &TKeptEditsForm::Retry);
  connect(Button2, &QPushButton::clicked, this, &TKeptEditsForm::Remove);
  connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
  connect(ListBox1, &QListWidget::currentRowChanged, this, &TKeptEditsForm::UpdateButtons);
  UpdateButtons();
  // Translation comes before the accessible name, which is copied from the label's final text
  // without its "&" mark.
  if (!languageFile.isEmpty()) TranslateForm(this, languageFile, QStringLiteral("fileeditor"), EditTextRows());
  // A list takes no name from its label's buddy: a screen reader reads the label's text as its name.
  ListBox1->setAccessibleName(QString(Label1->text()).remove(QLatin1Char('&')));
  AddHelpKey(this, QStringLiteral("file-editor.html"));
  resize(640, 300);
}

void TKeptEditsForm::UpdateButtons() {
  // The row is -1 when nothing is selected; testing row >= 0 first keeps that from being used as
  // an index.
  const int row = ListBox1->currentRow();
  // A copy without a record cannot tell where it goes: it may only be removed. One on its way
  // waits for its upload.
  Button1->setEnabled(row >= 0 && !kept_[row].remotePath.isEmpty() && !uploading_[row]);
  Button2->setEnabled(row >= 0 && !uploading_[row]);
}

void TKeptEditsForm::ShowRow(int row, const QString& state) {
  const KeptEdit& edit = kept_[row];
  QString text = edit.remotePath.isEmpty() ? ShownName(edit.localPath)
                                           : QStringLiteral("%1\n    %2").arg(edit.Title(), ShownName(edit.localPath));
  if (!state.isEmpty()) text += QStringLiteral("\n    ") + state;
  ListBox1->item(row)->setText(text);
}

void TKeptEditsForm::Retry() {
  const int row = ListBox1->currentRow();
  if (row < 0 || kept_[row].remotePath.isEmpty() || uploading_[row]) return;
  // The busy mark is set before the signal, since a directly connected slot may call RetryEnded
  // before emit returns. For the same reason nothing uses the row after the emit.
  uploading_[row] = true;
  ShowRow(row, texts_.uploading);
  UpdateButtons();
  emit RetryRequested(kept_[row]);
}

void TKeptEditsForm::RetryEnded(const QString& folder, bool uploaded, const QString& why) {
  for (int row = 0; row < kept_.size(); ++row) {
    // A folder that is no longer in the list matches no row, and the call then does nothing.
    if (kept_[row].folder != folder) continue;
    if (uploaded) {
      Drop(row);
      return;
    }
    // Clearing the mark before UpdateButtons lets the user retry or remove the copy again if its
    // row is selected.
    uploading_[row] = false;
    ShowRow(row, texts_.notUploaded.arg(why));
    UpdateButtons();
    return;
  }
}

void TKeptEditsForm::Remove() {
  const int row = ListBox1->currentRow();
  if (row < 0) return;
  if (TaskMessageBox(this, kProductTitle, texts_.removeQuestion.arg(ShownName(kept_[row].localPath)),
                     texts_.removeDetail, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL) != IDYES)
    return;
  RemoveEditFolder(kept_[row].folder, QFileInfo(kept_[row].localPath).fileName());
  Drop(row);
}

void TKeptEditsForm::Drop(int row) {
  kept_.removeAt(row);
  uploading_.removeAt(row);
  // takeItem hands the item over to the caller, so it has to be deleted here.
  delete ListBox1->takeItem(row);
  if (kept_.isEmpty()) accept();
}

}  // namespace desktop
