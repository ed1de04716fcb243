// Saves a picture of every page of the task editor and the rule wizard, for looking at the layout:
//   editor_screenshots <output folder> [language file]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QStackedWidget>
#include <QTabWidget>

#include "desktop/editor/EditorBridge.h"
#include "desktop/editor/EditorTranslation.h"
#include "desktop/editor/RuleWizardBridge.h"
#include "desktop/editor/WizardForm.h"

using namespace desktop::editor;

namespace {

// Pending events run first, so a page switch or resize made just before is laid out by the time
// the window is drawn into the picture. A picture already stored under the same name is replaced.
void Save(QWidget* window, const QString& folder, const QString& name) {
  QApplication::processEvents();
  window->grab().save(folder + "/" + name + ".png");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  EditorContext context;
  // Without a second argument the path stays empty. The wizard below is given the same path, so
  // both windows are asked for the same language.
  context.languageFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  context.caption = "Edit FTP server profile";
  profiles::CustomFtpServer profile;
  profile.server_ip = "ftp.example.com";
  profile.rules.push_back(profiles::CustomFtpRule{});
  profile.rules[0].rule_number = 1;
  profile.rules[0].rule_state = true;
  profile.rules[0].ftp_server_files = "/pub/reports/*.csv";
  profile.rules[0].local_host_files = "/srv/reports/*";
  // Kept equal to the number of rules pushed above.
  profile.server_rule_cout = 1;
  auto editor = CreateProfileEditor(nullptr, profile, context);
  editor->show();
  for (int page = 0; page < 13; ++page) {
    // The protocol changes before page 8 is chosen, so page 8 is the one shown whatever the change
    // does to the pages. Index 3 then stays set for pages 9 to 12 and for the later editor
    // pictures.
    if (page == 8) editor->ProtocolComboBox->setCurrentIndex(3);
    editor->PageControl3->setCurrentIndex(page);
    if (page == 1) editor->ProxyComboBox->setCurrentIndex(2);
    if (page == 2) editor->SSLAuthComboBox->setCurrentIndex(1);
    if (page == 5) editor->ComboBox7->setCurrentIndex(2);
    if (page == 8) editor->ComboBox9->setCurrentIndex(1);
    // The number is padded to two digits, so page 5 becomes editor-page05 and the files sort in
    // page order.
    Save(editor.get(), folder, QStringLiteral("editor-page%1").arg(page, 2, 10, QChar('0')));
  }
  editor->ComboBox7->setCurrentIndex(4);
  editor->PageControl3->setCurrentIndex(5);
  Save(editor.get(), folder, "editor-page05-watch");
  editor->ComboBox7->setCurrentIndex(3);
  Save(editor.get(), folder, "editor-page05-crontab");
  editor->resize(1100, 800);
  editor->PageControl3->setCurrentIndex(0);
  Save(editor.get(), folder, "editor-large");

  TWizardForm wizard;
  TranslateWizard(wizard, context.languageFile);
  PrepareWizardForNewRule(wizard, false);
  wizard.EditSource->setText("/pub/reports/*.csv");
  wizard.EditDestination->setText("/srv/reports/*");
  wizard.show();
  Save(&wizard, folder, "wizard-page0");
  wizard.Next();
  Save(&wizard, folder, "wizard-page1");
  wizard.Next();
  for (int tab = 0; tab < 5; ++tab) {
    wizard.PageControl2->setCurrentIndex(tab);
    Save(&wizard, folder, QStringLiteral("wizard-page2-tab%1").arg(tab));
  }
  wizard.CheckBox2->setChecked(true);
  wizard.Next();
  Save(&wizard, folder, "wizard-page3");
  wizard.SelectMode(3);
  // Three calls of Next led here from page 0, so three calls of Back return to it, now with the
  // newly selected mode.
  wizard.Back();
  wizard.Back();
  wizard.Back();
  Save(&wizard, folder, "wizard-page0-sync");
  return 0;
}
