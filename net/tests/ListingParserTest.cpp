// One corpus of listing lines as real servers send them, with the entry each must give.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "net/ListingParser.h"

namespace {

using net::ListingEntry;
using net::ListingParser;
using platform::DateTime;
using Type = ListingEntry::Type;

// Writes a parsed time in the notation of the corpus's time column, so the test can compare two
// strings and a failure shows both dates readably. It prints no fraction of a second: the row
// whose modify fact is 20240102030405.678 is thus compared only down to 03:04:05, and what becomes
// of the .678 is not checked here.
std::string Text(const DateTime& t) {
  const auto p = t.Decode();
  // A time such as "2024-01-10 12:34:56" takes 19 characters and the closing NUL, so 32 bytes
  // leave room. The widths in the format are minimums: a larger number would print longer, and
  // snprintf then cuts the text at the buffer's size instead of writing past it.
  char buffer[32];
  // Zero padding has to match the corpus exactly, since the result is compared as text. Seconds
  // are printed even when the server gave none: "Mar 03 12:05" in a listing becomes "2024-03-03
  // 12:05:00", which is how such rows spell it.
  snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buffer;
}

// One row: the server's text, how to read it, and the entry it must give. Rows are filled in by
// position, so a new field belongs at the end or has to be added to every row; neighbouring fields
// of the same type, such as permissions and link_target, can be swapped without the compiler
// noticing.
struct Case {
  // More than a label for failure output: the Corpus test expects size_approximate to be true
  // exactly when this text begins with "VMS " (with the blank). A new VMS row must therefore start
  // that way, and a row for another format must not, or the size check fails for a correct entry.
  const char* source;  // where the line comes from
  // Handed to Parse to choose the grammar: true for lines of facts, false for the Unix, DOS, EPLF,
  // NetWare, VMS and OS/2 rows, which Parse must tell apart by their content. It does not decide
  // the time zone: the EPLF rows are false here and yet expect utc.
  bool mlsd;
  const char* line;  // lines of one entry, joined by "\n" (VMS puts long names on a line of their own)
  // The name with the format's own additions removed but its other bytes untouched.
  // "CII-MANUAL.TEX;1" loses its version, "DIR1.DIR;1" also loses ".DIR" because the type already
  // says it is a folder, and "latest -> v1.2/app" stops before the arrow. Blanks that belong to
  // the name stay: two blanks after the last fact's semicolon give " leading.txt".
  const char* name;
  // Devices, sockets, pipes, doors and whiteouts are Special, so they are not taken for files with
  // content. Contiguous (C) and migrated (M) files are still File.
  Type type;
  // Bytes, in 64 bits because rows such as 5368709120 do not fit in 32. "33.5k" is 33.5 * 1024 =
  // 34304. For VMS the first of the two block counts is used: "213/216" gives 213 * 512 = 109056.
  // A device has no size, and the number expected is its minor one, so "109,767" gives 767. Where
  // a folder's line has no size, as with <DIR>, 0 is expected.
  int64_t size;
  // The length carries meaning: ten characters also demand date_only, while a full time demands
  // that it be false, even at midnight. So "2005-01-06 00:00:00" and "2005-01-06" are different
  // expectations, although both compare equal as times.
  const char* time;  // "" = no time; "yyyy-mm-dd" alone: the line gives the day without its time of day
  // True for times from an MLSD modify fact or an EPLF m fact, which do not depend on the server's
  // zone. Rows without a time expect false, also under MLSD.
  bool utc;
  // Ten characters in the style of ls, without the mark that may follow them: "-rw-r--r--+" must
  // give "-rw-r--r--". For MLSD they are built from UNIX.mode and the type, so 0755 on a folder
  // gives "drwxr-xr-x" and 0777 on a link "lrwxrwxrwx". NetWare's bracketed rights and the VMS
  // protection lists are not translated and expect an empty text.
  const char* permissions;
  // The text after " -> " in a Unix line, or after "slink:" in an MLSD type. It can be empty for a
  // link too: the type "OS.unix=symlink" names no target, yet the entry must still be a Link.
  const char* link_target;
};

// "today" for entries listed without a year: 2024-06-15 12:00 local.
const Case kCorpus[] = {
    // MLSD / MLST (RFC 3659): times are UTC
    {"proftpd MLSD", true,
     "modify=20240110123456;perm=adfrw;size=1048576;type=file;unique=FD01U2;UNIX.group=1000;UNIX.mode=0644;UNIX.owner="
     "1000; report 2024.pdf",
     "report 2024.pdf", Type::File, 1048576, "2024-01-10 12:34:56", true, "-rw-r--r--", ""},
    {"proftpd MLSD dir", true,
     "modify=20231231235959;perm=flcdmpe;type=dir;unique=FD01U3;UNIX.group=1000;UNIX.mode=0755;UNIX.owner=1000; sub",
     "sub", Type::Dir, 0, "2023-12-31 23:59:59", true, "drwxr-xr-x", ""},
    {"proftpd MLSD link", true,
     "modify=20240101000000;perm=adfrw;size=7;type=OS.unix=slink:/data/target;unique=FD01U4;UNIX.mode=0777; lnk", "lnk",
     Type::Link, 7, "2024-01-01 00:00:00", true, "lrwxrwxrwx", "/data/target"},
    {"pure-ftpd MLSD", true,
     "type=file;size=12;modify=20240301101010;UNIX.mode=0600;UNIX.uid=1001;UNIX.gid=1001;unique=803g1a2b; a;b c.txt",
     "a;b c.txt", Type::File, 12, "2024-03-01 10:10:10", true, "-rw-------", ""},
    {"IIS MLSD fraction", true, "type=file;modify=20240102030405.678;size=0; empty.txt", "empty.txt", Type::File, 0,
     "2024-01-02 03:04:05", true, "", ""},
    {"MLST reply line", true, " Type=file;Size=99;Modify=20200229120000; /pub/leap.txt", "/pub/leap.txt", Type::File,
     99, "2020-02-29 12:00:00", true, "", ""},
    {"MLSD facts ending in a tab", true, "type=file;size=12;modify=20240301101010;\tannual report.pdf",
     "annual report.pdf", Type::File, 12, "2024-03-01 10:10:10", true, "", ""},
    {"MLSD symlink fact", true, "type=OS.unix=symlink;size=9;modify=20240101000000;UNIX.mode=0777; current", "current",
     Type::Link, 9, "2024-01-01 00:00:00", true, "lrwxrwxrwx", ""},
    {"MLSD without facts", true, " readme.txt", "readme.txt", Type::File, 0, "", false, "", ""},
    {"MLSD without facts, name with blanks", true, " my  notes.txt", "my  notes.txt", Type::File, 0, "", false, "", ""},
    {"MLSD name beginning with a blank", true, "type=file;size=5;modify=20240101000000;  leading.txt", " leading.txt",
     Type::File, 5, "2024-01-01 00:00:00", true, "", ""},
    {"MLSD name of blanks", true, "type=dir;modify=20240101000000;   ", "  ", Type::Dir, 0, "2024-01-01 00:00:00", true,
     "", ""},
    {"MLSD empty fact values other than the type", true, "type=file;perm=;size=7; empty perm", "empty perm", Type::File,
     7, "", false, "", ""},
    // Unix ls -l
    {"vsftpd file this year", false, "-rw-r--r--    1 1000     1000         1234 Mar 03 12:05 notes.txt", "notes.txt",
     Type::File, 1234, "2024-03-03 12:05:00", false, "-rw-r--r--", ""},
    {"vsftpd year form", false, "drwxr-xr-x    2 1000     1000         4096 Dec 24  2022 old stuff", "old stuff",
     Type::Dir, 4096, "2022-12-24", false, "drwxr-xr-x", ""},
    {"future month goes to last year", false, "-rw-r--r--    1 ftp      ftp            10 Nov 30 08:00 last-year.log",
     "last-year.log", Type::File, 10, "2023-11-30 08:00:00", false, "-rw-r--r--", ""},
    {"tomorrow stays this year (clock skew)", false, "-rw-r--r--    1 ftp      ftp            10 Jun 16 08:00 skew",
     "skew", Type::File, 10, "2024-06-16 08:00:00", false, "-rw-r--r--", ""},
    {"symbolic link", false, "lrwxrwxrwx    1 0        0               7 Jan 15 10:30 latest -> v1.2/app", "latest",
     Type::Link, 7, "2024-01-15 10:30:00", false, "lrwxrwxrwx", "v1.2/app"},
    {"no group column", false, "-rw-r--r--   1 owner       123456 Feb  1  2021 nogroup.bin", "nogroup.bin", Type::File,
     123456, "2021-02-01", false, "-rw-r--r--", ""},
    {"big file, ACL marker", false, "-rw-r--r--+  1 user staff 5368709120 Apr  9 23:59 big.iso", "big.iso", Type::File,
     5368709120LL, "2024-04-09 23:59:00", false, "-rw-r--r--", ""},
    {"name with leading double blank kept", false, "-rw-r--r--    1 u g 1 May  5  2020   two spaces", "  two spaces",
     Type::File, 1, "2020-05-05", false, "-rw-r--r--", ""},
    {"device file", false, "crw-rw-rw-    1 0 0   1,   3 Jan  1  2020 null", "null", Type::Special, 3, "2020-01-01",
     false, "crw-rw-rw-", ""},
    {"long-iso time style", false, "-rw-r--r-- 1 user group 42 2023-07-08 09:10 iso.txt", "iso.txt", Type::File, 42,
     "2023-07-08 09:10:00", false, "-rw-r--r--", ""},
    {"day before month", false, "-rw-r--r--   1 user group 77 15 Jan 10:30 euro.txt", "euro.txt", Type::File, 77,
     "2024-01-15 10:30:00", false, "-rw-r--r--", ""},
    {"sticky dir", false, "drwxrwxrwt    5 0        0            4096 Jun 15 11:00 tmp", "tmp", Type::Dir, 4096,
     "2024-06-15 11:00:00", false, "drwxrwxrwt", ""},
    {"custom time style +%Y%m%d%H%M%S", false, "-rw-r--r-- 1 user group 5 20240101120000 keep.txt", "keep.txt",
     Type::File, 5, "2024-01-01 12:00:00", false, "-rw-r--r--", ""},
    {"ls -s block counts first", false, "   8 -rw-r--r-- 1 user group 5120 20231224183000 two words.txt",
     "two words.txt", Type::File, 5120, "2023-12-24 18:30:00", false, "-rw-r--r--", ""},
    {"day-month-year", false, "-rw-r--r--   1 user group 2048 24-04-2003 17:12 euro-date.doc", "euro-date.doc",
     Type::File, 2048, "2003-04-24 17:12:00", false, "-rw-r--r--", ""},
    {"numeric month", false, "-rw-r--r--   1 user group 300  3 14 10:30 numeric.txt", "numeric.txt", Type::File, 300,
     "2024-03-14 10:30:00", false, "-rw-r--r--", ""},
    {"month-day and year", false, "-rw-r--r--   1 user group 900 09-26 2000 old.txt", "old.txt", Type::File, 900,
     "2000-09-26", false, "-rw-r--r--", ""},
    {"month-day and time", false, "drwxr-xr-x   2 user group 4096 05-02 09:15 recent", "recent", Type::Dir, 4096,
     "2024-05-02 09:15:00", false, "drwxr-xr-x", ""},
    {"human-readable size", false, "-rw-r--r--   1 user group 33.5k Jan 15 10:30 human.pdf", "human.pdf", Type::File,
     34304, "2024-01-15 10:30:00", false, "-rw-r--r--", ""},
    {"group and size run together", false, "-rw-r-----   1 oracle   oinstall123456789 Jan 15 10:30 big.dbf", "big.dbf",
     Type::File, 123456789, "2024-01-15 10:30:00", false, "-rw-r-----", ""},
    {"day-mon-yy", false, "-rw-r--r--   1 user group 77 01-jun-99 ninety-nine.txt", "ninety-nine.txt", Type::File, 77,
     "1999-06-01", false, "-rw-r--r--", ""},
    {"no date at all", false, "-rw-r--r--   1 user group 4321 nodate.bin", "nodate.bin", Type::File, 4321, "", false,
     "-rw-r--r--", ""},
    {"24:00 is the end of the day", false, "-rw-r--r--   1 user group 10 Jan 15 24:00 midnight.log", "midnight.log",
     Type::File, 10, "2024-01-16 00:00:00", false, "-rw-r--r--", ""},
    {"German day and month", false, "-rw-r--r--   1 user group 55 15. Okt 2023 german.txt", "german.txt", Type::File,
     55, "2023-10-15", false, "-rw-r--r--", ""},
    {"French month", false, "-rw-r--r--   1 user group 66 mai 15 10:30 french.txt", "french.txt", Type::File, 66,
     "2024-05-15 10:30:00", false, "-rw-r--r--", ""},
    {"French month with accent and dot", false,
     "-rw-r--r--   1 user group 67 d\xC3\xA9"
     "c. 24  2022 noel.txt",
     "noel.txt", Type::File, 67, "2022-12-24", false, "-rw-r--r--", ""},
    {"Chinese month", false, "-rw-r--r--   1 user group 88 3\xE6\x9C\x88 14 10:30 asian.txt", "asian.txt", Type::File,
     88, "2024-03-14 10:30:00", false, "-rw-r--r--", ""},
    {"Japanese month, day and year", false,
     "-rw-r--r--   1 user group 89 12\xE6\x9C\x88 31\xE6\x97\xA5 2023\xE5\xB9\xB4 year.txt", "year.txt", Type::File, 89,
     "2023-12-31", false, "-rw-r--r--", ""},
    {"Korean month", false, "drwxr-xr-x   2 user group 4096  1\xEC\x9B\x94 15 10:30 folder", "folder", Type::Dir, 4096,
     "2024-01-15 10:30:00", false, "drwxr-xr-x", ""},
    {"name that looks like a date", false, "-rw-r--r--    1 u g 3 Jun  1 10:00 Jan 2 2020.txt", "Jan 2 2020.txt",
     Type::File, 3, "2024-06-01 10:00:00", false, "-rw-r--r--", ""},
    // English lines whose owner, group or name look like the other dates read as before
    {"owner and group named like months", false, "-rw-r--r--   1 mai      juli          12 Jan 15 10:30 months.txt",
     "months.txt", Type::File, 12, "2024-01-15 10:30:00", false, "-rw-r--r--", ""},
    {"name like a German date", false, "-rw-r--r--   1 u g 3 Jun  1 10:00 26. Juli, 20:10 notes",
     "26. Juli, 20:10 notes", Type::File, 3, "2024-06-01 10:00:00", false, "-rw-r--r--", ""},
    {"name like a year-first date", false,
     "-rw-r--r--   1 u g 4 Jun  1  2021 2005\xEB\x85\x84 1\xEC\x9B\x94 6\xEC\x9D\xBC x",
     "2005\xEB\x85\x84 1\xEC\x9B\x94 6\xEC\x9D\xBC x", Type::File, 4, "2021-06-01", false, "-rw-r--r--", ""},
    {"name like a date with a comma", false, "-rw-r--r--   1 u g 5 Jun  1 10:00 Oct 08, 2002 09:47 minutes",
     "Oct 08, 2002 09:47 minutes", Type::File, 5, "2024-06-01 10:00:00", false, "-rw-r--r--", ""},
    // Unix, dates as servers in other locales print them
    {"German day with dot, full month with comma, time", false,
     "drwxr-xr-x   3 anna     users        4096 26. Juli, 20:10 Ablage", "Ablage", Type::Dir, 4096,
     "2023-07-26 20:10:00", false, "drwxr-xr-x", ""},
    {"German abbreviated month with dot and comma", false,
     "-rw-r--r--   1 anna     users        1530 30. Jan., 12:40 Rechnung 01.pdf", "Rechnung 01.pdf", Type::File, 1530,
     "2024-01-30 12:40:00", false, "-rw-r--r--", ""},
    {"German month with dot, year", false, "-rw-r--r--   1 anna users 8812 12. Dez. 2023 Bericht.odt", "Bericht.odt",
     Type::File, 8812, "2023-12-12", false, "-rw-r--r--", ""},
    {"German month with dot, time", false, "-rw-r--r--   1 anna users 8813 12. Dez 14:30 Entwurf.odt", "Entwurf.odt",
     Type::File, 8813, "2023-12-12 14:30:00", false, "-rw-r--r--", ""},
    {"German full month with umlaut", false, "-rw-r--r--   1 anna users 17 3. M\xC3\xA4rz 2022 notiz.txt", "notiz.txt",
     Type::File, 17, "2022-03-03", false, "-rw-r--r--", ""},
    {"Austrian January", false, "-rw-r--r--   1 anna users 18 7. J\xC3\xA4nner 2022 neujahr.txt", "neujahr.txt",
     Type::File, 18, "2022-01-07", false, "-rw-r--r--", ""},
    {"Hungarian September", false, "drwxr-xr-x   2 peter users 4096 szept 26 20:10 k\xC3\xA9pek", "k\xC3\xA9pek",
     Type::Dir, 4096, "2023-09-26 20:10:00", false, "drwxr-xr-x", ""},
    {"Hungarian accented month", false, "-rw-r--r--   1 peter users 210 m\xC3\xA1rc 3 2021 lista.txt", "lista.txt",
     Type::File, 210, "2021-03-03", false, "-rw-r--r--", ""},
    {"French April", false, "-rw-r--r--   1 marie users 33 avril 8 09:15 devis.pdf", "devis.pdf", Type::File, 33,
     "2024-04-08 09:15:00", false, "-rw-r--r--", ""},
    {"Norwegian December", false, "-rw-r--r--   1 ola users 90 des. 3 2021 jul.txt", "jul.txt", Type::File, 90,
     "2021-12-03", false, "-rw-r--r--", ""},
    {"Swedish June", false, "-rw-r--r--   1 eva users 91 juni 3 2021 midsommar.jpg", "midsommar.jpg", Type::File, 91,
     "2021-06-03", false, "-rw-r--r--", ""},
    {"Finnish May", false, "-rw-r--r--   1 matti users 92 touko 14 10:00 kuva.png", "kuva.png", Type::File, 92,
     "2024-05-14 10:00:00", false, "-rw-r--r--", ""},
    {"Polish July", false, "-rw-r--r--   1 jan users 95 lip 4 2022 lato.txt", "lato.txt", Type::File, 95, "2022-07-04",
     false, "-rw-r--r--", ""},
    {"Czech June with a caron", false,
     "-rw-r--r--   1 petr users 96 \xC4\x8D"
     "en 4 2022 leto.txt",
     "leto.txt", Type::File, 96, "2022-06-04", false, "-rw-r--r--", ""},
    {"Russian March", false, "-rw-r--r--   1 ivan users 97 \xD0\xBC\xD0\xB0\xD1\x80 8 11:00 vesna.txt", "vesna.txt",
     Type::File, 97, "2024-03-08 11:00:00", false, "-rw-r--r--", ""},
    {"Spanish December", false, "-rw-r--r--   1 pedro users 93 dic 24 2020 regalo.txt", "regalo.txt", Type::File, 93,
     "2020-12-24", false, "-rw-r--r--", ""},
    {"Italian June", false, "-rw-r--r--   1 luca users 94 giu 2 08:00 festa.txt", "festa.txt", Type::File, 94,
     "2024-06-02 08:00:00", false, "-rw-r--r--", ""},
    {"year first with slashes", false, "-r-xr-xr-x   2 root     other      2235 1999/10/12 17:12 slashed.txt",
     "slashed.txt", Type::File, 2235, "1999-10-12 17:12:00", false, "-r-xr-xr-x", ""},
    {"year first with dots", false, "-r-xr-xr-x   2 root  root  96 2004.07.15 dotted.txt", "dotted.txt", Type::File, 96,
     "2004-07-15", false, "-r-xr-xr-x", ""},
    {"year first with dots and time", false, "-rw-r--r--   1 root  root  97 2025.12.01 14:30 dotted time.txt",
     "dotted time.txt", Type::File, 97, "2025-12-01 14:30:00", false, "-rw-r--r--", ""},
    {"Japanese month, day and year in Shift-JIS", false,
     "-rw-r--r--   1 taro   staff    8473  4\x8C\x8E 18\x93\xFA 2003\x94\x4E sjis.txt", "sjis.txt", Type::File, 8473,
     "2003-04-18", false, "-rw-r--r--", ""},
    {"Japanese month and day in EUC-JP", false,
     "-rw-r--r--   1 taro   staff    8474  5\xB7\xEE  9\xC6\xFC 2020\xC7\xAF eucjp.txt", "eucjp.txt", Type::File, 8474,
     "2020-05-09", false, "-rw-r--r--", ""},
    {"Korean month and day in EUC-KR, time", false,
     "-rw-r--r--   1 kim    staff     120 11\xBF\xF9  3\xC0\xCF 09:05 euckr.txt", "euckr.txt", Type::File, 120,
     "2023-11-03 09:05:00", false, "-rw-r--r--", ""},
    {"Korean year first in UTF-8", false,
     "drwxr-xr-x   5 root     sys          512 2005\xEB\x85\x84  1\xEC\x9B\x94  6\xEC\x9D\xBC \xEB\xB3\xB4\xEA\xB4\x80",
     "\xEB\xB3\xB4\xEA\xB4\x80", Type::Dir, 512, "2005-01-06 00:00:00", false, "drwxr-xr-x", ""},
    {"Japanese year first in Shift-JIS", false,
     "-rw-r--r--   1 taro   staff      10 2019\x94\x4E  2\x8C\x8E 28\x93\xFA old file.txt", "old file.txt", Type::File,
     10, "2019-02-28 00:00:00", false, "-rw-r--r--", ""},
    {"Chinese year first in GBK", false,
     "-rw-r--r--   1 li     staff      11 2021\xC4\xEA 10\xD4\xC2  1\xC8\xD5 gbk.txt", "gbk.txt", Type::File, 11,
     "2021-10-01 00:00:00", false, "-rw-r--r--", ""},
    {"comma after the day, year and time", false, "-rwxr-xr-x    1 user group        9 Oct 08, 2002 09:47 vshell.txt",
     "vshell.txt", Type::File, 9, "2002-10-08 09:47:00", false, "-rwxr-xr-x", ""},
    // Unix, columns servers print in other ways
    {"no link count, group and size run together", false,
     "-r-xr-xr-x longowner longgroup123456 Feb 12 17:20 concat file", "concat file", Type::File, 123456,
     "2024-02-12 17:20:00", false, "-r-xr-xr-x", ""},
    {"group with a blank", false, "drwx------ 4 maxm Domain Users 512 Oct 2 10:59 .metadata", ".metadata", Type::Dir,
     512, "2023-10-02 10:59:00", false, "drwx------", ""},
    {"group of many words", false,
     "-rw-r--r--   1 ftp      people who share the files of the finance office in town   8385 Jan 22  2001 plan.txt",
     "plan.txt", Type::File, 8385, "2001-01-22", false, "-rw-r--r--", ""},
    {"owner and group with blanks, numbers in the group", false,
     "-rwxr-xr-x   2 john smith  my group 500        5000000000 Mar  2 15:13 zxbox", "zxbox", Type::File, 5000000000LL,
     "2024-03-02 15:13:00", false, "-rwxr-xr-x", ""},
    {"device with major,minor", false, "crw-------   1 root     sys      109,767 Jul  2  2004 pci@1c,600000:devctl",
     "pci@1c,600000:devctl", Type::Special, 767, "2004-07-02", false, "crw-------", ""},
    {"block device with major, minor", false, "brw-rw----   1 root disk 8, 1 Jun 10 09:00 sda1", "sda1", Type::Special,
     1, "2024-06-10 09:00:00", false, "brw-rw----", ""},
    {"ACL mark, wide link count without a blank", false,
     "drwxr-x---+1464 chrism   chrism     41472 Feb 25 13:17 20090225", "20090225", Type::Dir, 41472,
     "2024-02-25 13:17:00", false, "drwxr-x---", ""},
    {"extended-attribute mark without a blank", false, "-rw-r--r--@12 staff  admin   300 Feb 25 13:17 attr.txt",
     "attr.txt", Type::File, 300, "2024-02-25 13:17:00", false, "-rw-r--r--", ""},
    {"SELinux mark without a blank", false, "-rw-r--r--.1 root root 301 Feb 25 13:17 context.txt", "context.txt",
     Type::File, 301, "2024-02-25 13:17:00", false, "-rw-r--r--", ""},
    {"socket", false, "srwxrwxrwx   1 mysql mysql 0 Jun 12 10:00 mysql.sock", "mysql.sock", Type::Special, 0,
     "2024-06-12 10:00:00", false, "srwxrwxrwx", ""},
    {"named pipe", false, "prw-r--r--   1 root root 0 Jun 12 10:00 fifo", "fifo", Type::Special, 0,
     "2024-06-12 10:00:00", false, "prw-r--r--", ""},
    {"Solaris door", false, "Drw-r--r--   1 root root 0 Jun 12 10:00 name_service_door", "name_service_door",
     Type::Special, 0, "2024-06-12 10:00:00", false, "Drw-r--r--", ""},
    {"HP-UX network special file", false, "nrw-r--r--   1 root sys 0 Jun 12 10:00 netfile", "netfile", Type::Special, 0,
     "2024-06-12 10:00:00", false, "nrw-r--r--", ""},
    {"Solaris event port", false, "Prw-r--r--   1 root sys 0 Jun 12 10:00 port", "port", Type::Special, 0,
     "2024-06-12 10:00:00", false, "Prw-r--r--", ""},
    {"BSD whiteout", false, "w---------   1 root wheel 0 Jun 12 10:00 gone", "gone", Type::Special, 0,
     "2024-06-12 10:00:00", false, "w---------", ""},
    {"contiguous file", false, "Crw-r--r--   1 root sys 2048 Jun 12 10:00 contig.dat", "contig.dat", Type::File, 2048,
     "2024-06-12 10:00:00", false, "Crw-r--r--", ""},
    {"migrated file", false, "Mrw-r--r--   1 root sys 4096 Jun 12 10:00 archived.dat", "archived.dat", Type::File, 4096,
     "2024-06-12 10:00:00", false, "Mrw-r--r--", ""},
    {"mandatory locking in the group's execute place", false, "-rw-r-lr--   1 root sys 5 Jun 12 10:00 locked", "locked",
     Type::File, 5, "2024-06-12 10:00:00", false, "-rw-r-lr--", ""},
    // DOS / IIS
    {"IIS dir", false, "01-15-24  03:04PM       <DIR>          Reports", "Reports", Type::Dir, 0, "2024-01-15 15:04:00",
     false, "", ""},
    {"IIS file", false, "12-31-99  11:59AM                 1024 y2k.txt", "y2k.txt", Type::File, 1024,
     "1999-12-31 11:59:00", false, "", ""},
    {"IIS midnight, spaces in name", false, "02-29-24  12:00AM                    5 leap day file.txt",
     "leap day file.txt", Type::File, 5, "2024-02-29 00:00:00", false, "", ""},
    {"DOS four-digit year 24h", false, "2024-05-06  17:45              1,234,567 big.zip", "big.zip", Type::File,
     1234567, "2024-05-06 17:45:00", false, "", ""},
    {"DOS separate PM", false, "05-06-2024  05:45 PM    <DIR>  Folder", "Folder", Type::Dir, 0, "2024-05-06 17:45:00",
     false, "", ""},
    {"DOS date with dots, day first", false, "05.06.24  15:04       <DIR>          Ordner", "Ordner", Type::Dir, 0,
     "2024-06-05 15:04:00", false, "", ""},
    {"DOS date with dots, four-digit year", false, "13.01.2023  08:00            2.048 Liste.csv", "Liste.csv",
     Type::File, 2048, "2023-01-13 08:00:00", false, "", ""},
    // EPLF
    {"EPLF file", false, "+i8388621.48594,m825718503,r,s280,\tdjb.html", "djb.html", Type::File, 280,
     "1996-03-01 22:15:03", true, "", ""},
    // NetWare, VMS, OS/2
    {"NetWare dir", false, "d [RWCEAFMS] supervisor            512 Jan 16 18:53 login", "login", Type::Dir, 512,
     "2024-01-16 18:53:00", false, "", ""},
    {"NetWare padded name column", false, "d [R----F--] supervisor            512       Jan 16 18:53    public",
     "public", Type::Dir, 512, "2024-01-16 18:53:00", false, "", ""},
    {"NetWare file with year", false, "- [RWCEAFMS] rhesus           214059 Oct 20  2019 cx file.exe", "cx file.exe",
     Type::File, 214059, "2019-10-20", false, "", ""},
    {"VMS file", false, "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)",
     "CII-MANUAL.TEX", Type::File, 213 * 512, "1996-01-29 03:33:12", false, "", ""},
    {"VMS dir", false, "DIR1.DIR;1  1/3  5-MAR-1997 14:18:46  [ANON]  (RWE,RWE,RE,RE)", "DIR1", Type::Dir, 512,
     "1997-03-05 14:18:46", false, "", ""},
    {"VMS hundredths", false, "LOGIN.COM;2  3/4  12-FEB-2004 09:08:07.65  [USER,SMITH]  (RWED,RWED,RE,)", "LOGIN.COM",
     Type::File, 3 * 512, "2004-02-12 09:08:07", false, "", ""},
    {"VMS without a time", false, "NOTES.TXT;7  12/24  5-MAR-1999  [GROUP,OWNER]  (RWED,RWED,RE,RE)", "NOTES.TXT",
     Type::File, 12 * 512, "1999-03-05", false, "", ""},
    {"VMS owner first", false, "DATA.DAT;1  [SYSTEM]  17  1-JAN-2000 00:00:01  (RWED,RWED,,)", "DATA.DAT", Type::File,
     17 * 512, "2000-01-01 00:00:01", false, "", ""},
    {"VMS size in KB", false, "BIG.ZIP;1  2KB  14-JUL-2010 10:11:12  [USER]", "BIG.ZIP", Type::File, 2048,
     "2010-07-14 10:11:12", false, "", ""},
    {"VMS owner with a blank", false, "MAIL.MAI;1  5/6  2-AUG-2002 07:06:05  [MAIL, POSTMASTER]  (RW,RW,,)", "MAIL.MAI",
     Type::File, 5 * 512, "2002-08-02 07:06:05", false, "", ""},
    {"VMS German month", false, "BERICHT.TXT;1  5/6  3-M\xC3\x84R-2005 11:22:33  [USER]  (RWED,RWED,RE,)",
     "BERICHT.TXT", Type::File, 5 * 512, "2005-03-03 11:22:33", false, "", ""},
    {"VMS long name, details on the next line", false,
     "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1\n                    7/8   2-FEB-2004 10:20:30  [GRP,OWN]  (RWED,RWED,,)",
     "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT", Type::File, 7 * 512, "2004-02-02 10:20:30", false, "", ""},
    {"VMS long name, details on the next line from its first column", false,
     "UCX$A_RATHER_LONG_LOG_FILE_NAME.LOG;1098\n170774/170775     24-APR-2003 08:16:15  [FTP_CLIENT,SCOT]  "
     "(RWED,RWED,RE,)",
     "UCX$A_RATHER_LONG_LOG_FILE_NAME.LOG", Type::File, 170774LL * 512, "2003-04-24 08:16:15", false, "", ""},
    {"VMS long folder name alone on its line", false,
     "A_FOLDER_WITH_A_LONG_NAME.DIR;1\n        1/3   9-SEP-2009 09:09:09  [SYSTEM]  (RWE,RWE,RE,RE)",
     "A_FOLDER_WITH_A_LONG_NAME", Type::Dir, 512, "2009-09-09 09:09:09", false, "", ""},
    {"VMS French July", false, "RAPPORT.TXT;1  6/8  15-JUI-2002 10:00:00  [PRONAS]  (RWED,RWED,RE,)", "RAPPORT.TXT",
     Type::File, 6 * 512, "2002-07-15 10:00:00", false, "", ""},
    {"VMS owner without brackets", false, "NOTIZ.TXT;1    6/8    15-JUI-2002    PRONAS   (RWED,RWED,RE,)", "NOTIZ.TXT",
     Type::File, 6 * 512, "2002-07-15", false, "", ""},
    {"VMS French August", false, "VACANCES.TXT;2  2/4  1-AOU-2003  [PRONAS]  (RWED,RWED,RE,)", "VACANCES.TXT",
     Type::File, 2 * 512, "2003-08-01", false, "", ""},
    {"VMS German October", false, "PLAN.TXT;1  1/4  3-OKT-2011 08:00:00  [GRUPPE,ANNA]  (RWED,RWED,RE,)", "PLAN.TXT",
     Type::File, 512, "2011-10-03 08:00:00", false, "", ""},
    {"VMS Spanish January", false, "DATOS.DAT;4  9/12  4-ENE-2001 23:59:59  [GRUPO,PEDRO]  (RWED,RWED,,)", "DATOS.DAT",
     Type::File, 9 * 512, "2001-01-04 23:59:59", false, "", ""},
    {"OS/2 dir", false, "     0           DIR   05-12-97   16:44  PSFONTS", "PSFONTS", Type::Dir, 0,
     "1997-05-12 16:44:00", false, "", ""},
    {"OS/2 file", false, "  7252                08-20-98   11:27  ROADMAP.TXT", "ROADMAP.TXT", Type::File, 7252,
     "1998-08-20 11:27:00", false, "", ""},
    {"OS/2 three-digit year", false, "   345           A    04-23-103   10:15  NEWER.TXT", "NEWER.TXT", Type::File, 345,
     "2003-04-23 10:15:00", false, "", ""},
    {"EPLF dir", false, "+i8388621.50690,m824255907,/,\t514", "514", Type::Dir, 0, "1996-02-13 23:58:27", true, "", ""},
    {"EPLF time beyond the year 9999 is no time", false, "+m67768000000000000,r,s5,\tfar", "far", Type::File, 5, "",
     false, "", ""},
};

// Turns a corpus text into the list of lines that Parse takes, so a two-line VMS entry can be
// written as one string. The result has one element more than the text has line breaks: an empty
// text gives one empty line, and a break at the very end would add an empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // The condition assigns end before anything reads it, which is why it can be declared without a
  // value. In "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1\n..." the break is at position 35, so the first
  // line is the 35 characters before it and the search goes on at 36. Without the + 1 it would
  // find the same break again and never finish.
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  // What follows the last break has no break of its own to end it, so the loop leaves it out. For
  // a one-line row at is still 0 and this adds the whole text.
  lines.push_back(text.substr(at));
  return lines;
}

// Parses every row as a listing of its own, so a result cannot depend on a neighbouring row, and
// then compares every field of the entry. A new server format is covered by adding a row; the code
// here changes only when ListingEntry gains a field.
TEST(ListingParser, Corpus) {
  // A fixed moment instead of the clock, because lines without a year are dated relative to it and
  // their expected years are written into the rows. With 15 June 2024, "Jun 16 08:00" is one day
  // ahead and stays in 2024, while "26. Juli, 20:10" would lie too far ahead and becomes 2023.
  // Changing this date means going through all rows without a year.
  const DateTime today = DateTime::Encode(2024, 6, 15, 12, 0);
  for (const Case& c : kCorpus) {
    // Puts the row's source into the message of each failure below, as the checks themselves name
    // only fields and values.
    SCOPED_TRACE(c.source);
    // Declared inside the loop so that a line reported for one row cannot count against the next.
    std::vector<std::string> unread;
    const auto entries = ListingParser::Parse(Lines(c.line), c.mlsd, today, &unread);
    // Having the right entry is not enough: a line must not be both read and reported. For the
    // two-line VMS rows this also proves that the name line was joined to its details and not
    // given up as unreadable.
    EXPECT_TRUE(unread.empty()) << c.line;
    // Tested by hand because ASSERT_EQ would leave the whole test at the first bad row. This
    // records the failure and goes on with the next row. The check has to come before entries[0],
    // which is undefined on an empty vector.
    if (entries.size() != 1) {
      ADD_FAILURE() << entries.size() << " entries from " << c.line;
      continue;
    }
    // A copy in an optional that is filled at once, so the -> below needs no check.
    const std::optional<ListingEntry> entry = entries[0];
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->type, c.type);
    EXPECT_EQ(entry->size, c.size);
    // VMS sizes are blocks of 512 bytes (or rounded kilobytes): no byte count.
    EXPECT_EQ(entry->size_approximate, std::string(c.source).rfind("VMS ", 0) == 0);
    // An empty time begins with the terminating NUL, so such a row expects no time. That covers
    // lines with no date and also the EPLF row whose seconds lead past the year 9999: its date is
    // dropped, but its name and size are still expected.
    EXPECT_EQ(entry->has_time, c.time[0] != 0);
    // "2022-12-24" has 10 characters, a full time 19 and no time 0, so this is false both for
    // complete times and for rows without any.
    const bool date_only = strlen(c.time) == 10;
    // Depends on what the parser returned, not on the row: if the two disagree, has_time has
    // already failed above, and comparing an unset time would only add noise.
    if (entry->has_time) {
      // A day without its time of day must be stored as midnight, so "2022-12-24" is compared as
      // "2022-12-24 00:00:00". This comparison cannot tell a listed midnight from one filled in;
      // the date_only check that follows does.
      EXPECT_EQ(Text(entry->time), date_only ? std::string(c.time) + " 00:00:00" : std::string(c.time));
    }
    // Stands outside the condition on purpose: an entry without a time must not claim to have a
    // day either.
    EXPECT_EQ(entry->date_only, date_only);
    EXPECT_EQ(entry->time_is_utc, c.utc);
    EXPECT_EQ(entry->permissions, c.permissions);
    EXPECT_EQ(entry->link_target, c.link_target);
  }
}

// Lines that carry no entry are skipped; lines that are not understood are reported, never
// guessed at (a wrong name would make a file look absent); "." and ".." never appear.
TEST(ListingParser, WholeListings) {
  // The three listings share one date. It is needed for lines such as "Jun 10 10:00", though this
  // test checks names and reports, not times.
  const DateTime today = DateTime::Encode(2024, 6, 15, 12, 0);
  std::vector<std::string> unparsed;
  // Of these eleven lines one is an entry, five are reported, and five vanish quietly: both
  // totals, "." and "..", and the empty line. The two huge sizes test overflow in different
  // places: twenty nines exceed 64 bits by themselves, while 999999999999 fits but would not once
  // multiplied by 2^40 for its unit. Such a line has to be reported as a whole, not returned with
  // a wrong size.
  auto entries = ListingParser::Parse(
      {"total 12", "total 4.0K", "drwxr-xr-x    3 0 0 4096 Jun 10 10:00 .", "drwxr-xr-x    3 0 0 4096 Jun 10 10:00 ..",
       "-rw-r--r--    1 0 0    5 Jun 10 10:00 a.txt", "garbage line",
       "-rw-r--r--    1 user group 1234 someday 10:30 b.txt", "ls: cannot open directory '.': Permission denied",
       "-rw-r--r--    1 u g 99999999999999999999 Jun 10 10:00 huge",
       "-rw-r--r--    1 u g 999999999999t Jun 10 10:00 huger", ""},
      false, today, &unparsed);
  // Stops the test on a wrong count, as the next line reads entries[0].
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.txt");
  // Requires the reported lines unchanged and in the order of the listing. The error text from ls
  // is among them, so a listing that was cut short by an error does not pass for a complete one.
  // The extra parentheses are needed: the preprocessor does not respect braces and would split the
  // macro's arguments at the commas of the list.
  EXPECT_EQ(unparsed, (std::vector<std::string>{"garbage line", "-rw-r--r--    1 user group 1234 someday 10:30 b.txt",
                                                "ls: cannot open directory '.': Permission denied",
                                                "-rw-r--r--    1 u g 99999999999999999999 Jun 10 10:00 huge",
                                                "-rw-r--r--    1 u g 999999999999t Jun 10 10:00 huger"}));

  // The vector is used again, and the comparison below expects the lines of the next listing
  // alone.
  unparsed.clear();
  // The folder itself and its parent are dropped in two ways: by the types cdir and pdir, whatever
  // their letter case, and by the name ".." when the server calls it a plain dir. "no facts here"
  // is reported because it does not begin with a blank; with one, as in the corpus's "
  // readme.txt", it would be a name without facts.
  entries = ListingParser::Parse({"type=cdir;modify=20240101000000; .", "Type=PDIR;modify=20240101000000; ..",
                                  "type=dir;modify=20240101000000; ..", "type=file;size=1; x", "no facts here"},
                                 true, today, &unparsed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "x");
  // Also shows that the three dropped folder lines are not reported: they were understood and
  // merely carry no entry.
  EXPECT_EQ(unparsed, (std::vector<std::string>{"no facts here"}));

  // VMS: header and trailer carry no entry; a file the server may not show is not understood.
  unparsed.clear();
  // Seven lines: one entry, two reported, and the header, the trailer and both empty lines
  // skipped. The count in the HUGE.DAT line fits in 64 bits as it stands, but not after the
  // multiplication by 512 that turns blocks into bytes, so the overflow check must cover the
  // product and not just the digits.
  entries = ListingParser::Parse(
      {"Directory DISK$USER:[PUB]", "", "README.TXT;1  1/3  5-MAR-1997 14:18:46  [ANON]  (RWED,RWED,RE,RE)",
       "SECRET.DAT;1  %RMS-E-PRV, insufficient privilege or file protection violation",
       "HUGE.DAT;1  99999999999999999/1  5-MAR-1997 14:18:46  [ANON]", "", "Total of 2 files, 1/3 blocks."},
      false, today, &unparsed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "README.TXT");
  // Checks the number alone: SECRET.DAT, which has an error text in place of its details, and
  // HUGE.DAT. Neither may come back as an entry with a size of 0.
  EXPECT_EQ(unparsed.size(), 2u);
}

// Lines that are no listing entry, each reported as not understood and never read as one: a
// wrong letter or field here would make a phantom file, or a wrong time or kind.
TEST(ListingParser, MalformedLinesAreReported) {
  // Fixed here too, so that no line can become valid or invalid with the day on which the test
  // runs.
  const DateTime today = DateTime::Encode(2024, 6, 15, 12, 0);
  // There is no field for an expected result because it is the same for all: no entry, and the
  // line itself reported. Several lines sit close to a form the corpus accepts and mark its limit:
  // "-rw-r--r--@12" is read but "-rw-r--r--x12" is not, 12:00AM is midnight but 00:04AM is
  // nothing, and a three-digit year passes in an OS/2 line but not in a DOS one.
  const struct {
    // Has to fit the line's format. With the wrong value the line would be refused by the other
    // grammar, and the test would pass without reaching the fault it is meant to show.
    bool mlsd;
    // Both the input and the expected report. Many lines state their fault in the place of the
    // file name, which makes the trace of a failure explain itself.
    const char* line;
  } kMalformed[] = {
      // Unix: the mode's letters out of their places, an unknown type, a mark that is none
      {false, "zrwxr-xr-x   2 root     root         4096 Mar  2 15:13 unknown type"},
      {false, "dxrwr-xr-x   2 root     root         4096 Aug 24  2001 letters moved"},
      {false, "-wrxr--r--   1 root     root           12 Aug 24  2001 write before read"},
      {false, "-rw-r--r-x-  1 root     root           12 Aug 24  2001 no mark"},
      {false, "-rwtr--r--   1 root     root           12 Aug 24  2001 sticky for the owner"},
      {false, "-rw-r--r--x12 root     root           12 Aug 24  2001 glued without a mark"},
      // Unix: dates that are none
      {false, "-rw-r--r--   1 root     root       111325 Apr -7 18:79 negative day"},
      {false, "-rw-r--r--   1 14       staff      119:26 Aug 22  2000 clock for a size"},
      {false, "-rw-r--r--   1 root     root           12 2023/13/01 bad month"},
      {false, "-rw-r--r--   1 root     root           12 23/01/12 short year"},
      {false, "-rw-r--r--   1 root     root           12 2023.1.2.3 four parts"},
      {false, "-rw-r--r--   1 root     root           12 Sep 31 2023 no such day"},
      // A year-first East Asian date followed by a time: the time would become part of the name.
      {false, "-rw-r--r--   1 root     root           12 2005\xEB\x85\x84  1\xEC\x9B\x94  6\xEC\x9D\xBC 14:30 name"},
      // VMS: a twelve-hour time, a word that is no owner
      {false, "REPORT.TXT;1  118/126  14-APR-1997 12:45:27 PM  [GROUP,OWNER]  (RWED,,RWED,RE)"},
      {false, "REPORT.TXT;1  118/126  14-APR-1997 01:45:27 PM  (RWED,,RWED,RE)"},
      {false, "REPORT.TXT;1  118/126  14-APR-1997 12:45:27  lower  (RWED,,RWED,RE)"},
      // DOS: dates and times that cannot exist
      {false, "02-30-24  03:04PM       <DIR>          no such day"},
      {false, "13-13-24  03:04PM                   12 no such month"},
      {false, "01-15-24  13:04PM                   12 past twelve"},
      {false, "01-15-24  00:04AM                   12 hour zero"},
      {false, "01-15-124  03:04PM                  12 three-digit year"},
      {false, "01-15-24x  03:04PM                  12 letters after the year"},
      {false, "1-2-3  15:04                        12 one-digit year"},
      {false, "2024-02-30  15:04                   12 no such day"},
      {false, "2024-01-15/  15:04                  12 trailing separator"},
      // MLSD: facts without "=", without the ";" before the name, an empty type, times that are none
      {true, "type=dir;size; no equals sign"},
      {true, "type=dir no semicolon"},
      {true, "type=file;size=1;/no blank"},
      {true, "type=; empty type"},
      {true, "=file; no fact name"},
      {true, "modify=2014; short time"},
      {true, "type=file;modify=20141205180002Z; letter after the time"},
      {true, "type=dir;modify=2014102206510x2.999; letter in the time"},
      {true, "type=file;modify=20240101000000.; dot without a fraction"},
      {true, "type=file;modify=20241301000000; no such month"},
      {true, "size=; empty size"},
      {true, "type=file;size=12k; size with a unit"},
      // A leading blank before facts that are none is no entry without facts either.
      {true, " type=file;size=x; broken facts"},
  };
  // Each line is parsed alone, so it cannot be joined to a neighbour as a long VMS name is to its
  // details, and one accepted line does not hide another.
  for (const auto& c : kMalformed) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> unread;
    const auto entries = ListingParser::Parse({c.line}, c.mlsd, today, &unread);
    // Uses EXPECT, not ASSERT, so that a single run lists all lines that are wrongly accepted.
    EXPECT_TRUE(entries.empty());
    // The second half of the rule: a parser that silently dropped the line would pass the check
    // above and fail here. The line must be reported once, whole and unaltered.
    EXPECT_EQ(unread, std::vector<std::string>{c.line});
  }
}

}  // namespace
