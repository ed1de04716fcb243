/*
 * Answers dialogs from queues filled beforehand and shows nothing. An instance is the installed
 * responder from construction to destruction; each call takes one answer from the front of its
 * queue, and message box and file dialog requests are also recorded for inspection.
 */
#include "desktop/shell/testing/ScriptedDialogs.h"

namespace desktop::testing {

ScriptedDialogs::ScriptedDialogs() { SetDialogResponder(this); }

ScriptedDialogs::~ScriptedDialogs() { SetDialogResponder(nullptr); }

int ScriptedDialogs::MessageBox(QWidget*, const MessageBoxRequest& request) {
  messages.append(request);
  if (messageAnswers.empty()) return defaultAnswer;
  const int answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

bool ScriptedDialogs::FileDialog(QWidget*, const FileDialogRequest& request, QStringList& chosen) {
  fileDialogs.append(request);
  if (fileAnswers.empty()) return false;
  const QStringList answer = fileAnswers.front();
  fileAnswers.pop_front();
  // An empty list scripts a cancel: it is used up, and `chosen` stays as it was.
  if (answer.isEmpty()) return false;
  chosen = answer;
  return true;
}

bool ScriptedDialogs::FolderDialog(QWidget*, const QString&, QString& folder) {
  if (folderAnswers.empty()) return false;
  const QString answer = folderAnswers.front();
  folderAnswers.pop_front();
  if (answer.isEmpty()) return false;
  folder = answer;
  return true;
}

bool ScriptedDialogs::FontDialog(QWidget*, QFont& font) {
  // Fonts have no scripted cancel; only an empty queue answers false.
  if (fontAnswers.empty()) return false;
  font = fontAnswers.front();
  fontAnswers.pop_front();
  return true;
}

bool ScriptedDialogs::ColorDialog(QWidget*, QColor& color) {
  if (colorAnswers.empty()) return false;
  color = colorAnswers.front();
  colorAnswers.pop_front();
  return true;
}

}  // namespace desktop::testing
