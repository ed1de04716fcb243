/*
 * Checks the net library's mail code from the small pieces up: finding addresses in text, cleaning
 * and encoding header values, base64, and then whole messages. The message tests fill a
 * MimeMessage through its setters, call Build once and take the resulting text apart again, with
 * HeaderOf for the top headers and a split at the boundary for the parts. Encoded subjects, bodies
 * and attachments are compared after net::Base64Decode, so a fault in the decoder shows up in
 * several tests at once. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/MimeMessage.h"

namespace {

using Addresses = std::vector<std::string>;

// Recipients are found in free text by the dot-atom address rule; separators and names are ignored.
TEST(MailAddresses, FoundInFreeText) {
  struct Case {
    const char* text;
    Addresses expected;
  };
  const Case cases[] = {
      {"a@example.com, b@example.org;Carl <c.d@mail.example.net>",
       {"a@example.com", "b@example.org", "c.d@mail.example.net"}},
      {"one@x.example,two@y.example", {"one@x.example", "two@y.example"}},
      {"nobody here", {}},
      {"", {}},
      {"root@localhost", {}},  // a bare host name is no domain
      {"o'neil+tag@sub-domain.example.com", {"o'neil+tag@sub-domain.example.com"}},
      {"john..doe@example.com", {"doe@example.com"}},  // a double dot ends the local part
      {"x@a-.example.com", {}},                        // a label never ends in "-"
      {"x@host.example-", {"x@host.example"}},
      {"trailing@example.com.", {"trailing@example.com"}},
      {"Ünï <ok@example.com>", {"ok@example.com"}},
      {"a@b.c@d.e", {"a@b.c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net::FindMailAddresses(c.text), c.expected) << c.text;
  }
  EXPECT_TRUE(net::IsMailAddress("user@mail.example.com"));
  // The whole string must be the address. FindMailAddresses would still find one in this text and
  // leave the ">" out.
  EXPECT_FALSE(net::IsMailAddress("user@mail.example.com>"));
  EXPECT_FALSE(net::IsMailAddress("@example.com"));
  EXPECT_FALSE(net::IsMailAddress("user@localhost"));
}

// Header values can never start a new header line.
TEST(MailHeaders, BreaksRemovedAndNonAsciiEncoded) {
  EXPECT_EQ(net::StripHeaderBreaks("Report\r\nBcc: evil@example.com\0x"), "ReportBcc: evil@example.com");
  EXPECT_EQ(net::EncodeHeaderText("plain subject"), "plain subject");
  // The encoder drops line breaks by itself, and what remains is plain ASCII, so it is not turned
  // into an encoded word.
  EXPECT_EQ(net::EncodeHeaderText("a\r\nb"), "ab");

  // A long non-ASCII subject becomes several encoded words whose decoded bytes give the text back.
  std::string subject;
  // One round is 24 bytes, with characters of one, two and three bytes, so the subject has 480
  // bytes, far more than one encoded word can hold.
  for (int i = 0; i < 20; ++i) subject += "Überweisung – 日本 ";
  const std::string encoded = net::EncodeHeaderText(subject);
  std::string decoded;
  std::size_t pos = 0;
  while ((pos = encoded.find("=?UTF-8?B?", pos)) != std::string::npos) {
    const std::size_t end = encoded.find("?=", pos + 10);
    ASSERT_NE(end, std::string::npos);
    // The limit of 75 counts the 10 characters in front and the "?=" behind. That leaves 63, of
    // which base64 can use 60, or 45 bytes of text.
    EXPECT_LE(end + 2 - pos, 75u);
    std::string part;
    // Each word is decoded on its own, so a base64 group must not run from one word into the next.
    ASSERT_TRUE(net::Base64Decode(encoded.substr(pos + 10, end - pos - 10), part));
    decoded += part;
    pos = end + 2;
  }
  EXPECT_EQ(decoded, subject);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '\r') {
      EXPECT_EQ(encoded.compare(i, 3, "\r\n "), 0);  // folded, never a bare break
    }
    EXPECT_LT(static_cast<unsigned char>(encoded[i]), 0x80);
  }
}

TEST(MailBase64, RoundTrip) {
  // 0 to 3 bytes go through each padding case; 57 bytes give exactly 76 characters, the width
  // passed below, and 58 are the first to exceed it.
  for (std::size_t n : {0u, 1u, 2u, 3u, 57u, 58u, 1000u}) {
    std::string bytes;
    // The step of 7 shares no factor with 256, so the longest input holds every byte value, NUL
    // and line breaks included.
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 7 + 3);
    const std::string text = net::Base64Encode(bytes, 76);
    std::string back;
    ASSERT_TRUE(net::Base64Decode(text, back)) << n;
    EXPECT_EQ(back, bytes) << n;
  }
  std::string ignored;
  // Three characters without padding are no full group of four.
  EXPECT_FALSE(net::Base64Decode("abc", ignored));
}

// Looks only at the headers before the first blank line, which the message must have. The name is
// matched with its case, the first match wins, and a missing header gives the same empty string as
// an empty one.
std::string HeaderOf(const std::string& message, const std::string& name) {
  const std::size_t headerEnd = message.find("\r\n\r\n");
  std::size_t pos = 0;
  while (pos < headerEnd) {
    const std::size_t eol = message.find("\r\n", pos);
    if (message.compare(pos, name.size() + 2, name + ": ") == 0) {
      std::string value = message.substr(pos + name.size() + 2, eol - pos - name.size() - 2);
      // unfold continuation lines
      std::size_t next = eol + 2;
      // Only the CRLF is dropped. The blank that starts the continuation stays in the value and
      // keeps the joined pieces apart.
      while (next < headerEnd && message[next] == ' ') {
        const std::size_t e = message.find("\r\n", next);
        value += message.substr(next, e - next);
        next = e + 2;
      }
      return value;
    }
    pos = eol + 2;
  }
  return "";
}

// The built message: headers, a UTF-8 text part and a base64 attachment whose bytes come back intact.
TEST(MimeMessage, BuildsTextAndAttachment) {
  net::MimeMessage m;
  m.SetFrom("sender@example.com");
  m.AddTo("a@example.com");
  m.AddTo("b@example.org");
  m.SetSubject("Größe: 3 files");
  // Mixes a bare LF with a CRLF and ends without a break: the first must become CRLF, the second
  // must not be doubled, and none may be added at the end.
  m.SetBody("Line one\nZeile zwei äöü\r\nend");
  std::string binary;
  for (int i = 0; i < 300; ++i) binary += static_cast<char>(i % 256);
  m.AddAttachment("report \"final\".bin", binary);
  m.SetDate(0 + 86400 * 365);
  const std::string text = m.Build();

  EXPECT_EQ(HeaderOf(text, "From"), "<sender@example.com>");
  EXPECT_EQ(HeaderOf(text, "To"), "<a@example.com>, <b@example.org>");
  EXPECT_EQ(HeaderOf(text, "MIME-Version"), "1.0");
  EXPECT_NE(HeaderOf(text, "Subject").find("=?UTF-8?B?"), std::string::npos);
  EXPECT_NE(HeaderOf(text, "Message-ID").find("@example.com>"), std::string::npos);
  EXPECT_FALSE(HeaderOf(text, "Date").empty());
  const std::string type = HeaderOf(text, "Content-Type");
  ASSERT_EQ(type.rfind("multipart/mixed; boundary=\"", 0), 0u);
  // The text before the boundary is 27 characters long; the 28th one taken off is the closing
  // quote. This holds only while boundary is the last parameter.
  const std::string boundary = type.substr(27, type.size() - 28);

  // Every line ends in CRLF; no bare CR or LF.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r');
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n');
    }
  }

  // Split into parts.
  std::vector<std::string> parts;
  // The CRLF before the dashes belongs to the delimiter, so a part's content ends without it.
  const std::string delimiter = "\r\n--" + boundary;
  std::size_t pos = text.find(delimiter);
  while (pos != std::string::npos) {
    const std::size_t start = pos + delimiter.size();
    if (text.compare(start, 2, "--") == 0) break;
    const std::size_t next = text.find(delimiter, start);
    // Skips the CRLF that ends the delimiter line, so a part starts with its own headers.
    parts.push_back(text.substr(start + 2, next - start - 2));
    pos = next;
  }
  ASSERT_EQ(parts.size(), 2u);

  const std::string& textPart = parts[0];
  EXPECT_NE(textPart.find("Content-Type: text/plain; charset=\"UTF-8\""), std::string::npos);
  ASSERT_NE(textPart.find("Content-Transfer-Encoding: base64"), std::string::npos);
  std::string body;
  ASSERT_TRUE(net::Base64Decode(textPart.substr(textPart.find("\r\n\r\n") + 4), body));
  EXPECT_EQ(body, "Line one\r\nZeile zwei äöü\r\nend");

  const std::string& attachment = parts[1];
  EXPECT_NE(attachment.find("Content-Type: application/octet-stream; name=\"report \\\"final\\\".bin\""),
            std::string::npos);
  EXPECT_NE(attachment.find("Content-Disposition: attachment; filename=\"report \\\"final\\\".bin\""),
            std::string::npos);
  std::string bytes;
  ASSERT_TRUE(net::Base64Decode(attachment.substr(attachment.find("\r\n\r\n") + 4), bytes));
  EXPECT_EQ(bytes, binary);
}

// A short ASCII body goes as readable 7bit text; a non-ASCII attachment name is encoded.
TEST(MimeMessage, PlainBodyAndEncodedFileName) {
  net::MimeMessage m;
  m.SetFrom("s@example.com");
  m.AddTo("r@example.com");
  m.SetSubject("Done");
  m.SetBody("All good.");
  m.AddAttachment("Übersicht.txt", "x");
  const std::string text = m.Build();
  // The CRLF after the text may be the one that belongs to the next delimiter, so this does not
  // show that a break was added to the body.
  EXPECT_NE(text.find("Content-Transfer-Encoding: 7bit\r\n\r\nAll good.\r\n"), std::string::npos);
  // "Ü" is the two bytes C3 9C in UTF-8, each percent-encoded, while the ASCII rest stays
  // readable. The name parameter carries the same file name as an encoded word.
  EXPECT_NE(text.find("filename*=UTF-8''%C3%9Cbersicht.txt"), std::string::npos);
  EXPECT_NE(text.find("name=\"=?UTF-8?B?"), std::string::npos);
}

}  // namespace
