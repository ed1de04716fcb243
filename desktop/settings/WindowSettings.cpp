/*
 * Settles the program's folders and moves window geometry and column widths between stored values
 * and Qt widgets. Stored sizes include the window frame while QWidget::resize takes the inner
 * size, so the frame is subtracted on applying. For a window not yet shown the frame is unknown,
 * and a small event filter corrects the size once it appears.
 */
#include "desktop/settings/WindowSettings.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include "platform/Folders.h"

namespace desktop {
namespace {

// Gives a window the stored outer size once its frame is known. Before a window is first shown its
// frame is not known, so the stored size is taken as its inner size at first: left so, the window
// would grow by its frame at every start.
class OuterSizeKeeper final : public QObject {
 public:
  static constexpr const char* kName = "outerSizeKeeper";
  OuterSizeKeeper(QWidget* window, QSize outer) : QObject(window), window_(window), outer_(outer) {
    setObjectName(QLatin1String(kName));
    window->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) {
      // The frame is outer size minus inner size. While it is still zero in both directions the
      // filter stays installed and waits for the next event.
      const QSize frame = window_->frameGeometry().size() - window_->geometry().size();
      if (!frame.isNull()) {
        // The filter must go before the resize, which sends another Resize event and would enter
        // here again. deleteLater is used because this object's own method is still running.
        window_->removeEventFilter(this);
        deleteLater();
        window_->resize(outer_ - frame);
      }
    }
    // The event is only watched; the window still handles it itself.
    return false;
  }

 private:
  QWidget* window_;
  QSize outer_;
};

}  // namespace

// The three folders are filled in before the data folder is made, so they are set even when the
// result is false. An empty desktop location falls back to the home folder.
bool ResolveProgramFolders(bool serviceMode, ProgramFolders& folders, QString* error) {
  folders.data = QString::fromStdString(platform::DataFolder(serviceMode));
  folders.temp = QString::fromStdString(platform::TempFolder());
  folders.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (folders.desktop.isEmpty()) folders.desktop = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  if (!folders.desktop.endsWith('/')) folders.desktop += '/';
  std::string reason;
  if (platform::CreateFolders(folders.data.toStdString(), serviceMode ? 0770 : 0700, &reason)) return true;
  if (error)
    *error =
        QStringLiteral("Unable to create the data folder %1: %2").arg(folders.data, QString::fromStdString(reason));
  return false;
}

void ApplyWindowPlacement(QWidget* window, const settings::WindowGeometry& g, bool centreUnplaced) {
  int top = g.top, left = g.left;
  const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
  // A stored size of 0 or less keeps the window's current outer size in that direction.
  const int width = g.width > 0 ? g.width : window->frameGeometry().width();
  const int height = g.height > 0 ? g.height : window->frameGeometry().height();
  // One zero coordinate is enough to centre. On a 1920x1080 desktop starting at 0,0, an 800x600
  // window gets top 540 - 300 = 240 and left 960 - 400 = 560.
  if (centreUnplaced && (top == 0 || left == 0)) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, width, height);
    top = desktop.top() + desktop.height() / 2 - height / 2;
    left = desktop.left() + desktop.width() / 2 - width / 2;
  }
  // With a frame adding 10x40, an outer 800x600 becomes an inner 790x560; the lower bound of 1
  // keeps a tiny stored size positive.
  window->resize(std::max(1, width - frameExtra.width()), std::max(1, height - frameExtra.height()));
  window->move(left, top);
  // A placement applied again replaces the one waiting for the frame.
  for (QObject* earlier :
       window->findChildren<QObject*>(QLatin1String(OuterSizeKeeper::kName), Qt::FindDirectChildrenOnly))
    delete earlier;
  // Only a hidden window without a known frame and with a full stored size needs the later
  // correction. The window owns the keeper as its child.
  if (frameExtra.isNull() && !window->isVisible() && g.width > 0 && g.height > 0)
    new OuterSizeKeeper(window, QSize(width, height));
}

settings::WindowGeometry WindowPlacement(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  // The order is top, left, height, width, not Qt's usual x, y, width, height.
  return {frame.top(), frame.left(), frame.height(), frame.width()};
}

namespace {

// The header that holds a view's column widths.
QHeaderView* ColumnHeader(const QAbstractItemView* view) {
  if (auto* tree = qobject_cast<const QTreeView*>(view)) return tree->header();
  if (auto* table = qobject_cast<const QTableView*>(view)) return table->horizontalHeader();
  return nullptr;
}

}  // namespace

// Stops at the shorter of columns and widths, so columns without an entry keep their width. A view
// that is neither tree nor table counts as having no columns.
void ApplyColumnWidths(QAbstractItemView* view, const std::vector<int32_t>& widths) {
  QHeaderView* header = ColumnHeader(view);
  const int columns = header ? header->count() : 0;
  for (int i = 0; i < columns && i < static_cast<int>(widths.size()); ++i) header->resizeSection(i, widths[i]);
}

// Widths go by logical index, as in ApplyColumnWidths, so they return to the same columns even
// after the user has moved some.
std::vector<int32_t> ColumnWidths(const QAbstractItemView* view) {
  std::vector<int32_t> widths;
  const QHeaderView* header = ColumnHeader(view);
  for (int i = 0; header && i < header->count(); ++i) widths.push_back(header->sectionSize(i));
  return widths;
}

}  // namespace desktop
