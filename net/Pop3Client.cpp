/*
 * Runs a POP3 session as one fixed dialogue: connect and upgrade to TLS, log in, ask for the
 * totals, quit. Commands go through pingpong_, which works on channel_ by pointer, so Attach must
 * come after each new connection and before the first read. Expect turns a refusal into a
 * NetError; CAPA and QUIT bypass it because the session can go on, or end, without their consent.
 * Open must succeed before Login, and Login before Stat.
 */
#include "net/Pop3Client.h"

#include <cctype>
#include <cstdio>

#include "net/NetError.h"
#include "platform/Text.h"

namespace net {
namespace {

using platform::Trim;

// Five digits at most keep value at or below 99999, so it cannot overflow before the range check:
// "65536" is read whole, then refused. port is written only on success.
bool ParsePort(const std::string& text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// host is set before the port is checked, so it may have changed when the result is false; port
// has not. An empty port text, as in "mail:", counts as none.
bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port) {
  const std::string t = Trim(text);
  std::string portText;
  if (!t.empty() && t.front() == '[') {  // "[v6 address]" or "[v6 address]:port"
    const std::size_t close = t.find(']');
    if (close == std::string::npos) return false;
    // For "[::1]:995" close is 4: host becomes "::1" and the port text starts at index 6.
    host = t.substr(1, close - 1);
    if (close + 1 < t.size()) {
      if (t[close + 1] != ':') return false;
      portText = Trim(t.substr(close + 2));
    }
  } else if (t.find(':') != t.rfind(':')) {  // a bare IPv6 address has no port
    host = t;
  } else {
    const std::size_t colon = t.find(':');
    host = Trim(t.substr(0, colon));
    if (colon != std::string::npos) portText = Trim(t.substr(colon + 1));
  }
  return portText.empty() || ParsePort(portText, port);
}

void StartVerifiedTls(Channel& channel, const TlsContext& context, const std::string& host) {
  PeerCertificate peer;
  try {
    channel.StartTls(context, host, nullptr, false, &peer);
  } catch (const NetError& e) {
    // Without findings the failure passes on unchanged; otherwise they are joined with "; " and
    // the error keeps its kind.
    if (peer.verify_log.empty()) throw;
    std::string reasons;
    for (const std::string& line : peer.verify_log) reasons += (reasons.empty() ? "" : "; ") + line;
    throw NetError(e.kind(), std::string(e.what()) + " (" + reasons + ")");
  }
}

Pop3Client::Pop3Client(Pop3Config config) : config_(std::move(config)) { pingpong_.AddSecret(config_.password); }

Pop3Client::~Pop3Client() { Close(); }

const Reply& Pop3Client::Expect(const std::string& command, const std::string* logText) {
  const Reply& reply = pingpong_.Command(command, logText);
  if (reply.code != 1) {
    // Only the first word is shown, so a refused log-in reads "PASS refused: ..." and the argument
    // stays out of the error.
    const std::string shown = logText ? *logText : command;
    throw NetError(NetErrorKind::Reply,
                   shown.substr(0, shown.find(' ')) + " refused: " + pingpong_.Mask(reply.last_line()));
  }
  return reply;
}

void Pop3Client::Open() {
  Close();
  tls_ = std::make_unique<TlsContext>(config_.tls_config);
  channel_ = Channel(Socket::Connect(config_.host, config_.port, config_.timeouts, config_.abort));
  pingpong_.Attach(&channel_);
  const Reply& greeting = pingpong_.ReadReply();
  if (greeting.code != 1) throw NetError(NetErrorKind::Reply, "Connection refused: " + greeting.last_line());

  // CAPA (RFC 2449) tells whether STLS is there; a server without CAPA answers -ERR.
  bool stls = false;
  {
    Pingpong::Deadline deadline(pingpong_);  // the whole list within the time-out
    const Reply& capa = pingpong_.Command("CAPA");
    // A list follows only +OK; after -ERR, ReadLine would wait for lines that do not come.
    if (capa.code == 1) {
      for (;;) {
        const std::string line = pingpong_.ReadLine();
        if (line == ".") break;
        std::string upper = line;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The whole line must match, in any letter case.
        if (upper == "STLS") stls = true;
      }
    }
  }
  if (stls) {
    Expect("STLS");
    pingpong_.RefuseReadAhead("STLS");
    StartVerifiedTls(channel_, *tls_, config_.host);
  }
}

void Pop3Client::Login() {
  if (!channel_.tls_active()) {
    throw NetError(NetErrorKind::Tls,
                   "The connection is not encrypted (the server offers no STLS): the password is not sent");
  }
  Expect("USER " + config_.user);
  const std::string shown = "PASS *hidden*";
  Expect("PASS " + config_.password, &shown);
}

void Pop3Client::Stat(long long& count, long long& size) {
  const Reply& reply = Expect("STAT");
  // "+OK count size"
  count = 0;
  size = 0;
  const std::string& line = reply.last_line();
  // Two conversions are required: "+OK 3" yields one and fails, while text after the size is
  // ignored.
  if (std::sscanf(line.c_str(), "+OK %lld %lld", &count, &size) != 2) {
    throw NetError(NetErrorKind::Protocol, "Malformed STAT reply: " + line);
  }
}

void Pop3Client::Close() {
  if (!channel_.is_open()) return;
  try {
    pingpong_.Command("QUIT");
  } catch (const std::exception&) {
    // The session ends either way.
  }
  channel_.Close();
}

}  // namespace net
