#include "desktop/explorer/ExplorerLog.h"

#include <QAction>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "platform/Text.h"

namespace desktop::explorer {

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
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu8->popup(viewport()->mapToGlobal(at)); });
}

void TExplorerLog::AddLogLine(const QString& line) {
  const qsizetype end = line.indexOf(QLatin1String("<EO"));
  QString text = end < 0 ? line : line.left(end);
  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));  // one line each
  // Lines carry server replies and remote names: written out as the task logs write them, so that
  // no control, separator or direction override breaks or reverses the line.
  text = QString::fromStdString(platform::EscapeControlCharacters(text.toStdString()));
  const LogLineColours colours = ColoursForLogLine(text);

  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  if (lines_ > 0) {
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
  ++lines_;
  if (lines_ > maxLines_) DropOldestLines();
}

void TExplorerLog::DropOldestLines() {
  // The oldest lines are at the bottom, above the note that counts those gone before.
  QTextCursor cursor(document());
  cursor.setPosition(document()->findBlockByNumber(maxLines_).position() - 1);  // the end of the last line kept
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  dropped_ += lines_ - maxLines_;
  lines_ = maxLines_;
  QTextBlockFormat block;
  block.setBackground(ColoursForLogLine(QString()).background);
  cursor.insertBlock(block, QTextCharFormat());
  cursor.insertText(QStringLiteral(" %1 older line(s) left out of this log").arg(dropped_));
}

void TExplorerLog::SetMaxLines(int lines) { maxLines_ = std::max(1, lines); }

void TExplorerLog::ClearLog() {
  clear();
  lines_ = 0;
  dropped_ = 0;
}

void TExplorerLog::UpdateMenu() {
  Copy11->setEnabled(textCursor().hasSelection());
  SelectAll11->setEnabled(lines_ > 0 || !document()->isEmpty());
}

}  // namespace desktop::explorer
