#include "desktop/settings/Options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "desktop/settings/OptionsHelpers.h"
#include "desktop/settings/TFTPTune.h"
#include "desktop/shell/DialogHelpers.h"
#include "desktop/shell/FormTranslation.h"
#include "platform/Autostart.h"

namespace desktop {
namespace {

// No port (-1, or the 0 of a proxy never saved) shows as an empty field.
QString PortText(int32_t port) { return port <= 0 ? QString() : QString::number(port); }
// A port field checked by the dialog: empty is -1.
int32_t PortValue(const QLineEdit* field) { return field->text().isEmpty() ? -1 : field->text().toInt(); }

}  // namespace

void FillOptionsDialog(TFTPTune& d, const settings::TuneSettings& o, const platform::zeProxySettings& activeProxy,
                       const QString& language) {
  // Common page. The start-with-the-session box shows whether the autostart entry is there.
  d.CheckBox1->setChecked(o.tray_icon);
  d.CheckBox2->setChecked(o.task_bar);
  d.CheckBox3->setChecked(platform::IsAutostartEnabled());
  d.CheckBox4->setChecked(o.noclose);
  d.CheckBox5->setChecked(o.start_minimized);
  d.CheckBox6->setChecked(o.top_box);
  d.CheckBox18->setChecked(o.top_box);
  QCheckBox* corners[] = {d.CheckBox7, d.CheckBox9, d.CheckBox8, d.CheckBox10};
  for (int i = 0; i < 4; ++i) corners[i]->setChecked(o.top_box_layout == i);
  d.BoxColorValue = o.top_box_bk_color;
  d.TextColorValue = o.text_color;
  QFont font = d.Label1->font();
  font.setBold(o.f_w == 700);
  font.setItalic(o.f_i);
  font.setUnderline(o.f_u);
  font.setStrikeOut(o.f_so);
  if (!o.f_n.empty()) font.setFamily(Q(o.f_n));
  if (o.f_he != 0) font.setPixelSize(o.f_he < 0 ? -o.f_he : o.f_he);
  d.Label1->setFont(font);
  d.ShowPreviewColours();
  d.CheckBox11->setChecked(o.show_hint);
  d.CheckBox14->setChecked(o.hook_main_window);
  d.CheckBox17->setChecked(o.log_date_time);
  for (QCheckBox* hinted : {d.CheckBox6, d.CheckBox7, d.CheckBox8, d.CheckBox9, d.CheckBox10})
    SetHintShown(hinted, o.show_hint);
  d.FillLanguages(language);
  d.FillSounds(o.selected_wav);
  d.CheckBox12->setChecked(o.speaker_notify);
  d.CheckBox12Click();

  // Proxy page: the active proxy (the saved default one when the user saved one, see OpenOptions).
  const platform::zeProxySettings& proxy = activeProxy;
  d.Edit1->setText(Q(proxy.http_ip));
  d.Edit2->setText(PortText(proxy.http_port));
  d.Edit5->setText(Q(proxy.ftp_ip));
  d.Edit6->setText(PortText(proxy.ftp_port));
  d.Edit9->setText(Q(proxy.socks_ip));
  d.Edit10->setText(PortText(proxy.socks_port));
  d.SpeedButton3->setEnabled(true);

  // E-mail page.
  d.Edit3->setText(Q(o.smtp_server));
  d.Edit16->setText(QString::number(o.smtp_server_port));
  d.Edit15->setText(Q(o.pop_server));
  d.Edit4->setText(Q(o.smtp_user));
  d.Edit7->setText(Q(o.smtp_password));
  d.Edit8->setText(Q(o.smtp_account));
  d.CheckBox15->setChecked(o.smtp_ssl);
  d.ComboBox3->setCurrentIndex(o.smtp_ssl_type == 0 ? 0 : 1);
  d.CheckBox16->setChecked(o.smtp_pop_beforesmtp);
  d.Edit11->setText(QString::number(o.smtp_pop_port));
  d.CheckBox13->setChecked(o.smtp_detailed_log);
  d.CheckBox20->setChecked(o.sasl_disable_all);

  // Editor page.
  (o.UseDefaultEditor ? d.RadioButton1 : d.RadioButton2)->setChecked(true);
  d.CheckBox19->setChecked(o.UseSpecialEditor);
  d.Edit12->setText(Q(o.SpecialEditorPath));
  d.Edit13->setText(Q(o.SpecialEditorFiles));
  d.Edit14->setText(Q(o.SpecialEditorParameters));

  d.CheckBox6Click();
  d.RadioButtonClick();
  d.CheckBox15Click();
  d.CheckBox16Click();
}

void TakeOptionsFromDialog(const TFTPTune& d, settings::TuneSettings& o, platform::zeProxySettings& activeProxy) {
  if (d.SaveProxyRequest) {
    o.use_def_proxy = true;
    platform::zeProxySettings& p = o.default_proxy;
    const bool empty = activeProxy.empty;
    p = {};
    p.http_ip = S(d.Edit1->text());
    p.http_port = PortValue(d.Edit2);
    p.ftp_ip = S(d.Edit5->text());
    p.ftp_port = PortValue(d.Edit6);
    p.socks_ip = S(d.Edit9->text());
    p.socks_port = PortValue(d.Edit10);
    p.empty = empty;
    activeProxy = p;
  }
  o.selected_wav = d.ComboBox2->currentIndex();
  o.speaker_notify = d.CheckBox12->isChecked();
  o.tray_icon = d.CheckBox1->isChecked();
  o.task_bar = d.CheckBox2->isChecked() || !o.tray_icon;  // the program stays reachable
  o.log_date_time = d.CheckBox17->isChecked();
  o.autostart = d.CheckBox3->isChecked();
  o.noclose = d.CheckBox4->isChecked();
  o.start_minimized = d.CheckBox5->isChecked();
  o.show_hint = d.CheckBox11->isChecked();

  o.smtp_server = S(d.Edit3->text());
  o.smtp_server_port = d.Edit16->text().toInt();
  o.pop_server = S(d.Edit15->text());
  o.smtp_user = S(d.Edit4->text());
  o.smtp_password = S(d.Edit7->text());
  o.smtp_account = S(d.Edit8->text());
  o.smtp_ssl = d.CheckBox15->isChecked();
  o.smtp_ssl_type = d.ComboBox3->currentIndex();
  o.smtp_pop_beforesmtp = d.CheckBox16->isChecked();
  o.smtp_pop_port = d.Edit11->text().toInt();
  o.smtp_detailed_log = d.CheckBox13->isChecked();
  o.sasl_disable_all = d.CheckBox20->isChecked();

  o.UseDefaultEditor = d.RadioButton1->isChecked();
  o.UseSpecialEditor = d.CheckBox19->isChecked();
  o.SpecialEditorPath = S(d.Edit12->text());
  o.SpecialEditorFiles = S(d.Edit13->text());
  o.SpecialEditorParameters = S(d.Edit14->text());
  o.hook_main_window = d.CheckBox14->isChecked();

  o.top_box = d.CheckBox18->isChecked();
  const QCheckBox* corners[] = {d.CheckBox7, d.CheckBox9, d.CheckBox8, d.CheckBox10};
  for (int i = 0; i < 4; ++i)
    if (corners[i]->isChecked()) o.top_box_layout = i;
  o.top_box_bk_color = d.BoxColorValue;
  const QFont font = d.Label1->font();
  o.f_w = font.bold() ? 700 : 400;
  o.f_i = font.italic();
  o.f_u = font.underline();
  o.f_so = font.strikeOut();
  o.f_n = S(font.family());
  if (font.pixelSize() > 0) o.f_he = -font.pixelSize();
  o.text_color = d.TextColorValue;
}

bool OpenOptions(OptionsHost& host, int page) {
  QWidget* owner = host.OptionsOwner();
  const QString path = SettingsFilePath(host.UserFolder());
  const QString sharedPath = SettingsFilePath(host.DataFolder());
  settings::TuneSettings& options = host.TuneOptions();

  TFTPTune dialog(owner);
  dialog.SetFolders(host.UserFolder(), host.TempFolder());

  // The stored options, and the dialog's file-type list from the file.
  const settings::TuneSettings beforeRead = options;
  settings::TuneFileTypes list;
  settings::TuneSettings stored = options;
  const settings::SettingsDocument document = LoadSettingsForOptions(owner, path);
  bool unreadable = document.status() == settings::LoadStatus::kUnreadable;
  if (sharedPath == path) {
    ReadSessionTune(document, nullptr, stored, &list);
  } else {
    const settings::SettingsDocument shared = LoadSettingsForOptions(owner, sharedPath);
    unreadable = unreadable || shared.status() == settings::LoadStatus::kUnreadable;
    ReadSessionTune(document, &shared, stored, &list);
  }
  // A file that cannot be read changes none of the options in force: they are what OK saves.
  if (!unreadable) options = stored;
  if (list.hasColumns) dialog.SetColumnWidths(list.columns);
  dialog.SetFileTypes(list.items);
  if (!(options == beforeRead)) host.ApplyOptions(beforeRead);

  // A saved default proxy is the one the program offers.
  if (options.use_def_proxy) host.ActiveProxy() = options.default_proxy;
  const QString language = host.LanguageName();
  FillOptionsDialog(dialog, options, host.ActiveProxy(), language);
  dialog.Translate(LanguageFilePath(host.UserFolder(), language));
  dialog.SetPage(page);
  host.OptionsShown(dialog);

  const bool accepted = dialog.exec() == QDialog::Accepted;
  bool saved = true;
  if (accepted) {
    const settings::TuneSettings before = options;
    const bool autostartWas = platform::IsAutostartEnabled();
    TakeOptionsFromDialog(dialog, options, host.ActiveProxy());
    // The autostart entry follows the box; it is written or removed only when the box changed it.
    std::string error;
    if (options.autostart != autostartWas) {
      const bool done = options.autostart ? platform::EnableAutostart(platform::ProgramPath(), &error)
                                          : platform::DisableAutostart(&error);
      if (!done) {
        TaskMessageBox(owner, kProductTitle, QString::fromStdString(error), dialog.ErrorDetail(), MB_OK | MB_ICONERROR);
        options.autostart = platform::IsAutostartEnabled();  // the option says what is so
      }
    }
    // With no language entry chosen the language stays as it is.
    const QString chosen = dialog.ChosenLanguage().isEmpty() ? language : dialog.ChosenLanguage();
    host.ApplyOptions(before);
    if (chosen != language) {
      host.SetLanguageName(chosen);
      host.LanguageChanged();
    }
    // OK replaces a file that could not be read (the old one is kept beside it).
    ReplaceUnreadableSettings(owner, path, false);
    if (sharedPath != path) ReplaceUnreadableSettings(owner, sharedPath, host.ServiceMode());
    saved = SaveOwnSettingsSection(owner, path,
                                   settings::SectionValues("intlang").Text("lang_file_name", S(host.LanguageName())),
                                   dialog.ErrorDetail());
  } else if (unreadable) {
    return false;  // Cancel leaves a file that could not be read exactly as the user left it
  } else {
    // So does it a file broken while the dialog was open.
    const bool ownBroken = TellUnreadableAfterCancel(owner, path);
    const bool sharedBroken = sharedPath != path && TellUnreadableAfterCancel(owner, sharedPath);
    if (ownBroken || sharedBroken) return false;
  }
  // After OK and Cancel alike: the file-type list edits are kept, and the engine reads them. (A file
  // that refused the first section refuses this one too; the user was told once.)
  const settings::SectionValues tune = settings::BuildTuneSection(options, dialog.ColumnWidths(), dialog.FileTypes());
  if (saved) SaveSessionTune(owner, path, sharedPath, tune, host.ServiceMode(), dialog.ErrorDetail());
  host.SendReloadTuneSettings();
  if (host.LanguageName() != language) host.SendReloadLanguages();
  return accepted;
}

}  // namespace desktop
