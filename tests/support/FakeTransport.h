#pragma once
// A transport for tests: TBaseTransport over an in-memory remote tree, with scripted failures and
// a record of every call. The tree (FakeRemote) outlives the transports made on it, so a worker
// that creates a new transport for every run keeps seeing the same server.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/transports/BaseTransport.h"
#include "platform/DateTime.h"

namespace testsupport {

// The server side: files and folders by absolute path ("/in/a.txt"), and what is to go wrong.
class FakeRemote {
 public:
  struct Node {
    bool is_dir = false;
    std::string content;
    platform::DateTime time;  // local time, as a listing reports it
    // Listed as neither file nor folder (a link the server does not follow).
    bool kind_unknown = false;
    // Listed as a symbolic link leading to what is_dir says (its content is what lies behind it).
    bool is_link = false;
  };

  FakeRemote();

  // Adds a file (and its missing parent folders).
  void AddFile(const std::string& path, const std::string& content,
               platform::DateTime time = platform::DateTime::Encode(2024, 1, 1, 12));
  void AddFolder(const std::string& path);
  bool Exists(const std::string& path) const;
  std::string Content(const std::string& path) const;
  std::vector<std::string> Paths() const;  // every path, sorted

  // Scripted failures.
  int fail_connects = 0;                                                      // the next n Connect/Reconnect calls fail
  bool refuse_all_connects = false;                                           // every connect fails
  TransportFailureKind connect_failure = TransportFailureKind::kUnreachable;  // why a connect fails
  std::map<std::string, int> fail_listings;  // folder -> the next n listings of it fail
  std::set<std::string> refuse_folders;      // CWD into these is refused (0)
  // Folders whose listing holds a line the parser cannot read: the listing fails as not fully
  // understood (listing_incomplete) and keeps the entries it did read.
  std::set<std::string> unreadable_listings;
  // Listings give their entries in reverse name order (servers list in their folder's own order).
  bool list_in_reverse = false;
  std::map<std::string, int> fail_downloads;  // remote path -> the next n downloads fail
  std::map<std::string, int> fail_uploads;    // remote path -> the next n uploads fail
  bool drop_connection_on_failure = false;    // a failed transfer also clears `connected`
  // Cut connections: remote path -> bytes that the next transfer of it moves before it breaks
  // (the connection is dropped; a later transfer of the path goes through).
  std::map<std::string, int64_t> cut_downloads;
  std::map<std::string, int64_t> cut_uploads;
  // Short transfers: remote path -> bytes that the next download of it delivers while reporting
  // success (as a server may when the end of the data never arrives).
  std::map<std::string, int64_t> short_downloads;
  int download_missing_result = -1;           // DownloadFile's result for a missing file (SFTP: 550)
  std::map<std::string, int> rename_results;  // old path -> result Rename gives without renaming
  bool refuse_replacing = false;              // ReplaceFile is refused (550), as Rename over a file is
  std::set<std::string> refuse_writing;       // MayWriteFile refuses these paths (read-only files)
  // The next n uploads find their local file ending before the size it had when they opened it
  // (cut short or rewritten while it went): upload_source_shrank.
  int shrunk_uploads = 0;
  std::string home = "/";  // the folder a session starts in

  // Called before each operation with its name ("Connect", "ListDirectory", "DownloadFile", ...)
  // and its path; a test may act from here (an abort command, a pause).
  std::function<void(const std::string& op, const std::string& path)> on_operation;

  // Every call, as "Op path" lines, over all transports made on this remote.
  std::vector<std::string> Calls() const;
  // The raw commands sent with SendCommand.
  std::vector<std::string> Commands() const;
  int transports_made = 0;

  mutable std::mutex mutex;
  std::map<std::string, Node> nodes;
  std::vector<std::string> calls;
  std::vector<std::string> commands;
};

class FakeTransport : public TBaseTransport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeRemote> remote);

  void SetTransferType(bool binary) override;
  void ApplyServerSettings(CustomFtpServer* profile) override;
  void SetAutoAdjustCiphers(bool value) override;
  void SetUseWellKnownAlgorithms(bool value) override;
  bool Connect() override;
  bool Reconnect() override;
  int32_t SendCommand(std::string command) override;
  std::string GetCurrentDir() override;
  int32_t Rename(std::string old_name, std::string new_name) override;
  int32_t ReplaceFile(std::string old_name, std::string new_name) override;
  WriteAnswer MayWriteFile(std::string remote_path) override;
  int32_t GetLastReplyCode() override;
  int32_t ForceDirectories(std::string start_folder, std::string remote_file_path) override;
  int32_t DownloadFile(std::string remote_path, std::string local_path, bool resume) override;
  int32_t UploadFile(std::string local_path, std::string remote_path, bool resume, int64_t start_offset) override;
  bool DeleteFile(std::string remote_path) override;
  bool IsResumeSupported() override { return true; }
  bool RemoveDir(std::string remote_folder) override;
  void Disconnect() override;
  int32_t ChangeDirectory(std::string remote_folder) override;
  bool ListDirectory(std::string folder, std::string list_command, bool use_mlsd) override;
  std::string GetLastReplyText() override;
  void Abort() override { aborted = true; }
  bool MakeDir(std::string remote_folder) override;
  bool ChangeMode(std::string remote_path, int32_t mode) override;
  std::string GetRemoteHash(std::string remote_path, std::string command) override;
  void AbortTransfer() override { aborted = true; }

  std::atomic<bool> aborted{false};

 private:
  void Record(const std::string& op, const std::string& path);
  int32_t RenameNode(const std::string& old_name, const std::string& new_name, bool replace);
  std::string Absolute(const std::string& path) const;
  void Reply(int code, const std::string& text);

  std::shared_ptr<FakeRemote> remote_;
  std::string cwd_ = "/";
  int last_code_ = 0;
  std::string last_text_;
};

// A factory for TzeFTPClientThread::transport_factory that makes FakeTransports on `remote`.
std::function<std::unique_ptr<TBaseTransport>(int32_t)> FakeTransportFactory(std::shared_ptr<FakeRemote> remote);

}  // namespace testsupport
