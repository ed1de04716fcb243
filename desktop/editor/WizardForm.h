#pragma once
// The rule wizard: four pages (direction, paths, options, summary) in which the user describes one
// transfer rule. It never sees a rule: the task editor fills its controls before showing it and
// reads them back after Finish (RuleWizardBridge.h).
#include <QDialog>
#include <QHash>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QsciScintilla;

namespace desktop::editor {

// The rule wizard window.
class TWizardForm : public QDialog {
  Q_OBJECT
 public:
  explicit TWizardForm(QWidget* parent = nullptr);

  // Translatable texts by entry (see WizardTranslation.cpp); entry 27 names the direction button
  // selected last.
  std::array<QString, 38> CaptionTexts;
  QHash<QString, QString> checkTexts;  // translated texts of the page checks by key (EditorChecks.h)
  // Remote folder bookmarks offered by the bookmark drop-down (filled before showing).
  std::function<QStringList()> bookmarkSource;
  // The remote explorer as a folder picker; unset disables nothing but the remote Browse button.
  std::function<bool(QWidget* owner, QString& remotePath)> pickRemotePath;
  std::function<void(QWidget* owner)> openSmtpOptions;
  // Chooses an upload source, a file or a folder (a non-native file dialog unless replaced).
  std::function<bool(QWidget* owner, QString& chosen)> chooseUploadSource;

  // 0 Download, 2 Upload, 3 Synchronize, -1 none selected.
  int SelectedMode() const;
  // Selects the direction of `mode` (entry 27 first set to its button, so no path swap happens).
  void SelectMode(int mode);
  int CurrentPage() const;
  // The permission text for octal digits: "754" gives "-rwxr-xr--".
  static QString PermissionText(const QString& digits);
  // The last part of a remote path after "/" (the whole text without one).
  static QString RemoteNamePart(const QString& path);
  // The last part of a local path after "/", "\" or ":".
  static QString LocalNamePart(const QString& path);
  // Every "//" collapsed to "/".
  static QString CollapseSlashes(QString path);
  // Bookmark chosen from the drop-down.
  void BookmarkItemClick(const QString& bookmark);
  void BrowseRemotePath();
  void BrowseLocalPath();
  void Next();  // Button2
  void Back();  // Button3
  // Rebuilds the summary rows (page 3).
  void BuildSummary();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The bridge fills and reads the controls through the binding table (EditorBindings.h).
  friend class EditorBindings;

  // Page 0.
  QRadioButton *RadioButton1, *RadioButton3, *RadioButton4;
  QComboBox* ComboBox4;
  QCheckBox* CheckBox18;
  QLabel *Image2, *Label25;
  // Page 1.
  QLabel *Label4, *Label6, *Label10, *Label11, *Label1, *Label3, *Label7, *Label9, *Label18;
  QLineEdit *EditSource, *EditDestination, *Edit4;
  QPushButton *Button5, *Button4;
  QToolButton* ToolButton1;
  QMenu* bookmarkMenu;
  QComboBox *ComboBox3, *ComboBox6, *ComboBox1;
  // Page 2.
  QTabWidget* PageControl2;
  QCheckBox *CheckBox15, *CheckBox14, *CheckBox1, *CheckBox6, *CheckBox8, *CheckBox3, *CheckBox9, *CheckBox2,
      *CheckBox17;
  QComboBox *CaseComboBox, *ComboBox2;
  QLineEdit* Edit3;
  QLabel *Label19, *Label21;
  QSpinBox* Edit12;
  QCheckBox *CheckBox5, *CheckBox19, *CheckBox20, *CheckBox11;
  QComboBox *ComboBox5, *ComboBox8, *ComboBox9, *ComboBox10, *ComboBox11;
  QLineEdit *Edit5, *Edit13, *Edit8;
  QSpinBox *Edit14, *Edit15;
  QLabel* Label27;
  QCheckBox *CheckBox4, *CheckBox16, *CheckBox7, *CheckBox12, *CheckBox10, *CheckBox13;
  QLineEdit *Edit10, *Edit11, *Edit6, *Edit7;
  QPushButton *Button9, *Button8;
  QLabel *Label17, *Label20, *Label8, *Label12;
  QsciScintilla *SynEdit3, *SynEdit1, *SynEdit2;
  QComboBox* ComboBox7;
  QPushButton *Button7, *Button6;
  QLabel *Label13, *Label14, *Label15, *Label16, *Label23;
  QLineEdit *Edit1, *Edit2, *Edit9;
  // Page 3.
  QTreeWidget* davListView1;
  // Header and buttons.
  QLabel* Label5;
  QStackedWidget* pages;
  QPushButton *Button3, *Button2, *Button1;

  // The pages, one builder for each step (WizardPages.cpp).
  void BuildPages();
  QWidget* BuildDirectionPage();
  QWidget* BuildPathsPage();
  QWidget* BuildOptionsPage();
  QWidget* BuildAdvancedTab();
  QWidget* BuildFiltersTab();
  QWidget* BuildPreTransferTab();
  QWidget* BuildPostTransferTab();
  QWidget* BuildMailTab();
  QWidget* BuildSummaryPage();
  void ConnectHandlers();
  void ShowPage(int index);
  void DirectionChanged(QRadioButton* sender);
  // Synchronize proposes every depth and timestamps and turns off the source options; another
  // direction chosen after it gets back what the user had, so what is stored depends only on the
  // direction chosen last.
  void ProposeSynchronizeOptions();
  void RestoreOptionsBeforeSynchronize();
  void ApplyEnablingRules();
  void MirrorModeRule();
  void UpdateNextForPaths();
  void UpdateNextForDirection();
  void FillBookmarkMenu();
  void PickProgram(QLineEdit* box);
  bool shown_ = false;
  struct OptionsBeforeSynchronize {
    int depth = 0;
    int comparison = 0;
    bool deleteSource = false, deleteSubfolders = false, noSizeCompare = false, permissions = false;
  };
  std::optional<OptionsBeforeSynchronize> beforeSynchronize_;  // set while Synchronize is chosen
  bool depthChosenForSynchronize_ = false;                     // the user picked a depth since
  QHBoxLayout* firstBrowse_ = nullptr;
  QHBoxLayout* secondBrowse_ = nullptr;
};

}  // namespace desktop::editor
