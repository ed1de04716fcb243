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

std::string Text(const DateTime& t) {
  const auto p = t.Decode();
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buffer;
}

struct Case {
  const char* source;  // where the line comes from
  bool mlsd;
  const char* line;    // lines of one entry, joined by "\n" (VMS puts long names on a line of their own)
  const char* name;
  Type type;
  int64_t size;
  const char* time;  // "" = no time; "yyyy-mm-dd" alone: the line gives the day without its time of day
  bool utc;
  const char* permissions;
  const char* link_target;
};

// "today" for entries listed without a year: 2024-06-15 12:00 local.
const Case kCorpus[] = {
    // MLSD / MLST (RFC 3659): times are UTC
    {"proftpd MLSD", true, "modify=20240110123456;perm=adfrw;size=1048576;type=file;unique=FD01U2;UNIX.group=1000;UNIX.mode=0644;UNIX.owner=1000; report 2024.pdf",
     "report 2024.pdf", Type::File, 1048576, "2024-01-10 12:34:56", true, "-rw-r--r--", ""},
    {"proftpd MLSD dir", true, "modify=20231231235959;perm=flcdmpe;type=dir;unique=FD01U3;UNIX.group=1000;UNIX.mode=0755;UNIX.owner=1000; sub",
     "sub", Type::Dir, 0, "2023-12-31 23:59:59", true, "drwxr-xr-x", ""},
    {"proftpd MLSD link", true, "modify=20240101000000;perm=adfrw;size=7;type=OS.unix=slink:/data/target;unique=FD01U4;UNIX.mode=0777; lnk",
     "lnk", Type::Link, 7, "2024-01-01 00:00:00", true, "lrwxrwxrwx", "/data/target"},
    {"pure-ftpd MLSD", true, "type=file;size=12;modify=20240301101010;UNIX.mode=0600;UNIX.uid=1001;UNIX.gid=1001;unique=803g1a2b; a;b c.txt",
     "a;b c.txt", Type::File, 12, "2024-03-01 10:10:10", true, "-rw-------", ""},
    {"IIS MLSD fraction", true, "type=file;modify=20240102030405.678;size=0; empty.txt",
     "empty.txt", Type::File, 0, "2024-01-02 03:04:05", true, "", ""},
    {"MLST reply line", true, " Type=file;Size=99;Modify=20200229120000; /pub/leap.txt",
     "/pub/leap.txt", Type::File, 99, "2020-02-29 12:00:00", true, "", ""},
    {"MLSD facts ending in a tab", true, "type=file;size=12;modify=20240301101010;\tannual report.pdf",
     "annual report.pdf", Type::File, 12, "2024-03-01 10:10:10", true, "", ""},
    {"MLSD symlink fact", true, "type=OS.unix=symlink;size=9;modify=20240101000000;UNIX.mode=0777; current",
     "current", Type::Link, 9, "2024-01-01 00:00:00", true, "lrwxrwxrwx", ""},
    // Unix ls -l
    {"vsftpd file this year", false, "-rw-r--r--    1 1000     1000         1234 Mar 03 12:05 notes.txt",
     "notes.txt", Type::File, 1234, "2024-03-03 12:05:00", false, "-rw-r--r--", ""},
    {"vsftpd year form", false, "drwxr-xr-x    2 1000     1000         4096 Dec 24  2022 old stuff",
     "old stuff", Type::Dir, 4096, "2022-12-24", false, "drwxr-xr-x", ""},
    {"future month goes to last year", false, "-rw-r--r--    1 ftp      ftp            10 Nov 30 08:00 last-year.log",
     "last-year.log", Type::File, 10, "2023-11-30 08:00:00", false, "-rw-r--r--", ""},
    {"tomorrow stays this year (clock skew)", false, "-rw-r--r--    1 ftp      ftp            10 Jun 16 08:00 skew",
     "skew", Type::File, 10, "2024-06-16 08:00:00", false, "-rw-r--r--", ""},
    {"symbolic link", false, "lrwxrwxrwx    1 0        0               7 Jan 15 10:30 latest -> v1.2/app",
     "latest", Type::Link, 7, "2024-01-15 10:30:00", false, "lrwxrwxrwx", "v1.2/app"},
    {"no group column", false, "-rw-r--r--   1 owner       123456 Feb  1  2021 nogroup.bin",
     "nogroup.bin", Type::File, 123456, "2021-02-01", false, "-rw-r--r--", ""},
    {"big file, ACL marker", false, "-rw-r--r--+  1 user staff 5368709120 Apr  9 23:59 big.iso",
     "big.iso", Type::File, 5368709120LL, "2024-04-09 23:59:00", false, "-rw-r--r--", ""},
    {"name with leading double blank kept", false, "-rw-r--r--    1 u g 1 May  5  2020   two spaces",
     "  two spaces", Type::File, 1, "2020-05-05", false, "-rw-r--r--", ""},
    {"device file", false, "crw-rw-rw-    1 0 0   1,   3 Jan  1  2020 null",
     "null", Type::Other, 3, "2020-01-01", false, "crw-rw-rw-", ""},
    {"long-iso time style", false, "-rw-r--r-- 1 user group 42 2023-07-08 09:10 iso.txt",
     "iso.txt", Type::File, 42, "2023-07-08 09:10:00", false, "-rw-r--r--", ""},
    {"day before month", false, "-rw-r--r--   1 user group 77 15 Jan 10:30 euro.txt",
     "euro.txt", Type::File, 77, "2024-01-15 10:30:00", false, "-rw-r--r--", ""},
    {"sticky dir", false, "drwxrwxrwt    5 0        0            4096 Jun 15 11:00 tmp",
     "tmp", Type::Dir, 4096, "2024-06-15 11:00:00", false, "drwxrwxrwt", ""},
    {"custom time style +%Y%m%d%H%M%S", false, "-rw-r--r-- 1 user group 5 20240101120000 keep.txt",
     "keep.txt", Type::File, 5, "2024-01-01 12:00:00", false, "-rw-r--r--", ""},
    {"ls -s block counts first", false, "   8 -rw-r--r-- 1 user group 5120 20231224183000 two words.txt",
     "two words.txt", Type::File, 5120, "2023-12-24 18:30:00", false, "-rw-r--r--", ""},
    {"day-month-year", false, "-rw-r--r--   1 user group 2048 24-04-2003 17:12 euro-date.doc",
     "euro-date.doc", Type::File, 2048, "2003-04-24 17:12:00", false, "-rw-r--r--", ""},
    {"numeric month", false, "-rw-r--r--   1 user group 300  3 14 10:30 numeric.txt",
     "numeric.txt", Type::File, 300, "2024-03-14 10:30:00", false, "-rw-r--r--", ""},
    {"month-day and year", false, "-rw-r--r--   1 user group 900 09-26 2000 old.txt",
     "old.txt", Type::File, 900, "2000-09-26", false, "-rw-r--r--", ""},
    {"month-day and time", false, "drwxr-xr-x   2 user group 4096 05-02 09:15 recent",
     "recent", Type::Dir, 4096, "2024-05-02 09:15:00", false, "drwxr-xr-x", ""},
    {"human-readable size", false, "-rw-r--r--   1 user group 33.5k Jan 15 10:30 human.pdf",
     "human.pdf", Type::File, 34304, "2024-01-15 10:30:00", false, "-rw-r--r--", ""},
    {"group and size run together", false, "-rw-r-----   1 oracle   oinstall123456789 Jan 15 10:30 big.dbf",
     "big.dbf", Type::File, 123456789, "2024-01-15 10:30:00", false, "-rw-r-----", ""},
    {"day-mon-yy", false, "-rw-r--r--   1 user group 77 01-jun-99 ninety-nine.txt",
     "ninety-nine.txt", Type::File, 77, "1999-06-01", false, "-rw-r--r--", ""},
    {"no date at all", false, "-rw-r--r--   1 user group 4321 nodate.bin",
     "nodate.bin", Type::File, 4321, "", false, "-rw-r--r--", ""},
    {"24:00 is the end of the day", false, "-rw-r--r--   1 user group 10 Jan 15 24:00 midnight.log",
     "midnight.log", Type::File, 10, "2024-01-16 00:00:00", false, "-rw-r--r--", ""},
    {"German day and month", false, "-rw-r--r--   1 user group 55 15. Okt 2023 german.txt",
     "german.txt", Type::File, 55, "2023-10-15", false, "-rw-r--r--", ""},
    {"French month", false, "-rw-r--r--   1 user group 66 mai 15 10:30 french.txt",
     "french.txt", Type::File, 66, "2024-05-15 10:30:00", false, "-rw-r--r--", ""},
    {"French month with accent and dot", false, "-rw-r--r--   1 user group 67 d\xC3\xA9" "c. 24  2022 noel.txt",
     "noel.txt", Type::File, 67, "2022-12-24", false, "-rw-r--r--", ""},
    {"Chinese month", false, "-rw-r--r--   1 user group 88 3\xE6\x9C\x88 14 10:30 asian.txt",
     "asian.txt", Type::File, 88, "2024-03-14 10:30:00", false, "-rw-r--r--", ""},
    {"Japanese month, day and year", false, "-rw-r--r--   1 user group 89 12\xE6\x9C\x88 31\xE6\x97\xA5 2023\xE5\xB9\xB4 year.txt",
     "year.txt", Type::File, 89, "2023-12-31", false, "-rw-r--r--", ""},
    {"Korean month", false, "drwxr-xr-x   2 user group 4096  1\xEC\x9B\x94 15 10:30 folder",
     "folder", Type::Dir, 4096, "2024-01-15 10:30:00", false, "drwxr-xr-x", ""},
    {"name that looks like a date", false, "-rw-r--r--    1 u g 3 Jun  1 10:00 Jan 2 2020.txt",
     "Jan 2 2020.txt", Type::File, 3, "2024-06-01 10:00:00", false, "-rw-r--r--", ""},
    // DOS / IIS
    {"IIS dir", false, "01-15-24  03:04PM       <DIR>          Reports",
     "Reports", Type::Dir, 0, "2024-01-15 15:04:00", false, "", ""},
    {"IIS file", false, "12-31-99  11:59AM                 1024 y2k.txt",
     "y2k.txt", Type::File, 1024, "1999-12-31 11:59:00", false, "", ""},
    {"IIS midnight, spaces in name", false, "02-29-24  12:00AM                    5 leap day file.txt",
     "leap day file.txt", Type::File, 5, "2024-02-29 00:00:00", false, "", ""},
    {"DOS four-digit year 24h", false, "2024-05-06  17:45              1,234,567 big.zip",
     "big.zip", Type::File, 1234567, "2024-05-06 17:45:00", false, "", ""},
    {"DOS separate PM", false, "05-06-2024  05:45 PM    <DIR>  Folder",
     "Folder", Type::Dir, 0, "2024-05-06 17:45:00", false, "", ""},
    // EPLF
    {"EPLF file", false, "+i8388621.48594,m825718503,r,s280,\tdjb.html",
     "djb.html", Type::File, 280, "1996-03-01 22:15:03", true, "", ""},
    // NetWare, VMS, OS/2
    {"NetWare dir", false, "d [RWCEAFMS] supervisor            512 Jan 16 18:53 login",
     "login", Type::Dir, 512, "2024-01-16 18:53:00", false, "", ""},
    {"NetWare padded name column", false, "d [R----F--] supervisor            512       Jan 16 18:53    public",
     "public", Type::Dir, 512, "2024-01-16 18:53:00", false, "", ""},
    {"NetWare file with year", false, "- [RWCEAFMS] rhesus           214059 Oct 20  2019 cx file.exe",
     "cx file.exe", Type::File, 214059, "2019-10-20", false, "", ""},
    {"VMS file", false, "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)",
     "CII-MANUAL.TEX", Type::File, 213 * 512, "1996-01-29 03:33:12", false, "", ""},
    {"VMS dir", false, "DIR1.DIR;1  1/3  5-MAR-1997 14:18:46  [ANON]  (RWE,RWE,RE,RE)",
     "DIR1", Type::Dir, 512, "1997-03-05 14:18:46", false, "", ""},
    {"VMS hundredths", false, "LOGIN.COM;2  3/4  12-FEB-2004 09:08:07.65  [USER,SMITH]  (RWED,RWED,RE,)",
     "LOGIN.COM", Type::File, 3 * 512, "2004-02-12 09:08:07", false, "", ""},
    {"VMS without a time", false, "NOTES.TXT;7  12/24  5-MAR-1999  [GROUP,OWNER]  (RWED,RWED,RE,RE)",
     "NOTES.TXT", Type::File, 12 * 512, "1999-03-05", false, "", ""},
    {"VMS owner first", false, "DATA.DAT;1  [SYSTEM]  17  1-JAN-2000 00:00:01  (RWED,RWED,,)",
     "DATA.DAT", Type::File, 17 * 512, "2000-01-01 00:00:01", false, "", ""},
    {"VMS size in KB", false, "BIG.ZIP;1  2KB  14-JUL-2010 10:11:12  [USER]",
     "BIG.ZIP", Type::File, 2048, "2010-07-14 10:11:12", false, "", ""},
    {"VMS owner with a blank", false, "MAIL.MAI;1  5/6  2-AUG-2002 07:06:05  [MAIL, POSTMASTER]  (RW,RW,,)",
     "MAIL.MAI", Type::File, 5 * 512, "2002-08-02 07:06:05", false, "", ""},
    {"VMS German month", false, "BERICHT.TXT;1  5/6  3-M\xC3\x84R-2005 11:22:33  [USER]  (RWED,RWED,RE,)",
     "BERICHT.TXT", Type::File, 5 * 512, "2005-03-03 11:22:33", false, "", ""},
    {"VMS long name, details on the next line", false,
     "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT;1\n                    7/8   2-FEB-2004 10:20:30  [GRP,OWN]  (RWED,RWED,,)",
     "A_VERY_LONG_FILE_NAME_FOR_VMS.TXT", Type::File, 7 * 512, "2004-02-02 10:20:30", false, "", ""},
    {"OS/2 dir", false, "     0           DIR   05-12-97   16:44  PSFONTS",
     "PSFONTS", Type::Dir, 0, "1997-05-12 16:44:00", false, "", ""},
    {"OS/2 file", false, "  7252                08-20-98   11:27  ROADMAP.TXT",
     "ROADMAP.TXT", Type::File, 7252, "1998-08-20 11:27:00", false, "", ""},
    {"OS/2 three-digit year", false, "   345           A    04-23-103   10:15  NEWER.TXT",
     "NEWER.TXT", Type::File, 345, "2003-04-23 10:15:00", false, "", ""},
    {"EPLF dir", false, "+i8388621.50690,m824255907,/,\t514",
     "514", Type::Dir, 0, "1996-02-13 23:58:27", true, "", ""},
    {"EPLF time beyond the year 9999 is no time", false, "+m67768000000000000,r,s5,\tfar",
     "far", Type::File, 5, "", false, "", ""},
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
  lines.push_back(text.substr(at));
  return lines;
}

TEST(ListingParser, Corpus) {
  const DateTime today = DateTime::Encode(2024, 6, 15, 12, 0);
  for (const Case& c : kCorpus) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> unread;
    const auto entries = ListingParser::Parse(Lines(c.line), c.mlsd, today, &unread);
    EXPECT_TRUE(unread.empty()) << c.line;
    if (entries.size() != 1) {
      ADD_FAILURE() << entries.size() << " entries from " << c.line;
      continue;
    }
    const std::optional<ListingEntry> entry = entries[0];
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->type, c.type);
    EXPECT_EQ(entry->size, c.size);
    EXPECT_EQ(entry->has_time, c.time[0] != 0);
    const bool date_only = strlen(c.time) == 10;
    if (entry->has_time) {
      EXPECT_EQ(Text(entry->time), date_only ? std::string(c.time) + " 00:00:00" : std::string(c.time));
    }
    EXPECT_EQ(entry->date_only, date_only);
    EXPECT_EQ(entry->time_is_utc, c.utc);
    EXPECT_EQ(entry->permissions, c.permissions);
    EXPECT_EQ(entry->link_target, c.link_target);
  }
}

// Lines that carry no entry are skipped; lines that are not understood are reported, never
// guessed at (a wrong name would make a file look absent); "." and ".." never appear.
TEST(ListingParser, WholeListings) {
  const DateTime today = DateTime::Encode(2024, 6, 15, 12, 0);
  std::vector<std::string> unparsed;
  auto entries = ListingParser::Parse({"total 12",
                                       "total 4.0K",
                                       "drwxr-xr-x    3 0 0 4096 Jun 10 10:00 .",
                                       "drwxr-xr-x    3 0 0 4096 Jun 10 10:00 ..",
                                       "-rw-r--r--    1 0 0    5 Jun 10 10:00 a.txt",
                                       "garbage line",
                                       "-rw-r--r--    1 user group 1234 someday 10:30 b.txt",
                                       "ls: cannot open directory '.': Permission denied",
                                       "-rw-r--r--    1 u g 99999999999999999999 Jun 10 10:00 huge",
                                       "-rw-r--r--    1 u g 999999999999t Jun 10 10:00 huger",
                                       ""},
                                      false, today, &unparsed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(unparsed, (std::vector<std::string>{"garbage line", "-rw-r--r--    1 user group 1234 someday 10:30 b.txt",
                                                "ls: cannot open directory '.': Permission denied",
                                                "-rw-r--r--    1 u g 99999999999999999999 Jun 10 10:00 huge",
                                                "-rw-r--r--    1 u g 999999999999t Jun 10 10:00 huger"}));

  unparsed.clear();
  entries = ListingParser::Parse({"type=cdir;modify=20240101000000; .", "Type=PDIR;modify=20240101000000; ..",
                                  "type=dir;modify=20240101000000; ..", "type=file;size=1; x", "no facts here"},
                                 true, today, &unparsed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "x");
  EXPECT_EQ(unparsed, (std::vector<std::string>{"no facts here"}));

  // VMS: header and trailer carry no entry; a file the server may not show is not understood.
  unparsed.clear();
  entries = ListingParser::Parse({"Directory DISK$USER:[PUB]", "",
                                  "README.TXT;1  1/3  5-MAR-1997 14:18:46  [ANON]  (RWED,RWED,RE,RE)",
                                  "SECRET.DAT;1  %RMS-E-PRV, insufficient privilege or file protection violation",
                                  "HUGE.DAT;1  99999999999999999/1  5-MAR-1997 14:18:46  [ANON]",
                                  "", "Total of 2 files, 1/3 blocks."},
                                 false, today, &unparsed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "README.TXT");
  EXPECT_EQ(unparsed.size(), 2u);
}

}  // namespace
