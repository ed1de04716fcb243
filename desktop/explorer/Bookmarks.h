#pragma once
// Remote-folder bookmarks of the explorer: the bookmark menu (TBookmarkMenu), the manager dialog
// (TBookmarkManager) and its one-line edit dialog (TEditBook), and where a profile's bookmarks are
// read from and stored to (BookmarkStore).
#include <QDialog>
#include <QObject>
#include <QStringList>
#include <functional>
#include <span>
#include <utility>

#include "desktop/shell/FormTranslation.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QToolBar;

namespace tasks {
class TaskList;
}

namespace desktop::explorer {

// A bookmark holds at most this many characters.
inline constexpr int kMaxBookmarkChars = 260;

// The texts of the two dialogs, English by default; the explorer fills them from its language texts.
struct BookmarkTexts {
  QString managerCaption = QStringLiteral("Bookmark manager");                                    // S1240
  QString managerOk = QStringLiteral("OK");                                                       // S1241
  QString managerCancel = QStringLiteral("Cancel");                                               // S1242
  QString column = QStringLiteral("Folders:");                                                    // S1243
  QString addHint = QStringLiteral("Add bookmark (Ctrl+A)");                                      // S1244
  QString editHint = QStringLiteral("Edit bookmark (Ctrl+E)");                                    // S1245
  QString deleteHint = QStringLiteral("Delete bookmark (Ctrl+D)");                                // S1246
  QString upHint = QStringLiteral("Move up");                                                     // S1247
  QString downHint = QStringLiteral("Move down");                                                 // S1248
  QString deleteQuestion = QStringLiteral("Are you sure you want to delete selected bookmark?");  // S1249
  QString deleteDetail = QStringLiteral("Confirm bookmark delete");                               // S1250
  QString editCaption = QStringLiteral("Edit bookmark");                                          // S1251
  QString addCaption = QStringLiteral("Add folder to bookmarks");                                 // S1252
  QString label = QStringLiteral("Folder name:");                                                 // S1253
  QString editOk = QStringLiteral("OK");                                                          // S1254
  QString editCancel = QStringLiteral("Cancel");                                                  // S1255
};

// Text-slot rows S1240 to S1255 for the explorer's "ftpexplorer" translation table.
std::span<const TranslationRow> BookmarkTranslationRows();
// The texts from the explorer's text slots; a key the slots lack keeps its English text.
BookmarkTexts BookmarkTextsFromSlots(const TextSlots& textSlots);

// The text "Add to bookmark" proposes: the current folder, or current folder + "/" + the one
// selected folder (empty or ".." for none), every run of slashes collapsed to one.
QString ProposedBookmark(const QString& currentFolder, const QString& selectedFolder);

// The one-line edit dialog: the first caption when it opens with text, the second when empty.
class TEditBook : public QDialog {
  Q_OBJECT
 public:
  explicit TEditBook(QWidget* owner = nullptr);

  // The two captions, and the label and button texts of `texts`.
  void SetTexts(const QString& captionWithText, const QString& captionEmpty, const BookmarkTexts& texts);
  void SetText(const QString& text);
  QString Text() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString captionWithText, captionEmpty;
  QLabel* Label1;
  QLineEdit* Edit1;                // at most kMaxBookmarkChars characters
  QPushButton *Button1, *Button2;  // OK, Cancel
};

// The bookmark manager: the list of bookmarks with Add (Ctrl+N), Edit (Ctrl+E), Delete (Ctrl+D,
// after a question), Move up and Move down. The caller reads Bookmarks() after OK.
class TBookmarkManager : public QDialog {
  Q_OBJECT
 public:
  TBookmarkManager(QWidget* owner, const BookmarkTexts& texts, const QStringList& bookmarks);

  QStringList Bookmarks() const;

  void ToolButton1Click();  // Add
  void ToolButton2Click();  // Edit
  void ToolButton3Click();  // Delete
  void ToolButton6Click();  // Move up
  void ToolButton5Click();  // Move down
  void MoveItem(int row, bool down);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QToolBar* ToolBar1;
  QAction *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton6, *ToolButton5;
  QListWidget* ListView1;
  QLabel* ColumnTitle;
  QPushButton *Button1, *Button2;  // OK, Cancel

  bool AskText(const QString& text, QString& answer);  // the edit dialog; true on OK
  BookmarkTexts texts_;
};

// Where a profile's bookmarks live: the task editor's working list while it edits a new task (that
// task has no row yet), else the selected row of the task list (row 0 when none is selected).
// The task editor's working list reaches the store as two functions, given when the explorer was
// opened from the editor (unset otherwise).
struct EditorBookmarks {
  std::function<QStringList()> load;
  std::function<void(const QStringList&)> store;
};
struct BookmarkStore {
  tasks::TaskList* taskList = nullptr;
  EditorBookmarks editor;  // the open task editor's list, if the explorer came from it

  bool UsesEditorList() const;
  QStringList Load() const;
  // Stores the texts. Nothing is stored (false) when there is neither a new task's editor nor a row;
  // a row's profile is changed and servers.xml saved through the task list (false when that failed).
  bool Store(const QStringList& bookmarks) const;
};

// The explorer's bookmark menu (PopupMenu4): "Add to bookmark", "Manage bookmark", a separator, then
// one entry per bookmark with the raw text in the action's data. Changes stay in the menu until
// StoreIfChanged.
class TBookmarkMenu : public QObject {
  Q_OBJECT
 public:
  explicit TBookmarkMenu(QWidget* explorer);

  QMenu* Menu() const { return PopupMenu4; }
  // The texts of the dialogs.
  void SetTexts(const BookmarkTexts& dialogTexts) { texts = dialogTexts; }
  // Gives the text "Add to bookmark" proposes (see ProposedBookmark); unset: empty.
  void SetProposeFolder(std::function<QString()> propose) { proposeFolder = std::move(propose); }
  bool BookmarksChanged = false;

  QStringList Bookmarks() const;
  void SetBookmarks(const QStringList& bookmarks);  // replaces the bookmark entries
  // Fills the menu from the store (the explorer shown, or switched to another server).
  void Fill(const BookmarkStore& store);
  // On close: stores the menu's bookmarks when they changed. True when something was stored.
  bool StoreIfChanged(const BookmarkStore& store);

  void AddToBookmark();    // the edit dialog with the proposed folder; OK appends an entry
  void ManageBookmarks();  // the manager; OK replaces the entries

 signals:
  // A bookmark was chosen: the remote pane should change to `folder`.
  void BookmarkChosen(const QString& folder);

 private:
  QMenu* PopupMenu4;
  QAction *Addtobookmark1, *Managebookmark1, *N3;
  BookmarkTexts texts;
  std::function<QString()> proposeFolder;

  void AppendEntry(const QString& text);
  QList<QAction*> Entries() const;
  QWidget* explorer_;
};

}  // namespace desktop::explorer
