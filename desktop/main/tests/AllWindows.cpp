/*
 * Builds the table that lets tests create each window of the program by name, without going
 * through the commands that open it. No window exists until a caller invokes an entry's make with
 * an owner and a language file path; each call makes a new one, which the caller holds through the
 * returned unique_ptr. The makers supply what the program would otherwise provide: a sample
 * profile, default settings, or texts collected from the language file. Since they create widgets,
 * a QApplication must exist first. SourceFile gives tests the full path of a language file to pass
 * in.
 */
#include "desktop/main/tests/AllWindows.h"

#include <QLabel>
#include <QWidget>

#include "desktop/editor/EditorBridge.h"
#include "desktop/editor/EditorTranslation.h"
#include "desktop/editor/RuleWizardBridge.h"
#include "desktop/editor/WizardForm.h"
#include "desktop/explorer/Bookmarks.h"
#include "desktop/explorer/CopyFormU.h"
#include "desktop/explorer/FTPUnit.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/explorer/KeptEditsForm.h"
#include "desktop/explorer/RemoteDialogs.h"
#include "desktop/languages/EditLangTextU.h"
#include "desktop/languages/LangEditU.h"
#include "desktop/main/AboutBox.h"
#include "desktop/main/MainTexts.h"
#include "desktop/main/MainWindow.h"
#include "desktop/settings/Options.h"
#include "desktop/settings/TFTPTune.h"
#include "desktop/settings/TSMTPLogForm.h"
#include "desktop/tasks/ExportImportForm.h"
#include "desktop/terminal/PromptForm.h"
#include "desktop/terminal/XTermForm.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop::testing {
namespace {

// The callers pass 0 for the plain task editor and 3 for the SFTP editor and the terminal. The
// rule count is a field of its own beside the vector, so another rule here means raising
// server_rule_cout too. Rule numbers start at 1, while the index starts at 0.
profiles::CustomFtpServer SampleProfile(int protocol) {
  profiles::CustomFtpServer profile;
  profile.server_ip = "127.0.0.1";
  profile.server_port = 1;  // nothing listens: nothing is reached
  profile.protocol_type = protocol;
  profile.rules.push_back(profiles::CustomFtpRule{});
  profile.rules[0].rule_number = 1;
  profile.server_rule_cout = 1;
  return profile;
}

}  // namespace

// With QUIL_SOURCE_DIR set to /src, "resources/English.lng" becomes "/src/resources/English.lng".
// Unset, the variable counts as empty and the path starts at the root folder.
QString SourceFile(const QString& relative) { return qEnvironmentVariable("QUIL_SOURCE_DIR") + "/" + relative; }

// The list is built on the first call and kept until the program ends, so references and iterators
// into it stay valid. Tests look entries up by name, so a renamed entry must be renamed there as
// well.
const std::vector<WindowUnderTest>& AllWindows() {
  static const std::vector<WindowUnderTest> windows = {
      {"main",
       [](QWidget*, const QString& file) -> std::unique_ptr<QWidget> {
         // The main window takes no owner. The engine library's path is fixed when the test is
         // built, through QUIL_ENGINE_LIBRARY.
         auto main = std::make_unique<TMain>(TMain::Options{QStringLiteral(QUIL_ENGINE_LIBRARY)});
         desktop::TranslateForm(main.get(), file, QStringLiteral("main"), MainTranslationRows());
         return main;
       },
       {{"main", MainTranslationRows()}, {"messages", MessagesTranslationRows()}}},
      {"about",
       [](QWidget* owner, const QString&) -> std::unique_ptr<QWidget> {
         // Filled from the English message table whichever language file the caller names.
         auto about = std::make_unique<TFTPAbout>(owner);
         about->Fill(LoadMessageTable(QStringLiteral("English")));
         return about;
       }},
      {"task editor",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         // The editor gets the language file through its context; the maker applies no translation
         // itself.
         editor::EditorContext context;
         context.languageFile = file;
         return editor::CreateProfileEditor(owner, SampleProfile(0), context);
       },
       {{"addedit", editor::AddEditTranslationRows()}}},
      {"task editor (SFTP)",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         editor::EditorContext context;
         context.languageFile = file;
         return editor::CreateProfileEditor(owner, SampleProfile(3), context);
       },
       {{"addedit", editor::AddEditTranslationRows()}}},
      {"rule wizard",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         auto wizard = std::make_unique<editor::TWizardForm>(owner);
         editor::TranslateWizard(*wizard, file);
         editor::PrepareWizardForNewRule(*wizard, false);
         return wizard;
       },
       {{"wizard", editor::WizardTranslationRows()}}},
      {"options",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         // Default-constructed settings keep the dialog independent of the user's own. The last
         // argument stays "English" even for a German file; only Translate follows the file.
         auto options = std::make_unique<TFTPTune>(owner);
         FillOptionsDialog(*options, settings::TuneSettings{}, platform::zeProxySettings{}, QStringLiteral("English"));
         options->Translate(file);
         return options;
       },
       {{"tune", TuneTranslationRows()}}},
      {"file type entry",
       [](QWidget* owner, const QString&) -> std::unique_ptr<QWidget> { return std::make_unique<TFTPTuneAE>(owner); }},
      {"SMTP log",
       [](QWidget* owner, const QString&) -> std::unique_ptr<QWidget> {
         return std::make_unique<TSMTPLogForm>(owner);
       }},
      {"export",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<tasks::TExportImportForm>(owner, tasks::TExportImportForm::Mode::Export);
         dialog->Translate(file);
         // As a result this dialog comes back already visible, and so does the import one.
         dialog->show();  // the mode's texts arrive when it is shown
         return dialog;
       },
       {{"importexport", tasks::ImportExportTranslationRows()}}},
      {"import",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<tasks::TExportImportForm>(owner, tasks::TExportImportForm::Mode::Import);
         dialog->Translate(file);
         dialog->show();  // the mode's texts arrive when it is shown
         return dialog;
       },
       {{"importexport", tasks::ImportExportTranslationRows()}}},
      {"explorer",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         explorer::ExplorerContext context;
         context.languageFile = file;
         auto window = std::make_unique<explorer::TFTPExplorer>(context, owner);
         // This call applies the first of the two tables listed below. Both read the same
         // "ftpexplorer" form element, which is why that name appears twice.
         desktop::TranslateForm(window.get(), file, QStringLiteral("ftpexplorer"), explorer::ExplorerTranslationRows());
         return window;
       },
       {{"ftpexplorer", explorer::ExplorerTranslationRows()}, {"ftpexplorer", explorer::BookmarkTranslationRows()}}},
      {"bookmark manager",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         // The manager takes finished texts instead of a file. Translating an empty widget changes
         // nothing on screen and serves only to collect the texts in the slots.
         QWidget scratch;
         TextSlots texts;
         desktop::TranslateForm(&scratch, file, QStringLiteral("ftpexplorer"), explorer::BookmarkTranslationRows(),
                                &texts);
         return std::make_unique<explorer::TBookmarkManager>(owner, explorer::BookmarkTextsFromSlots(texts),
                                                             QStringList{QStringLiteral("/pub")});
       }},
      {"bookmark edit",
       [](QWidget* owner, const QString&) -> std::unique_ptr<QWidget> {
         return std::make_unique<explorer::TEditBook>(owner);
       }},
      {"rename",
       [](QWidget* owner, const QString&) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<explorer::TRenameForm>(owner);
         // The label must exist under this name, since findChild returns null otherwise and the
         // call would go through a null pointer.
         dialog->findChild<QLabel*>(QStringLiteral("Label1"))->setText(QStringLiteral("Enter folder name"));
         return dialog;
       }},
      {"properties",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         // The texts the explorer gives it, from the same language file.
         QWidget scratch;
         TextSlots texts;
         desktop::TranslateForm(&scratch, file, QStringLiteral("ftpexplorer"), explorer::ExplorerTranslationRows(),
                                &texts);
         auto t = [&texts](const char* key) { return texts.value(QString::fromLatin1(key)); };
         // Filled by position, so the keys must keep the order of the struct's members: the
         // fifteen from S1361 to S1375, then S1835.
         const explorer::PropertyTexts propertyTexts{
             t("S1361"), t("S1362"), t("S1363"), t("S1364"), t("S1365"), t("S1366"), t("S1367"), t("S1368"),
             t("S1369"), t("S1370"), t("S1371"), t("S1372"), t("S1373"), t("S1374"), t("S1375"), t("S1835")};
         // The two permission values agree: rw- is 4+2 = 6 and each r-- is 4, hence 644.
         return std::make_unique<explorer::TPropForm>(owner, propertyTexts, "a.txt", "File", "1", "now", "-rw-r--r--",
                                                      "ftp://h/a.txt", "644");
       }},
      {"copy progress",
       [](QWidget* owner, const QString&) -> std::unique_ptr<QWidget> { return std::make_unique<TCopyForm>(owner); }},
      {"file editor",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         // No file is set or loaded, so the editor has no document from this maker.
         auto editor = std::make_unique<TFileEditor>(owner);
         editor->Translate(file);
         return editor;
       },
       {{"fileeditor", TFileEditor::TranslationTable()}}},
      {"kept edits",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         // Only the names are filled in; neither the folder nor the file is created on disk.
         KeptEdit kept;
         kept.folder = QStringLiteral("/home/user/.local/share/Quillbeck/edits/edit-a1b2c3");
         kept.localPath = kept.folder + QStringLiteral("/notes.txt");
         kept.remotePath = QStringLiteral("/pub/notes.txt");
         kept.host = QStringLiteral("ftp.example.com");
         kept.user = QStringLiteral("someone");
         auto form = std::make_unique<TKeptEditsForm>(QList<KeptEdit>{kept}, file, owner);
         // The unique_ptr owns the form. If closing it also deleted it, the pointer would delete
         // it a second time.
         form->setAttribute(Qt::WA_DeleteOnClose, false);
         return form;
       },
       {{"fileeditor", EditTextRows()}}},
      {"terminal",
       [](QWidget* owner, const QString& file) -> std::unique_ptr<QWidget> {
         // Protocol 3 again, at port 1 of the local machine, so a connection attempt would find no
         // server.
         return CreateTerminalWindow(owner, SampleProfile(3), TerminalContext{QString(), QStringLiteral("Q"), file});
       }},
      {"terminal prompt",
       [](QWidget* owner, const QString&) -> std::unique_ptr<QWidget> {
         auto prompt = std::make_unique<TfrmPrompt>(owner);
         prompt->findChild<QLabel*>(QStringLiteral("lblPrompt"))->setText(QStringLiteral("Password:"));
         return prompt;
       }},
      {"language editor",
       [](QWidget*, const QString&) -> std::unique_ptr<QWidget> { return std::make_unique<TLangEdit>(); }},
      {"language text",
       [](QWidget* owner, const QString&) -> std::unique_ptr<QWidget> {
         // The language file is not passed on here, nor for the language editor above.
         return std::make_unique<TEditTexfForm>(owner);
       }},
  };
  return windows;
}

}  // namespace desktop::testing
