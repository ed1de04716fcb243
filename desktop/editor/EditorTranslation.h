#pragma once
// The translation tables of the task editor (form element "addedit") and the rule wizard (form
// element "wizard"), and their application from a language file.
#include <QString>
#include <span>

#include "desktop/shell/FormTranslation.h"

namespace desktop::editor {

class TAddEdit;
class TWizardForm;

std::span<const TranslationRow> AddEditTranslationRows();
std::span<const TranslationRow> WizardTranslationRows();

// Applies "addedit" to the editor and its text slots; `deleteDetail` is the main window's
// confirmation word. A missing file keeps the English design texts.
void TranslateEditor(TAddEdit& editor, const QString& languageFile, const QString& deleteDetail);
// Applies "wizard" to the wizard and its CaptionTexts.
void TranslateWizard(TWizardForm& wizard, const QString& languageFile);

}  // namespace desktop::editor
