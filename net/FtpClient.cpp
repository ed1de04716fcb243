#include "net/FtpClient.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "net/Limits.h"
#include "net/NetError.h"

namespace net {
namespace {

constexpr size_t kDataBuffer = 256 * 1024;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "229 Entering Extended Passive Mode (|||6446|)" -> 6446
int ParseEpsvPort(const std::string& line) {
  const size_t open = line.find('(');
  if (open == std::string::npos || open + 4 >= line.size()) return -1;
  const char d = line[open + 1];
  if (line[open + 2] != d || line[open + 3] != d) return -1;
  const size_t close = line.find(d, open + 4);
  if (close == std::string::npos) return -1;
  try {
    const int port = std::stoi(line.substr(open + 4, close - open - 4));
    return port > 0 && port < 65536 ? port : -1;
  } catch (...) {
    return -1;
  }
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the six numbers, wherever they start.
bool ParsePasv(const std::string& line, std::string* address, int* port) {
  size_t at = 4;
  while (at < line.size() && !isdigit(static_cast<unsigned char>(line[at]))) ++at;
  int n[6];
  if (sscanf(line.c_str() + std::min(at, line.size()), "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) !=
      6) {
    return false;
  }
  for (int v : n) {
    if (v < 0 || v > 255) return false;
  }
  *address =
      std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." + std::to_string(n[3]);
  *port = n[4] * 256 + n[5];
  return *port > 0;
}

// The arguments of PASS and ACCT are secrets, whoever sends them (a login, or a raw command).
std::string MaskSecretArgument(const std::string& line) {
  const std::string command = Trim(line);
  const std::string verb = Upper(command.substr(0, command.find(' ')));
  if ((verb == "PASS" || verb == "ACCT") && command.size() > 5) return verb + " *hidden*";
  return line;
}

// Servers known to lose commands that arrive before their reply to the previous one (the same
// greetings other FTP clients keep to one command at a time for).
bool LosesCommandsSentAhead(const std::string& greeting) {
  return greeting.find("icrosoft FTP Service") != std::string::npos || greeting.find("MadGoat") != std::string::npos;
}

// Whether a final reply can be the server's answer to a command sent ahead (SendAhead). A reply
// in a neighbour's place shows itself here: NOOP, which closes each batch, answers 200, which no
// command sent ahead does; MDTM and SIZE answer 213 with their value, DELE 250, or they refuse.
bool FitsQuestion(const std::string& line, const Reply& reply) {
  const std::string command = Trim(line);
  const std::string verb = Upper(command.substr(0, command.find(' ')));
  if (verb == "NOOP") return reply.code == 200;
  if (reply.code == 200) return false;
  if (reply.code >= 400 && reply.code < 600) return true;
  if (verb == "DELE") return reply.code == 250;
  const std::string& text = reply.last_line();
  auto digits = [&](size_t from, size_t count) {
    if (text.size() < from + count) return false;
    for (size_t i = from; i < from + count; ++i) {
      if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
  };
  if (verb == "MDTM") return reply.code == 213 && text.compare(0, 4, "213 ") == 0 && digits(4, 14);
  if (verb == "SIZE") return reply.code == 213 && text.compare(0, 4, "213 ") == 0 && digits(4, 1);
  return true;
}

}  // namespace

std::optional<platform::DateTime> MdtmReplyTime(const std::string& reply_line) {
  if (reply_line.size() < 18 || reply_line.compare(0, 4, "213 ") != 0) return std::nullopt;
  for (size_t i = 4; i < 18; ++i) {
    if (!isdigit(static_cast<unsigned char>(reply_line[i]))) return std::nullopt;
  }
  auto number = [&](size_t at, size_t length) { return std::stoi(reply_line.substr(at, length)); };
  return platform::DateTime::TryEncode(number(4, 4), number(8, 2), number(10, 2), number(12, 2), number(14, 2),
                                       number(16, 2));
}

FtpClient::FtpClient() {
  pingpong_.on_send = [this](const std::string& line) {
    if (on_command) on_command(MaskSecretArgument(line));
  };
  pingpong_.on_receive = [this](const std::string& line) {
    if (on_reply) on_reply(line);
  };
}

FtpClient::~FtpClient() {
  // The owner's hooks may already be gone; the goodbye is not logged.
  on_command = nullptr;
  on_reply = nullptr;
  Close();
}

void FtpClient::BeginOperation() {
  // An abort ends the operation that runs when it comes; the next operation starts afresh.
  abort_.Reset();
  if (!control_.is_open()) throw NetError(NetErrorKind::Io, "Not connected");
  epsv_ahead_.reset();
  if (!epsv_ahead_unread_) return;
  // The reply to the EPSV sent after the last download comes before anything this operation asks.
  epsv_ahead_unread_ = false;
  try {
    epsv_ahead_ = pingpong_.ReadReply();
  } catch (const NetError&) {
    CloseAfterError();
    throw;
  }
}

void FtpClient::Abort() { abort_.Raise(); }

void FtpClient::Expect(const Reply& reply, char lo, char hi) {
  const char digit = static_cast<char>('0' + reply.code / 100);
  if (digit < lo || digit > hi) throw Refusal(reply);
}

ReplyError FtpClient::Refusal(const Reply& reply) const {
  // The text goes to log lines: a secret the server repeats is masked there as in the dialogue.
  return ReplyError(reply.code, pingpong_.Mask(reply.last_line()));
}

void FtpClient::Open() {
  Close();
  abort_.Reset();
  sessions_.Clear();
  features_.clear();
  epsv_failed_ = false;
  sends_ahead_ = false;
  data_tls_ = false;
  pending_noops_ = 0;
  server_type_ = -1;
  answers_mdtm_ = false;
  epsv_ahead_unread_ = false;
  epsv_ahead_.reset();
  if (settings_.security != FtpSecurity::None && !settings_.tls) {
    throw NetError(NetErrorKind::Tls, "No TLS settings for an FTPS connection");
  }
  const bool via_ftp_proxy = settings_.proxy_login != FtpProxyLogin::None;
  control_host_ = via_ftp_proxy ? settings_.ftp_proxy_host : settings_.host;
  const uint16_t port = via_ftp_proxy ? settings_.ftp_proxy_port : settings_.port;

  pingpong_.ClearSecrets();
  pingpong_.AddSecret(settings_.password);
  pingpong_.AddSecret(settings_.ftp_proxy_password);
  pingpong_.AddSecret(settings_.proxy.password);

  try {
    control_ = Channel(ConnectVia(settings_.proxy, control_host_, port, settings_.timeouts, &abort_));
    control_peer_.clear();
    pingpong_.Attach(&control_);
    if (settings_.security == FtpSecurity::Implicit) {
      control_.StartTls(*settings_.tls, settings_.host, &sessions_, false, &server_certificate_);
    }
    Expect(pingpong_.ReadFinalReply(), '2', '2');  // after any 120 "ready in n minutes"
    sends_ahead_ = !LosesCommandsSentAhead(pingpong_.last_reply().text());
    if (settings_.security == FtpSecurity::Explicit) {
      Expect(pingpong_.Command("AUTH TLS"), '2', '3');
      pingpong_.RefuseReadAhead("AUTH TLS");
      control_.StartTls(*settings_.tls, settings_.host, &sessions_, false, &server_certificate_);
    }
  } catch (...) {
    Close();
    throw;
  }
}

void FtpClient::UserPass(const std::string& user, const std::string& password) {
  const Reply& r = pingpong_.Command("USER " + user);
  if (r.code / 100 == 2) return;  // logged in without a password
  if (r.code != 331 && r.code != 332) throw Refusal(r);
  const std::string masked = "PASS *hidden*";
  const Reply& p = pingpong_.Command("PASS " + password, &masked);
  Expect(p, '2', '2');
}

void FtpClient::Login() {
  abort_.Reset();
  if (!control_.is_open()) throw NetError(NetErrorKind::Io, "Not connected");
  try {
    const FtpSettings& s = settings_;
    const std::string site = s.port == 21 ? s.host : s.host + ":" + std::to_string(s.port);
    const bool proxy_login = !s.ftp_proxy_user.empty();
    switch (s.proxy_login) {
      case FtpProxyLogin::None: UserPass(s.user, s.password); break;
      case FtpProxyLogin::UserSite:
        if (proxy_login) UserPass(s.ftp_proxy_user, s.ftp_proxy_password);
        UserPass(s.user + "@" + site, s.password);
        break;
      case FtpProxyLogin::Site:
      case FtpProxyLogin::Open:
        if (proxy_login) UserPass(s.ftp_proxy_user, s.ftp_proxy_password);
        Expect(pingpong_.Command((s.proxy_login == FtpProxyLogin::Site ? "SITE " : "OPEN ") + site), '2', '3');
        UserPass(s.user, s.password);
        break;
      case FtpProxyLogin::UserPass:
        UserPass(s.user + "@" + s.ftp_proxy_user + "@" + site, s.password + "@" + s.ftp_proxy_password);
        break;
      case FtpProxyLogin::Transparent:
        if (proxy_login) UserPass(s.ftp_proxy_user, s.ftp_proxy_password);
        UserPass(s.user, s.password);
        break;
    }
    if (control_.tls_active()) {
      Expect(pingpong_.Command("PBSZ 0"), '2', '2');
      Expect(pingpong_.Command(s.protect_data ? "PROT P" : "PROT C"), '2', '2');
      data_tls_ = s.protect_data;
    }
    ReadFeatures();
  } catch (...) {
    RethrowAfterFailure();
  }
}

void FtpClient::ReadFeatures() {
  features_.clear();
  const Reply& r = pingpong_.Command("FEAT");
  if (r.code != 211) return;
  for (size_t i = 1; i + 1 < r.lines.size(); ++i) {
    std::string feature = Upper(Trim(r.lines[i]));
    if (!feature.empty()) features_.insert(std::move(feature));
  }
}

bool FtpClient::HasFeature(const std::string& name) const {
  // A feature line is kept once, whole ("MLST TYPE*;SIZE*;"); a name matches it with or
  // without its parameters. The line "NAME" or "NAME ..." sorts first among those from NAME on.
  const std::string wanted = Upper(name);
  const auto it = features_.lower_bound(wanted);
  return it != features_.end() && it->compare(0, wanted.size(), wanted) == 0 &&
         (it->size() == wanted.size() || (*it)[wanted.size()] == ' ');
}

void FtpClient::Close() {
  if (control_.is_open() && !abort_.raised()) {
    // Polite goodbye without waiting for the answer.
    try {
      control_.socket().set_timeouts({1000, 1000});
      pingpong_.Send("QUIT");
    } catch (...) {
    }
  }
  control_.Close();
  pingpong_.Attach(nullptr);
  epsv_ahead_unread_ = false;
}

void FtpClient::CloseAfterError() {
  control_.Close();
  pingpong_.Attach(nullptr);
  epsv_ahead_unread_ = false;
}

void FtpClient::RethrowAfterFailure() {
  try {
    throw;
  } catch (const ReplyError&) {
    throw;  // the server refused and a whole reply was read: the session is still usable
  } catch (...) {
    // Anything else (connection, time-out, abort, the local file) leaves the dialogue in an
    // unknown state: end the session.
    CloseAfterError();
    throw;
  }
}

const Reply& FtpClient::SendCommand(const std::string& command) {
  BeginOperation();
  try {
    const Reply* r = pingpong_.TakeAhead(command);
    if (!r) {
      pingpong_.Send(command);
      r = &pingpong_.ReadFinalReply();
    }
    // Keep track of the server's transfer type, whoever sent the TYPE command.
    const std::string upper = Upper(Trim(command));
    if (upper.rfind("TYPE ", 0) == 0 && r->code / 100 == 2) {
      server_type_ = upper == "TYPE I"   ? static_cast<int>(FtpType::Binary)
                     : upper == "TYPE A" ? static_cast<int>(FtpType::Ascii)
                                         : -1;
    }
    if (upper == "REIN") server_type_ = -1;  // the session starts over, type included
    if (upper.rfind("MDTM ", 0) == 0 && r->code == 213) answers_mdtm_ = true;
    return *r;
  } catch (const NetError& e) {
    if (e.kind() != NetErrorKind::Local) CloseAfterError();
    throw;
  }
}

void FtpClient::SendAhead(const std::vector<std::string>& commands) {
  BeginOperation();
  if (!SendsAhead()) return;
  try {
    pingpong_.SendAhead(commands, FitsQuestion, "NOOP");
  } catch (const NetError& e) {
    if (e.kind() != NetErrorKind::Local) {
      if (e.kind() != NetErrorKind::Aborted) lost_commands_sent_ahead_ = true;
      CloseAfterError();
    }
    throw;
  }
}

void FtpClient::SetType(FtpType type) {
  type_ = type;
  Expect(SendCommand(type == FtpType::Binary ? "TYPE I" : "TYPE A"), '2', '2');
}

void FtpClient::EnsureType() {
  if (server_type_ == static_cast<int>(type_)) return;
  Expect(pingpong_.Command(type_ == FtpType::Binary ? "TYPE I" : "TYPE A"), '2', '2');
  server_type_ = static_cast<int>(type_);
}

void FtpClient::Cwd(const std::string& folder) { Expect(SendCommand("CWD " + folder), '2', '2'); }

void FtpClient::Cdup() { Expect(SendCommand("CDUP"), '2', '2'); }

std::string FtpClient::Pwd() {
  const Reply& r = SendCommand("PWD");
  Expect(r, '2', '2');
  // 257 "/the ""quoted"" folder" is current directory
  const std::string& line = r.lines.front();
  // A reply without a whole quoted path names no folder: its words are not taken for one.
  const auto names_no_folder = [&] {
    return NetError(NetErrorKind::Protocol, "The reply to PWD names no folder: " + pingpong_.Mask(line));
  };
  const size_t open = line.find('"');
  if (open == std::string::npos) throw names_no_folder();
  std::string path;
  for (size_t i = open + 1; i < line.size(); ++i) {
    if (line[i] == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        path += '"';
        ++i;
        continue;
      }
      if (path.empty()) break;
      return path;
    }
    path += line[i];
  }
  throw names_no_folder();
}

void FtpClient::MakeDir(const std::string& folder) { Expect(SendCommand("MKD " + folder), '2', '2'); }

void FtpClient::RemoveDir(const std::string& folder) { Expect(SendCommand("RMD " + folder), '2', '2'); }

void FtpClient::Delete(const std::string& path) { Expect(SendCommand("DELE " + path), '2', '2'); }

void FtpClient::Chmod(const std::string& octal_mode, const std::string& path) {
  Expect(SendCommand("SITE CHMOD " + octal_mode + " " + path), '2', '2');
}

void FtpClient::Rename(const std::string& from, const std::string& to) {
  // Refuse both names before anything is sent, so no half rename is left behind.
  RefuseLineBreaks(from);
  RefuseLineBreaks(to);
  Expect(SendCommand("RNFR " + from), '3', '3');
  Expect(SendCommand("RNTO " + to), '2', '2');
}

int64_t FtpClient::Size(const std::string& path) {
  const Reply& r = SendCommand("SIZE " + path);
  if (r.code != 213) return -1;
  try {
    return std::stoll(r.last_line().substr(4));
  } catch (...) {
    return -1;
  }
}

std::string FtpClient::DataHost() const {
  // Through a proxy the proxy resolves the name; directly, the address we are talking to.
  if (settings_.proxy.kind != ProxyKind::None) return control_host_;
  if (control_peer_.empty()) control_peer_ = control_.socket().PeerAddress();
  return control_peer_;
}

Channel FtpClient::ConnectToEpsvPort(const Reply& epsv) {
  const int port = ParseEpsvPort(epsv.last_line());
  if (port < 0) throw NetError(NetErrorKind::Protocol, "Cannot read the EPSV reply: " + epsv.last_line());
  return Channel(ConnectVia(settings_.proxy, DataHost(), static_cast<uint16_t>(port), settings_.timeouts, &abort_));
}

Channel FtpClient::OpenPassiveData() {
  // The port the server opened for the EPSV sent after the last download: nothing but this
  // operation's own commands (TYPE, REST) went since.
  if (epsv_ahead_ && epsv_ahead_->code == 229) {
    const Reply epsv = *epsv_ahead_;
    epsv_ahead_.reset();
    return ConnectToEpsvPort(epsv);
  }
  epsv_ahead_.reset();  // refused: asked again here, and its refusal handled as any EPSV's
  if (!epsv_failed_) {
    const Reply& r = pingpong_.Command("EPSV");
    if (r.code == 229) return ConnectToEpsvPort(r);
    if (r.code / 100 == 4) throw Refusal(r);
    epsv_failed_ = true;  // not understood: PASV from now on
  }
  const Reply& r = pingpong_.Command("PASV");
  Expect(r, '2', '2');
  std::string address;
  int port = 0;
  if (!ParsePasv(r.last_line(), &address, &port)) {
    throw NetError(NetErrorKind::Protocol, "Cannot read the PASV reply: " + r.last_line());
  }
  const std::string host = settings_.adjust_pasv_address ? DataHost() : address;
  if (host != DataHost() && on_notice) {
    // The profile asks to follow the reply's address: say where the data goes when it is not the server.
    on_notice("The data connection goes to " + host + ":" + std::to_string(port) +
              ", the address of the PASV reply, not to the server's " + DataHost());
  }
  return Channel(ConnectVia(settings_.proxy, host, static_cast<uint16_t>(port), settings_.timeouts, &abort_));
}

void FtpClient::RefuseLineBreaks(const std::string& text) {
  if (HasLineBreakOrNul(text)) {
    throw NetError(NetErrorKind::Local, "Command refused: it contains a line break or NUL character");
  }
}

Channel FtpClient::OpenDataAndSend(const std::string& command) {
  Channel data;
  Listener listener;
  if (settings_.passive || settings_.proxy.kind != ProxyKind::None) {
    data = OpenPassiveData();
  } else {
    const std::string local = control_.socket().LocalAddress();
    listener = Listener::Open(local);
    const int port = listener.port();
    if (control_.socket().IsIpv6()) {
      Expect(pingpong_.Command("EPRT |2|" + local + "|" + std::to_string(port) + "|"), '2', '2');
    } else {
      std::string numbers = local;
      std::replace(numbers.begin(), numbers.end(), '.', ',');
      Expect(pingpong_.Command("PORT " + numbers + "," + std::to_string(port / 256) + "," + std::to_string(port % 256)),
             '2', '2');
    }
  }
  const Reply& r = pingpong_.Command(command);
  if (!r.positive_preliminary()) throw Refusal(r);
  if (!data.is_open()) data = Channel(listener.Accept(settings_.timeouts, &abort_));
  pending_noops_ = 0;
  return StartData(std::move(data));
}

bool FtpClient::SendsEpsvWithTransfer() const {
  const bool passive = settings_.passive || settings_.proxy.kind != ProxyKind::None;
  const bool via_ftp_proxy = settings_.proxy_login != FtpProxyLogin::None;
  return passive && !via_ftp_proxy && !epsv_failed_ && SendsAhead();
}

// A command that only reads (RETR) goes in one write with its EPSV: one round trip less per file.
Channel FtpClient::OpenPassiveDataSendingAhead(const std::string& command, const std::string& question) {
  SendTogetherAfterQuestion(question, {"EPSV", command});
  const Reply epsv = pingpong_.ReadReply();
  if (epsv.code != 229) {
    // The command went without a data connection: its refusal is set aside, then as without EPSV.
    const Reply& r = pingpong_.ReadReply();
    if (r.code < 400) {
      throw NetError(NetErrorKind::Protocol,
                     "The server took " + pingpong_.Mask(command) + " without a data connection: " + r.last_line());
    }
    if (epsv.code / 100 == 4) throw Refusal(epsv);
    epsv_failed_ = true;
    return OpenDataAndSend(command);
  }
  Channel data = ConnectToEpsvPort(epsv);
  pending_noops_ = 0;
  // A server that reads one command at a time and throws the rest of what came away never
  // answers the command: after a while a NOOP tells, as no answer to the command is a 200.
  constexpr int kAnswerExpectedMs = 2000;
  if (!pingpong_.ReplyWithin(kAnswerExpectedMs)) {
    pingpong_.Send("NOOP");
    pending_noops_ = 1;
  }
  const Reply r = pingpong_.ReadReply();
  if (pending_noops_ > 0 && r.code == 200) {
    lost_commands_sent_ahead_ = true;
    if (on_notice) on_notice("The server lost a command sent together with another: each goes on its own from now on");
    pending_noops_ = 0;
    data.Close();
    return OpenDataAndSend(command);
  }
  if (!r.positive_preliminary()) {
    if (pending_noops_ > 0) Expect(pingpong_.ReadReply(), '2', '2');  // the NOOP's, so the dialogue stays in step
    throw Refusal(r);
  }
  return StartData(std::move(data));
}

// The transfer's command goes first (after the question, where one is asked), to the port of the
// EPSV sent after the last download: the server begins the transfer while this side connects, and
// then does its own work.
Channel FtpClient::SendToPortOpenedAhead(const std::string& command, const std::string& question) {
  const Reply epsv = *epsv_ahead_;
  epsv_ahead_.reset();
  SendTogetherAfterQuestion(question, {command});
  Channel data = ConnectToEpsvPort(epsv);
  if (work_while_transfer_opens) work_while_transfer_opens([this] { return pingpong_.ReplyWithin(0); });
  pending_noops_ = 0;
  const Reply& r = pingpong_.ReadReply();
  if (!r.positive_preliminary()) throw Refusal(r);
  return StartData(std::move(data));
}

// The question goes first in the write, so the server answers it before anything that follows:
// its reply is the first to read.
void FtpClient::SendTogetherAfterQuestion(const std::string& question, std::vector<std::string> lines) {
  if (question.empty()) {
    pingpong_.SendTogether(lines);
    return;
  }
  lines.insert(lines.begin(), question);
  pingpong_.SendTogether(lines);
  TakeAnswerBeforeTransfer(question, pingpong_.ReadFinalReply());
}

const Reply& FtpClient::SendAndReadFinal(const std::string& line) {
  pingpong_.Send(line);
  return pingpong_.ReadFinalReply();
}

void FtpClient::TakeAnswerBeforeTransfer(const std::string& question, const Reply& reply) {
  answer_before_transfer_ = reply;
  if (Upper(question).rfind("MDTM ", 0) == 0 && reply.code == 213) answers_mdtm_ = true;
}

// The data connection of a transfer the server has begun: TLS where the data is protected.
Channel FtpClient::StartData(Channel data) {
  data.socket().set_abort(&abort_);
  if (data_tls_) {
    data.StartTls(*settings_.tls, settings_.host, &sessions_, settings_.resume_tls_session);
    last_data_reused_ = data.session_reused();
  }
  last_noop_ms_ = SteadyMs();
  return data;
}

void FtpClient::KeepAlive() {
  if (settings_.keepalive_seconds <= 0) return;
  const int64_t now = SteadyMs();
  if (now - last_noop_ms_ < int64_t(settings_.keepalive_seconds) * 1000) return;
  last_noop_ms_ = now;
  pingpong_.Send("NOOP");
  ++pending_noops_;
}

void FtpClient::FinishTransfer(Channel& data) {
  data.ShutdownTls();
  data.Close();
  // The transfer's reply, with the answers to keep-alive NOOPs before or after it.
  int noops = pending_noops_;
  pending_noops_ = 0;
  Pingpong::Deadline deadline(pingpong_);  // all of it in one time-out, preliminary replies included
  Reply final_reply;
  bool have_final = false;
  while (!have_final || noops > 0) {
    const Reply& r = pingpong_.ReadReply();
    if (r.positive_preliminary()) continue;
    if (!have_final && !(r.code == 200 && noops > 0)) {
      final_reply = r;
      have_final = true;
    } else {
      --noops;
    }
  }
  Expect(final_reply, '2', '2');
}

std::vector<std::string> FtpClient::List(const std::string& command) {
  std::vector<std::string> lines;
  size_t held = 0;
  List(command, [&](std::string&& line) {
    held += line.size() + kTextCost;
    lines.push_back(std::move(line));
    return held;
  });
  return lines;
}

void FtpClient::List(const std::string& command, const std::function<size_t(std::string&& line)>& on_line) {
  BeginOperation();
  RefuseLineBreaks(command);
  try {
    Channel data = OpenDataAndSend(command);
    const size_t limit = settings_.listing_limit_bytes;
    const auto too_large = [&] {
      return NetError(NetErrorKind::Protocol,
                      "The listing is too large (over " + LimitText(limit) + "); it is not used");
    };
    size_t held = 0;      // what the caller holds of the listing, as on_line says
    std::string pending;  // the line not yet ended by a line feed
    // The pending line's buffer counts too, and it grows within the bound: never doubled past it.
    // It grows into a new string, which takes exactly what is reserved (a string's own reserve may
    // round up to twice its capacity).
    const auto extend_pending = [&](const char* from, const char* to) {
      const size_t needed = pending.size() + static_cast<size_t>(to - from);
      if (held + needed > limit) throw too_large();
      if (needed > pending.capacity()) {
        std::string grown;
        grown.reserve(std::min(std::max(needed, 2 * pending.capacity()), limit - held));
        grown.append(pending);
        pending.swap(grown);
      }
      pending.append(from, to);
    };
    const auto add_line = [&](std::string line) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      held = on_line(std::move(line));
      if (held > limit) throw too_large();
    };
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const size_t n = data.ReadSome(buffer.data(), buffer.size());
      if (n == 0) break;
      // Only the new bytes are searched for line feeds, never the pending line again.
      const char* next = buffer.data();
      const char* const end = buffer.data() + n;
      for (const char* feed; (feed = static_cast<const char*>(memchr(next, '\n', end - next))) != nullptr;
           next = feed + 1) {
        extend_pending(next, feed);
        add_line(std::move(pending));
        pending = std::string();
      }
      extend_pending(next, end);
      KeepAlive();
    }
    if (!pending.empty()) add_line(std::move(pending));
    FinishTransfer(data);
  } catch (...) {
    RethrowAfterFailure();
  }
}

std::string FtpClient::Mlst(const std::string& path) {
  const Reply& r = SendCommand(path.empty() ? "MLST" : "MLST " + path);
  if (r.code != 250 || r.lines.size() < 2) return {};
  std::string facts = r.lines[1];
  if (!facts.empty() && facts[0] == ' ') facts.erase(0, 1);
  return facts;
}

char* FtpClient::DataBuffer() {
  if (!data_buffer_) data_buffer_ = std::make_unique_for_overwrite<char[]>(kDataBuffer);
  return data_buffer_.get();
}

void FtpClient::Retrieve(const std::string& path, int64_t offset, const std::function<void(const char*, size_t)>& sink,
                         const Progress& progress) {
  answer_before_transfer_.reset();
  const std::string question = std::exchange(question_before_transfer_, std::string());
  BeginOperation();
  RefuseLineBreaks(path);
  RefuseLineBreaks(question);
  bool session_in_step = false;  // the transfer failed on this side only, and was ended cleanly
  try {
    EnsureType();
    if (offset > 0) Expect(pingpong_.Command("REST " + std::to_string(offset)), '3', '3');
    const std::string command = "RETR " + path;
    const bool port_ahead = epsv_ahead_ && epsv_ahead_->code == 229;
    const bool together = port_ahead || SendsEpsvWithTransfer();
    if (!question.empty() && !together) TakeAnswerBeforeTransfer(question, SendAndReadFinal(question));
    const std::string first = together ? question : std::string();
    Channel data = port_ahead ? SendToPortOpenedAhead(command, first)
                   : together ? OpenPassiveDataSendingAhead(command, first)
                              : OpenDataAndSend(command);
    char* buffer = DataBuffer();
    int64_t done = 0;
    for (;;) {
      const size_t n = data.ReadSome(buffer, kDataBuffer);
      if (n == 0) break;
      try {
        sink(buffer, n);
      } catch (const NetError& e) {
        if (e.write_error() != 0) session_in_step = CutTransferShort(data);
        throw;
      }
      done += static_cast<int64_t>(n);
      if (progress) progress(done);
      KeepAlive();
    }
    FinishTransfer(data);
  } catch (...) {
    if (session_in_step) throw;
    RethrowAfterFailure();
  }
  SendEpsvAhead();
}

// Downloads mostly come one after another: the next one's EPSV goes now, and the server opens its
// port while this side puts the file just read in place. Its reply is read by the next operation
// (BeginOperation), whatever that is; a refusal there leaves the next transfer to ask again.
// The download is complete whatever happens to this command: a session it cannot go to has ended,
// and the next operation finds it so.
void FtpClient::SendEpsvAhead() {
  if (!SendsEpsvWithTransfer()) return;
  try {
    pingpong_.SendTogether({"EPSV"});
    epsv_ahead_unread_ = true;
  } catch (const NetError&) {
    CloseAfterError();
  }
}

// A local file that cannot take the bytes (a full disk) ends the transfer on this side: the data
// connection closes and the server's word on the cut transfer is read, and the session goes on
// (reading the file again would fail the same way). False when that reply did not come.
bool FtpClient::CutTransferShort(Channel& data) {
  try {
    data.Close();
    pingpong_.ReadFinalReply();
    return true;
  } catch (...) {
    return false;
  }
}

std::string FtpClient::RetrieveRange(const std::string& path, int64_t offset, size_t length) {
  BeginOperation();
  RefuseLineBreaks(path);
  std::string bytes;
  try {
    EnsureType();
    if (offset > 0) Expect(pingpong_.Command("REST " + std::to_string(offset)), '3', '3');
    Channel data = OpenDataAndSend("RETR " + path);
    char* buffer = DataBuffer();
    // One byte more than asked tells whether the file goes on.
    while (bytes.size() <= length) {
      const size_t n = data.ReadSome(buffer, std::min(kDataBuffer, length + 1 - bytes.size()));
      if (n == 0) break;
      bytes.append(buffer, n);
    }
    if (bytes.size() <= length) {
      FinishTransfer(data);
      return bytes;
    }
    bytes.resize(length);
    data.Close();
    // The server's word on a transfer cut short: 226, or 426 or 451 for the bytes it could not send.
    pingpong_.ReadFinalReply();
  } catch (...) {
    RethrowAfterFailure();
  }
  return bytes;
}

void FtpClient::Store(const std::string& path, int64_t offset, bool append,
                      const std::function<size_t(char*, size_t)>& source, const Progress& progress) {
  store_end_ = -1;
  BeginOperation();
  RefuseLineBreaks(path);
  try {
    EnsureType();
    if (offset > 0 && !append) Expect(pingpong_.Command("REST " + std::to_string(offset)), '3', '3');
    Channel data = OpenDataAndSend((append ? "APPE " : "STOR ") + path);
    store_end_ = offset > 0 ? offset : 0;
    char* buffer = DataBuffer();
    int64_t done = 0;
    for (;;) {
      const size_t n = source(buffer, kDataBuffer);
      if (n == 0) break;
      // Counted before the write: bytes of a write that breaks half-way may have arrived.
      store_end_ += static_cast<int64_t>(n);
      data.WriteAll(buffer, n);
      done += static_cast<int64_t>(n);
      if (progress) progress(done);
      KeepAlive();
    }
    FinishTransfer(data);
  } catch (...) {
    RethrowAfterFailure();
  }
}

}  // namespace net
