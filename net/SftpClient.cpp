#include "net/SftpClient.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "net/SshSession.h"
#include "platform/BackgroundFileWriter.h"
#include "platform/LocalPath.h"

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
  explicit Packet(uint8_t type) {
    data_.resize(4);
    Byte(type);
  }
  void Byte(uint8_t v) { data_.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) data_.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v >> 32));
    U32(static_cast<uint32_t>(v));
  }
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

// An SSH_FXP_WRITE request's header goes straight before its data in the upload's buffer, so that
// the file's bytes are read into the place they are sent from.
size_t WriteHeaderSize(const std::string& handle) { return 4 + 1 + 4 + 4 + handle.size() + 8 + 4; }

char* PutU32(char* at, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<char>((v >> shift) & 0xff);
  return at;
}

// Writes, at `at`, the header of a request to write the `size` bytes that follow it at `offset`
// of the open file `handle`.
void PutWriteHeader(char* at, uint32_t id, const std::string& handle, uint64_t offset, uint32_t size) {
  at = PutU32(at, static_cast<uint32_t>(WriteHeaderSize(handle) - 4 + size));
  *at++ = static_cast<char>(SSH_FXP_WRITE);
  at = PutU32(at, id);
  at = PutU32(at, static_cast<uint32_t>(handle.size()));
  at = std::copy(handle.begin(), handle.end(), at);
  at = PutU32(at, static_cast<uint32_t>(offset >> 32));
  at = PutU32(at, static_cast<uint32_t>(offset));
  PutU32(at, size);
}

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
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
  // Where the next field starts: the bytes of a DATA answer follow its length.
  const char* Here() const { return data_.data() + pos_; }
  size_t Left() const { return data_.size() - pos_; }
  std::string Rest() const { return std::string(data_.substr(pos_)); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

bool ChannelWriteAll(ssh_channel channel, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    int n = ssh_channel_write(channel, bytes + done, static_cast<uint32_t>(size - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ChannelWriteAll(ssh_channel channel, const std::string& bytes) {
  return ChannelWriteAll(channel, bytes.data(), bytes.size());
}

// Reads SFTP packets from the channel through a large buffer (the client's, kept for all its
// transfers). libssh opens its receive window as far as a read asks for (and otherwise only to
// 1.28 MB), so large reads keep a full pipeline of replies flowing on links with a long round trip.
class PacketReader {
 public:
  PacketReader(ssh_channel channel, char* buffer, size_t capacity)
      : channel_(channel), capacity_(capacity), data_(buffer) {}
  // The next packet: its type and the payload after the type byte, valid until the next call
  // (it points into the buffer: a download's data is not copied on its way to the file). False
  // when the channel failed or the stream is not SFTP any more.
  bool Next(uint8_t& type, std::string_view& payload) {
    while (true) {
      const size_t have = end_ - begin_;
      if (have >= 4) {
        const unsigned char* h = reinterpret_cast<const unsigned char*>(data_ + begin_);
        const uint32_t len = (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | h[3];
        if (len < 1 || len > kMaxPacket) return false;
        if (have >= 4 + size_t{len}) {
          type = h[4];
          payload = std::string_view(data_ + begin_ + 5, len - 1);
          begin_ += 4 + size_t{len};
          return true;
        }
      }
      if (begin_ > 0 && (end_ > capacity_ / 2 || begin_ == end_)) {
        std::memmove(data_, data_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      const int n = ssh_channel_read(channel_, data_ + end_, static_cast<uint32_t>(capacity_ - end_), 0);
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
  char* data_;
  size_t begin_ = 0, end_ = 0;
};

struct LocalFile {
  int fd = -1;
  ~LocalFile() {
    if (fd >= 0) close(fd);
  }
};

struct RemoteFile {
  sftp_file file = nullptr;
  ~RemoteFile() {
    if (file) sftp_close(file);
  }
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

// Whether the connection's round trip, as the kernel measures it, is a local network's (under a
// millisecond). Not for a connection that is no TCP socket of ours (a proxy command's pipe).
bool ShortRoundTrip(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  return socket >= 0 && ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_rtt > 0 &&
         info.tcpi_rtt < 1000;
}

}  // namespace

SftpClient::SftpClient(SshSession& ssh) : ssh_(ssh) {}

SftpClient::~SftpClient() { Close(); }

// Every operation that waits for the server runs under a SshSession::Watch: a server that stops
// answering is cut off after the session's time-out instead of being waited for without end.
void SftpClient::Open() {
  SshSession::Watch watch(ssh_);
  Close();
  if (!ssh_.IsConnected()) Fail(sftp_status::kNoConnection, "SFTP");
  sftp_ = sftp_new(ssh_.handle());
  if (sftp_ == nullptr) FailFromSession("SFTP subsystem");
  if (sftp_init(sftp_) != SSH_OK) {
    const SftpError error = SessionError("SFTP subsystem");
    sftp_free(sftp_);
    sftp_ = nullptr;
    throw error;
  }
}

void SftpClient::Close() {
  SshSession::Watch watch(ssh_);
  if (sftp_) sftp_free(sftp_);
  sftp_ = nullptr;
}

int SftpClient::ServerVersion() const { return sftp_ ? sftp_server_version(sftp_) : 0; }

char* SftpClient::PacketBuffer() {
  // Uninitialised on purpose: only the pages a transfer reads into are ever touched.
  if (!packet_buffer_) packet_buffer_.reset(new char[kPacketBufferSize]);
  return packet_buffer_.get();
}

void SftpClient::SetPipeline(int requests, uint32_t block_size) {
  pipeline_ = requests < 1 ? 1 : requests;
  // OpenSSH's server refuses messages above 256 KiB; stay well below.
  block_ = block_size < 1024 ? 1024 : (block_size > 128 * 1024 ? 128 * 1024 : block_size);
}

void SftpClient::Fail(int status, const std::string& what) {
  throw SftpError(status, what + ": " + StatusText(status));
}

void SftpClient::FailLocal(const std::string& text) { throw SftpError(sftp_status::kLocalFile, text); }

void SftpClient::FailWrite(const std::string& local, int error) {
  throw SftpError(sftp_status::kLocalFile, "Cannot write " + local + ": " + platform::LocalErrorText(error), error);
}

void SftpClient::FailFromSession(const std::string& what) { throw SessionError(what); }

void SftpClient::RequireSession(const std::string& what) const {
  if (!sftp_) throw SftpError(sftp_status::kNoConnection, what + ": " + StatusText(sftp_status::kNoConnection));
}

SftpError SftpClient::ConnectionLost(const std::string& what) const {
  const std::string reason = SessionReason();
  return SftpError(sftp_status::kConnectionLost, what + ": " + StatusText(sftp_status::kConnectionLost) +
                                                     (reason.empty() ? "" : " (" + reason + ")"));
}

std::string SftpClient::SessionReason() const {
  if (ssh_.stalled()) return "the server stopped answering; the connection was cut after the time-out";
  return ssh_.handle() ? SshErrorText(ssh_.handle()) : "";
}

SftpError SftpClient::SessionError(const std::string& what) const {
  if (!ssh_.IsConnected()) return ConnectionLost(what);
  const int status = sftp_ ? sftp_get_error(sftp_) : sftp_status::kFailure;
  if (status == sftp_status::kOk) {
    // libssh reports transport trouble (time-outs and the like) only on the session.
    const std::string reason = SessionReason();
    return SftpError(sftp_status::kConnectionLost,
                     what + ": " + (reason.empty() ? StatusText(sftp_status::kConnectionLost) : reason));
  }
  return SftpError(status, what + ": " + StatusText(status));
}

std::string SftpClient::RealPath(const std::string& path) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  char* real = sftp_canonicalize_path(sftp_, path.empty() ? "." : path.c_str());
  if (real == nullptr) FailFromSession(path);
  std::string out = real;
  ssh_string_free_char(real);
  return out;
}

void SftpClient::OpenDirectory(const std::string& path) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  sftp_dir dir = sftp_opendir(sftp_, path.empty() ? "." : path.c_str());
  if (dir == nullptr) FailFromSession(path);
  sftp_closedir(dir);
}

void SftpClient::List(const std::string& path, const std::function<void(SftpEntry&& entry)>& on_entry) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  sftp_dir dir = sftp_opendir(sftp_, path.c_str());
  if (dir == nullptr) FailFromSession(path);
  size_t held = 0;  // what the listing holds, counted as kMaxListingBytes counts it
  bool too_large = false;
  try {
    while (sftp_attributes a = sftp_readdir(sftp_, dir)) {
      SftpEntry entry = EntryFrom(a);
      sftp_attributes_free(a);
      held += entry.name.size() + sizeof(SftpEntry);
      if (held > listing_limit_) {
        too_large = true;
        break;
      }
      on_entry(std::move(entry));
      if (Aborted()) break;
    }
  } catch (...) {
    sftp_closedir(dir);
    throw;
  }
  bool complete = sftp_dir_eof(dir);
  sftp_closedir(dir);
  if (too_large) {
    throw SftpError(sftp_status::kFailure,
                    path + ": the listing is too large (over " + LimitText(listing_limit_) + "); it is not used");
  }
  if (!complete) {
    if (Aborted()) Fail(sftp_status::kAborted, path);
    FailFromSession(path);
  }
}

std::vector<SftpEntry> SftpClient::List(const std::string& path) {
  std::vector<SftpEntry> entries;
  List(path, [&](SftpEntry&& entry) { entries.push_back(std::move(entry)); });
  for (SftpEntry& e : entries) {
    if (e.type != SftpFileType::Symlink) continue;
    if (sftp_attributes target = sftp_stat(sftp_, JoinPath(path, e.name).c_str())) {
      e.link_to_directory = target->type == SSH_FILEXFER_TYPE_DIRECTORY;
      sftp_attributes_free(target);
    } else if (!ssh_.IsConnected()) {
      FailFromSession(path);
    }
  }
  return entries;
}

SftpEntry SftpClient::Stat(const std::string& path) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  sftp_attributes a = sftp_stat(sftp_, path.c_str());
  if (a == nullptr) FailFromSession(path);
  SftpEntry e = EntryFrom(a);
  sftp_attributes_free(a);
  return e;
}

void SftpClient::MakeDirectory(const std::string& path, uint32_t mode) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  if (sftp_mkdir(sftp_, path.c_str(), mode) != SSH_OK) FailFromSession(path);
}

void SftpClient::RemoveDirectory(const std::string& path) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  if (sftp_rmdir(sftp_, path.c_str()) != SSH_OK) FailFromSession(path);
}

void SftpClient::RemoveFile(const std::string& path) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  if (sftp_unlink(sftp_, path.c_str()) != SSH_OK) FailFromSession(path);
}

void SftpClient::Rename(const std::string& from, const std::string& to) {
  SshSession::Watch watch(ssh_);
  RequireSession(from);
  if (sftp_rename(sftp_, from.c_str(), to.c_str()) != SSH_OK) FailFromSession(from);
}

void SftpClient::OpenForWriting(const std::string& path) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  sftp_file file = sftp_open(sftp_, path.c_str(), O_WRONLY, 0);
  if (file == nullptr) FailFromSession(path);
  if (sftp_close(file) != SSH_NO_ERROR) FailFromSession(path);
}

void SftpClient::Chmod(const std::string& path, uint32_t mode) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  if (sftp_chmod(sftp_, path.c_str(), mode) != SSH_OK) FailFromSession(path);
}

bool SftpClient::Download(const std::string& remote, const std::string& local, bool resume, const Progress& progress,
                          int64_t expected_size) {
  download_source_size_ = -1;
  download_differed_ = false;
  SshSession::Watch watch(ssh_);
  RequireSession(remote);
  RemoteFile in;
  in.file = sftp_open(sftp_, remote.c_str(), O_RDONLY, 0);
  if (in.file == nullptr) FailFromSession(remote);
  // Where the requests go without waiting for evidence: the caller's size saves asking the server
  // (one round trip per file). Either way the file's real end is the server's end-of-file answer.
  uint64_t expected_end = 0;
  if (expected_size >= 0 && !resume) {
    expected_end = static_cast<uint64_t>(expected_size);
  } else {
    sftp_attributes attrs = sftp_fstat(in.file);
    if (attrs == nullptr) FailFromSession(remote);
    expected_end = attrs->size;
    sftp_attributes_free(attrs);
    download_source_size_ = static_cast<int64_t>(expected_end);  // the size the open file had
  }

  uint64_t start = 0;
  // A continuation asks again for the bytes just before the local file's end (`expected`, from
  // `first` on): they must arrive equal to the local ones, else the server's file is another one
  // (replaced by a longer file since) and nothing is written.
  std::string expected;
  struct stat st {};
  if (resume && platform::StatDownloadTarget(local, st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The local file is continued, never replaced: a server file that is not longer (rotated or
    // replaced since it was listed) leaves it as it is.
    if (static_cast<uint64_t>(st.st_size) >= expected_end) return false;
    start = static_cast<uint64_t>(st.st_size);
    expected.resize(std::min<uint64_t>(start, kContinuationOverlap));
    if (!platform::ReadFileBytesAt(local, static_cast<int64_t>(start - expected.size()), expected))
      FailLocal("Cannot read " + local + ": " + platform::LocalErrorText(errno));
  }
  const uint64_t first = start - expected.size();
  LocalFile out;
  out.fd = platform::OpenDownloadTarget(local, static_cast<int64_t>(start));
  if (out.fd < 0) FailWrite(local, errno);
  // Written as it arrives; a thread of its own takes it on to the disk behind the reading.
  platform::BackgroundFileWriter writer(out.fd, static_cast<int64_t>(start));

  // The pipeline: up to pipeline_ READ requests in flight, answered in any order, each written
  // where it belongs in the local file. Requests cover the expected size and one block beyond it,
  // whose end-of-file answer confirms the end; data there (the file grew) keeps requests going
  // until the server says end of file. Freed places are filled a batch at a time, the batch in
  // one message: one send for several requests.
  ssh_channel channel = sftp_->channel;
  const std::string handle(static_cast<const char*>(ssh_string_data(in.file->handle)), ssh_string_len(in.file->handle));
  struct Request {
    uint64_t offset;
    uint32_t size;
  };
  std::unordered_map<uint32_t, Request> in_flight;
  PacketReader reader(channel, PacketBuffer(), kPacketBufferSize);
  const size_t pipeline = static_cast<size_t>(pipeline_);
  const size_t batch = std::max<size_t>(1, pipeline / 4);
  const uint64_t total = expected_end > first ? expected_end - first : 0;
  uint64_t next = first;
  uint64_t done = 0;
  int status = sftp_status::kOk;
  std::string message;
  int write_error = 0;  // the local file could not be written: the error
  bool broken = false, stop = false, aborted = false, end_seen = false, open_ended = false;
  std::string outgoing;  // requests not sent yet
  auto request = [&](uint64_t offset, uint32_t size) {
    Packet p(SSH_FXP_READ);
    const uint32_t id = ++sftp_->id_counter;
    p.U32(id);
    p.String(handle);
    p.U64(offset);
    p.U32(size);
    outgoing += p.Finish();
    in_flight[id] = {offset, size};
  };
  auto send = [&] {
    const bool sent = outgoing.empty() || ChannelWriteAll(channel, outgoing);
    outgoing.clear();
    return sent;
  };
  std::string_view payload;
  while (!broken) {
    if (in_flight.size() + batch <= pipeline) {
      while (!stop && !end_seen && in_flight.size() < pipeline && (open_ended || next <= expected_end)) {
        const uint32_t size =
            next < expected_end ? static_cast<uint32_t>(std::min<uint64_t>(block_, expected_end - next)) : block_;
        request(next, size);
        next += size;
      }
      if (!send()) {
        broken = true;
        break;
      }
    }
    if (in_flight.empty()) break;
    uint8_t type = 0;
    if (!reader.Next(type, payload)) {
      broken = true;
      break;
    }
    Reader r(payload);
    uint32_t id = 0;
    auto it = r.U32(id) ? in_flight.find(id) : in_flight.end();
    if (it == in_flight.end()) {
      broken = true;
      break;
    }  // out of step with the server
    const Request req = it->second;
    in_flight.erase(it);
    if (type == SSH_FXP_STATUS) {
      uint32_t code = sftp_status::kFailure;
      r.U32(code);
      if (code == sftp_status::kEof) {
        end_seen = true;
      } else if (status == sftp_status::kOk) {
        status = static_cast<int>(code);
        r.String(message);
        stop = true;
      }
      continue;
    }
    uint32_t n = 0;
    if (type != SSH_FXP_DATA || !r.U32(n) || n > req.size || n > r.Left()) {
      broken = true;
      break;
    }
    if (stop) continue;  // only collecting what is still on its way
    if (n == 0) {
      end_seen = true;  // no data and no status: nothing more to read
      continue;
    }
    const char* data = r.Here();
    uint64_t at = req.offset;
    uint32_t left = n;
    if (at < start) {
      const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(left, start - at));
      if (std::memcmp(data, expected.data() + (at - first), k) != 0) {
        download_differed_ = stop = true;
        continue;
      }
      data += k;
      at += k;
      left -= k;
    }
    if (left > 0 && !writer.Write(static_cast<int64_t>(at), data, left)) {
      status = sftp_status::kLocalFile;
      write_error = writer.error();
      stop = true;
      continue;
    }
    done += n;
    if (req.offset + n > expected_end) open_ended = true;  // the file is longer than expected
    // A short answer: ask again for the rest of that block.
    if (n < req.size) {
      request(req.offset + n, req.size - n);
      if (!send()) {
        broken = true;
        break;
      }
    }
    if (Aborted() || (progress && !progress(first, done, total))) aborted = stop = true;
  }
  if (broken || !reader.drained()) {
    in.Discard();
    const SftpError error = ConnectionLost(remote);
    Close();  // out of step with the server: this SFTP session cannot be used any more
    throw error;
  }
  if (status == sftp_status::kLocalFile) FailWrite(local, write_error);
  if (status != sftp_status::kOk)
    throw SftpError(status, remote + ": " + (message.empty() ? StatusText(status) : message));
  if (aborted) Fail(sftp_status::kAborted, remote);
  if (download_differed_) {
    // Blocks that a server answered out of order may have been written past the local end.
    const int error = writer.Finish();
    if (error != 0 || ftruncate(out.fd, static_cast<off_t>(start)) != 0) FailWrite(local, error != 0 ? error : errno);
    in.Close();
    return false;  // the local file is as it was
  }
  // The local file ends where the server's data ended: a fresh file was emptied on opening and a
  // resumed one held exactly `start` bytes.
  if (const int error = writer.Finish(); error != 0) FailWrite(local, error);
  if (close(out.fd) != 0) {
    out.fd = -1;
    FailWrite(local, errno);
  }
  out.fd = -1;
  in.Close();
  return true;
}

std::string SftpClient::ReadRemoteBytes(const std::string& remote, uint64_t offset, size_t length) {
  RemoteFile in;
  in.file = sftp_open(sftp_, remote.c_str(), O_RDONLY, 0);
  if (in.file == nullptr || sftp_seek64(in.file, offset) != 0) FailFromSession(remote);
  std::string bytes(length, '\0');
  size_t got = 0;
  while (got < length) {
    const ssize_t n = sftp_read(in.file, bytes.data() + got, length - got);
    if (n < 0) FailFromSession(remote);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

uint64_t SftpClient::UploadStart(const std::string& remote, uint64_t local_size, int64_t offset) {
  if (offset == 0) return 0;
  uint64_t remote_end = 0;
  sftp_attributes a = sftp_stat(sftp_, remote.c_str());
  if (a != nullptr) {
    remote_end = a->size;
    sftp_attributes_free(a);
  } else if (!ssh_.IsConnected()) {
    FailFromSession(remote);
  }
  // After the remote file's bytes: one longer than ours is not a prefix of it, and is replaced.
  if (offset < 0) return remote_end <= local_size ? remote_end : 0;
  // Never past the remote file's end: a file replaced by a shorter one (or gone) since the
  // caller looked would get a hole of zeros there. It is continued where it ends now.
  return std::min({static_cast<uint64_t>(offset), remote_end, local_size});
}

bool SftpClient::RemoteEndsAsLocal(const std::string& remote, const std::string& local, int local_fd, uint64_t start) {
  std::string ours(static_cast<size_t>(std::min<uint64_t>(start, kContinuationOverlap)), '\0');
  if (pread(local_fd, ours.data(), ours.size(), static_cast<off_t>(start - ours.size())) !=
      static_cast<ssize_t>(ours.size()))
    FailLocal("Cannot read " + local + ": " + std::strerror(errno));
  std::string theirs;
  try {
    theirs = ReadRemoteBytes(remote, start - ours.size(), ours.size());
  } catch (const SftpError& refused) {
    // A server that will not send them (a file one may only write) gives no proof either.
    if (refused.status() == sftp_status::kConnectionLost || !ssh_.IsConnected()) throw;
    continuation_refusal_ = refused.what();
    return false;
  }
  return theirs == ours;
}

bool SftpClient::Upload(const std::string& local, const std::string& remote, int64_t offset, const Progress& progress) {
  SshSession::Watch watch(ssh_);
  upload_end_ = -1;
  upload_source_shrank_ = false;
  upload_sent_ = {};
  continuation_refusal_.clear();
  RequireSession(remote);
  LocalFile in;
  in.fd = platform::OpenLocal(local, O_RDONLY);
  struct stat st {};
  if (in.fd < 0 || fstat(in.fd, &st) != 0) FailLocal("Cannot read " + local + ": " + platform::LocalErrorText(errno));
  const uint64_t local_size = static_cast<uint64_t>(st.st_size);
  const uint64_t start = UploadStart(remote, local_size, offset);
  if (start > 0 && !RemoteEndsAsLocal(remote, local, in.fd, start)) return false;
  RemoteFile out;
  out.file = sftp_open(sftp_, remote.c_str(), O_WRONLY | O_CREAT | (start == 0 ? O_TRUNC : 0), 0644);
  if (out.file == nullptr) FailFromSession(remote);
  upload_end_ = static_cast<int64_t>(start);
  upload_sent_.Begin(static_cast<int64_t>(start));

  ssh_channel channel = sftp_->channel;
  const std::string handle(static_cast<const char*>(ssh_string_data(out.file->handle)),
                           ssh_string_len(out.file->handle));
  std::unordered_map<uint32_t, uint32_t> in_flight;  // request id -> bytes it carries
  PacketReader reader(channel, PacketBuffer(), kPacketBufferSize);
  const uint64_t total = local_size - start;
  // Requests go out several at a time, one after another in one buffer and one write: libssh cuts
  // SSH packets of the server's largest size across their bounds (a request written alone ends in
  // a packet of a few bytes, which costs both sides as much as a full one) and flushes once.
  const size_t header = WriteHeaderSize(handle);
  const size_t pipeline = ShortRoundTrip(ssh_get_fd(ssh_.handle()))
                              ? std::min<size_t>(pipeline_, std::max<size_t>(1, kShortRoundTripBytesInFlight / block_))
                              : static_cast<size_t>(pipeline_);
  const size_t slot_data = static_cast<size_t>(std::min<uint64_t>(block_, total));
  const size_t per_write = std::min<size_t>(pipeline, kRequestsPerWrite);
  const size_t slots = static_cast<size_t>(std::min<uint64_t>(per_write, (total + block_ - 1) / block_));
  const auto batch = std::make_unique_for_overwrite<char[]>(slots * (header + slot_data));
  uint64_t next = start;
  uint64_t done = 0;
  int status = sftp_status::kOk;
  std::string server_message;
  bool broken = false;  // the session itself failed: nothing more to read from it
  bool stop = false;    // no more requests: failure or abort; replies still get collected
  bool aborted = false;
  // Waits for a whole write's worth of room in the pipeline, or for the room the file's rest needs.
  const auto room_to_send = [&] {
    const uint64_t requests_left = (local_size - next + block_ - 1) / block_;
    return pipeline - in_flight.size() >= std::min<uint64_t>(per_write, requests_left);
  };
  while (true) {
    while (!stop && next < local_size && room_to_send()) {
      char* end = batch.get();
      for (size_t n = 0; n < per_write && in_flight.size() < pipeline && next < local_size; ++n) {
        char* data = end + header;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block_, local_size - next));
        const ssize_t got = pread(in.fd, data, want, static_cast<off_t>(next));
        if (got <= 0) {
          if (got == 0) {
            upload_source_shrank_ = true;  // cut short while it goes: what was read goes
          } else {
            status = sftp_status::kLocalFile;
            server_message = "Cannot read " + local + ": " + std::strerror(errno);
          }
          stop = true;
          break;
        }
        upload_sent_.Add(data, static_cast<size_t>(got));
        const uint32_t id = ++sftp_->id_counter;
        PutWriteHeader(end, id, handle, next, static_cast<uint32_t>(got));
        end = data + got;
        in_flight[id] = static_cast<uint32_t>(got);
        next += static_cast<uint64_t>(got);
      }
      if (end == batch.get()) break;
      // Counted before the write: a write that breaks half-way may still have arrived.
      upload_end_ = static_cast<int64_t>(next);
      if (!ChannelWriteAll(channel, batch.get(), static_cast<size_t>(end - batch.get()))) {
        broken = true;
        break;
      }
    }
    if (broken || in_flight.empty()) break;
    uint8_t type = 0;
    std::string_view payload;
    if (!reader.Next(type, payload)) {
      broken = true;
      break;
    }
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
    const SftpError error = ConnectionLost(remote);
    Close();  // out of step with the server: this SFTP session cannot be used any more
    throw error;
  }
  if (status != sftp_status::kOk) {
    out.Close();
    throw SftpError(status, remote + ": " + (server_message.empty() ? StatusText(status) : server_message));
  }
  if (aborted) {
    out.Close();
    Fail(sftp_status::kAborted, remote);
  }
  if (!out.Close()) FailFromSession(remote);
  return true;
}

uint8_t SftpClient::Extended(const std::string& request, uint32_t id, const std::string& path,
                             std::string_view& payload) {
  uint8_t type = 0;
  PacketReader reader(sftp_->channel, PacketBuffer(), kPacketBufferSize);
  if (!ChannelWriteAll(sftp_->channel, request) || !reader.Next(type, payload) || !reader.drained()) {
    Close();
    Fail(sftp_status::kConnectionLost, path);
  }
  Reader r(payload);
  uint32_t reply_id = 0;
  if (!r.U32(reply_id) || reply_id != id) {
    Close();
    Fail(sftp_status::kBadMessage, path);
  }
  if (type == SSH_FXP_STATUS) {
    uint32_t code = sftp_status::kFailure;
    std::string message;
    r.U32(code);
    r.String(message);
    const int status = static_cast<int>(code);
    if (status != sftp_status::kOk)
      throw SftpError(status, path + ": " + (message.empty() ? StatusText(status) : message));
  }
  payload.remove_prefix(4);  // the request id
  return type;
}

void SftpClient::Replace(const std::string& from, const std::string& to) {
  SshSession::Watch watch(ssh_);
  RequireSession(from);
  // The protocol's own rename leaves an existing file in place (and OpenSSH refuses it then).
  if (sftp_extension_supported(sftp_, "posix-rename@openssh.com", "1") != 1) {
    if (sftp_rename(sftp_, from.c_str(), to.c_str()) != SSH_OK) FailFromSession(from);
    return;
  }
  Packet p(SSH_FXP_EXTENDED);
  const uint32_t id = ++sftp_->id_counter;
  p.U32(id);
  p.String(std::string("posix-rename@openssh.com"));
  p.String(from);
  p.String(to);
  std::string_view payload;
  if (Extended(p.Finish(), id, from, payload) != SSH_FXP_STATUS) Fail(sftp_status::kBadMessage, from);
}

std::string SftpClient::CheckFileMd5(const std::string& path) {
  SshSession::Watch watch(ssh_);
  RequireSession(path);
  Packet p(SSH_FXP_EXTENDED);
  const uint32_t id = ++sftp_->id_counter;
  p.U32(id);
  p.String(std::string("check-file-name"));
  p.String(path);
  p.String(std::string("md5"));
  p.U64(0);  // from the start
  p.U64(0);  // to the end
  p.U32(0);  // one hash for the whole file
  std::string_view payload;
  const uint8_t type = Extended(p.Finish(), id, path, payload);
  Reader r(payload);
  std::string algorithm;
  if (type != SSH_FXP_EXTENDED_REPLY || !r.String(algorithm) || algorithm != "md5")
    Fail(sftp_status::kBadMessage, path);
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
