#pragma once
// MimeMessage: builds one e-mail (RFC 5322 + MIME) with a UTF-8 text part and optional
// base64 attachments, ready for SMTP DATA (CRLF line ends, not yet dot-stuffed).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// The e-mail addresses found in free text, left to right: a dot-atom local part (RFC 5322),
// "@", and a domain of at least two host-name labels (RFC 1035). Anything between
// addresses (names, commas, semicolons, angle brackets) is ignored.
std::vector<std::string> FindMailAddresses(std::string_view text);

// True when the whole text is one address by the rule above.
bool IsMailAddress(std::string_view text);

// A header value with CR, LF and NUL removed, so a value can never start a new header line.
std::string StripHeaderBreaks(std::string_view value);

// An unstructured header value (e.g. a subject): CR/LF removed; when it holds non-ASCII
// bytes or is too long for one line, RFC 2047 encoded words ("=?UTF-8?B?...?=") folded
// onto continuation lines, never splitting a UTF-8 sequence.
std::string EncodeHeaderText(std::string_view utf8);

// Base64 of bytes; with lineLength > 0, lines of that many characters joined by CRLF.
std::string Base64Encode(std::string_view bytes, std::size_t lineLength = 0);
// Bytes of base64 text (white space ignored); false on a malformed text.
bool Base64Decode(std::string_view text, std::string& bytes);

// The Date header value for a moment: "Sun, 13 Dec 2026 19:40:00 +0100", local time.
std::string FormatMailDate(std::time_t when);

class MimeMessage {
 public:
  void SetFrom(std::string address) { from_ = std::move(address); }
  void AddTo(std::string address) { to_.push_back(std::move(address)); }
  void SetSubject(std::string utf8) { subject_ = std::move(utf8); }
  void SetBody(std::string utf8) { body_ = std::move(utf8); }
  // One attachment: file name without folder, whole content; sent as application/octet-stream.
  void AddAttachment(std::string fileName, std::string content);
  // Date header moment (default: the time of Build()).
  void SetDate(std::time_t when) { date_ = when; }

  const std::string& From() const { return from_; }
  const std::vector<std::string>& To() const { return to_; }

  // The whole message, CRLF line ends. Message-ID and boundary are random per call.
  std::string Build() const;

 private:
  struct Attachment {
    std::string name;
    std::string content;
  };
  std::string from_;
  std::vector<std::string> to_;
  std::string subject_;
  std::string body_;
  std::vector<Attachment> attachments_;
  std::time_t date_ = 0;
};

}  // namespace net
