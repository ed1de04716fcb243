#pragma once
// The task editor: one task profile and its rules, edited on thirteen pages chosen through a page
// tree, with the rule list below them. The bridge (EditorBridge.h) fills it from a profile and
// stores it back; this file holds the window, its pages, its rule commands and its closing rules.
//
// Controls carry the names of the window's design as objectName and member name. A number box with
// up-down buttons is one QSpinBox named after its box (Edit17 stands for Edit17 with UpDown1).
#include <QDialog>
#include <QHash>
#include <QStringList>
#include <QTreeWidgetItem>
#include <functional>
#include <memory>

#include "engine/profiles/CustomFtpServer.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;
class QToolBar;
class QTreeWidget;
class QsciScintilla;

namespace desktop::editor {

class TWizardForm;

// What the SSH terminal button hands to the terminal window: the profile as currently entered,
// the host part of the host box, the port and whether the session speaks UTF-8.
struct TerminalRequest {
  profiles::CustomFtpServer profile;
  std::string host;
  int port = 22;
  bool useUtf8 = true;
  QString dataDir;
  QString caption;
};

// Calls into windows of the main program. A hook left unset disables the button that needs it.
struct EditorHooks {
  // The explorer on the profile being entered: `owner` is the TAddEdit; the explorer reads the
  // connection with FillServerFromEditor(editor, scratch, 0), which changes no control.
  std::function<void(QWidget* owner)> openExplorer;
  std::function<void(QWidget* owner, const TerminalRequest&)> openTerminal;
  std::function<void(QWidget* owner)> openSmtpOptions;                      // options dialog on its SMTP page
  std::function<QStringList()> bookmarks;                                   // remote folder bookmarks
  std::function<bool(QWidget* owner, QString& remotePath)> pickRemotePath;  // explorer as a picker
};

// A row of the rule list; it owns its copy of a rule (none only while a wizard step builds it).
class RuleRow : public QTreeWidgetItem {
 public:
  std::unique_ptr<profiles::CustomFtpRule> rule;
};

// The editor's pages, in the order of the page stack. The tree shows the FTP or the SFTP variant of
// the protocol pages (Connection and Miscellaneous to Programs serve both).
enum class EditorPage : int {
  Connection = 0,
  FtpProxy,
  Tls,
  Advanced,
  Miscellaneous,
  Scheduler,
  Programs,
  FtpCommands,
  SftpProxy,
  SftpOptions,
  Terminal,
  ShellCommands,
  Mail,
};
constexpr int kEditorPageCount = 13;

// The task editor window.
class TAddEdit : public QDialog {
  Q_OBJECT
 public:
  explicit TAddEdit(QWidget* parent = nullptr);
  ~TAddEdit() override;

  // Window state.
  bool FIsNewProfile = false;
  bool FIsDemoProfile = false;
  QString FDemoHost, FDemoRemotePath, FDemoNoteLine1, FDemoNoteLine2, FDemoNoteTitle;
  QString FDesktopDir;  // ends with "/"
  QString FDataDir;
  QString FLanguageFile;  // the language file the wizard is translated from; empty: English design
  QString FDeleteRuleQuestion = QStringLiteral("Delete selected task ?");
  QString FDeleteRuleDetail = QStringLiteral("Confirm");
  QString FSaveQuestion = QStringLiteral("Your changes has not been saved. Do you want to save them?");
  QString FSaveQuestionDetail = QStringLiteral("Save profile settings");
  QString FDefaultDescription = QStringLiteral("Site description");
  QString FActionsNodeTitle = QStringLiteral("  Actions");
  QHash<QString, QString> checkTexts;  // translated texts of the OK checks by key (EditorChecks.h)
  QString FInitialFingerprint;
  QString FCurrentFingerprint;
  QStringList FBookmarks;
  EditorHooks hooks;
  int keptServerStatus = profiles::tsWaiting;  // written back unchanged by the bridge

  // The fingerprint of every value OK stores: the bound controls in table order (so showing a page
  // or switching a kind never changes it), the bookmarks and the rule rows.
  QString ComputeFingerprint() const;
  // The OK checks; false when one failed (its page is then shown and its box focused).
  bool CheckBeforeSave();
  // Gives the pages the room their texts need in the language in use (after the translation): the
  // window never opens smaller than its largest page, within the screen; pages scroll only where
  // the screen is too small for them.
  void FitToLargestPage();
  // Selects tree node `node` and shows its page.
  void ShowNode(int node);
  EditorPage CurrentPage() const;
  // The rows of the rule list in order.
  QList<RuleRow*> RuleRows() const;
  // Appends a row for `rule` (checked when rule_state), captioned "Task #" + `number`.
  RuleRow* AppendRuleRow(std::unique_ptr<profiles::CustomFtpRule> rule, int number);
  // Rebuilds the row's three texts from its rule.
  static void SetRuleRowTexts(RuleRow* row);

  // Rule commands (toolbar buttons and menu).
  void ToolButton1Click();                     // add through the wizard
  void ToolButton2Click();                     // edit through the wizard
  void ToolButton3Click();                     // delete
  void MoveRule(RuleRow* row, int direction);  // 0 up, else down
  void ToolButton8Click();                     // reverse
  void ToolButton9Click();                     // clone
  void Button1Click();                         // OK

  // Set while a rule command shows the wizard (tests drive it through this).
  TWizardForm* WizardForm = nullptr;

  // The rule list (its column widths are kept with the window's placement).
  QTreeWidget* RuleList() const { return ListView1; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  void reject() override;  // Cancel, Esc, Ctrl+F4: the closing rules

 private:
  // The bridge and the binding tables fill and read the controls (EditorBindings.h).
  friend class EditorBindings;
  static constexpr int kNodeRole = Qt::UserRole + 1;  // a tree node's number

  // After the bridge filled the script page of the stored protocol: that page holds the scripts.
  void SetScriptFamily(bool sftp) { scriptsOnShellPage_ = sftp; }
  // The terminal rows and columns boxes from stored values (a legacy swapped pair is turned round).
  void SetTerminalSize(int rows, int cols);

  // One builder per page (EditorPages.cpp), the tree and the rule area.
  void BuildTree();
  void BuildConnectionPage();
  void BuildFtpProxyPage();
  void BuildTlsPage();
  void BuildAdvancedPage();
  void BuildMiscellaneousPage();
  void BuildSchedulerPage();
  // The scheduler page's sub-pages, one per schedule kind, each added to PageControl4.
  QGridLayout* AddSchedulePage(const char* name);
  void BuildRepetitiveSchedule();
  void BuildOnceADaySchedule();
  void BuildDailySchedule();
  void BuildCrontabSchedule();
  void BuildWatchFolderSchedule();
  void BuildManualSchedule();
  void BuildProgramsPage();
  void BuildScriptPage(EditorPage page);  // FTP commands and shell commands
  void BuildSftpProxyPage();
  void BuildSftpOptionsPage();
  void BuildTerminalPage();
  void BuildMailPage();
  void BuildRuleArea();
  // The handlers, in the same grouping.
  void ConnectPageHandlers();
  void ConnectDependentControls();
  void ConnectKindSwitches();
  void ConnectPickers();
  void ConnectRuleCommands();
  void ConnectShortcuts();
  void FormShow();
  void FormActivate();
  void UpdateRuleCommands();
  void UpdateMoveCommands();
  void RenumberRows();
  void RetitleTree();
  void ProtocolComboBoxChange();
  void ComboBox7Change();
  void DeriveLogFileName();
  void ExplorerButton();
  void TerminalButton();
  // The detail line of a refusal box ("Error!" in the window's language).
  QString ErrorDetail() const;
  bool CheckHostAndUser();
  bool CheckCrontab();
  bool CheckSchedule();
  void OpenWizardForRow(RuleRow* row);
  void PickFile(QLineEdit* box, const QString& filter, const QString& extension);
  QWidget* AddPage(EditorPage page, const char* sheetName, const char* panelName, const QString& title);

  // Controls, page by page (others reach them by their object names).
  QTreeWidget* TreeView1;
  QStackedWidget* PageControl3;
  QLabel* Label29;
  QToolBar* ToolBar1;
  QAction *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton5, *ToolButton6, *ToolButton8, *ToolButton9,
      *ToolButton10, *ToolButton12;
  QMenu* PopupMenu1;
  QAction *AddRule1, *Editrule1, *Deleterule1, *Moveup1, *Movedown1, *Active1;
  QTreeWidget* ListView1;
  QPushButton *Button1, *Button2;
  QLabel* headerPanels[13];

  // Page 0, connection.
  QComboBox *ProtocolComboBox, *TransferTypeComboBox;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
  QSpinBox *Edit17, *Edit28;
  QCheckBox *CheckBox3, *CheckBox15;
  QCheckBox* ZoneFromServerCheckBox;  // checked: no zone named, the offset is learned from the server
  QPlainTextEdit* Edit26;
  // Page 1, FTP proxy.
  QComboBox *ProxyComboBox, *FlatComboBoxZe2, *FlatComboBoxZe4;
  QWidget* Panel5;
  QStackedWidget* proxyPanels;
  QWidget *PanelFTPProxy, *PanelSOCKSProxy, *PanelHTTPProxy;
  QLineEdit *Edit7, *Edit8, *Edit9, *Edit10, *Edit5, *Edit6, *Edit18, *Edit19, *Edit12, *Edit13, *Edit14, *Edit15;
  QCheckBox *CheckBox1, *CheckBox4, *CheckBox5;
  // Page 2, TLS.
  QComboBox *SSLAuthComboBox, *ComboBox1;
  QWidget* PanelCERT;
  QStackedWidget* certPanels;
  QLineEdit *Edit23, *Edit24, *Edit25, *Edit22, *Edit27;
  QPushButton *Button3, *Button4, *Button5;
  QCheckBox *CheckBox26, *CheckBox43, *CheckBox44, *CheckBox48;
  // Page 3, advanced.
  QComboBox* ComboBox6;
  QLineEdit *Edit31, *Edit37, *Edit20, *Edit21;
  QCheckBox *CheckBox8, *CheckBox42, *CheckBox40, *CheckBox13;
  // Page 4, miscellaneous.
  QLineEdit* Edit11;
  QSpinBox *Edit16, *Edit59, *Edit60;
  QCheckBox *CheckBox2, *CheckBox22, *CheckBox41;
  QComboBox *ComboBox2, *ComboBox3, *ComboBox4, *ComboBox5;
  // Page 5, scheduler.
  QComboBox *ComboBox7, *ComboBox8;
  QStackedWidget* PageControl4;
  QTimeEdit *DateTimePicker1, *DateTimePicker2, *DateTimePicker3;
  QCheckBox *CheckBox20, *CheckBox21;
  QLabel* Label26;  // "Stop execution at:", shown with the repeat box
  QCheckBox *Poned1, *Vtor, *Sred1, *Chet1, *Pytn1, *Subo1, *Vosk1;
  QsciScintilla* SynEdit3;
  QLineEdit *Edit34, *Edit35;
  QPushButton* Button7;
  QCheckBox *CheckBox19, *CheckBox16, *CheckBox17, *CheckBox18;
  QSpinBox* Edit36;
  // Page 6, run program.
  QCheckBox *CheckBox9, *CheckBox14, *CheckBox7, *CheckBox6;
  QLineEdit *Edit32, *Edit33, *Edit29, *Edit30;
  QPushButton *Button6, *Button8;
  // Page 7, FTP commands; page 11, shell commands.
  QCheckBox *CheckBox10, *CheckBox11, *CheckBox12, *CheckBox27, *CheckBox28, *CheckBox29;
  QsciScintilla *SynEdit1, *SynEdit2, *SynEdit4, *SynEdit5;
  // Page 8, SFTP proxy.
  QComboBox *ComboBox9, *ComboBox10;
  QStackedWidget* PageControl5;
  QLineEdit *Edit38, *Edit39, *Edit40, *Edit41, *Edit42, *Edit43, *Edit44, *Edit45;
  QCheckBox *CheckBox23, *CheckBox24;
  // Page 9, SFTP options.
  QListWidget* CheckListBox1;
  QComboBox* ComboBox11;
  QLineEdit *Edit47, *Edit48;
  QPushButton* Button9;
  QLabel* Label74;
  QCheckBox *CheckBox25, *CheckBox49, *CheckBox45, *CheckBox46, *CheckBox47;
  QSpinBox* Edit46;
  // Page 10, terminal.
  QLineEdit *Edit52, *Edit55, *Edit56, *Edit57, *Edit58;
  QCheckBox* terminalFlags[9];  // CheckBox31 to CheckBox39
  QSpinBox *Edit53, *Edit54;
  QComboBox *ComboBox12, *ComboBox13, *ComboBox14;
  QLabel *Label90, *Label91;
  QPushButton *Button12, *Button13;
  // Page 12, e-mail.
  QCheckBox* CheckBox30;
  QPushButton *Button10, *Button11;
  QLineEdit *Edit49, *Edit50, *Edit51;
  QsciScintilla* SynEdit6;

  bool activatedOnce_ = false;
  bool demoNotePending_ = false;     // the demonstration's note waits for the editor's first paint
  bool scriptsOnShellPage_ = false;  // which script page holds the profile's five script values
};

}  // namespace desktop::editor
