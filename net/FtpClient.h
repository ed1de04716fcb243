#pragma once
// FtpClient: an FTP and FTPS client (RFC 959, 2228, 2389, 2428, 3659, 4217) on our own sockets and
// OpenSSL. Control connection through Pingpong; data connections passive (EPSV, then PASV) or
// active (PORT, EPRT for IPv6); explicit (AUTH TLS) or implicit TLS with PBSZ/PROT; data
// connections resume the control connection's TLS session (TLS 1.3 tickets included), as servers
// that demand session reuse require. Proxies: SOCKS and HTTP CONNECT for control and data, and
// the classic FTP-proxy login forms. Abort() from another thread ends a running operation at once.
//
// Errors are thrown as NetError; a refusal by the server as ReplyError (the reply code and line).
// After a failed transfer that was not a plain refusal the session is closed (is_open() false).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/AbortSignal.h"
#include "net/Channel.h"
#include "net/Limits.h"
#include "net/NetError.h"
#include "net/Pingpong.h"
#include "net/Proxy.h"
#include "net/Tls.h"
#include "platform/DateTime.h"

namespace net {

enum class FtpSecurity { None, Explicit, Implicit };

// How to log in through an FTP proxy (a proxy that speaks FTP itself).
enum class FtpProxyLogin {
  None = 0,
  UserSite = 1,     // [proxy login] USER user@host, PASS pass
  Site = 2,         // proxy login, SITE host, USER user, PASS pass
  Open = 3,         // proxy login, OPEN host, USER user, PASS pass
  UserPass = 4,     // USER user@proxyuser@host, PASS pass@proxypass
  Transparent = 5,  // [proxy login] USER user, PASS pass
};

struct FtpSettings {
  std::string host;
  uint16_t port = 21;
  std::string user;
  std::string password;

  FtpSecurity security = FtpSecurity::None;
  std::shared_ptr<TlsContext> tls;  // required unless security is None
  bool protect_data = true;         // PROT P; PROT C otherwise
  bool resume_tls_session = true;   // offer the control connection's session on data connections

  bool passive = true;
  // Passive mode: connect the data connection to the control connection's server address,
  // whatever address the PASV reply names.
  bool adjust_pasv_address = true;

  Timeouts timeouts;
  ProxySettings proxy;  // SOCKS or HTTP CONNECT, for control and data connections

  FtpProxyLogin proxy_login = FtpProxyLogin::None;  // FTP proxy: control connection goes to it
  std::string ftp_proxy_host;
  uint16_t ftp_proxy_port = 21;
  std::string ftp_proxy_user;
  std::string ftp_proxy_password;

  // Sends NOOP on the control connection every this many seconds while a transfer runs; 0 = never.
  int keepalive_seconds = 0;

  // What one listing may hold; a larger one fails.
  size_t listing_limit_bytes = kMaxListingBytes;
};

enum class FtpType { Ascii, Binary };

// The time an MDTM reply line gives ("213 YYYYMMDDhhmmss[.fff]"), in UTC (RFC 3659); nullopt for
// any other reply and for an impossible time.
std::optional<platform::DateTime> MdtmReplyTime(const std::string& reply_line);

class FtpClient {
 public:
  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  FtpSettings& settings() { return settings_; }

  // Hooks: every command sent (PASS and ACCT arguments always masked), every reply line received,
  // and every line of a listing as it arrives.
  std::function<void(const std::string&)> on_command;
  std::function<void(const std::string&)> on_reply;
  // Notes of the client's own about the session (where a data connection goes, for one).
  std::function<void(const std::string&)> on_notice;
  // Local work done while the server opens a download whose port it opened ahead (this side
  // would only wait then); `answered` tells once the server's reply is there, so the work can
  // stop. It must not throw.
  std::function<void(const std::function<bool()>& answered)> work_while_transfer_opens;

  // Connects, reads the greeting and, for explicit FTPS, runs AUTH TLS. Then Login().
  void Open();
  // USER/PASS (in the proxy's form), then PBSZ/PROT for FTPS and FEAT.
  void Login();
  // Closes the session (QUIT is not awaited). Safe to call at any time.
  void Close();
  bool is_open() const { return control_.is_open(); }

  // Thread-safe: ends the running operation (it fails with NetErrorKind::Aborted).
  void Abort();

  // FEAT facts (upper-case feature names such as "REST STREAM", "MLST", "UTF8", "EPSV").
  bool HasFeature(const std::string& name) const;
  bool rest_supported() const { return HasFeature("REST STREAM"); }

  // Any command; returns its reply, whatever the code. Follows a 1xx reply to the final one.
  // A reply read ahead for this command (SendAhead) is used instead of sending it again.
  const Reply& SendCommand(const std::string& command);
  // Sends commands that only ask (such as MDTM, SIZE), or deletions (DELE) the caller has decided
  // on, in one write and reads their replies, which the same commands through SendCommand then
  // take, in the same order: one round trip for many.
  // Any other command drops the replies not yet taken. Does nothing where SendsAhead() is false.
  // A NOOP closes the batch; a batch whose replies do not all fit their commands, or leave more
  // behind, fails (NetError Protocol) and the session is closed, as after any other failure on
  // the way; from then on this client sends every command on its own, in later sessions too.
  void SendAhead(const std::vector<std::string>& commands);
  // Whether commands go to the server before it replied to the last: not to a server known to
  // lose them (told by its greeting), nor once this client saw it lose one or answer out of step.
  // Downloads in passive mode then send EPSV and RETR together too.
  bool SendsAhead() const { return sends_ahead_ && !lost_commands_sent_ahead_; }
  const Reply& last_reply() const { return pingpong_.last_reply(); }
  std::string last_reply_line() const { return pingpong_.last_reply().last_line(); }

  // Sends TYPE and remembers it.
  void SetType(FtpType type);
  // Chooses the type for later transfers without sending anything; a transfer sends TYPE first
  // when the server's type differs.
  void set_type(FtpType type) { type_ = type; }
  FtpType type() const { return type_; }
  // True when the server confirmed `type` last on this session (whoever sent the TYPE command).
  bool ServerHasType(FtpType type) const { return server_type_ == static_cast<int>(type); }
  // True when the server answered an MDTM with a time (213) on this session (whoever sent it):
  // its 550 to MDTM then says that a file is not there, not that it refuses MDTM.
  bool AnswersMdtm() const { return answers_mdtm_; }
  void Cwd(const std::string& folder);
  void Cdup();
  // The folder the server names in its PWD reply; a reply that holds no quoted path throws.
  std::string Pwd();
  void MakeDir(const std::string& folder);
  void RemoveDir(const std::string& folder);
  void Delete(const std::string& path);
  // SITE CHMOD mode path: mode in octal digits ("644", "4755"). The path travels as it is, one
  // argument of the command (never shell text); CR, LF and NUL are refused before sending.
  void Chmod(const std::string& octal_mode, const std::string& path);
  void Rename(const std::string& from, const std::string& to);
  int64_t Size(const std::string& path);  // -1 when the server does not say

  // Listing with the given command ("LIST", "LIST -la", "MLSD", "NLST"...): each raw line goes to
  // on_line as it arrives, so that a listing is read while it comes, never held whole. on_line
  // returns the bytes its caller now holds of the listing in all (whatever it keeps of each line):
  // with the line still unfinished, that is what settings().listing_limit_bytes bounds.
  void List(const std::string& command, const std::function<size_t(std::string&& line)>& on_line);
  // The same, the raw lines in a list.
  std::vector<std::string> List(const std::string& command);
  // MLST of one path: the facts line (without its leading blank), or empty when refused.
  std::string Mlst(const std::string& path);

  // Progress: bytes moved so far in the running transfer (counted from its start offset).
  using Progress = std::function<void(int64_t done)>;
  // Download: the server's bytes from offset on are handed to sink. REST offset when offset > 0.
  void Retrieve(const std::string& path, int64_t offset, const std::function<void(const char*, size_t)>& sink,
                const Progress& progress);
  // A question (MDTM, SIZE) the next Retrieve asks before its transfer command, in the same write
  // where it sends ahead: the server answers it before it opens the file, and no round trip of its
  // own is waited for. Its reply is read before the transfer's; answer_before_transfer() holds it
  // once that Retrieve sent it (nothing otherwise: from this call and the start of every Retrieve).
  void AskBeforeNextTransfer(const std::string& question) {
    question_before_transfer_ = question;
    answer_before_transfer_.reset();
  }
  const std::optional<Reply>& answer_before_transfer() const { return answer_before_transfer_; }
  // The server's bytes of path from offset on, at most `length` of them (fewer where the file ends
  // sooner). A file that goes on past them has its transfer closed early; the server's reply to
  // that, whatever it is, ends the transfer and the session goes on.
  std::string RetrieveRange(const std::string& path, int64_t offset, size_t length);
  // Whether the next download's port is being opened ahead (its EPSV went after the last one): it
  // does work_while_transfer_opens.
  bool OpensNextTransferAhead() const { return epsv_ahead_unread_ || (epsv_ahead_ && epsv_ahead_->code == 229); }
  // Upload: source fills a buffer and returns its length, 0 at the end. REST offset when offset > 0;
  // APPE when append is set.
  void Store(const std::string& path, int64_t offset, bool append, const std::function<size_t(char*, size_t)>& source,
             const Progress& progress);
  // Where the last Store left the server's file: -1 when the server never opened it for writing
  // (refused before STOR/APPE, no data connection); else the offset after the last byte handed
  // to the data connection.
  int64_t last_store_end() const { return store_end_; }

  // The last control-connection certificate (valid after Open with TLS).
  const PeerCertificate& server_certificate() const { return server_certificate_; }
  // The TLS version of the control connection ("TLSv1.3"), empty without TLS.
  std::string tls_version() const { return control_.tls_version(); }
  // Whether the last data connection resumed the control connection's TLS session.
  bool last_data_session_reused() const { return last_data_reused_; }

 private:
  void BeginOperation();
  void UserPass(const std::string& user, const std::string& password);
  void ReadFeatures();
  void Expect(const Reply& reply, char first_digit_lo, char first_digit_hi);
  ReplyError Refusal(const Reply& reply) const;
  std::string DataHost() const;
  Channel OpenPassiveData();
  // The data connection to the port a 229 reply names (on the control connection's server).
  Channel ConnectToEpsvPort(const Reply& epsv);
  Channel OpenDataAndSend(const std::string& command);
  // EPSV and the transfer's command in one write: passive mode straight to the server (not
  // through an FTP proxy) that takes commands sent ahead and knows EPSV.
  bool SendsEpsvWithTransfer() const;
  // `question`, when not empty, goes first in the write (AskBeforeNextTransfer).
  Channel OpenPassiveDataSendingAhead(const std::string& command, const std::string& question);
  Channel SendToPortOpenedAhead(const std::string& command, const std::string& question);
  void SendTogetherAfterQuestion(const std::string& question, std::vector<std::string> lines);
  const Reply& SendAndReadFinal(const std::string& line);
  void TakeAnswerBeforeTransfer(const std::string& question, const Reply& reply);
  Channel StartData(Channel data);
  static void RefuseLineBreaks(const std::string& text);
  void KeepAlive();
  void EnsureType();
  void FinishTransfer(Channel& data);
  bool CutTransferShort(Channel& data);
  void CloseAfterError();
  // In a catch block: ends the session unless the error is the server's refusal, and rethrows.
  [[noreturn]] void RethrowAfterFailure();

  FtpSettings settings_;
  Channel control_;
  Pingpong pingpong_{ReplyStyle::Numeric};
  AbortSignal abort_;
  TlsSessionCache sessions_;
  PeerCertificate server_certificate_;
  std::set<std::string> features_;
  FtpType type_ = FtpType::Binary;
  int server_type_ = -1;  // the type the server confirmed last (FtpType value), -1 unknown
  bool answers_mdtm_ = false;
  // The transfers' buffer, made once per client (not per file) and never cleared: every byte
  // handed on was read into it first.
  std::unique_ptr<char[]> data_buffer_;
  char* DataBuffer();
  bool epsv_failed_ = false;
  bool sends_ahead_ = false;  // the server may be sent commands before it replied to the last
  // The server lost a command sent ahead, or answered out of step: kept over reconnects.
  bool lost_commands_sent_ahead_ = false;
  bool data_tls_ = false;
  bool last_data_reused_ = false;
  int64_t store_end_ = -1;
  std::string control_host_;          // the host the control connection was opened to (server or FTP proxy)
  mutable std::string control_peer_;  // the address the control connection reached (DataHost), once asked
  int pending_noops_ = 0;
  int64_t last_noop_ms_ = 0;
  // An EPSV sent after a download (SendEpsvAhead) whose reply the next operation reads first, and
  // that reply while the operation runs: a 229's port serves its data connection.
  bool epsv_ahead_unread_ = false;
  std::optional<Reply> epsv_ahead_;
  std::string question_before_transfer_;         // for the next Retrieve, empty for none
  std::optional<Reply> answer_before_transfer_;  // its reply, from the last Retrieve
  void SendEpsvAhead();
};

}  // namespace net
