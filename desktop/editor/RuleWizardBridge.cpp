/*
 * Forwards each of its three functions to the matching EditorBindings call, so that callers need
 * to know only the wizard and the rule type.
 */
#include "desktop/editor/RuleWizardBridge.h"

#include "desktop/editor/EditorBindings.h"

namespace desktop::editor {

void PrepareWizardForNewRule(TWizardForm& wizard, bool sftp) { EditorBindings::PrepareWizard(wizard, sftp); }

void FillWizardFromRule(TWizardForm& wizard, const profiles::CustomFtpRule& rule, bool sftp) {
  EditorBindings::FillWizard(wizard, rule, sftp);
}

profiles::CustomFtpRule RuleFromWizard(const TWizardForm& wizard, int number) {
  return EditorBindings::StoreWizard(wizard, number);
}

}  // namespace desktop::editor
