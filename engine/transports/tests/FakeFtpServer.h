#pragma once
// A scripted FTP server on 127.0.0.1 for the replies real servers will not give on demand
// (multi-line replies, odd codes, a PASV reply naming a foreign address) and for exact command
// transcripts. Plain FTP only; one client at a time; passive data connections.
//
//   FakeFtpServer ftp;
//   ftp.script["SIZE /a"] = "550 nope";          // a canned reply for one exact command
//   ftp.files["/a.txt"] = "bytes";                // RETR serves it, STOR fills it
//   ftp.Transcript()                              // every command received, in order

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackListener.h"

class FakeFtpServer {
 public:
  FakeFtpServer();
  ~FakeFtpServer();

  uint16_t port() const { return listener_.port(); }

  // Exact command -> reply text (lines joined with "\r\n"; the final CR LF is added).
  std::map<std::string, std::string> script;
  // Exact command -> replies given once each, in order, before script and the built-in behaviour
  // (one text may hold two replies: a reply sent twice). kHangUp closes the connection instead.
  std::map<std::string, std::deque<std::string>> replies_once;
  static inline const std::string kHangUp = "(hang up)";
  // Commands that arrive together with an earlier one are lost, as behind a server that reads a
  // command and throws away the rest of what it received.
  bool drops_pipelined = false;
  // Called on the server's thread with each command as it arrives, before it is answered.
  std::function<void(const std::string& command)> on_command;
  // Built-in behaviour for everything not scripted.
  std::string greeting = "220 Fake FTP ready";
  std::vector<std::string> features = {"EPSV", "PASV", "SIZE", "REST STREAM", "UTF8", "MLST type*;size*;modify*;"};
  std::set<std::string> folders = {"/"};
  std::map<std::string, std::string> files;     // absolute path -> content
  std::map<std::string, std::string> listings;  // listing command ("LIST", "MLSD", ...) -> raw text
  std::string pasv_address = "127,0,0,1";       // what the 227 reply names
  bool epsv = true;                             // answer EPSV (else 500)
  // A server that keeps its own files, for runs that list, compare and change them: LIST and MLSD
  // with no canned listing list the folder's `files` and `folders`, MDTM answers from `times`.
  bool lists_files = false;
  std::map<std::string, time_t> times;  // absolute path -> modification time; a STOR sets it to now
  // RNTO refuses a name a file has, as Windows servers do (they accept a STOR over a file).
  bool renames_onto_free_names_only = false;
  // Files another program holds open: writing, deleting or renaming them is refused.
  std::set<std::string> in_use;
  // Cut the control and data connections after this many bytes of a RETR (-1 never), for this
  // many RETRs (-1 every one).
  int64_t cut_download_after = -1;
  int cut_downloads = -1;
  // Answer REST with 350 but send every RETR from the file's start.
  bool ignores_rest = false;
  // Send a RETR's bytes in two halves this many milliseconds apart (0 at once).
  int slow_download_ms = 0;

  // A hostile or broken server, for the client's bounds: a command ("" for the greeting) -> what
  // is sent in place of the reply: chunk(0), chunk(1), ... delay_ms apart, until chunk returns ""
  // (then the greeting follows, or nothing for a command) or the client hangs up. With on_data the
  // chunks go down the data connection of a listing or download instead, between 150 and 226;
  // with after_data they replace the 226.
  // Any line server can be played this way (SMTP, POP3, an HTTP proxy): set the greeting and floods.
  struct Flood {
    std::function<std::string(uint64_t)> chunk;
    int delay_ms = 0;
    bool on_data = false;
    bool after_data = false;  // on the control connection, in place of the 226 that ends the transfer
  };
  std::map<std::string, Flood> floods;

  std::vector<std::string> Transcript();
  void ClearTranscript();

 private:
  void Serve();
  void Session(int fd);
  std::string Handle(int fd, const std::string& command, bool* quit);
  std::string Path(const std::string& argument) const;
  // The folder's files and folders as MLSD or LIST shows them.
  std::string FolderListing(const std::string& verb, const std::string& argument) const;
  // False when the client hung up or the server is stopping.
  bool SendFlood(int fd, const Flood& flood);

  testsupport::LoopbackListener listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> transcript_;
  std::string cwd_ = "/";
  std::unique_ptr<testsupport::LoopbackListener> data_listener_;  // after PASV/EPSV, until the transfer
  int64_t rest_ = 0;
  std::string rename_from_;
};
