#pragma once
// The explorer's session log: a read-only memo under the remote list, newest line on top, each line
// coloured by what it holds (errors, server replies, commands sent).
#include <QColor>
#include <QPlainTextEdit>

class QAction;
class QMenu;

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
class TExplorerLog : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TExplorerLog(QWidget* parent = nullptr);

  // Puts `line` (cut before its first "<EO", line breaks as blanks, other controls, separators and
  // direction overrides written out as platform::EscapeControlCharacters does) at the top, in its colours.
  void AddLogLine(const QString& line);
  // Empties the log.
  void ClearLog();
  // How many lines the log keeps; past that the oldest go, and a line at the bottom counts them.
  void SetMaxLines(int lines);
  static constexpr int kDefaultMaxLines = 5000;

 private:
  QMenu* PopupMenu8;
  QAction* Copy11;
  QAction* SelectAll11;

  void UpdateMenu();  // Copy with a selection, Select All with at least one line
  void DropOldestLines();

  int lines_ = 0;  // the lines shown, not counting the note of those dropped
  int dropped_ = 0;
  int maxLines_ = kDefaultMaxLines;
};

}  // namespace desktop::explorer
