#pragma once
// TFTPExplorer: the remote explorer window. It browses the server of one task profile through its
// worker (TSynaThred): the remote list, path box, back and forward history, up, refresh, the raw
// command line and the log, beside the local pane; in folder-picker mode OK returns the chosen
// remote path. OpenExplorer below is how the other windows open it.
#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <span>

#include "desktop/explorer/Bookmarks.h"
#include "desktop/explorer/ExplorerTransfers.h"
#include "desktop/explorer/SynaThread.h"
#include "desktop/shell/FormTranslation.h"
#include "engine/profiles/CustomFtpServer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class QWidget;

namespace desktop::explorer {

class TExplorerLog;
class TLocalPane;
class TRemoteListModel;
class TRemoteListView;

// What an opener hands to the explorer.
struct ExplorerContext {
  QString dataFolder;         // ends with "/": trusted keys
  QString userFolder;         // ends with "/": the user's own settings.xml (window places); empty: dataFolder
  QString tempFolder;         // ends with "/"
  QString desktopFolder;      // ends with "/"
  QString languageFile;       // the current language's file; empty: the designed English texts
  bool folderPicker = false;  // OK returns a remote path; the local pane is collapsed
  // Fills the profile the explorer browses with (a copy: the opener's own profile is never changed).
  std::function<void(profiles::CustomFtpServer& profile)> fillProfile;
  // The transfers' file types and editor options (their data folder, language and service mode
  // are taken from the fields above).
  std::vector<std::string> fileTypes;
  settings::TuneSettings editorOptions;
  // Where the bookmark menu reads and stores the profile's bookmarks.
  BookmarkStore bookmarkStore;
  // The transports; the real ones when unset.
  runner::TransportFactory transportFactory;
};

// The explorer's rows of the form translation "ftpexplorer".
std::span<const TranslationRow> ExplorerTranslationRows();

class TFTPExplorer : public QDialog {
  Q_OBJECT
 public:
  explicit TFTPExplorer(const ExplorerContext& context, QWidget* parent = nullptr);
  ~TFTPExplorer() override;

  TSynaThred* Worker() const { return worker_.get(); }
  const profiles::CustomFtpServer& Profile() const { return profile_; }
  // What the opener handed over (the editor options the transfers edit with).
  const ExplorerContext& Context() const { return context_; }
  // The local pane's view style (0 Detail ... 4 Small Icons) taken from settings.xml; -1 when the
  // stored one was missing or outside the menu.
  int ViewStyle() const { return viewStyle_; }
  // The folder picker's answer once OK was clicked.
  QString SelectedPath() const { return selectedPath_; }

  // Menu commands and buttons, also for the keys.
  void Delete1Click();
  void Folder2Click();
  void Rename1Click();
  void Propertys1Click();
  void ListView1DblClick();
  void UpClick();
  void RefreshClick();
  void RunClick();
  void BackClick();
  void ForwardClick();
  void PathBoxEntered(const QString& path);
  void OkClick();
  void CancelClick();  // stops the operation in hand and closes the window
  // Transfer commands (context menu and toolbar).
  void Desktop1Click();
  void Folder1Click();
  void Edit2Click();
  void UploadFiles1Click();
  void UploadFolders1Click();
  void ToolButton12Click();
  void ToolButton14Click();
  // Writes one line at the top of the log.
  void AddLogLine(const QString& line);
  // After a transfer: the local pane (localChanged) or the remote folder is shown again.
  void RefreshAfterTransfer(bool localChanged);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void FormShow();
  void Activate();
  void Connect();
  void OnConnectResult(bool connected);
  void OnListShown(RemoteListingPtr listing);
  void RemoteRefresh();
  void SetTransferButtons(bool enabled);
  void NotConnectedLine();
  // Whether the server named the folder the rows shown were listed in; without it no command
  // builds a path from that folder (RowsFolderOrRefuse says so in the log).
  bool FolderOfRowsKnown() const;
  bool RowsFolderOrRefuse();
  void PushHistory(QMenu* menu, const QString& folder);
  void HistoryItemClick(QMenu* from, QMenu* to, QAction* entry);
  void UpdateHistoryButtons();
  void ShowContextMenu(const QPoint& at);
  void SelectionChanged();
  void SelectAllButParent();
  void ShowRefusal(const QString& name, const QString& reply);
  QList<int> SelectedRows() const;  // in list order
  // How many rows are selected and the first of them (-1 when none), read from the selection's
  // ranges: a selection of a million rows is never walked row by row for this.
  struct RowsSelected {
    int count = 0;
    int first = -1;
  };
  RowsSelected SelectionSummary() const;
  QList<RemoteRow> SelectedRemoteRows() const;
  QList<LocalEntry> SelectedLocalEntries() const;
  void StartTransfer(const TransferPlan& plan, bool edit = false);
  QString Text(const char* key, const char* english) const;
  bool Sftp() const { return profiles::IsSftp(profile_.protocol_type); }
  void ReadSettings();
  void WriteSettings();

  // Remote pane.
  TRemoteListView* ListView1;
  QComboBox* ComboBox2;                      // path box
  QToolButton *ToolButton1, *ToolButton3;    // Back, Forward
  QMenu *PopupMenu1, *PopupMenu2;            // their histories, newest first
  QToolButton *ToolButton7, *ToolButton2;    // Up, Refresh
  QToolButton *ToolButton5, *ToolButton15;   // show the log, the command line
  QToolButton* ToolButton19;                 // bookmarks
  TBookmarkMenu* Bookmarks;                  // its menu (PopupMenu4)
  QToolButton *ToolButton12, *ToolButton14;  // Upload, Download
  QLineEdit* Edit1;                          // command line
  QToolButton* ToolButton13;                 // Run
  TExplorerLog* Memo1;                       // log, newest line on top
  QWidget *Panel5, *Panel9, *Panel10, *Panel13, *Panel17;
  QSplitter *Splitter1, *Splitter4;
  QPushButton *Button1, *Button2;  // OK, Cancel
  QComboBox* ComboBox1;            // server box: never shown
  QToolButton* SpeedButton2;
  QLabel* Label2;  // the command line's label
  // Local pane.
  TLocalPane* LocalPane;
  QLabel* Label9;                                          // its title
  QToolButton *ToolButton11, *ToolButton10, *ToolButton9;  // folder tree shown, Up, Refresh
  // Remote list context menu.
  QMenu* PopupMenu3;
  QAction *CopyTo1, *Desktop1, *Folder1, *Upload1, *UploadFiles1, *UploadFolders1, *Edit2, *Delete1, *Rename1, *New1,
      *Folder2, *File1, *Propertys1;

  ExplorerTransfers* Transfers;  // downloads, uploads and edits, with their copy dialogs
  TRemoteListModel* RemoteModel;

  QString CurrentRemoteFolder;  // as the last shown listing reported it; empty while not known
  QString RemoteHost, StartFolder;
  TextSlots Texts;        // the translated texts (S1100, S1210, ...)
  QLocale locale_;        // the interface language's, for sizes and times
  QString selectedPath_;  // the folder picker's answer

  ExplorerContext context_;
  profiles::CustomFtpServer profile_;
  std::unique_ptr<TSynaThred> worker_;
  bool shown_ = false, finished_ = false, closing_ = false;
  bool contextMenuAttached_ = false;
  bool pathEntered_ = false;
  int scrollToRow_ = -1;
  int viewStyle_ = -1;
  QPointer<QDialog> openDialog_;  // a rename or properties dialog, cancelled when the window closes
};

// Shows the explorer modally. In folder-picker mode `selectedPath` receives the chosen path and the
// answer is true when the user confirmed with OK.
bool OpenExplorer(QWidget* parent, const ExplorerContext& context, QString* selectedPath = nullptr);

}  // namespace desktop::explorer
