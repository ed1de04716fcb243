#pragma once
// The way between a rule and the rule wizard: a wizard set up for a new rule, a wizard filled from a
// rule, and the rule that the wizard's controls describe.
#include "desktop/editor/WizardForm.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop::editor {

// Download, overwrite, timestamps; on SFTP the comparison list has no MD5 entry and the command
// boxes show shell examples.
void PrepareWizardForNewRule(TWizardForm& wizard, bool sftp);
// Every control from the rule; the direction of its mode (no swap), its paths and its depth.
void FillWizardFromRule(TWizardForm& wizard, const profiles::CustomFtpRule& rule, bool sftp);
// A new rule from the constructor's defaults and the wizard's controls, numbered `number`.
// rule_state is left to the caller (the row's check box carries it).
profiles::CustomFtpRule RuleFromWizard(const TWizardForm& wizard, int number);

}  // namespace desktop::editor
