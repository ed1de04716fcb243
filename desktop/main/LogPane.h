#pragma once
// The log pane: a read-only text view whose lines are tinted by their markers.
#include <QColor>
#include <QPlainTextEdit>
#include <QStringList>

namespace desktop {

struct LogLineColors {
  QColor text;  // invalid: the pane's own text colour
  QColor background;
};

// "[Error]" or "[SSL_ERROR]": red on pale red; "<=": green on pale green; "=>": navy on pale
// blue; any other line: light grey behind the pane's text colour. Tested in that order, anywhere
// in the line.
LogLineColors ColorsOfLogLine(QStringView line);

class TLogPane : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TLogPane(QWidget* parent = nullptr);

  // Adds lines below the last one (the caret then on the line before the last, centred), or with
  // `newestFirst` above the first one in reverse order (the view does not move).
  void AddLines(const QStringList& lines, bool newestFirst);
  int LineCount() const;
  QString Line(int index) const;
  LogLineColors ColorsOf(int index) const;
};

}  // namespace desktop
