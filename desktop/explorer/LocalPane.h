#pragma once
// The explorer's local pane: a path box, a folder tree and a file list in five view styles, kept on
// one folder, with a back/forward history and a small context menu. NavigationHistory is the
// history alone; MayOpenWithDefaultApplication decides which files a double click may open.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <vector>

class QAbstractItemView;
class QAction;
class QActionGroup;
class QComboBox;
class QFileInfo;
class QListView;
class QMenu;
class QModelIndex;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeView;

namespace desktop::explorer {

class TLocalFolderTreeModel;
class TLocalListModel;

// The folders a pane went through. Adding while not at the newest entry drops the entries after the
// current one; before an add the oldest entries are dropped until `kDepth` remain, so it holds at
// most kDepth + 1 folders.
class NavigationHistory {
 public:
  static constexpr int kDepth = 10;

  void Add(const QString& folder);  // becomes the current entry; the current folder again adds nothing
  bool Back();                      // false when there is no entry before the current one
  bool Forward();
  bool GoTo(int index);
  void Clear();

  const QStringList& Entries() const { return entries_; }
  int Index() const { return index_; }  // -1 when empty
  QString Current() const { return index_ < 0 ? QString() : entries_.at(index_); }
  bool CanGoBack() const { return index_ > 0; }
  bool CanGoForward() const { return index_ >= 0 && index_ < entries_.size() - 1; }

 private:
  QStringList entries_;
  int index_ = -1;
};

// The four texts of the history buttons' hints (language keys S1383 to S1386).
struct HistoryTexts {
  QString back = QStringLiteral("Back");
  QString backTo = QStringLiteral("Back to");
  QString forward = QStringLiteral("Forward");
  QString forwardTo = QStringLiteral("Forward to");
};

// The local pane. Widgets and actions carry the object names the explorer's translation uses.
class TLocalPane : public QWidget {
  Q_OBJECT
 public:
  // The list's view styles, as stored in the explorer's settings (0 to 4).
  enum ViewStyle { Detail = 0, Icons = 1, List = 2, Thumbnails = 3, SmallIcons = 4 };

  explicit TLocalPane(QWidget* parent = nullptr);
  ~TLocalPane() override;

  QString CurrentFolder() const;
  // Shows `folder` (an existing folder; relative paths are not taken) and records it in the history.
  // False, with nothing changed, otherwise. Paths here are held as RemoteText holds names
  // (LocalEntries.h): a name that is not UTF-8 keeps its bytes.
  bool SetCurrentFolder(const QString& folder);
  // The full paths of the selected rows of the file list, in list order.
  QStringList SelectedPaths() const;

  int ViewStyle() const { return viewStyle_; }
  // Sets the list's view and checks its entry of the view menu; a value outside 0 to 4 is ignored.
  void SetViewStyle(int style);

  void GoBack();
  void GoForward();
  void GoUp();
  void ClearHistory();  // the explorer empties it each time it is shown
  const NavigationHistory& History() const { return history_; }
  void SetHistoryTexts(const HistoryTexts& texts);

  // The file list's column titles (Name, Size, Type, Modified) and the type shown for folders, from
  // the explorer's language texts.
  void SetListTexts(const QStringList& headers, const QString& folderType);
  // The locale sizes and times are shown in (the interface language's).
  void SetLocale(const QLocale& locale);
  // Widens Size, Type and Modified where they are narrower than their titles and values.
  void FitColumns();

  // The folder picker has no local side: the pane is collapsed (hidden), or shown again.
  void SetPickerMode(bool picker);

  // Context-menu commands on the list (also reachable by the window).
  void OpenSelected();    // the first selected row: a folder is entered, a file opened
  QString NewFolder();    // creates "New folder" (or "New folder (2)" ...) and starts renaming it; its path
  void RenameSelected();  // starts editing the name of the current row in place
  bool DeleteSelected();  // moves the selected rows to the trash; false when one could not be moved

  // The folder tree beside the list: shown or hidden, and its width (0 while hidden).
  void SetFolderTreeShown(bool shown);
  int FolderTreeWidth() const;
  // The widths of the Detail style's columns, as the explorer's settings keep them; extra widths
  // are ignored.
  std::vector<int32_t> ListColumnWidths() const;
  void SetListColumnWidths(const std::vector<int32_t>& widths);

 signals:
  void FolderChanged(const QString& folder);
  void FolderTreeClosed();  // the tree's close button

 private:
  // Widgets, with their design names.
  QToolBar* ToolBar;
  QToolButton *ToolButton6, *ToolButton8, *ToolButton16;  // Back, Forward, Views
  QMenu *PopupMenu6, *PopupMenu7, *PopupMenu5;            // Back and Forward history, views
  QAction *Report1, *Icons1, *List1, *Thumbnails1, *SmallIcon1;
  QComboBox* VirtualExplorerCombobox1;  // path box
  QWidget* Panel4;                      // the folder tree with its close button
  QToolButton* SpeedButton3;            // closes the folder tree
  QTreeView* VirtualExplorerTreeview1;  // folder tree
  QTreeView* DetailView;                // the file list in the Detail style
  QListView* IconView;                  // the file list in the other styles
  QStackedWidget* VirtualExplorerListviewEx1;
  QMenu* ListMenu;
  QAction *Open1, *NewFolder1, *Rename1, *Delete1;

  bool eventFilter(QObject* watched, QEvent* event) override;  // Return on the list's row

  bool ShowFolder(const QString& folder);  // without touching the history
  void ActivateRow(const QModelIndex& index);
  void OpenFile(const QString& path);
  void UpdateHistoryButtons();
  void FillHistoryMenu(QMenu* menu, bool back);
  void FillPathBox();
  QAbstractItemView* CurrentView() const;

  TLocalFolderTreeModel* folders_;  // the folder tree's, and the path box's completer's
  TLocalListModel* files_;
  QActionGroup* viewGroup_;
  NavigationHistory history_;
  HistoryTexts historyTexts_;
  QString current_;
  int viewStyle_ = Detail;
};

}  // namespace desktop::explorer
