#include "net/MimeMessage.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace net {
namespace {

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// RFC 5322 atext: letters, digits and ! # $ % & ' * + / = ? ^ _ ` { | } ~ -
bool IsAtext(char c) { return IsAlnum(c) || (c != 0 && std::strchr("!#$%&'*+/=?^_`{|}~-", c) != nullptr); }

bool IsLabelChar(char c) { return IsAlnum(c) || c == '-'; }

// Length of the dot-atom local part starting at pos, when "@" follows it; 0 otherwise.
std::size_t MatchLocalPart(std::string_view t, std::size_t pos) {
  std::size_t i = pos;
  while (i < t.size() && IsAtext(t[i])) ++i;
  if (i == pos) return 0;
  while (i + 1 < t.size() && t[i] == '.' && IsAtext(t[i + 1])) {
    ++i;
    while (i < t.size() && IsAtext(t[i])) ++i;
  }
  return (i < t.size() && t[i] == '@') ? i - pos : 0;
}

// One host-name label at pos: a letter or digit, then letters, digits and hyphens, ending in a
// letter or digit. Returns its length (0 when none) and whether the run went on past it with "-".
std::size_t MatchLabel(std::string_view t, std::size_t pos, bool& trimmed) {
  trimmed = false;
  if (pos >= t.size() || !IsAlnum(t[pos])) return 0;
  std::size_t end = pos;
  while (end < t.size() && IsLabelChar(t[end])) ++end;
  std::size_t last = end;
  while (last > pos && t[last - 1] == '-') --last;
  trimmed = last != end;
  return last - pos;
}

// Length of a domain of two or more labels starting at pos (greedy, as a backtracking matcher
// of "(label\.)+label" would find it); 0 when there is none.
std::size_t MatchDomain(std::string_view t, std::size_t pos) {
  std::size_t i = pos;
  std::size_t labels = 0;
  std::size_t endOfLastLabel = pos;
  for (;;) {
    bool trimmed = false;
    const std::size_t n = MatchLabel(t, i, trimmed);
    if (n == 0) break;
    ++labels;
    endOfLastLabel = i + n;
    if (trimmed || endOfLastLabel >= t.size() || t[endOfLastLabel] != '.') break;
    i = endOfLastLabel + 1;
  }
  return labels >= 2 ? endOfLastLabel - pos : 0;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string RandomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    // Uniqueness, not secrecy, is what matters here; fall back to the clock.
    const auto now = static_cast<unsigned long long>(std::time(nullptr)) ^ reinterpret_cast<std::uintptr_t>(&raw);
    for (std::size_t i = 0; i < bytes; ++i) raw[i] = static_cast<char>(now >> ((i % 8) * 8));
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Text with every line end (CRLF, CR or LF) made CRLF.
std::string ToCrlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

bool HasLongLine(std::string_view crlfText, std::size_t limit) {
  std::size_t run = 0;
  for (char c : crlfText) {
    if (c == '\r' || c == '\n') {
      run = 0;
    } else if (++run > limit) {
      return true;
    }
  }
  return false;
}

// A MIME parameter: name="value" for plain ASCII, else an RFC 2047 word for old readers
// (name=) or RFC 2231 percent encoding (filename*=).
std::string QuotedParameter(std::string_view key, std::string_view value, bool rfc2231) {
  const std::string clean = StripHeaderBreaks(value);
  if (IsAscii(clean)) {
    std::string out = std::string(key) + "=\"";
    for (char c : clean) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  if (rfc2231) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = std::string(key) + "*=UTF-8''";
    for (unsigned char c : clean) {
      if (IsAlnum(static_cast<char>(c)) || std::strchr("!#$&+-.^_`|~", c) != nullptr) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    return out;
  }
  return std::string(key) + "=\"=?UTF-8?B?" + Base64Encode(clean) + "?=\"";
}

}  // namespace

std::vector<std::string> FindMailAddresses(std::string_view text) {
  std::vector<std::string> found;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t local = MatchLocalPart(text, pos);
    if (local > 0) {
      const std::size_t domain = MatchDomain(text, pos + local + 1);
      if (domain > 0) {
        found.emplace_back(text.substr(pos, local + 1 + domain));
        pos += local + 1 + domain;
        continue;
      }
    }
    ++pos;
  }
  return found;
}

bool IsMailAddress(std::string_view text) {
  const std::size_t local = MatchLocalPart(text, 0);
  return local > 0 && MatchDomain(text, local + 1) == text.size() - local - 1;
}

std::string StripHeaderBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

std::string EncodeHeaderText(std::string_view utf8) {
  const std::string clean = StripHeaderBreaks(utf8);
  // "Subject: " plus the value stays well inside the 998-character line limit.
  if (IsAscii(clean) && clean.size() <= 900) return clean;
  // Encoded words of at most 75 characters: "=?UTF-8?B?" + base64 of up to 45 bytes + "?=".
  constexpr std::size_t kChunk = 45;
  std::string out;
  std::size_t i = 0;
  while (i < clean.size()) {
    std::size_t end = std::min(i + kChunk, clean.size());
    // Back off to a UTF-8 lead byte so no character is split between two words.
    while (end < clean.size() && end > i + 1 && (static_cast<unsigned char>(clean[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64Encode(std::string_view(clean).substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string Base64Encode(std::string_view bytes, std::size_t lineLength) {
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(n));
  if (lineLength == 0 || encoded.size() <= lineLength) return encoded;
  std::string out;
  out.reserve(encoded.size() + 2 * (encoded.size() / lineLength + 1));
  for (std::size_t i = 0; i < encoded.size(); i += lineLength) {
    if (i > 0) out += "\r\n";
    out.append(encoded, i, lineLength);
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  if (compact.size() % 4 != 0) return false;
  std::string out(compact.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(compact.data()), static_cast<int>(compact.size()));
  if (n < 0) return false;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (!compact.empty() && compact.back() == '=') --size;
  if (compact.size() >= 2 && compact[compact.size() - 2] == '=') --size;
  out.resize(size);
  bytes = std::move(out);
  return true;
}

std::string FormatMailDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const long offset = local.tm_gmtoff / 60;
  const long absOffset = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday], local.tm_mday,
                months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
  return buf;
}

void MimeMessage::AddAttachment(std::string fileName, std::string content) {
  attachments_.push_back({std::move(fileName), std::move(content)});
}

std::string MimeMessage::Build() const {
  const std::string from = StripHeaderBreaks(from_);
  const std::string domainPart = from.find('@') != std::string::npos ? from.substr(from.find('@') + 1) : "localhost";
  const std::string boundary = "=_quillbeck_" + RandomHex(12);

  std::string m;
  m += "From: <" + from + ">\r\n";
  if (!to_.empty()) {
    m += "To: ";
    for (std::size_t i = 0; i < to_.size(); ++i) {
      if (i > 0) m += ",\r\n ";
      m += "<" + StripHeaderBreaks(to_[i]) + ">";
    }
    m += "\r\n";
  }
  m += "Subject: " + EncodeHeaderText(subject_) + "\r\n";
  m += "Date: " + FormatMailDate(date_ != 0 ? date_ : std::time(nullptr)) + "\r\n";
  m += "Message-ID: <" + RandomHex(16) + "@" + domainPart + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  m += "\r\n";
  m += "This is a multi-part message in MIME format.\r\n";

  // The text part: 7bit when it is plain short-lined ASCII, base64 otherwise (keeps any UTF-8
  // text and any line length intact through every relay).
  const std::string body = ToCrlf(body_);
  m += "\r\n--" + boundary + "\r\n";
  m += "Content-Type: text/plain; charset=\"UTF-8\"\r\n";
  if (IsAscii(body) && !HasLongLine(body, 998)) {
    m += "Content-Transfer-Encoding: 7bit\r\n\r\n";
    m += body;
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) m += "\r\n";
  } else {
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += Base64Encode(body, 76) + "\r\n";
  }

  for (const Attachment& a : attachments_) {
    m += "\r\n--" + boundary + "\r\n";
    m += "Content-Type: application/octet-stream; " + QuotedParameter("name", a.name, false) + "\r\n";
    m += "Content-Disposition: attachment; " + QuotedParameter("filename", a.name, true) + "\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    if (!a.content.empty()) m += Base64Encode(a.content, 76) + "\r\n";
  }
  m += "\r\n--" + boundary + "--\r\n";
  return m;
}

}  // namespace net
