#include "desktop/explorer/EditTexts.h"

namespace desktop {
namespace {

using enum TextTarget;

constexpr TranslationRow kRows[] = {
    {"S2001", Slot},
    {"S2002", Slot},
    {"S2003", Slot},
    {"S2004", Slot},
    {"S2005", Slot},
    {"S2011", Slot},
    {"S2012", Slot},
    {"S2013", Slot},
    {"S2014", Slot},
    {"S2015", Slot},
    // TKeptEditsForm
    {"S2006", WindowCaption},
    {"S2007", Caption, "Label1"},
    {"S2008", Caption, "Button1"},
    {"S2009", Caption, "Button2"},
    {"S2010", Caption, "Button3"},
};
constexpr size_t kSlotRows = 10;

}  // namespace

std::span<const TranslationRow> EditTextRows() { return kRows; }

EditTexts LoadEditTexts(const QString& languageFile) {
  EditTexts texts;
  if (languageFile.isEmpty()) return texts;
  TextSlots loaded;
  TranslateForm(nullptr, languageFile, QStringLiteral("fileeditor"), std::span(kRows).first(kSlotRows), &loaded);
  const std::pair<const char*, QString*> targets[] = {
      {"S2001", &texts.changedOnServer}, {"S2002", &texts.changedOnServerChoice},
      {"S2003", &texts.tooLarge},        {"S2004", &texts.openAtExit},
      {"S2005", &texts.keptAtExit},      {"S2011", &texts.removeQuestion},
      {"S2012", &texts.removeDetail},    {"S2013", &texts.noProfile},
      {"S2014", &texts.copyStays},       {"S2015", &texts.goneFromServer},
  };
  for (const auto& [key, text] : targets)
    if (const auto found = loaded.find(QString::fromLatin1(key)); found != loaded.end()) *text = *found;
  return texts;
}

}  // namespace desktop
