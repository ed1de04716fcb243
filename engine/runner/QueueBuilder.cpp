// The transfer queue's scan.
//
// Safety rules of the scan:
//  - a remote folder whose listing failed or was not fully understood is "unknown": it is logged
//    as an error, the rule counts as failed, and nothing is queued from it (no deletion or
//    one-side-only decision can follow);
//  - a remote entry whose kind cannot be told (a link the server would not follow) is neither a
//    file nor a folder: nothing of that name is queued on either side, and the rule counts as failed;
//  - a remote name becomes part of a local path only when it is one plain path component;
//  - local folders are not followed into a folder that is already being scanned (a link to an
//    ancestor; the rule counts as failed), and no scan goes deeper than kMaxDepth folders;
//  - a mirror that deletes never walks a link to a folder on the side it deletes from: the link
//    is kept as it is and logged, and nothing behind it is changed (what lies there is outside
//    the mirrored tree, or in it twice);
//  - a link the server called a file (its SIZE answer) that meets a local folder of the same
//    name may lead to a folder: it is of unknown kind.
#include "engine/runner/QueueBuilder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <stdexcept>
#include <tuple>

#include "engine/profiles/DateVariables.h"
#include "engine/profiles/FileMask.h"
#include "engine/profiles/ProfileTypes.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/runner/OwnFiles.h"
#include "net/Limits.h"
#include "platform/LocalPath.h"
#include "platform/MountPoints.h"
#include "platform/Text.h"

using profiles::CustomFtpRule;
using profiles::LowerAscii;

namespace runner {

namespace {

constexpr int32_t kMaxDepth = 64;

using platform::Trim;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string TextAfterLastSlash(const std::string& text, const std::string& delimiters = "/") {
  const size_t pos = text.find_last_of(delimiters);
  return pos == std::string::npos ? text : text.substr(pos + 1);
}

// Whether a rule's scan goes on into the subfolders of a folder `depth` levels below the rule's
// own (0). sync_subfolder_level: 0 none, 1 every depth, 2 to 9 the task editor's "1 to 8 levels"
// (a rule never reaches, nor deletes in, folders deeper than the user chose); larger values
// count as every depth.
bool FollowsSubfolders(int32_t sync_subfolder_level, int32_t depth) {
  if (sync_subfolder_level < 1) return false;
  if (sync_subfolder_level == 1 || sync_subfolder_level > 9) return true;
  return depth < sync_subfolder_level - 1;
}

// A mirror with deletion: the side it deletes from.
bool DeletesOnServer(const CustomFtpRule& rule) {
  return rule.rule_mode == profiles::rmSynchronize && rule.SynchronizationType == profiles::stMirrorLocal &&
         rule.SynchronizationDelete;
}
bool DeletesLocally(const CustomFtpRule& rule) {
  return rule.rule_mode == profiles::rmSynchronize && rule.SynchronizationType == profiles::stMirrorRemote &&
         rule.SynchronizationDelete;
}

void LogLinkKept(const std::function<void(const std::string&)>& log, const std::string& path) {
  log(" [Info] Folder " + path + " is a link: the mirror does not follow it, nothing behind it is deleted.");
}

bool HasWildcard(const std::string& name) {
  return name.find('*') != std::string::npos || name.find('?') != std::string::npos;
}

// Whether something other than a folder stands at a folder's path (a link whose target is gone or
// that is not followed, a file), or the way there was refused: the folder's content is then
// unknown, not known to be empty.
bool SomethingElseAt(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st {};
  return platform::StatLocal(folder, st, false) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// A local folder's identity, to notice a link back to a folder already being scanned.
bool FolderId(const std::string& path, std::pair<uint64_t, uint64_t>& id) {
  struct stat st {};
  if (platform::StatLocal(path, st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// Splits "folder/mask" at its last "/" (the folder keeps its "/"); the mask is "*" when empty.
void SplitFolderAndMask(const std::string& path, std::string& folder, std::string& mask) {
  folder = profiles::ExtractPathToLastDelimiter(path, "/");
  mask = path.substr(folder.size());
  if (mask.empty()) mask = "*";
}

// Whether this process may read a file it has stat'ed (0), else errno (0 too when it is gone): a
// transfer must read the file, and an unreadable one has no size or time for the queue.
int ReadError(int dir_fd, const char* name) {
  if (::faccessat(dir_fd, name, R_OK, AT_EACCESS) == 0 || errno == ENOENT) return 0;
  return errno;
}

// ReadError for a path, walked the guarded way.
int LocalReadError(const std::string& path) {
  const platform::LocalFd file(platform::OpenLocal(path, O_RDONLY | O_NONBLOCK));
  return file || errno == ENOENT ? 0 : errno;
}

void GetLocalFileDate(const std::string& path, platform::DateTime& time) {
  struct stat st {};
  if (platform::StatLocal(path, st) != 0 || !S_ISREG(st.st_mode)) return;
  const platform::LocalFd file(platform::OpenLocal(path, O_RDONLY | O_NONBLOCK));
  if (!file) return;
  time = platform::DateTime::FromTimeT(st.st_mtime);
}

std::string ExtractFileNamePart(const std::string& path_arg) {
  std::string path = path_arg;
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return TextAfterLastSlash(path, "/\\");
}

int32_t TransferModeOf(int32_t rule_mode) {
  switch (rule_mode) {
    case profiles::rmDownload: return 0;
    case profiles::rmUpload: return 1;
    case profiles::rmSynchronize: return 2;
    default: return 2;
  }
}

// Whether an entry already in the queue goes to the same local or remote path as `item`. Only a
// name conversion (to lower or upper case) makes two names meet; the entries of the folder being
// scanned are the queue's tail, so the search stops at the first entry of another folder.
bool MeetsQueuedEntry(const TransferQueue& queue, const std::string& local_path, const std::string& remote_path) {
  const std::string local_folder = profiles::ExtractPathToLastDelimiter(local_path, "/");
  const std::string remote_folder = profiles::ExtractPathToLastDelimiter(remote_path, "/");
  const std::string_view local_name = std::string_view(local_path).substr(local_folder.size());
  const std::string_view remote_name = std::string_view(remote_path).substr(remote_folder.size());
  for (size_t i = queue.size(); i-- > 0;) {
    const tTransferQueueItem& queued = queue[i];
    const bool same_local_folder = queued.LocalFolder() == local_folder;
    const bool same_remote_folder = queued.RemoteFolder() == remote_folder;
    if (!same_local_folder && !same_remote_folder) break;
    if ((same_local_folder && queued.LocalName() == local_name) ||
        (same_remote_folder && queued.RemoteName() == remote_name))
      return true;
  }
  return false;
}

// A queued path as its two parts, read as one text without putting them together.
struct SplitText {
  std::string_view folder, name;
  size_t size() const { return folder.size() + name.size(); }
  char operator[](size_t i) const { return i < folder.size() ? folder[i] : name[i - folder.size()]; }
};

// Compares two texts with ASCII letter case ignored (as LowerAscii folds it): <0, 0 or >0.
int CompareIgnoringCase(const SplitText& a, const SplitText& b) {
  const auto fold = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool MatchList(const std::string& list, char separator, const std::string& name, const std::string& name2,
               bool case_sensitive) {
  for (const std::string& item : profiles::MaskListItems(list, separator))
    if (profiles::MatchFileMask(item, name, case_sensitive) || profiles::MatchFileMask(item, name2, case_sensitive))
      return true;
  return false;
}

}  // namespace

bool LocalWayRefused(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  return platform::StatLocal(path, st) != 0 && platform::LocalRefused(errno);
}

int64_t LocalFileSize(const std::string& path, int& open_error) {
  open_error = 0;
  const platform::LocalStepsScope steps;
  struct stat st {};
  if (platform::StatLocal(path, st) != 0) return -1;
  // Only its length is read: no flag of the descriptor needs setting back.
  const int fd = platform::OpenLocal(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    open_error = errno;
    return -1;
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return size < 0 ? -1 : static_cast<int64_t>(size);
}

// The folders and plain files of a local folder, without "." and "..", sorted by name. Names that
// begin with "." are kept: Linux has no hidden attribute, and leaving files out of the local side
// of a synchronisation would make them look absent there. This engine's partial files are left out, and so
// are sockets, pipes and devices (never opened: a pipe would block), whose names go to special,
// and links that are not followed and the data folder, whose names and reasons go to refused.
// False with errno set when the folder cannot be read.
bool QueueBuilder::ReadLocalFolder(const std::string& folder, const std::string& own_files_folder,
                                   LocalEntries& entries, std::vector<std::string>* special,
                                   std::map<std::string, std::string>* refused) {
  const int folder_fd = platform::OpenLocal(folder, O_RDONLY | O_DIRECTORY);
  DIR* dir = folder_fd < 0 ? nullptr : ::fdopendir(folder_fd);
  if (!dir) {
    if (folder_fd >= 0) ::close(folder_fd);
    return false;
  }
  const int dir_fd = ::dirfd(dir);  // names are looked up in the open folder, not path by path
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat own {};
    if (::fstatat(dir_fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    struct stat st = own;
    // A link, or a folder (the data folder?), is taken by the rules of the guarded walk.
    if ((S_ISLNK(own.st_mode) || S_ISDIR(own.st_mode)) && platform::StatLocal(folder + name, st) != 0) {
      if (errno == EACCES && refused) (*refused)[name] = platform::LocalErrorText(errno);
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      if (special) special->push_back(name);
      continue;
    }
    LocalEntry entry;
    entry.name = name;
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.is_link = S_ISLNK(own.st_mode);
    entry.time = platform::DateTime::FromTimeT(st.st_mtime);
    if (!entry.is_dir) {
      entry.read_error = ReadError(dir_fd, name.c_str());
      if (entry.read_error == 0) entry.size = static_cast<int64_t>(st.st_size);
    }
    if (!entries.push_back(entry)) {
      ::closedir(dir);
      errno = EOVERFLOW;
      return false;
    }
  }
  ::closedir(dir);
  // The records are read after the folder: a partial file listed there was recorded before it was made.
  std::set<std::string> own;
  for (const auto& [path, made] : RecordedFiles(own_files_folder, kLocalPlace, folder))
    if (IsLocalFileAsMade(path, made)) own.insert(path.substr(folder.size()));
  if (!own.empty()) entries.EraseIf([&](const LocalEntry& e) { return !e.is_dir && own.count(e.name); });
  if (special) std::sort(special->begin(), special->end());
  entries.SortByName();
  return true;
}

QueueBuilder::LocalEntry QueueBuilder::LocalEntries::operator[](size_t index) const {
  const Block* block = settled_ ? blocks_[index / kBlock].get() : nullptr;
  const Record& record = block ? block->records[index % kBlock] : records_[index];
  LocalEntry entry;
  entry.name = Name(block ? block->names : names_, record);
  entry.is_dir = record.is_dir;
  entry.is_link = record.is_link;
  entry.time = record.time;
  entry.size = record.size;
  entry.read_error = record.read_error;
  return entry;
}

bool QueueBuilder::LocalEntries::push_back(const LocalEntry& entry) {
  if (names_.size() + entry.name.size() > UINT32_MAX) return false;
  records_.push_back({entry.size, entry.time, static_cast<uint32_t>(names_.size()),
                      static_cast<uint8_t>(entry.name.size()), static_cast<uint8_t>(entry.read_error), entry.is_dir,
                      entry.is_link});
  names_ += entry.name;
  return true;
}

void QueueBuilder::LocalEntries::SortByName() {
  std::sort(records_.begin(), records_.end(),
            [this](const Record& a, const Record& b) { return Name(names_, a) < Name(names_, b); });
}

void QueueBuilder::LocalEntries::EraseIf(const std::function<bool(const LocalEntry&)>& drop) {
  size_t kept = 0;
  for (size_t i = 0; i < records_.size(); ++i)
    if (!drop((*this)[i])) records_[kept++] = records_[i];
  records_.resize(kept);
}

void QueueBuilder::LocalEntries::Settle() {
  count_ = records_.size();
  for (size_t first = 0; first < count_; first += kBlock) {
    auto block = std::make_unique<Block>();
    const size_t end = std::min(count_, first + kBlock);
    block->records.reserve(end - first);
    size_t name_bytes = 0;
    for (size_t i = first; i < end; ++i) name_bytes += records_[i].name_size;
    block->names.reserve(name_bytes);
    for (size_t i = first; i < end; ++i) {
      Record record = records_[i];
      record.name_at = static_cast<uint32_t>(block->names.size());
      block->names += Name(names_, records_[i]);
      block->records.push_back(record);
    }
    blocks_.push_back(std::move(block));
  }
  // Emptied with their room: "= {}" would keep it, and so would a string assigned an empty one.
  std::vector<Record>().swap(records_);
  std::string().swap(names_);
  settled_ = true;
}

void QueueBuilder::LocalEntries::Release(size_t count) {
  for (; released_ < count / kBlock && released_ < blocks_.size(); ++released_) blocks_[released_].reset();
}

// The remote folders being scanned, outermost first, each by the digest of its listing. A server
// reports links as folders and does not say where they lead: a folder whose (non-empty) listing
// equals that of a folder above it is taken for a link back into the scanned tree.
class QueueBuilder::RemoteChainGuard {
 public:
  explicit RemoteChainGuard(QueueBuilder& builder) : builder_(builder) {}
  ~RemoteChainGuard() {
    if (entered_) builder_.remote_chain_.pop_back();
  }
  // False (with an error line) when the current listing repeats an ancestor's.
  bool Enter(const std::string& folder) {
    const TransportListing listing = builder_.transport_.Listing();
    std::vector<std::string>& chain = builder_.remote_chain_;
    const std::string digest = ListingDigest(listing);
    if (!listing.empty() && std::find(chain.begin(), chain.end(), digest) != chain.end()) {
      builder_.FailFolder(" [Error] Folder links back into the scanned tree, skipped: " + folder);
      return false;
    }
    chain.push_back(digest);
    entered_ = true;
    return true;
  }

 private:
  // The 128-bit XXH3 digest of the listing's entries (name, kind, size, time) in a fixed order, so
  // that two listings of the same entries in any order give the same digest. A digest rather than
  // the entries' text: a chain of listings of a million entries would otherwise be held whole. It
  // guards against accidents only: a server can list a folder as its ancestor's anyway, and a false
  // match fails the folder, it deletes nothing. (A cryptographic digest would load the TLS
  // library's digest providers, megabytes of pages, into a run that may use no TLS at all.)
  static std::string ListingDigest(const TransportListing& listing) {
    std::vector<uint32_t> order(listing.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto key = [&](uint32_t i) {
      return std::make_tuple(listing.Name(i), listing.IsDir(i), listing.Size(i), listing.Time(i).Value());
    };
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) throw std::bad_alloc();
    for (const uint32_t i : order) {
      const std::string entry = std::string(listing.Name(i)) + (listing.IsDir(i) ? "/" : "") + "\t" +
                                std::to_string(listing.Size(i)) + "\t" + std::to_string(listing.Time(i).Value()) + "\n";
      XXH3_128bits_update(state.get(), entry.data(), entry.size());
    }
    XXH128_canonical_t digest;
    XXH128_canonicalFromHash(&digest, XXH3_128bits_digest(state.get()));
    return std::string(reinterpret_cast<const char*>(digest.digest), sizeof digest.digest);
  }

  QueueBuilder& builder_;
  bool entered_ = false;
};

QueueBuilder::QueueBuilder(TBaseTransport& transport, RuleRun& run, platform::Clock& clock,
                           const QueueBuilderHost& host)
    : transport_(transport), run_(run), clock_(clock), host_(host) {}

bool QueueBuilder::IsSafeRemoteName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || HasControlCharacter(name)) return false;
  return name.find_first_of("/\\") == std::string::npos;
}

bool QueueBuilder::HasControlCharacter(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

void QueueBuilder::Log(const std::string& line) { host_.log(platform::EscapeControlCharacters(line)); }

void QueueBuilder::LogSystemError(int error_code, const std::string& subject, bool as_error) {
  host_.log_system_error(error_code, platform::EscapeControlCharacters(subject), as_error);
}

bool QueueBuilder::Canceled() {
  if (!host_.stop_requested()) return false;
  Log(" Canceled by user.");
  return true;
}

bool QueueBuilder::Halted() { return queue_full_ || Canceled(); }

void QueueBuilder::Enqueue(const tTransferQueueItem& item, const std::string& local_path,
                           const std::string& remote_path) {
  if (queue_full_) return;
  run_.queue.Add(item, local_path, remote_path);
  if (run_.queue.Bytes() <= host_.queue_limit_bytes) return;
  // A queue this large is a server that lists without end, or a rule wider than this process
  // can take on beside the other tasks: the rule fails and gives its memory back at once.
  queue_full_ = true;
  run_.queue.clear();
  FailFolder(" [Error] The transfer queue is too large (over " + net::LimitText(host_.queue_limit_bytes) +
             "); nothing of this rule is processed.");
}

void QueueBuilder::FailFolder(const std::string& error_line) {
  Log(error_line);
  run_.listing_failed = true;
  ++run_.files_failed;
}

// A name that cannot become a local path: the file is not transferred, and the run says so.
void QueueBuilder::SkipName(const std::string& error_line) {
  Log(error_line);
  ++run_.files_failed;
}

// The server may hold names longer than any local file's: they have no file to go to, nor one to
// come from. Nothing else of the run meets them: a mirror deletes no such file on the server.
void QueueBuilder::SayNamesLeftOut(const std::string& remote_folder) {
  for (const std::string& name : transport_.listing_names_left_out)
    Log(" [Error] Remote name too long for a local file, skipped: " + remote_folder + name);
  const size_t more = transport_.listing_names_left_out_count - transport_.listing_names_left_out.size();
  if (more > 0)
    Log(" [Error] " + std::to_string(more) + " more remote name(s) too long for a local file, skipped in " +
        remote_folder);
}

// Skipped, not failed: whoever may write in the folder could plant such a link before every run.
void QueueBuilder::SkipRefusedLocal(const std::string& reason) {
  if (run_.refusals_said.insert(reason).second) Log(" [Error] " + reason + " Skipped.");
}

void QueueBuilder::LogKindUnknown(const std::string& remote_path) {
  FailFolder(" [Error] " + remote_path +
             " is neither a file nor a folder that can be told (a link the server does not follow?)."
             " Nothing of that name is processed.");
}

// A socket, pipe or device: nothing to transfer, and no file of its name to delete or replace.
void QueueBuilder::LogSpecial(const std::string& path) {
  Log(" [Info] " + path + " is a special file (socket, pipe or device), skipped.");
}

// A special file on one side where the other side has a file or folder of that name: neither is
// the other's counterpart, so neither is sent over the other nor deleted for its sake.
void QueueBuilder::LogSpecialBeside(const std::string& special_path, const std::string& other_path) {
  Log(" [Info] " + special_path + " is a special file (socket, pipe or device), skipped; " + other_path +
      " is left as it is.");
}

bool QueueBuilder::Excluded(const CustomFtpRule& rule, const std::string& name, const std::string& shown) {
  if (!rule.extrude_folder_by_name || !IsFolderExcluded(rule.extrude_folder_list, name)) return false;
  if (host_.detailed_log)
    Log(" [Skiped] Folder name match to subfoldrs extrude list (" + rule.extrude_folder_list + "): " + shown);
  return true;
}

TtmpFTPDirsListItem& QueueBuilder::AddSubfolder(Folder& folder, const std::string& name) {
  TtmpFTPDirsListItem record;
  record.RemoteFolder = folder.remote_folder + name + "/" + folder.remote_mask;
  record.LocalFolder = folder.local_folder + name + "/" + folder.local_mask;
  folder.subfolders.push_back(std::move(record));
  return folder.subfolders.back();
}

// ---------------------------------------------------------------------------------------------
// The walk

void QueueBuilder::Build(CustomFtpRule& rule, const std::string& remote_path, const std::string& local_path) {
  Walk(rule, remote_path, local_path, 0, false);
}

void QueueBuilder::Walk(CustomFtpRule& rule, const std::string& remote_path, const std::string& local_path,
                        int32_t depth, bool remote_absent) {
  if (Halted()) return;
  if (depth > kMaxDepth) {
    FailFolder(" [Error] Folder depth limit reached, not scanned: " + remote_path);
    return;
  }
  const int32_t mode = rule.rule_mode;
  if (mode != profiles::rmDownload && mode != profiles::rmUpload && mode != profiles::rmSynchronize) return;
  Folder folder;
  folder.depth = depth;
  folder.follow_subfolders = FollowsSubfolders(rule.sync_subfolder_level, depth);
  if (!PrepareFolder(remote_path, local_path, mode == profiles::rmDownload, folder)) return;
  if (depth == 0) run_.local_folder = folder.local_folder;
  host_.report_preparing();

  // The remote folder's place in the chain of scanned folders lasts while its subfolders are walked.
  RemoteChainGuard chain(*this);
  if (mode == profiles::rmDownload) {
    if (ScanDownload(rule, folder, chain)) WalkSubfolders(rule, folder);
    return;
  }
  if (!ScanUploadOrSynchronise(rule, folder, remote_absent, chain)) return;
  std::pair<uint64_t, uint64_t> id;
  const bool have_id = FolderId(folder.local_folder, id);
  if (have_id) scan_chain_.push_back(id);
  WalkSubfolders(rule, folder);
  if (have_id) scan_chain_.pop_back();
}

bool QueueBuilder::PrepareFolder(const std::string& remote_path, const std::string& local_path, bool download,
                                 Folder& folder) {
  SplitFolderAndMask(remote_path, folder.remote_folder, folder.remote_mask);
  if (Trim(folder.remote_folder).empty()) {
    folder.remote_folder = transport_.GetCurrentDir() + "/";
    if (host_.detailed_log)
      Log(" The initial folder is not specified. Use current folder as initial: " + folder.remote_folder);
  }
  SplitFolderAndMask(local_path, folder.local_folder, folder.local_mask);
  if (folder.depth != 0) return true;

  static const char* kVariablesLine =
      " [Error] Variables %s_dd%, %s_mm%, %s_yyyy%, %s_yy%, %s_hh%, %s_min% not allowed in source file ";
  if (profiles::HasSourceDateVariables(download ? folder.remote_folder : folder.local_folder))
    Log(std::string(kVariablesLine) + "path!");
  if (profiles::HasSourceDateVariables(download ? folder.remote_mask : folder.local_mask))
    Log(std::string(kVariablesLine) + "name!");
  // Date variables are expanded in the rule's own texts only, never in folder names that a
  // server or the local disk supplied.
  const platform::DateTime started = host_.run_started_at;
  folder.remote_folder = profiles::ExpandDateVariables(folder.remote_folder, started);
  folder.remote_mask = profiles::ExpandDateVariables(folder.remote_mask, started);
  folder.local_folder = profiles::ExpandDateVariables(folder.local_folder, started);
  folder.local_mask = profiles::ExpandDateVariables(folder.local_mask, started);
  // A relative or empty local folder would name wherever the engine happens to run (the root
  // folder for the service): files would land there, or be taken from or deleted there.
  if (folder.local_folder.empty() || folder.local_folder[0] != '/') {
    FailFolder(" [Error] Local folder \"" + folder.local_folder +
               "\" is not an absolute path. Nothing of this rule is processed.");
    return false;
  }
  return true;
}

void QueueBuilder::WalkSubfolders(CustomFtpRule& rule, const Folder& folder) {
  const bool download = rule.rule_mode == profiles::rmDownload;
  const bool synchronise = rule.rule_mode == profiles::rmSynchronize;
  for (const TtmpFTPDirsListItem& record : folder.subfolders) {
    if (Halted()) break;
    if (run_.source_folder_list && !synchronise)
      run_.source_folder_list->push_front(
          profiles::ExtractPathToLastDelimiter(download ? record.RemoteFolder : record.LocalFolder, "/"));
    Walk(rule, record.RemoteFolder, record.LocalFolder, folder.depth + 1, record.RemoteAbsent);
  }
}

// ---------------------------------------------------------------------------------------------
// Download: the remote listing is the source.

bool QueueBuilder::ScanDownload(CustomFtpRule& rule, Folder& folder, RemoteChainGuard& chain) {
  if (host_.chooses_files && LocalWayRefused(folder.local_folder)) {
    const std::string reason = platform::LocalErrorText(EACCES);
    // The rule's own folder cannot take its files: the rule has failed. A subfolder is skipped.
    if (folder.depth == 0)
      FailFolder(" [Error] Local folder " + folder.local_folder + " cannot be used: " + reason +
                 " Nothing of this rule is processed.");
    else
      SkipRefusedLocal(reason);
    return false;
  }
  const int32_t listed = host_.list_remote_folder(folder.remote_folder);
  SayNamesLeftOut(folder.remote_folder);
  if (listed == -1) {
    if (folder.depth == 0) run_.source_unavailable = true;
    FailFolder(" [Error] Unable to list remote folder " + folder.remote_folder +
               ". Nothing of this folder is processed.");
    return false;
  }
  if (folder.depth == 0 && listed == 0) run_.source_missing = true;  // the server has no such folder
  if (!chain.Enter(folder.remote_folder)) return false;
  bool named_file_listed = false;
  const platform::DateTime threshold = AgeThreshold(rule);
  // A first run into a folder not made yet looks at it once, not at each file's path: where nothing
  // stands at the folder's path or on the way, none of the files below it is there either.
  const bool local_folder_missing = host_.chooses_files && !SomethingElseAt(folder.local_folder);
  for (int32_t i = 0; i != transport_.GetListingCount(); ++i) {
    if (host_.paused()) {
      Log(" Pausing transfer...");
      break;
    }
    if (Halted()) break;
    const std::string name = transport_.ListingItemName(i);
    if (transport_.ListingItemSpecial(i)) {
      LogSpecial(folder.remote_folder + name);
      continue;
    }
    if (transport_.ListingItemKindUnknown(i)) {
      LogKindUnknown(folder.remote_folder + name);
      continue;
    }
    if (transport_.ListingItemIsDir(i)) {
      if (!folder.follow_subfolders) continue;
      if (!IsSafeRemoteName(name)) {
        SkipName(" [Error] Remote folder name not usable as a local folder, skipped: " + name);
        continue;
      }
      if (Excluded(rule, name, name)) continue;
      AddSubfolder(folder, name);
      continue;
    }
    const bool mask_match = profiles::MatchFileMask(folder.remote_mask, name, host_.mask_is_case_sencitive);
    const bool exact_match = Trim(folder.remote_mask) == Trim(name);
    if (!mask_match && !exact_match) continue;
    named_file_listed = named_file_listed || exact_match;
    if (host_.chooses_files && rule.process_not_older) {
      platform::DateTime remote_time = transport_.ListingItemTime(i);
      host_.remote_file_time(folder.remote_folder + name, remote_time);
      if (remote_time < threshold) continue;
    }
    AddRemoteFileToQueue(i, folder.remote_folder, folder.local_folder, exact_match ? folder.local_mask : name, rule,
                         local_folder_missing);
  }
  if (folder.depth == 0 && !HasWildcard(folder.remote_mask) && !Trim(folder.remote_mask).empty() && !named_file_listed)
    run_.source_missing = true;  // the one file the rule names is not there
  return true;
}

// ---------------------------------------------------------------------------------------------
// Upload and synchronise: the local folder is the source; the remote listing gives the other side.

bool QueueBuilder::ScanUploadOrSynchronise(CustomFtpRule& rule, Folder& folder, bool remote_absent,
                                           RemoteChainGuard& chain) {
  if (rule.rule_mode == profiles::rmSynchronize) folder.remote_mask = folder.local_mask = "*";
  LocalSide local;
  if (!ReadLocalSide(rule, folder, local)) return false;
  if (!ListRemoteSide(rule, folder, remote_absent, chain, local)) return false;
  if (MirrorsAnEmptySide(rule, folder, local, remote_absent)) return false;
  QueueLocalFiles(rule, folder, local);
  if (rule.rule_mode == profiles::rmSynchronize) QueueServerOnlyEntries(rule, folder, local);
  // The index goes before the subfolders are listed: it would keep this listing alive beside theirs.
  listing_.clear();
  listed_files_ = std::vector<int32_t>();  // with its room ("= {}" would keep it)
  listing_taken_ = std::vector<bool>();
  return true;
}

bool QueueBuilder::ReadLocalSide(const CustomFtpRule& rule, Folder& folder, LocalSide& local) {
  const int32_t depth = folder.depth;
  const bool synchronise = rule.rule_mode == profiles::rmSynchronize;
  const std::string& local_folder = folder.local_folder;
  struct stat st {};
  const bool found = platform::StatLocal(local_folder, st) == 0;
  const int stat_error = found ? 0 : errno;
  // Taken now: the next look at the path has a reason of its own (a link refused names itself and
  // what it leads to).
  const std::string stat_reason = found ? std::string() : platform::LocalErrorText(stat_error);
  // A folder that could not be looked at (no descriptor left, an I/O error) counts as there: its
  // reading fails and says why. One refused (EACCES) or missing is not there.
  local.exists = found ? S_ISDIR(st.st_mode) : stat_error != ENOENT && stat_error != ENOTDIR && stat_error != EACCES;
  if (local.exists) {
    errno = 0;
    std::vector<std::string> special;
    std::map<std::string, std::string> refused;
    local.read = ReadLocalFolder(local_folder, host_.own_files_folder, local.entries, &special, &refused);
    local.listed = local.entries.size() + special.size() + refused.size();
    for (const std::string& name : special) LogSpecial(local_folder + name);
    local.special.insert(special.begin(), special.end());
    for (const auto& [name, reason] : refused) {
      SkipRefusedLocal(reason);
      local.refused.insert(name);
    }
    // A name with a control character (anyone who may write to the folder can make one) would end
    // an FTP command line and start lines of its own in the task log: skipped, as such a name
    // from the server is.
    local.entries.EraseIf([&](const LocalEntry& entry) {
      if (!HasControlCharacter(entry.name)) return false;
      SkipName(" [Error] Local name not usable as a remote name, skipped: " + local_folder + entry.name);
      return true;
    });
    local.entries.Settle();
    if (!local.read) {
      const int error = errno;
      if (depth == 0 && !synchronise) run_.source_unavailable = true;
      LogSystemError(error, "DIRS " + local_folder, true);
      // The folder's content is unknown: the rule has failed, and no remote file may be taken
      // for "present on the server only".
      FailFolder(" [Error] Unable FindFirst in " + local_folder + ". ErrorCode=" + std::to_string(error));
      return false;
    }
  } else if (SomethingElseAt(local_folder)) {
    if (depth == 0 && !synchronise) run_.source_unavailable = true;
    const std::string why = stat_error == EACCES ? ": " + stat_reason : ".";
    FailFolder(" [Error] Local folder " + local_folder + " cannot be read" + why +
               " Nothing of this folder is processed.");
    return false;
  } else if (synchronise && depth == 0 && rule.SynchronizationType == profiles::stMirrorLocal &&
             rule.SynchronizationDelete) {
    // A missing local folder of a rule is no proof that the files are gone (a drive not mounted,
    // a mistyped path): mirroring it would delete every server file. (A missing subfolder is
    // known to be absent from its parent's content.)
    FailFolder(" [Error] Local folder " + local_folder + " does not exist. Nothing of this rule is processed.");
    return false;
  } else if (folder.follow_subfolders) {
    Log(" [Info] Folder " + local_folder + " not exist.");
  }
  if (depth == 0 && !synchronise && !local.exists && !SomethingElseAt(local_folder)) run_.source_missing = true;
  for (size_t i = 0; i < local.entries.size(); ++i) {
    const LocalEntry entry = local.entries[i];
    if (entry.is_dir) local.subfolders.insert(entry.name);
  }
  if (!local.read || !folder.follow_subfolders) return true;
  if (host_.detailed_log) Log(" Building list of subfolders in folder " + local_folder);
  for (size_t i = 0; i < local.entries.size(); ++i) {
    const LocalEntry entry = local.entries[i];
    if (!entry.is_dir) continue;
    if (Halted()) break;
    if (Excluded(rule, ExtractFileNamePart(entry.name), entry.name)) continue;
    if (entry.is_link && DeletesLocally(rule)) {
      LogLinkKept([this](const std::string& line) { Log(line); }, local_folder + entry.name);
      continue;
    }
    // Not into a folder that is already being scanned (a link back to an ancestor).
    std::pair<uint64_t, uint64_t> id;
    if (FolderId(local_folder + entry.name, id) &&
        std::find(scan_chain_.begin(), scan_chain_.end(), id) != scan_chain_.end()) {
      FailFolder(" [Error] Folder links back into the scanned tree, skipped: " + local_folder + entry.name);
      continue;
    }
    AddSubfolder(folder, entry.name);
    local.subfolder_names.push_back(entry.name);
  }
  return true;
}

// The remote side of the folder. A folder known to be absent lists as empty; a listing that
// failed leaves the folder unknown and nothing of it is queued.
bool QueueBuilder::ListRemoteSide(const CustomFtpRule& rule, Folder& folder, bool remote_absent,
                                  RemoteChainGuard& chain, const LocalSide& local) {
  const bool synchronise = rule.rule_mode == profiles::rmSynchronize;
  const std::string& remote_folder = folder.remote_folder;
  bool remote_known = true;
  if (remote_absent) {
    transport_.ClearListing();
  } else {
    const int32_t listed = host_.list_remote_folder(remote_folder);
    SayNamesLeftOut(remote_folder);
    // A folder the server refused may exist and be unreadable, so in a synchronisation its
    // content is unknown. (An upload creates it and sends every file.)
    remote_known = listed == 1 || (listed == 0 && !synchronise);
  }
  if (!remote_known) {
    FailFolder(" [Error] Unable to list remote folder " + remote_folder + ". Nothing of this folder is processed.");
    return false;
  }
  if (!chain.Enter(remote_folder)) return false;
  // Local subfolders that this (known) listing lacks are known to be absent on the server. One
  // whose remote entry is of unknown kind is not scanned: its remote side is unknown. Nor is one
  // whose remote side is a link, in a mirror that deletes on the server.
  std::set<std::string> remote_dirs, remote_unknown, remote_links, remote_special;
  for (int32_t i = 0; i < transport_.GetListingCount(); ++i) {
    const std::string name = transport_.ListingItemName(i);
    if (transport_.ListingItemIsDir(i)) remote_dirs.insert(name);
    if (transport_.ListingItemSpecial(i)) remote_special.insert(name);
    if (RemoteKindUnknown(i, local)) remote_unknown.insert(name);
    if (transport_.ListingItemIsDir(i) && transport_.ListingItemIsLink(i)) remote_links.insert(name);
  }
  std::vector<TtmpFTPDirsListItem>& subfolders = folder.subfolders;
  for (size_t i = local.subfolder_names.size(); i-- > 0;) {
    const std::string& name = local.subfolder_names[i];
    subfolders[i].RemoteAbsent = remote_dirs.count(name) == 0;
    if (remote_unknown.count(name)) {
      LogKindUnknown(remote_folder + name);
      subfolders.erase(subfolders.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (remote_special.count(name)) {
      LogSpecialBeside(remote_folder + name, folder.local_folder + name);
      subfolders.erase(subfolders.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (remote_links.count(name) && DeletesOnServer(rule)) {
      LogLinkKept([this](const std::string& line) { Log(line); }, remote_folder + name);
      subfolders.erase(subfolders.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return true;
}

// A mirror that deletes reads a folder that lists empty on the side it mirrors from as "every file
// was deleted there". A disk not mounted, a share down or an account's home moved leave the same
// empty folder, and deleting on that evidence would empty the other side: nothing of the folder is
// processed, and the rule fails. (To empty a folder on purpose, its files are deleted on the other
// side too.) A local folder on a mount point with nothing mounted on it is no more evidence with a
// stray file in it (a program that wrote into the empty mount point) than empty.
bool QueueBuilder::MirrorsAnEmptySide(const CustomFtpRule& rule, const Folder& folder, const LocalSide& local,
                                      bool remote_absent) {
  const bool remote_empty = transport_.GetListingCount() <= 0;
  if (DeletesOnServer(rule) && local.read && !remote_empty) {
    if (!mount_tables_) mount_tables_ = platform::MountTables::Read();
    const std::string uncovered = mount_tables_->UncoveredMountPointOf(folder.local_folder);
    if (local.listed == 0 || !uncovered.empty()) {
      std::error_code error;
      const bool is_mount_point = uncovered == std::filesystem::canonical(folder.local_folder, error).string();
      const std::string what = uncovered.empty() ? " is empty"
                               : is_mount_point
                                   ? " is a mount point with nothing mounted on it"
                                   : " lies on " + uncovered + ", a mount point with nothing mounted on it";
      FailFolder(" [Error] Local folder " + folder.local_folder + what + ", but the server folder " +
                 folder.remote_folder + " is not: " +
                 (local.listed == 0 ? "an empty folder is no proof that its files were deleted"
                                    : "what it holds without its disk is no proof that the other files were deleted") +
                 " (a disk not mounted?). Nothing is deleted on the server, nothing of this folder is processed.");
      return true;
    }
  }
  // A folder known to be absent from the server (its parent's listing lacks it) lists empty by right.
  if (DeletesLocally(rule) && !remote_absent && remote_empty && local.read && local.listed > 0) {
    FailFolder(" [Error] Server folder " + folder.remote_folder + " lists empty, but the local folder " +
               folder.local_folder +
               " is not: an empty listing is no proof that its files were deleted (a share not mounted on the "
               "server, a home folder moved?). Nothing is deleted locally, nothing of this folder is processed.");
    return true;
  }
  return false;
}

bool QueueBuilder::RemoteKindUnknown(int32_t index, const LocalSide& local) {
  if (transport_.ListingItemSpecial(index)) return false;  // its kind is known: see LogSpecial
  if (transport_.ListingItemKindUnknown(index)) return true;
  // Some servers answer SIZE for a folder too: a link taken for a file on that answer may be the
  // local folder's remote side.
  return transport_.ListingItemIsLink(index) && !transport_.ListingItemIsDir(index) &&
         local.subfolders.count(transport_.ListingItemName(index)) > 0;
}

void QueueBuilder::IndexListing() {
  listing_ = transport_.Listing();
  const auto count = static_cast<int32_t>(listing_.size());
  listing_taken_.assign(static_cast<size_t>(count), false);
  listed_files_.clear();
  listing_in_order_ = true;
  int32_t files = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!listing_.IsDir(i)) ++files;
    if (i > 0 && listing_.Name(i) < listing_.Name(i - 1)) listing_in_order_ = false;
  }
  // A listing already in name order is searched as it is: an index would cost a large folder
  // 4 bytes an entry beside its queue.
  if (listing_in_order_) return;
  listed_files_.reserve(static_cast<size_t>(files));
  for (int32_t i = 0; i < count; ++i)
    if (!listing_.IsDir(i)) listed_files_.push_back(i);
  // By name; entries of one name stay in listing order.
  std::stable_sort(listed_files_.begin(), listed_files_.end(),
                   [&](int32_t a, int32_t b) { return listing_.Name(a) < listing_.Name(b); });
}

void QueueBuilder::AddListedFiles(const std::string& name, std::vector<int32_t>& files) const {
  const auto by_name = [&](const auto& a, const auto& b) { return NameOf(a) < NameOf(b); };
  if (!listing_in_order_) {
    const auto [first, last] = std::equal_range(listed_files_.begin(), listed_files_.end(), name, by_name);
    files.insert(files.end(), first, last);
    return;
  }
  const auto all = std::views::iota(int32_t{0}, static_cast<int32_t>(listing_.size()));
  const auto [first, last] = std::ranges::equal_range(all, name, by_name);
  for (auto i = first; i != last; ++i)
    if (!listing_.IsDir(*i)) files.push_back(*i);
}

void QueueBuilder::QueueLocalFiles(const CustomFtpRule& rule, const Folder& folder, LocalSide& local) {
  const bool synchronise = rule.rule_mode == profiles::rmSynchronize;
  bool named_file_found = false;
  IndexListing();
  if (local.read) {
    if (host_.detailed_log) Log(" Building list of files in folder " + folder.local_folder);
    const platform::DateTime threshold = AgeThreshold(rule);
    for (size_t i = 0; i < local.entries.size(); ++i) {
      const LocalEntry entry = local.entries[i];
      local.entries.Release(i + 1);
      if (entry.is_dir) continue;
      if (Halted()) break;
      const bool mask_match = profiles::MatchFileMask(folder.local_mask, entry.name, host_.mask_is_case_sencitive);
      const bool exact_match = folder.local_mask == entry.name;
      if (!mask_match && !exact_match) continue;
      named_file_found = named_file_found || exact_match;
      if (host_.chooses_files && rule.process_not_older && !(entry.time > threshold)) continue;
      AddLocalFileToQueue(entry, folder.local_folder, folder.remote_folder,
                          exact_match ? folder.remote_mask : entry.name, rule);
    }
  } else if (!local.exists) {
    LogSystemError(ENOENT, " [Error] Unable build list of files in folder " + folder.local_folder, true);
    // The rule's source folder is not there: the run did not do what the rule asks.
    if (folder.depth == 0 && !synchronise) {
      run_.listing_failed = true;
      ++run_.files_failed;
    }
  }
  if (folder.depth == 0 && !synchronise && local.read && !HasWildcard(folder.local_mask) &&
      !folder.local_mask.empty() && !named_file_found)
    run_.source_missing = true;  // the one file the rule names is not there
}

// What is left of the listing after the local files took theirs exists on the server only.
void QueueBuilder::QueueServerOnlyEntries(const CustomFtpRule& rule, Folder& folder, const LocalSide& local) {
  const std::string& remote_folder = folder.remote_folder;
  for (int32_t i = 0; i < transport_.GetListingCount(); ++i) {
    if (Halted()) break;
    if (listing_taken_[static_cast<size_t>(i)]) continue;  // a local file's own remote side
    const std::string name = transport_.ListingItemName(i);
    if (!IsSafeRemoteName(name)) {
      SkipName(" [Error] Remote name not usable as a local name, skipped: " + name);
      continue;
    }
    if (local.special.count(name)) {
      LogSpecialBeside(folder.local_folder + name, remote_folder + name);
      continue;
    }
    if (local.refused.count(name)) {
      // What the local name stands for is unknown: the server's entry is not taken for its own.
      Log(" [Info] " + remote_folder + name + " is left as it is: the local name beside it was skipped.");
      continue;
    }
    if (transport_.ListingItemSpecial(i)) {
      // Said above for a local subfolder that is followed.
      if (!local.subfolders.count(name) || !folder.follow_subfolders) LogSpecial(remote_folder + name);
      continue;
    }
    if (RemoteKindUnknown(i, local)) {
      // Said above for a local subfolder that is followed.
      if (!local.subfolders.count(name) || !folder.follow_subfolders) LogKindUnknown(remote_folder + name);
      continue;
    }
    if (transport_.ListingItemIsDir(i)) {
      if (!folder.follow_subfolders || local.subfolders.count(name)) continue;
      if (Excluded(rule, name, name)) continue;
      if (transport_.ListingItemIsLink(i) && DeletesOnServer(rule)) {
        LogLinkKept([this](const std::string& line) { Log(line); }, remote_folder + name);
        continue;
      }
      Log(" [Info] Folder " + AddSubfolder(folder, name).RemoteFolder + " added into transfer queue.");
      continue;
    }
    if (FilterByExtension(rule, remote_folder, name) || FilterByName(rule, remote_folder, name) ||
        FilterBySize(rule, transport_.ListingItemSize(i)))
      continue;
    AddRemoteFileToQueue(i, remote_folder, folder.local_folder, name, rule, !local.exists);
  }
}

platform::DateTime QueueBuilder::AgeThreshold(const CustomFtpRule& rule) {
  const platform::DateTime now = clock_.Now();
  const platform::DateTime threshold = now.AddDays(-(rule.process_not_older_index + 1));
  if (rule.process_not_older) {
    const auto day = threshold.AddDays(1).Decode();
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day.day, day.month, day.year);
    Log(std::string(" Skiping files older than ") + text);
  }
  return threshold;
}

// ---------------------------------------------------------------------------------------------
// Queue entries

// Two files of one folder whose converted names are the same would be moved onto one
// destination, the second over the first (and both sources deleted). The later one is left out.
bool QueueBuilder::QueueHasDestinationOf(const std::string& local_path, const std::string& remote_path) {
  if ((!run_.to_lower && !run_.to_upper) || !MeetsQueuedEntry(run_.queue, local_path, remote_path)) return false;
  Log(" [Error] " + local_path + " and " + remote_path +
      " meet another file of the queue after the name conversion, skipped.");
  return true;
}

void QueueBuilder::MarkDestinationCaseTwins(TransferQueue& queue) {
  // The entries in the order of one path with letter case ignored: twins are neighbours. (The
  // paths are compared where they are: a copy of each would double a large queue's memory; and the
  // entries are sorted by their places in the queue, which take half the room of their addresses.)
  if (queue.size() > UINT32_MAX) throw std::length_error("The transfer queue holds too many entries");
  std::vector<uint32_t> entries(queue.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    queue[i].DestinationCaseTwin = false;
    entries[i] = i;
  }
  const auto local = [](const tTransferQueueItem& item) { return SplitText{item.LocalFolder(), item.LocalName()}; };
  const auto remote = [](const tTransferQueueItem& item) { return SplitText{item.RemoteFolder(), item.RemoteName()}; };
  for (SplitText (*path)(const tTransferQueueItem&) : {+local, +remote}) {
    const auto compare = [&](uint32_t a, uint32_t b) { return CompareIgnoringCase(path(queue[a]), path(queue[b])); };
    std::sort(entries.begin(), entries.end(), [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
    for (size_t i = 1; i < entries.size(); ++i) {
      if (compare(entries[i - 1], entries[i]) != 0) continue;
      queue[entries[i - 1]].DestinationCaseTwin = true;
      queue[entries[i]].DestinationCaseTwin = true;
    }
  }
}

std::string QueueBuilder::ConvertNameCase(const RuleRun& run, const std::string& name) {
  if (run.to_lower) return LowerAscii(name);
  if (run.to_upper) return Upper(name);
  return name;
}

int64_t QueueBuilder::GetLocalFileSize(const std::string& path) {
  int error = 0;
  const int64_t size = LocalFileSize(path, error);
  if (error != 0) LogSystemError(error, path, true);
  return size;
}

void QueueBuilder::TakeListedRemoteSide(int32_t index, tTransferQueueItem& item) const {
  item.RemoteSize = transport_.ListingItemSize(index);
  item.RemoteTime = transport_.ListingItemTime(index);
  item.RemoteTimeDateOnly = transport_.ListingItemDateOnly(index);
  item.RemoteTimeZoneUnknown = transport_.ListingItemZoneUnknown(index);
  item.RemoteTimeSlackMinutes = static_cast<uint16_t>(transport_.ListingItemZoneSlack(index));
  item.RemoteSizeApproximate = transport_.ListingItemSizeApproximate(index);
  item.RemoteExists = true;
}

void QueueBuilder::AddRemoteFileToQueue(int32_t index, const std::string& remote_folder,
                                        const std::string& local_folder, const std::string& local_name_arg,
                                        const CustomFtpRule& rule, bool local_folder_missing) {
  const std::string entry_name = transport_.ListingItemName(index);
  tTransferQueueItem item;
  const std::string remote_path = remote_folder + entry_name;
  TakeListedRemoteSide(index, item);
  std::string local_name = local_name_arg;
  if (Trim(local_name).empty() || HasWildcard(local_name)) local_name = TextAfterLastSlash(remote_path);
  local_name = ConvertNameCase(run_, local_name);
  if (!IsSafeRemoteName(local_name)) {
    SkipName(" [Error] Remote name not usable as a local name, skipped: " + entry_name);
    return;
  }
  const std::string local_path = local_folder + local_name;
  item.TransferMode = static_cast<int8_t>(TransferModeOf(rule.rule_mode));
  if (FilterByExtension(rule, remote_folder, entry_name) || FilterByName(rule, remote_folder, entry_name) ||
      FilterBySize(rule, item.RemoteSize) || QueueHasDestinationOf(local_path, remote_path))
    return;
  if (host_.chooses_files && !local_folder_missing) {
    struct stat st {};
    const bool found = platform::StatLocal(local_path, st) == 0;
    if (!found && platform::LocalRefused(errno)) {
      // A link at the name that is not followed: the server's file is not written over it.
      SkipRefusedLocal(platform::LocalErrorText(EACCES));
      return;
    }
    item.LocalExists = found && S_ISREG(st.st_mode);
    const int read_error = item.LocalExists ? LocalReadError(local_path) : 0;
    if (!found) {
      // Nothing there: no size, no time.
    } else if (!item.LocalExists) {
      // Not a plain file: what the local side holds is asked the long way.
      item.LocalSize = GetLocalFileSize(local_path);
      GetLocalFileDate(local_path, item.LocalTime);
    } else if (read_error != 0) {
      LogSystemError(read_error, local_path, true);
    } else {
      item.LocalSize = static_cast<int64_t>(st.st_size);
      item.LocalTime = platform::DateTime::FromTimeT(st.st_mtime);
    }
  }
  Enqueue(item, local_path, remote_path);
}

void QueueBuilder::AddLocalFileToQueue(const LocalEntry& entry, const std::string& local_folder,
                                       const std::string& remote_folder, const std::string& remote_name_arg,
                                       const CustomFtpRule& rule) {
  tTransferQueueItem item;
  const std::string local_path = local_folder + entry.name;
  item.LocalSize = entry.size;
  if (entry.read_error != 0) LogSystemError(entry.read_error, local_path, true);
  if (entry.size >= 0) item.LocalTime = entry.time;
  item.LocalExists = true;
  const std::string& file_name = entry.name;
  std::string remote_name = remote_name_arg;
  if (Trim(remote_name).empty() || HasWildcard(remote_name)) remote_name = file_name;
  const std::string remote_file_name = ConvertNameCase(run_, remote_name);
  const std::string remote_path = remote_folder + remote_file_name;
  const bool synchronise = rule.rule_mode == profiles::rmSynchronize;
  // The remote side of the file is the entry of the name it goes under. In a synchronisation an
  // entry of the local file's own name (before a case conversion) is this file too: it must never
  // be taken for a file present on the server only.
  // Every file entry of either name, the last listed first: the first listed target gives the sizes.
  std::vector<int32_t> entries;
  AddListedFiles(remote_file_name, entries);
  if (synchronise && file_name != remote_file_name) AddListedFiles(file_name, entries);
  std::sort(entries.rbegin(), entries.rend());
  bool remote_kind_unknown = false;
  std::string remote_special;  // the path of a special file listed under either name
  for (const int32_t i : entries) {
    const bool target = transport_.ListingItemName(i) == remote_file_name;
    if (transport_.ListingItemSpecial(i)) {
      // Not this file's remote side: the file is not sent over it, nor taken for a local-only one.
      remote_special = remote_folder + transport_.ListingItemName(i);
    } else if (transport_.ListingItemKindUnknown(i)) {
      // Whether the server holds this file cannot be told: it is neither sent over that entry
      // nor taken for a file present on one side only.
      remote_kind_unknown = true;
    } else if (target) {
      TakeListedRemoteSide(i, item);
    }
    if (synchronise) listing_taken_[static_cast<size_t>(i)] = true;
  }
  if (remote_kind_unknown) {
    LogKindUnknown(remote_path);
    return;
  }
  if (!remote_special.empty()) {
    LogSpecialBeside(remote_special, local_path);
    return;
  }
  item.TransferMode = static_cast<int8_t>(TransferModeOf(rule.rule_mode));
  const std::string folder = profiles::ExtractPathToLastDelimiter(local_path, "/");
  if (FilterByExtension(rule, folder, file_name) || FilterByName(rule, folder, file_name) ||
      FilterBySize(rule, item.LocalSize) || QueueHasDestinationOf(local_path, remote_path))
    return;
  Enqueue(item, local_path, remote_path);
}

// ---------------------------------------------------------------------------------------------
// Filters

bool QueueBuilder::FilterByExtension(const CustomFtpRule& rule, const std::string& folder, const std::string& name) {
  if (!rule.extrude_by_extension) return false;
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  std::string bare = extension.empty() ? std::string() : extension.substr(1);
  if (extension.empty() || extension == ".") extension = "*";
  if (bare.empty() || bare == ".") bare = "*";
  const bool match = MatchMaskList(LowerAscii(rule.extrude_ext_list), LowerAscii(extension), LowerAscii(bare));
  if (rule.extrude_by_extension_inc_enc) {
    if (match) return false;
    if (host_.detailed_log)
      Log(" File extension don't match include list. " + folder + name + " excluded from transfer queue.");
    return true;
  }
  if (!match) return false;
  if (host_.detailed_log)
    Log(" File extension match exclude list. " + folder + name + " excluded from transfer queue.");
  return true;
}

bool QueueBuilder::FilterByName(const CustomFtpRule& rule, const std::string& folder, const std::string& name_arg) {
  if (!rule.extrude_by_filename) return false;
  const std::string name = TextAfterLastSlash(name_arg);
  const bool match = MatchMaskListSpaced(LowerAscii(rule.extrude_filename_list), LowerAscii(name), LowerAscii(name));
  if (rule.extrude_by_filename_inc_enc) {
    if (match) return false;
    if (host_.detailed_log)
      Log(" File name don't match include list. " + folder + name + " excluded from transfer queue.");
    return true;
  }
  if (!match) return false;
  if (host_.detailed_log) Log(" File name match exclude list. " + folder + name + " excluded from transfer queue.");
  return true;
}

bool QueueBuilder::FilterBySize(const CustomFtpRule& rule, int64_t size) {
  if (!rule.FilterBySize) return false;
  auto bound = [](int32_t value, int32_t unit) {
    int64_t factor = 1;
    if (unit == 1)
      factor = 1024;
    else if (unit == 2)
      factor = 1024 * 1024;
    else if (unit == 3)
      factor = int64_t(1024) * 1024 * 1024;
    return int64_t(value) * factor;
  };
  const int64_t a = bound(rule.FilterBySizeA_size, rule.FilterBySizeA_range);
  const int64_t b = bound(rule.FilterBySizeB_size, rule.FilterBySizeB_range);
  const std::string s = std::to_string(size), as = std::to_string(a), bs = std::to_string(b);
  bool out = false;
  std::string line;
  switch (rule.FilterBySizeType) {
    case 0:
      out = size < a;
      line = " criteria equal or more " + as;
      break;
    case 1:
      out = size > a;
      line = " criteria equal or less " + as;
      break;
    case 2:
      out = size < a || size > b;
      line = " criteria between " + as + " and " + bs;
      break;
    case 3:
      out = a <= size && size <= b;
      line = " criteria beyond " + as + " and " + bs;
      break;
    default: return false;
  }
  if (out && host_.detailed_log) Log(" File size don't match size " + s + line);
  return out;
}

bool QueueBuilder::MatchMaskList(const std::string& list, const std::string& name, const std::string& name2) const {
  return MatchList(list, ';', name, name2, host_.mask_is_case_sencitive);
}

bool QueueBuilder::MatchMaskListSpaced(const std::string& list, const std::string& name,
                                       const std::string& name2) const {
  return MatchList(list, ' ', name, name2, host_.mask_is_case_sencitive);
}

bool QueueBuilder::IsFolderExcluded(const std::string& list, const std::string& folder_name) {
  const std::string name = LowerAscii(folder_name);
  for (const std::string& mask : profiles::FolderExclusionMasks(list))
    if (profiles::MatchFileMask(LowerAscii(mask), name, false)) return true;
  return false;
}

}  // namespace runner
