#pragma once
// SftpClient: the SFTP (version 3) subsystem on an SshSession: folders, listings, attributes and
// pipelined downloads and uploads that another thread can abort between chunks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/Limits.h"
#include "net/NetError.h"
#include "net/SentBytes.h"

struct sftp_session_struct;

namespace net {

class SshSession;

// Status codes of SFTP version 3 (the SSH_FX_* numbers); SftpClient adds two of its own.
namespace sftp_status {
constexpr int kOk = 0;
constexpr int kEof = 1;
constexpr int kNoSuchFile = 2;
constexpr int kPermissionDenied = 3;
constexpr int kFailure = 4;
constexpr int kBadMessage = 5;
constexpr int kNoConnection = 6;
constexpr int kConnectionLost = 7;
constexpr int kOpUnsupported = 8;
constexpr int kLocalFile = 1000;  // our own: the local file could not be read or written
constexpr int kAborted = 1001;    // our own: the transfer was aborted on request
}  // namespace sftp_status

enum class SftpFileType : uint8_t {
  File = 1,
  Directory = 2,
  Symlink = 3,
  Special = 4,
  Unknown = 5,
  Socket = 6,
  CharDevice = 7,
  BlockDevice = 8,
  Fifo = 9,
};

struct SftpEntry {
  std::string name;
  SftpFileType type = SftpFileType::Unknown;
  bool link_to_directory = false;  // a symbolic link whose target is a folder
  uint64_t size = 0;
  int64_t mtime = 0;         // seconds since 1970, UTC
  uint32_t permissions = 0;  // the mode bits, type bits included
};

// Close it before its SshSession disconnects or connects again: it lives on that session.
// Every operation that fails throws SftpError (NetError.h) with its sftp_status code and text.
class SftpClient {
 public:
  // Called with the offset the transfer started at, the bytes moved so far (counted from that
  // offset) and the bytes the transfer expects to move; returning false cancels.
  using Progress = std::function<bool(uint64_t start, uint64_t done, uint64_t total)>;

  explicit SftpClient(SshSession& ssh);
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  void Open();
  void Close();
  bool is_open() const { return sftp_ != nullptr; }
  int ServerVersion() const;

  // Requests in flight and bytes per request for transfers.
  void SetPipeline(int requests, uint32_t block_size);
  // Another thread may set this; transfers stop at the next chunk with kAborted.
  void SetAbortFlag(const std::atomic<bool>* abort) { abort_ = abort; }

  std::string RealPath(const std::string& path);
  // Opens and closes path as a folder: throws unless it is one the server lets us open.
  void OpenDirectory(const std::string& path);
  // A listing over the limit (kMaxListingBytes unless set lower) fails with kFailure.
  // Each entry goes to on_entry as it is read, so that a listing is never held whole; links come
  // as listed (link_to_directory unset).
  void List(const std::string& path, const std::function<void(SftpEntry&& entry)>& on_entry);
  // The same, the entries in a list, each link's link_to_directory set.
  std::vector<SftpEntry> List(const std::string& path);
  void set_listing_limit(size_t bytes) { listing_limit_ = bytes; }
  SftpEntry Stat(const std::string& path);
  void MakeDirectory(const std::string& path, uint32_t mode = 0755);
  void RemoveDirectory(const std::string& path);
  void RemoveFile(const std::string& path);
  void Rename(const std::string& from, const std::string& to);
  // Opens path for writing, neither creating nor truncating it, and closes it: throws unless the
  // server lets us write the file there. Its bytes and time stay as they were.
  void OpenForWriting(const std::string& path);
  // Renames from over to, which it replaces in one step (the posix-rename@openssh.com extension);
  // a server without it gets the protocol's rename, which leaves an existing `to` in place.
  void Replace(const std::string& from, const std::string& to);
  void Chmod(const std::string& path, uint32_t mode);

  // Downloads remote into local; true when done. With resume, a local file shorter than the
  // remote one is continued after its last byte, and one as long or longer is never written: it
  // is left as it is and false returned (last_download_source_size() says the server's size).
  // A continuation reads the kContinuationOverlap bytes before the local end again; when they
  // differ from the local ones, nothing is written and false returned (last_download_differed()).
  // Without resume the local file is written from the start.
  // expected_size: the size the caller's listing showed, or -1; it spares asking the server for
  // the size (a wrong one costs speed, never bytes). The local file is closed, not synced: the
  // caller syncs it before it relies on it (before it replaces another file, for one).
  bool Download(const std::string& remote, const std::string& local, bool resume, const Progress& progress,
                int64_t expected_size = -1);
  // The size the server's file had when the last Download opened it, once it asked; -1 before.
  int64_t last_download_source_size() const { return download_source_size_; }
  bool last_download_differed() const { return download_differed_; }
  static constexpr uint64_t kContinuationOverlap = 4096;
  // Uploads local to remote, starting at offset (the same offset in both files), or where the
  // remote file ends when that comes first; true when done. offset -1 continues after the bytes the
  // remote file already holds; 0 replaces the remote file. A continuation first reads the
  // kContinuationOverlap bytes before its start from the remote file: when they differ from the
  // local ones there, or the server refuses to send them, nothing is written and false returned.
  // The local file goes as it is when it is opened: bytes appended meanwhile are not sent, and a
  // file that ends sooner (cut short while it goes) ends the upload there
  // (last_upload_source_shrank()).
  bool Upload(const std::string& local, const std::string& remote, int64_t offset, const Progress& progress);
  // Where the last Upload left the server's file: -1 when it never opened the file for writing;
  // else the offset after the last byte it sent.
  int64_t last_upload_end() const { return upload_end_; }
  bool last_upload_source_shrank() const { return upload_source_shrank_; }
  // The local file's bytes the last Upload read and sent.
  const SentBytes& last_upload_sent() const { return upload_sent_; }
  // Why the last Upload's continuation was not made, when the server refused to send back the
  // bytes before its start; "" when none was refused.
  const std::string& last_continuation_refusal() const { return continuation_refusal_; }

  // The "check-file-name" extension: the MD5 digest of the whole file in upper-case hex.
  // Fails with the server's status when it refuses it (OpenSSH does not offer it).
  std::string CheckFileMd5(const std::string& path);

 private:
  [[noreturn]] static void Fail(int status, const std::string& what);  // "what: status text"
  [[noreturn]] static void FailLocal(const std::string& text);         // kLocalFile
  // kLocalFile for a local file that could not be written: "Cannot write " + local + the error.
  [[noreturn]] static void FailWrite(const std::string& local, int error);
  [[noreturn]] void FailFromSession(const std::string& what);  // SessionError(what)
  // Sends an SSH_FXP_EXTENDED request about `path` and reads its reply: the reply's type, and
  // its payload after the request id. A status other than OK fails with that status.
  uint8_t Extended(const std::string& request, uint32_t id, const std::string& path, std::string_view& payload);
  // The remote file's bytes from offset on, at most `length` of them (fewer where it ends sooner).
  std::string ReadRemoteBytes(const std::string& remote, uint64_t offset, size_t length);
  // Where an upload of a local file of `local_size` bytes starts in `remote` (see Upload).
  uint64_t UploadStart(const std::string& remote, uint64_t local_size, int64_t offset);
  // Whether `remote` holds, just before `start`, the local file's bytes there (up to
  // kContinuationOverlap of them); false too when the server will not send them.
  bool RemoteEndsAsLocal(const std::string& remote, const std::string& local, int local_fd, uint64_t start);
  void RequireSession(const std::string& what) const;  // kNoConnection unless open
  // The error of a libssh call that failed: the SFTP status, or the session's trouble.
  SftpError SessionError(const std::string& what) const;
  SftpError ConnectionLost(const std::string& what) const;
  std::string SessionReason() const;  // why the session failed, for the error text
  // The buffer replies are read into, made once per client (not per transfer).
  static constexpr size_t kPacketBufferSize = 8 * 1024 * 1024;
  char* PacketBuffer();
  bool Aborted() const { return abort_ != nullptr && abort_->load(); }

  SshSession& ssh_;
  sftp_session_struct* sftp_ = nullptr;
  int64_t upload_end_ = -1;
  bool upload_source_shrank_ = false;
  SentBytes upload_sent_;
  std::string continuation_refusal_;
  int64_t download_source_size_ = -1;
  bool download_differed_ = false;
  const std::atomic<bool>* abort_ = nullptr;
  int pipeline_ = 16;
  // Write requests an upload hands to libssh in one write (when the pipeline has room for them).
  static constexpr int kRequestsPerWrite = 8;
  // The most file bytes an upload keeps in flight over a round trip under a millisecond (a local
  // network): well inside the 2 MiB channel window OpenSSH's server gives, where a full window went
  // at about three quarters of the pace on loopback. Over a longer round trip the whole pipeline
  // stays in flight: there the window is what sets the pace.
  static constexpr size_t kShortRoundTripBytesInFlight = 1536 * 1024;
  uint32_t block_ = 64 * 1024;
  size_t listing_limit_ = kMaxListingBytes;
  std::unique_ptr<char[]> packet_buffer_;
};

}  // namespace net
