#include "engine/transports/FTPTransport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/transports/TransportFailure.h"
#include "net/FtpClient.h"
#include "net/ListingParser.h"
#include "net/NetError.h"
#include "net/Outcome.h"
#include "net/Tls.h"
#include "net/TrustFile.h"
#include "platform/BackgroundFileWriter.h"
#include "platform/LastError.h"
#include "platform/LocalPath.h"
#include "platform/Random.h"
#include "platform/Text.h"

namespace {

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The name an error goes by in the log lines that name an error class.
std::string ClassName(const net::Failure& f) {
  if (!f.net_error) return "Exception";
  if (f.refused_by_server()) return "ReplyError";
  return std::string("NetError.") + net::NetErrorKindName(f.kind);
}

// A file descriptor closed when it goes out of scope, unless Close() already did.
struct LocalFd {
  int fd = -1;
  ~LocalFd() {
    if (fd >= 0) close(fd);
  }
  // Closes it now; false when the close reported an error (data that never reached the file).
  bool Close() {
    const int rc = close(fd);
    fd = -1;
    return rc == 0;
  }
};

// An offset from UTC as "+03:00", "-05:30".
std::string OffsetText(int32_t minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                std::abs(minutes) % 60);
  return text;
}

// The file a synchronising rule may write, and remove at once, to read the server's clock: a
// name no one else has reason to give a file, and one the folder's listing shows (no leading
// dot), so the next run finds a probe a killed run left.
std::string ClockProbeName() {
  char name[48];
  std::snprintf(name, sizeof name, "quillbeck-clock-%012llx.tmp",
                static_cast<unsigned long long>(platform::RandomUint64() & 0xffffffffffffULL));
  return name;
}

// This machine's clock, in UTC.
platform::DateTime UtcNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return platform::DateTime::FromTimeTUtc(static_cast<time_t>(ms / 1000)).AddMilliseconds(ms % 1000);
}

// A time on a clock `minutes` ahead of UTC, in local time.
platform::DateTime ClockTimeToLocal(const platform::DateTime& time, int32_t minutes) {
  return time.AddMilliseconds(-int64_t(minutes) * 60000).UtcToLocal();
}

std::string Hex4(unsigned long value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "%04lX", value);
  return buffer;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Text (ASCII) transfers: lines end in CR LF on the wire and in LF on the local disk.
// Wire to disk: a CR that comes just before an LF is dropped (a lone CR is data); a CR at the end
// of a block waits for the next block's first byte.
class WireTextToLocal {
 public:
  // The local bytes of the next wire block; valid until the next call.
  const std::string& Convert(const char* data, size_t size) {
    out_.clear();
    for (size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (held_cr_ && c != '\n') out_ += '\r';
      held_cr_ = c == '\r';
      if (!held_cr_) out_ += c;
    }
    return out_;
  }
  // A CR that ended the data is data.
  const std::string& Finish() {
    out_.assign(held_cr_ ? "\r" : "");
    held_cr_ = false;
    return out_;
  }

 private:
  std::string out_;
  bool held_cr_ = false;
};

// Disk to wire: every LF goes as CR LF (a CR before it is data and goes too, as a receiver that
// takes CR LF for the line end gives it back). `out` may hold `data` in its second half: byte i
// is read before anything is written past out[2 * i + 1].
size_t LocalTextToWire(const char* data, size_t size, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n') out[n++] = '\r';
    out[n++] = c;
  }
  return n;
}

// Thrown by a text download whose first bytes are not 8-bit text: it is fetched again byte for
// byte. (Not a std::exception: no Attempt takes it for a failure on its way out.)
struct NotEightBitText {};

// The log line of a text transfer that goes byte for byte instead.
std::string NotTextLine(const std::string& path) {
  return " File " + path +
         " is not 8-bit text (a UTF-16 or UTF-32 byte order mark, or NUL bytes): it is transferred as binary.";
}

std::string NameText(const net::CertificateName& n) {
  return "CN=" + n.common_name + ", C=" + n.country + ", O=" + n.organization + ", L=" + n.locality;
}

}  // namespace

TFTPTransport::TFTPTransport(bool interactive)
    : client_(std::make_unique<net::FtpClient>()), interactive_(interactive) {
  last_percent = -1;
  transfer_size = 1;
  client_->on_command = [this](const std::string& line) { Log(" => " + line); };
  client_->on_reply = [this](const std::string& line) { Log(" <= " + line); };
  client_->on_notice = [this](const std::string& line) { Log(" [Info] " + line); };
  client_->work_while_transfer_opens = [this](const std::function<bool()>& answered) {
    if (work_while_server_opens) work_while_server_opens(answered);
  };
}

TFTPTransport::~TFTPTransport() {
  // The owner's log sink may be gone by now: close without logging.
  client_->on_command = nullptr;
  client_->on_reply = nullptr;
  client_->on_notice = nullptr;
  client_->work_while_transfer_opens = nullptr;
}

bool TFTPTransport::OpensNextDownloadAhead() const { return client_->OpensNextTransferAhead(); }

void TFTPTransport::ApplyServerSettings(CustomFtpServer* profile) {
  if (!profile) return;
  const net::Outcome<void> applied = net::Attempt([&] { ApplySettings(*profile); });
  if (!applied) {
    // Nothing here is expected to fail; if it does, every connection attempt says so.
    settings_error_ = applied.failure().message;
    Log(" [Error] " + settings_error_);
  }
}

void TFTPTransport::ApplySettings(const CustomFtpServer& p) {
  detailed_log = p.detailed_log;
  disable_utf8 = p.disable_utf8;
  // A zone out of any zone's range names none.
  const bool zone_named = p.server_time_zone_named && p.server_time_zone >= -14 && p.server_time_zone <= 14;
  named_offset_ = zone_named ? std::optional<int32_t>(p.server_time_zone * 60) : std::nullopt;
  ForgetLearnedZones();

  net::FtpSettings& s = client_->settings();
  std::string path;
  profiles::SplitUrl(p.server_ip, host_, path);
  port_ = p.server_port;
  s.host = host_;
  s.port = static_cast<uint16_t>(p.server_port);
  s.user = p.server_user_name;
  s.password = p.server_user_password;
  s.passive = p.server_passive;
  // Seconds between keep-alive commands during a transfer.
  s.keepalive_seconds = p.send_keepalive ? p.send_keepalive_interval : 0;
  // A profile without a usable time-out gets the usual 60 seconds rather than none: a session
  // must never wait for ever.
  const int timeout_ms = (p.socket_timeout > 0 ? p.socket_timeout : 60) * 1000;
  s.timeouts = {timeout_ms, timeout_ms};

  s.proxy = {};
  s.proxy_login = net::FtpProxyLogin::None;
  switch (p.proxy_used_type) {
    case 1:
      s.ftp_proxy_host = p.proxy_ip;
      s.ftp_proxy_port = static_cast<uint16_t>(p.proxy_port);
      if (p.ftp_proxy_auth_need) {
        s.ftp_proxy_user = p.proxy_user_name;
        s.ftp_proxy_password = p.proxy_user_password;
      }
      s.proxy_login = p.proxy_type >= 0 && p.proxy_type <= 5 ? static_cast<net::FtpProxyLogin>(p.proxy_type)
                                                             : net::FtpProxyLogin::None;
      s.passive = true;
      break;
    case 2:
      s.proxy.host = p.proxy_socks_ip;
      s.proxy.port = static_cast<uint16_t>(p.proxy_socks_port);
      s.proxy.kind = p.proxy_socks_ver == 1   ? net::ProxyKind::Socks4
                     : p.proxy_socks_ver == 2 ? net::ProxyKind::Socks4a
                                              : net::ProxyKind::Socks5;
      if (p.socks_proxy_auth_need) {
        s.proxy.user = p.proxy_socks_user_name;
        s.proxy.password = p.proxy_socks_user_password;
      }
      s.passive = true;
      break;
    case 3:
      s.proxy.kind = net::ProxyKind::HttpConnect;
      s.proxy.host = p.proxy_http_ip;
      s.proxy.port = static_cast<uint16_t>(p.proxy_http_port);
      // Basic is the one scheme offered; proxy_http_auth 0 and 1 both mean it.
      if (p.http_proxy_auth_need) {
        s.proxy.user = p.proxy_http_user_name;
        s.proxy.password = p.proxy_http_user_password;
      }
      s.passive = true;
      break;
    default: break;
  }

  if (p.transfer_type == 0 || p.transfer_type == 1) client_->set_type(net::FtpType::Binary);
  if (p.transfer_type == 2) client_->set_type(net::FtpType::Ascii);
  s.adjust_pasv_address = p.adjust_pasv_address;

  s.security = net::FtpSecurity::None;
  tls_.reset();
  settings_error_.clear();
  if (!ValidPort(p.server_port)) {
    // A narrowed value would reach another port (-5 becomes 65531): no connection is made.
    settings_error_ = "Port " + std::to_string(p.server_port) + " is not a valid port number";
    Log(" [Error] " + settings_error_);
  }
  if (p.protocol_type == 1 || p.protocol_type == 2) {
    s.security = p.protocol_type == 1 ? net::FtpSecurity::Explicit : net::FtpSecurity::Implicit;
    s.protect_data = p.ssl_tlsondata;
    s.resume_tls_session = p.use_ssl_session_resumption;
    check_cert_subject = p.check_cert_subject;

    net::TlsConfig config;
    config.check_host = check_cert_subject;
    config.check_revocation = !p.ignore_crl_and_ocsp;
    static const char* const kObsolete[] = {nullptr, "SSL 2.0", "SSL 3.0", "TLS 1.0", "TLS 1.1"};
    if (p.ssl_type >= 1 && p.ssl_type <= 4) {
      // These protocol versions are broken; no connection is made with them.
      settings_error_ = std::string("The profile asks for ") + kObsolete[p.ssl_type] +
                        ", which is obsolete and not offered; choose TLS 1.2 or the automatic setting";
      Log(" [Error] " + settings_error_);
    } else if (p.ssl_type == 5) {
      config.min_version = config.max_version = 0x0303;  // TLS 1.2 only
    } else {
      config.min_version = 0x0303;  // TLS 1.2 and 1.3
    }
    config.decide = [this](const net::PeerCertificate& peer) { return DecideCertificate(peer); };
    config.on_client_certificate_requested = [this] { Log(" Client certificate required "); };
    config.client_certificate = LoadClientCertificate(p);
    const net::Outcome<std::shared_ptr<net::TlsContext>> context =
        net::Attempt([&] { return std::make_shared<net::TlsContext>(config); });
    if (context)
      tls_ = *context;
    else
      Log(" [Error] " + context.failure().message);
    s.tls = tls_;
  }
}

std::shared_ptr<net::ClientCertificate> TFTPTransport::LoadClientCertificate(const CustomFtpServer& p) {
  auto certificate = std::make_shared<net::ClientCertificate>();
  net::ClientCertificate& probe = *certificate;
  std::string error;
  if (p.ssl_auth_type == 1) {
    if (FileExists(p.ssl_pem_cert_file)) {
      Log(" Loading PEM/ASN certificate...");
      const unsigned long r = probe.LoadCertificateFile(p.ssl_pem_cert_file, p.ssl_pem_cert_key_pwd, &error);
      if (r == 0) {
        Log(" Certificate loaded OK");
      } else {
        Log(" [Error] Failed to load certificate, PFX error " + Hex4(r));
      }
    } else {
      Log(" [Error] Certificate PEM/ASN file not found ");
    }
    if (FileExists(p.ssl_pem_cert_key)) {
      Log(" Loading PEM/ASN key...");
      const unsigned long r = probe.LoadPrivateKeyFile(p.ssl_pem_cert_key, p.ssl_pem_cert_key_pwd, &error);
      if (r == 0) {
        Log(" Certificate key loaded OK");
      } else {
        Log(" [Error] Failed to load certificate key, PFX error " + Hex4(r));
      }
    } else {
      Log(" [Error] Certificate key PEM/ASN file not found ");
    }
  } else if (p.ssl_auth_type == 2) {
    if (FileExists(p.ssl_pkc_cert_file)) {
      Log(" Loading PKCS certificate...");
      const unsigned long r = probe.LoadPkcs12File(p.ssl_pkc_cert_file, p.ssl_pkc_key_pwd, &error);
      if (r == 0) {
        Log(" Certificate loaded OK");
      } else {
        Log(" [Error] Failed to load certificate, PFX error " + Hex4(r));
      }
    } else {
      Log(" [Error] Certificate PKCS file not found ");
    }
  }
  return probe.has_certificate() ? certificate : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Certificates and TLS errors

void TFTPTransport::LogCertificateValidation(const net::PeerCertificate& peer) {
  if (detailed_log) {
    std::string text;
    for (size_t i = 0; i < peer.verify_log.size(); ++i) text += (i ? "\n" : "") + peer.verify_log[i];
    Log(" =============== Begin certificate validation log ===============");
    Log(text);
    Log(" ================ End certificate validation log ================");
  }
  static const char* const kReasons[] = {" vrBadData,",          " vrRevoked,",          " vrNotYetValid,",
                                         " vrExpired,",          " vrInvalidSignature,", " vrUnknownCA,",
                                         " vrCAUnauthorized,",   " vrCRLNotVerified,",   " vrOCSPNotVerified,",
                                         " vrIdentityMismatch,", " vrNoKeyUsage,",       " vrBlocked,"};
  std::string reasons = " Info: validation reason is: ";
  for (int bit = 0; bit < 12; ++bit) {
    if (peer.reasons & (1u << bit)) reasons += kReasons[bit];
  }
  switch (peer.validity) {
    case net::CertificateValidity::Ok: Log(" Certificate is OK"); return;
    case net::CertificateValidity::SelfSigned: Log(" Certificate is self signed!"); return;
    case net::CertificateValidity::Invalid:
      if (peer.reasons & net::kReasonIdentityMismatch) {
        Log(" Remote host: " + peer.remote_host + ", remote IP: " + peer.remote_ip);
        Log(" Warning: Provided certificate doesn't include the specified domain name and/or IP address.");
        Log(" Warning: Either the remote side in TLS is misconfigured,");
        Log(" Warning: or the certificate is misused by the remote side,");
        Log(" Warning: or authenticity of the remote side is forged.");
        Log(" ");
        Log(" Warning: In this case, you can choose a less strict certificate validation.");
        Log(" Warning: See Check subject correspond to given domain name/IP address before validate certificate "
            "itself");
        Log(" Warning: option in SSL/TLS settings");
      } else {
        Log(" Warning: certificate is invalid!");
      }
      break;
    case net::CertificateValidity::StorageError: Log(" Warning: certificate Storage Error!"); break;
    case net::CertificateValidity::ChainUnvalidated: Log(" Warning: certificate Chain Unvalidated!"); break;
  }
  Log(reasons);
}

bool TFTPTransport::DecideCertificate(const net::PeerCertificate& peer) {
  const bool valid = peer.validity == net::CertificateValidity::Ok;
  const bool trusted = !valid && trusted_.IsTrusted(host_, port_, peer.sha256_fingerprint);
  const bool accept = valid || trusted;
  if (!logging_certificates_) {
    // Data connections after login: quiet unless refused.
    if (!accept) {
      Log(" [Error] Certificate of the data connection refused: it failed validation and is not trusted");
    }
    return accept;
  }
  for (size_t i = 0; i < std::max<size_t>(peer.chain.size(), 1); ++i) {
    Log(" Certificate received");
    const net::CertificateName& issuer = peer.chain.empty() ? peer.issuer : peer.chain[i].issuer;
    const net::CertificateName& subject = peer.chain.empty() ? peer.subject : peer.chain[i].subject;
    Log(" Issuer: " + NameText(issuer));
    Log(" Subject: " + NameText(subject));
    if (i == 0) {
      LogCertificateValidation(peer);
      if (trusted || (!accept && AskToTrust(peer))) {
        Log(" Certificate trusted for " + TrustedCertificates::FormatLine(host_, port_, peer.sha256_fingerprint));
      } else if (!accept) {
        Log(" [Error] Certificate refused: it failed validation and its SHA-256 fingerprint " +
            peer.sha256_fingerprint + " is not trusted for this server (" + kTrustedCertificatesFile + ")");
        return false;
      }
    }
    Log(" Certificate accepted...");
  }
  return true;
}

bool TFTPTransport::AskToTrust(const net::PeerCertificate& peer) {
  if (!interactive_ || !on_ask_user || peer.sha256_fingerprint.empty()) return false;
  const std::string question =
      "The certificate of host " + host_ + ":" + std::to_string(port_) + " cannot be verified.\nIt is issued to " +
      NameText(peer.subject) + " by " + NameText(peer.issuer) + ".\n\nThe SHA-256 fingerprint of the certificate is " +
      peer.sha256_fingerprint + "\n\nDo you wish add this certificate to trusted certificates list?";
  if (!on_ask_user("Quillbeck Professional", question, "Warning")) return false;
  // Trusted for this session whether or not the file can be written; data connections see it too.
  trusted_.Add(host_, port_, peer.sha256_fingerprint);
  std::string error;
  if (!net::AppendTrustFileLine(data_folder + kTrustedCertificatesFile,
                                TrustedCertificates::FormatLine(host_, port_, peer.sha256_fingerprint), error))
    Log(" [Error] Unable to save the trusted certificates: " + error);
  return true;
}

void TFTPTransport::LogTlsError(const net::TlsError& error) {
  // The numbers the hints have always been known by.
  const int code = error.protocol_version_problem()     ? 75778
                   : error.client_certificate_problem() ? 75784
                                                        : error.reason();
  Log(std::string(" Fatal") + (error.remote() ? " Remote " : " Local ") + " [Error] " + std::to_string(code));
  if (code == 75778) {
    Log(" [Info] If you are getting error 75778, this can mean that the remote server doesn't support specified "
        "SSL/TLS version");
  } else if (code == 75784) {
    Log(" [Info] If you are getting error 75784, this can mean that certificate validation");
    Log(" [Info] fails because it is impossible to obtain a particular CRL or OCSP response");
    Log(" [Info] from a remote source.");
    Log(" [Info] Please enable Ignore CRL and OCSP check during certificate validation option in SSL/TLS options");
    Log(" [Info]");
    Log(" [Info] or");
    Log(" [Info]");
    Log(" [Info] Negotiated protocol requires a client-side X509 certificate to be used during session");
    Log(" [Info] Please specify the path to the client certificate file in the SSL/TLS options");
  }
}

// ---------------------------------------------------------------------------------------------
// Session

void TFTPTransport::LogUnlessRefusedByServer(const net::Failure& failure) {
  // A server's refusal is in the dialogue already; a name refused here or a broken connection is not.
  if (!failure.refused_by_server()) Log(" [Error] " + failure.message);
}

void TFTPTransport::NoteConnectionState() {
  if (!client_->is_open()) connected = false;
}

void TFTPTransport::NoteFailure(const net::Failure& failure) {
  Log(" [Error] " + failure.message);
  NoteConnectionState();
}

bool TFTPTransport::OpenSession(bool reconnect) {
  if (client_->is_open()) {
    const net::Outcome<void> closed = net::Attempt([&] { client_->Close(); });
    if (closed) {
      Log(" Disconnected...");
    } else {
      Log(" [Error] " + closed.failure().message);
      connected = false;
    }
  }
  const net::Outcome<void> logged_in = net::Attempt([&] { LogIn(reconnect); });
  if (!logged_in) {
    last_failure = transports::LoginFailure(logged_in.failure());
    logging_certificates_ = false;
    if (logged_in.failure().tls) LogTlsError(*logged_in.failure().tls);
    Log(" [Error] " + logged_in.failure().message);
    client_->Close();
    connected = false;
  }
  if (connected) {
    SendRawCommand(disable_utf8 ? "OPTS UTF8 OFF" : "OPTS UTF8 ON");
    if (!reconnect) {
      ForgetLearnedZones();  // a new session learns them anew
      LearnCurrentDir();
    }
  }
  return connected;
}

void TFTPTransport::LogIn(bool reconnect) {
  if (!settings_error_.empty()) throw net::NetError(net::NetErrorKind::Tls, settings_error_);
  if (client_->settings().security != net::FtpSecurity::None && !tls_) {
    throw net::NetError(net::NetErrorKind::Tls, "TLS could not be set up for this profile");
  }
  trusted_.Load(data_folder + kTrustedCertificatesFile);
  logging_certificates_ = true;
  client_->Open();
  client_->Login();
  logging_certificates_ = false;
  if (!reconnect) connected = true;
  rest_supported = client_->rest_supported();
  if (!rest_supported) {
    if (reconnect) Log(" [Info] Trying to detect resume support...");
    if (SendRawCommand("REST 0") == 350 && SendRawCommand("REST 1") == 350) {
      SendRawCommand("REST 0");
      rest_supported = true;
    }
    if (reconnect) Log(rest_supported ? " [Info] REST supported" : " [Info] REST NOT supported");
  }
  if (reconnect) connected = true;
}

bool TFTPTransport::Connect() { return OpenSession(false); }

bool TFTPTransport::Reconnect() { return OpenSession(true); }

void TFTPTransport::Disconnect() {
  client_->Close();
  connected = false;
}

bool TFTPTransport::IsResumeSupported() { return rest_supported; }

// ---------------------------------------------------------------------------------------------
// Commands and folders

int32_t TFTPTransport::SendRawCommand(const std::string& command) {
  const net::Outcome<int> code = net::Attempt([&] { return client_->SendCommand(command).code; });
  if (code) return *code;
  NoteFailure(code.failure());
  return -1;
}

void TFTPTransport::SetTransferType(bool binary) {
  const net::FtpType type = binary ? net::FtpType::Binary : net::FtpType::Ascii;
  client_->set_type(type);
  // The server keeps the type for the session: it is said again only when it changes.
  if (client_->ServerHasType(type)) return;
  SendRawCommand(binary ? "TYPE I" : "TYPE A");
}

int32_t TFTPTransport::SendCommand(std::string command) {
  const int32_t result = SendRawCommand(command);
  if (Upper(Trim(command)) == "CDUP") LearnCurrentDir();
  return result;
}

bool TFTPTransport::SendCommandsAhead(const std::vector<std::string>& commands) {
  if (!client_->SendsAhead()) return true;  // the questions go one at a time
  // SIZE is asked in binary mode, as FileSizeNow asks it: the type is said before the batch.
  const bool asks_size =
      std::any_of(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("SIZE ", 0) == 0; });
  if (asks_size && !client_->ServerHasType(net::FtpType::Binary) && SendRawCommand("TYPE I") / 100 != 2) return true;
  const net::Outcome<void> sent = net::Attempt([&] { client_->SendAhead(commands); });
  if (sent) return true;
  NoteFailure(sent.failure());
  if (!client_->SendsAhead()) Log(" Commands are sent to this server one at a time from now on.");
  return false;
}

std::string TFTPTransport::GetCurrentDir() { return current_dir; }

void TFTPTransport::LearnCurrentDir() {
  const net::Outcome<std::string> folder = net::Attempt([&] { return client_->Pwd(); });
  if (folder) {
    current_dir = *folder;
    return;
  }
  // The folder the session was in before is no answer: the command that came first may have moved it.
  current_dir.clear();
  NoteFailure(folder.failure());
}

int32_t TFTPTransport::Rename(std::string old_name, std::string new_name) {
  const net::Outcome<void> renamed = net::Attempt([&] { client_->Rename(old_name, new_name); });
  if (renamed || renamed.failure().refused_by_server()) {
    Log(client_->last_reply_line());
    return renamed ? 0 : renamed.failure().reply_code;  // the server's own refusal code
  }
  NoteFailure(renamed.failure());
  return -1;
}

int32_t TFTPTransport::RenameOntoFreeName(std::string old_name, std::string new_name) {
  // MDTM's 550 says "no such file" only from a server that answers MDTM with a time (some refuse
  // it with 550 for every file): old_name, which is there, shows that where the session has not.
  if (!client_->AnswersMdtm() && SendRawCommand("MDTM " + old_name) < 0) return -1;
  const int32_t asked = SendRawCommand("MDTM " + new_name);
  if (asked == 213) return kNameTaken;
  if (asked < 0) return -1;
  if (asked != 550 || !client_->AnswersMdtm()) return kNameNotTold;
  return Rename(old_name, new_name);
}

TBaseTransport::WriteAnswer TFTPTransport::MayWriteFile(std::string remote_path) {
  // An APPE that sends no byte: the server opens the file for appending, or refuses to.
  const net::Outcome<void> opened =
      net::Attempt([&] { client_->Store(remote_path, 0, true, [](char*, size_t) -> size_t { return 0; }, {}); });
  if (opened) return WriteAnswer::kWritable;
  const net::Failure& failure = opened.failure();
  // 550 to 553: the file, or writing it, refused (an answer, its reply logged as it came); a lower
  // code says the command is not known.
  if (failure.refused_by_server() && failure.reply_code >= 550) return WriteAnswer::kRefused;
  NoteFailure(failure);
  return WriteAnswer::kUnknown;
}

int32_t TFTPTransport::GetLastReplyCode() {
  const std::string code = Trim(client_->last_reply_line().substr(0, 3));
  if (code.empty()) return -1;
  for (char c : code) {
    if (!isdigit(static_cast<unsigned char>(c))) return -1;
  }
  return std::stoi(code);
}

std::string TFTPTransport::GetLastReplyText() { return client_->last_reply_line(); }

int32_t TFTPTransport::TryChangeDir(const std::string& folder) {
  const net::Outcome<void> changed = net::Attempt([&] { client_->Cwd(folder); });
  if (changed) return 1;
  const net::Failure& f = changed.failure();
  // The server refused (the folder does not exist): no line, the session stays.
  if (f.refused_by_server()) return 0;
  if (f.local()) {
    Log(" [Error] CWD [not EElFTPSError] Exception is: " + ClassName(f) + " , exception message: " + f.message);
    return 0;
  }
  if (f.net_error) {
    Log(" [Error] CWD Exception error code is " + std::to_string(static_cast<int>(f.kind)));
    Log(" [Error] CWD Exception is " + ClassName(f));
  } else {
    Log(" [Error] CWD Exception classname is " + ClassName(f));
  }
  Log(" [Error] CWD Exception message: " + f.message);
  connected = false;
  return -1;
}

bool TFTPTransport::TryMakeDir(const std::string& folder) {
  const net::Outcome<void> made = net::Attempt([&] { client_->MakeDir(folder); });
  if (!made) NoteFailure(made.failure());
  return static_cast<bool>(made);
}

int32_t TFTPTransport::ChangeDirectory(std::string remote_folder) {
  const int32_t r = TryChangeDir(remote_folder);
  if (r != 1) return r;  // the session stays in the folder it was in
  const net::Outcome<std::string> folder = net::Attempt([&] { return client_->Pwd(); });
  if (folder) {
    current_dir = *folder;
    return 1;
  }
  Log(" [Error] Get Cur Dir Exception is " + ClassName(folder.failure()));
  Log(" [Error] Get Cur Dir Exception message: " + folder.failure().message);
  connected = false;
  current_dir.clear();  // the session moved, to a folder the server did not name
  return -1;
}

bool TFTPTransport::MakeDir(std::string remote_folder) { return TryMakeDir(remote_folder); }

bool TFTPTransport::RemoveDir(std::string remote_folder) {
  const net::Outcome<void> removed = net::Attempt([&] { client_->RemoveDir(remote_folder); });
  if (removed) return true;
  LogUnlessRefusedByServer(removed.failure());
  NoteConnectionState();
  return false;
}

bool TFTPTransport::DeleteFile(std::string remote_path) {
  const net::Outcome<void> deleted = net::Attempt([&] { client_->Delete(remote_path); });
  if (deleted) return true;
  LogUnlessRefusedByServer(deleted.failure());
  NoteConnectionState();
  return false;
}

int64_t TFTPTransport::FileSizeNow(std::string remote_path) {
  // SIZE counts the stored bytes (and some servers answer it at all) in binary mode only; a
  // transfer says its own type again when it differs.
  if (!client_->ServerHasType(net::FtpType::Binary) && SendRawCommand("TYPE I") / 100 != 2) return -1;
  const net::Outcome<int64_t> size = net::Attempt([&] { return client_->Size(remote_path); });
  if (size) return *size;
  NoteFailure(size.failure());
  return -1;
}

TBaseTransport::FileNowAnswer TFTPTransport::FileNow(std::string remote_path, bool with_time) {
  FileNowAnswer answer;
  answer.size = FileSizeNow(remote_path);
  if (!with_time || !connected) return answer;
  const int32_t code = SendRawCommand("MDTM " + remote_path);
  if (code == 213) answer.time = net::MdtmReplyTime(client_->last_reply_line());
  // 500 to 502: the command is not known to the server (550 says nothing of it: a file gone, or
  // MDTM refused to this user).
  answer.time_unknown_to_server = code >= 500 && code <= 502;
  return answer;
}

int32_t TFTPTransport::ForceDirectories(std::string start_folder, std::string remote_file_path) {
  (void)start_folder;
  const size_t slash = remote_file_path.rfind('/');
  if (slash == std::string::npos) return 0;
  const std::string folder = remote_file_path.substr(0, slash + 1);
  if (folder == forced_folder) return 0;
  // The folder is remembered only once it is known to exist, so a failed creation is tried
  // again for the next file.
  if (TryChangeDir(folder) == 1) {
    forced_folder = folder;
    existing_folder = forced_folder;
    return 0;
  }
  if (detailed_log) Log(" FTP Force Directories " + folder);
  if (TryMakeDir(folder)) {
    if (detailed_log) Log(" The directory has just been created. Nothing compared.");
    forced_folder = folder;
    return 1;
  }
  // Walk up to the deepest folder that exists, then create the rest from the top down.
  std::vector<std::string> missing;
  std::string p = folder;
  int n = 0;
  while (!p.empty()) {
    if (n > 1000) {
      Log(" [Error] FTP Force Directories loop");
      break;
    }
    ++n;
    const size_t last = p.rfind('/');
    p = last == std::string::npos ? std::string() : p.substr(0, last);
    if (TryChangeDir(p) == 1) break;
    if (!p.empty()) missing.insert(missing.begin(), p);
  }
  int32_t result = 0;
  bool deepest_made = false;
  for (const std::string& entry : missing) {
    if (detailed_log) Log(" FTP Force Directories " + entry);
    deepest_made = TryMakeDir(entry);
    if (deepest_made) {
      if (detailed_log) Log(" The directory has just been created. Nothing compared.");
      result = 1;
    }
  }
  if (deepest_made) forced_folder = folder;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Listings

void TFTPTransport::ClearListing() {
  TBaseTransport::ClearListing();
  raw_listing_.Clear();
}

bool TFTPTransport::ListDirectory(std::string folder, std::string list_command, bool use_mlsd) {
  (void)folder;  // the listing is of the current working folder
  listing_incomplete = false;
  ListingNotes notes;
  if (use_mlsd) {
    const net::Outcome<void> listed = ReceiveListing("MLSD", true, notes);
    if (!listed) {
      Log(" [Error] LIST exception class is " + ClassName(listed.failure()));
      Log(" [Error] LIST exception message is " + listed.failure().message);
      Log(" Trying to use LIST command... ");
      use_mlsd = false;
      NoteConnectionState();
    }
  }
  if (!use_mlsd) {
    const net::Outcome<void> listed = ReceiveListing(list_command.empty() ? "LIST" : list_command, false, notes);
    if (!listed) {
      Log(" [Error] LIST exception class is " + ClassName(listed.failure()));
      Log(" [Error] LIST exception message is " + listed.failure().message);
      Log(" [Error] If you get Wrong socket state N in CanSend - disable");
      Log(" [Error] Auto AdjustPasvAddress in Advaced settings tab!");
      // The session-resumption hint is for FTPS only: a plain FTP data channel has no TLS session.
      if (client_->settings().security != net::FtpSecurity::None) {
        Log(" [Error]");
        Log(" [Error] If you get 450 TLS session of data connection has not resumed message");
        Log(" [Error] Set SSL session resumption in SSL/TLS settings tab!");
      }
      ClearListing();
      NoteConnectionState();
      return false;
    }
  }
  raw_listing_.Seal();
  if (notes.read_failure.empty()) {
    const net::Outcome<bool> read = net::Attempt([&] { return ReadListing(notes); });
    if (read) return *read;
    notes.read_failure = read.failure().message;
  }
  Log(" [Error] Listing could not be read: " + notes.read_failure);
  listing.clear();
  return false;
}

// Runs one listing command and reads its lines while they come: the raw lines kept, the entries
// into the listing, the lines not understood and the links noted.
net::Outcome<void> TFTPTransport::ReceiveListing(const std::string& command, bool mlsd, ListingNotes& notes) {
  ClearListing();
  notes = ListingNotes();
  const platform::DateTime today = platform::DateTime::FromSystemTime(std::chrono::system_clock::now());
  net::ListingReader reader(
      mlsd, today, [&](net::ListingEntry&& e) { AddListingEntry(std::move(e), notes); },
      [&](const std::string& line) {
        // Logged cut, so kept cut.
        notes.unread.push_back(platform::CutLogLine(line));
        notes.held += notes.unread.back().size() + net::kTextCost;
      });
  // A line the parser fails on fails the listing, not the session.
  const auto read = [&](const std::function<void()>& step) {
    if (!notes.read_failure.empty()) return;
    const net::Outcome<void> done = net::Attempt(step);
    if (!done) notes.read_failure = done.failure().message;
  };
  return net::Attempt([&] {
    // What the listing holds: its entries, the lines not understood and the raw copy.
    client_->List(command, [&](std::string&& line) {
      // The raw copy is for the log, which shows a line no longer than this: a listing of very
      // long lines keeps a bounded part of each.
      raw_listing_.Add(line.size() > platform::kLogLineBytes ? platform::CutLogLine(line) : line);
      notes.held += line.size() + net::kTextCost;
      read([&] { reader.Line(line); });
      return notes.held + raw_listing_.HeldBytes();
    });
    read([&] { reader.Finish(); });
  });
}

void TFTPTransport::AddListingEntry(net::ListingEntry&& e, ListingNotes& notes) {
  if (!TakesListedName(e.name)) return;
  TransportListingItem item;
  item.name = std::move(e.name);
  item.is_dir = e.type == net::ListingEntry::Type::Dir;
  item.special = e.type == net::ListingEntry::Type::Special;
  item.kind_unknown = e.type == net::ListingEntry::Type::Other || item.special;
  item.is_link = e.type == net::ListingEntry::Type::Link;
  item.size = e.size;
  item.size_approximate = e.size_approximate;
  if (item.is_link) {
    // Of unknown kind until the server says where it leads (ReadListing asks).
    item.kind_unknown = true;
    notes.links.push_back(listing.size());
  }
  if (e.has_time) {
    bool zone_known = true;
    int32_t slack = 0;
    item.time = ListedTimeToLocal(e, zone_known, slack);
    item.date_only = e.date_only;
    item.zone_unknown = !zone_known;
    item.zone_slack_minutes = static_cast<uint16_t>(slack);
    // A clock probe left by a run whose removal failed is no sample: its time is ours, not a user's file's.
    if (!zones_settled_ && notes.zone_samples.size() < kZoneSamples && !item.date_only && !item.is_dir &&
        !item.kind_unknown && item.name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos &&
        !IsClockProbeName(item.name))
      notes.zone_samples.push_back({listing.size(), e.time, e.time_is_utc});
  }
  item.permissions = std::move(e.permissions);
  listing.push_back(item);
}

namespace {
// A listing of junk (a broken or hostile server) would fill every log line by line: the first lines
// not understood are logged, the rest only counted.
constexpr size_t kUnreadLinesLogged = 50;
}  // namespace

// Settles the listing read: the lines not understood, the links' kinds. False when it was not
// fully understood.
bool TFTPTransport::ReadListing(const ListingNotes& notes) {
  const size_t logged = std::min(notes.unread.size(), kUnreadLinesLogged);
  for (size_t i = 0; i < logged; ++i)
    Log(" [Error] Listing line not understood: " + platform::CutLogLine(notes.unread[i]));
  if (notes.unread.size() > logged)
    Log(" [Error] " + std::to_string(notes.unread.size() - logged) + " more listing line(s) not understood");
  // One file alone may have changed since it was listed: it teaches nothing.
  if (notes.zone_samples.size() >= 2) LearnServerZones(notes.zone_samples);
  bool lost_way = false;  // a link probe could not return to the listed folder
  // A listing not understood fails anyway: its links stay of unknown kind.
  if (notes.unread.empty()) {
    bool binary_sent = false;  // SIZE is exact (and some servers answer it at all) in binary mode only
    for (size_t index : notes.links) {
      if (lost_way) break;
      if (!binary_sent) {
        binary_sent = true;
        SendRawCommand("TYPE I");  // transfers send their own type again when it differs
      }
      TransportListingItem item = listing.Item(index);
      const LinkTarget target = AskLinkTarget(item.name, &lost_way);
      item.is_dir = target.kind == LinkTarget::Folder;
      item.kind_unknown = target.kind == LinkTarget::Unknown;
      if (target.kind == LinkTarget::File && target.size >= 0) {
        item.size = target.size;
        item.size_approximate = false;
      }
      listing.Replace(index, item);
    }
  }
  if (lost_way) {
    Log(" [Error] Could not return to folder " + current_dir + " after asking where a link leads");
    listing.clear();
    return false;
  }
  if (!notes.unread.empty()) {
    // Entries may be missing: the folder's content is unknown, never taken as complete.
    listing_incomplete = true;
    Log(" [Error] The listing of " + current_dir + " was not fully understood (" + std::to_string(notes.unread.size()) +
        " line(s)); its content counts as unknown");
    return false;
  }
  return true;
}

platform::DateTime TFTPTransport::ListedTimeToLocal(const net::ListingEntry& entry, bool& zone_known,
                                                    int32_t& slack) const {
  // MLSD times are UTC; LIST times are the server's wall clock.
  slack = 0;
  zone_known = entry.time_is_utc || listing_zone_.has_value();
  if (entry.time_is_utc) return entry.time.UtcToLocal();
  if (!zone_known) return entry.time;
  slack = listing_zone_->SlackAt(entry.time);
  return ClockTimeToLocal(entry.time, listing_zone_->offset);
}

std::optional<platform::DateTime> TFTPTransport::MdtmTimeToLocal(const platform::DateTime& told,
                                                                 int32_t* slack_minutes) {
  if (slack_minutes) *slack_minutes = mdtm_zone_ ? mdtm_zone_->SlackAt(told) : 0;
  if (!mdtm_zone_) return std::nullopt;
  return ClockTimeToLocal(told, mdtm_zone_->offset);
}

void TFTPTransport::ForgetLearnedZones() {
  // A named offset is whole hours with no season: an hour either way.
  listing_zone_ = named_offset_ ? std::optional<ClockZone>({*named_offset_, 60}) : std::nullopt;
  // With UTC named, MDTM is UTC or the server's clock, which the name puts there.
  mdtm_zone_ = named_offset_ == 0 ? listing_zone_ : std::nullopt;
  listed_minus_mdtm_.reset();
  zones_settled_ = mdtm_zone_.has_value();
  clock_wanted_ = mdtm_zone_.has_value();
  clock_seen_ = false;
  clock_probes_passed_ = 0;
}

namespace {

// The offset from UTC, to the quarter hour, between a file's listed and MDTM times: listed minus
// MDTM. nullopt where the leftover is more than the listing's rounding to the minute (a file
// changed since it was listed, a clock that is off) or the offset is more than a zone's.
std::optional<int32_t> SampleOffsetMinutes(const platform::DateTime& listed, const platform::DateTime& mdtm) {
  const double seconds = (listed.Value() - mdtm.Value()) * 24 * 3600;
  const int32_t minutes = static_cast<int32_t>(std::lround(seconds / 900)) * 15;
  if (std::abs(seconds - minutes * 60.0) >= 60 || std::abs(minutes) > 14 * 60) return std::nullopt;
  return minutes;
}

// Whether a moment (UTC) lies in the summer half of the year of the zones that show UTC+00:00 for
// part of it: London, Dublin, Lisbon, the Canaries (and the Azores) change clocks on the last
// Sundays of March and October at 01:00 UTC.
bool InSummerHalf(time_t moment) {
  tm parts{};
  gmtime_r(&moment, &parts);
  const auto last_sunday_at_one = [&](int month) {  // 0-based month
    tm day{};
    day.tm_year = parts.tm_year;
    day.tm_mon = month + 1;
    day.tm_mday = 0;  // the month's last day
    day.tm_hour = 1;
    const time_t last = timegm(&day);
    tm last_day{};
    gmtime_r(&last, &last_day);
    return last - time_t(last_day.tm_wday) * 86400;
  };
  return moment >= last_sunday_at_one(2) && moment < last_sunday_at_one(9);
}

// A clock seen at `offset`: a wall clock may follow daylight saving, so other files may lie an
// hour either way. One seen at UTC+00:00 is UTC, or a clock that keeps UTC+00:00 for part of the
// year only (London's winter): exact for times of the half of the year it was seen in, an hour
// either way for the other half.
TFTPTransport::ClockZone SeenClock(int32_t offset, time_t now) {
  return {offset, offset == 0 ? 0 : 60, offset == 0, now};
}

// The zone `taken`, widened to hold every time `other` would give: for evidence that two readings
// fit alike.
TFTPTransport::ClockZone EitherOf(TFTPTransport::ClockZone taken, TFTPTransport::ClockZone other) {
  return {taken.offset, std::max(taken.slack, std::abs(other.offset - taken.offset) + other.slack),
          taken.season_unseen || other.season_unseen, std::max(taken.seen_at, other.seen_at)};
}

std::string SlackText(const TFTPTransport::ClockZone& zone) {
  if (zone.slack == 0 && zone.season_unseen)
    return ", which is UTC or a clock such as London's in winter: times of the other half of the year may be an "
           "hour either way";
  if (zone.slack == 0) return "";
  if (zone.slack == 60) return ", an hour either way (the clock may follow daylight saving)";
  return ", up to " + std::to_string(zone.slack / 60) + (zone.slack % 60 ? ":" + std::to_string(zone.slack % 60) : "") +
         " hour(s) either way";
}

}  // namespace

int32_t TFTPTransport::ClockZone::SlackAt(const platform::DateTime& given) const {
  if (!season_unseen || InSummerHalf(given.ToTimeTUtc()) == InSummerHalf(seen_at)) return slack;
  return std::max(slack, 60);
}

// Each sample gives listed minus MDTM time. MLSD lists in UTC: that is minus the MDTM zone. LIST
// shows a wall clock: an offset other than zero says the two are different clocks, so one of them
// is UTC: the listing on the server's own clock beside MDTM in UTC (as RFC 3659 has MDTM), or the
// listing in UTC beside MDTM on the server's clock. Nothing in a listing tells those two apart:
// both are kept, and a time decides only what it decides in both. Zero says only that both are on
// one clock, UTC or the server's own. Samples that do not agree on one offset teach nothing.
void TFTPTransport::LearnServerZones(const std::vector<ZoneSample>& samples) {
  std::string paths;
  std::optional<int32_t> agreed;
  bool agree = true;
  size_t answered = 0;
  for (const ZoneSample& sample : samples) {
    const std::string path =
        current_dir + (current_dir.ends_with('/') ? "" : "/") + std::string(listing.Name(sample.index));
    // A line break (or NUL) in the path could add a command: such a file is not asked.
    if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return;
    const int32_t code = SendRawCommand("MDTM " + path);
    const std::optional<platform::DateTime> told =
        code == 213 ? net::MdtmReplyTime(client_->last_reply_line()) : std::nullopt;
    // A lost reply: asked again at the next listing. A passing refusal (4xx) costs its own sample.
    if (code < 0) return;
    if (code >= 400 && code < 500) continue;
    paths += (paths.empty() ? "" : ", ") + path;
    ++answered;
    if (!told) {
      zones_settled_ = true;
      Log(" The server gave no MDTM time for " + path + ": the zone of its times is not learned.");
      return;
    }
    const std::optional<int32_t> offset = SampleOffsetMinutes(sample.listed, *told);
    if (!offset || (agreed && *agreed != *offset)) agree = false;
    agreed = offset;
  }
  // One file alone may have changed since it was listed: with fewer answers, the next listing asks.
  if (answered < 2) return;
  zones_settled_ = true;
  const std::string from = " (learned from the listed and MDTM times of " + paths + ")";
  if (!agree) {
    Log(" The MDTM times of " + paths +
        " do not fit their listed times at one offset: the zone of the server's times is not learned.");
    return;
  }
  const int32_t offset = *agreed;
  const std::optional<ClockZone> listing_before = listing_zone_;
  if (samples.front().listed_in_utc) {
    mdtm_zone_ = SeenClock(-offset, UtcNow().ToTimeTUtc());
    Log(" The server gives MDTM times in UTC" + OffsetText(mdtm_zone_->offset) + from + SlackText(*mdtm_zone_) + ".");
  } else {
    listed_minus_mdtm_ = offset;
    // The two readings a difference allows: (listing on the server's clock, MDTM in UTC) and
    // (listing in UTC, MDTM on the server's clock); with a zone named, those that fit it.
    struct Reading {
      ClockZone listing, mdtm;
    };
    std::vector<Reading> readings;
    if (offset == 0) {
      if (listing_zone_) readings.push_back({*listing_zone_, *listing_zone_});
    } else {
      // The named zone is the server's own clock's, to within its season's hour.
      const auto fits_name = [&](int32_t own_clock) {
        return !named_offset_ || std::abs(own_clock - *named_offset_) <= 60;
      };
      if (fits_name(offset)) readings.push_back({SeenClock(offset, UtcNow().ToTimeTUtc()), {0, 0}});
      if (fits_name(-offset)) readings.push_back({{0, 0}, SeenClock(-offset, UtcNow().ToTimeTUtc())});
    }
    if (readings.empty()) {
      Log(listing_zone_ ? " The MDTM times of " + paths + " fit neither UTC nor the zone the task profile names."
                        : " The server's listed and MDTM times agree (" + paths +
                              "): both are in UTC or both on the server's own clock, so the zone of its times is "
                              "not learned.");
    } else {
      listing_zone_ = readings.front().listing;
      mdtm_zone_ = readings.front().mdtm;
      if (readings.size() > 1) {
        listing_zone_ = EitherOf(*listing_zone_, readings[1].listing);
        mdtm_zone_ = EitherOf(*mdtm_zone_, readings[1].mdtm);
        Log(" The server's listed times are " + OffsetText(offset) + " from its MDTM times" + from +
            ": it lists on a clock at UTC" + OffsetText(offset) +
            " and gives MDTM times in UTC, or lists in UTC "
            "and gives MDTM times at UTC" +
            OffsetText(-offset) +
            ". Nothing yet tells which: times are read as "
            "the first (assumed, not learned), and decide only where both readings decide alike.");
      } else if (named_offset_) {
        Log(" The server gives MDTM times in UTC" + OffsetText(mdtm_zone_->offset) + from + SlackText(*mdtm_zone_) +
            ".");
      }
    }
  }
  // The listing read so far, in the zone now known.
  const bool listing_changed = listing_zone_ && (!listing_before || listing_before->offset != listing_zone_->offset ||
                                                 listing_before->slack != listing_zone_->slack);
  if (listing_changed && !samples.front().listed_in_utc) {
    for (size_t i = 0; i < listing.size(); ++i) {
      TransportListingItem item = listing.Item(i);
      if (item.time.Value() == 0.0) continue;
      // The server's wall clock as listed: kept as it was where the zone was unknown.
      const platform::DateTime listed =
          item.zone_unknown ? item.time
                            : item.time.LocalToUtc().AddMilliseconds(int64_t(listing_before->offset) * 60000);
      item.time = ClockTimeToLocal(listed, listing_zone_->offset);
      item.zone_unknown = false;
      item.zone_slack_minutes = static_cast<uint16_t>(listing_zone_->SlackAt(listed));
      listing.Replace(i, item);
    }
  }
  // Where MDTM's zone is still open, a file written this session can tell it.
  clock_wanted_ = !mdtm_zone_ || mdtm_zone_->slack > 0;
}

bool TFTPTransport::ServerClockUnproven() { return !clock_seen_ && (!mdtm_zone_ || mdtm_zone_->slack > 0); }

void TFTPTransport::LearnClockFromWrittenFile(const std::string& path, platform::DateTime started,
                                              platform::DateTime ended) {
  if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return;
  const int32_t code = SendRawCommand("MDTM " + path);
  // A passing refusal or a lost reply: another file may tell.
  if ((code >= 400 && code < 500) || code < 0) return;
  clock_seen_ = true;
  const std::optional<platform::DateTime> told =
      code == 213 ? net::MdtmReplyTime(client_->last_reply_line()) : std::nullopt;
  if (!told) return;
  // The server stamped the file between the transfer's start and its end by this machine's clock;
  // two clocks set by the network differ by little more than a minute.
  const double seconds = (told->Value() - ended.Value()) * 24 * 3600;
  const int32_t minutes = static_cast<int32_t>(std::lround(seconds / 900)) * 15;
  const double early = seconds - minutes * 60.0;
  const double took = (ended.Value() - started.Value()) * 24 * 3600;
  const std::string written = " The MDTM time of " + path + ", written just now,";
  if (early > 120 || early < -took - 120 || std::abs(minutes) > 14 * 60) {
    Log(written +
        " fits this machine's clock at no zone's offset: the server's clock is off, and the zone of its "
        "times is not learned.");
    return;
  }
  mdtm_zone_ = SeenClock(minutes, UtcNow().ToTimeTUtc());
  std::string line = written + " says the server gives MDTM times in UTC" + OffsetText(minutes) + " now";
  line += SlackText(*mdtm_zone_);
  if (listed_minus_mdtm_) {
    listing_zone_ = SeenClock(minutes + *listed_minus_mdtm_, UtcNow().ToTimeTUtc());
    line += ", and lists file times in UTC" + OffsetText(listing_zone_->offset) + SlackText(*listing_zone_);
  }
  Log(line + ".");
}

bool TFTPTransport::WriteClockProbe(const std::string& folder, const std::function<bool(const std::string&)>& record) {
  if (!ServerClockUnproven()) return true;
  clock_seen_ = true;  // once a session, whatever comes of it
  const std::string name = ClockProbeName();
  const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
  if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return true;
  // A file of that name is never replaced: not where the folder's listing shows one, and only
  // where MDTM does not find it either.
  const auto without_slash = [](const std::string& p) {
    return p.size() > 1 && p.ends_with('/') ? p.substr(0, p.size() - 1) : p;
  };
  if (without_slash(current_dir) == without_slash(folder)) {
    for (size_t i = 0; i < listing.size(); ++i)
      if (listing.Name(i) == name) return true;
  }
  // Its 550 says "no such file" only where MDTM answered with a time before on this session.
  if (!client_->AnswersMdtm() || SendRawCommand("MDTM " + path) != 550 || !record(path)) return true;
  Log(" Writing " + path + " to read the server's clock (it is removed at once).");
  const std::string text = "Written by Quillbeck to read this server's clock; removed at once.\n";
  const platform::DateTime started = UtcNow();
  size_t sent = 0;
  const net::Outcome<void> stored = net::Attempt([&] {
    client_->Store(
        path, 0, false,
        [&](char* buffer, size_t size) {
          const size_t n = std::min(size, text.size() - sent);
          std::memcpy(buffer, text.data() + sent, n);
          sent += n;
          return n;
        },
        [](int64_t) {});
  });
  const platform::DateTime ended = UtcNow();
  if (stored) {
    clock_seen_ = false;
    LearnClockFromWrittenFile(path, started, ended);
  } else {
    NoteFailure(stored.failure());  // a refused STOR may still have left a file behind
  }
  // A passing refusal (4xx) of the STOR or of its MDTM, or a lost reply, costs this probe only:
  // a later undecided pair writes another, up to a few a session.
  const bool passing = stored ? !clock_seen_ : stored.failure().reply_code >= 400 && stored.failure().reply_code < 500;
  clock_seen_ = !passing || ++clock_probes_passed_ >= kMostClockProbes;
  const net::Outcome<void> removed = net::Attempt([&] { client_->Delete(path); });
  if (removed) return true;
  // After a refused STOR there is most likely nothing to remove; either way the record stays,
  // and the next listing of the folder settles it.
  if (stored) Log(" [Error] Could not remove " + path + ": " + removed.failure().message);
  return false;
}

// A link's kind is the kind of its target, asked of the server: SIZE answers only for a file
// (with the target's size), MLST names the target's type where the server follows links (its
// size may be the link's own), CWD enters only a folder (and the listed folder is entered again
// afterwards). When none tells, the kind stays unknown.
TFTPTransport::LinkTarget TFTPTransport::AskLinkTarget(const std::string& name, bool* lost_way) {
  // A question that failed (other than CWD's refusal) ends the probe; the way back is lost only
  // with the session.
  const auto probe_failed = [&](const net::Failure& failure) {
    Log(" [Error] " + failure.message);
    *lost_way = !client_->is_open();
    NoteConnectionState();
    return LinkTarget{};
  };
  const net::Outcome<LinkTarget> told = net::Attempt([&] { return LinkTargetByName(name); });
  if (!told) return probe_failed(told.failure());
  if (told->kind != LinkTarget::Unknown) return *told;
  const net::Outcome<std::string> here = net::Attempt([&] { return client_->Pwd(); });
  if (!here) return probe_failed(here.failure());
  const net::Outcome<void> entered = net::Attempt([&] { client_->Cwd(name); });
  if (!entered) {
    // Refused: not a folder, or not one we may enter.
    return entered.failure().refused_by_server() ? LinkTarget{} : probe_failed(entered.failure());
  }
  if (!net::Attempt([&] { client_->Cwd(*here); })) {
    *lost_way = true;
    NoteConnectionState();
    return {};
  }
  return {LinkTarget::Folder, -1};
}

TFTPTransport::LinkTarget TFTPTransport::LinkTargetByName(const std::string& name) {
  const int64_t size = client_->Size(name);
  if (size >= 0) return {LinkTarget::File, size};
  if (client_->HasFeature("MLST")) {
    if (auto facts = net::ListingParser::ParseMlsdLine(client_->Mlst(name))) {
      if (facts->type == net::ListingEntry::Type::Dir) return {LinkTarget::Folder, -1};
      if (facts->type == net::ListingEntry::Type::File) return {LinkTarget::File, -1};
    }
  }
  return {};
}

void TFTPTransport::LogRawListing() {
  Log("****************** Raw server response ******************");
  raw_listing_.ForEach([&](const std::string& line) { Log(" " + line); });
  Log("****************** Raw server response ******************");
}

// ---------------------------------------------------------------------------------------------
// Transfers

bool TFTPTransport::AskBeforeDownload(const std::string& remote_path, const std::string& question) {
  // Alone, the question costs the same round trip now as with the transfer.
  if (!client_->SendsAhead()) return false;
  question_path_ = remote_path;
  question_ = question;
  return true;
}

std::pair<int32_t, std::string> TFTPTransport::AnswerBeforeDownload() const { return answer_before_download_; }

int32_t TFTPTransport::DownloadFile(std::string remote_path, std::string local_path, bool resume) {
  local_write_error = 0;
  resume_source_size = -1;
  went_as_binary = false;
  continuation_differs_ = false;
  answer_before_download_ = {-1, {}};
  // The question goes with the first transfer of this path only; a download that never reached
  // the server leaves nothing for another file's.
  const bool asked = question_path_ == remote_path && !question_.empty();
  client_->AskBeforeNextTransfer(asked ? question_ : std::string());
  question_path_.clear();
  question_.clear();
  const auto take_answer = [&] {
    if (const auto& answer = client_->answer_before_transfer(); asked && answer && answer_before_download_.first < 0)
      answer_before_download_ = {answer->code, answer->last_line()};
    client_->AskBeforeNextTransfer(std::string());
  };
  bool done = true;
  net::Outcome<void> fetched = net::Attempt([&] {
    try {
      done = RetrieveToFile(remote_path, local_path, resume);
    } catch (const NotEightBitText&) {
      went_as_binary = true;
    }
  });
  take_answer();
  if (fetched && went_as_binary) {
    // Nothing was written yet. A download stopped in its middle ended the session.
    Log(NotTextLine(remote_path));
    client_->set_type(net::FtpType::Binary);
    if (!client_->is_open()) Reconnect();
    fetched = net::Attempt([&] { done = RetrieveToFile(remote_path, local_path, false); });
  }
  if (fetched) return done ? 0 : kNothingToContinue;
  if (continuation_differs_) {
    // Nothing was written; the session ended with the transfer that was cut off.
    NoteConnectionState();
    return kNotAContinuation;
  }
  Log(" [Error] " + fetched.failure().message);
  last_failure = transports::FileFailure(fetched.failure());
  transfer_broken = true;
  NoteLocalWriteFailure(fetched.failure().write_error, local_path);
  // A file gone since the listing is no broken transfer, nor is one the server will not send: the
  // session, whose dialogue the refusal left in step, goes on.
  // (450 and 5xx speak of the file; 421, 425 and 426 of the connection.)
  const int code = fetched.failure().reply_code;
  if (fetched.failure().refused_by_server() && (code == 450 || code >= 500)) {
    const bool gone = ServerFileGone(remote_path);
    NoteConnectionState();
    return gone ? kSourceGone : kSourceRefused;
  }
  // A refused name or a local file problem leaves the session as it was.
  if (!fetched.failure().local()) {
    client_->Close();
    connected = false;
  }
  NoteConnectionState();
  return -1;
}

bool TFTPTransport::MdtmTellsGoneFiles() { return client_->AnswersMdtm(); }

bool TFTPTransport::ServerFileGone(const std::string& remote_path) {
  // Asked before: this MDTM's own answer cannot be what shows that the server answers MDTM.
  const bool answers_mdtm = client_->AnswersMdtm();
  const net::Outcome<int> code = net::Attempt([&] { return client_->SendCommand("MDTM " + remote_path).code; });
  return code && *code == 550 && answers_mdtm;
}

bool TFTPTransport::RetrieveToFile(const std::string& remote_path, const std::string& local_path, bool resume) {
  int64_t offset = 0;
  // A local file that holds bytes is continued only when the server's file is larger, and never
  // emptied: one that was replaced or shrank on the server (a log rotated since the listing)
  // leaves it as it is. A text transfer is never continued: its local bytes are not the server's,
  // so no offset on the server matches them.
  // A continuation starts a little before the local file's end: those bytes must arrive equal to
  // the local ones before anything is written. A server that took the offset but sends from its
  // start, or a file replaced since by another one, shows there; a file that grows meanwhile does not.
  const bool text = client_->type() == net::FtpType::Ascii;
  struct stat st;
  if (resume && platform::StatDownloadTarget(local_path, st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    if (text || !rest_supported) return false;
    int64_t remote_size = client_->Size(remote_path);
    if (remote_size < 0) remote_size = transfer_size;
    resume_source_size = remote_size;
    if (remote_size <= st.st_size) return false;
    offset = st.st_size;
  }
  const int64_t overlap = std::min<int64_t>(offset, kContinuationOverlap);
  std::string expected(static_cast<size_t>(overlap), '\0');
  LocalFd file;
  file.fd = platform::OpenDownloadTarget(local_path, offset);
  if (file.fd < 0) {
    throw net::NetError(net::NetErrorKind::Local,
                        "Cannot open local file " + local_path + ": " + platform::LocalErrorText(errno));
  }
  if (offset > 0 && lseek(file.fd, offset, SEEK_SET) != offset) {
    throw net::NetError(net::NetErrorKind::Local, "Cannot seek in " + local_path + ": " + platform::LastErrorText());
  }
  if (overlap > 0 && !platform::ReadFileBytesAt(local_path, offset - overlap, expected)) {
    throw net::NetError(net::NetErrorKind::Local, "Cannot read " + local_path + ": " + platform::LocalErrorText(errno));
  }
  size_t compared = 0;  // bytes of `expected` that arrived equal
  const auto differs = [&] {
    continuation_differs_ = true;
    return net::NetError(net::NetErrorKind::Local, "The server's bytes differ from those of " + local_path);
  };
  resume_offset = offset - overlap;
  last_percent = -1;
  // Written as it arrives; a thread of its own takes it on to the disk behind the reading.
  platform::BackgroundFileWriter writer(file.fd, offset);
  int64_t position = offset;
  auto write_failed = [&](int error) {
    return net::NetError(net::NetErrorKind::Local, "Cannot write " + local_path + ": " + platform::ErrorText(error),
                         error);
  };
  WireTextToLocal to_local;
  const auto write = [&](const char* data, size_t size) {
    if (size == 0) return;
    if (!writer.Write(position, data, size)) throw write_failed(writer.error());
    position += static_cast<int64_t>(size);
  };
  // A text download holds the file's first bytes (the wire's with their line ends converted back)
  // until they tell whether the file is 8-bit text: only then are they written (or the file is
  // fetched again byte for byte).
  std::string head;
  bool head_checked = !text;
  const auto check_head = [&] {
    head_checked = true;
    if (!platform::IsEightBitText(head)) throw NotEightBitText{};
    write(head.data(), head.size());
  };
  const auto write_text = [&](const char* data, size_t size) {
    const std::string& local = to_local.Convert(data, size);
    if (head_checked) return write(local.data(), local.size());
    head += local;
    if (head.size() >= platform::kTextSampleBytes) check_head();
  };
  client_->Retrieve(
      remote_path, offset - overlap,
      [&](const char* data, size_t size) {
        if (compared < expected.size()) {
          const size_t n = std::min(size, expected.size() - compared);
          if (std::memcmp(data, expected.data() + compared, n) != 0) throw differs();
          compared += n;
          data += n;
          size -= n;
        }
        if (!text) return write(data, size);
        write_text(data, size);
      },
      [&](int64_t done) { ReportProgress(resume_offset, done); });
  if (compared < expected.size()) throw differs();  // the server's file ends before the local one
  if (text) {
    const std::string& rest = to_local.Finish();
    if (head_checked) {
      write(rest.data(), rest.size());
    } else {
      head += rest;
      check_head();
    }
  }
  if (const int error = writer.Finish(); error != 0) throw write_failed(error);
  if (!file.Close()) throw write_failed(errno);
  return true;
}

int32_t TFTPTransport::UploadFile(std::string local_path, std::string remote_path, bool resume, int64_t start_offset) {
  upload_end = -1;
  went_as_binary = false;
  upload_source_shrank = false;
  upload_sent = {};
  continuation_refusal.clear();
  resume_offset = start_offset;
  last_percent = -1;
  bool storing = false;  // Store was called: where it left the server's file is this attempt's
  bool continued = true;
  const platform::DateTime started = UtcNow();
  const net::Outcome<void> stored =
      net::Attempt([&] { continued = StoreFromFile(local_path, remote_path, resume, start_offset, storing); });
  if (storing) upload_end = client_->last_store_end();
  // Where the listing's samples left MDTM's zone open, the file just written tells it.
  if (stored && continued && clock_wanted_ && !clock_seen_) LearnClockFromWrittenFile(remote_path, started, UtcNow());
  if (stored) return continued ? 0 : kNotAContinuation;
  last_failure = transports::FileFailure(stored.failure());
  transfer_broken = true;
  if (!stored.failure().local()) connected = false;
  NoteFailure(stored.failure());
  return -1;
}

bool TFTPTransport::StoreFromFile(const std::string& local_path, const std::string& remote_path, bool resume,
                                  int64_t start_offset, bool& storing) {
  LocalFd file;
  file.fd = platform::OpenLocal(local_path, O_RDONLY);
  if (file.fd < 0) {
    // Nothing was sent yet: the session is as it was.
    throw net::NetError(net::NetErrorKind::Local,
                        "Cannot open local file " + local_path + ": " + platform::LocalErrorText(errno));
  }
  struct stat st;
  fstat(file.fd, &st);
  int64_t offset = 0;
  // A text transfer sends other bytes than the file's: it is never continued. A file that is not
  // 8-bit text goes byte for byte.
  bool text = client_->type() == net::FtpType::Ascii;
  if (text) {
    std::string head(platform::kTextSampleBytes, '\0');
    const ssize_t n = pread(file.fd, head.data(), head.size(), 0);
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (!platform::IsEightBitText(head)) {
      Log(NotTextLine(local_path));
      client_->set_type(net::FtpType::Binary);
      went_as_binary = true;
      text = false;
    }
  }
  if (resume && !text && rest_supported) {
    // Continue where the server's copy really ends: bytes sent before a cut may never have
    // arrived. Without a size from the server, where the caller found it to end.
    int64_t remote_size = client_->Size(remote_path);
    if (remote_size < 0) remote_size = start_offset;
    if (remote_size > 0 && remote_size <= st.st_size) offset = remote_size;
    // Sending the whole file would replace the server's bytes that it was to continue.
    if (remote_size > st.st_size || (offset > 0 && lseek(file.fd, offset, SEEK_SET) != offset)) {
      throw net::NetError(net::NetErrorKind::Local,
                          "Cannot continue " + remote_path + " after its " + std::to_string(remote_size) + " bytes");
    }
    // A file replaced by another since (a rotated log) is not continued: its end is not ours.
    if (offset > 0 && !ServerBytesMatchLocal(remote_path, local_path, file.fd, offset)) return false;
  }
  resume_offset = offset;
  upload_sent.Begin(offset);
  // The file as it is when the upload opens it: bytes appended meanwhile wait for the next upload,
  // so that the server's copy is the file as it was at one moment.
  int64_t left = st.st_size - offset;
  storing = true;
  client_->Store(
      remote_path, offset, false,
      [&](char* buffer, size_t size) -> size_t {
        // A text block is read into the second half of the buffer and grows into the whole of it.
        const size_t want = static_cast<size_t>(std::min<int64_t>(text ? size / 2 : size, left));
        if (want == 0) return 0;
        char* into = text ? buffer + size / 2 : buffer;
        for (;;) {
          const ssize_t n = read(file.fd, into, want);
          if (n == 0) upload_source_shrank = true;  // cut short or rewritten while it goes
          if (n >= 0) {
            left = n == 0 ? 0 : left - n;
            upload_sent.Add(into, static_cast<size_t>(n));
            return text ? LocalTextToWire(into, static_cast<size_t>(n), buffer) : static_cast<size_t>(n);
          }
          if (errno != EINTR) {
            throw net::NetError(net::NetErrorKind::Io, "Cannot read " + local_path + ": " + platform::LastErrorText());
          }
        }
      },
      [&](int64_t done) { ReportProgress(resume_offset, done); });
  return true;
}

bool TFTPTransport::ServerBytesMatchLocal(const std::string& remote_path, const std::string& local_path, int local_fd,
                                          int64_t offset) {
  const int64_t overlap = std::min<int64_t>(offset, kContinuationOverlap);
  std::string local(static_cast<size_t>(overlap), '\0');
  if (pread(local_fd, local.data(), local.size(), offset - overlap) != overlap) {
    throw net::NetError(net::NetErrorKind::Local, "Cannot read " + local_path + ": " + platform::LastErrorText());
  }
  try {
    return client_->RetrieveRange(remote_path, offset - overlap, local.size()) == local;
  } catch (const net::ReplyError& refused) {
    // A server that will not send them (a folder one may only write to) gives no proof either.
    if (refused.code() / 100 != 5) throw;
    continuation_refusal = refused.what();
    return false;
  }
}

bool TFTPTransport::ChangeMode(std::string remote_path, int32_t mode) {
  // The decimal digits are the octal permission digits; four keep the special bits.
  const net::Outcome<void> changed = net::Attempt([&] { client_->Chmod(std::to_string(mode), remote_path); });
  if (changed) return true;
  LogUnlessRefusedByServer(changed.failure());
  NoteConnectionState();
  return false;
}

std::string TFTPTransport::GetRemoteHash(std::string remote_path, std::string command) {
  const int32_t code = SendRawCommand(command.empty() ? "SITE MD5 " + remote_path : command + " " + remote_path);
  // Only a positive reply to this very command carries a digest.
  if (code < 200 || code > 299) return {};
  return client_->last_reply_line();
}

void TFTPTransport::Abort() { client_->Abort(); }

void TFTPTransport::AbortTransfer() { client_->Abort(); }
