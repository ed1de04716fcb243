#pragma once
// The language editor: every text of a language file as one row of a list, grouped by window, each
// edited on its own against the built-in English text.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <vector>

class QAction;
class QCheckBox;
class QPlainTextEdit;
class QToolBar;
class QTreeWidget;

// The language editor window, the program's only window when it starts with "-langedit".
class TLangEdit : public QMainWindow {
  Q_OBJECT
 public:
  explicit TLangEdit(QWidget* parent = nullptr);
  ~TLangEdit() override;

  // Shows the program's About box owned by the editor; unset, a short notice names the editor.
  void SetAboutBox(std::function<void(QWidget* owner)> showAboutBox) { ShowAboutBox = std::move(showAboutBox); }

  // The commands; each menu item and its tool button run the same one.
  void NewDocument();
  void OpenDocument();
  bool Save();    // true when the document was written
  bool SaveAs();  // true when the document was written
  void Translate();
  void ShowHelp();
  void ShowAbout();
  void DumpCaptions();
  // True when the document may be replaced: nothing unsaved, or the user said so (and a save asked
  // for went through).
  bool ConfirmDiscard();
  // True when the document holds edits not saved yet.
  bool IsModified() const { return Modified; }
  // The end of the session or the system's request to end: nothing is asked, and the file is not
  // touched, since the user never chose to save. Unsaved edits are written beside it as a recovery
  // copy (RecoveredEdits.h) that the next start offers. The copy's path; empty when there was
  // nothing to keep or it could not be written (`error`).
  QString KeepEdits(std::string* error = nullptr);
  // At the start: offers the edits that an earlier end kept, one question each, until one is
  // opened. Opened, they are the document, unsaved, under the name of the file they belong to.
  void OfferRecoveredEdits();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void ResolveDataFolder();
  void RowSelected();
  void RebuildList(bool withLastForm);
  void AddRow(const QString& caption, int image, pugi::xml_node element = {});
  bool AskSavePath(QString& path);
  bool WriteDocument(const QString& path, bool indented);
  void DocumentSaved(const QString& path);
  void SetCaption(const QString& fileName);
  bool OpenRecoveredEdit(const QString& copy, const QString& original);
  // The user saved or discarded the edits: a recovery copy they were opened from has served.
  void EditsSettled();

  std::function<void(QWidget* owner)> ShowAboutBox;
  bool Modified = false;
  QString FileName;    // the working document's file; empty for a document made by New
  QString DataFolder;  // where the file dialogs start: the desktop program's data folder
  QString RecoveredFrom;  // the recovery copy the unsaved edits were opened from, if any

  QToolBar* ToolBar1;
  QAction* ToolButton1;  // New
  QAction* ToolButton2;  // Open
  QAction* ToolButton3;  // Save
  QAction* ToolButton5;  // Translate
  QAction* ToolButton6;  // dump the row captions to a file
  QCheckBox* CheckBox1;  // "Formatted output"
  QTreeWidget* ListView1;
  QPlainTextEdit* Memo1;  // the selected row's text
  QAction* NewItem;
  QAction* OpenItem;
  QAction* SaveItem;
  QAction* SaveAsItem;
  QAction* ExitItem;
  QAction* TranslateItem;
  QAction* HelpItem;
  QAction* AboutItem;

  std::unique_ptr<pugi::xml_document> WorkDocument;
  std::unique_ptr<pugi::xml_document> ReferenceDocument;
  // The element each row of ListView1 shows; empty for the rows of form names and the blank rows.
  std::vector<pugi::xml_node> RowElements;
};

namespace languages {

// Runs the language editor as the program's only window until it closes; the exit code (0).
// `started`, when given, is called with the editor once it is shown.
int RunLanguageEditor(int argc, char** argv, std::function<void(QWidget* owner)> showAboutBox = {},
                      const std::function<void(TLangEdit&)>& started = {});

// Every line break (LF or CR LF) of an edited text as the two characters backslash and "n".
QString LineBreaksToEscapes(QString text);

}  // namespace languages
