#pragma once
// What the desktop windows keep in settings.xml besides the options: the program's folders, a
// window's position and size, and a list's column widths, applied to and taken from Qt widgets.
#include <QString>
#include <vector>

#include "engine/settings/SettingsFile.h"

class QAbstractItemView;
class QWidget;

namespace desktop {

// The folders the desktop program settles at start-up, each ending in "/".
struct ProgramFolders {
  QString data;     // servers.xml, settings.xml, the language files, LOG/
  QString desktop;  // handed to the task editor and the explorer
  QString temp;
};

// The data folder of the mode (the service's shared one in service mode, else the user's), made when
// missing (0700, or 0770 in service mode); the user's desktop folder (also in service mode); the
// temp folder. False, with the reason naming the folder, when the data folder cannot be made: there
// is no fall-back to another folder.
bool ResolveProgramFolders(bool serviceMode, ProgramFolders& folders, QString* error = nullptr);

// Applies a stored position and outer size. With `centreUnplaced`, a window whose stored top or
// left is 0 is centred on the virtual desktop (the rectangle of all screens) at the stored size.
void ApplyWindowPlacement(QWidget* window, const settings::WindowGeometry& geometry, bool centreUnplaced = true);
// A window's current position and outer size, as they are stored.
settings::WindowGeometry WindowPlacement(const QWidget* window);

// Column widths of a tree or table view from the first column; entries beyond the view's columns
// are ignored.
void ApplyColumnWidths(QAbstractItemView* view, const std::vector<int32_t>& widths);
std::vector<int32_t> ColumnWidths(const QAbstractItemView* view);

}  // namespace desktop
