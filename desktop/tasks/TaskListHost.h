#pragma once
// What the task list needs from the main window: the engine link, folders, texts, the log pane,
// the tray balloon and the completion sound. TMain implements it; tests use a small fake.
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace tasks {

// The completion notice options of the `tune` settings section.
struct NotificationOptions {
  bool top_box = true;          // show the completion balloon
  bool speaker_notify = false;  // play the five-tone melody instead of a sound file
  QString soundFile;            // full path of the chosen WAV file; empty for "(None)"
};

class TaskListHost {
 public:
  virtual ~TaskListHost() = default;

  // Queues one engine command (ecAddTask, ecReloadTask, ...). Commands go out in the order queued,
  // on the sender's own thread with bounded waits; this never blocks. `taskTag` (ipc::TaskTag of a
  // log file name, 0 for none) names the task row `first` is meant to hold: an engine whose row holds
  // another task refuses the command, and the list's TaskCommandRefused is then called.
  virtual void SendEngineCommand(int32_t command, int32_t first, int32_t second, int32_t taskTag = 0) = 0;
  // Asks the engine for a task's state (command 25). The answer arrives later by a queued call on
  // the main thread: the state, or -1 for a task the engine lacks (or no answer).
  virtual void QueryTaskState(int index, std::function<void(int32_t state)> answer) = 0;

  // The data folder, ending with "/" (servers.xml, LOG/, the language files).
  virtual QString DataFolder() const = 0;
  // True when the engine runs as the service: servers.xml is then shared with its group.
  virtual bool ServiceMode() const = 0;
  // The current language file, for the dialogs this list translates itself.
  virtual QString LanguageFile() const = 0;
  // A text slot of the main window's form element "main" (state names, schedule words, hints) by
  // key ("S1111"), and the delete question S1299 / S1154 of the form element "messages"; empty when
  // the language file has none, and the list then uses its English text.
  virtual QString MainText(const QString& key) const = 0;
  // Text `number` of the main window's message table (22 to 31: the first-run offer).
  virtual QString MessageText(int number) const = 0;

  // Loads task `row`'s log into the log pane; -1 clears the pane.
  virtual void ShowTaskLog(int row) = 0;

  virtual NotificationOptions Notifications() const = 0;
  // Shows an information balloon at the tray icon for 60 seconds; nothing without a tray.
  virtual void ShowTrayBalloon(const QString& title, const QString& text) = 0;
  // The five-tone completion melody (900, 950, 1000, 950, 900 Hz, 85 ms each).
  virtual void PlaySpeakerMelody() = 0;
  // Plays a WAV file without waiting; a file that cannot be played gives the system beep.
  virtual void PlaySoundFile(const QString& path) = 0;

  // A dialog's section of settings.xml (position, size, column widths): read before the dialog is
  // shown, written after it closed, confirmed or not.
  virtual void ReadWindowSection(QWidget* window, const QString& section) { (void)window, (void)section; }
  virtual void WriteWindowSection(QWidget* window, const QString& section) { (void)window, (void)section; }

  // The remote explorer and the terminal for task `row` (windows of their own).
  virtual void OpenExplorer(int row) { (void)row; }
  virtual void OpenTerminal(int row) { (void)row; }
};

}  // namespace tasks
