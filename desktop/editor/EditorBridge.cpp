#include "desktop/editor/EditorBridge.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimeEdit>

#include "desktop/editor/EditorTranslation.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/runner/kvTimer.h"

namespace desktop::editor {
namespace {

using profiles::CustomFtpServer;

void SetText(QLineEdit* box, const std::string& text) { box->setText(Q(text)); }
void SetTextIfNotEmpty(QLineEdit* box, const std::string& text) {
  if (!text.empty()) box->setText(Q(text));
}
void SetScriptIfNotEmpty(QsciScintilla* box, const std::string& text) {
  if (!text.empty()) box->setText(Q(text));
}
void SetIndex(QComboBox* combo, int index) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}
QTime TimeOf(platform::DateTime time) { return QTime(0, 0).addSecs(time.SecondsOfDay()); }
platform::DateTime TimeValue(const QTime& time) {
  return platform::DateTime((time.hour() * 3600 + time.minute() * 60 + time.second()) / 86400.0);
}
int NumberOr(const QString& text, int fallback) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : fallback;
}

}  // namespace

QString DerivedLogFileName(const QString& current, const QString& host) {
  QString name = current.isEmpty() ? host : current;
  const qsizetype scheme = name.indexOf(QStringLiteral("ftp://"));
  if (scheme >= 0) name = name.mid(scheme + 6);
  static const QRegularExpression kReplaced(QStringLiteral("[./\\\\,;:]"));
  name.replace(kReplaced, QStringLiteral("_"));
  return name;
}

bool IsValidCrontabLine(const QString& line) {
  // The engine splits fields at single blanks; five fields of digits, "*", ",", "-" and "/".
  const QStringList fields = line.trimmed().split(' ');
  if (fields.size() != 5) return false;
  static const QRegularExpression kField(QStringLiteral("^[0-9*,/-]+$"));
  for (const QString& field : fields)
    if (!kField.match(field).hasMatch()) return false;
  TkvCron cron;
  return cron.Init("* " + S(line.trimmed()));
}

void FillEditorFromServer(TAddEdit& e, const CustomFtpServer& p) {
  // Connection page.
  SetText(e.Edit1, p.server_ip);
  if (!Q(p.server_description).trimmed().isEmpty()) e.Edit26->setPlainText(Q(p.server_description));
  e.Edit2->setText(QString::number(p.server_port));
  SetText(e.Edit3, p.server_user_name);
  SetText(e.Edit4, p.server_user_password);
  e.Edit17->setValue(p.relogin_count);
  e.Edit28->setValue(p.server_time_zone);
  e.CheckBox3->setChecked(p.server_passive);
  e.CheckBox15->setChecked(p.disable_utf8);
  // Advanced page.
  SetIndex(e.ComboBox6, p.list_command_index);
  if (!Q(p.list_command_text).trimmed().isEmpty()) SetText(e.Edit31, p.list_command_text);
  e.CheckBox8->setChecked(p.mask_is_case_sencitive);
  e.CheckBox13->setChecked(!p.use_smart_compare);
  SetText(e.Edit37, p.xmd5_command);
  e.Edit20->setText(QString::number(p.down_band_limit));
  e.Edit21->setText(QString::number(p.uplo_band_limit));
  e.CheckBox40->setChecked(p.cwd_before_stor);
  e.CheckBox42->setChecked(p.adjust_pasv_address);
  // Miscellaneous page.
  SetText(e.Edit11, p.server_log_file_name);
  e.Edit16->setValue(p.server_log_max_size);
  e.CheckBox2->setChecked(p.server_log_clear);
  e.CheckBox22->setChecked(p.detailed_log);
  SetIndex(e.ComboBox2, p.data_recv_buff_size);
  SetIndex(e.ComboBox3, p.data_send_buff_size);
  SetIndex(e.ComboBox4, p.command_recv_buff_size);
  SetIndex(e.ComboBox5, p.command_send_buff_size);
  e.CheckBox41->setChecked(p.send_keepalive);
  e.Edit59->setValue(p.send_keepalive_interval);
  e.Edit60->setValue(p.socket_timeout);
  // TLS page.
  SetIndex(e.ComboBox1, p.ssl_type);
  e.CheckBox26->setChecked(p.ssl_tlsondata);
  e.CheckBox43->setChecked(p.use_ssl_session_resumption);
  e.CheckBox44->setChecked(p.ignore_crl_and_ocsp);
  e.CheckBox48->setChecked(p.check_cert_subject);
  SetText(e.Edit23, p.ssl_pem_cert_file);
  SetText(e.Edit24, p.ssl_pem_cert_key);
  SetText(e.Edit25, p.ssl_pem_cert_key_pwd);
  SetText(e.Edit22, p.ssl_pkc_cert_file);
  SetText(e.Edit27, p.ssl_pkc_key_pwd);
  // SFTP page.
  for (int i = 0; i < 7; ++i)
    if (p.sftp_versions_new & (1u << i)) e.CheckListBox1->item(i)->setCheckState(Qt::Checked);
  e.CheckBox49->setChecked(p.sftp_mitigating_terrapin_attack);
  e.CheckBox25->setChecked(p.sftp_force_compression);
  e.Edit46->setValue(p.sftp_compression_level);
  SetIndex(e.ComboBox11, p.sftp_ssh_auth_order);
  SetText(e.Edit47, p.sftp_privat_key_file);
  SetText(e.Edit48, p.sftp_privat_key_passphrase);
  e.CheckBox45->setChecked(p.sftp_auto_adjust_transfer_block);
  e.CheckBox46->setChecked(p.sftp_auto_adjust_ciphers);
  e.CheckBox47->setChecked(p.sftp_use_well_known_algorithms);
  // SFTP proxy page.
  SetIndex(e.ComboBox9, p.sftp_proxy_type);
  SetText(e.Edit38, p.sftp_socks_server);
  SetIndex(e.ComboBox10, p.sftp_socks_version);
  e.Edit39->setText(QString::number(p.sftp_socks_port));
  e.CheckBox23->setChecked(p.sftp_socks_authentication);
  SetText(e.Edit40, p.sftp_socks_user_code);
  SetText(e.Edit41, p.sftp_socks_password);
  SetText(e.Edit42, p.sftp_web_tunnel_address);
  e.Edit43->setText(QString::number(p.sftp_web_tunnel_port));
  e.CheckBox24->setChecked(p.sftp_web_tunnel_authentication);
  SetText(e.Edit44, p.sftp_web_tunnel_user_id);
  SetText(e.Edit45, p.sftp_web_tunnel_password);
  // Terminal page.
  const profiles::CustomTerminalSettings& t = p.terminal;
  SetText(e.Edit52, t.TerminalType);
  const bool flags[9] = {t.AutoWrap, t.GraphicDraw, t.AutoRepaint, t.LocalEcho,  t.AutoLF,
                         t.AutoCR,   t.Xlat,        t.MonoChrome,  t.NoScrollBar};
  for (int i = 0; i < 9; ++i) e.terminalFlags[i]->setChecked(flags[i]);
  e.SetTerminalSize(t.Rows, t.Cols);
  e.Edit55->setText(QString::number(t.BackRows));
  SetIndex(e.ComboBox12, t.BackColor);
  e.Edit56->setText(QString::number(t.LineHeight));
  e.Edit57->setText(QString::number(t.CharWidth));
  SetIndex(e.ComboBox13, t.SelectMode);
  e.Label90->setText(Q(t.FontName));
  e.Label91->setText(QString::number(t.FontSize));
  SetIndex(e.ComboBox14, t.CaretType);
  SetText(e.Edit58, t.FuncKeysFile);
  // Scheduler and watched-folder pages.
  SetIndex(e.ComboBox7, p.scheduler_type_new);
  e.CheckBox20->setChecked(p.scheduler_repetitive);
  e.CheckBox21->setChecked(p.scheduler_is_need_stop);
  e.DateTimePicker3->setTime(TimeOf(p.scheduler_interval));
  e.DateTimePicker1->setTime(TimeOf(p.server_start_time));
  e.DateTimePicker2->setTime(TimeOf(p.server_stop_time));
  QCheckBox* days[7] = {e.Vosk1, e.Poned1, e.Vtor, e.Sred1, e.Chet1, e.Pytn1, e.Subo1};
  for (int i = 0; i < 7; ++i) days[i]->setChecked(p.server_work_days[i] != 0);
  e.SynEdit3->setText(Q(p.crontab_entries));
  SetText(e.Edit34, p.watch_path);
  e.CheckBox19->setChecked(p.watch_subfolders);
  e.CheckBox16->setChecked(p.watch_modify);
  e.CheckBox17->setChecked(p.watch_rename);
  e.CheckBox18->setChecked(p.watch_delete);
  SetIndex(e.ComboBox8, p.watch_filter_type);
  SetTextIfNotEmpty(e.Edit35, p.watch_filter_string);
  e.Edit36->setValue(p.wait_seconds);
  // Programs page.
  e.CheckBox9->setChecked(p.run_before_connect);
  SetTextIfNotEmpty(e.Edit32, p.run_before_connect_param1);
  SetTextIfNotEmpty(e.Edit33, p.run_before_connect_param2);
  e.CheckBox14->setChecked(p.run_before_connect_wait_done);
  e.CheckBox7->setChecked(p.run_after_all_complete);
  SetTextIfNotEmpty(e.Edit29, p.run_after_all_complete_param1);
  SetTextIfNotEmpty(e.Edit30, p.run_after_all_complete_param2);
  e.CheckBox6->setChecked(p.run_after_all_complete_is_transfered);

  // Server scripts: the page of the stored protocol; the other keeps its example.
  if (p.protocol_type >= profiles::ptFtp && p.protocol_type <= profiles::ptSftp) {
    const bool sftp = profiles::IsSftp(p.protocol_type);
    (sftp ? e.CheckBox27 : e.CheckBox10)->setChecked(p.script_before_process);
    SetScriptIfNotEmpty(sftp ? e.SynEdit4 : e.SynEdit1, p.script_before_process_param1);
    (sftp ? e.CheckBox28 : e.CheckBox11)->setChecked(p.script_after_process);
    SetScriptIfNotEmpty(sftp ? e.SynEdit5 : e.SynEdit2, p.script_after_process_param1);
    (sftp ? e.CheckBox29 : e.CheckBox12)->setChecked(p.script_after_process_param2);
    e.SetScriptFamily(sftp);
  } else {
    e.SetScriptFamily(false);
  }

  // Protocol, transfer type, TLS, e-mail.
  SetIndex(e.ProtocolComboBox, p.protocol_type);
  if (e.ProtocolComboBox->currentIndex() < 0) e.ProtocolComboBox->setCurrentIndex(0);
  e.TransferTypeComboBox->setCurrentIndex(p.transfer_type == 0 ? 0 : p.transfer_type == 2 ? 2 : 1);
  e.SSLAuthComboBox->setCurrentIndex(p.ssl_auth_type == 1 || p.ssl_auth_type == 2 ? p.ssl_auth_type : 0);
  e.CheckBox30->setChecked(p.profile_is_send_email);
  SetText(e.Edit49, p.profile_send_to_address);
  SetText(e.Edit50, p.profile_send_to_subject);
  e.SynEdit6->setText(Q(p.profile_send_to_message_body));
  SetText(e.Edit51, p.profile_send_to_attached_file);

  // Rules: private copies; the count never reads beyond the list.
  const size_t count = std::min<size_t>(std::max(p.server_rule_cout, 0), p.rules.size());
  for (size_t i = 0; i < count; ++i)
    e.AppendRuleRow(std::make_unique<profiles::CustomFtpRule>(p.rules[i]), p.rules[i].rule_number);

  // Proxies.
  SetIndex(e.ProxyComboBox, p.proxy_used_type);
  SetText(e.Edit7, p.proxy_ip);
  e.Edit8->setText(QString::number(p.proxy_port));
  SetText(e.Edit9, p.proxy_user_name);
  SetText(e.Edit10, p.proxy_user_password);
  SetIndex(e.FlatComboBoxZe2, p.proxy_type);
  e.CheckBox1->setChecked(p.ftp_proxy_auth_need);
  SetText(e.Edit5, p.proxy_socks_ip);
  e.Edit6->setText(QString::number(p.proxy_socks_port));
  SetText(e.Edit18, p.proxy_socks_user_name);
  SetText(e.Edit19, p.proxy_socks_user_password);
  SetIndex(e.FlatComboBoxZe4, p.proxy_socks_ver);
  e.CheckBox4->setChecked(p.socks_proxy_auth_need);
  SetText(e.Edit12, p.proxy_http_ip);
  e.Edit13->setText(QString::number(p.proxy_http_port));
  SetText(e.Edit14, p.proxy_http_user_name);
  SetText(e.Edit15, p.proxy_http_user_password);
  e.CheckBox5->setChecked(p.http_proxy_auth_need);

  e.keptServerStatus = p.server_status;
}

void FillServerFromEditor(TAddEdit& e, CustomFtpServer& p, int flag) {
  const bool full = flag == 1;
  p.server_ip = S(e.Edit1->text());
  p.server_description = S(e.Edit26->toPlainText());
  p.protocol_type = e.ProtocolComboBox->currentIndex();
  p.server_port = NumberOr(e.Edit2->text(), p.server_port);
  uint16_t versions = 0;
  for (int i = 0; i < 7; ++i)
    if (e.CheckListBox1->item(i)->checkState() == Qt::Checked) versions |= uint16_t(1u << i);
  p.sftp_versions_new = versions == 0 ? 8 : versions;
  p.transfer_type = e.TransferTypeComboBox->currentIndex();
  // Defaults for empty credentials go into the profile; with flag 1 the boxes show them too (the
  // editor is closing); the explorer's reading (flag 0) leaves the boxes as the user left them.
  QString user = e.Edit3->text();
  if (user.isEmpty()) {
    user = QStringLiteral("anonymous");
    if (full) e.Edit3->setText(user);
  }
  p.server_user_name = S(user);
  QString password = e.Edit4->text();
  if (password.isEmpty() && p.protocol_type >= profiles::ptFtp && p.protocol_type <= profiles::ptFtpsImplicit) {
    password = QString::fromLatin1(profiles::kPlaceholderPassword);
    if (full) e.Edit4->setText(password);
  }
  p.server_user_password = S(password);
  p.relogin_count = e.Edit17->value();
  p.server_time_zone = e.Edit28->value();
  p.server_passive = e.CheckBox3->isChecked();
  p.disable_utf8 = e.CheckBox15->isChecked();
  // Advanced.
  p.list_command_index = e.ComboBox6->currentIndex();
  p.list_command_text = S(e.Edit31->text());
  p.mask_is_case_sencitive = e.CheckBox8->isChecked();
  p.use_smart_compare = !e.CheckBox13->isChecked();
  p.xmd5_command = S(e.Edit37->text());
  p.down_band_limit = NumberOr(e.Edit20->text(), 0);
  p.uplo_band_limit = NumberOr(e.Edit21->text(), 0);
  p.cwd_before_stor = e.CheckBox40->isChecked();
  p.adjust_pasv_address = e.CheckBox42->isChecked();
  // Miscellaneous.
  const QString logName = DerivedLogFileName(e.Edit11->text(), e.Edit1->text());
  if (full) e.Edit11->setText(logName);
  p.server_log_file_name = S(logName.trimmed());
  p.server_log_clear = e.CheckBox2->isChecked();
  p.detailed_log = e.CheckBox22->isChecked();
  p.data_recv_buff_size = e.ComboBox2->currentIndex();
  p.data_send_buff_size = e.ComboBox3->currentIndex();
  p.command_recv_buff_size = e.ComboBox4->currentIndex();
  p.command_send_buff_size = e.ComboBox5->currentIndex();
  p.send_keepalive = e.CheckBox41->isChecked();
  p.send_keepalive_interval = e.Edit59->value();
  p.socket_timeout = e.Edit60->value();
  // Proxies.
  p.proxy_used_type = e.ProxyComboBox->currentIndex();
  p.proxy_ip = S(e.Edit7->text());
  p.proxy_port = NumberOr(e.Edit8->text(), 0);
  p.proxy_user_name = S(e.Edit9->text());
  p.proxy_user_password = S(e.Edit10->text());
  p.proxy_type = e.FlatComboBoxZe2->currentIndex();
  p.ftp_proxy_auth_need = e.CheckBox1->isChecked();
  p.proxy_socks_ip = S(e.Edit5->text());
  p.proxy_socks_port = NumberOr(e.Edit6->text(), 1080);
  p.proxy_socks_user_name = S(e.Edit18->text());
  p.proxy_socks_user_password = S(e.Edit19->text());
  p.proxy_socks_ver = e.FlatComboBoxZe4->currentIndex();
  p.socks_proxy_auth_need = e.CheckBox4->isChecked();
  p.proxy_http_ip = S(e.Edit12->text());
  p.proxy_http_port = NumberOr(e.Edit13->text(), 0);
  p.proxy_http_user_name = S(e.Edit14->text());
  p.proxy_http_user_password = S(e.Edit15->text());
  p.http_proxy_auth_need = e.CheckBox5->isChecked();
  p.proxy_http_auth = 0;
  p.proxy_socks_auth = 0;
  // TLS.
  const int auth = e.SSLAuthComboBox->currentIndex();
  p.ssl_auth_type = auth == 1 || auth == 2 ? auth : 0;
  p.ssl_type = e.ComboBox1->currentIndex();
  p.ssl_tlsondata = e.CheckBox26->isChecked();
  p.use_ssl_session_resumption = e.CheckBox43->isChecked();
  p.ignore_crl_and_ocsp = e.CheckBox44->isChecked();
  p.check_cert_subject = e.CheckBox48->isChecked();
  p.ssl_pem_cert_file = S(e.Edit23->text());
  p.ssl_pem_cert_key = S(e.Edit24->text());
  p.ssl_pem_cert_key_pwd = S(e.Edit25->text());
  p.ssl_pkc_cert_file = S(e.Edit22->text());
  p.ssl_pkc_key_pwd = S(e.Edit27->text());
  // SFTP.
  p.sftp_mitigating_terrapin_attack = e.CheckBox49->isChecked();
  p.sftp_force_compression = e.CheckBox25->isChecked();
  p.sftp_compression_level = e.Edit46->value();
  p.sftp_ssh_auth_order = e.ComboBox11->currentIndex();
  p.sftp_privat_key_file = S(e.Edit47->text());
  p.sftp_privat_key_passphrase = S(e.Edit48->text());
  p.sftp_auto_adjust_transfer_block = e.CheckBox45->isChecked();
  p.sftp_auto_adjust_ciphers = e.CheckBox46->isChecked();
  p.sftp_use_well_known_algorithms = e.CheckBox47->isChecked();
  p.sftp_proxy_type = e.ComboBox9->currentIndex();
  p.sftp_socks_server = S(e.Edit38->text());
  p.sftp_socks_version = e.ComboBox10->currentIndex();
  // An unused SFTP proxy port may be empty (the OK checks refuse an empty one in use).
  p.sftp_socks_port = NumberOr(e.Edit39->text(), 0);
  p.sftp_socks_authentication = e.CheckBox23->isChecked();
  p.sftp_socks_user_code = S(e.Edit40->text());
  p.sftp_socks_password = S(e.Edit41->text());
  p.sftp_web_tunnel_address = S(e.Edit42->text());
  p.sftp_web_tunnel_port = NumberOr(e.Edit43->text(), 0);
  p.sftp_web_tunnel_authentication = e.CheckBox24->isChecked();
  p.sftp_web_tunnel_user_id = S(e.Edit44->text());
  p.sftp_web_tunnel_password = S(e.Edit45->text());
  // Terminal: Rows are lines, Cols columns.
  profiles::CustomTerminalSettings& t = p.terminal;
  t.TerminalType = S(e.Edit52->text());
  bool* flags[9] = {&t.AutoWrap, &t.GraphicDraw, &t.AutoRepaint, &t.LocalEcho,  &t.AutoLF,
                    &t.AutoCR,   &t.Xlat,        &t.MonoChrome,  &t.NoScrollBar};
  for (int i = 0; i < 9; ++i) *flags[i] = e.terminalFlags[i]->isChecked();
  t.Rows = e.Edit53->value();
  t.Cols = e.Edit54->value();
  t.BackRows = NumberOr(e.Edit55->text(), t.BackRows);
  t.BackColor = e.ComboBox12->currentIndex();
  t.LineHeight = NumberOr(e.Edit56->text(), t.LineHeight);
  t.CharWidth = NumberOr(e.Edit57->text(), t.CharWidth);
  t.SelectMode = e.ComboBox13->currentIndex();
  t.FontName = S(e.Label90->text());
  t.FontSize = NumberOr(e.Label91->text(), t.FontSize);
  t.FontHeight = -12;
  t.CaretType = e.ComboBox14->currentIndex();
  t.FuncKeysFile = S(e.Edit58->text());
  // Programs.
  p.run_before_connect = e.CheckBox9->isChecked();
  p.run_before_connect_param1 = S(e.Edit32->text());
  p.run_before_connect_param2 = S(e.Edit33->text());
  p.run_before_connect_wait_done = e.CheckBox14->isChecked();
  p.run_after_all_complete = e.CheckBox7->isChecked();
  p.run_after_all_complete_param1 = S(e.Edit29->text());
  p.run_after_all_complete_param2 = S(e.Edit30->text());
  p.run_after_all_complete_is_transfered = e.CheckBox6->isChecked();
  // Server scripts: the page of the protocol chosen in the editor.
  if (p.protocol_type >= profiles::ptFtp && p.protocol_type <= profiles::ptSftp) {
    const bool sftp = profiles::IsSftp(p.protocol_type);
    p.script_before_process = (sftp ? e.CheckBox27 : e.CheckBox10)->isChecked();
    p.script_before_process_param1 = S((sftp ? e.SynEdit4 : e.SynEdit1)->text());
    p.script_after_process = (sftp ? e.CheckBox28 : e.CheckBox11)->isChecked();
    p.script_after_process_param1 = S((sftp ? e.SynEdit5 : e.SynEdit2)->text());
    p.script_after_process_param2 = (sftp ? e.CheckBox29 : e.CheckBox12)->isChecked();
  }
  // E-mail.
  p.profile_is_send_email = e.CheckBox30->isChecked();
  p.profile_send_to_address = S(e.Edit49->text());
  p.profile_send_to_subject = S(e.Edit50->text());
  p.profile_send_to_message_body = S(e.SynEdit6->text());
  p.profile_send_to_attached_file = S(e.Edit51->text());
  p.server_status = e.keptServerStatus;

  p.ClearRules();
  if (!full) {
    p.server_rule_cout = 0;
    return;
  }

  // Rules, renumbered in row order; a row without a rule has nothing to store.
  for (RuleRow* row : e.RuleRows()) {
    if (!row->rule) continue;
    profiles::CustomFtpRule rule = *row->rule;
    rule.rule_number = static_cast<int32_t>(p.rules.size()) + 1;
    rule.rule_state = row->checkState(0) == Qt::Checked;
    p.rules.push_back(std::move(rule));
  }
  p.server_rule_cout = static_cast<int32_t>(p.rules.size());

  // Schedule.
  p.scheduler_type_new = e.ComboBox7->currentIndex();
  p.scheduler_repetitive = e.CheckBox20->isChecked();
  p.scheduler_is_need_stop = e.CheckBox21->isChecked();
  const QTime interval = e.DateTimePicker3->time();
  const platform::DateTime intervalValue =
      interval == QTime(0, 0) ? profiles::TimeOfDay(0, 15, 0) : TimeValue(interval);
  const platform::DateTime start = TimeValue(e.DateTimePicker1->time());
  const platform::DateTime startPlusFive = TimeValue(e.DateTimePicker1->time().addSecs(5 * 60));
  QCheckBox* days[7] = {e.Vosk1, e.Poned1, e.Vtor, e.Sred1, e.Chet1, e.Pytn1, e.Subo1};
  switch (p.scheduler_type_new) {
    case profiles::skRepetitive:
      p.server_work_days.fill(1);
      p.server_start_time = profiles::TimeOfDay(0, 0, 0);
      p.server_stop_time = profiles::TimeOfDay(23, 59, 0);
      p.scheduler_interval = intervalValue;
      p.scheduler_repetitive = false;
      p.scheduler_is_need_stop = false;
      break;
    case profiles::skOnceADay:
      p.server_work_days.fill(1);
      p.server_start_time = start;
      p.server_stop_time = startPlusFive;
      p.scheduler_interval = profiles::TimeOfDay(23, 59, 0);
      p.scheduler_repetitive = false;
      p.scheduler_is_need_stop = false;
      break;
    case profiles::skDaily:
      for (int i = 0; i < 7; ++i) p.server_work_days[i] = days[i]->isChecked() ? 1 : 0;
      p.server_start_time = start;
      if (!p.scheduler_repetitive) {
        p.server_stop_time = startPlusFive;
        p.scheduler_interval = profiles::TimeOfDay(23, 59, 0);
      } else {
        p.server_stop_time =
            p.scheduler_is_need_stop ? TimeValue(e.DateTimePicker2->time()) : profiles::TimeOfDay(23, 59, 59);
        p.scheduler_interval = intervalValue;
      }
      break;
    default: break;
  }
  p.crontab_entries = S(e.SynEdit3->text());
  p.watch_path = S(e.Edit34->text());
  p.watch_subfolders = e.CheckBox19->isChecked();
  p.watch_modify = e.CheckBox16->isChecked();
  p.watch_rename = e.CheckBox17->isChecked();
  p.watch_delete = e.CheckBox18->isChecked();
  p.watch_filter_type = e.ComboBox8->currentIndex();
  p.watch_filter_string = S(e.Edit35->text());
  p.wait_seconds = e.Edit36->value();
  p.server_log_max_size = e.Edit16->value();

  // A manual schedule waits for the Run button.
  if (p.scheduler_type_new == profiles::skManual) p.server_status = profiles::tsWaiting;
}

std::unique_ptr<TAddEdit> CreateProfileEditor(QWidget* parent, const profiles::CustomFtpServer& profile,
                                              const EditorContext& context) {
  auto editor = std::make_unique<TAddEdit>(parent);
  editor->setWindowTitle(context.caption);
  editor->FDesktopDir = context.desktopDir;
  editor->FDataDir = context.dataDir;
  editor->FLanguageFile = context.languageFile;
  editor->FIsNewProfile = context.isNew;
  editor->hooks = context.hooks;
  TranslateEditor(*editor, context.languageFile, context.deleteRuleDetail);
  FillEditorFromServer(*editor, profile);
  if (context.isNew) editor->Edit26->setPlainText(editor->FDefaultDescription);
  if (context.isDemo) {
    editor->FDemoHost = context.demoHost;
    editor->FDemoRemotePath = context.demoRemotePath;
    editor->FDemoNoteLine1 = context.demoNoteLine1;
    editor->FDemoNoteLine2 = context.demoNoteLine2;
    editor->FDemoNoteTitle = context.demoNoteTitle;
    editor->FIsDemoProfile = true;
  }
  return editor;
}

void StoreProfileEditor(TAddEdit& editor, profiles::CustomFtpServer& profile, const EditorContext& context) {
  FillServerFromEditor(editor, profile, 1);
  if (context.isNew || context.isClone) {
    profile.bookmarks.clear();
    for (const QString& bookmark : editor.FBookmarks) profile.bookmarks.push_back(profiles::MakeBookmark(S(bookmark)));
  }
}

bool EditProfile(QWidget* parent, profiles::CustomFtpServer& profile, const EditorContext& context) {
  std::unique_ptr<TAddEdit> editor = CreateProfileEditor(parent, profile, context);
  if (editor->exec() != QDialog::Accepted) return false;
  StoreProfileEditor(*editor, profile, context);
  return true;
}

}  // namespace desktop::editor
