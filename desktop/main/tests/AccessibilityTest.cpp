// Every window as assistive technology reads it: each input, button and list has a name, from a
// label bound to it or from the language file. The windows are walked through QAccessible, as a
// screen reader asks them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <memory>

#include "desktop/main/tests/AllWindows.h"
#include "desktop/main/tests/MainWindowTestSupport.h"

namespace desktop::testing {
namespace {

// The kinds of control a screen reader user must be able to tell apart by name.
bool MustBeNamed(QWidget* widget, QAccessible::Role role) {
  switch (role) {
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table: return true;
    default: break;
  }
  // Whatever the Tab key reaches is a control, whatever its kind; a page area and a tab widget only
  // hold the controls (the tabs are read as the tab bar's).
  const bool container = qobject_cast<QTabWidget*>(widget) || qobject_cast<QScrollArea*>(widget);
  if ((widget->focusPolicy() & Qt::TabFocus) && !container && role != QAccessible::PageTabList) return true;
  return qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
         qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
         qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
         qobject_cast<QAbstractItemView*>(widget);
}

// Parts of another control (a combo box's own line edit and list, a view's header) and Qt's own
// helpers are read through their control.
bool PartOfAnotherControl(QWidget* widget, QWidget* window) {
  if (widget->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QHeaderView*>(widget)) return true;
  for (QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
    if (qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractSpinBox*>(up)) return true;
  return false;
}

// Its name as a screen reader announces it. A combo box's "name" on this platform is its current
// entry, and its accessible name is not read: it counts only with a label pointing at it. The title
// of the group box an input sits in is no name of its own when the group holds other inputs too.
QString AccessibleName(QAccessibleInterface* control) {
  QWidget* widget = qobject_cast<QWidget*>(control->object());
  if (control->role() != QAccessible::ComboBox && !widget->accessibleName().trimmed().isEmpty())
    return widget->accessibleName().trimmed();
  auto* group = qobject_cast<QGroupBox*>(widget->parentWidget());
  const bool groupNamesOthers = group && !qobject_cast<QAbstractButton*>(widget) &&
                                group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() > 1;
  QString name;
  if (control->role() == QAccessible::ComboBox) {
    // A label bound to it names it, even one that repeats the group's title.
    for (const auto& [label, relation] : control->relations(QAccessible::Label))
      if (name.isEmpty()) name = label->text(QAccessible::Name).trimmed();
    return name;
  }
  name = control->text(QAccessible::Name).trimmed();
  if (groupNamesOthers && name == group->title().trimmed()) return {};
  return name;
}

// Kept out of sight by the window (not merely on a page not chosen yet): a screen reader does not
// present it.
bool HiddenByTheWindow(QWidget* widget, QWidget* window) {
  for (QWidget* w = widget; w && w != window; w = w->parentWidget())
    if (w->isHidden() && !qobject_cast<QStackedWidget*>(w->parentWidget())) return true;
  return false;
}

// "ObjectName (Class)" of every control of `window` that has no name: on every page and tab,
// whichever is chosen.
QStringList UnnamedControls(QWidget* window, int& controls) {
  QStringList unnamed;
  controls = 0;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->window() != window || PartOfAnotherControl(widget, window) || HiddenByTheWindow(widget, window))
      continue;
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
    if (!control || !MustBeNamed(widget, control->role())) continue;
    ++controls;
    if (AccessibleName(control).isEmpty())
      unnamed << QStringLiteral("%1 (%2)").arg(widget->objectName(), widget->metaObject()->className());
  }
  return unnamed;
}

class AccessibilityTest : public MainWindowTest, public ::testing::WithParamInterface<const char*> {};

// Every control of every window has a name, in English and in German.
TEST_P(AccessibilityTest, EveryControlHasAName) {
  const QString file = SourceFile(QStringLiteral("resources/%1.lng").arg(QLatin1String(GetParam())));
  QWidget owner;
  for (const WindowUnderTest& c : AllWindows()) {
    std::unique_ptr<QWidget> window = c.make(&owner, file);
    ASSERT_TRUE(window) << c.name;
    int controls = 0;
    const QStringList unnamed = UnnamedControls(window.get(), controls);
    EXPECT_GT(controls, 0) << c.name;
    EXPECT_TRUE(unnamed.isEmpty()) << c.name << ": " << unnamed.join(", ").toStdString();
  }
}

class AccessibleNameTest : public MainWindowTest {};

// A name from the language file follows the language, as the control's neighbours do.
TEST_F(AccessibleNameTest, FollowsTheLanguage) {
  const std::pair<const char*, const char*> cases[] = {
      {"explorer", "ToolButton1"},      // Back: a picture only
      {"explorer", "ComboBox2"},        // the remote path box
      {"explorer", "ListView1"},        // the remote list
      {"explorer", "Memo1"},            // the remote log
      {"explorer", "SpeedButton3"},     // closes the folder tree: a picture only
      {"properties", "Edit2"},          // the entry's address
      {"main", "RichEdit1"},            // the task log
      {"options", "ListView1"},         // the file types
      {"options", "SpeedButton1"},      // Play: a picture only
      {"options", "ComboBox3"},         // the TLS mode
      {"task editor", "ListView1"},     // the task's rules
      {"task editor", "TreeView1"},     // the settings pages
      {"task editor", "Edit59"},        // the keep-alive interval
      {"task editor", "ToolBar1"},      // the rule toolbar
      {"rule wizard", "davListView1"},  // the summary
      {"rule wizard", "Edit13"},        // the file name masks
      {"rule wizard", "ComboBox9"},     // the size filter
      {"file editor", "SE1"},           // the file's text
  };
  QWidget owner;
  for (const auto& [windowName, object] : cases) {
    const auto& windows = AllWindows();
    const auto w = std::find_if(windows.begin(), windows.end(),
                                [windowName](const WindowUnderTest& c) { return QLatin1String(c.name) == windowName; });
    ASSERT_NE(w, windows.end()) << windowName;
    QString names[2];
    int i = 0;
    for (const char* language : {"English", "Deutsch"}) {
      std::unique_ptr<QWidget> window =
          w->make(&owner, SourceFile(QStringLiteral("resources/%1.lng").arg(QLatin1String(language))));
      QWidget* control = window->findChild<QWidget*>(QLatin1String(object));
      ASSERT_TRUE(control) << windowName << " " << object;
      names[i++] = control->accessibleName();
    }
    EXPECT_FALSE(names[0].isEmpty()) << windowName << " " << object;
    EXPECT_NE(names[0], names[1]) << windowName << " " << object << ": " << names[0].toStdString();
  }
}

// A toolbar of pictures only: the toolbar and each button have a short name of their own (never a
// tool tip with its line break and shortcut), in German the language file's.
TEST_F(AccessibleNameTest, ToolbarsAndTheirButtonsAreNamed) {
  QWidget owner;
  for (const char* language : {"English", "Deutsch"}) {
    for (const char* windowName : {"main", "task editor"}) {
      SCOPED_TRACE(std::string(language) + " " + windowName);
      const auto& windows = AllWindows();
      const auto w = std::find_if(windows.begin(), windows.end(), [windowName](const WindowUnderTest& c) {
        return QLatin1String(c.name) == windowName;
      });
      ASSERT_NE(w, windows.end());
      std::unique_ptr<QWidget> window =
          w->make(&owner, SourceFile(QStringLiteral("resources/%1.lng").arg(QLatin1String(language))));
      const QList<QToolBar*> bars = window->findChildren<QToolBar*>();
      ASSERT_FALSE(bars.isEmpty());
      for (QToolBar* bar : bars) {
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name).isEmpty())
            << bar->objectName().toStdString();
        for (QAction* action : bar->actions()) {
          if (action->isSeparator()) continue;
          const QString name =
              QAccessible::queryAccessibleInterface(bar->widgetForAction(action))->text(QAccessible::Name);
          EXPECT_FALSE(name.isEmpty()) << action->objectName().toStdString();
          EXPECT_FALSE(name.contains('\n') || name.contains(QStringLiteral("Ctrl+")) ||
                       name.contains(QStringLiteral("Strg+")))
              << action->objectName().toStdString() << ": " << name.toStdString();
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibilityTest, ::testing::Values("English", "Deutsch"));

}  // namespace
}  // namespace desktop::testing
