#pragma once
// Small builders shared by the task editor and the rule wizard: named controls, a label that acts
// on a click, the script boxes and the help topics.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

#include "desktop/shell/DialogHelpers.h"

class QsciScintilla;

namespace desktop::editor {

using desktop::MakeLabel;
using desktop::Named;

// A label that reports clicks (help links and the labels standing beside a check box).
class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text = {});
// A box that takes at most `digits` decimal digits, typed or pasted.
QLineEdit* MakeDigitEdit(QWidget* parent, const char* name, int digits);
QLineEdit* MakePasswordEdit(QWidget* parent, const char* name);
ClickLabel* MakeLink(QWidget* parent, const char* name, const QString& text);
QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text);
QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items);
// A number box with up-down buttons; `typing` false lets only the buttons and arrow keys change it.
QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max, int step, bool typing);
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text);

// A multi-line script box in a fixed-pitch font without a gutter.
QsciScintilla* MakeScriptBox(QWidget* parent, const char* name, const QString& text);
// Enables a script box and draws its text grey while disabled.
void SetScriptBoxEnabled(QsciScintilla* box, bool enabled);
// Colours crontab lines: lines holding "#" green on pale green, the others navy.
void ColourCrontabLines(QsciScintilla* box);

// The drop-down list as wide as its widest entry.
void WidenDropDown(QComboBox* combo);

// Every line edit of `window` shows the start of its text (setText leaves the cursor, and so the
// view, at the end: a long path or parameter list would show only its tail).
void ShowTextStarts(QWidget* window);

}  // namespace desktop::editor
