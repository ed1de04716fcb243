/*
 * Builds and tunes the input controls that the editor's forms share, so that each kind of control
 * behaves alike wherever it is used. The builders create a widget under the given parent, which
 * owns it, and name it through Named. MakePasswordEdit and MakeDigitEdit start from MakeEdit, and
 * MakeCombo ends with WidenDropDown. The remaining functions act on finished widgets: they grey or
 * colour script boxes and scroll line edits back to their start.
 */
#include "desktop/editor/EditorWidgets.h"

#include <Qsci/qsciscintilla.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>

namespace desktop::editor {

namespace {

// A script box keeps Esc for itself; this hands the key to its dialog, which cancels as it does
// from every other box.
class EscapeCancels : public QObject {
 public:
  using QObject::QObject;
  // Returning true consumes the key, so the script box never sees it. Under a window that is not a
  // QDialog, Esc goes on to the box. The cast to QWidget requires that the filter is installed on
  // widgets only.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      if (auto* dialog = qobject_cast<QDialog*>(static_cast<QWidget*>(watched)->window())) {
        dialog->reject();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// The signal goes out on the press, before the base class handles the event, so a slot must not
// delete the label directly.
void ClickLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled()) emit clicked();
  QLabel::mousePressEvent(event);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text) {
  auto* edit = Named(new QLineEdit(text, parent), name);
  return edit;
}

// With digits = 3 the pattern is [0-9]{0,3}: "", "7" and "755" pass, "7555" and "7a" do not. An
// empty box counts as valid input.
QLineEdit* MakeDigitEdit(QWidget* parent, const char* name, int digits) {
  auto* edit = MakeEdit(parent, name);
  // A validator also refuses pasted text that is not digits.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), edit));
  return edit;
}

QLineEdit* MakePasswordEdit(QWidget* parent, const char* name) {
  auto* edit = MakeEdit(parent, name);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

ClickLabel* MakeLink(QWidget* parent, const char* name, const QString& text) {
  auto* label = Named(new ClickLabel(text, parent), name);
  // Plain text keeps characters such as "<" in a caption from being read as markup.
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  // Drawn like a link while enabled; a disabled link greys out as any label does.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::WindowText, palette.color(group, QPalette::Highlight));
  label->setPalette(palette);
  label->setCursor(Qt::PointingHandCursor);
  label->setWordWrap(true);
  return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text) {
  return Named(new QCheckBox(text, parent), name);
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items) {
  auto* combo = Named(new QComboBox(parent), name);
  combo->addItems(items);
  // The closed box is sized for 12 characters instead of its longest entry, so a long entry cannot
  // stretch the form. WidenDropDown comes last because it reads the resulting size hint.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(12);
  WidenDropDown(combo);
  return combo;
}

QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max, int step, bool typing) {
  auto* spin = Named(new QSpinBox(parent), name);
  spin->setRange(min, max);
  spin->setSingleStep(step);
  // The flag goes on the inner line edit: a read-only QSpinBox would also refuse its buttons and
  // arrow keys.
  if (!typing) spin->findChild<QLineEdit*>()->setReadOnly(true);
  return spin;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = Named(new QPushButton(text, parent), name);
  // Inside a QDialog push buttons are auto-default, and Enter could then click one of them.
  button->setAutoDefault(false);
  return button;
}

QsciScintilla* MakeScriptBox(QWidget* parent, const char* name, const QString& text) {
  auto* box = Named(new QsciScintilla(parent), name);
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  box->setFont(font);
  box->setMarginWidth(0, 0);
  box->setMarginWidth(1, 0);
  box->setMarginWidth(2, 0);
  box->setMarginLineNumbers(0, false);
  box->setUtf8(true);
  box->setEolMode(QsciScintilla::EolUnix);
  box->setWrapMode(QsciScintilla::WrapNone);
  box->setText(text);
  box->setMinimumHeight(80);
  // The horizontal scroll bar only when a line is wider than the box.
  box->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1UL);
  // Tracking widens the scroll range from one pixel to the longest line drawn; without it the
  // range would stay at one pixel.
  box->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1UL);
  // The box is the filter's parent, so both are destroyed together.
  box->installEventFilter(new EscapeCancels(box));
  return box;
}

void SetScriptBoxEnabled(QsciScintilla* box, bool enabled) {
  box->setEnabled(enabled);
  const QPalette palette = QApplication::palette();
  box->setColor(enabled ? palette.color(QPalette::Active, QPalette::Text)
                        : palette.color(QPalette::Disabled, QPalette::Text));
}

// Works on the text as it stands now and does not follow later edits; call it again after the text
// changes.
void ColourCrontabLines(QsciScintilla* box) {
  constexpr int kCommentMarker = 0;
  constexpr int kEntryStyle = 0;
  constexpr int kCommentStyle = 1;
  static const QColor kCommentBack(240, 255, 240);
  box->markerDefine(QsciScintilla::Background, kCommentMarker);
  box->setMarkerBackgroundColor(kCommentBack, kCommentMarker);
  box->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, static_cast<unsigned long>(kEntryStyle), QColor(0, 0, 128));
  box->SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, static_cast<unsigned long>(kCommentStyle), QColor(0, 128, 0));
  // Clears the marks of an earlier call, which would otherwise stay on lines that no longer hold
  // "#".
  box->markerDeleteAll(kCommentMarker);
  long position = 0;
  for (int line = 0; line < box->lines(); ++line) {
    // Scintilla counts positions in bytes, not characters. The line "# é" with its line feed is 4
    // characters but 5 UTF-8 bytes, and a character count would shift the colours of the lines
    // after it.
    const QByteArray bytes = box->text(line).toUtf8();
    const bool comment = bytes.contains('#');
    if (comment) box->markerAdd(line, kCommentMarker);
    box->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, position);
    box->SendScintilla(QsciScintillaBase::SCI_SETSTYLING, static_cast<unsigned long>(bytes.size()),
                       static_cast<long>(comment ? kCommentStyle : kEntryStyle));
    position += bytes.size();
  }
}

// The box with the focus is skipped, so the cursor does not jump while someone types there.
void ShowTextStarts(QWidget* window) {
  for (QLineEdit* edit : window->findChildren<QLineEdit*>())
    if (!edit->hasFocus()) edit->setCursorPosition(0);
}

void WidenDropDown(QComboBox* combo) {
  // Qt sizes the popup to its contents when the view may grow; keep the box's own width as minimum.
  combo->view()->setMinimumWidth(combo->minimumSizeHint().width());
  combo->view()->setTextElideMode(Qt::ElideNone);
}

}  // namespace desktop::editor
