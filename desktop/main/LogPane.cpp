/*
 * Shows log lines in a text pane, one text block per line, each coloured by the markers found in
 * it. The colours are chosen once, when a line is added, and kept in the formats of its block,
 * from which they are read back later. Lines go in below the last one or, newest first, above the
 * first.
 */
#include "desktop/main/LogPane.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace desktop {

LogLineColors ColorsOfLogLine(QStringView line) {
  if (line.contains(u"[Error]") || line.contains(u"[SSL_ERROR]")) return {QColor(255, 0, 0), QColor(250, 230, 230)};
  if (line.contains(u"<=")) return {QColor(0, 128, 0), QColor(240, 255, 240)};
  if (line.contains(u"=>")) return {QColor(0, 0, 128), QColor(223, 228, 255)};
  return {QColor(), QColor(245, 245, 245)};
}

TLogPane::TLogPane(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFrameShape(QFrame::NoFrame);
  setUndoRedoEnabled(false);
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSize(9);
  setFont(font);
}

void TLogPane::AddLines(const QStringList& lines, bool newestFirst) {
  if (lines.isEmpty()) return;
  const bool wasEmpty = document()->isEmpty();
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  // With `first` the present block is filled; otherwise a new one is started. An empty document
  // already has one block, so starting another there would leave a blank line at the top.
  auto insert = [&](const QString& line, bool first) {
    const LogLineColors colors = ColorsOfLogLine(line);
    QTextBlockFormat block;
    block.setBackground(colors.background);
    QTextCharFormat chars;
    if (colors.text.isValid()) chars.setForeground(colors.text);
    if (first) {
      cursor.setBlockFormat(block);
      cursor.setBlockCharFormat(chars);
      cursor.insertText(line, chars);
    } else {
      cursor.insertBlock(block, chars);
      cursor.insertText(line, chars);
    }
  };
  // Each line goes above the one before it, so A, B, C read C, B, A from the top.
  if (newestFirst) {
    const int scroll = verticalScrollBar()->value();
    for (const QString& line : lines) {
      cursor.movePosition(QTextCursor::Start);
      // Addresses are compared, not texts, so an equal line later in the batch does not count as
      // the first.
      if (wasEmpty && &line == &lines.front()) {
        insert(line, true);
      } else {
        // A new first block: the old first line moves down and keeps its tint.
        const QTextBlock old = document()->firstBlock();
        const QTextBlockFormat oldBlock = old.blockFormat();
        const QTextCharFormat oldChars = old.charFormat();
        cursor.insertBlock();
        QTextCursor moved(document()->findBlockByNumber(1));
        moved.setBlockFormat(oldBlock);
        moved.setBlockCharFormat(oldChars);
        cursor.movePosition(QTextCursor::Start);
        insert(line, true);
      }
    }
    cursor.endEditBlock();
    verticalScrollBar()->setValue(scroll);
    return;
  }
  cursor.movePosition(QTextCursor::End);
  bool first = wasEmpty;
  for (const QString& line : lines) {
    insert(line, first);
    first = false;
  }
  cursor.endEditBlock();
  // The caret on the line before the last one, centred (the first line when there is only one).
  const int target = std::max(0, document()->blockCount() - 2);
  // With 5 lines this is block 3, the fourth line; with one line the difference is -1 and block 0
  // is taken.
  QTextCursor caret(document()->findBlockByNumber(target));
  setTextCursor(caret);
  centerCursor();
}

// A cleared pane still has one block, so the block count alone would give 1.
int TLogPane::LineCount() const { return document()->isEmpty() ? 0 : document()->blockCount(); }

QString TLogPane::Line(int index) const { return document()->findBlockByNumber(index).text(); }

LogLineColors TLogPane::ColorsOf(int index) const {
  const QTextBlock block = document()->findBlockByNumber(index);
  const QBrush foreground = block.charFormat().foreground();
  // No foreground brush means the line has no text colour of its own, which is reported as an
  // invalid colour.
  return {foreground.style() == Qt::NoBrush ? QColor() : foreground.color(), block.blockFormat().background().color()};
}

}  // namespace desktop
