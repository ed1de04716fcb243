/*
 * Shows the state of one transfer run and turns a press of its button into either a cancel request
 * or a close. The run drives it from outside: TransferStarting for a file, SetProgress while it
 * moves, AddLogLine for text, and RunEnded last. Nothing is stopped here; CancelRequested only
 * passes the wish on. The flag ended_ links the parts: until RunEnded sets it, closing and
 * rejecting do nothing.
 */
#include "desktop/explorer/CopyFormU.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "desktop/shell/DialogHelpers.h"

namespace desktop {

TCopyForm::TCopyForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("CopyForm"));
  setWindowTitle(QStringLiteral("Downloading to..."));
  // Once a close is accepted Qt deletes the dialog, so a plain pointer to it must not be used
  // after RunEnded(false). An ignored close deletes nothing.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(374, 269);

  Animate1 = new QProgressBar(this);
  Animate1->setObjectName(QStringLiteral("Animate1"));
  Animate1->setFixedSize(272, 12);
  Animate1->setTextVisible(false);
  Animate1->setRange(0, 1);
  // Shown only while a file moves; its place is kept so that nothing below it jumps.
  QSizePolicy keepPlace = Animate1->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  Animate1->setSizePolicy(keepPlace);
  Animate1->hide();
  Label1 = new QLabel(QStringLiteral("From:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = new QLabel(QStringLiteral("To:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  // Ignored width keeps a long path from widening the dialog; the tooltip still carries the whole
  // of it. Plain text shows a file name that contains markup literally.
  for (QLabel** label : {&Label3, &Label4}) {
    *label = new QLabel(this);
    (*label)->setTextFormat(Qt::PlainText);
    (*label)->setMinimumWidth(308);
    (*label)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  Label3->setObjectName(QStringLiteral("Label3"));
  Label4->setObjectName(QStringLiteral("Label4"));
  zeProgressBar1 = new QProgressBar(this);
  zeProgressBar1->setObjectName(QStringLiteral("zeProgressBar1"));
  zeProgressBar1->setRange(0, 100);
  zeProgressBar1->setValue(0);
  zeProgressBar1->setFixedSize(266, 16);
  zeProgressBar1->setTextVisible(false);
  zeProgressBar1->setStyleSheet(
      QStringLiteral("QProgressBar { background: palette(base); border: 1px solid palette(mid); }"
                     "QProgressBar::chunk { background: #28CE25; }"));
  Button1 = new QPushButton(QStringLiteral("Cancel"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  RichEdit1 = new QPlainTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setAccessibleName(QStringLiteral("Transfer log"));
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  RichEdit1->setMinimumHeight(113);

  auto* paths = new QGridLayout;
  paths->addWidget(Label1, 0, 0);
  paths->addWidget(Label3, 0, 1);
  paths->addWidget(Label2, 1, 0);
  paths->addWidget(Label4, 1, 1);
  paths->setColumnStretch(1, 1);
  auto* bar = new QHBoxLayout;
  bar->addWidget(zeProgressBar1);
  bar->addStretch();
  bar->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Animate1, 0, Qt::AlignHCenter);
  layout->addLayout(paths);
  layout->addLayout(bar);
  layout->addWidget(RichEdit1, 1);

  // One button serves both roles, chosen by ended_ at the time of the click, not by its caption.
  connect(Button1, &QPushButton::clicked, this, [this] {
    if (ended_) {
      close();
      return;
    }
    Button1->setEnabled(false);  // once is enough; the run ends by itself
    emit CancelRequested();
  });
}

void TCopyForm::SetUpload(bool upload) {
  setWindowTitle(upload ? QStringLiteral("Uploading from...") : QStringLiteral("Downloading to..."));
}

void TCopyForm::AddLogLine(const QString& line) {
  if (line.isEmpty()) return;
  QTextCursor cursor(RichEdit1->document());
  cursor.movePosition(QTextCursor::Start);
  // A line may carry its own line feeds; the newest block goes on top as it is.
  QString text = line;
  while (text.startsWith(QLatin1Char('\n'))) text.remove(0, 1);
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  // Input of line feeds alone, such as "\n\n", is empty by now and would otherwise add a blank
  // line.
  if (text.isEmpty()) return;
  // The first entry gets no line feed, so the log has no empty last line. Later, "\nB\n" is
  // trimmed to "B" and goes in as "B\n" above "A".
  cursor.insertText(RichEdit1->document()->isEmpty() ? text : text + QLatin1Char('\n'));
}

void TCopyForm::TransferStarting(const QString& source, const QString& target) {
  Label3->setText(source);
  Label4->setText(target);
  Label3->setToolTip(PlainToolTip(source));
  Label4->setToolTip(PlainToolTip(target));
  zeProgressBar1->setValue(0);
  Animate1->setRange(0, 0);  // busy
  Animate1->show();
}

void TCopyForm::SetProgress(int percent) {
  // A negative percent leaves the bar where it was, while 130 is shown as 100.
  if (percent < 0) return;
  zeProgressBar1->setValue(qBound(0, percent, 100));
}

void TCopyForm::RunEnded(bool failed) {
  // Must come before close(), because closeEvent refuses while this is false.
  ended_ = true;
  Animate1->setRange(0, 1);
  Animate1->hide();
  if (!failed) {
    close();
    return;
  }
  Button1->setText(QStringLiteral("Close"));
  // Cancel may have disabled the button, and without this a failed run's dialog could not be
  // closed with it.
  Button1->setEnabled(true);
}

void TCopyForm::closeEvent(QCloseEvent* event) {
  if (!ended_) {
    event->ignore();  // no close box: the run closes it, or Cancel ends the run
    return;
  }
  QDialog::closeEvent(event);
}

// Escape reaches a QDialog here rather than through closeEvent, so it needs the same guard.
void TCopyForm::reject() {
  if (ended_) QDialog::reject();
}

}  // namespace desktop
