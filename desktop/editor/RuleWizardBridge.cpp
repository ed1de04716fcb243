#include "desktop/editor/RuleWizardBridge.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "desktop/shell/DialogHelpers.h"

namespace desktop::editor {
namespace {

using profiles::CustomFtpRule;

void SetIndex(QComboBox* combo, int index) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// The four example commands (lines 3 to 6) of a command box give way to two shell lines.
void ReplaceExampleCommands(QsciScintilla* box, const QString& comment, const QString& command) {
  QStringList lines = box->text().split('\n');
  if (lines.size() < 7) return;
  lines.erase(lines.begin() + 3, lines.begin() + 7);
  lines.insert(3, comment);
  lines.insert(4, command);
  box->setText(lines.join('\n'));
}

void RemoveMd5Entry(TWizardForm& w) {
  if (w.ComboBox6->count() > profiles::cmMd5) w.ComboBox6->removeItem(profiles::cmMd5);
}

}  // namespace

void PrepareWizardForNewRule(TWizardForm& w, bool sftp) {
  w.setWindowTitle(w.CaptionTexts[0]);
  w.CaptionTexts[27] = QStringLiteral("RadioButton1");
  w.SelectMode(profiles::rmDownload);
  w.ComboBox1->setCurrentIndex(profiles::deOverwrite);
  w.ComboBox6->setCurrentIndex(profiles::cmTimestamp);
  if (sftp) {
    RemoveMd5Entry(w);
    ReplaceExampleCommands(w.SynEdit3, "# show the current folder", "pwd");
    ReplaceExampleCommands(w.SynEdit1, "# show currenty logged in users", "who");
  }
}

void FillWizardFromRule(TWizardForm& w, const CustomFtpRule& r, bool sftp) {
  w.CheckBox1->setChecked(r.del_after_upload);
  w.CheckBox6->setChecked(r.delete_source_sub_folders);
  w.CheckBox8->setChecked(r.no_compare_before_delete_source);
  w.CheckBox14->setChecked(r.check_source_is_locked);
  w.CheckBox15->setChecked(r.use_temp_destination_file);
  w.CheckBox17->setChecked(r.is_wait_before_run);
  w.Edit12->setValue(r.wait_before_run);
  w.CheckBox2->setChecked(r.chmod);
  // The digits as stored (754 for "754"); a value that is no permission shows nothing.
  const QString digits = QString::number(r.chmod_value);
  w.Edit3->setText(r.chmod_value >= 0 && r.chmod_value <= 777 && !digits.contains('8') && !digits.contains('9')
                       ? digits
                       : QString());
  if (r.to_lower) {
    w.CheckBox3->setChecked(true);
    w.CaseComboBox->setCurrentIndex(0);
  } else if (r.to_upper) {
    w.CheckBox3->setChecked(true);
    w.CaseComboBox->setCurrentIndex(1);
  } else {
    w.CheckBox3->setChecked(false);
    w.CaseComboBox->setCurrentIndex(0);
  }
  SetIndex(w.ComboBox6, r.smart_transfer_type);
  w.Edit4->setText(Q(r.MD5_COMMAND));
  SetIndex(w.ComboBox1, r.dest_file_exists);
  w.CheckBox9->setChecked(r.process_not_older);
  SetIndex(w.ComboBox2, r.process_not_older_index);
  w.CheckBox7->setChecked(r.run_after_complete);
  w.Edit6->setText(Q(r.run_after_complete_param));
  w.Edit7->setText(Q(r.run_after_complete_param2));
  w.CheckBox12->setChecked(r.run_after_complete_param3);
  w.CheckBox4->setChecked(r.run_before_queue_build);
  w.Edit10->setText(Q(r.run_before_queue_build_param));
  w.Edit11->setText(Q(r.run_before_queue_build_param2));
  w.CheckBox16->setChecked(r.run_ftp_script_before_build_queue);
  w.SynEdit3->setText(Q(r.ftp_script_text_before_build_queue));
  w.CheckBox13->setChecked(r.run_ftp_script_after_complete_param1);
  w.CheckBox10->setChecked(r.run_ftp_script_after_complete);
  w.SynEdit1->setText(Q(r.ftp_script_text));
  w.CheckBox5->setChecked(r.extrude_by_extension);
  SetIndex(w.ComboBox7, r.is_send_email_new);
  w.Edit1->setText(Q(r.send_to_address));
  w.Edit2->setText(Q(r.send_to_subject));
  w.SynEdit2->setText(Q(r.send_to_message_body));
  w.Edit9->setText(Q(r.send_to_attached_file));
  w.ComboBox5->setCurrentIndex(r.extrude_by_extension_inc_enc ? 1 : 0);
  w.CheckBox11->setChecked(r.extrude_folder_by_name);
  w.Edit5->setText(Q(r.extrude_ext_list));
  w.CheckBox19->setChecked(r.extrude_by_filename);
  w.ComboBox8->setCurrentIndex(r.extrude_by_filename_inc_enc ? 1 : 0);
  w.Edit13->setText(Q(r.extrude_filename_list));
  w.CheckBox20->setChecked(r.FilterBySize);
  SetIndex(w.ComboBox9, r.FilterBySizeType);
  w.Edit14->setValue(r.FilterBySizeA_size);
  SetIndex(w.ComboBox10, r.FilterBySizeA_range);
  w.Edit15->setValue(r.FilterBySizeB_size);
  SetIndex(w.ComboBox11, r.FilterBySizeB_range);
  w.Edit8->setText(Q(r.extrude_folder_list));
  SetIndex(w.ComboBox3, r.sync_subfolder_level);

  // The direction of the mode, selected as the last one so no paths are exchanged.
  w.SelectMode(r.rule_mode);
  switch (r.rule_mode) {
    case profiles::rmDownload:
      w.EditSource->setText(Q(r.ftp_server_files));
      w.EditDestination->setText(Q(r.local_host_files));
      break;
    case profiles::rmUpload:
    case profiles::rmSynchronize:
      w.EditSource->setText(Q(r.local_host_files));
      w.EditDestination->setText(Q(r.ftp_server_files));
      break;
    default: break;
  }
  if (r.rule_mode == profiles::rmSynchronize) {
    SetIndex(w.ComboBox4, r.SynchronizationType);
    w.CheckBox18->setChecked(r.SynchronizationDelete);
    // Choosing Synchronize proposes every depth; an edited rule keeps its own.
    SetIndex(w.ComboBox3, r.sync_subfolder_level);
  }
  w.setWindowTitle(w.CaptionTexts[1]);
  // The engine compares by MD5 on SFTP too; a rule that does keeps its entry.
  if (sftp && r.smart_transfer_type != profiles::cmMd5) RemoveMd5Entry(w);
}

CustomFtpRule RuleFromWizard(const TWizardForm& w, int number) {
  CustomFtpRule r;
  r.rule_number = number;
  const int mode = w.SelectedMode();
  if (mode >= 0) {
    r.rule_mode = mode;
    const std::string first = S(w.EditSource->text());
    const std::string second = S(w.EditDestination->text());
    r.ftp_server_files = mode == profiles::rmDownload ? first : second;
    r.local_host_files = mode == profiles::rmDownload ? second : first;
  }
  r.SynchronizationType = w.ComboBox4->currentIndex() < 0 ? 0 : w.ComboBox4->currentIndex();
  r.SynchronizationDelete = w.CheckBox18->isChecked();
  r.sync_subfolder_level = std::max(w.ComboBox3->currentIndex(), 0);
  r.smart_transfer_type = std::max(w.ComboBox6->currentIndex(), 0);
  r.MD5_COMMAND = S(w.Edit4->text());
  r.dest_file_exists = std::max(w.ComboBox1->currentIndex(), 0);
  r.use_temp_destination_file = w.CheckBox15->isChecked();
  r.check_source_is_locked = w.CheckBox14->isChecked();
  r.del_after_upload = w.CheckBox1->isChecked();
  r.delete_source_sub_folders = w.CheckBox6->isChecked();
  r.no_compare_before_delete_source = w.CheckBox8->isChecked();
  r.to_lower = w.CheckBox3->isChecked() && w.CaseComboBox->currentIndex() == 0;
  r.to_upper = w.CheckBox3->isChecked() && w.CaseComboBox->currentIndex() == 1;
  r.process_not_older = w.CheckBox9->isChecked();
  r.process_not_older_index = std::max(w.ComboBox2->currentIndex(), 0);
  r.chmod = w.CheckBox2->isChecked();
  // The digits read as written (754 for "754"); an empty box stores 0 (Finish refuses it while on).
  r.chmod_value = w.Edit3->text().toInt();
  r.is_wait_before_run = w.CheckBox17->isChecked();
  r.wait_before_run = w.Edit12->value();
  r.extrude_by_extension = w.CheckBox5->isChecked();
  r.extrude_by_extension_inc_enc = w.ComboBox5->currentIndex() == 1;
  r.extrude_ext_list = S(w.Edit5->text());
  r.extrude_by_filename = w.CheckBox19->isChecked();
  r.extrude_by_filename_inc_enc = w.ComboBox8->currentIndex() == 1;
  r.extrude_filename_list = S(w.Edit13->text());
  r.FilterBySize = w.CheckBox20->isChecked();
  r.FilterBySizeType = std::max(w.ComboBox9->currentIndex(), 0);
  r.FilterBySizeA_size = w.Edit14->value();
  r.FilterBySizeA_range = std::max(w.ComboBox10->currentIndex(), 0);
  r.FilterBySizeB_size = w.Edit15->value();
  r.FilterBySizeB_range = std::max(w.ComboBox11->currentIndex(), 0);
  r.extrude_folder_by_name = w.CheckBox11->isChecked();
  r.extrude_folder_list = S(w.Edit8->text());
  r.run_before_queue_build = w.CheckBox4->isChecked();
  r.run_before_queue_build_param = S(w.Edit10->text());
  r.run_before_queue_build_param2 = S(w.Edit11->text());
  r.run_ftp_script_before_build_queue = w.CheckBox16->isChecked();
  r.ftp_script_text_before_build_queue = S(w.SynEdit3->text());
  r.run_after_complete = w.CheckBox7->isChecked();
  r.run_after_complete_param = S(w.Edit6->text());
  r.run_after_complete_param2 = S(w.Edit7->text());
  r.run_after_complete_param3 = w.CheckBox12->isChecked();
  r.run_ftp_script_after_complete = w.CheckBox10->isChecked();
  r.ftp_script_text = S(w.SynEdit1->text());
  r.run_ftp_script_after_complete_param1 = w.CheckBox13->isChecked();
  r.is_send_email_new = std::max(w.ComboBox7->currentIndex(), 0);
  r.send_to_address = S(w.Edit1->text());
  r.send_to_subject = S(w.Edit2->text());
  r.send_to_message_body = S(w.SynEdit2->text());
  r.send_to_attached_file = S(w.Edit9->text());
  return r;
}

}  // namespace desktop::editor
