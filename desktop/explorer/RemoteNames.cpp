#include "desktop/explorer/RemoteNames.h"

#include <QStringDecoder>

namespace desktop {
namespace {

constexpr char16_t kFirstEscape = 0xDC80, kLastEscape = 0xDCFF;

bool IsEscape(QChar c) { return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape; }

// The length of the valid UTF-8 character at the start of `bytes`, 0 when there is none.
size_t Utf8CharacterLength(std::string_view bytes) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  size_t length;
  char32_t min;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

QString RemoteText(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  size_t at = 0, plain = 0;  // [plain, at) is valid UTF-8 not yet added
  const auto flush = [&] {
    if (at > plain) text += QString::fromUtf8(bytes.data() + plain, static_cast<qsizetype>(at - plain));
  };
  while (at < bytes.size()) {
    const size_t length = Utf8CharacterLength(bytes.substr(at));
    if (length > 0) {
      at += length;
      continue;
    }
    flush();
    text += QChar(static_cast<char16_t>(0xDC00 | static_cast<unsigned char>(bytes[at])));
    plain = ++at;
  }
  flush();
  return text;
}

std::string RemoteBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  qsizetype plain = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsEscape(text[i])) continue;
    bytes += text.mid(plain, i - plain).toStdString();
    if (i < text.size()) bytes += static_cast<char>(text[i].unicode() & 0xFF);
    plain = i + 1;
  }
  return bytes;
}

bool HasForeignBytes(const QString& text) {
  for (const QChar c : text)
    if (IsEscape(c)) return true;
  return false;
}

QString ReadableName(const QString& text) {
  if (!HasForeignBytes(text)) return text;
  QString readable = text;
  for (QChar& c : readable)
    if (IsEscape(c)) c = QChar(static_cast<char16_t>(c.unicode() & 0xFF));
  return readable;
}

}  // namespace desktop
