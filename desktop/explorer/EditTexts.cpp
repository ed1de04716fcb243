/*
 * Ties each text of the edit round trip to its key in the language file and fills an EditTexts
 * from there. One table pairs keys with member pointers; a second, built from it at compile time,
 * adds a window's captions and is what EditTextRows hands out. LoadEditTexts asks for the slot
 * rows alone and copies what was found over the built-in English, and Reason picks among the
 * sentences that result.
 */
#include "desktop/explorer/EditTexts.h"

#include <array>

namespace desktop {
namespace {

using enum TextTarget;

// The texts' keys: the slots, each with the text it fills.
struct SlotKey {
  const char* key;
  QString EditTexts::*text;
};
constexpr SlotKey kSlots[] = {
    {"S2001", &EditTexts::changedOnServer},    {"S2002", &EditTexts::changedOnServerChoice},
    {"S2003", &EditTexts::tooLarge},           {"S2004", &EditTexts::openAtExit},
    {"S2005", &EditTexts::keptAtExit},         {"S2011", &EditTexts::removeQuestion},
    {"S2012", &EditTexts::removeDetail},       {"S2013", &EditTexts::noProfile},
    {"S2014", &EditTexts::copyStays},          {"S2015", &EditTexts::goneFromServer},
    {"S2016", &EditTexts::uploadQuestion},     {"S2017", &EditTexts::uploadFailed},
    {"S2018", &EditTexts::changesKept},        {"S2019", &EditTexts::openFailed},
    {"S2020", &EditTexts::loginRefused},       {"S2021", &EditTexts::unreachable},
    {"S2022", &EditTexts::permission},         {"S2023", &EditTexts::noSpace},
    {"S2024", &EditTexts::localFile},          {"S2025", &EditTexts::otherFailure},
    {"S2026", &EditTexts::unknownFailure},     {"S2027", &EditTexts::binaryFile},
    {"S2028", &EditTexts::chooseProgram},      {"S2029", &EditTexts::offerProgram},
    {"S2030", &EditTexts::offerApplication},   {"S2031", &EditTexts::error},
    {"S2032", &EditTexts::cannotCreateFolder}, {"S2033", &EditTexts::uploading},
    {"S2034", &EditTexts::notUploaded},        {"S2035", &EditTexts::notCompared},
    {"S2036", &EditTexts::notComparedChoice},
};

// The slots, then the captions of the kept-copies window (TKeptEditsForm).
constexpr auto kRows = [] {
  const TranslationRow form[] = {
      {"S2006", WindowCaption},      {"S2007", Caption, "Label1"},  {"S2008", Caption, "Button1"},
      {"S2009", Caption, "Button2"}, {"S2010", Caption, "Button3"},
  };
  // Sized by both tables, so the two loops fill it exactly. The slots have to go in first, because
  // LoadEditTexts takes the leading kSlotRows rows as the slots.
  std::array<TranslationRow, std::size(kSlots) + std::size(form)> rows{};
  size_t at = 0;
  for (const SlotKey& slot : kSlots) rows[at++] = {slot.key, Slot};
  for (const TranslationRow& row : form) rows[at++] = row;
  return rows;
}();
constexpr size_t kSlotRows = std::size(kSlots);

}  // namespace

QString EditTexts::Reason(const TransportFailure& failure) const {
  const QString detail = QString::fromStdString(failure.detail).trimmed();
  switch (failure.kind) {
    case TransportFailureKind::kNone: return unknownFailure;
    case TransportFailureKind::kUnreachable: return unreachable.arg(detail);
    case TransportFailureKind::kLoginRefused: return loginRefused.arg(detail);
    case TransportFailureKind::kPermission: return permission.arg(detail);
    case TransportFailureKind::kNoSpace: return noSpace.arg(detail);
    case TransportFailureKind::kLocalFile: return localFile.arg(detail);
    case TransportFailureKind::kOther: break;
  }
  // Reached by kOther and by a kind without a case. An empty detail changes the sentence only
  // here, where "The transfer failed: " would say nothing more; the named kinds keep theirs.
  return detail.isEmpty() ? unknownFailure : otherFailure.arg(detail);
}

std::span<const TranslationRow> EditTextRows() { return kRows; }

EditTexts LoadEditTexts(const QString& languageFile) {
  EditTexts texts;
  if (languageFile.isEmpty()) return texts;
  TextSlots loaded;
  // No form is passed and the caption rows are left out, so the texts are read back from `loaded`
  // by key.
  TranslateForm(nullptr, languageFile, QStringLiteral("fileeditor"), std::span(kRows).first(kSlotRows), &loaded);
  // A member whose key is not in `loaded` keeps its default, so a partly translated file gives a
  // mix of both.
  for (const auto& [key, text] : kSlots)
    if (const auto found = loaded.find(QString::fromLatin1(key)); found != loaded.end()) texts.*text = *found;
  return texts;
}

}  // namespace desktop
