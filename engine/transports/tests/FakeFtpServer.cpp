/*
 * Answers FTP commands on a background thread, one client at a time: Serve accepts, Session cuts
 * the control stream into lines and records them, and Handle picks the answer. Handle tries
 * one-shot replies, then scripted ones, then floods, and last the built-in commands, which work on
 * in-memory maps. Some commands leave state for later ones: PASV or EPSV opens the listener a
 * transfer uses up, REST sets its offset, and RNFR keeps the name for RNTO. The mutex guards the
 * transcript alone, so tests must set the public maps and flags before the traffic that reads
 * them.
 */
#include "engine/transports/tests/FakeFtpServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr const char* kInUse = "550 The process cannot access the file because it is being used by another process.";

// The formats used here need at most 14 characters, well inside the buffer. A time of 0 gives
// 19700101000000 in the MLSD form.
std::string Utc(time_t t, const char* format) {
  struct tm parts {};
  gmtime_r(&t, &parts);
  char text[64];
  strftime(text, sizeof text, format, &parts);
  return text;
}

void SendAll(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    // Without MSG_NOSIGNAL a client that has hung up would end the whole test process with
    // SIGPIPE. One send may take only part of the text, hence the loop.
    ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

FakeFtpServer::FakeFtpServer() {
  // Started in the body and not in the initializer list: thread_ is declared before stop_ and
  // mutex_, which Serve uses and which must be constructed by then.
  thread_ = std::thread([this] { Serve(); });
}

FakeFtpServer::~FakeFtpServer() {
  // Set before the listener closes, because Serve answers a failed Accept by testing this flag
  // again. The join comes before the members the thread uses are destroyed.
  stop_ = true;
  listener_.Close();
  thread_.join();
}

std::vector<std::string> FakeFtpServer::Transcript() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

void FakeFtpServer::ClearTranscript() {
  std::lock_guard<std::mutex> lock(mutex_);
  transcript_.clear();
}

void FakeFtpServer::Serve() {
  while (!stop_) {
    const int fd = listener_.Accept(std::chrono::minutes(10));
    if (fd < 0) continue;
    Session(fd);
    close(fd);
  }
}

// Joins only: in folder "/a" the argument "b" gives "/a/b", and in "/" it gives "/b" and not
// "//b". An empty argument yields the folder with a slash at its end.
std::string FakeFtpServer::Path(const std::string& argument) const {
  if (!argument.empty() && argument[0] == '/') return argument;
  return (cwd_ == "/" ? "/" : cwd_ + "/") + argument;
}

std::string FakeFtpServer::FolderListing(const std::string& verb, const std::string& argument) const {
  // An argument that starts with a dash counts as listing options, so the current folder is shown.
  std::string folder = argument.empty() || argument[0] == '-' ? cwd_ : Path(argument);
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  const auto child = [&](const std::string& path) {
    // Direct children only: with prefix "/a/", "/a/b" passes and "/a/b/c" fails on its further
    // slash. The size test keeps "/" out of its own listing.
    return path.size() > prefix.size() && path.starts_with(prefix) &&
           path.find('/', prefix.size()) == std::string::npos;
  };
  const auto line = [&](bool dir, const std::string& path, uint64_t size) {
    const auto t = times.find(path);
    const time_t when = t == times.end() ? 0 : t->second;
    const std::string name = path.substr(prefix.size());
    if (verb == "MLSD")
      return std::string(dir ? "type=dir;" : "type=file;size=" + std::to_string(size) + ";") +
             "modify=" + Utc(when, "%Y%m%d%H%M%S") + "; " + name + "\r\n";
    return std::string(dir ? "drwxr-xr-x" : "-rw-r--r--") + " 1 owner group " + std::to_string(size) + " " +
           Utc(when, "%b %d %Y") + " " + name + "\r\n";
  };
  std::string text;
  for (const auto& f : folders)
    if (child(f)) text += line(true, f, 0);
  for (const auto& [path, bytes] : files)
    if (child(path)) text += line(false, path, bytes.size());
  return text;
}

// Asks for one chunk at a time, so an endless flood is never held in memory. True means that the
// chunks ran out.
bool FakeFtpServer::SendFlood(int fd, const Flood& flood) {
  for (uint64_t i = 0;; ++i) {
    const std::string text = flood.chunk(i);
    if (text.empty()) return true;
    size_t at = 0;
    while (at < text.size()) {
      if (stop_) return false;
      pollfd p{fd, POLLOUT, 0};
      // The short wait lets stop_ be noticed even when the client has stopped reading.
      if (poll(&p, 1, 100) <= 0) continue;
      // Writable means only that there is some room; a blocking send of a large chunk could still
      // wait on the client and miss stop_.
      const ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    if (flood.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(flood.delay_ms));
  }
}

void FakeFtpServer::Session(int fd) {
  cwd_ = "/";
  rest_ = 0;
  if (auto it = floods.find(""); it != floods.end() && !SendFlood(fd, it->second)) return;
  SendAll(fd, greeting + "\r\n");
  std::string buffer;
  while (!stop_) {
    size_t end;
    // One read may bring half a command or several. Whatever follows the first CR LF stays in the
    // buffer for the next round.
    while ((end = buffer.find("\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        if (stop_) return;
        continue;
      }
      char chunk[4096];
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    const std::string command = buffer.substr(0, end);
    buffer.erase(0, end + 2);
    if (drops_pipelined) buffer.clear();
    {
      // Held for the append only, so on_command may call Transcript() without deadlock. Recording
      // before answering means a client that has its reply finds the command in the transcript.
      std::lock_guard<std::mutex> lock(mutex_);
      transcript_.push_back(command);
    }
    if (on_command) on_command(command);
    bool quit = false;
    const std::string reply = Handle(fd, command, &quit);
    if (!reply.empty()) SendAll(fd, reply + "\r\n");
    if (quit) return;
  }
}

// Returns the last reply without its CR LF, or "" when nothing more is to be sent. Setting quit
// ends the session after that reply.
std::string FakeFtpServer::Handle(int fd, const std::string& raw, bool* quit) {
  // These lookups use the line exactly as received, so a key "SIZE /a" does not match "size /a". A
  // used-up queue falls through to script.
  if (auto it = replies_once.find(raw); it != replies_once.end() && !it->second.empty()) {
    const std::string reply = it->second.front();
    it->second.pop_front();
    if (reply != kHangUp) return reply;
    *quit = true;
    return "";
  }
  if (auto it = script.find(raw); it != script.end()) return it->second;
  // Floods tied to a transfer are passed over here and picked up once the data connection is open.
  if (auto it = floods.find(raw); it != floods.end() && !it->second.on_data && !it->second.after_data) {
    if (!SendFlood(fd, it->second)) *quit = true;
    return "";
  }
  // Lenient about blanks around a command, as many servers are.
  const size_t first = raw.find_first_not_of(' ');
  const std::string command =
      first == std::string::npos ? "" : raw.substr(first, raw.find_last_not_of(' ') - first + 1);
  const size_t space = command.find(' ');
  std::string verb = command.substr(0, space);
  // Only the verb is folded to upper case; names in the argument keep theirs.
  for (char& c : verb) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const std::string arg = space == std::string::npos ? "" : command.substr(space + 1);

  if (verb == "USER") return "331 Password please";
  if (verb == "PASS") return "230 Logged in";
  if (verb == "FEAT") {
    std::string r = "211-Features:";
    for (const auto& f : features) r += "\r\n " + f;
    return r + "\r\n211 End";
  }
  if (verb == "PWD") return "257 \"" + cwd_ + "\" is the current directory";
  if (verb == "CWD") {
    std::string p = Path(arg);
    // Folder names are kept without a slash at the end, except "/" itself; the lookup, Path and
    // CDUP rely on that.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    if (folders.count(p) == 0) return "550 No such folder";
    cwd_ = p;
    return "250 OK";
  }
  if (verb == "CDUP") {
    const size_t slash = cwd_.rfind('/');
    // "/a/b" becomes "/a". For "/a" the slash is at 0, and cutting there would leave an empty
    // folder name.
    cwd_ = slash == 0 ? "/" : cwd_.substr(0, slash);
    return "250 OK";
  }
  if (verb == "MKD") {
    std::string p = Path(arg);
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    // For "/a/b" the parent is "/a"; for "/a" the slash is at 0, and the minimum length of 1 gives
    // "/".
    const std::string parent = p.substr(0, std::max<size_t>(p.rfind('/'), 1));
    if (folders.count(p) || folders.count(parent) == 0) return "550 Cannot create";
    folders.insert(p);
    return "257 \"" + p + "\" created";
  }
  if (verb == "RMD") return folders.erase(Path(arg)) ? "250 Removed" : "550 No such folder";
  // Refused before any 150 is sent, so an upload to such a file never reaches the data connection.
  // RNTO tests its target itself.
  if ((verb == "DELE" || verb == "RNFR" || verb == "STOR" || verb == "APPE") && in_use.count(Path(arg))) return kInUse;
  if (verb == "DELE") {
    times.erase(Path(arg));
    return files.erase(Path(arg)) ? "250 Deleted" : "550 No such file";
  }
  if (verb == "MDTM" && lists_files) {
    auto it = times.find(Path(arg));
    return it == times.end() || !files.count(Path(arg)) ? "550 No such file" : "213 " + Utc(it->second, "%Y%m%d%H%M%S");
  }
  if (verb == "TYPE" || verb == "OPTS" || verb == "NOOP" || verb == "SITE") return "200 OK";
  if (verb == "REST") {
    rest_ = std::stoll(arg);
    return "350 Restarting at " + arg;
  }
  if (verb == "SIZE") {
    auto it = files.find(Path(arg));
    return it == files.end() ? "550 No such file" : "213 " + std::to_string(it->second.size());
  }
  if (verb == "RNFR") {
    if (!files.count(Path(arg))) return "550 No such file";
    // Stored as an absolute path, so a CWD before RNTO does not change which file is meant.
    rename_from_ = Path(arg);
    return "350 Ready";
  }
  if (verb == "RNTO") {
    if (in_use.count(Path(arg))) return kInUse;
    if (renames_onto_free_names_only && files.count(Path(arg)))
      return "550 Cannot create a file when that file already exists.";
    // The time moves along with the content, so a renamed file keeps its modification time.
    if (times.count(rename_from_)) times[Path(arg)] = times[rename_from_];
    times.erase(rename_from_);
    files[Path(arg)] = files[rename_from_];
    files.erase(rename_from_);
    return "250 Renamed";
  }
  if (verb == "QUIT") {
    *quit = true;
    return "221 Bye";
  }
  if (verb == "EPSV" || verb == "PASV") {
    if (verb == "EPSV" && !epsv) return "500 Unknown command";
    // Must be listening before the reply names its port, since the client may connect at once. It
    // replaces a listener left unused.
    data_listener_ = std::make_unique<testsupport::LoopbackListener>();
    const uint16_t port = data_listener_->port();
    if (verb == "EPSV") return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)";
    // The port goes out as two bytes: 50000 is sent as 195,80, because 195 * 256 + 80 = 50000.
    return "227 Entering Passive Mode (" + pasv_address + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ")";
  }
  if (verb == "LIST" || verb == "MLSD" || verb == "NLST" || verb == "RETR" || verb == "STOR" || verb == "APPE") {
    std::string payload;
    if (verb == "RETR") {
      auto it = files.find(Path(arg));
      if (it == files.end()) return "550 No such file";
      const int64_t from = ignores_rest ? 0 : rest_;
      // Limited to the file's size because substr throws beyond it: an offset of 10 in a 4-byte
      // file sends nothing.
      payload = it->second.substr(static_cast<size_t>(std::min<int64_t>(from, it->second.size())));
    } else if (floods.count(command) && floods[command].on_data) {
      // the data flood below
    } else if (verb != "STOR" && verb != "APPE") {
      // Text for the whole command, such as "LIST /a", wins over text for the verb alone, and both
      // win over the generated listing.
      auto it = listings.find(command);
      if (it == listings.end()) it = listings.find(verb);
      if (it != listings.end())
        payload = it->second;
      else if (lists_files && verb != "NLST")
        payload = FolderListing(verb, arg);
      else
        return "550 No listing";
    }
    if (!data_listener_) return "425 Use PASV first";
    SendAll(fd, "150 Opening data connection\r\n");
    const int data = data_listener_->Accept(std::chrono::seconds(5));
    // Each PASV or EPSV serves one transfer; the next one without it gets the 425 above.
    data_listener_.reset();
    if (data < 0) return "425 No data connection";
    if (auto flood = floods.find(command); flood != floods.end() && flood->second.on_data) {
      const bool sent = SendFlood(data, flood->second);
      close(data);
      if (!sent) {
        *quit = true;
        return "";
      }
      return "226 Transfer complete";
    }
    if (verb == "STOR" || verb == "APPE") {
      // The client marks the end of an upload by closing the data connection, so reading goes on
      // until then.
      std::string received;
      char chunk[65536];
      ssize_t n;
      while ((n = recv(data, chunk, sizeof chunk, 0)) > 0) received.append(chunk, static_cast<size_t>(n));
      std::string& file = files[Path(arg)];
      times[Path(arg)] = time(nullptr);
      if (verb == "APPE") {
        file += received;
      } else {
        // A STOR after REST keeps that many bytes and drops the old tail: "abcdef" with offset 3
        // and "XY" received becomes "abcXY". With offset 0 the file is replaced.
        file = file.substr(0, static_cast<size_t>(std::min<int64_t>(rest_, file.size()))) + received;
      }
    } else if (verb == "RETR" && cut_download_after >= 0 && cut_downloads != 0) {
      // A count of 2 cuts two downloads and serves later ones whole; -1 is never counted down, so
      // it cuts every one.
      if (cut_downloads > 0) --cut_downloads;
      SendAll(data, payload.substr(0, static_cast<size_t>(cut_download_after)));
      close(data);
      rest_ = 0;
      *quit = true;  // the whole connection drops
      return "";
    } else if (verb == "RETR" && slow_download_ms > 0) {
      SendAll(data, payload.substr(0, payload.size() / 2));
      std::this_thread::sleep_for(std::chrono::milliseconds(slow_download_ms));
      SendAll(data, payload.substr(payload.size() / 2));
    } else {
      SendAll(data, payload);
    }
    // Closing tells the client that the data is complete, so it comes before the 226. The offset
    // then goes back to 0, as REST holds for one transfer.
    close(data);
    rest_ = 0;
    if (auto flood = floods.find(command); flood != floods.end() && flood->second.after_data) {
      if (!SendFlood(fd, flood->second)) *quit = true;
      return "";
    }
    return "226 Transfer complete";
  }
  return "502 Command not implemented";
}
