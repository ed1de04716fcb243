#pragma once
// Showing or hiding a window's taskbar button (the `task_bar` option): the window manager's
// skip-taskbar state on X11. Elsewhere the button stays as the platform shows it.
class QWidget;

namespace desktop {

void ShowTaskbarButton(QWidget* window, bool show);

}  // namespace desktop
