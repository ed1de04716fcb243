/*
 * Runs a mail session in a fixed order: Open connects and greets, Login authenticates, Send hands
 * over a message and Close says QUIT. Greet fills mechanisms_ and starttls_ from the EHLO reply;
 * Open decides on STARTTLS from them and Login picks its mechanism. Commands go through Pingpong,
 * and ExpectReply turns an unwanted reply class into a NetError, so a step that returns has
 * succeeded. While Login runs, in_auth_ makes the receive hook hide the server's challenges. The
 * free functions compute the CRAM-MD5 and DIGEST-MD5 digests and format a failure report.
 */
#include "net/SmtpClient.h"

#include <ntlm.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "net/MimeMessage.h"
#include "net/NetError.h"
#include "net/Pop3Client.h"

namespace net {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Matches case as well: Greet stores the names in upper case, so callers must ask for them in
// upper case.
bool Offers(const std::vector<std::string>& mechanisms, const char* name) {
  return std::find(mechanisms.begin(), mechanisms.end(), name) != mechanisms.end();
}

// The text of a reply for an error message: its lines joined with blanks.
std::string ReplyText(const Reply& reply) {
  std::string text;
  for (const std::string& line : reply.lines) {
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

const std::string kHidden = "*hidden*";

// Authentication mechanisms kept from EHLO; real servers name a handful.
constexpr size_t kMaxMechanisms = 64;

}  // namespace

std::string HmacMd5Hex(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), digest, &length);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

namespace {

// Returns the 16 digest bytes themselves, not hex, because DigestMd5Response needs the raw form
// inside its first hash.
std::string Md5Raw(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Hex(const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// A quoted-string value of a DIGEST-MD5 directive ('"' and '\' escaped).
std::string QuoteDirective(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Walks the text with i as the read position, one key=value pair per round. From
// realm="a,b",nonce="x",qop=auth it fills realm with a,b, nonce with x and qop with auth. Unknown
// keys are skipped, and a field without a directive keeps its old content, so the caller passes a
// fresh struct.
bool ParseDigestMd5Challenge(const std::string& text, DigestMd5Challenge& challenge) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    const std::size_t eq = text.find('=', i);
    if (eq == std::string::npos) return false;
    std::string key = Upper(text.substr(i, eq - i));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    i = eq + 1;
    std::string value;
    // A quoted value runs to the next unescaped quote, so commas inside it do not split the pair;
    // text that ends before that quote is malformed.
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
      if (i >= text.size()) return false;
      ++i;
    } else {
      const std::size_t end = std::min(text.find(',', i), text.size());
      value = text.substr(i, end - i);
      i = end;
    }
    // A server may list several realms; the first non-empty one is kept. For the other directives
    // a later one replaces an earlier one.
    if (key == "REALM" && challenge.realm.empty()) challenge.realm = value;
    if (key == "NONCE") challenge.nonce = value;
    if (key == "QOP") challenge.qop = value;
    if (key == "CHARSET") challenge.charset = value;
    if (key == "ALGORITHM") challenge.algorithm = value;
  }
  return !challenge.nonce.empty();
}

// Hashes in two layers: a1 starts with the raw MD5 of user:realm:password, and the outer hash
// takes MD5(a1) and MD5(a2) in hex. The caller must pass the same values it writes into its
// directives, or the server computes a different result.
std::string DigestMd5Response(const std::string& user, const std::string& realm, const std::string& password,
                              const std::string& nonce, const std::string& cnonce, const std::string& nc,
                              const std::string& digestUri, bool server) {
  const std::string a1 = Md5Raw(user + ":" + realm + ":" + password) + ":" + nonce + ":" + cnonce;
  // For host "mx" the client hashes "AUTHENTICATE:smtp/mx" and the server ":smtp/mx", so the
  // server cannot answer by echoing the client's response.
  const std::string a2 = (server ? ":" : "AUTHENTICATE:") + digestUri;
  return Hex(Md5Raw(Hex(Md5Raw(a1)) + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + Hex(Md5Raw(a2))));
}

SmtpClient::SmtpClient(SmtpConfig config) : config_(std::move(config)) {
  pingpong_.on_send = [this](const std::string& line) {
    if (on_sent) on_sent(line);
  };
  pingpong_.on_receive = [this](const std::string& line) {
    if (!on_received) return;
    // During Login a 334 line is logged without its payload, while the final 235 or 535 line is
    // passed on unchanged.
    on_received(in_auth_ && line.rfind("334", 0) == 0 ? "334 " + kHidden : line);
  };
  pingpong_.AddSecret(config_.password);
}

SmtpClient::~SmtpClient() { Close(); }

void SmtpClient::ExpectReply(const Reply& reply, int wanted, const std::string& what) {
  // Replies are judged by their class (2xx, 3xx): 251 answers RCPT as well as 250 does.
  if (reply.code / 100 != wanted / 100) {
    throw NetError(NetErrorKind::Reply, what + " refused: " + pingpong_.Mask(ReplyText(reply)));
  }
}

// Sends a command and throws unless the reply's class fits. logText replaces the command in the
// log and in the error, so a payload shows up in neither.
const Reply& SmtpClient::Expect(const std::string& command, int wanted, const std::string* logText) {
  const Reply& reply = pingpong_.Command(command, logText);
  const std::string shown = logText ? *logText : command;
  // Errors name the first word: "MAIL FROM:<a>" gives "MAIL". Without a blank find returns npos
  // and substr keeps the whole text.
  ExpectReply(reply, wanted, shown.substr(0, shown.find(' ')));
  return reply;
}

void SmtpClient::Greet() {
  const std::string domain = config_.domain.empty() ? "localhost" : config_.domain;
  const Reply& reply = pingpong_.Command("EHLO " + domain);
  // Greet runs a second time after STARTTLS, so the earlier announcements must go. A server that
  // accepts just HELO ends up with no mechanisms and no STARTTLS.
  mechanisms_.clear();
  starttls_ = false;
  if (reply.code != 250) {
    // An old server without extensions.
    Expect("HELO " + domain, 250);
    ehlo_ = false;
    return;
  }
  ehlo_ = true;
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    const std::string line = reply.lines[i].size() > 4 ? reply.lines[i].substr(4) : std::string();
    const std::string upper = Upper(line);
    if (upper == "STARTTLS") starttls_ = true;
    // "AUTH LOGIN PLAIN" and the older "AUTH=LOGIN PLAIN".
    if (upper.rfind("AUTH ", 0) == 0 || upper.rfind("AUTH=", 0) == 0) {
      std::size_t pos = 5;
      while (pos < upper.size()) {
        const std::size_t end = std::min(upper.find(' ', pos), upper.size());
        // Linear however many names the server lists (it speaks before STARTTLS): once the list is
        // full, further names are passed over.
        if (mechanisms_.size() < kMaxMechanisms && end > pos) {
          std::string name = upper.substr(pos, end - pos);
          if (!Offers(mechanisms_, name.c_str())) mechanisms_.push_back(std::move(name));
        }
        pos = end + 1;
      }
    }
  }
}

void SmtpClient::Open() {
  // A session left from an earlier Open gets its QUIT while its TLS context still exists; the next
  // line replaces that context.
  Close();
  tls_ = std::make_unique<TlsContext>(config_.tls_config);
  channel_ = Channel(Socket::Connect(config_.host, config_.port, config_.timeouts, config_.abort));
  pingpong_.Attach(&channel_);
  // Must come before the first read, as the server sends its 220 greeting inside the encrypted
  // connection.
  if (config_.tls == SmtpTls::Implicit) StartVerifiedTls(channel_, *tls_, config_.host);
  ExpectReply(pingpong_.ReadReply(), 220, "Connection");
  Greet();
  if (!channel_.tls_active() && (starttls_ || config_.tls == SmtpTls::Explicit)) {
    if (!starttls_) {
      throw NetError(NetErrorKind::Tls, "The server does not offer STARTTLS, which the settings require");
    }
    Expect("STARTTLS", 220);
    // Bytes received beyond the 220 reply came in before encryption and must not be taken for
    // answers from the encrypted session.
    pingpong_.RefuseReadAhead("STARTTLS");
    StartVerifiedTls(channel_, *tls_, config_.host);
    // The first EHLO reply arrived unencrypted, and a server may announce other mechanisms over
    // TLS, so the list is read afresh.
    Greet();
  }
}

void SmtpClient::Login() {
  if (config_.user.empty()) return;
  in_auth_ = true;
  // Resets in_auth_ on a return as well as on a throw. It is destroyed after the chosen Auth
  // method has ended, so the flag holds for the whole exchange.
  struct AuthEnd {
    bool& flag;
    ~AuthEnd() { flag = false; }
  } authEnd{in_auth_};
  const bool challenge = !config_.disable_challenge_mechanisms;
  // Challenge mechanisms come first: they send a digest in place of the password, so they may run
  // without TLS. PLAIN and LOGIN send the password merely Base64-encoded and have to pass the
  // check below.
  if (challenge && Offers(mechanisms_, "CRAM-MD5")) return AuthCramMd5();
  if (challenge && Offers(mechanisms_, "DIGEST-MD5")) return AuthDigestMd5();
  if (challenge && Offers(mechanisms_, "NTLM")) return AuthNtlm();
  const bool plain = Offers(mechanisms_, "PLAIN");
  const bool login = Offers(mechanisms_, "LOGIN");
  if ((plain || login) && !channel_.tls_active()) {
    throw NetError(NetErrorKind::Tls,
                   "The connection is not encrypted (the server offers no STARTTLS): the password is not sent");
  }
  if (plain) return AuthPlain();
  if (login) return AuthLogin();
  std::string offered;
  for (const std::string& m : mechanisms_) offered += (offered.empty() ? "" : " ") + m;
  if (offered.empty()) {
    throw NetError(NetErrorKind::Protocol, "The server offers no authentication (AUTH) for the user name given");
  }
  throw NetError(NetErrorKind::Protocol, "No usable authentication mechanism. Offered: " + offered +
                                             (challenge ? "; available here: CRAM-MD5, DIGEST-MD5, NTLM, PLAIN, LOGIN"
                                                        : "; available here: PLAIN, LOGIN (challenge "
                                                          "mechanisms are switched off)"));
}

void SmtpClient::AuthPlain() {
  // User "joe" with password "pw" gives seven bytes: NUL, joe, NUL, pw. std::string(1, '\0') is
  // needed because a literal "\0" would convert to an empty string.
  const std::string payload = Base64Encode(std::string(1, '\0') + config_.user + '\0' + config_.password);
  const std::string shown = "AUTH PLAIN " + kHidden;
  Expect("AUTH PLAIN " + payload, 235, &shown);
}

// Answers the server's prompts by position, user name and then password, without reading their
// text. The last step calls ExpectReply itself so that a refusal names AUTH LOGIN and not the
// hidden payload.
void SmtpClient::AuthLogin() {
  Expect("AUTH LOGIN", 334);
  Expect(Base64Encode(config_.user), 334, &kHidden);
  const std::string shown = kHidden;
  const Reply& reply = pingpong_.Command(Base64Encode(config_.password), &shown);
  ExpectReply(reply, 235, "AUTH LOGIN");
}

// The password is the HMAC key over the decoded challenge and does not travel itself; the answer
// is the user name, a blank and 32 hex digits.
void SmtpClient::AuthCramMd5() {
  const Reply& challenge = Expect("AUTH CRAM-MD5", 334);
  std::string decoded;
  const std::string line = challenge.last_line();
  // The size is tested first because substr(4), which drops "334 ", throws when the start lies
  // past the end.
  if (line.size() < 4 || !Base64Decode(line.substr(4), decoded)) {
    throw NetError(NetErrorKind::Protocol, "Malformed CRAM-MD5 challenge");
  }
  const std::string response = Base64Encode(config_.user + " " + HmacMd5Hex(config_.password, decoded));
  const Reply& reply = pingpong_.Command(response, &kHidden);
  ExpectReply(reply, 235, "AUTH CRAM-MD5");
}

namespace {

// The bytes 02 00 00 00 give 2. The caller makes sure that four bytes exist from `at`. The cast to
// uint8_t stops a char of 0x80 or more from being sign-extended over the higher bytes.
uint32_t LittleEndian32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// Whether `message` is an NTLM challenge (type 2) whose fields stay inside it and inside the
// library's buffer: the library reads the target name from the offset the server gives.
bool IsWellFormedNtlmChallenge(const std::string& message) {
  // The lower bound covers the reads up to byte 19 below; the upper one is what allows AuthNtlm to
  // memcpy the message into the struct.
  if (message.size() < 32 || message.size() > sizeof(tSmbNtlmAuthChallenge)) return false;
  if (message.compare(0, 8, std::string("NTLMSSP\0", 8)) != 0 || LittleEndian32(message, 8) != 2) return false;
  const uint32_t name_length = static_cast<uint8_t>(message[12]) | static_cast<uint8_t>(message[13]) << 8;
  const uint32_t name_offset = LittleEndian32(message, 16);
  // Compared by subtraction, since a sum could wrap in 32 bits: offset 0xFFFFFFF0 plus length 0x20
  // would give 0x10. In a message of 56 bytes, offset 48 with length 8 just fits.
  return name_length == 0 || (name_offset <= message.size() && name_length <= message.size() - name_offset);
}

}  // namespace

void SmtpClient::AuthNtlm() {
  // A user "DOMAIN\\user" names the domain; any other name is the user alone (an "@" in it is part
  // of the name, as in an e-mail address used as a log-in).
  std::string user = config_.user, domain;
  const size_t backslash = user.find('\\');
  if (backslash != std::string::npos) {
    domain = user.substr(0, backslash);
    user = user.substr(backslash + 1);
  }
  tSmbNtlmAuthRequest request{};
  buildSmbNtlmAuthRequest_noatsplit(&request, user.c_str(), domain.c_str());
  const std::string negotiate(reinterpret_cast<const char*>(&request), SmbLength(&request));
  const std::string shown = "AUTH NTLM " + kHidden;
  const Reply& first = Expect("AUTH NTLM " + Base64Encode(negotiate), 334, &shown);
  std::string message;
  const std::string line = first.last_line();
  if (line.size() < 4 || !Base64Decode(line.substr(4), message) || !IsWellFormedNtlmChallenge(message)) {
    throw NetError(NetErrorKind::Protocol, "Malformed NTLM challenge");
  }
  tSmbNtlmAuthChallenge challenge{};
  std::memcpy(&challenge, message.data(), message.size());
  const size_t fixed_part = offsetof(tSmbNtlmAuthChallenge, buffer);
  // bufIndex is the library's own count of the bytes used in buffer, not part of the message. It
  // is set after the memcpy, which can reach it when the message is as long as the struct. A
  // message shorter than the fixed part gives 0 instead of wrapping around.
  challenge.bufIndex = static_cast<uint32>(message.size() > fixed_part ? message.size() - fixed_part : 0);
  tSmbNtlmAuthResponse response{};
  buildSmbNtlmAuthResponse_noatsplit(&challenge, &response, user.c_str(), config_.password.c_str());
  const std::string answer(reinterpret_cast<const char*>(&response), SmbLength(&response));
  const Reply& reply = pingpong_.Command(Base64Encode(answer), &kHidden);
  // The response is derived from the password. OPENSSL_cleanse is used because a compiler may drop
  // a plain memset of a variable that is not read again.
  OPENSSL_cleanse(&response, sizeof response);
  ExpectReply(reply, 235, "AUTH NTLM");
}

void SmtpClient::AuthDigestMd5() {
  const Reply& first = Expect("AUTH DIGEST-MD5", 334);
  std::string text;
  DigestMd5Challenge challenge;
  const std::string line = first.last_line();
  if (line.size() < 4 || !Base64Decode(line.substr(4), text) || !ParseDigestMd5Challenge(text, challenge)) {
    throw NetError(NetErrorKind::Protocol, "Malformed DIGEST-MD5 challenge");
  }
  // An empty qop passes, since the directive is optional and "auth" is then implied.
  if (!challenge.qop.empty() && Upper(challenge.qop).find("AUTH") == std::string::npos) {
    throw NetError(NetErrorKind::Protocol, "DIGEST-MD5: the server offers no \"auth\" protection");
  }
  unsigned char random[16];
  RAND_bytes(random, sizeof random);
  const std::string cnonce = Base64Encode(std::string(reinterpret_cast<const char*>(random), sizeof random));
  // The nonce serves for a single response, so its use count is 1, written as eight hex digits.
  const std::string nc = "00000001";
  const std::string uri = "smtp/" + config_.host;
  const std::string response =
      "username=" + QuoteDirective(config_.user) + ",realm=" + QuoteDirective(challenge.realm) +
      ",nonce=" + QuoteDirective(challenge.nonce) + ",cnonce=" + QuoteDirective(cnonce) + ",nc=" + nc +
      ",qop=auth,digest-uri=" + QuoteDirective(uri) + ",response=" +
      DigestMd5Response(config_.user, challenge.realm, config_.password, challenge.nonce, cnonce, nc, uri, false) +
      (Upper(challenge.charset) == "UTF-8" ? ",charset=utf-8" : "");
  const Reply& second = pingpong_.Command(Base64Encode(response), &kHidden);
  if (second.code == 334) {
    // The server proves it knows the password too.
    std::string rspauth;
    const std::string expected = "rspauth=" + DigestMd5Response(config_.user, challenge.realm, config_.password,
                                                                challenge.nonce, cnonce, nc, uri, true);
    if (second.last_line().size() < 4 || !Base64Decode(second.last_line().substr(4), rspauth) || rspauth != expected) {
      throw NetError(NetErrorKind::Protocol, "DIGEST-MD5: the server's answer does not prove it knows the password");
    }
    // The empty line acknowledges the server's proof; the final verdict on the login comes in the
    // reply to it.
    ExpectReply(pingpong_.Command(""), 235, "AUTH DIGEST-MD5");
    return;
  }
  ExpectReply(second, 235, "AUTH DIGEST-MD5");
}

void SmtpClient::Send(const std::string& from, const std::vector<std::string>& recipients, const std::string& message) {
  if (recipients.empty()) throw NetError(NetErrorKind::Local, "No recipient address given");
  Expect("MAIL FROM:<" + from + ">", 250);
  // One refused recipient throws before DATA, so in that case nobody gets the message.
  for (const std::string& to : recipients) Expect("RCPT TO:<" + to + ">", 250);
  Expect("DATA", 354);
  // Dot-stuffing (RFC 5321 4.5.2) and the end-of-data line.
  std::string data;
  data.reserve(message.size() + message.size() / 64 + 8);
  bool lineStart = true;
  for (char c : message) {
    // A lone dot on a line would end the message early, so ".a" goes out as "..a" and the receiver
    // drops the first dot. lineStart begins as true to catch a dot at the very start.
    if (lineStart && c == '.') data += '.';
    data += c;
    lineStart = c == '\n';
  }
  // "Hi" without a line end becomes "Hi\r\n.\r\n"; an empty message leaves lineStart true and
  // sends just ".\r\n".
  if (!lineStart) data += "\r\n";
  data += ".\r\n";
  // Written straight to the channel, not as a Pingpong command, so the hook gets a size instead of
  // the mail text.
  channel_.WriteAll(data);
  if (on_sent) on_sent("<message, " + std::to_string(message.size()) + " bytes>");
  ExpectReply(pingpong_.ReadReply(), 250, "Message");
}

void SmtpClient::Close() {
  if (!channel_.is_open()) return;
  try {
    pingpong_.Command("QUIT");
  } catch (const std::exception&) {
    // The session ends either way.
  }
  channel_.Close();
}

bool SmtpClient::auth_login_supported() const { return Offers(mechanisms_, "LOGIN"); }
bool SmtpClient::auth_plain_supported() const { return Offers(mechanisms_, "PLAIN"); }

// Reads what the last EHLO left in the client, which Close does not clear, so the report also
// works after the session has ended. With LOGIN and PLAIN offered it has seven lines: four fixed
// ones, two mechanisms and the hint.
std::vector<std::string> SmtpFailureLines(const SmtpClient& client, const std::string& error) {
  std::vector<std::string> lines = {
      "  [Error] SMTP: Connection failed. " + error,
      std::string("  ExtensionAuthLoginSupported=") + (client.auth_login_supported() ? "1" : "0"),
      std::string("  ExtensionAuthPlainSupported=") + (client.auth_plain_supported() ? "1" : "0"),
      std::string("  ExtensionSASLLoginSupported=") + (client.sasl_supported() ? "1" : "0")};
  for (const std::string& m : client.sasl_mechanisms()) lines.push_back("  SMTPClient->ExtSASLMechanisms=" + m);
  lines.push_back("  [Error] If you get 535 Authentication failed error - disable SASL in SMTP settings");
  return lines;
}

}  // namespace net
