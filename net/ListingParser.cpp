#include "net/ListingParser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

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

int MonthNumber(const std::string& token) {
  static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lower = Lower(token);
  if (lower.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    if (lower.compare(0, 3, names[i]) == 0 && (lower.size() == 3 || lower == "sept")) return i + 1;
  }
  return 0;
}

bool ParseClock(const std::string& text, int* hour, int* minute, int* second) {
  *second = 0;
  int h = 0, m = 0, s = 0;
  char extra = 0;
  int n = sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &extra);
  if (n == 3) {
    *second = s;
  } else if (sscanf(text.c_str(), "%d:%d%c", &h, &m, &extra) != 2) {
    return false;
  }
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
  *hour = h;
  *minute = m;
  return true;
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

// "Mon DD HH:MM" lists the last half year: the latest year that does not put the entry more
// than a day after today.
std::optional<DateTime> PlaceWithoutYear(int month, int day, int hour, int minute, const DateTime& today) {
  const int year = today.Year();
  const DateTime limit = today.AddDays(1);
  for (int y : {year, year - 1, year - 2, year - 3, year - 4}) {
    auto t = DateTime::TryEncode(y, month, day, hour, minute);
    if (t && *t <= limit) return t;
  }
  return std::nullopt;
}

std::optional<ListingEntry> ParseUnix(const std::string& line, const DateTime& today) {
  const std::vector<Token> tokens = Tokenize(line, 12);
  if (tokens.size() < 5 || !IsUnixPermissions(tokens[0].text)) return std::nullopt;
  for (size_t i = 2; i + 2 < tokens.size(); ++i) {
    int64_t size = 0;
    if (!ParseInt64(tokens[i - 1].text, &size)) continue;
    ListingEntry entry;
    size_t name_from = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool with_clock = false;
    if ((month = MonthNumber(tokens[i].text)) != 0 && AllDigits(tokens[i + 1].text)) {
      // "Jan 15 10:30" or "Jan 15  2023"
      day = std::atoi(tokens[i + 1].text.c_str());
      const std::string& third = tokens[i + 2].text;
      if (ParseClock(third, &hour, &minute, &second)) {
        with_clock = true;
      } else if (third.size() == 4 && AllDigits(third)) {
        year = std::atoi(third.c_str());
      } else {
        continue;
      }
      name_from = tokens[i + 2].end;
    } else if (AllDigits(tokens[i].text) && (month = MonthNumber(tokens[i + 1].text)) != 0) {
      // "15 Jan 10:30" / "15 Jan 2023" (some European servers)
      day = std::atoi(tokens[i].text.c_str());
      const std::string& third = tokens[i + 2].text;
      if (ParseClock(third, &hour, &minute, &second)) {
        with_clock = true;
      } else if (third.size() == 4 && AllDigits(third)) {
        year = std::atoi(third.c_str());
      } else {
        continue;
      }
      name_from = tokens[i + 2].end;
    } else if (sscanf(tokens[i].text.c_str(), "%4d-%2d-%2d", &year, &month, &day) == 3 &&
               tokens[i].text.size() == 10 && ParseClock(tokens[i + 1].text, &hour, &minute, &second)) {
      // "2023-01-15 10:30" (ls --time-style=long-iso)
      name_from = tokens[i + 1].end;
    } else {
      continue;
    }
    std::optional<DateTime> time = with_clock ? PlaceWithoutYear(month, day, hour, minute, today)
                                              : DateTime::TryEncode(year, month, day, hour, minute, second);
    if (!time) continue;
    // One blank separates the date from the name; more belong to the name.
    if (name_from >= line.size()) return std::nullopt;
    std::string name = line.substr(name_from + 1);
    if (name.empty()) return std::nullopt;
    entry.size = size;
    entry.has_time = true;
    entry.time = *time;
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
  return std::nullopt;
}

// "01-15-24  03:04PM       <DIR>          name", "2024-01-15  15:04  1,234 name"
std::optional<ListingEntry> ParseDos(const std::string& line) {
  const std::vector<Token> tokens = Tokenize(line, 4);
  if (tokens.size() < 4) return std::nullopt;
  int a = 0, b = 0, c = 0;
  char s1 = 0, s2 = 0;
  int year, month, day;
  if (sscanf(tokens[0].text.c_str(), "%d%c%d%c%d", &a, &s1, &b, &s2, &c) != 5 || s1 != s2 ||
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
    if (fact.size() > 1 && fact[0] == 's') ParseInt64(fact.substr(1), &entry.size);
    int64_t seconds = 0;
    if (fact.size() > 1 && fact[0] == 'm' && ParseInt64(fact.substr(1), &seconds)) {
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
  const int month = MonthNumber(tokens[4].text);
  if (month == 0 || !AllDigits(tokens[5].text)) return std::nullopt;
  const int day = std::atoi(tokens[5].text.c_str());
  int hour = 0, minute = 0, second = 0;
  std::optional<DateTime> time;
  if (ParseClock(tokens[6].text, &hour, &minute, &second)) {
    time = PlaceWithoutYear(month, day, hour, minute, today);
  } else if (tokens[6].text.size() == 4 && AllDigits(tokens[6].text)) {
    time = DateTime::TryEncode(std::atoi(tokens[6].text.c_str()), month, day);
  }
  if (!time || tokens[6].end + 1 >= line.size()) return std::nullopt;
  entry.name = line.substr(tokens[6].end + 1);
  entry.type = tokens[0].text[0] == 'd' ? ListingEntry::Type::Dir : ListingEntry::Type::File;
  entry.has_time = true;
  entry.time = *time;
  return entry;
}

// VMS: "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]  (RWED,RWED,,)".
// Sizes are in 512-byte blocks; the version suffix ";1" is not part of the name.
std::optional<ListingEntry> ParseVms(const std::string& line) {
  const std::vector<Token> tokens = Tokenize(line, 4);
  if (tokens.size() < 4) return std::nullopt;
  const std::string& file = tokens[0].text;
  const size_t semicolon = file.rfind(';');
  if (semicolon == std::string::npos || semicolon == 0 || !AllDigits(file.substr(semicolon + 1))) return std::nullopt;
  int64_t blocks = 0;
  const std::string used = tokens[1].text.substr(0, tokens[1].text.find('/'));
  if (!ParseInt64(used, &blocks)) return std::nullopt;
  int day = 0, year = 0;
  char month_text[4] = {};
  if (sscanf(tokens[2].text.c_str(), "%d-%3[A-Za-z]-%d", &day, month_text, &year) != 3) return std::nullopt;
  const int month = MonthNumber(month_text);
  int hour = 0, minute = 0, second = 0;
  if (month == 0 || !ParseClock(tokens[3].text, &hour, &minute, &second)) return std::nullopt;
  auto time = DateTime::TryEncode(year, month, day, hour, minute, second);
  if (!time) return std::nullopt;
  ListingEntry entry;
  entry.name = file.substr(0, semicolon);
  if (entry.name.size() > 4 && entry.name.compare(entry.name.size() - 4, 4, ".DIR") == 0) {
    entry.type = ListingEntry::Type::Dir;
    entry.name.resize(entry.name.size() - 4);
  }
  entry.size = blocks * 512;
  entry.has_time = true;
  entry.time = *time;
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
  if (sscanf(tokens[at].text.c_str(), "%2d-%2d-%d", &month, &day, &year) != 3) return std::nullopt;
  if (year < 100) year += year < 70 ? 2000 : 1900;
  int hour = 0, minute = 0, second = 0;
  if (!ParseClock(tokens[at + 1].text, &hour, &minute, &second)) return std::nullopt;
  auto time = DateTime::TryEncode(year, month, day, hour, minute, second);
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
  const size_t space = line.find(' ');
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

std::vector<ListingEntry> ListingParser::Parse(const std::vector<std::string>& lines, bool mlsd,
                                               const DateTime& today, std::vector<std::string>* unparsed) {
  std::vector<ListingEntry> entries;
  for (const std::string& line : lines) {
    std::optional<ListingEntry> entry = mlsd ? ParseMlsdLine(line) : ParseListLine(line, today);
    if (!entry) {
      const bool ignorable = line.empty() || line.compare(0, 6, "total ") == 0 ||
                             (mlsd && (line.find("type=cdir") != std::string::npos ||
                                       line.find("type=pdir") != std::string::npos ||
                                       line.find("Type=cdir") != std::string::npos ||
                                       line.find("Type=pdir") != std::string::npos));
      if (unparsed && !ignorable) unparsed->push_back(line);
      continue;
    }
    if (entry->name == "." || entry->name == "..") continue;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace net
