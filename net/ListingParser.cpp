#include "net/ListingParser.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace net {
namespace {

using platform::DateTime;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool ParseInt64(const std::string& text, int64_t* value) {
  if (!AllDigits(text) || text.size() > 18) return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// Whitespace-separated tokens with the offset just past each one, so the name can be cut from
// the original line with its inner blanks intact.
struct Token {
  std::string text;
  size_t end;
};

std::vector<Token> Tokenize(const std::string& line, size_t max_tokens) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (tokens.size() < max_tokens) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    const size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    tokens.push_back({line.substr(start, at - start), at});
  }
  return tokens;
}

// Lower case, for ASCII and the accented capitals that month names use.
std::string LowerMonth(std::string text) {
  text = Lower(text);
  static const std::pair<const char*, const char*> kCapitals[] = {
      {"\xC3\x84", "\xC3\xA4"}, {"\xC3\x89", "\xC3\xA9"}, {"\xC3\x9B", "\xC3\xBB"}};  // Ä É Û
  for (const auto& [upper, lower] : kCapitals) {
    for (size_t at = text.find(upper); at != std::string::npos; at = text.find(upper, at)) text.replace(at, 2, lower);
  }
  return text;
}

// Strips one of the given UTF-8 suffixes; true when one was there.
bool StripSuffix(std::string& text, std::initializer_list<const char*> suffixes) {
  for (const char* suffix : suffixes) {
    const size_t n = strlen(suffix);
    if (text.size() > n && text.compare(text.size() - n, n, suffix) == 0) {
      text.resize(text.size() - n);
      return true;
    }
  }
  return false;
}

// A month name as listings print it: English, or the short names of the common European
// locales (German, French, Spanish, Italian, Dutch, Portuguese, Scandinavian), with or without
// a closing dot; or an East Asian "3月" / "3월".
int MonthNumber(const std::string& token) {
  static const char* const kNames[12][12] = {
      {"jan", "janv", "ene", "gen"},
      {"feb", "fev", "f\xC3\xA9v", "f\xC3\xA9vr", "fevr"},
      {"mar", "m\xC3\xA4r", "mrz", "maer", "mars", "mrt"},
      {"apr", "avr", "abr"},
      {"may", "mai", "mag", "mei", "maj"},
      {"jun", "juin", "giu"},
      {"jul", "juil", "lug"},
      {"aug", "ao\xC3\xBBt", "aout", "ago"},
      {"sep", "sept", "set"},
      {"oct", "okt", "ott", "out"},
      {"nov"},
      {"dec", "dez", "d\xC3\xA9" "c", "dic"},
  };
  std::string lower = LowerMonth(token);
  if (!lower.empty() && lower.back() == '.') lower.pop_back();
  for (int month = 0; month < 12; ++month) {
    for (const char* name : kNames[month]) {
      if (name != nullptr && lower == name) return month + 1;
    }
  }
  std::string digits = token;
  if (StripSuffix(digits, {"\xE6\x9C\x88", "\xEC\x9B\x94"}) && AllDigits(digits) && digits.size() <= 2) {  // 月 월
    const int month = std::atoi(digits.c_str());
    return month >= 1 && month <= 12 ? month : 0;
  }
  return 0;
}

// A day of the month: "5", "05", "5." (German) or "5日" / "5일".
int DayNumber(std::string token) {
  if (!StripSuffix(token, {"\xE6\x97\xA5", "\xEC\x9D\xBC"}) && !token.empty() && token.back() == '.') token.pop_back();
  if (!AllDigits(token) || token.size() > 2) return 0;
  const int day = std::atoi(token.c_str());
  return day >= 1 && day <= 31 ? day : 0;
}

// A four-digit year: "2023" or "2023年" / "2023년".
int YearNumber(std::string token) {
  StripSuffix(token, {"\xE5\xB9\xB4", "\xEB\x85\x84"});
  return token.size() == 4 && AllDigits(token) ? std::atoi(token.c_str()) : 0;
}

// A time of day: "hh:mm", "hh:mm:ss", "hh:mm:ss.cc" (hundredths, dropped). "24:00" is the end
// of the day (hour 24).
bool ParseClock(const std::string& text, int* hour, int* minute, int* second) {
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
  const int length = static_cast<int>(text.size());
  const char* c = text.c_str();
  int h = 0, m = 0, s = 0, hundredths = 0, used = 0;
  // The whole token must be read: "hh:mm:ss.cc", then "hh:mm:ss", then "hh:mm".
  const bool read = (sscanf(c, "%2d:%2d:%2d.%2d%n", &h, &m, &s, &hundredths, &used) == 4 && used == length) ||
                    (sscanf(c, "%2d:%2d:%2d%n", &h, &m, &s, &used) == 3 && used == length) ||
                    (sscanf(c, "%2d:%2d%n", &h, &m, &used) == 2 && used == length && (s = 0, true));
  if (!read) return false;
  const bool end_of_day = h == 24 && m == 0 && s == 0;
  if (!end_of_day && (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)) return false;
  *hour = h;
  *minute = m;
  *second = s;
  return true;
}

// A date and time from parts; hour 24 is midnight at the end of the day.
std::optional<DateTime> MakeTime(int year, int month, int day, int hour, int minute, int second) {
  if (hour == 24) {
    auto midnight = DateTime::TryEncode(year, month, day);
    if (!midnight) return std::nullopt;
    return midnight->AddDays(1);
  }
  return DateTime::TryEncode(year, month, day, hour, minute, second);
}

// "Mon DD HH:MM" lists the last half year: the latest year that does not put the entry more
// than a day after today.
std::optional<DateTime> PlaceWithoutYear(int month, int day, int hour, int minute, const DateTime& today) {
  const int year = today.Year();
  const DateTime limit = today.AddDays(1);
  for (int y : {year, year - 1, year - 2, year - 3, year - 4}) {
    auto t = MakeTime(y, month, day, hour, minute, 0);
    if (t && *t <= limit) return t;
  }
  return std::nullopt;
}

// Two-digit years: 70-99 are 19xx, 00-69 20xx; three-digit years count from 1900 (OS/2, "103").
int FullYear(int year) {
  if (year < 0) return -1;
  if (year < 100) return year + (year < 70 ? 2000 : 1900);
  if (year < 1000) return year + 1900;
  return year;
}

// The Unix permission text: type letter and nine rwx places, optionally followed by an ACL or
// attribute marker ("+", ".", "@").
bool IsUnixPermissions(const std::string& token) {
  if (token.size() < 10 || token.size() > 11) return false;
  if (!strchr("-dlbcpsDn", token[0])) return false;
  for (size_t i = 1; i < 10; ++i) {
    if (!strchr("rwxsStTlL-", token[i])) return false;
  }
  return token.size() == 10 || strchr("+.@", token[10]) != nullptr;
}

std::string PermissionsFromMode(unsigned mode, char type) {
  std::string text(1, type);
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) text += (mode & (0400u >> i)) ? letters[i] : '-';
  if (mode & 04000) text[3] = text[3] == 'x' ? 's' : 'S';
  if (mode & 02000) text[6] = text[6] == 'x' ? 's' : 'S';
  if (mode & 01000) text[9] = text[9] == 'x' ? 't' : 'T';
  return text;
}

// A size with a unit, as "ls -h" (33.5k, 2M) or VMS (2KB) print it: bytes, rounded.
bool ParseSizeWithUnit(const std::string& text, int64_t* size) {
  std::string number = text;
  const std::string lower = Lower(text);
  double factor = 1;
  for (const auto& [suffix, value] : std::initializer_list<std::pair<const char*, double>>{
           {"kb", 1024.0}, {"mb", 1048576.0}, {"gb", 1073741824.0}, {"k", 1024.0}, {"m", 1048576.0},
           {"g", 1073741824.0}, {"t", 1099511627776.0}}) {
    const size_t n = strlen(suffix);
    if (lower.size() > n && lower.compare(lower.size() - n, n, suffix) == 0) {
      number = text.substr(0, text.size() - n);
      factor = value;
      break;
    }
  }
  if (factor == 1 || number.empty() || number.size() > 12) return false;
  const size_t dot = number.find('.');
  if (!AllDigits(number.substr(0, dot)) || (dot != std::string::npos && !AllDigits(number.substr(dot + 1)))) return false;
  const double bytes = std::strtod(number.c_str(), nullptr) * factor + 0.5;
  if (bytes >= 9.0e18) return false;  // beyond what a size holds
  *size = static_cast<int64_t>(bytes);
  return true;
}

// The size column of a Unix line: digits, "33.5k", or the digits that a long group name ran
// into ("oinstall123456789", only where the group stands).
bool ParseUnixSize(const std::vector<Token>& tokens, size_t at, int64_t* size) {
  const std::string& text = tokens[at].text;
  if (ParseInt64(text, size) || ParseSizeWithUnit(text, size)) return true;
  if (at < 3) return false;
  size_t digits = text.size();
  while (digits > 0 && isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
  if (digits == 0 || digits == text.size() || !isalpha(static_cast<unsigned char>(text[digits - 1]))) return false;
  return ParseInt64(text.substr(digits), size);
}

// The date columns of a Unix line starting at tokens[i]: the date and the index of its last token.
struct UnixDate {
  DateTime time;
  size_t last = 0;
  bool date_only = false;  // no time of day was listed
};

// Year or time of day after a month and a day ("Jan 15 10:30", "Jan 15  2023").
std::optional<UnixDate> YearOrClock(const std::vector<Token>& tokens, size_t at, int month, int day,
                                    const DateTime& today) {
  if (at >= tokens.size() || month == 0 || day == 0) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  std::optional<DateTime> time;
  bool date_only = false;
  if (ParseClock(tokens[at].text, &hour, &minute, &second)) {
    time = PlaceWithoutYear(month, day, hour, minute, today);
  } else if (const int year = YearNumber(tokens[at].text)) {
    time = DateTime::TryEncode(year, month, day);
    date_only = true;
  }
  if (!time) return std::nullopt;
  return UnixDate{*time, at, date_only};
}

// A date with its parts in one token ("2023-01-15", "24-04-2003", "01-jun-99") and an optional
// time of day in the next.
std::optional<UnixDate> DashedDate(const std::vector<Token>& tokens, size_t i) {
  const std::string& text = tokens[i].text;
  int a = 0, b = 0, c = 0, used = 0;
  char month_text[16] = {};
  int year = 0, month = 0, day = 0;
  if (sscanf(text.c_str(), "%4d-%2d-%4d%n", &a, &b, &c, &used) == 3 && used == static_cast<int>(text.size())) {
    if (text.find('-') == 4) {  // 2023-01-15
      year = a, month = b, day = c;
    } else if (text.size() - text.rfind('-') == 5) {  // 24-04-2003, or 04-24-2003
      year = c, day = a, month = b;
      if (month > 12) std::swap(day, month);
    } else {
      return std::nullopt;
    }
  } else if (sscanf(text.c_str(), "%2d-%15[^-]-%4d%n", &day, month_text, &c, &used) == 3 &&
             used == static_cast<int>(text.size()) && (month = MonthNumber(month_text)) != 0) {
    year = FullYear(c);  // 01-jun-99
  } else {
    return std::nullopt;
  }
  int hour = 0, minute = 0, second = 0;
  size_t last = i;
  if (i + 1 < tokens.size() && ParseClock(tokens[i + 1].text, &hour, &minute, &second)) last = i + 1;
  auto time = MakeTime(year, month, day, hour, minute, second);
  if (!time) return std::nullopt;
  return UnixDate{*time, last, last == i};
}

// The date forms of Unix listings, tried at tokens[i] (the size is tokens[i - 1]).
std::optional<UnixDate> UnixDateAt(const std::vector<Token>& tokens, size_t i, const DateTime& today,
                                   bool numeric_month) {
  const std::string& text = tokens[i].text;
  const bool has_next = i + 1 < tokens.size();
  if (numeric_month) {
    // "3 14 10:30" (locales that print the month's number)
    if (text.size() > 2 || !AllDigits(text) || !has_next) return std::nullopt;
    const int month = std::atoi(text.c_str());
    return YearOrClock(tokens, i + 2, month >= 1 && month <= 12 ? month : 0, DayNumber(tokens[i + 1].text), today);
  }
  if (const int month = MonthNumber(text); month != 0 && has_next) {
    // "Jan 15 10:30", "Okt 15  2023", "3月 14 10:30", "12月 31日 2023年"
    if (auto date = YearOrClock(tokens, i + 2, month, DayNumber(tokens[i + 1].text), today)) return date;
  }
  if (const int day = DayNumber(text); day != 0 && has_next) {
    // "15 Jan 10:30", "15. Okt 2023" (European servers)
    if (auto date = YearOrClock(tokens, i + 2, MonthNumber(tokens[i + 1].text), day, today)) return date;
  }
  if (text.size() == 14 && AllDigits(text)) {
    // "20240101120000" (ls --time-style=+%Y%m%d%H%M%S)
    int y, mo, d, h, mi, s;
    sscanf(text.c_str(), "%4d%2d%2d%2d%2d%2d", &y, &mo, &d, &h, &mi, &s);
    if (auto time = DateTime::TryEncode(y, mo, d, h, mi, s)) return UnixDate{*time, i};
    return std::nullopt;
  }
  int month = 0, day = 0, used = 0;
  if (sscanf(text.c_str(), "%2d-%2d%n", &month, &day, &used) == 2 && used == static_cast<int>(text.size())) {
    // "09-26 2000", "09-26 10:30"
    return YearOrClock(tokens, i + 1, month >= 1 && month <= 12 ? month : 0, day >= 1 && day <= 31 ? day : 0, today);
  }
  return DashedDate(tokens, i);
}

std::optional<ListingEntry> ParseUnix(const std::string& line, const DateTime& today) {
  const std::vector<Token> tokens = Tokenize(line, 16);
  if (tokens.size() >= 2 && AllDigits(tokens[0].text) && IsUnixPermissions(tokens[1].text)) {
    // "ls -s": the blocks a file takes come first.
    const std::string rest = line.substr(tokens[0].end);
    return ParseUnix(rest, today);
  }
  if (tokens.size() < 4 || !IsUnixPermissions(tokens[0].text)) return std::nullopt;
  int64_t size = 0;
  std::optional<UnixDate> date;
  // The leftmost place where a size is followed by a date; a month's number is the last guess.
  for (bool numeric_month : {false, true}) {
    for (size_t i = 3; i < tokens.size() && !date; ++i) {
      if (!ParseUnixSize(tokens, i - 1, &size)) continue;
      date = UnixDateAt(tokens, i, today, numeric_month);
      if (date && date->last + 1 >= tokens.size()) date.reset();  // no name after it
    }
    if (date) break;
  }
  size_t name_from = 0;
  if (date) {
    name_from = tokens[date->last].end;
  } else if (tokens.size() == 6 && AllDigits(tokens[1].text) && ParseUnixSize(tokens, 4, &size)) {
    name_from = tokens[4].end;  // no date at all: "-rw-r--r-- 1 owner group 12 name"
  } else if (tokens.size() == 5 && AllDigits(tokens[1].text) && ParseUnixSize(tokens, 3, &size)) {
    name_from = tokens[3].end;  // no date and no group
  } else {
    return std::nullopt;
  }
  // One blank separates the date from the name; more belong to the name.
  if (name_from + 1 >= line.size()) return std::nullopt;
  std::string name = line.substr(name_from + 1);
  if (name.empty()) return std::nullopt;
  ListingEntry entry;
  entry.size = size;
  entry.has_time = date.has_value();
  if (date) {
    entry.time = date->time;
    entry.date_only = date->date_only;
  }
  entry.permissions = tokens[0].text.substr(0, 10);
  switch (tokens[0].text[0]) {
    case 'd': entry.type = ListingEntry::Type::Dir; break;
    case 'l': {
      entry.type = ListingEntry::Type::Link;
      const size_t arrow = name.find(" -> ");
      if (arrow != std::string::npos) {
        entry.link_target = name.substr(arrow + 4);
        name.erase(arrow);
      }
      break;
    }
    case '-': entry.type = ListingEntry::Type::File; break;
    default: entry.type = ListingEntry::Type::Other; break;
  }
  entry.name = name;
  return entry;
}

// "01-15-24  03:04PM       <DIR>          name", "2024-01-15  15:04  1,234 name"
std::optional<ListingEntry> ParseDos(const std::string& line) {
  const std::vector<Token> tokens = Tokenize(line, 4);
  if (tokens.size() < 4) return std::nullopt;
  int a = 0, b = 0, c = 0;
  char s1 = 0, s2 = 0;
  int year, month, day;
  if (sscanf(tokens[0].text.c_str(), "%4d%c%2d%c%4d", &a, &s1, &b, &s2, &c) != 5 || s1 != s2 ||
      (s1 != '-' && s1 != '/' && s1 != '.')) {
    return std::nullopt;
  }
  if (a > 31) {  // year first
    year = a, month = b, day = c;
  } else {
    year = c;
    month = a, day = b;
    if (month > 12) std::swap(month, day);  // DD-MM-YY
  }
  if (year < 100) year += year < 70 ? 2000 : 1900;
  // Time, with AM/PM attached or as its own token.
  std::string clock = tokens[1].text;
  size_t next = 2;
  std::string ampm;
  if (clock.size() > 2 && isalpha(static_cast<unsigned char>(clock.back()))) {
    ampm = Lower(clock.substr(clock.size() - 2));
    clock.resize(clock.size() - 2);
  } else if (Lower(tokens[2].text) == "am" || Lower(tokens[2].text) == "pm") {
    ampm = Lower(tokens[2].text);
    next = 3;
  }
  int hour = 0, minute = 0, second = 0;
  if (!ParseClock(clock, &hour, &minute, &second)) return std::nullopt;
  if (!ampm.empty()) {
    if (ampm != "am" && ampm != "pm") return std::nullopt;
    if (hour > 12) return std::nullopt;
    if (hour == 12) hour = 0;
    if (ampm == "pm") hour += 12;
  }
  const std::vector<Token> rest = Tokenize(line, next + 1);
  if (rest.size() < next + 1) return std::nullopt;
  ListingEntry entry;
  const std::string& what = rest[next].text;
  if (Lower(what) == "<dir>") {
    entry.type = ListingEntry::Type::Dir;
  } else {
    std::string digits;
    for (char ch : what) {
      if (ch != ',' && ch != '.') digits += ch;
    }
    if (!ParseInt64(digits, &entry.size)) return std::nullopt;
  }
  size_t at = rest[next].end;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size()) return std::nullopt;
  entry.name = line.substr(at);
  auto time = DateTime::TryEncode(year, month, day, hour, minute, second);
  if (!time) return std::nullopt;
  entry.has_time = true;
  entry.time = *time;
  return entry;
}

// 9999-12-31 23:59:59 UTC in seconds since 1970: the last time the date type holds.
constexpr int64_t kLastSecond = 253402300799;

// EPLF: "+i8388621.48594,m825718503,r,s280,\tdjb.html"
std::optional<ListingEntry> ParseEplf(const std::string& line) {
  if (line.size() < 3 || line[0] != '+') return std::nullopt;
  const size_t tab = line.find('\t');
  if (tab == std::string::npos || tab + 1 >= line.size()) return std::nullopt;
  ListingEntry entry;
  entry.name = line.substr(tab + 1);
  bool listable = false, retrievable = false;
  size_t at = 1;
  while (at < tab) {
    size_t comma = line.find(',', at);
    if (comma == std::string::npos || comma > tab) comma = tab;
    const std::string fact = line.substr(at, comma - at);
    if (fact == "/") listable = true;
    if (fact == "r") retrievable = true;
    if (fact.size() > 1 && fact[0] == 's' && !ParseInt64(fact.substr(1), &entry.size)) return std::nullopt;
    int64_t seconds = 0;
    // Only times the date type holds (years 1 to 9999); others are no time at all.
    if (fact.size() > 1 && fact[0] == 'm' && ParseInt64(fact.substr(1), &seconds) && seconds <= kLastSecond) {
      entry.has_time = true;
      entry.time_is_utc = true;
      entry.time = DateTime::FromTimeTUtc(static_cast<time_t>(seconds));
    }
    if (fact.size() > 2 && fact.compare(0, 2, "up") == 0) {
      entry.permissions = PermissionsFromMode(static_cast<unsigned>(std::strtoul(fact.c_str() + 2, nullptr, 8)),
                                              listable ? 'd' : '-');
    }
    at = comma + 1;
  }
  if (!listable && !retrievable) return std::nullopt;
  entry.type = listable ? ListingEntry::Type::Dir : ListingEntry::Type::File;
  return entry;
}

// NetWare: "d [RWCEAFMS] supervisor 512 Jan 16 18:53 login"
std::optional<ListingEntry> ParseNetware(const std::string& line, const DateTime& today) {
  const std::vector<Token> tokens = Tokenize(line, 8);
  if (tokens.size() < 8 || tokens[0].text.size() != 1 || !strchr("d-", tokens[0].text[0])) return std::nullopt;
  const std::string& rights = tokens[1].text;
  if (rights.size() < 2 || rights.front() != '[' || rights.back() != ']') return std::nullopt;
  ListingEntry entry;
  if (!ParseInt64(tokens[3].text, &entry.size)) return std::nullopt;
  const std::optional<UnixDate> date =
      YearOrClock(tokens, 6, MonthNumber(tokens[4].text), DayNumber(tokens[5].text), today);
  if (!date) return std::nullopt;
  // NetWare pads the name column: the blanks before the name are not part of it.
  size_t from = tokens[6].end;
  while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
  if (from >= line.size()) return std::nullopt;
  entry.name = line.substr(from);
  entry.type = tokens[0].text[0] == 'd' ? ListingEntry::Type::Dir : ListingEntry::Type::File;
  entry.has_time = true;
  entry.time = date->time;
  entry.date_only = date->date_only;
  return entry;
}

// A VMS file name with its version, "CII-MANUAL.TEX;1".
bool IsVmsFileName(const std::string& token) {
  const size_t semicolon = token.rfind(';');
  return semicolon != std::string::npos && semicolon > 0 && AllDigits(token.substr(semicolon + 1));
}

// VMS: "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]  (RWED,RWED,,)".
// Servers differ: hundredths after the seconds, no time, the owner before the size, sizes as
// "2KB" or blocks used/allocated, localized months. The name (without its version ";1") comes
// first; a size and a date are needed, in any order. Sizes in blocks are of 512 bytes.
std::optional<ListingEntry> ParseVms(const std::string& line) {
  const std::vector<Token> tokens = Tokenize(line, 12);
  if (tokens.size() < 3 || !IsVmsFileName(tokens[0].text)) return std::nullopt;
  const std::string& file = tokens[0].text;
  std::optional<int64_t> size;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool dated = false, timed = false;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const std::string& text = tokens[i].text;
    int64_t value = 0;
    char month_text[16] = {};
    int used = 0;
    if (text.front() == '[' || text.front() == '(') {
      continue;  // owner, protection
    } else if (!size && ParseInt64(text.substr(0, text.find('/')), &value)) {
      if (text.find('/') != std::string::npos && !AllDigits(text.substr(text.find('/') + 1))) return std::nullopt;
      if (value > INT64_MAX / 512) return std::nullopt;
      size = value * 512;
    } else if (!size && ParseSizeWithUnit(text, &value)) {
      size = value;
    } else if (!dated && sscanf(text.c_str(), "%2d-%15[^-]-%4d%n", &day, month_text, &year, &used) == 3 &&
               used == static_cast<int>(text.size()) && (month = MonthNumber(month_text)) != 0) {
      dated = true;
    } else if (dated && !timed && ParseClock(text, &hour, &minute, &second)) {
      timed = true;
    } else if (text.back() == ']' || text.back() == ')') {
      continue;  // the end of an owner or protection with blanks in it
    } else {
      return std::nullopt;
    }
  }
  if (!size || !dated) return std::nullopt;
  auto time = MakeTime(year, month, day, hour, minute, second);
  if (!time) return std::nullopt;
  ListingEntry entry;
  entry.name = file.substr(0, file.rfind(';'));
  if (entry.name.size() > 4 && entry.name.compare(entry.name.size() - 4, 4, ".DIR") == 0) {
    entry.type = ListingEntry::Type::Dir;
    entry.name.resize(entry.name.size() - 4);
  }
  entry.size = *size;
  entry.has_time = true;
  entry.time = *time;
  entry.date_only = !timed;
  return entry;
}

// OS/2: "     0           DIR   05-12-97   16:44  PSFONTS", "  7252                08-20-98   11:27  ROADMAP.TXT"
std::optional<ListingEntry> ParseOs2(const std::string& line) {
  const std::vector<Token> tokens = Tokenize(line, 6);
  if (tokens.size() < 4) return std::nullopt;
  ListingEntry entry;
  if (!ParseInt64(tokens[0].text, &entry.size)) return std::nullopt;
  size_t at = 1;
  for (; at < tokens.size() && at < 3; ++at) {  // attribute words before the date
    if (tokens[at].text == "DIR") {
      entry.type = ListingEntry::Type::Dir;
    } else if (tokens[at].text.find('-') != std::string::npos) {
      break;
    } else if (tokens[at].text.find_first_not_of("AHSR") != std::string::npos) {
      return std::nullopt;
    }
  }
  if (at + 2 >= tokens.size()) return std::nullopt;
  int month = 0, day = 0, year = 0;
  int used = 0;
  if (sscanf(tokens[at].text.c_str(), "%2d-%2d-%4d%n", &month, &day, &year, &used) != 3 ||
      used != static_cast<int>(tokens[at].text.size())) {
    return std::nullopt;
  }
  year = FullYear(year);  // "97" is 1997, "103" is 2003
  int hour = 0, minute = 0, second = 0;
  if (!ParseClock(tokens[at + 1].text, &hour, &minute, &second)) return std::nullopt;
  auto time = MakeTime(year, month, day, hour, minute, second);
  if (!time) return std::nullopt;
  size_t from = tokens[at + 1].end;
  while (from < line.size() && line[from] == ' ') ++from;
  if (from >= line.size()) return std::nullopt;
  entry.name = line.substr(from);
  entry.has_time = true;
  entry.time = *time;
  return entry;
}

}  // namespace

std::optional<ListingEntry> ListingParser::ParseMlsdLine(const std::string& raw) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty() && line[0] == ' ') line.erase(0, 1);  // MLST reply lines start with a blank
  // The facts end at the first blank or tab (facts hold neither); the name is all after it.
  const size_t space = line.find_first_of(" \t");
  if (space == std::string::npos || space == 0 || space + 1 >= line.size()) return std::nullopt;
  const std::string facts = line.substr(0, space);
  if (facts.find('=') == std::string::npos) return std::nullopt;
  ListingEntry entry;
  entry.name = line.substr(space + 1);
  std::string type;
  unsigned mode = 0;
  bool has_mode = false;
  size_t at = 0;
  while (at < facts.size()) {
    size_t semicolon = facts.find(';', at);
    if (semicolon == std::string::npos) semicolon = facts.size();
    const std::string fact = facts.substr(at, semicolon - at);
    at = semicolon + 1;
    const size_t equals = fact.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = Lower(fact.substr(0, equals));
    const std::string value = fact.substr(equals + 1);
    if (name == "type") {
      type = value;
    } else if (name == "size" || (name == "sizd" && entry.size == 0)) {
      ParseInt64(value, &entry.size);
    } else if (name == "modify") {
      int y, mo, d, h, mi, s;
      if (value.size() >= 14 && sscanf(value.c_str(), "%4d%2d%2d%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) == 6) {
        int ms = 0;
        if (value.size() > 15 && value[14] == '.') {
          std::string fraction = value.substr(15, 3);
          while (fraction.size() < 3) fraction += '0';
          ms = std::atoi(fraction.c_str());
        }
        if (auto t = DateTime::TryEncode(y, mo, d, h, mi, s, ms)) {
          entry.has_time = true;
          entry.time_is_utc = true;
          entry.time = *t;
        }
      }
    } else if (name == "unix.mode") {
      mode = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 8));
      has_mode = true;
    }
  }
  const std::string lower_type = Lower(type);
  if (lower_type == "cdir" || lower_type == "pdir") return std::nullopt;
  if (lower_type == "dir") {
    entry.type = ListingEntry::Type::Dir;
  } else if (lower_type == "file") {
    entry.type = ListingEntry::Type::File;
  } else if (lower_type.compare(0, 13, "os.unix=slink") == 0 || lower_type == "os.unix=symlink") {
    entry.type = ListingEntry::Type::Link;
    const size_t colon = type.find(':');
    if (colon != std::string::npos) entry.link_target = type.substr(colon + 1);
  } else if (lower_type.empty()) {
    entry.type = ListingEntry::Type::File;
  } else {
    entry.type = ListingEntry::Type::Other;
  }
  if (has_mode) {
    const char letter = entry.type == ListingEntry::Type::Dir ? 'd' : entry.type == ListingEntry::Type::Link ? 'l' : '-';
    entry.permissions = PermissionsFromMode(mode, letter);
  }
  return entry;
}

std::optional<ListingEntry> ListingParser::ParseListLine(const std::string& raw, const DateTime& today) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return std::nullopt;
  if (auto e = ParseUnix(line, today)) return e;
  if (auto e = ParseDos(line)) return e;
  if (auto e = ParseEplf(line)) return e;
  if (auto e = ParseNetware(line, today)) return e;
  if (auto e = ParseVms(line)) return e;
  if (auto e = ParseOs2(line)) return e;
  return std::nullopt;
}

namespace {

// Lines that carry no entry: blank lines, "total 12" (ls), VMS's "Directory DISK$USER:[PUB]"
// header and "Total of 3 files, 12/48 blocks." trailer, MLSD's entries of the folder itself
// and its parent.
bool CarriesNoEntry(const std::string& raw, bool mlsd) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.find_first_not_of(" \t") == std::string::npos) return true;
  if (mlsd) {
    const std::string lower = Lower(line);
    return lower.find("type=cdir") != std::string::npos || lower.find("type=pdir") != std::string::npos;
  }
  int64_t blocks = 0;
  if (line.compare(0, 6, "total ") == 0 && (ParseInt64(line.substr(6), &blocks) || ParseSizeWithUnit(line.substr(6), &blocks)))
    return true;
  if (line.compare(0, 10, "Directory ") == 0 && line.back() == ']') return true;
  return line.compare(0, 9, "Total of ") == 0;
}

}  // namespace

std::vector<ListingEntry> ListingParser::Parse(const std::vector<std::string>& lines, bool mlsd,
                                               const DateTime& today, std::vector<std::string>* unparsed) {
  std::vector<ListingEntry> entries;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::optional<ListingEntry> entry = mlsd ? ParseMlsdLine(line) : ParseListLine(line, today);
    if (!entry && !mlsd && i + 1 < lines.size()) {
      // VMS prints a long name alone and its details on the next (indented) line.
      const std::vector<Token> name = Tokenize(line, 2);
      const std::string& next = lines[i + 1];
      if (name.size() == 1 && IsVmsFileName(name[0].text) && !next.empty() && (next[0] == ' ' || next[0] == '\t')) {
        entry = ParseListLine(name[0].text + next, today);
        if (entry) ++i;
      }
    }
    if (!entry) {
      if (unparsed && !CarriesNoEntry(line, mlsd)) unparsed->push_back(line);
      continue;
    }
    if (entry->name == "." || entry->name == "..") continue;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace net
