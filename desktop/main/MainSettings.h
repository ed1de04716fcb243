#pragma once
// What the main window reads and writes of settings.xml (the options of `tune`, the language of
// `intlang`, the log order of `reverselog`). The one place for it until the settings library
// takes it over. A file that exists but cannot be read or parsed is never written.
#include <QHash>
#include <QString>

namespace desktop {

// The `tune` options the main window acts on, with the values that stand until the file is read.
struct MainOptions {
  bool tray_icon = false;
  bool task_bar = true;
  bool noclose = false;
  bool start_minimized = false;
  bool show_hint = false;
  bool hook_main_window = false;
  bool use_def_proxy = false;
};

enum class SettingsFile { Missing, Unreadable, Read };

// The texts of the child elements of `section` (empty when the section is absent).
SettingsFile ReadSettingsSection(const QString& path, const char* section, QHash<QString, QString>& values);

// The options of `tune` (a non-zero number is on, a missing key off), with the rules that keep
// the window reachable: both `tray_icon` and `task_bar` off turns `task_bar` on; `noclose` on
// turns `tray_icon` on.
SettingsFile ReadMainOptions(const QString& path, MainOptions& options);

// The window layout of section `main`: sizes of the window and the task list, column widths.
struct MainLayout {
  int formWidth = 0, formHeight = 0, listHeight = 0;
  int columns[4] = {0, 0, 0, 0};  // 0: not set
};
SettingsFile ReadMainLayout(const QString& path, MainLayout& layout);
// Writes section `main` from `layout`, keeping everything else; only in a file that exists and parses.
bool WriteMainLayout(const QString& path, const MainLayout& layout);

// Sets section/key to `value`, keeping everything else; only in a file that exists and parses.
// Written atomically. False when nothing was written.
bool WriteSettingsValue(const QString& path, const char* section, const char* key, const QString& value);

}  // namespace desktop
