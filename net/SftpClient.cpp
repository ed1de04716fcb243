#include "net/SftpClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

#include "net/SshSession.h"
#include "platform/WriteBehind.h"

namespace net {
namespace {

const char* StatusText(int status) {
  switch (status) {
    case sftp_status::kOk: return "Success";
    case sftp_status::kEof: return "End of file";
    case sftp_status::kNoSuchFile: return "No such file";
    case sftp_status::kPermissionDenied: return "Permission denied";
    case sftp_status::kFailure: return "Failure";
    case sftp_status::kBadMessage: return "Bad message";
    case sftp_status::kNoConnection: return "No connection";
    case sftp_status::kConnectionLost: return "Connection lost";
    case sftp_status::kOpUnsupported: return "Operation unsupported";
    case sftp_status::kAborted: return "Transfer aborted";
    default: return "Error";
  }
}

// Writing raw SFTP packets: libssh 0.10 has no asynchronous write, and sftp_write waits for each
// reply, which limits an upload to one block per round trip. The upload pipeline and the
// check-file request therefore build their packets here and read their replies themselves,
// while libssh's own functions are idle (no request of libssh's is outstanding then).
class Packet {
 public:
  explicit Packet(uint8_t type) { data_.resize(4); Byte(type); }
  void Byte(uint8_t v) { data_.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) data_.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  void U64(uint64_t v) { U32(static_cast<uint32_t>(v >> 32)); U32(static_cast<uint32_t>(v)); }
  void String(const void* bytes, size_t size) {
    U32(static_cast<uint32_t>(size));
    data_.append(static_cast<const char*>(bytes), size);
  }
  void String(const std::string& s) { String(s.data(), s.size()); }
  // Fills in the length prefix and returns the whole packet.
  const std::string& Finish() {
    uint32_t len = static_cast<uint32_t>(data_.size() - 4);
    for (int i = 0; i < 4; ++i) data_[i] = static_cast<char>((len >> (24 - 8 * i)) & 0xff);
    return data_;
  }

 private:
  std::string data_;
};

class Reader {
 public:
  explicit Reader(const std::string& data) : data_(data) {}
  bool U8(uint8_t& v) {
    if (pos_ + 1 > data_.size()) return false;
    v = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool U32(uint32_t& v) {
    if (pos_ + 4 > data_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool String(std::string& s) {
    uint32_t len;
    if (!U32(len) || pos_ + len > data_.size()) return false;
    s = data_.substr(pos_, len);
    pos_ += len;
    return true;
  }
  std::string Rest() const { return data_.substr(pos_); }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

bool ChannelWriteAll(ssh_channel channel, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    int n = ssh_channel_write(channel, bytes.data() + done, static_cast<uint32_t>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads SFTP packets from the channel through a large buffer. libssh opens its receive window as
// far as a read asks for (and otherwise only to 1.28 MB), so large reads keep a full pipeline of
// replies flowing on links with a long round trip.
class PacketReader {
 public:
  explicit PacketReader(ssh_channel channel, size_t capacity = 8 * 1024 * 1024)
      : channel_(channel), capacity_(capacity), data_(capacity) {}
  // The next packet: its type and the payload after the type byte. False when the channel failed
  // or the stream is not SFTP any more.
  bool Next(uint8_t& type, std::string& payload) {
    while (true) {
      const size_t have = end_ - begin_;
      if (have >= 4) {
        const unsigned char* h = reinterpret_cast<const unsigned char*>(data_.data() + begin_);
        const uint32_t len = (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | h[3];
        if (len < 1 || len > kMaxPacket) return false;
        if (have >= 4 + size_t{len}) {
          type = h[4];
          payload.assign(data_.data() + begin_ + 5, len - 1);
          begin_ += 4 + size_t{len};
          return true;
        }
      }
      if (begin_ > 0 && (end_ > capacity_ / 2 || begin_ == end_)) {
        std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      const int n = ssh_channel_read(channel_, data_.data() + end_, static_cast<uint32_t>(capacity_ - end_), 0);
      if (n <= 0) return false;  // error, time-out or end of channel
      end_ += static_cast<size_t>(n);
    }
  }
  // True when nothing beyond the packets returned was read: libssh's own reading may go on.
  bool drained() const { return begin_ == end_; }

 private:
  static constexpr uint32_t kMaxPacket = 1024 * 1024;
  ssh_channel channel_;
  size_t capacity_;
  std::vector<char> data_;
  size_t begin_ = 0, end_ = 0;
};

struct LocalFile {
  int fd = -1;
  ~LocalFile() { if (fd >= 0) close(fd); }
};

struct RemoteFile {
  sftp_file file = nullptr;
  ~RemoteFile() { if (file) sftp_close(file); }
  // Closes and reports whether the server confirmed it (a full disk may show only here).
  bool Close() {
    sftp_file f = file;
    file = nullptr;
    return f == nullptr || sftp_close(f) == SSH_NO_ERROR;
  }
  // Frees the handle without a word to the server, when the SFTP stream can no longer be used
  // (sftp_close would send CLOSE and wait for its answer).
  void Discard() {
    if (file == nullptr) return;
    ssh_string_free(file->handle);
    free(file->name);
    free(file);
    file = nullptr;
  }
};

bool PWriteAll(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

SftpEntry EntryFrom(sftp_attributes a) {
  SftpEntry e;
  e.name = a->name ? a->name : "";
  switch (a->type) {
    case SSH_FILEXFER_TYPE_REGULAR: e.type = SftpFileType::File; break;
    case SSH_FILEXFER_TYPE_DIRECTORY: e.type = SftpFileType::Directory; break;
    case SSH_FILEXFER_TYPE_SYMLINK: e.type = SftpFileType::Symlink; break;
    case SSH_FILEXFER_TYPE_SPECIAL: e.type = SftpFileType::Special; break;
    default: e.type = SftpFileType::Unknown; break;
  }
  // Version 3 carries the kind only in the mode bits; they tell devices and sockets apart.
  if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
    switch (a->permissions & S_IFMT) {
      case S_IFREG: e.type = SftpFileType::File; break;
      case S_IFDIR: e.type = SftpFileType::Directory; break;
      case S_IFLNK: e.type = SftpFileType::Symlink; break;
      case S_IFSOCK: e.type = SftpFileType::Socket; break;
      case S_IFCHR: e.type = SftpFileType::CharDevice; break;
      case S_IFBLK: e.type = SftpFileType::BlockDevice; break;
      case S_IFIFO: e.type = SftpFileType::Fifo; break;
      default: break;
    }
  }
  e.size = a->size;
  e.mtime = a->mtime64 ? static_cast<int64_t>(a->mtime64) : static_cast<int64_t>(a->mtime);
  e.permissions = a->permissions;
  return e;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

SftpClient::SftpClient(SshSession& ssh) : ssh_(ssh) {}

SftpClient::~SftpClient() { Close(); }

// Every operation that waits for the server runs under a SshSession::Watch: a server that stops
// answering is cut off after the session's time-out instead of being waited for without end.
bool SftpClient::Open() {
  SshSession::Watch watch(ssh_);
  Close();
  last_status_ = sftp_status::kOk;
  last_error_.clear();
  if (!ssh_.IsConnected()) return Fail(sftp_status::kNoConnection, "SFTP");
  sftp_ = sftp_new(ssh_.handle());
  if (sftp_ == nullptr) return FailFromSession("SFTP subsystem");
  if (sftp_init(sftp_) != SSH_OK) {
    FailFromSession("SFTP subsystem");
    sftp_free(sftp_);
    sftp_ = nullptr;
    return false;
  }
  return true;
}

void SftpClient::Close() {
  SshSession::Watch watch(ssh_);
  if (sftp_) sftp_free(sftp_);
  sftp_ = nullptr;
}

int SftpClient::ServerVersion() const { return sftp_ ? sftp_server_version(sftp_) : 0; }

void SftpClient::SetPipeline(int requests, uint32_t block_size) {
  pipeline_ = requests < 1 ? 1 : requests;
  // OpenSSH's server refuses messages above 256 KiB; stay well below.
  block_ = block_size < 1024 ? 1024 : (block_size > 128 * 1024 ? 128 * 1024 : block_size);
}

bool SftpClient::Fail(int status, const std::string& what) {
  last_status_ = status;
  last_error_ = what + ": " + StatusText(status);
  return false;
}

std::string SftpClient::SessionReason() const {
  if (ssh_.stalled()) return "the server stopped answering; the connection was cut after the time-out";
  return ssh_.handle() ? ssh_get_error(ssh_.handle()) : "";
}

bool SftpClient::FailFromSession(const std::string& what) {
  if (!ssh_.IsConnected()) {
    last_status_ = sftp_status::kConnectionLost;
    const std::string reason = SessionReason();
    last_error_ = what + ": " + StatusText(last_status_) + (reason.empty() ? "" : " (" + reason + ")");
    return false;
  }
  int status = sftp_ ? sftp_get_error(sftp_) : sftp_status::kFailure;
  if (status == sftp_status::kOk) {
    // libssh reports transport trouble (time-outs and the like) only on the session.
    status = sftp_status::kConnectionLost;
    const std::string reason = SessionReason();
    last_status_ = status;
    last_error_ = what + ": " + (reason.empty() ? StatusText(status) : reason);
    return false;
  }
  return Fail(status, what);
}

std::optional<std::string> SftpClient::RealPath(const std::string& path) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, path), std::nullopt;
  char* real = sftp_canonicalize_path(sftp_, path.empty() ? "." : path.c_str());
  if (real == nullptr) return FailFromSession(path), std::nullopt;
  std::string out = real;
  ssh_string_free_char(real);
  return out;
}

bool SftpClient::IsDirectory(const std::string& path) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, path);
  sftp_dir dir = sftp_opendir(sftp_, path.empty() ? "." : path.c_str());
  if (dir == nullptr) return FailFromSession(path);
  sftp_closedir(dir);
  return true;
}

bool SftpClient::List(const std::string& path, std::vector<SftpEntry>& entries) {
  SshSession::Watch watch(ssh_);
  entries.clear();
  if (!sftp_) return Fail(sftp_status::kNoConnection, path);
  sftp_dir dir = sftp_opendir(sftp_, path.c_str());
  if (dir == nullptr) return FailFromSession(path);
  size_t held = 0;  // what the listing holds, counted as kMaxListingBytes counts it
  bool too_large = false;
  while (sftp_attributes a = sftp_readdir(sftp_, dir)) {
    entries.push_back(EntryFrom(a));
    sftp_attributes_free(a);
    held += entries.back().name.size() + sizeof(SftpEntry);
    if (held > listing_limit_) {
      too_large = true;
      break;
    }
    if (Aborted()) break;
  }
  bool complete = sftp_dir_eof(dir);
  sftp_closedir(dir);
  if (too_large) {
    entries.clear();
    last_status_ = sftp_status::kFailure;
    last_error_ = path + ": the listing is too large (over " + LimitText(listing_limit_) + "); it is not used";
    return false;
  }
  if (!complete) {
    entries.clear();
    if (Aborted()) return Fail(sftp_status::kAborted, path);
    return FailFromSession(path);
  }
  for (SftpEntry& e : entries) {
    if (e.type != SftpFileType::Symlink) continue;
    if (sftp_attributes target = sftp_stat(sftp_, JoinPath(path, e.name).c_str())) {
      e.link_to_directory = target->type == SSH_FILEXFER_TYPE_DIRECTORY;
      sftp_attributes_free(target);
    } else if (!ssh_.IsConnected()) {
      entries.clear();
      return FailFromSession(path);
    }
  }
  return true;
}

std::optional<SftpEntry> SftpClient::Stat(const std::string& path) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, path), std::nullopt;
  sftp_attributes a = sftp_stat(sftp_, path.c_str());
  if (a == nullptr) return FailFromSession(path), std::nullopt;
  SftpEntry e = EntryFrom(a);
  sftp_attributes_free(a);
  return e;
}

bool SftpClient::MakeDirectory(const std::string& path, uint32_t mode) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, path);
  return sftp_mkdir(sftp_, path.c_str(), mode) == SSH_OK || FailFromSession(path);
}

bool SftpClient::RemoveDirectory(const std::string& path) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, path);
  return sftp_rmdir(sftp_, path.c_str()) == SSH_OK || FailFromSession(path);
}

bool SftpClient::RemoveFile(const std::string& path) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, path);
  return sftp_unlink(sftp_, path.c_str()) == SSH_OK || FailFromSession(path);
}

bool SftpClient::Rename(const std::string& from, const std::string& to) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, from);
  return sftp_rename(sftp_, from.c_str(), to.c_str()) == SSH_OK || FailFromSession(from);
}

bool SftpClient::Chmod(const std::string& path, uint32_t mode) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, path);
  return sftp_chmod(sftp_, path.c_str(), mode) == SSH_OK || FailFromSession(path);
}

bool SftpClient::Download(const std::string& remote, const std::string& local, bool resume,
                          const Progress& progress) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, remote);
  RemoteFile in;
  in.file = sftp_open(sftp_, remote.c_str(), O_RDONLY, 0);
  if (in.file == nullptr) return FailFromSession(remote);
  sftp_attributes attrs = sftp_fstat(in.file);
  if (attrs == nullptr) return FailFromSession(remote);
  const uint64_t remote_size = attrs->size;
  sftp_attributes_free(attrs);

  uint64_t start = 0;
  struct stat st {};
  if (resume && ::stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= remote_size)
    start = static_cast<uint64_t>(st.st_size);  // a longer local file is not a prefix: start over
  LocalFile out;
  out.fd = open(local.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (start == 0 ? O_TRUNC : 0), 0644);
  if (out.fd < 0) {
    last_status_ = sftp_status::kLocalFile;
    last_error_ = "Cannot write " + local + ": " + std::strerror(errno);
    return false;
  }
  platform::WriteBehind write_behind(out.fd, static_cast<int64_t>(start));

  // The pipeline: up to pipeline_ READ requests in flight, answered in any order, each written
  // where it belongs in the local file.
  ssh_channel channel = sftp_->channel;
  const std::string handle(static_cast<const char*>(ssh_string_data(in.file->handle)),
                           ssh_string_len(in.file->handle));
  struct Request {
    uint64_t offset;
    uint32_t size;
  };
  std::unordered_map<uint32_t, Request> in_flight;
  PacketReader reader(channel);
  const uint64_t total = remote_size - start;
  uint64_t next = start;
  uint64_t done = 0;
  int status = sftp_status::kOk;
  std::string message;
  bool broken = false, stop = false, aborted = false, end_seen = false;
  auto request = [&](uint64_t offset, uint32_t size) {
    Packet p(SSH_FXP_READ);
    const uint32_t id = ++sftp_->id_counter;
    p.U32(id);
    p.String(handle);
    p.U64(offset);
    p.U32(size);
    if (!ChannelWriteAll(channel, p.Finish())) return false;
    in_flight[id] = {offset, size};
    return true;
  };
  std::string payload;
  while (!broken) {
    while (!stop && !end_seen && in_flight.size() < static_cast<size_t>(pipeline_) && next < remote_size) {
      const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(block_, remote_size - next));
      if (!request(next, size)) { broken = true; break; }
      next += size;
    }
    if (broken || in_flight.empty()) break;
    uint8_t type = 0;
    if (!reader.Next(type, payload)) { broken = true; break; }
    Reader r(payload);
    uint32_t id = 0;
    auto it = r.U32(id) ? in_flight.find(id) : in_flight.end();
    if (it == in_flight.end()) { broken = true; break; }  // out of step with the server
    const Request req = it->second;
    in_flight.erase(it);
    if (type == SSH_FXP_STATUS) {
      uint32_t code = sftp_status::kFailure;
      r.U32(code);
      if (code == sftp_status::kEof) {
        end_seen = true;  // the file shrank since its size was read
      } else if (status == sftp_status::kOk) {
        status = static_cast<int>(code);
        r.String(message);
        stop = true;
      }
      continue;
    }
    uint32_t n = 0;
    if (type != SSH_FXP_DATA || !r.U32(n) || n > req.size || n > payload.size() - 8) { broken = true; break; }
    if (stop) continue;  // only collecting what is still on its way
    if (!PWriteAll(out.fd, payload.data() + 8, n, static_cast<off_t>(req.offset))) {
      status = sftp_status::kLocalFile;
      message = "Cannot write " + local + ": " + std::strerror(errno);
      stop = true;
      continue;
    }
    done += n;
    write_behind.Wrote(n);
    // A short answer: ask again for the rest of that block.
    if (n < req.size && !request(req.offset + n, req.size - n)) { broken = true; break; }
    if (Aborted() || (progress && !progress(start, done, total))) aborted = stop = true;
  }
  if (broken || !reader.drained()) {
    in.Discard();
    Close();  // out of step with the server: this SFTP session cannot be used any more
    last_status_ = sftp_status::kConnectionLost;
    const std::string reason = SessionReason();
    last_error_ = remote + ": " + StatusText(last_status_) + (reason.empty() ? "" : " (" + reason + ")");
    return false;
  }
  if (status != sftp_status::kOk) {
    last_status_ = status;
    last_error_ = status == sftp_status::kLocalFile ? message
                                                    : remote + ": " + (message.empty() ? StatusText(status) : message);
    return false;
  }
  if (aborted) return Fail(sftp_status::kAborted, remote);
  // The file may have grown since its size was read: take the rest one block at a time.
  if (!end_seen) {
    std::vector<char> buffer(block_);
    if (sftp_seek64(in.file, next) != 0) return FailFromSession(remote);
    while (true) {
      ssize_t n = sftp_read(in.file, buffer.data(), buffer.size());
      if (n < 0) return FailFromSession(remote);
      if (n == 0) break;
      if (!PWriteAll(out.fd, buffer.data(), static_cast<size_t>(n), static_cast<off_t>(next))) {
        last_status_ = sftp_status::kLocalFile;
        last_error_ = "Cannot write " + local + ": " + std::strerror(errno);
        return false;
      }
      next += static_cast<uint64_t>(n);
      done += static_cast<uint64_t>(n);
      if (Aborted() || (progress && !progress(start, done, total))) return Fail(sftp_status::kAborted, remote);
    }
  } else if (ftruncate(out.fd, static_cast<off_t>(start + done)) != 0) {
    last_status_ = sftp_status::kLocalFile;
    last_error_ = "Cannot write " + local + ": " + std::strerror(errno);
    return false;
  }
  if (fsync(out.fd) != 0 || close(out.fd) != 0) {
    out.fd = -1;
    last_status_ = sftp_status::kLocalFile;
    last_error_ = "Cannot write " + local + ": " + std::strerror(errno);
    return false;
  }
  out.fd = -1;
  in.Close();
  return true;
}

bool SftpClient::Upload(const std::string& local, const std::string& remote, int64_t offset,
                        const Progress& progress) {
  SshSession::Watch watch(ssh_);
  upload_end_ = -1;
  if (!sftp_) return Fail(sftp_status::kNoConnection, remote);
  LocalFile in;
  in.fd = open(local.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in.fd < 0 || fstat(in.fd, &st) != 0) {
    last_status_ = sftp_status::kLocalFile;
    last_error_ = "Cannot read " + local + ": " + std::strerror(errno);
    return false;
  }
  const uint64_t local_size = static_cast<uint64_t>(st.st_size);
  uint64_t start = 0;
  if (offset < 0) {
    sftp_attributes a = sftp_stat(sftp_, remote.c_str());
    if (a != nullptr) {
      // A remote file longer than ours is not a prefix of it: replace it instead.
      if (a->size <= local_size) start = a->size;
      sftp_attributes_free(a);
    } else if (!ssh_.IsConnected()) {
      return FailFromSession(remote);
    }
  } else {
    start = std::min<uint64_t>(static_cast<uint64_t>(offset), local_size);
  }
  RemoteFile out;
  out.file = sftp_open(sftp_, remote.c_str(), O_WRONLY | O_CREAT | (start == 0 ? O_TRUNC : 0), 0644);
  if (out.file == nullptr) return FailFromSession(remote);
  upload_end_ = static_cast<int64_t>(start);

  ssh_channel channel = sftp_->channel;
  const std::string handle(static_cast<const char*>(ssh_string_data(out.file->handle)),
                           ssh_string_len(out.file->handle));
  std::unordered_map<uint32_t, uint32_t> in_flight;  // request id -> bytes it carries
  PacketReader reader(channel);
  std::vector<char> buffer(block_);
  const uint64_t total = local_size - start;
  uint64_t next = start;
  uint64_t done = 0;
  int status = sftp_status::kOk;
  std::string server_message;
  bool broken = false;   // the session itself failed: nothing more to read from it
  bool stop = false;     // no more requests: failure or abort; replies still get collected
  bool aborted = false;
  while (true) {
    while (!stop && in_flight.size() < static_cast<size_t>(pipeline_) && next < local_size) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(block_, local_size - next));
      ssize_t got = pread(in.fd, buffer.data(), want, static_cast<off_t>(next));
      if (got <= 0) {
        status = sftp_status::kLocalFile;
        server_message = "Cannot read " + local + ": " + (got < 0 ? std::strerror(errno) : "file shrank");
        stop = true;
        break;
      }
      Packet p(SSH_FXP_WRITE);
      const uint32_t id = ++sftp_->id_counter;
      p.U32(id);
      p.String(handle);
      p.U64(next);
      p.String(buffer.data(), static_cast<size_t>(got));
      // Counted before the write: a write that breaks half-way may still have arrived.
      upload_end_ = static_cast<int64_t>(next) + got;
      if (!ChannelWriteAll(channel, p.Finish())) { broken = true; break; }
      in_flight[id] = static_cast<uint32_t>(got);
      next += static_cast<uint64_t>(got);
    }
    if (broken || in_flight.empty()) break;
    uint8_t type = 0;
    std::string payload;
    if (!reader.Next(type, payload)) { broken = true; break; }
    Reader r(payload);
    uint32_t id = 0, code = 0;
    if (type != SSH_FXP_STATUS || !r.U32(id) || !r.U32(code) || !in_flight.count(id)) {
      broken = true;  // not an answer to our writes: the stream is out of step
      break;
    }
    if (code != sftp_status::kOk) {
      if (status == sftp_status::kOk) {
        status = static_cast<int>(code);
        r.String(server_message);
      }
      stop = true;
    } else {
      done += in_flight[id];
    }
    in_flight.erase(id);
    if (!stop && (Aborted() || (progress && !progress(start, done, total)))) {
      aborted = true;
      stop = true;
    }
  }
  if (broken || !reader.drained()) {
    out.Discard();
    last_status_ = sftp_status::kConnectionLost;
    const std::string reason = SessionReason();
    last_error_ = remote + ": " + StatusText(last_status_) + (reason.empty() ? "" : " (" + reason + ")");
    Close();  // out of step with the server: this SFTP session cannot be used any more
    return false;
  }
  if (status != sftp_status::kOk) {
    out.Close();
    last_status_ = status;
    last_error_ = remote + ": " + (server_message.empty() ? StatusText(status) : server_message);
    return false;
  }
  if (aborted) {
    out.Close();
    return Fail(sftp_status::kAborted, remote);
  }
  if (!out.Close()) return FailFromSession(remote);
  return true;
}

std::optional<std::string> SftpClient::CheckFileMd5(const std::string& path) {
  SshSession::Watch watch(ssh_);
  if (!sftp_) return Fail(sftp_status::kNoConnection, path), std::nullopt;
  Packet p(SSH_FXP_EXTENDED);
  const uint32_t id = ++sftp_->id_counter;
  p.U32(id);
  p.String(std::string("check-file-name"));
  p.String(path);
  p.String(std::string("md5"));
  p.U64(0);  // from the start
  p.U64(0);  // to the end
  p.U32(0);  // one hash for the whole file
  uint8_t type = 0;
  std::string payload;
  PacketReader reader(sftp_->channel, 64 * 1024);
  if (!ChannelWriteAll(sftp_->channel, p.Finish()) || !reader.Next(type, payload) || !reader.drained()) {
    last_status_ = sftp_status::kConnectionLost;
    last_error_ = path + ": " + StatusText(last_status_);
    Close();
    return std::nullopt;
  }
  Reader r(payload);
  uint32_t reply_id = 0;
  if (!r.U32(reply_id) || reply_id != id) {
    Close();
    return Fail(sftp_status::kBadMessage, path), std::nullopt;
  }
  if (type == SSH_FXP_STATUS) {
    uint32_t code = sftp_status::kFailure;
    std::string message;
    r.U32(code);
    r.String(message);
    last_status_ = static_cast<int>(code);
    last_error_ = path + ": " + (message.empty() ? StatusText(last_status_) : message);
    return std::nullopt;
  }
  std::string algorithm;
  if (type != SSH_FXP_EXTENDED_REPLY || !r.String(algorithm) || algorithm != "md5")
    return Fail(sftp_status::kBadMessage, path), std::nullopt;
  const std::string hash = r.Rest();
  if (hash.size() < 16) return std::string();
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    hex += digits[static_cast<uint8_t>(hash[i]) >> 4];
    hex += digits[static_cast<uint8_t>(hash[i]) & 15];
  }
  return hex;
}

}  // namespace net
