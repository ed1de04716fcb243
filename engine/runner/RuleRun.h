#pragma once
// RuleRun: one rule's run in hand. Made once when the rule loop starts a rule and passed by
// reference to the queue builder, the per-file work and the after-queue work: the rule's working
// values (under the rule's own setting names), its transfer queue, the source folders to remove
// after it, what the scan found of its source, its counters and the file in hand.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/runner/FileInHand.h"
#include "engine/runner/TransferQueue.h"
#include "platform/DateTime.h"

// One subfolder waiting to be scanned by the queue builder (folder path + "/" + the file mask).
class TtmpFTPDirsListItem {
 public:
  std::string RemoteFolder;
  std::string LocalFolder;
  // The remote side is known not to exist (absent from a listing that succeeded): an empty remote
  // listing for it is a fact, not a failure.
  bool RemoteAbsent = false;
};

struct RuleRun {
  // Takes the working values of `rule` (and the profile's MD5 command) for a run of it.
  RuleRun(profiles::CustomFtpRule& rule, int32_t rule_index, const std::string& remote_path,
          const std::string& xmd5_command);
  // A run without a rule (a queue built or a file handled on its own): every value at its default.
  RuleRun() = default;

  profiles::CustomFtpRule* rule = nullptr;
  int32_t rule_index = 0;
  std::string remote_path;  // the rule's absolute remote path

  // ---- Working values, named as the rule's settings ----
  int32_t rule_mode = 0;
  int32_t dest_file_exists = 0;
  bool del_after_upload = false;  // the source of a moved file is deleted
  bool no_compare_before_delete_source = false;
  bool run_after_complete = false;
  std::string run_after_complete_param;    // the after-file program
  std::string run_after_complete_param2;   // its parameters
  bool run_after_complete_param3 = false;  // the program runs after all files only
  bool run_ftp_script_after_complete = false;
  bool run_ftp_script_after_complete_param1 = false;  // the command list runs after all files only
  bool to_lower = false;
  bool to_upper = false;
  bool chmod = false;
  int32_t chmod_value = 0;
  std::string xmd5_command;  // the profile's
  // How a file is compared with its destination; set to 0 (no comparison) for the rest of the
  // rule once a destination folder had to be made.
  int32_t smart_transfer_type = 0;
  bool compare_by_time = false;  // smart_transfer_type was "timestamp" when the rule started
  int32_t time_tolerance = 10;   // seconds

  // ---- The queue and what its scan found ----
  TransferQueue queue;
  // The rule's own local folder as the queue was built for it (its variables expanded).
  std::string local_folder;
  // Source subfolders that the queue builder scanned, each before its parent; present only for a
  // rule with sync_subfolder_level > 0 and delete_source_sub_folders set.
  std::optional<std::deque<std::string>> source_folder_list;
  // A folder of the rule could not be listed: the rule counts as failed and the after-queue work
  // must not delete anything on the strength of this queue.
  bool listing_failed = false;
  bool source_missing = false;      // the source folder, or the one file named, is not there
  bool source_unavailable = false;  // it could not be listed or read, or a source file is locked
  // Why the rule's downloads stopped: the local disk had no room left (or the quota was spent).
  // Empty while they go on.
  std::string no_room_left;

  // ---- Counters ----
  int32_t files_processed = 0;
  int32_t files_succeeded = 0;
  int32_t files_failed = 0;
  // Files left as they are because their listed time could not tell which copy is newer, and of
  // them, those listed by day only and those listed with a time of day in a zone neither named
  // nor learned.
  int32_t undecided_files = 0;
  int32_t undecided_by_day = 0;
  int32_t undecided_by_zone = 0;
  int32_t undecided_by_hour = 0;  // a zone known to within an hour (a clock that may follow daylight saving)

  // ---- Remote times asked ahead ----
  // How many queued files' MDTM questions go out together: doubles with each file found
  // unchanged, back to 1 when a file moves (its transfer's commands drop the answers not yet
  // used); 0 when the session failed on such a batch.
  int32_t times_ahead = 1;
  int32_t times_asked_until = 0;  // queue index after the last file whose question went out

  // ---- The file in hand ----
  runner::FileInHand file;
  std::string last_local_folder;  // the destination folder the last download made sure of
  // The refusals of local paths (a link not followed, the data folder) said in this run: each
  // link is named once, however many files lie below it.
  std::set<std::string> refusals_said;
  // Local folders this rule's downloads write, cleared of the partial files earlier runs left.
  std::set<std::string> partials_cleared;
};
