/*
 * Asks the user one question in a small modal dialog and hands back the typed answer. The
 * constructor builds the label, edit box and buttons; the static Prompt makes a fresh dialog for
 * each call, fills it in, runs it and copies the answer out after acceptance.
 */
#include "desktop/terminal/PromptForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "desktop/shell/DialogHelpers.h"

namespace desktop {

TfrmPrompt::TfrmPrompt(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmPrompt"));
  setWindowTitle(QStringLiteral("Keyboard authentication"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  lblPrompt = new QLabel(this);
  lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
  lblPrompt->setTextFormat(Qt::PlainText);  // the server's words, shown as they are
  lblPrompt->setWordWrap(true);
  edtResponse = new QLineEdit(this);
  edtResponse->setObjectName(QStringLiteral("edtResponse"));
  lblPrompt->setBuddy(edtResponse);
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));

  auto* buttons = AcceptRejectRow(this, btnOk, btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblPrompt);
  layout->addWidget(edtResponse);
  layout->addLayout(buttons);
  resize(255, 100);
  setMinimumWidth(255);
}

bool TfrmPrompt::Prompt(const QString& request, bool echo, QString& response) {
  TfrmPrompt dialog;
  dialog.lblPrompt->setText(request);
  dialog.edtResponse->setEchoMode(echo ? QLineEdit::Normal : QLineEdit::Password);
  // The dialog has no parent to be placed over, so it is centred in the usable area of the primary
  // screen. Without a screen it stays where the window system puts it.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog.move(frame.topLeft());
  }
  dialog.edtResponse->setFocus();
  // Escape and the close button end here too, before response has been touched.
  if (dialog.exec() != QDialog::Accepted) return false;
  response = dialog.edtResponse->text();
  dialog.edtResponse->clear();
  return true;
}

}  // namespace desktop
