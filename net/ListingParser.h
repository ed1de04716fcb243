#pragma once
// ListingParser: turns FTP folder listings into entries. Machine listings (MLSD/MLST facts,
// RFC 3659, times in UTC; entries without facts) and the LIST formats of common servers: Unix
// "ls -l" and "ls -s" (with year or time of day, 14-digit times, ISO, year-first and
// day-month-year dates, numeric, localized and East Asian months and dates, numeric owners,
// missing group or link count, owners and groups with blanks or run into the size, human-readable
// sizes, devices, every file type letter, ACL marks, "name -> target" links), DOS/IIS, EPLF,
// NetWare, VMS (long names on their own line) and OS/2. The LIST format is detected per line, so
// mixed output parses too. A line that fits no format, or whose fields cannot be (a mode with its
// letters out of place, a date that does not exist, MLSD facts out of form), is reported as not
// understood, never guessed at.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace net {

struct ListingEntry {
  // Special: a file that holds no data to transfer (socket, pipe, device, door, network special).
  // Other: a kind the listing names but this parser does not know.
  enum class Type { File, Dir, Link, Special, Other };
  std::string name;
  Type type = Type::File;
  std::string link_target;  // for links, when the listing says
  int64_t size = 0;
  bool size_approximate = false;  // size is not the byte count (VMS: blocks of 512 bytes, or "2KB")
  bool has_time = false;
  platform::DateTime time;   // as listed; UTC when time_is_utc
  bool time_is_utc = false;  // MLSD/MLST "modify" and EPLF times are UTC; LIST times are the server's
  bool date_only = false;    // the listing gave the day without its time ("Jan 15  2023"): time is midnight
  std::string permissions;   // "drwxr-xr-x" style when known
};

class ListingParser {
 public:
  // One MLSD line or MLST facts line ("type=file;size=3;modify=20240101120000; name"), or a
  // blank and a name for an entry the server gives no facts for (" name"). Returns nothing for
  // lines out of that form, and for "cdir"/"pdir" entries.
  static std::optional<ListingEntry> ParseMlsdLine(const std::string& line);

  // One LIST line in any known format. today is the local date used to place entries listed
  // without a year (within the last year, as "ls" shows them). Returns nothing for lines that
  // are no entry ("total 12", blank lines, unknown formats).
  static std::optional<ListingEntry> ParseListLine(const std::string& line, const platform::DateTime& today);

  // A whole listing. mlsd selects the machine format. "." and ".." are dropped, as are lines
  // that carry no entry ("total 12", blank lines, VMS headers and trailers). unparsed (optional)
  // receives the lines that were not understood.
  static std::vector<ListingEntry> Parse(const std::vector<std::string>& lines, bool mlsd,
                                         const platform::DateTime& today, std::vector<std::string>* unparsed = nullptr);
};

// Reads a listing line by line as it arrives, so that no listing is ever held whole: each entry
// goes to on_entry as soon as its line is read (a VMS name alone on its line, when its details
// follow on the next), each line not understood to on_unparsed. "." and "..", and lines that
// carry no entry, go to neither. Finish after the last line.
class ListingReader {
 public:
  using EntrySink = std::function<void(ListingEntry&& entry)>;
  using LineSink = std::function<void(const std::string& line)>;
  ListingReader(bool mlsd, const platform::DateTime& today, EntrySink on_entry, LineSink on_unparsed);
  void Line(const std::string& line);
  void Finish();

 private:
  void Take(ListingEntry&& entry);
  void NoEntry(const std::string& line);

  bool mlsd_;
  platform::DateTime today_;
  EntrySink on_entry_;
  LineSink on_unparsed_;
  // A line that may be a VMS name alone, its details on the line to come: the name, and the line
  // as it came.
  std::optional<std::string> vms_name_;
  std::string vms_name_line_;
};

}  // namespace net
