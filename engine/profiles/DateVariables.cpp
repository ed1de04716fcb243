/*
 * Turns date placeholders in a text into digits. A DateTexts object decodes one time into ready
 * texts, and the two family expanders swap these in by plain text replacement, one spelling after
 * another. Callers expand the base-time families and the source-file family in separate calls, so
 * the %s_ forms survive the first and can wait until a file's time is known.
 */
#include "engine/profiles/DateVariables.h"

#include <array>
#include <cstdio>

#include "engine/profiles/TextHelpers.h"

namespace profiles {

namespace {

// Pads to at least two digits, so 7 gives 07 and 123 stays 123; the 16 bytes hold a 32-bit int
// with its sign.
std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The texts of one date-time's parts.
struct DateTexts {
  std::string hour, second, minute, day, month, year, short_year;

  explicit DateTexts(platform::DateTime time) {
    const platform::DateTimeParts parts = time.Decode();
    hour = TwoDigits(parts.hour);
    second = TwoDigits(parts.second);
    minute = TwoDigits(parts.minute);
    day = TwoDigits(parts.day);
    month = TwoDigits(parts.month);
    year = std::to_string(parts.year);
    // 2024 gives 24. A year of one or two digits gives an empty text; the size test also keeps
    // substr from throwing on a single digit.
    short_year = year.size() > 2 ? year.substr(2, 2) : std::string();
  }
};

// The four spellings of a variable of the %c_ / %s_ families: "%c_hh%", "%C_HH%", "%c-hh%", "%C-HH%".
std::array<std::string, 4> Spellings(char family, std::string_view name) {
  // Shifts by the ASCII distance between the cases, which holds for a to z only, so family and
  // name must be lower-case letters.
  const char upper_family = static_cast<char>(family - 'a' + 'A');
  std::string upper_name(name);
  for (char& c : upper_name) c = static_cast<char>(c - 'a' + 'A');
  const std::string lower(name);
  return {std::string("%") + family + "_" + lower + "%", std::string("%") + upper_family + "_" + upper_name + "%",
          std::string("%") + family + "-" + lower + "%", std::string("%") + upper_family + "-" + upper_name + "%"};
}

// The %c_ or %s_ family replaced, in the order hour, second, minute, day, month, year, two-digit year.
std::string ExpandFamily(std::string text, char family, const DateTexts& values) {
  const auto replace_all_spellings = [&](std::string_view name, const std::string& value) {
    for (const std::string& form : Spellings(family, name)) text = ReplaceAllText(text, form, value);
  };
  replace_all_spellings("hh", values.hour);
  text = ReplaceAllText(text, std::string("%") + family + "_sec%", values.second);
  replace_all_spellings("min", values.minute);
  replace_all_spellings("dd", values.day);
  replace_all_spellings("mm", values.month);
  replace_all_spellings("yyyy", values.year);
  replace_all_spellings("yy", values.short_year);
  return text;
}

// The day-before or day-after family: lower case with "_", date parts only.
std::string ExpandDayFamily(std::string text, char family, const DateTexts& values) {
  const std::string prefix = std::string("%") + family + "_";
  text = ReplaceAllText(text, prefix + "dd%", values.day);
  text = ReplaceAllText(text, prefix + "mm%", values.month);
  text = ReplaceAllText(text, prefix + "yyyy%", values.year);
  return ReplaceAllText(text, prefix + "yy%", values.short_year);
}

}  // namespace

std::string ExpandDateVariables(std::string_view text, platform::DateTime base) {
  std::string result = ExpandFamily(std::string(text), 'c', DateTexts(base));
  // The day is shifted before decoding, so month and year follow: a base of 1 January 2025 gives
  // 31, 12 and 2024 here.
  result = ExpandDayFamily(std::move(result), 'y', DateTexts(base.AddDays(-1)));
  return ExpandDayFamily(std::move(result), 't', DateTexts(base.AddDays(1)));
}

std::string ExpandSourceDateVariables(std::string_view text, platform::DateTime fileTime) {
  return ExpandFamily(std::string(text), 's', DateTexts(fileTime));
}

// Must look for the same forms that ExpandFamily replaces for 's'; a form added there alone would
// go unnoticed here.
bool HasSourceDateVariables(std::string_view text) {
  if (text.find("%s_sec%") != std::string_view::npos) return true;
  for (std::string_view name : {"dd", "mm", "yy", "yyyy", "hh", "min"}) {
    for (const std::string& form : Spellings('s', name)) {
      if (text.find(form) != std::string_view::npos) return true;
    }
  }
  return false;
}

}  // namespace profiles
