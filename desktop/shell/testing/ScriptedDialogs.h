#pragma once
// A dialog responder for window tests: answers message boxes and pickers from queues the test
// fills, records every request, and never shows anything. Installed for its lifetime.
#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <deque>

#include "desktop/shell/DialogHelpers.h"

namespace desktop::testing {

class ScriptedDialogs final : public DialogResponder {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs() override;

  // Answers given in order; when a queue is empty a message box answers `defaultAnswer` and a
  // picker is cancelled.
  std::deque<int> messageAnswers;
  int defaultAnswer = IDCANCEL;
  std::deque<QStringList> fileAnswers;  // an empty list cancels
  std::deque<QString> folderAnswers;    // an empty text cancels
  std::deque<QFont> fontAnswers;
  std::deque<QColor> colorAnswers;

  QList<MessageBoxRequest> messages;     // every message box asked, in order
  QList<FileDialogRequest> fileDialogs;  // every file dialog asked

  int MessageBox(QWidget* owner, const MessageBoxRequest& request) override;
  bool FileDialog(QWidget* owner, const FileDialogRequest& request, QStringList& chosen) override;
  bool FolderDialog(QWidget* owner, const QString& title, QString& folder) override;
  bool FontDialog(QWidget* owner, QFont& font) override;
  bool ColorDialog(QWidget* owner, QColor& color) override;
};

}  // namespace desktop::testing
