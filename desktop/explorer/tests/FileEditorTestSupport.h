#pragma once
// The built-in file editor as the tests drive it: its text, its Save button and the one on screen.
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QToolBar>

#include "desktop/explorer/FileEditorU.h"
#include "desktop/shell/testing/Child.h"

namespace desktop::testing {

inline QsciScintilla* Memo(TFileEditor* editor) { return Child<QsciScintilla>(editor, "SE1"); }
// The file editor's Save button on its toolbar.
inline QWidget* SaveButton(TFileEditor* editor) {
  return Child<QToolBar>(editor, "ToolBar1")->widgetForAction(Child<QAction>(editor, "ToolButton3"));
}
// A file editor on screen; null when none is.
inline TFileEditor* ShownEditor() {
  TFileEditor* editor = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* e = qobject_cast<TFileEditor*>(w); e && e->isVisible()) editor = e;
  return editor;
}

}  // namespace desktop::testing
