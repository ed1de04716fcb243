#include "net/ListingParser.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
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
      {"\xC3\x84", "\xC3\xA4"}, {"\xC3\x89", "\xC3\xA9"}, {"\xC3\x9B", "\xC3\xBB"},   // Ä É Û
      {"\xC3\x81", "\xC3\xA1"}, {"\xC3\x8D", "\xC3\xAD"}, {"\xC3\x93", "\xC3\xB3"},   // Á Í Ó
      {"\xC3\x9A", "\xC3\xBA"}, {"\xC3\x96", "\xC3\xB6"}, {"\xC3\x85", "\xC3\xA5"}};  // Ú Ö Å
  for (const auto& [upper, lower] : kCapitals) {
    for (size_t at = text.find(upper); at != std::string::npos; at = text.find(upper, at)) text.replace(at, 2, lower);
  }
  return text;
}

// Strips one of the given suffixes; true when one was there.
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

// The year, month and day marks of East Asian dates ("2023年 3月 14日", "2005년 1월 6일"), as
// servers send them: UTF-8, Shift-JIS, EUC-JP, EUC-KR or GBK bytes. No mark of one list is the
// end of a mark of another, and none leaves digits when stripped from a mark of another.
const std::initializer_list<const char*> kYearMarks = {"\xE5\xB9\xB4", "\xEB\x85\x84", "\x94\x4E",
                                                       "\xC7\xAF",     "\xB3\xE2",     "\xC4\xEA"};
const std::initializer_list<const char*> kMonthMarks = {"\xE6\x9C\x88", "\xEC\x9B\x94", "\x8C\x8E",
                                                        "\xB7\xEE",     "\xBF\xF9",     "\xD4\xC2"};
const std::initializer_list<const char*> kDayMarks = {"\xE6\x97\xA5", "\xEC\x9D\xBC", "\x93\xFA",
                                                      "\xC6\xFC",     "\xC0\xCF",     "\xC8\xD5"};

// A month's number from a month written with its East Asian mark ("3月", "12월"); 0 otherwise.
int MarkedMonth(std::string token) {
  if (!StripSuffix(token, kMonthMarks) || !AllDigits(token) || token.size() > 2) return 0;
  const int month = std::atoi(token.c_str());
  return month >= 1 && month <= 12 ? month : 0;
}

// A month name as listings print it: English, or the short and full names of the European
// locales servers run in (German with Austrian "Jänner", French, Spanish, Italian, Portuguese,
// Dutch, Scandinavian, Finnish, Hungarian, Polish, Czech, Russian; VMS's French "JUI", "AOU"),
// with or without a closing dot, and a comma after it (German "Juli,"); or an East Asian "3月" /
// "3월". Each name stands for one month only.
int MonthNumber(const std::string& token) {
  static const char* const kNames[12] = {
      "jan janv janvier januar januari j\xC3\xA4nner j\xC3\xA4n ene gen tammi sty led "
      "\xD1\x8F\xD0\xBD\xD0\xB2",  // янв
      "feb fev f\xC3\xA9v fevr f\xC3\xA9vr f\xC3\xA9vrier februar februari febr helmi lut \xC3\xBAno "
      "\xD1\x84\xD0\xB5\xD0\xB2 \xD1\x84\xD0\xB5\xD0\xB2\xD1\x80",  // фев февр
      "mar m\xC3\xA4r mrz maer m\xC3\xA4rz mars maart mrt m\xC3\xA1rc maalis b\xC5\x99"
      "e \xD0\xBC\xD0\xB0\xD1\x80 \xD0\xBC\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0",        // březen; мар марта
      "apr avr avril april abr \xC3\xA1pr huhti kwi dub \xD0\xB0\xD0\xBF\xD1\x80",  // апр
      "may mai mag mei maj m\xC3\xA1j touko kv\xC4\x9B \xD0\xBC\xD0\xB0\xD0\xB9 \xD0\xBC\xD0\xB0\xD1\x8F",  // май мая
      "jun juin juni giu j\xC3\xBAn kes\xC3\xA4 cze \xC4\x8D"
      "en \xD0\xB8\xD1\x8E\xD0\xBD \xD0\xB8\xD1\x8E\xD0\xBD\xD1\x8F",  // červen; июн июня
      "jul juil juillet jui juli lug j\xC3\xBAl hein\xC3\xA4 lip \xC4\x8D"
      "ec \xD0\xB8\xD1\x8E\xD0\xBB \xD0\xB8\xD1\x8E\xD0\xBB\xD1\x8F",  // červenec; июл июля
      "aug ao\xC3\xBBt aout aou august augustus augusti ago elo sie srp \xD0\xB0\xD0\xB2\xD0\xB3",  // авг
      "sep sept september septembre set szept syys wrz z\xC3\xA1\xC5\x99 \xD1\x81\xD0\xB5\xD0\xBD "
      "\xD1\x81\xD0\xB5\xD0\xBD\xD1\x82",                                                            // сен сент
      "oct okt oktober octobre ott out loka pa\xC5\xBA \xC5\x99\xC3\xADj \xD0\xBE\xD0\xBA\xD1\x82",  // окт
      "nov november novembre marras lis \xD0\xBD\xD0\xBE\xD1\x8F \xD0\xBD\xD0\xBE\xD1\x8F\xD0\xB1",  // ноя нояб
      "dec dez dezember d\xC3\xA9"
      "c d\xC3\xA9"
      "cembre dic des desember joulu gru pro \xD0\xB4\xD0\xB5\xD0\xBA",  // déc décembre; дек
  };
  std::string lower = LowerMonth(token);
  if (!lower.empty() && lower.back() == ',') lower.pop_back();
  if (!lower.empty() && lower.back() == '.') lower.pop_back();
  if (!lower.empty() && lower.find(' ') == std::string::npos) {
    for (int month = 0; month < 12; ++month) {
      if ((std::string(" ") + kNames[month] + " ").find(" " + lower + " ") != std::string::npos) return month + 1;
    }
  }
  return MarkedMonth(token);
}

// A day of the month: "5", "05", "5." (German) or "5日" / "5일".
int DayNumber(std::string token) {
  if (!StripSuffix(token, kDayMarks) && !token.empty() && token.back() == '.') token.pop_back();
  if (!AllDigits(token) || token.size() > 2) return 0;
  const int day = std::atoi(token.c_str());
  return day >= 1 && day <= 31 ? day : 0;
}

// A four-digit year: "2023" or "2023年" / "2023년".
int YearNumber(std::string token) {
  StripSuffix(token, kYearMarks);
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

// The Unix mode text: a type letter ("-", "d", "l", the devices, pipes, sockets and doors, HP-UX's
// network files, Solaris' event ports, BSD's whiteouts, contiguous and migrated files) and nine
// places, each holding only the letters that can stand there; then optionally an ACL or
// attribute mark ("+", ".", "@"). Returns the length of the mode with its mark, or 0.
size_t UnixModeLength(const std::string& token) {
  static const char* const kPlaces[9] = {"r-", "w-", "xsS-", "r-", "w-", "xsSlL-", "r-", "w-", "xtT-"};
  if (token.size() < 10 || token[0] == 0 || !strchr("-dlbcpsDnPwCM", token[0])) return 0;
  for (size_t i = 1; i < 10; ++i) {
    if (token[i] == 0 || !strchr(kPlaces[i - 1], token[i])) return 0;
  }
  if (token.size() == 10) return 10;
  return token[10] != 0 && strchr("+.@", token[10]) ? 11 : 0;
}

bool IsUnixPermissions(const std::string& token) {
  const size_t length = UnixModeLength(token);
  return length != 0 && length == token.size();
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
  for (const auto& [suffix, value] : std::initializer_list<std::pair<const char*, double>>{{"kb", 1024.0},
                                                                                           {"mb", 1048576.0},
                                                                                           {"gb", 1073741824.0},
                                                                                           {"k", 1024.0},
                                                                                           {"m", 1048576.0},
                                                                                           {"g", 1073741824.0},
                                                                                           {"t", 1099511627776.0}}) {
    const size_t n = strlen(suffix);
    if (lower.size() > n && lower.compare(lower.size() - n, n, suffix) == 0) {
      number = text.substr(0, text.size() - n);
      factor = value;
      break;
    }
  }
  if (factor == 1 || number.empty() || number.size() > 12) return false;
  const size_t dot = number.find('.');
  if (!AllDigits(number.substr(0, dot)) || (dot != std::string::npos && !AllDigits(number.substr(dot + 1))))
    return false;
  const double bytes = std::strtod(number.c_str(), nullptr) * factor + 0.5;
  if (bytes >= 9.0e18) return false;  // beyond what a size holds
  *size = static_cast<int64_t>(bytes);
  return true;
}

// The size column of a Unix line (tokens[0] is the mode): digits, "33.5k", a device's
// "major,minor" (the minor number, as "major, minor" gives), or the digits that a long group (or,
// without a link count, a long owner) name ran into ("oinstall123456789", only where that name
// stands).
bool ParseUnixSize(const std::vector<Token>& tokens, size_t at, int64_t* size) {
  const std::string& text = tokens[at].text;
  if (ParseInt64(text, size) || ParseSizeWithUnit(text, size)) return true;
  const size_t comma = text.find(',');
  if (comma != std::string::npos && strchr("bc", tokens[0].text[0])) {
    int64_t major = 0;
    return ParseInt64(text.substr(0, comma), &major) && ParseInt64(text.substr(comma + 1), size);
  }
  if (at < (AllDigits(tokens[1].text) ? 3u : 2u)) return false;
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

// Splits "2023-01-15" at its separator into three non-empty parts; false when the text has
// another form.
bool SplitDate(const std::string& text, char separator, std::string parts[3]) {
  const size_t first = text.find(separator);
  const size_t second = first == std::string::npos ? first : text.find(separator, first + 1);
  if (second == std::string::npos || text.find(separator, second + 1) != std::string::npos) return false;
  parts[0] = text.substr(0, first);
  parts[1] = text.substr(first + 1, second - first - 1);
  parts[2] = text.substr(second + 1);
  return !parts[0].empty() && !parts[1].empty() && !parts[2].empty();
}

// A date with its parts in one token ("2023-01-15", "24-04-2003", "01-jun-99", and year first
// with "/" or ".": "1999/10/12", "2004.07.15") and an optional time of day in the next.
std::optional<UnixDate> DashedDate(const std::vector<Token>& tokens, size_t i) {
  const std::string& text = tokens[i].text;
  std::string parts[3];
  int year = 0, month = 0, day = 0;
  const auto number = [](const std::string& digits, size_t longest) {
    return digits.size() <= longest && AllDigits(digits) ? std::atoi(digits.c_str()) : -1;
  };
  if (SplitDate(text, '-', parts)) {
    if (parts[0].size() == 4) {  // 2023-01-15
      year = number(parts[0], 4), month = number(parts[1], 2), day = number(parts[2], 2);
    } else if (parts[2].size() == 4 && AllDigits(parts[1])) {  // 24-04-2003, or 04-24-2003
      year = number(parts[2], 4), day = number(parts[0], 2), month = number(parts[1], 2);
      if (month > 12) std::swap(day, month);
    } else if ((month = MonthNumber(parts[1])) != 0 && parts[2].size() <= 4) {  // 01-jun-99
      day = number(parts[0], 2);
      year = number(parts[2], 4);
      if (year >= 0) year = FullYear(year);
    } else {
      return std::nullopt;
    }
  } else if ((SplitDate(text, '/', parts) || SplitDate(text, '.', parts)) && parts[0].size() == 4) {
    year = number(parts[0], 4), month = number(parts[1], 2), day = number(parts[2], 2);  // 1999/10/12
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

// An East Asian date with the year first, "2005年 1月 6日" or "2005년 1월 6일" (the month with its
// mark). Such listings give no time of day: a time after the day would be read as part of the
// name, so such a line is left unread.
std::optional<UnixDate> YearFirstDate(const std::vector<Token>& tokens, size_t i) {
  if (i + 3 >= tokens.size()) return std::nullopt;
  const int year = YearNumber(tokens[i].text);
  const int month = MarkedMonth(tokens[i + 1].text);
  const int day = DayNumber(tokens[i + 2].text);
  int hour, minute, second;
  if (year == 0 || month == 0 || day == 0 || ParseClock(tokens[i + 3].text, &hour, &minute, &second))
    return std::nullopt;
  auto time = DateTime::TryEncode(year, month, day);
  if (!time) return std::nullopt;
  return UnixDate{*time, i + 2};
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
    // "Jan 15 10:30", "Okt 15  2023", "szept 26 20:10", "3月 14 10:30", "12月 31日 2023年"
    if (auto date = YearOrClock(tokens, i + 2, month, DayNumber(tokens[i + 1].text), today)) return date;
    // "Oct 08, 2002 09:47": a comma after the day, then the year and the time of day
    const std::string& after = tokens[i + 1].text;
    if (i + 3 < tokens.size() && after.size() > 1 && after.back() == ',') {
      const int day = DayNumber(after.substr(0, after.size() - 1));
      const int year = YearNumber(tokens[i + 2].text);
      int hour = 0, minute = 0, second = 0;
      if (day != 0 && year != 0 && ParseClock(tokens[i + 3].text, &hour, &minute, &second)) {
        if (auto time = MakeTime(year, month, day, hour, minute, second)) return UnixDate{*time, i + 3};
      }
    }
  }
  if (const int day = DayNumber(text); day != 0 && has_next) {
    // "15 Jan 10:30", "15. Okt 2023", "26. Juli, 20:10", "30. Jan., 12:40" (European servers)
    if (auto date = YearOrClock(tokens, i + 2, MonthNumber(tokens[i + 1].text), day, today)) return date;
  }
  if (auto date = YearFirstDate(tokens, i)) return date;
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
  const std::vector<Token> tokens = Tokenize(line, 32);  // groups may hold many blanks
  if (tokens.size() >= 2 && AllDigits(tokens[0].text) && IsUnixPermissions(tokens[1].text)) {
    // "ls -s": the blocks a file takes come first.
    const std::string rest = line.substr(tokens[0].end);
    return ParseUnix(rest, today);
  }
  if (!tokens.empty() && UnixModeLength(tokens[0].text) == 11 && tokens[0].text.size() > 11 &&
      AllDigits(tokens[0].text.substr(11))) {
    // "drwxr-x---+1464 owner ...": a wide link count right after the ACL mark.
    const size_t split = tokens[0].end - tokens[0].text.size() + 11;
    return ParseUnix(line.substr(0, split) + " " + line.substr(split), today);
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
    case '-':
    case 'C':  // contiguous
    case 'M':  // migrated (off-line)
      entry.type = ListingEntry::Type::File;
      break;
    default: entry.type = ListingEntry::Type::Special; break;  // b c p s D n P w
  }
  entry.name = name;
  return entry;
}

// "01-15-24  03:04PM       <DIR>          name", "2024-01-15  15:04  1,234 name"
std::optional<ListingEntry> ParseDos(const std::string& line) {
  const std::vector<Token> tokens = Tokenize(line, 4);
  if (tokens.size() < 4) return std::nullopt;
  // The date: digits only, the year with two or four digits (first when it has four or is over
  // 31), month and day with one or two.
  std::string parts[3];
  const std::string& date = tokens[0].text;
  if (!SplitDate(date, '-', parts) && !SplitDate(date, '/', parts) && !SplitDate(date, '.', parts)) return std::nullopt;
  for (const std::string& part : parts) {
    if (!AllDigits(part) || part.size() > 4 || part.size() == 3) return std::nullopt;
  }
  const int a = std::atoi(parts[0].c_str()), b = std::atoi(parts[1].c_str()), c = std::atoi(parts[2].c_str());
  const bool year_first = parts[0].size() == 4 || a > 31;
  if (parts[1].size() > 2 || (year_first ? parts[2].size() > 2 : parts[0].size() > 2 || parts[2].size() == 1))
    return std::nullopt;
  int year, month, day;
  if (year_first) {
    year = a, month = b, day = c;
  } else if (date.find('.') != std::string::npos) {
    year = c, day = a, month = b;  // DD.MM.YY: the locales that write dots put the day first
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
    if (hour == 0 || hour > 12) return std::nullopt;  // a twelve-hour clock runs from 1 to 12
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
      entry.permissions =
          PermissionsFromMode(static_cast<unsigned>(std::strtoul(fact.c_str() + 2, nullptr, 8)), listable ? 'd' : '-');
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
  bool dated = false, timed = false, bare_owner = false;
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
    } else if (size && dated && !bare_owner && i + 1 < tokens.size() && tokens[i + 1].text.front() == '(' &&
               text != "AM" && text != "PM" && isupper(static_cast<unsigned char>(text[0])) &&
               text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$") == std::string::npos) {
      bare_owner = true;  // an owner without brackets, right before the protection: "PRONAS (RWED,...)"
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
  entry.size_approximate = true;  // blocks used, or a rounded size: not the byte count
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

namespace {

// What an MLSD line holds.
enum class MlsdLine {
  Entry,         // an entry
  FolderItself,  // the folder's own entry or its parent's ("type=cdir", "type=pdir")
  Malformed,     // not an entry
};

// A "modify" fact: 14 digits (YYYYMMDDHHMMSS) and optionally a dot and a fraction of a second.
std::optional<DateTime> ParseModify(const std::string& value) {
  if (value.size() < 14 || !AllDigits(value.substr(0, 14))) return std::nullopt;
  int ms = 0;
  if (value.size() > 14) {
    if (value[14] != '.' || !AllDigits(value.substr(15))) return std::nullopt;
    std::string fraction = value.substr(15, 3);
    while (fraction.size() < 3) fraction += '0';
    ms = std::atoi(fraction.c_str());
  }
  const auto field = [&](size_t at, size_t n) { return std::atoi(value.substr(at, n).c_str()); };
  return DateTime::TryEncode(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2), ms);
}

// Facts, a blank (or tab) and the name: "type=file;size=3;modify=20240101120000; name". Every
// fact is "name=value;"; the type, when given, is not empty; size and modify are numbers.
MlsdLine ReadFacts(const std::string& line, ListingEntry* entry) {
  // The facts end at the first blank or tab (facts hold neither); the name is all after it.
  const size_t space = line.find_first_of(" \t");
  if (space == std::string::npos || space == 0 || space + 1 >= line.size()) return MlsdLine::Malformed;
  const std::string facts = line.substr(0, space);
  if (facts.back() != ';') return MlsdLine::Malformed;
  entry->name = line.substr(space + 1);
  std::optional<std::string> type;
  unsigned mode = 0;
  bool has_mode = false;
  for (size_t at = 0; at < facts.size();) {
    const size_t semicolon = facts.find(';', at);
    const std::string fact = facts.substr(at, semicolon - at);
    at = semicolon + 1;
    const size_t equals = fact.find('=');
    if (equals == std::string::npos || equals == 0) return MlsdLine::Malformed;
    const std::string name = Lower(fact.substr(0, equals));
    const std::string value = fact.substr(equals + 1);
    if (name == "type") {
      if (value.empty()) return MlsdLine::Malformed;
      type = value;
    } else if (name == "size" || name == "sizd") {
      int64_t size = 0;
      if (!ParseInt64(value, &size)) return MlsdLine::Malformed;
      if (name == "size" || entry->size == 0) entry->size = size;
    } else if (name == "modify") {
      const std::optional<DateTime> time = ParseModify(value);
      if (!time) return MlsdLine::Malformed;
      entry->has_time = true;
      entry->time_is_utc = true;
      entry->time = *time;
    } else if (name == "unix.mode") {
      mode = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 8));
      has_mode = true;
    }
  }
  const std::string lower_type = Lower(type.value_or(""));
  if (lower_type == "cdir" || lower_type == "pdir") return MlsdLine::FolderItself;
  if (lower_type == "dir") {
    entry->type = ListingEntry::Type::Dir;
  } else if (lower_type == "file" || lower_type.empty()) {
    entry->type = ListingEntry::Type::File;
  } else if (lower_type.compare(0, 13, "os.unix=slink") == 0 || lower_type == "os.unix=symlink") {
    entry->type = ListingEntry::Type::Link;
    const size_t colon = type->find(':');
    if (colon != std::string::npos) entry->link_target = type->substr(colon + 1);
  } else {
    entry->type = ListingEntry::Type::Other;
  }
  if (has_mode) {
    const char letter = entry->type == ListingEntry::Type::Dir    ? 'd'
                        : entry->type == ListingEntry::Type::Link ? 'l'
                                                                  : '-';
    entry->permissions = PermissionsFromMode(mode, letter);
  }
  return MlsdLine::Entry;
}

// One MLSD line, or the facts line of an MLST reply.
MlsdLine ReadMlsdLine(const std::string& raw, ListingEntry* entry) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty() || line[0] != ' ') return ReadFacts(line, entry);
  // A leading blank: an MLST reply line (" type=file;...; name"), or an entry for which the
  // server gives no facts at all (" name"). A line whose first word has the shape of facts but
  // not their form is neither.
  const std::string rest = line.substr(1);
  *entry = ListingEntry();
  const MlsdLine read = ReadFacts(rest, entry);
  if (read != MlsdLine::Malformed) return read;
  const std::string first = rest.substr(0, rest.find_first_of(" \t"));
  if (rest.find_first_not_of(" \t") == std::string::npos ||
      (first.find('=') != std::string::npos && first.find(';') != std::string::npos)) {
    return MlsdLine::Malformed;
  }
  *entry = ListingEntry();
  entry->name = rest;
  return MlsdLine::Entry;
}

}  // namespace

std::optional<ListingEntry> ListingParser::ParseMlsdLine(const std::string& raw) {
  ListingEntry entry;
  if (ReadMlsdLine(raw, &entry) != MlsdLine::Entry) return std::nullopt;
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

// Lines of a LIST that carry no entry: blank lines, "total 12" (ls), VMS's "Directory
// DISK$USER:[PUB]" header and "Total of 3 files, 12/48 blocks." trailer.
bool CarriesNoEntry(const std::string& raw) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.find_first_not_of(" \t") == std::string::npos) return true;
  int64_t blocks = 0;
  if (line.compare(0, 6, "total ") == 0 &&
      (ParseInt64(line.substr(6), &blocks) || ParseSizeWithUnit(line.substr(6), &blocks)))
    return true;
  if (line.compare(0, 10, "Directory ") == 0 && line.back() == ']') return true;
  return line.compare(0, 9, "Total of ") == 0;
}

}  // namespace

ListingReader::ListingReader(bool mlsd, const DateTime& today, EntrySink on_entry, LineSink on_unparsed)
    : mlsd_(mlsd), today_(today), on_entry_(std::move(on_entry)), on_unparsed_(std::move(on_unparsed)) {}

void ListingReader::Line(const std::string& line) {
  if (mlsd_) {
    // Blank lines and the entries of the folder itself and its parent carry no entry.
    ListingEntry read;
    const MlsdLine kind = ReadMlsdLine(line, &read);
    if (kind == MlsdLine::Entry)
      Take(std::move(read));
    else if (kind != MlsdLine::FolderItself && line.find_first_not_of(" \t\r") != std::string::npos)
      on_unparsed_(line);
    return;
  }
  if (vms_name_) {
    // VMS prints a long name alone and its details on the next line.
    std::string next = line;
    if (!next.empty() && next.back() == '\r') next.pop_back();
    std::optional<ListingEntry> entry = ParseVms(*vms_name_ + " " + next);
    vms_name_.reset();
    if (entry) {
      Take(std::move(*entry));
      return;
    }
    NoEntry(vms_name_line_);
  }
  std::optional<ListingEntry> entry = ListingParser::ParseListLine(line, today_);
  if (entry) {
    Take(std::move(*entry));
    return;
  }
  const std::vector<Token> name = Tokenize(line, 2);
  if (name.size() == 1 && IsVmsFileName(name[0].text)) {
    vms_name_ = name[0].text;
    vms_name_line_ = line;
    return;
  }
  NoEntry(line);
}

void ListingReader::Finish() {
  if (vms_name_) NoEntry(vms_name_line_);
  vms_name_.reset();
}

void ListingReader::Take(ListingEntry&& entry) {
  if (entry.name == "." || entry.name == "..") return;
  on_entry_(std::move(entry));
}

void ListingReader::NoEntry(const std::string& line) {
  if (!CarriesNoEntry(line)) on_unparsed_(line);
}

std::vector<ListingEntry> ListingParser::Parse(const std::vector<std::string>& lines, bool mlsd, const DateTime& today,
                                               std::vector<std::string>* unparsed) {
  std::vector<ListingEntry> entries;
  ListingReader reader(
      mlsd, today, [&](ListingEntry&& entry) { entries.push_back(std::move(entry)); },
      [&](const std::string& line) {
        if (unparsed) unparsed->push_back(line);
      });
  for (const std::string& line : lines) reader.Line(line);
  reader.Finish();
  return entries;
}

}  // namespace net
