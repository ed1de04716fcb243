// The way between a profile and the task editor, and between a rule and the rule wizard, control by
// control: a distinctive value in every bound control comes back in a fresh window filled from what
// was stored, for each protocol and schedule kind and each wizard direction; every input on the
// editor's pages is bound; and the layout keeps boxes beside their captions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>

#include "desktop/editor/EditorBindings.h"
#include "desktop/editor/RuleWizardBridge.h"
#include "desktop/editor/tests/EditorTestSupport.h"

namespace desktop::editor {
namespace {

using namespace desktop::editor::testing;
using profiles::CustomFtpServer;

// A control's value as text, whatever its kind.
QString ValueOf(const QWidget* w) {
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->isChecked() ? "on" : "off";
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return QString::number(combo->currentIndex());
  if (auto* time = qobject_cast<const QTimeEdit*>(w)) return time->time().toString();
  if (auto* spin = qobject_cast<const QSpinBox*>(w)) return QString::number(spin->value());
  if (auto* list = qobject_cast<const QListWidget*>(w)) {
    QString bits;
    for (int i = 0; i < list->count(); ++i) bits += list->item(i)->checkState() == Qt::Checked ? '1' : '0';
    return bits;
  }
  if (auto* script = qobject_cast<const QsciScintilla*>(w)) return script->text();
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) return memo->toPlainText();
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  ADD_FAILURE() << "no value for " << w->objectName().toStdString();
  return {};
}

// Gives control `w` (the i-th of its table) a value it did not have and no other control gets.
void SetDistinctive(QWidget* w, int i, bool number) {
  const QString name = w->objectName();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(number ? QString::number(100 + i) : QStringLiteral("v%1-").arg(i) + name);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setChecked(!button->isChecked());
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const int was = combo->currentIndex();
    int index = (std::max(was, 0) + 1 + i) % combo->count();
    if (index == was) index = (index + 1) % combo->count();
    combo->setCurrentIndex(index);
  } else if (auto* time = qobject_cast<QTimeEdit*>(w)) {
    time->setTime(QTime(1 + i % 20, 7 + i % 50, 13));
  } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    const int span = spin->maximum() - spin->minimum() + 1;
    int value = spin->minimum() + (7 * i + 3) % span;
    if (value == spin->value()) value = spin->minimum() + (value - spin->minimum() + 1) % span;
    spin->setValue(value);
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    for (int k = 0; k < list->count(); ++k)
      list->item(k)->setCheckState(k == 1 || k == 4 ? Qt::Checked : Qt::Unchecked);
  } else if (auto* script = qobject_cast<QsciScintilla*>(w)) {
    script->setText(QStringLiteral("first %1\n%2 second").arg(i).arg(name));
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    memo->setPlainText(QStringLiteral("Description %1\nsecond line").arg(i));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(number || name == "Label91" ? QString::number(20 + i % 10) : QStringLiteral("Font %1").arg(i));
  } else {
    ADD_FAILURE() << "no distinctive value for " << name.toStdString();
  }
}

// What a schedule kind does not keep (its store fixes these), and what a protocol does not keep
// (the script page of the other protocol family keeps its examples).
QSet<QString> NotKept(int protocol, int kind) {
  QSet<QString> lost;
  const QStringList days = {"Vosk1", "Poned1", "Vtor", "Sred1", "Chet1", "Pytn1", "Subo1"};
  if (kind != profiles::skDaily) {
    lost << "CheckBox20"
         << "CheckBox21"
         << "DateTimePicker2";
    for (const QString& day : days) lost << day;
    if (kind != profiles::skRepetitive) lost << "DateTimePicker3";
    if (kind != profiles::skOnceADay) lost << "DateTimePicker1";
  }
  if (profiles::IsSftp(protocol))
    lost << "CheckBox10"
         << "SynEdit1"
         << "CheckBox11"
         << "SynEdit2"
         << "CheckBox12";
  else
    lost << "CheckBox27"
         << "SynEdit4"
         << "CheckBox28"
         << "SynEdit5"
         << "CheckBox29";
  return lost;
}

// Every bound control of every page, for each protocol and schedule kind: a distinctive value
// typed, stored, and shown again by an editor filled from the stored profile.
TEST(EditorRoundTripTest, EveryControlOnEveryPage) {
  desktop::testing::ScriptedDialogs dialogs;
  const std::vector<BoundControl> controls = EditorBindings::EditorControls();
  for (const int protocol : {profiles::ptFtp, profiles::ptFtpsExplicit, profiles::ptFtpsImplicit, profiles::ptSftp}) {
    for (int kind = profiles::skRepetitive; kind <= profiles::skManual; ++kind) {
      const std::string label = "protocol " + std::to_string(protocol) + ", schedule " + std::to_string(kind);
      auto typed = CreateProfileEditor(nullptr, CustomFtpServer{}, {});
      Child<QComboBox>(typed, "ProtocolComboBox")->setCurrentIndex(protocol);
      Child<QComboBox>(typed, "ComboBox7")->setCurrentIndex(kind);
      for (size_t i = 0; i < controls.size(); ++i) {
        const BoundControl& c = controls[i];
        if (c.name == "ProtocolComboBox" || c.name == "ComboBox7") continue;
        SetDistinctive(Child<QWidget>(typed, c.name.toLatin1().constData()), int(i), c.number);
      }
      CustomFtpServer stored;
      FillServerFromEditor(*typed, stored, 1);
      EXPECT_EQ(stored.protocol_type, protocol) << label;
      EXPECT_EQ(stored.scheduler_type_new, kind) << label;

      auto shown = CreateProfileEditor(nullptr, stored, {});
      const QSet<QString> lost = NotKept(protocol, kind);
      for (const BoundControl& c : controls) {
        if (lost.contains(c.name)) continue;
        const QByteArray name = c.name.toLatin1();
        EXPECT_EQ(ValueOf(Child<QWidget>(shown, name.constData())), ValueOf(Child<QWidget>(typed, name.constData())))
            << label << ", " << name.constData();
      }
    }
  }
}

bool IsInput(const QWidget* w) {
  if (qobject_cast<const QLineEdit*>(w))  // not the text part of a spin or combo box
    return !qobject_cast<const QAbstractSpinBox*>(w->parentWidget()) &&
           !qobject_cast<const QComboBox*>(w->parentWidget());
  return qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QListWidget*>(w) || qobject_cast<const QsciScintilla*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w);
}

// Every input on the editor's pages and the wizard's steps is bound (a box added to a page but not
// to the tables would be neither filled, stored nor counted as a change), and each bound name is
// one control.
TEST(EditorRoundTripTest, EveryInputIsBoundOnce) {
  TAddEdit editor;
  TWizardForm wizard;
  QStringList editorNames;
  for (const BoundControl& c : EditorBindings::EditorControls()) editorNames << c.name;
  const std::pair<QWidget*, QStringList> windows[] = {
      {Child<QStackedWidget>(editor, "PageControl3"), editorNames},
      {Child<QStackedWidget>(wizard, "PageControl1"), EditorBindings::WizardControls()},
  };
  for (const auto& [pages, names] : windows) {
    const QString window = pages->window()->objectName();
    const QSet<QString> bound(names.begin(), names.end());
    EXPECT_EQ(bound.size(), names.size()) << window.toStdString() << ": a control bound twice";
    for (const QString& name : names)
      EXPECT_EQ(pages->window()->findChildren<QWidget*>(name).size(), 1) << name.toStdString();
    int inputs = 0;
    for (QWidget* w : pages->findChildren<QWidget*>()) {
      if (!IsInput(w)) continue;
      ++inputs;
      EXPECT_TRUE(bound.contains(w->objectName()))
          << window.toStdString() << ": not bound: " << w->objectName().toStdString();
    }
    EXPECT_GT(inputs, 50) << window.toStdString();
  }
}

// Each wizard direction (and each synchronisation side): a distinctive value in every control the
// user can change comes back in a wizard filled from the stored rule.
TEST(EditorRoundTripTest, EveryWizardControlInEveryDirection) {
  desktop::testing::ScriptedDialogs dialogs;
  struct Direction {
    int mode;
    int mirror;  // synchronisation side, -1 for the others
  };
  const Direction directions[] = {{profiles::rmDownload, -1},
                                  {profiles::rmUpload, -1},
                                  {profiles::rmSynchronize, 0},
                                  {profiles::rmSynchronize, 1},
                                  {profiles::rmSynchronize, 2}};
  const QStringList controls = EditorBindings::WizardControls();
  for (const bool sftp : {false, true}) {
    for (const Direction& d : directions) {
      const std::string label =
          "mode " + std::to_string(d.mode) + ", side " + std::to_string(d.mirror) + (sftp ? ", SFTP" : ", FTP");
      TWizardForm typed;
      PrepareWizardForNewRule(typed, sftp);
      typed.SelectMode(d.mode);
      if (d.mirror >= 0) Child<QComboBox>(typed, "ComboBox4")->setCurrentIndex(d.mirror);
      int changed = 0;
      for (int i = 0; i < controls.size(); ++i) {
        const QByteArray name = controls[i].toLatin1();
        if (name.startsWith("RadioButton") || name == "ComboBox4") continue;  // the direction, chosen above
        QWidget* w = Child<QWidget>(typed, name.constData());
        if (!w->isEnabled() || w->isHidden()) continue;  // what the direction or a check box leaves off
        if (name == "Edit3") {
          Child<QLineEdit>(typed, "Edit3")->setText("640");  // permission digits
        } else {
          SetDistinctive(w, i, false);
        }
        ++changed;
      }
      EXPECT_GT(changed, 40) << label;
      const profiles::CustomFtpRule rule = RuleFromWizard(typed, 1);
      EXPECT_EQ(rule.rule_mode, d.mode) << label;

      TWizardForm shown;
      FillWizardFromRule(shown, rule, sftp);
      EXPECT_EQ(shown.SelectedMode(), d.mode) << label;
      for (const QString& control : controls) {
        const QByteArray name = control.toLatin1();
        EXPECT_EQ(ValueOf(Child<QWidget>(shown, name.constData())), ValueOf(Child<QWidget>(typed, name.constData())))
            << label << ", " << name.constData();
      }
      EXPECT_EQ(RuleFromWizard(shown, 1), rule) << label;
    }
  }
}

// Boxes stand beside their captions: the daily repeat and stop check boxes next to their labels,
// the keep-alive box as wide as the other boxes of its page.
TEST(EditorRoundTripTest, BoxesBesideTheirCaptions) {
  desktop::testing::ScriptedDialogs dialogs;
  auto editor = OpenEditor(SavedProfile());
  Child<QComboBox>(editor, "ComboBox7")->setCurrentIndex(profiles::skDaily);
  Child<QCheckBox>(editor, "CheckBox20")->setChecked(true);
  editor->ShowNode(5);
  QApplication::processEvents();
  for (const auto& [box, caption] : {std::pair{"CheckBox20", "Label14"}, std::pair{"CheckBox21", "Label26"}}) {
    const QWidget* check = Child<QWidget>(editor, box);
    const QWidget* text = Child<QWidget>(editor, caption);
    ASSERT_TRUE(check->isVisible() && text->isVisible()) << box;
    const int gap =
        text->mapTo(editor.get(), QPoint(0, 0)).x() - check->mapTo(editor.get(), QPoint(check->width(), 0)).x();
    EXPECT_LT(gap, 24) << box << " stands " << gap << " pixels from its caption";
  }
  editor->ShowNode(4);
  QApplication::processEvents();
  EXPECT_EQ(Child<QWidget>(editor, "Edit59")->width(), Child<QWidget>(editor, "Edit60")->width());
  EXPECT_EQ(Child<QWidget>(editor, "Edit59")->mapTo(editor.get(), QPoint(0, 0)).x(),
            Child<QWidget>(editor, "Edit60")->mapTo(editor.get(), QPoint(0, 0)).x());
}

}  // namespace
}  // namespace desktop::editor
