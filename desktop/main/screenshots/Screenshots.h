#pragma once
// The screenshot helper's list of windows. A window library adds its own by a source file in the
// helper that registers a maker:
//
//   static const bool registered = desktop::screenshots::Register("tune", [](const Context& c) {...});
//
// The helper shows each window on the sample data folder, in each language, and saves
// <output>/<language>/<name>.png.
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace desktop::screenshots {

struct Context {
  QString dataFolder;   // the sample data folder (ends in "/"), with servers.xml, settings.xml, LOG/
  QString language;     // the language to show ("English", "Deutsch", ...)
  QWidget* mainWindow;  // the main window, already translated into `language`
};

// Makes the window to photograph (shown by the helper); nullptr skips it.
using Maker = std::function<std::unique_ptr<QWidget>(const Context&)>;

bool Register(const QString& name, Maker maker);

}  // namespace desktop::screenshots
