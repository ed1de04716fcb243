/*
 * Runs one mail test on a worker thread and shows its output as coloured lines in a read-only text
 * view. The first show event starts the worker, whose lines and end notice travel back as queued
 * calls, so widgets and the running flag are touched on the window's thread alone. Closing and
 * destruction both go through Stop, which raises the abort signal and then joins the worker.
 */
#include "desktop/settings/TSMTPLogForm.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "desktop/shell/DialogHelpers.h"
#include "net/AbortSignal.h"

namespace desktop {
namespace {

struct LineColours {
  QColor text;  // invalid: the view's own text colour
  QColor background;
};

// The error marks are tested first, so a line holding both "[Error]" and "<=" comes out red, not
// green.
LineColours ColoursFor(const QString& line) {
  if (line.contains("[Error]") || line.contains("[SSL_ERROR]")) return {QColor(0xFF0000), QColor(0xFAE6E6)};
  if (line.contains("<=")) return {QColor(0x008000), QColor(0xF0FFF0)};
  if (line.contains("=>")) return {QColor(0x000080), QColor(0xDFE4FF)};
  return {QColor(), QColor(0xF5F5F5)};
}

}  // namespace

TSMTPLogForm::TSMTPLogForm(QWidget* owner) : QDialog(owner), abort_(std::make_unique<net::AbortSignal>()) {
  setObjectName("SMTPLogForm");
  desktop::AddHelpKey(this, QStringLiteral("tune-email.html"));
  resize(622, 500);
  SynEdit1 = new QPlainTextEdit(this);
  SynEdit1->setObjectName("SynEdit1");
  SynEdit1->setAccessibleName("SMTP log");
  SynEdit1->setReadOnly(true);
  SynEdit1->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // long server replies wrap, none is cut at the edge
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(13);
  SynEdit1->setFont(font);
  SynEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SynEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy"), SynEdit1, &QPlainTextEdit::copy);
    copy->setObjectName("Copy1");
    copy->setEnabled(SynEdit1->textCursor().hasSelection());
    menu.addSeparator();
    menu.addAction(tr("Select All"), SynEdit1, &QPlainTextEdit::selectAll)->setObjectName("SelectAll1");
    menu.exec(SynEdit1->mapToGlobal(at));
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(SynEdit1);
}

// The worker is joined here while the members it uses, the abort signal among them, still exist.
TSMTPLogForm::~TSMTPLogForm() { Stop(); }

void TSMTPLogForm::AddLogLine(const QString& text) {
  if (text.isEmpty()) return;
  const LineColours colours = ColoursFor(text);
  QTextCursor cursor(SynEdit1->document());
  cursor.movePosition(QTextCursor::End);
  QTextBlockFormat block;
  block.setBackground(colours.background);
  QTextCharFormat chars;
  if (colours.text.isValid()) chars.setForeground(colours.text);
  // An empty document already has one block. The first line reuses it, since insertBlock would
  // leave a blank line on top.
  const bool first = SynEdit1->document()->isEmpty();
  if (first) {
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(chars);
  } else {
    cursor.insertBlock(block, chars);
  }
  cursor.insertText(text, chars);
}

void TSMTPLogForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;  // the test runs once, on the first showing
  started_ = true;
  SynEdit1->clear();
  RunSmtpTest();
}

void TSMTPLogForm::RunSmtpTest() {
  running_ = true;
  // Lines come back to this window on its own thread; a window already gone drops them.
  QPointer<TSMTPLogForm> self(this);
  auto post = [self](const std::string& line) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, text = QString::fromStdString(line)] {
          if (self) self->AddLogLine(text);
        },
        Qt::QueuedConnection);
  };
  net::MailNetOptions options;
  options.ca_file = caFile;
  // The worker only borrows this pointer, so abort_ has to outlive the thread.
  options.abort = abort_.get();
  // The account is captured by copy, so a later SetAccount does not touch a test in progress.
  worker_ = std::jthread([self, post, settings = settings, options] {
    desktop::RunSmtpTest(settings, post, options);
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (!self) return;
          self->running_ = false;
          emit self->TestFinished();
        },
        Qt::QueuedConnection);
  });
}

// Raising comes before joining, or the window would wait for the test to run its full course. The
// join blocks the window's thread, which works because the worker's calls are queued and never
// wait for an answer. A second call, from the destructor after done, finds nothing to join.
void TSMTPLogForm::Stop() {
  abort_->Raise();
  if (worker_.joinable()) worker_.join();
}

void TSMTPLogForm::done(int result) {
  Stop();
  QDialog::done(result);
}

}  // namespace desktop
