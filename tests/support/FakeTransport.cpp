// The in-memory transport for tests.
#include "tests/support/FakeTransport.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/BackgroundFileWriter.h"
#include "platform/LocalPath.h"

namespace testsupport {

namespace {

// Gives each path one spelling, as it serves as the key in nodes: "//a//b/" becomes "/a/b" and an
// empty path becomes "/". It does not add a leading slash or resolve "..".
std::string Normalize(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty()) out = "/";
  return out;
}

// "/a/b" gives "/a", and "/a" gives "/". The parent of "/" is "/" again, so loops that climb with
// this function must stop at "/" themselves.
std::string Parent(const std::string& path) {
  const size_t pos = path.rfind('/');
  if (pos == std::string::npos || pos == 0) return "/";
  return path.substr(0, pos);
}

std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  static const char* kHex = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

// The root has to exist from the start: the loops that climb towards it stop before creating it,
// and MakeDir("/a") looks up "/" as the parent.
FakeRemote::FakeRemote() { nodes["/"] = Node{true, {}, {}}; }

void FakeRemote::AddFolder(const std::string& path_arg) {
  std::lock_guard<std::mutex> lock(mutex);
  // Climbs from the folder to the root, so "/a/b" also creates "/a". A node that is already there
  // keeps its other fields.
  for (std::string path = Normalize(path_arg); path != "/"; path = Parent(path)) nodes[path].is_dir = true;
}

void FakeRemote::AddFile(const std::string& path_arg, const std::string& content, platform::DateTime time) {
  const std::string path = Normalize(path_arg);
  // AddFolder locks the mutex itself and std::mutex is not recursive, so this call has to come
  // before the lock below.
  AddFolder(Parent(path));
  std::lock_guard<std::mutex> lock(mutex);
  nodes[path] = Node{false, content, time};
}

bool FakeRemote::Exists(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex);
  return nodes.count(Normalize(path)) > 0;
}

// A missing path and an empty file both give an empty string; Exists tells them apart.
std::string FakeRemote::Content(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = nodes.find(Normalize(path));
  return it == nodes.end() ? std::string() : it->second.content;
}

std::vector<std::string> FakeRemote::Paths() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> out;
  for (const auto& [path, node] : nodes) out.push_back(path);
  return out;
}

std::vector<std::string> FakeRemote::Calls() const {
  std::lock_guard<std::mutex> lock(mutex);
  return calls;
}

std::vector<std::string> FakeRemote::Commands() const {
  std::lock_guard<std::mutex> lock(mutex);
  return commands;
}

FakeTransport::FakeTransport(std::shared_ptr<FakeRemote> remote) : remote_(std::move(remote)) {
  std::lock_guard<std::mutex> lock(remote_->mutex);
  ++remote_->transports_made;
}

// The hook runs before the lock is taken, so it may call FakeRemote's locking methods, and before
// the operation acts, so what it changes on the server is what the operation then finds. Callers
// must not hold the mutex here.
void FakeTransport::Record(const std::string& op, const std::string& path) {
  if (remote_->on_operation) remote_->on_operation(op, path);
  std::lock_guard<std::mutex> lock(remote_->mutex);
  remote_->calls.push_back(path.empty() ? op : op + " " + path);
}

// Relative paths start at cwd_, which Connect and ChangeDirectory set. With cwd_ at "/", "a" first
// becomes "//a" and Normalize makes it "/a". No lock is taken, so it can be called with the mutex
// held.
std::string FakeTransport::Absolute(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return Normalize(path);
  return Normalize(cwd_ + "/" + path);
}

// The stored text carries the code in front, as a server's reply line does: Reply(200, "OK")
// leaves "200 OK".
void FakeTransport::Reply(int code, const std::string& text) {
  last_code_ = code;
  last_text_ = std::to_string(code) + " " + text;
  Log(" <= " + last_text_);
}

void FakeTransport::SetTransferType(bool binary) { Record(binary ? "TYPE I" : "TYPE A", ""); }

void FakeTransport::ApplyServerSettings(CustomFtpServer*) { Record("ApplyServerSettings", ""); }

void FakeTransport::SetAutoAdjustCiphers(bool value) {
  Record(std::string("SetAutoAdjustCiphers ") + (value ? "true" : "false"), "");
}

void FakeTransport::SetUseWellKnownAlgorithms(bool value) {
  Record(std::string("SetUseWellKnownAlgorithms ") + (value ? "true" : "false"), "");
}

bool FakeTransport::Connect() {
  Record("Connect", "");
  bool fail;
  {
    std::lock_guard<std::mutex> lock(remote_->mutex);
    fail = remote_->refuse_all_connects || remote_->fail_connects > 0;
    // fail_connects counts down with each attempt, so 2 means two refusals and then success, while
    // refuse_all_connects stays in force until it is cleared.
    if (remote_->fail_connects > 0) --remote_->fail_connects;
    // Each attempt puts the transport back in the home folder, so a folder chosen before a
    // reconnect is forgotten and relative paths resolve from home again.
    cwd_ = remote_->home;
  }
  connected = !fail;
  if (fail) {
    Log(" [Error] Connection refused");
    last_failure = {remote_->connect_failure, "Connection refused"};
  } else {
    Reply(230, "Logged in.");
  }
  return connected;
}

bool FakeTransport::Reconnect() { return Connect(); }

// The command lands in two lists: calls, in order with the other operations, and commands, which
// holds the bare command texts. MDTM is answered from the nodes; other commands get 200.
int32_t FakeTransport::SendCommand(std::string command) {
  Record("SendCommand", command);
  {
    std::lock_guard<std::mutex> lock(remote_->mutex);
    remote_->commands.push_back(command);
  }
  Log(" => " + command);
  if (command.rfind("MDTM ", 0) == 0) {
    std::lock_guard<std::mutex> lock(remote_->mutex);
    auto it = remote_->nodes.find(Absolute(command.substr(5)));
    if (it == remote_->nodes.end() || it->second.is_dir) {
      last_code_ = 550;
      last_text_ = "550 No such file.";
      return 550;
    }
    // Node times are local, while MDTM replies in UTC. A time of 2024-01-02 03:04:05 in UTC yields
    // "213 20240102030405".
    const auto p = it->second.time.LocalToUtc().Decode();
    char text[32];
    std::snprintf(text, sizeof text, "213 %04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    last_code_ = 213;
    last_text_ = text;
    return 213;
  }
  Reply(200, "OK");
  return 200;
}

std::string FakeTransport::GetCurrentDir() { return cwd_; }

int32_t FakeTransport::Rename(std::string old_name, std::string new_name) {
  Record("Rename", old_name + " -> " + new_name);
  return RenameNode(old_name, new_name, false);
}

int32_t FakeTransport::ReplaceFile(std::string old_name, std::string new_name) {
  Record("ReplaceFile", old_name + " -> " + new_name);
  // With refuse_replacing set this becomes a plain rename, which fails with 550 when the target
  // exists.
  return RenameNode(old_name, new_name, !remote_->refuse_replacing);
}

TBaseTransport::WriteAnswer FakeTransport::MayWriteFile(std::string remote_path) {
  Record("MayWriteFile", remote_path);
  if (!connected) return WriteAnswer::kUnknown;
  std::lock_guard<std::mutex> lock(remote_->mutex);
  return remote_->refuse_writing.count(Absolute(remote_path)) ? WriteAnswer::kRefused : WriteAnswer::kWritable;
}

// Returns 0 on success and otherwise the reply code, while last_code_ reads 250 on success.
// Without replace, an existing target is refused with 550 and neither node changes.
int32_t FakeTransport::RenameNode(const std::string& old_name, const std::string& new_name, bool replace) {
  std::lock_guard<std::mutex> lock(remote_->mutex);
  // A scripted result is looked up by the old name and returned before the nodes are touched. It
  // is not used up, so repeated attempts get the same answer.
  auto scripted = remote_->rename_results.find(Absolute(old_name));
  if (scripted != remote_->rename_results.end()) {
    last_code_ = scripted->second;
    return scripted->second;
  }
  auto it = remote_->nodes.find(Absolute(old_name));
  const std::string target = Absolute(new_name);
  if (it == remote_->nodes.end() || (remote_->nodes.count(target) && !replace)) {
    last_code_ = 550;
    return 550;
  }
  remote_->nodes[target] = it->second;
  remote_->nodes.erase(it);
  last_code_ = 250;
  return 0;
}

int32_t FakeTransport::GetLastReplyCode() { return last_code_; }

// Takes the path of a file and creates the folders above it. For "/a/b/c.txt" with just "/a"
// present it adds "/a/b", returns 1 and sets existing_folder to "/a/b/"; a second call returns 0.
int32_t FakeTransport::ForceDirectories(std::string, std::string remote_file_path) {
  Record("ForceDirectories", remote_file_path);
  const std::string folder = Parent(Absolute(remote_file_path));
  int created = 0;
  {
    std::lock_guard<std::mutex> lock(remote_->mutex);
    for (std::string path = folder; path != "/"; path = Parent(path)) {
      if (!remote_->nodes.count(path)) {
        remote_->nodes[path].is_dir = true;
        created = 1;
      }
    }
  }
  existing_folder = folder + "/";
  return created;
}

// Scripted trouble comes in three kinds: fail_downloads fails before any byte is written,
// cut_downloads stores some bytes and drops the connection, and short_downloads delivers less than
// the full content yet reports success.
int32_t FakeTransport::DownloadFile(std::string remote_path, std::string local_path, bool resume) {
  Record("DownloadFile", remote_path);
  std::string content;
  // Reading the abort request also clears it, so it fails this one transfer and the next starts
  // afresh.
  bool fail = aborted.exchange(false);
  bool missing = false;
  int64_t cut = -1;
  {
    std::lock_guard<std::mutex> lock(remote_->mutex);
    const std::string path = Absolute(remote_path);
    auto it = remote_->nodes.find(path);
    auto f = remote_->fail_downloads.find(path);
    if (f != remote_->fail_downloads.end() && f->second > 0) {
      --f->second;
      fail = true;
    }
    if (it == remote_->nodes.end() || it->second.is_dir) {
      fail = true;
      missing = true;
    } else {
      content = it->second.content;
    }
    auto c = remote_->cut_downloads.find(path);
    // Cut and short entries work once. They are left in place when this call already fails for
    // another reason, so they apply to a later attempt.
    if (!fail && c != remote_->cut_downloads.end()) {
      cut = c->second;
      remote_->cut_downloads.erase(c);
    }
    auto s = remote_->short_downloads.find(path);
    if (!fail && s != remote_->short_downloads.end()) {
      content = content.substr(0, static_cast<size_t>(s->second));
      remote_->short_downloads.erase(s);
    }
  }
  if (fail) {
    Log(" [Error] Download failed: " + remote_path);
    transfer_broken = true;
    if (remote_->drop_connection_on_failure) connected = false;
    return missing ? remote_->download_missing_result : -1;
  }
  // With resume the local file is continued after its current size.
  // The local file is reached as the real transports reach it: a partial file its run holds,
  // through the descriptor held (it may have no name yet).
  int64_t offset = 0;
  struct stat st {};
  if (resume && platform::StatDownloadTarget(local_path, st) == 0) offset = static_cast<int64_t>(st.st_size);
  // A local file longer than the remote content would make substr throw. Clamped, nothing is left
  // to send and the call succeeds with 0 bytes transferred.
  if (offset > static_cast<int64_t>(content.size())) offset = static_cast<int64_t>(content.size());
  std::string part = content.substr(static_cast<size_t>(offset));
  // The cut counts bytes of this call, not of the file. With 10 bytes of content, 4 held locally
  // and a cut at 3, bytes 4 to 6 are written; 4 + 3 is less than 10, so the call reports a lost
  // connection and returns -1.
  if (cut >= 0 && cut < static_cast<int64_t>(part.size())) part = part.substr(0, static_cast<size_t>(cut));
  const platform::LocalFd out(platform::OpenDownloadTarget(local_path, offset));
  const bool written =
      out && ::pwrite(out.get(), part.data(), part.size(), offset) == static_cast<ssize_t>(part.size());
  if (!written || (cut >= 0 && offset + static_cast<int64_t>(part.size()) < static_cast<int64_t>(content.size()))) {
    Log(" [Error] Connection cut: " + remote_path);
    transfer_broken = true;
    connected = false;
    return -1;
  }
  transferred = static_cast<int64_t>(part.size());
  return 0;
}

int32_t FakeTransport::UploadFile(std::string local_path, std::string remote_path, bool resume, int64_t start_offset) {
  Record("UploadFile", remote_path);
  // Cleared before anything can fail, so results of an earlier upload do not pass for this one's;
  // upload_end stays -1 when nothing was stored.
  upload_end = -1;
  upload_sent = {};
  upload_source_shrank = false;
  std::ifstream in(local_path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // An unopened file leaves "in" failed. An empty one sets the fail bit on buffer instead, since
  // no characters were inserted, so it still uploads.
  bool fail = aborted.exchange(false) || !in;
  const std::string path = Absolute(remote_path);
  bool cut_now = false;
  {
    std::lock_guard<std::mutex> lock(remote_->mutex);
    auto f = remote_->fail_uploads.find(path);
    if (f != remote_->fail_uploads.end() && f->second > 0) {
      --f->second;
      fail = true;
    }
    if (!fail) {
      // An upload does not create folders: each one above the file must already exist, for
      // instance through ForceDirectories.
      for (std::string p = Parent(path); p != "/"; p = Parent(p))
        if (!remote_->nodes.count(p)) fail = true;
    }
    if (!fail && remote_->shrunk_uploads > 0) {
      --remote_->shrunk_uploads;
      upload_source_shrank = true;
    }
    if (!fail) {
      // With resume the remote file keeps its first start_offset bytes and the rest follows.
      const std::string local = buffer.str();
      std::string kept;
      int64_t offset = resume ? start_offset : 0;
      auto it = remote_->nodes.find(path);
      // Worked example: 10 local bytes, 4 on the server and start_offset 6. kept gets the 4 bytes
      // there are, offset drops to 4, rest is the last 6 local bytes, and the stored file has 10
      // with no gap.
      if (offset > 0 && it != remote_->nodes.end()) kept = it->second.content.substr(0, static_cast<size_t>(offset));
      if (offset > static_cast<int64_t>(local.size())) offset = static_cast<int64_t>(local.size());
      if (offset > static_cast<int64_t>(kept.size())) offset = static_cast<int64_t>(kept.size());
      std::string rest = local.substr(static_cast<size_t>(offset));
      upload_sent.Begin(offset);
      auto c = remote_->cut_uploads.find(path);
      if (c != remote_->cut_uploads.end()) {
        if (c->second < static_cast<int64_t>(rest.size())) {
          rest = rest.substr(0, static_cast<size_t>(c->second));
          cut_now = true;
        }
        remote_->cut_uploads.erase(c);
      }
      // Added after the cut has been applied, so upload_sent covers just the bytes that reached
      // the server, counted from the clamped offset.
      upload_sent.Add(rest.data(), rest.size());
      // A cut upload is stored too, as the kept bytes plus what got through, so a later resume has
      // something to continue.
      remote_->nodes[path] = FakeRemote::Node{false, kept + rest, platform::DateTime()};
      upload_end = static_cast<int64_t>(kept.size() + rest.size());
    }
  }
  if (fail || cut_now) {
    Log(" [Error] Upload failed: " + remote_path);
    last_code_ = cut_now ? 426 : 451;  // broken off, or failed on the server's side: not a refusal
    transfer_broken = true;
    if (remote_->drop_connection_on_failure || cut_now) connected = false;
    return -1;
  }
  transferred = static_cast<int64_t>(buffer.str().size());
  last_code_ = 226;
  return 0;
}

bool FakeTransport::DeleteFile(std::string remote_path) {
  Record("DeleteFile", remote_path);
  std::lock_guard<std::mutex> lock(remote_->mutex);
  auto it = remote_->nodes.find(Absolute(remote_path));
  if (it == remote_->nodes.end() || it->second.is_dir) return false;
  remote_->nodes.erase(it);
  return true;
}

bool FakeTransport::RemoveDir(std::string remote_folder) {
  Record("RemoveDir", remote_folder);
  std::lock_guard<std::mutex> lock(remote_->mutex);
  const std::string path = Absolute(remote_folder);
  // A folder with anything below it is not removed. Comparing with the slash included keeps "/ab"
  // from counting as content of "/a".
  for (const auto& [p, node] : remote_->nodes)
    if (p.size() > path.size() && p.compare(0, path.size() + 1, path + "/") == 0) return false;
  return remote_->nodes.erase(path) > 0;
}

void FakeTransport::Disconnect() {
  Record("Disconnect", "");
  connected = false;
}

// Returns 1 on success and 0 on failure, the reverse of Rename's convention. cwd_ moves at the
// very end, so a refused or missing folder leaves the current one in place.
int32_t FakeTransport::ChangeDirectory(std::string remote_folder) {
  const std::string path = Absolute(remote_folder);
  Record("ChangeDirectory", path);
  std::lock_guard<std::mutex> lock(remote_->mutex);
  if (remote_->refuse_folders.count(path)) {
    last_code_ = 550;
    last_text_ = "550 Permission denied.";
    return 0;
  }
  auto it = remote_->nodes.find(path);
  if (it == remote_->nodes.end() || !it->second.is_dir) {
    last_code_ = 550;
    last_text_ = "550 No such folder.";
    return 0;
  }
  cwd_ = path;
  return 1;
}

bool FakeTransport::ListDirectory(std::string folder, std::string list_command, bool use_mlsd) {
  const std::string path = folder.empty() ? cwd_ : Absolute(folder);
  Record("ListDirectory", path + (use_mlsd ? " MLSD" : list_command.empty() ? "" : " " + list_command));
  listing.clear();
  listing_incomplete = false;
  std::lock_guard<std::mutex> lock(remote_->mutex);
  auto f = remote_->fail_listings.find(path);
  if (aborted.exchange(false) || (f != remote_->fail_listings.end() && f->second > 0)) {
    // Tested again because an abort also leads here, possibly with no scripted failure for this
    // path. If there is one, the abort uses up one of its counts.
    if (f != remote_->fail_listings.end() && f->second > 0) --f->second;
    Log(" [Error] Listing failed: " + path);
    transfer_broken = true;
    if (remote_->drop_connection_on_failure) connected = false;
    return false;
  }
  // The root already ends in a slash; adding another would give "//", which matches no node.
  const std::string prefix = path == "/" ? "/" : path + "/";
  std::vector<const std::pair<const std::string, FakeRemote::Node>*> listed;
  for (const auto& entry : remote_->nodes) listed.push_back(&entry);
  if (remote_->list_in_reverse) std::reverse(listed.begin(), listed.end());
  for (const auto* entry : listed) {
    const auto& [p, node] = *entry;
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = p.substr(prefix.size());
    // Leaves direct children: listing "/a" turns "/a/b" into "b", while "/a/b/c" becomes "b/c" and
    // is skipped.
    if (name.find('/') != std::string::npos) continue;
    TransportListingItem item;
    item.name = name;
    // A node of unknown kind is reported as a link and not as a folder, with kind_unknown set so
    // that the caller can look closer.
    item.is_dir = node.is_dir && !node.kind_unknown;
    item.kind_unknown = node.kind_unknown;
    item.is_link = node.is_link || node.kind_unknown;
    item.size = static_cast<int64_t>(node.content.size());
    item.time = node.time;
    item.permissions = item.is_link ? "lrwxrwxrwx" : node.is_dir ? "drwxr-xr-x" : "-rw-r--r--";
    listing.push_back(item);
  }
  // Unlike a failed listing, this keeps the entries gathered so far and leaves transfer_broken
  // alone; listing_incomplete tells the two cases apart.
  if (remote_->unreadable_listings.count(path)) {
    Log(" [Error] Listing line not understood: ?????????? ? ? ? ? ? ?");
    listing_incomplete = true;
    return false;
  }
  return true;
}

std::string FakeTransport::GetLastReplyText() { return last_text_; }

bool FakeTransport::MakeDir(std::string remote_folder) {
  Record("MakeDir", remote_folder);
  std::lock_guard<std::mutex> lock(remote_->mutex);
  const std::string path = Absolute(remote_folder);
  // Creates a single level: an existing name or a missing parent gives false, where
  // ForceDirectories would fill in the whole chain.
  if (remote_->nodes.count(path) || !remote_->nodes.count(Parent(path))) return false;
  remote_->nodes[path].is_dir = true;
  return true;
}

bool FakeTransport::ChangeMode(std::string remote_path, int32_t mode) {
  // The mode is recorded in decimal, so octal 0644 appears in calls as "420".
  Record("ChangeMode", remote_path + " " + std::to_string(mode));
  return true;
}

std::string FakeTransport::GetRemoteHash(std::string remote_path, std::string command) {
  (void)command;
  Record("GetRemoteHash", remote_path);
  std::lock_guard<std::mutex> lock(remote_->mutex);
  auto it = remote_->nodes.find(Absolute(remote_path));
  if (it == remote_->nodes.end() || it->second.is_dir) return {};
  // The hash is MD5 in upper-case hex whatever command was asked for, with a reply code in front
  // as in a server's answer.
  return "213 " + Md5Hex(it->second.content);
}

// Each call makes a new transport on the same shared remote, so files, scripted failures and
// recorded calls carry over from one connection to the next. The number passed in is ignored.
std::function<std::unique_ptr<TBaseTransport>(int32_t)> FakeTransportFactory(std::shared_ptr<FakeRemote> remote) {
  return [remote](int32_t) -> std::unique_ptr<TBaseTransport> { return std::make_unique<FakeTransport>(remote); };
}

}  // namespace testsupport
