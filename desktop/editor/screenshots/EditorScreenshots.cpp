// The task editor (each page worth seeing) and the rule wizard (each step) for the screenshot helper.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>

#include "desktop/editor/EditorBridge.h"
#include "desktop/editor/EditorTranslation.h"
#include "desktop/editor/RuleWizardBridge.h"
#include "desktop/editor/WizardForm.h"
#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/settings/WindowSettings.h"
#include "desktop/shell/FormTranslation.h"
#include "engine/profiles/ProfileTypes.h"
#include "engine/settings/SettingsFile.h"

namespace desktop::editor {
namespace {

using screenshots::Context;

profiles::CustomFtpServer SampleProfile() {
  profiles::CustomFtpServer profile;
  profile.server_ip = "ftp.example.com";
  profile.rules.push_back(profiles::CustomFtpRule{});
  profile.rules[0].rule_number = 1;
  profile.rules[0].rule_state = true;
  profile.rules[0].ftp_server_files = "/pub/reports/*.csv";
  profile.rules[0].local_host_files = "/srv/reports/*";
  profile.server_rule_cout = 1;
  return profile;
}

// The editor on `page`, after `prepare` has set the controls that page shows.
void RegisterEditorPage(const QString& name, int page, std::function<void(TAddEdit&)> prepare = {}) {
  screenshots::Register(name, [page, prepare](const Context& c) -> std::unique_ptr<QWidget> {
    EditorContext context;
    context.caption = QStringLiteral("ftp.example.com");
    context.dataDir = c.dataFolder;
    context.languageFile = LanguageFilePath(c.dataFolder, c.language);
    std::unique_ptr<TAddEdit> editor = CreateProfileEditor(c.mainWindow, SampleProfile(), context);
    // At the size of the built-in settings, as a first start opens it.
    ApplyWindowPlacement(editor.get(), settings::SettingsDocument::Builtin().Find("addedit").Geometry("add_edit_"));
    editor->show();  // showing selects the first page, so the page is chosen afterwards
    if (prepare) prepare(*editor);
    // The page as the user reaches it: through its node in the tree.
    auto* tree = editor->findChild<QTreeWidget*>(QStringLiteral("TreeView1"));
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      tree->setCurrentItem(*it);
      if (static_cast<int>(editor->CurrentPage()) == page) break;
    }
    return editor;
  });
}

// The wizard on a sample rule, after `prepare` has walked it to the step to show.
void RegisterWizardStep(const QString& name, std::function<void(TWizardForm&)> prepare) {
  screenshots::Register(name, [prepare](const Context& c) -> std::unique_ptr<QWidget> {
    auto wizard = std::make_unique<TWizardForm>(c.mainWindow);
    TranslateWizard(*wizard, LanguageFilePath(c.dataFolder, c.language));
    PrepareWizardForNewRule(*wizard, false);
    wizard->findChild<QLineEdit*>(QStringLiteral("EditSource"))->setText(QStringLiteral("/pub/reports/*.csv"));
    wizard->findChild<QLineEdit*>(QStringLiteral("EditDestination"))->setText(QStringLiteral("/srv/reports/*"));
    wizard->show();  // the steps as the user walks them, on the shown window
    prepare(*wizard);
    return wizard;
  });
}

// The combo box `name` of the editor set to `index`.
void Choose(TAddEdit& e, const char* name, int index) {
  e.findChild<QComboBox*>(QString::fromLatin1(name))->setCurrentIndex(index);
}

const bool registered = [] {
  for (int page = 0; page < 13; ++page) {
    std::function<void(TAddEdit&)> prepare;
    if (page == 1) prepare = [](TAddEdit& e) { Choose(e, "ProxyComboBox", 2); };
    if (page == 2) prepare = [](TAddEdit& e) { Choose(e, "SSLAuthComboBox", 1); };
    if (page == 5) prepare = [](TAddEdit& e) { Choose(e, "ComboBox7", 2); };
    if (page >= 8 && page <= 11)  // the SFTP pages
      prepare = [page](TAddEdit& e) {
        Choose(e, "ProtocolComboBox", profiles::ptSftp);
        if (page == 8) Choose(e, "ComboBox9", 1);
      };
    RegisterEditorPage(QStringLiteral("editor-page%1").arg(page, 2, 10, QLatin1Char('0')), page, prepare);
  }
  RegisterEditorPage(QStringLiteral("editor-page05-crontab"), 5, [](TAddEdit& e) { Choose(e, "ComboBox7", 3); });
  RegisterEditorPage(QStringLiteral("editor-page05-watch"), 5, [](TAddEdit& e) { Choose(e, "ComboBox7", 4); });

  RegisterWizardStep(QStringLiteral("wizard-step0"), [](TWizardForm&) {});
  RegisterWizardStep(QStringLiteral("wizard-step1"), [](TWizardForm& w) { w.Next(); });
  for (int tab = 0; tab < 5; ++tab)
    RegisterWizardStep(QStringLiteral("wizard-step2-tab%1").arg(tab), [tab](TWizardForm& w) {
      w.Next();
      w.Next();
      w.findChild<QTabWidget*>(QStringLiteral("PageControl2"))->setCurrentIndex(tab);
    });
  RegisterWizardStep(QStringLiteral("wizard-step3"), [](TWizardForm& w) {
    w.Next();
    w.Next();
    w.findChild<QCheckBox*>(QStringLiteral("CheckBox2"))->setChecked(true);
    w.Next();
  });
  RegisterWizardStep(QStringLiteral("wizard-step0-sync"), [](TWizardForm& w) { w.SelectMode(3); });
  return true;
}();

}  // namespace
}  // namespace desktop::editor
