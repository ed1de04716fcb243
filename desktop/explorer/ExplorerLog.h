#pragma once
// The explorer's session log: a read-only memo under the remote list, newest line on top, each line
// coloured by what it holds (errors, server replies, commands sent).
#include <QColor>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <deque>

class QAction;
class QMenu;
class QTimer;

namespace desktop::explorer {

// The colours of one log line. An invalid `text` keeps the memo's own text colour.
struct LogLineColours {
  QColor text;
  QColor background;
};

// The first matching rule, markers compared case-sensitively: "[Error]" or "[SSL_ERROR]" red on pale
// red; "<=" green on pale green; "=>" navy on pale blue; else the memo's text colour on light grey.
LogLineColours ColoursForLogLine(const QString& line);

// The session log memo (Memo1) with its context menu (PopupMenu8: Copy11, separator, SelectAll11).
// Lines wait apart from the memo and are put into it a slice of time at a time, the oldest going in
// batches: the window keeps answering however many lines a server sends at once.
class TExplorerLog : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TExplorerLog(QWidget* parent = nullptr);

  // Puts `line` (cut before its first "<EO", line breaks as blanks, cut to platform::kLogLineBytes,
  // other controls, separators, direction overrides and bytes that are not UTF-8 written out as
  // ShownName writes them; names held as RemoteText holds them) at the top, in its colours, once the
  // window's thread has time for it.
  void AddLogLine(const QString& line);
  // Counts lines that never came to the log (left out before they reached it) with those it left out.
  void CountLinesLeftOut(int lines);
  // Empties the log.
  void ClearLog();
  // How many lines the log keeps; past that the oldest go, and a line at the bottom counts them.
  void SetMaxLines(int lines);
  static constexpr int kDefaultMaxLines = 5000;
  // The most text the log holds, shown and waiting, in characters.
  static constexpr qsizetype kMaxCharacters = qsizetype(1) << 20;

 private:
  QMenu* PopupMenu8;
  QAction* Copy11;
  QAction* SelectAll11;

  void UpdateMenu();  // Copy with a selection, Select All with at least one line
  void ShowWaitingLines();
  void DropOldestLines();  // down to the bounds, and the note at the bottom counts every line gone

  std::deque<QString> waiting_;  // not yet in the memo, oldest first
  qsizetype waitingCharacters_ = 0;
  std::deque<qsizetype> shownSizes_;  // the lengths of the lines shown, newest first
  qsizetype shownCharacters_ = 0;
  QTimer* showTimer_;
  int dropped_ = 0;  // lines that never reached the memo or left it
  int noted_ = 0;    // as the note at the bottom counts them
  int maxLines_ = kDefaultMaxLines;
};

}  // namespace desktop::explorer
