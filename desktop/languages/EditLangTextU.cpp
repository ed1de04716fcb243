/*
 * Builds the fixed-size dialog in which one text of a language file is edited, with the English
 * text above it for reference. The caller fills both panes through SetTexts, runs the dialog and
 * reads Text once it was accepted.
 */
#include "desktop/languages/EditLangTextU.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/shell/DialogHelpers.h"

TEditTexfForm::TEditTexfForm(QWidget* owner) : QDialog(owner) {
  setObjectName("EditTexfForm");
  setWindowTitle("Edit Text");

  // The reference pane never takes the focus: clicks and Tab go to the edit box.
  Memo2 = new QPlainTextEdit(this);
  Memo2->setObjectName("Memo2");
  Memo2->setReadOnly(true);
  Memo2->setFrameShape(QFrame::NoFrame);
  Memo2->setFocusPolicy(Qt::NoFocus);
  Memo2->viewport()->setCursor(Qt::ArrowCursor);
  Memo2->setFixedHeight(99);
  QPalette tip = Memo2->palette();
  tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
  tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
  Memo2->setPalette(tip);
  Memo2->setAccessibleName("English text");

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setTabChangesFocus(true);
  Memo1->setAccessibleName("Translation");

  Button1 = new QPushButton("Save", this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton("Cancel", this);
  Button2->setObjectName("Button2");

  auto* buttons = desktop::AcceptRejectRow(this, Button1, Button2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo2);
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);
  setTabOrder(Memo1, Button1);
  setTabOrder(Button1, Button2);

  const QSize designed(447, 281);
  // Measured once the layout is filled: where the style or font needs more room than 447 by 281,
  // the fixed size grows, so it cannot cut off the buttons.
  setFixedSize(designed.expandedTo(minimumSizeHint()));
  Memo1->setFocus();
}

void TEditTexfForm::SetTexts(const QString& english, const QString& text) {
  Memo2->setPlainText(english);
  Memo1->setPlainText(text);
  Memo1->moveCursor(QTextCursor::Start);
}

// Line breaks come back as plain newline characters; TLangEdit::Translate turns them into escapes
// before it stores the text.
QString TEditTexfForm::Text() const { return Memo1->toPlainText(); }
