#pragma once
// TFTPTune: the options dialog (five pages: common options with sound and language, default proxy,
// remote file editor, file types sent in ASCII mode, e-mail account) and TFTPTuneAE, its small
// dialog for one file type. The dialog keeps its own enabling rules; filling it from the options and
// taking them back is OpenOptions' business (desktop/settings/Options.h).
#include <QDialog>
#include <QString>
#include <memory>
#include <span>
#include <vector>

#include "desktop/shell/FormTranslation.h"
#include "engine/settings/ListViewDump.h"
#include "engine/settings/TuneSettings.h"
#include "platform/SystemProxy.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace desktop {

// The options dialog's rows of the "tune" element of the language files.
std::span<const TranslationRow> TuneTranslationRows();

// The entry dialog of one file type: extension and description.
class TFTPTuneAE : public QDialog {
  Q_OBJECT

 public:
  explicit TFTPTuneAE(QWidget* owner);

  // The captions of the two fields (the file-type list's column titles).
  void SetCaptions(const QString& extension, const QString& description);
  // The entry as it stands before the user edits it.
  void SetEntry(const QString& extension, const QString& description);
  QString Extension() const;
  QString Description() const;

  // Leaving the extension field: the description becomes the system's name of that file type.
  void Edit1Exit();

 private:
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit1 = nullptr;      // extension
  QLineEdit* Edit2 = nullptr;      // description
  QPushButton* Button1 = nullptr;  // OK: only with an extension
  QPushButton* Button2 = nullptr;  // Cancel
};

// The options dialog.
class TFTPTune : public QDialog {
  Q_OBJECT

 public:
  explicit TFTPTune(QWidget* owner);
  ~TFTPTune() override;

  // Page indexes of ZePageControl1.
  enum Page { kCommon = 0, kProxy = 1, kEditor = 2, kFileTypes = 3, kMail = 4 };

  // Where language files are listed from and the temporary folder; both end in "/".
  void SetFolders(const QString& dataFolder, const QString& tempFolder);
  // Shows page `page`; a value outside the pages shows the first.
  void SetPage(int page);
  // The language chosen in the language box; empty when no entry is chosen.
  QString ChosenLanguage() const;

  // Applies the "tune" texts of `languageFile` (read-only; missing keys keep their texts).
  void Translate(const QString& languageFile);
  // The detail line of the dialog's error boxes ("Error!" in its language).
  QString ErrorDetail() const;

  // The file-type rows and column widths, as the settings hold them.
  void SetFileTypes(const std::vector<settings::FileTypeItem>& items);
  std::vector<settings::FileTypeItem> FileTypes() const;
  void SetColumnWidths(const std::vector<int32_t>& widths);
  std::vector<int32_t> ColumnWidths() const;
  // The entry dialog as Edit opens it on file type `row` (-1: as New opens it), not shown yet.
  std::unique_ptr<TFTPTuneAE> FileTypeEntry(int row);

  // The languages of the data folder (*.lng), the current one selected (none when it has no file;
  // only the current name when the folder holds no language file).
  void FillLanguages(const QString& current);
  // The sound box: "(None)" and the sound names; the entry `index` selected (none when outside).
  void FillSounds(int index);
  void SelectSoundFile(int index);

  // Enabling rules.
  void CheckBox6Click();
  void CornerClick(QCheckBox* corner);
  void CheckBox12Click();
  void ComboBox2Change();
  void CheckBox15Click();
  void CheckBox16Click();
  void CheckBox19Click();
  void RadioButtonClick();
  void TabSheet3Show();
  // Buttons.
  void Button3Click();  // font
  void Button4Click();  // colour
  void SpeedButton1Click();
  void SpeedButton2Click();  // Default setting: the session's proxy
  void SpeedButton3Click();  // Save setting
  void Button5Click();       // new file type
  void Button6Click();       // edit
  void Button7Click();       // delete
  void Button8Click();       // editor program
  void Button9Click();       // SMTP test
  void ComboBox1Change();    // language preview

  // The port fields are checked before OK closes the dialog; a bad one keeps it open, shows why and
  // puts the focus there.
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Filling the dialog from the options and taking them back (desktop/settings/Options.h) work on
  // its controls.
  friend void FillOptionsDialog(TFTPTune& dialog, const settings::TuneSettings& options,
                                const platform::zeProxySettings& activeProxy, const QString& language);
  friend void TakeOptionsFromDialog(const TFTPTune& dialog, settings::TuneSettings& options,
                                    platform::zeProxySettings& activeProxy);

  void ShowPreviewColours();
  void FitHeaderTexts();  // and the window's width to its tabs
  void KeepCommentHeaderInSight();
  static constexpr int kMinimumWidth = 398;
  void BuildCommonPage();
  void BuildProxyPage();
  void BuildEditorPage();
  void BuildFileTypesPage();
  void BuildMailPage();
  void EditFileType(QTreeWidgetItem* item);
  bool CheckPort(QLineEdit* field, int page, bool emptyAllowed);

  QString DataFolder;  // language files are listed from here; ends in "/"
  QString TempFolder;
  QString SoundFolder = QStringLiteral("/usr/share/sounds");
  QString SoundPath;              // what the Play button plays
  bool SaveProxyRequest = false;  // "Save setting" pressed (and not withdrawn by "Default setting")
  TextSlots Texts;                // S1151 delete question, S1152/S1153 entry captions, S1184 (else S1154) its detail,
                                  // S1977 the error boxes' detail
  // Extra trust anchors for the SMTP test.
  QString TestCaFile;

  QTabWidget* ZePageControl1 = nullptr;
  QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet5 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr;
  // Common page.
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
            *CheckBox5 = nullptr, *CheckBox11 = nullptr, *CheckBox14 = nullptr, *CheckBox17 = nullptr,
            *CheckBox18 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* ComboBox1 = nullptr;  // language
  QGroupBox* GroupBox3 = nullptr;
  QCheckBox* CheckBox12 = nullptr;      // PC speaker
  QComboBox* ComboBox2 = nullptr;       // sound
  QToolButton* SpeedButton1 = nullptr;  // play
  // The completion box (kept out of sight; its values pass through the dialog unchanged).
  QGroupBox* GroupBox2 = nullptr;
  QCheckBox *CheckBox6 = nullptr, *CheckBox7 = nullptr, *CheckBox8 = nullptr, *CheckBox9 = nullptr,
            *CheckBox10 = nullptr;
  QGroupBox* Panel1 = nullptr;
  QPushButton *Button3 = nullptr, *Button4 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label1 = nullptr;  // preview: its font and colours are the box's
  // Panel2's and Label1's colours as stored (0x00BBGGRR; a negative system colour is kept as read).
  int32_t BoxColorValue = 0;
  int32_t TextColorValue = 0;
  // Proxy page.
  QGroupBox* GroupBox4 = nullptr;
  QLabel *Label3 = nullptr, *Label4 = nullptr, *Label7 = nullptr, *Label8 = nullptr, *Label11 = nullptr,
         *Label12 = nullptr;
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr;
  QPushButton *SpeedButton2 = nullptr, *SpeedButton3 = nullptr;
  // Editor page.
  QGroupBox* GroupBox6 = nullptr;
  QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
  QCheckBox* CheckBox19 = nullptr;
  QLineEdit *Edit12 = nullptr, *Edit13 = nullptr, *Edit14 = nullptr;
  QPushButton* Button8 = nullptr;
  QLabel *Label15 = nullptr, *Label16 = nullptr, *Label17 = nullptr;
  // File types page.
  QTreeWidget* ListView1 = nullptr;
  QLabel* Label14 = nullptr;
  QPushButton *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr;
  // E-mail page.
  QGroupBox* GroupBox5 = nullptr;
  QLabel *Label5 = nullptr, *Label19 = nullptr, *Label6 = nullptr, *Label9 = nullptr, *Label18 = nullptr,
         *Label13 = nullptr, *Label10 = nullptr;
  QLineEdit *Edit3 = nullptr, *Edit16 = nullptr, *Edit4 = nullptr, *Edit7 = nullptr, *Edit15 = nullptr,
            *Edit11 = nullptr, *Edit8 = nullptr;
  QCheckBox *CheckBox15 = nullptr, *CheckBox16 = nullptr, *CheckBox13 = nullptr, *CheckBox20 = nullptr;
  QComboBox* ComboBox3 = nullptr;                      // Implicit, Explicit
  QPushButton* Button9 = nullptr;                      // Test
  QPushButton *Button1 = nullptr, *Button2 = nullptr;  // OK, Cancel
};

// The small icon of a file extension ("txt" or ".txt"), from the MIME database.
QIcon FileTypeIcon(const QString& extension);
// The system's name of a file extension's type; empty when unknown.
QString FileTypeName(const QString& extension);

}  // namespace desktop
