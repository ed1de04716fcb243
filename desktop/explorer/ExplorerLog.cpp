#include "desktop/explorer/ExplorerLog.h"

#include <QAction>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "desktop/explorer/RemoteNames.h"
#include "platform/Text.h"

namespace desktop::explorer {

namespace {

// How long one turn of the window's thread puts waiting lines into the memo, and the pause between
// such turns in which the window answers the user.
constexpr qint64 kShowSliceMs = 20;
constexpr int kShowPauseMs = 10;

}  // namespace

LogLineColours ColoursForLogLine(const QString& line) {
  if (line.contains(QLatin1String("[Error]")) || line.contains(QLatin1String("[SSL_ERROR]")))
    return {QColor(255, 0, 0), QColor(250, 230, 230)};
  if (line.contains(QLatin1String("<="))) return {QColor(0, 128, 0), QColor(240, 255, 240)};
  if (line.contains(QLatin1String("=>"))) return {QColor(0, 0, 128), QColor(223, 228, 255)};
  return {QColor(), QColor(245, 245, 245)};
}

TExplorerLog::TExplorerLog(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("Memo1"));
  setAccessibleName(QStringLiteral("Remote log"));
  setReadOnly(true);
  // Lines only come in: an undo history of them would keep every line ever shown.
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font(QStringLiteral("Lucida Console"));
  font.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPointSize(8);
  setFont(font);

  PopupMenu8 = new QMenu(this);
  PopupMenu8->setObjectName(QStringLiteral("PopupMenu8"));
  Copy11 = PopupMenu8->addAction(QStringLiteral("Copy"), this, &QPlainTextEdit::copy);
  Copy11->setObjectName(QStringLiteral("Copy11"));
  PopupMenu8->addSeparator();
  SelectAll11 = PopupMenu8->addAction(QStringLiteral("Select All"), this, &QPlainTextEdit::selectAll);
  SelectAll11->setObjectName(QStringLiteral("SelectAll11"));
  connect(PopupMenu8, &QMenu::aboutToShow, this, &TExplorerLog::UpdateMenu);
  showTimer_ = new QTimer(this);
  showTimer_->setSingleShot(true);
  connect(showTimer_, &QTimer::timeout, this, &TExplorerLog::ShowWaitingLines);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu8->popup(viewport()->mapToGlobal(at)); });
}

void TExplorerLog::AddLogLine(const QString& line) {
  const qsizetype end = line.indexOf(QLatin1String("<EO"));
  QString text = end < 0 ? line : line.left(end);
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));  // one line each
  // Lines carry server replies and remote names (held as RemoteText holds them): written out as the
  // panes show names, so that no control, separator or direction override breaks or reverses the
  // line and a byte that is not UTF-8 shows as itself.
  text = ShownName(RemoteText(platform::CutLogLine(RemoteBytes(text))));
  waitingCharacters_ += text.size();
  waiting_.push_back(std::move(text));
  // Waiting lines the log could not keep beside the newer ones never reach the memo.
  while (waiting_.size() > static_cast<size_t>(maxLines_) || waitingCharacters_ > kMaxCharacters) {
    waitingCharacters_ -= waiting_.front().size();
    waiting_.pop_front();
    ++dropped_;
  }
  if (!showTimer_->isActive()) showTimer_->start(0);
}

void TExplorerLog::ShowWaitingLines() {
  QElapsedTimer slice;
  slice.start();
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  while (!waiting_.empty() && slice.elapsed() < kShowSliceMs) {
    const QString text = std::move(waiting_.front());
    waiting_.pop_front();
    waitingCharacters_ -= text.size();
    const LogLineColours colours = ColoursForLogLine(text);
    cursor.movePosition(QTextCursor::Start);
    if (!shownSizes_.empty()) {
      // The old first line moves down with its own colours; the new one takes the empty first block.
      cursor.insertBlock(cursor.blockFormat(), cursor.charFormat());
      cursor.movePosition(QTextCursor::Start);
    }
    QTextBlockFormat block;
    block.setBackground(colours.background);
    cursor.setBlockFormat(block);
    QTextCharFormat chars;
    if (colours.text.isValid()) chars.setForeground(colours.text);
    cursor.insertText(text, chars);
    shownSizes_.push_front(text.size());
    shownCharacters_ += text.size();
  }
  cursor.endEditBlock();
  DropOldestLines();
  if (!waiting_.empty()) showTimer_->start(kShowPauseMs);
}

void TExplorerLog::DropOldestLines() {
  while (shownSizes_.size() > static_cast<size_t>(maxLines_) || shownCharacters_ > kMaxCharacters) {
    shownCharacters_ -= shownSizes_.back();
    shownSizes_.pop_back();
    ++dropped_;
  }
  if (dropped_ == noted_ || shownSizes_.empty()) return;
  // The oldest lines are at the bottom, above the note that counts those gone before: they and the
  // note go in one cut, and the note is written anew.
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  const QTextBlock firstGone = document()->findBlockByNumber(static_cast<int>(shownSizes_.size()));
  if (firstGone.isValid()) {
    cursor.setPosition(firstGone.position() - 1);  // the end of the last line kept
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  QTextBlockFormat block;
  block.setBackground(ColoursForLogLine(QString()).background);
  cursor.insertBlock(block, QTextCharFormat());
  cursor.insertText(QStringLiteral(" %1 older line(s) left out of this log").arg(dropped_));
  noted_ = dropped_;
}

void TExplorerLog::CountLinesLeftOut(int lines) {
  if (lines <= 0) return;
  dropped_ += lines;
  if (!showTimer_->isActive()) showTimer_->start(0);  // the note at the bottom is written anew
}

void TExplorerLog::SetMaxLines(int lines) { maxLines_ = std::max(1, lines); }

void TExplorerLog::ClearLog() {
  clear();
  showTimer_->stop();
  waiting_.clear();
  waitingCharacters_ = 0;
  shownSizes_.clear();
  shownCharacters_ = 0;
  dropped_ = 0;
  noted_ = 0;
}

void TExplorerLog::UpdateMenu() {
  Copy11->setEnabled(textCursor().hasSelection());
  SelectAll11->setEnabled(!shownSizes_.empty() || !document()->isEmpty());
}

}  // namespace desktop::explorer
