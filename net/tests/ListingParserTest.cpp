// One corpus of listing lines as real servers send them, with the entry each must give.
#include <gtest/gtest.h>

#include <cstdio>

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
  const char* line;
  const char* name;
  Type type;
  int64_t size;
  const char* time;  // "" = no time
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
    // Unix ls -l
    {"vsftpd file this year", false, "-rw-r--r--    1 1000     1000         1234 Mar 03 12:05 notes.txt",
     "notes.txt", Type::File, 1234, "2024-03-03 12:05:00", false, "-rw-r--r--", ""},
    {"vsftpd year form", false, "drwxr-xr-x    2 1000     1000         4096 Dec 24  2022 old stuff",
     "old stuff", Type::Dir, 4096, "2022-12-24 00:00:00", false, "drwxr-xr-x", ""},
    {"future month goes to last year", false, "-rw-r--r--    1 ftp      ftp            10 Nov 30 08:00 last-year.log",
     "last-year.log", Type::File, 10, "2023-11-30 08:00:00", false, "-rw-r--r--", ""},
    {"tomorrow stays this year (clock skew)", false, "-rw-r--r--    1 ftp      ftp            10 Jun 16 08:00 skew",
     "skew", Type::File, 10, "2024-06-16 08:00:00", false, "-rw-r--r--", ""},
    {"symbolic link", false, "lrwxrwxrwx    1 0        0               7 Jan 15 10:30 latest -> v1.2/app",
     "latest", Type::Link, 7, "2024-01-15 10:30:00", false, "lrwxrwxrwx", "v1.2/app"},
    {"no group column", false, "-rw-r--r--   1 owner       123456 Feb  1  2021 nogroup.bin",
     "nogroup.bin", Type::File, 123456, "2021-02-01 00:00:00", false, "-rw-r--r--", ""},
    {"big file, ACL marker", false, "-rw-r--r--+  1 user staff 5368709120 Apr  9 23:59 big.iso",
     "big.iso", Type::File, 5368709120LL, "2024-04-09 23:59:00", false, "-rw-r--r--", ""},
    {"name with leading double blank kept", false, "-rw-r--r--    1 u g 1 May  5  2020   two spaces",
     "  two spaces", Type::File, 1, "2020-05-05 00:00:00", false, "-rw-r--r--", ""},
    {"device file", false, "crw-rw-rw-    1 0 0   1,   3 Jan  1  2020 null",
     "null", Type::Other, 3, "2020-01-01 00:00:00", false, "crw-rw-rw-", ""},
    {"long-iso time style", false, "-rw-r--r-- 1 user group 42 2023-07-08 09:10 iso.txt",
     "iso.txt", Type::File, 42, "2023-07-08 09:10:00", false, "-rw-r--r--", ""},
    {"day before month", false, "-rw-r--r--   1 user group 77 15 Jan 10:30 euro.txt",
     "euro.txt", Type::File, 77, "2024-01-15 10:30:00", false, "-rw-r--r--", ""},
    {"sticky dir", false, "drwxrwxrwt    5 0        0            4096 Jun 15 11:00 tmp",
     "tmp", Type::Dir, 4096, "2024-06-15 11:00:00", false, "drwxrwxrwt", ""},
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
    {"NetWare file with year", false, "- [RWCEAFMS] rhesus           214059 Oct 20  2019 cx file.exe",
     "cx file.exe", Type::File, 214059, "2019-10-20 00:00:00", false, "", ""},
    {"VMS file", false, "CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]   (RWED,RWED,,)",
     "CII-MANUAL.TEX", Type::File, 213 * 512, "1996-01-29 03:33:12", false, "", ""},
    {"VMS dir", false, "DIR1.DIR;1  1/3  5-MAR-1997 14:18:46  [ANON]  (RWE,RWE,RE,RE)",
     "DIR1", Type::Dir, 512, "1997-03-05 14:18:46", false, "", ""},
    {"OS/2 dir", false, "     0           DIR   05-12-97   16:44  PSFONTS",
     "PSFONTS", Type::Dir, 0, "1997-05-12 16:44:00", false, "", ""},
    {"OS/2 file", false, "  7252                08-20-98   11:27  ROADMAP.TXT",
     "ROADMAP.TXT", Type::File, 7252, "1998-08-20 11:27:00", false, "", ""},
    {"EPLF dir", false, "+i8388621.50690,m824255907,/,\t514",
     "514", Type::Dir, 0, "1996-02-13 23:58:27", true, "", ""},
};

TEST(ListingParser, Corpus) {
  const DateTime today = DateTime::Encode(2024, 6, 15, 12, 0);
  for (const Case& c : kCorpus) {
    SCOPED_TRACE(c.source);
    auto entry = c.mlsd ? ListingParser::ParseMlsdLine(c.line) : ListingParser::ParseListLine(c.line, today);
    ASSERT_TRUE(entry.has_value()) << c.line;
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->type, c.type);
    EXPECT_EQ(entry->size, c.size);
    EXPECT_EQ(entry->has_time, c.time[0] != 0);
    if (entry->has_time) {
      EXPECT_EQ(Text(entry->time), c.time);
    }
    EXPECT_EQ(entry->time_is_utc, c.utc);
    EXPECT_EQ(entry->permissions, c.permissions);
    EXPECT_EQ(entry->link_target, c.link_target);
  }
}

// Lines that are no entries are skipped (and reported), "." and ".." never appear.
TEST(ListingParser, WholeListings) {
  const DateTime today = DateTime::Encode(2024, 6, 15, 12, 0);
  std::vector<std::string> unparsed;
  auto entries = ListingParser::Parse({"total 12",
                                       "drwxr-xr-x    3 0 0 4096 Jun 10 10:00 .",
                                       "drwxr-xr-x    3 0 0 4096 Jun 10 10:00 ..",
                                       "-rw-r--r--    1 0 0    5 Jun 10 10:00 a.txt",
                                       "garbage line",
                                       ""},
                                      false, today, &unparsed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(unparsed, (std::vector<std::string>{"garbage line"}));

  entries = ListingParser::Parse({"type=cdir;modify=20240101000000; .", "type=pdir;modify=20240101000000; ..",
                                  "type=dir;modify=20240101000000; ..", "type=file;size=1; x"},
                                 true, today, &unparsed);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "x");
}

}  // namespace
