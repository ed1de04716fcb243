#include "desktop/explorer/RemoteNames.h"

#include <QList>
#include <vector>

#include "platform/Text.h"

namespace desktop {
namespace {

// A byte that is not UTF-8 is held as the unit 0xDC00 + byte (0xDC80 to 0xDCFF). The same units
// are the low halves of valid characters beyond U+FFFF (U+1F480 is D83D DC80): a unit of that
// range is an escape only where no high half stands before it. Valid UTF-8 never yields a lone
// high or low half, so each unit string made here reads back one way only.
constexpr char16_t kEscapeBase = 0xDC00, kFirstEscape = 0xDC80, kLastEscape = 0xDCFF;

bool IsHighHalf(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowHalf(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsEscapeAt(QStringView text, qsizetype i) {
  const char16_t unit = text[i].unicode();
  return unit >= kFirstEscape && unit <= kLastEscape && (i == 0 || !IsHighHalf(text[i - 1].unicode()));
}

// The valid UTF-8 character at the start of `bytes`: its code point and length (0 when none
// starts there: a stray, cut or overlong sequence, an encoded surrogate, beyond U+10FFFF).
struct Utf8Character {
  char32_t code = 0;
  size_t length = 0;
};

Utf8Character DecodeUtf8(std::string_view bytes) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length;
  char32_t min;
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
    return {};
  }
  if (bytes.size() < length) return {};
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

void AppendUtf8(std::string& bytes, char32_t code) {
  const auto add = [&](unsigned value) { bytes += static_cast<char>(value); };
  if (code < 0x80) {
    add(code);
  } else if (code < 0x800) {
    add(0xC0 | (code >> 6));
    add(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    add(0xE0 | (code >> 12));
    add(0x80 | ((code >> 6) & 0x3F));
    add(0x80 | (code & 0x3F));
  } else {
    add(0xF0 | (code >> 18));
    add(0x80 | ((code >> 12) & 0x3F));
    add(0x80 | ((code >> 6) & 0x3F));
    add(0x80 | (code & 0x3F));
  }
}

// A unit that may stand for a character the log writes out (C0, DEL, C1, U+2028 to U+2069) or a
// byte that is not UTF-8: only names holding one are looked at closely.
bool MayShowWrittenOut(QStringView text, qsizetype i) {
  const char16_t unit = text[i].unicode();
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x2028 && unit <= 0x2069) || IsEscapeAt(text, i);
}

// One character of a remote name: where it stands in the held text and how it is shown.
struct ShownPiece {
  qsizetype from = 0, length = 0;
  QString shown;
};

std::vector<ShownPiece> ShownPieces(const QString& text) {
  std::vector<ShownPiece> pieces;
  pieces.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size();) {
    const bool pair = IsHighHalf(text[i].unicode()) && i + 1 < text.size() && IsLowHalf(text[i + 1].unicode());
    ShownPiece piece{i, pair ? 2 : 1, text.mid(i, pair ? 2 : 1)};
    if (!pair && IsEscapeAt(text, i)) {
      // A byte that is not UTF-8 is written out, so that no name reads as another (a Latin-1
      // "caf\xE9" beside its UTF-8 twin "café").
      piece.shown = QStringLiteral("\\x") + QString::number(text[i].unicode() & 0xFF, 16).toUpper();
    } else if (!pair && MayShowWrittenOut(text, i)) {
      // The log's own escaping decides what is written out, from the character's bytes.
      const std::string bytes = RemoteBytes(piece.shown);
      const std::string written = platform::EscapeControlCharacters(bytes);
      piece.shown = written != bytes ? QString::fromLatin1(written) : ReadableName(piece.shown);
    }
    i += piece.length;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = DecodeUtf8(bytes.substr(at)).length;
    if (length == 0) return false;
    at += length;
  }
  return true;
}

QString RemoteText(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (size_t at = 0; at < bytes.size();) {
    const Utf8Character character = DecodeUtf8(bytes.substr(at));
    if (character.length == 0) {
      text += QChar(static_cast<char16_t>(kEscapeBase | static_cast<unsigned char>(bytes[at])));
      ++at;
      continue;
    }
    if (character.code < 0x10000) {
      text += QChar(static_cast<char16_t>(character.code));
    } else {
      text += QChar(QChar::highSurrogate(character.code));
      text += QChar(QChar::lowSurrogate(character.code));
    }
    at += character.length;
  }
  return text;
}

std::string RemoteBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (IsHighHalf(unit) && i + 1 < text.size() && IsLowHalf(text[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
      ++i;
    } else if (IsEscapeAt(text, i)) {
      bytes += static_cast<char>(unit & 0xFF);
    } else if (IsHighHalf(unit) || IsLowHalf(unit)) {
      AppendUtf8(bytes, QChar::ReplacementCharacter);  // a lone half no listing gave: typed text has none
    } else {
      AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}

bool HasForeignBytes(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (IsEscapeAt(text, i)) return true;
  return false;
}

QString ReadableName(const QString& text) {
  if (!HasForeignBytes(text)) return text;
  QString readable = text;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (IsEscapeAt(text, i)) readable[i] = QChar(static_cast<char16_t>(text[i].unicode() & 0xFF));
  return readable;
}

TypedPrefix::TypedPrefix(const QString& typed) {
  for (const char32_t code : typed.toUcs4()) folded_ += QChar::toCaseFolded(code);
}

std::optional<bool> TypedPrefix::Starts(std::string_view bytes) const {
  size_t at = 0;
  for (const char32_t wanted : folded_) {
    if (at == bytes.size()) return false;
    const Utf8Character character = DecodeUtf8(bytes.substr(at));
    if (character.length == 0) return std::nullopt;
    const QChar::Category category = QChar::category(character.code);
    if (category == QChar::Other_Control || category == QChar::Other_Format) return std::nullopt;
    if (QChar::toCaseFolded(character.code) != wanted) return false;
    at += character.length;
  }
  return true;
}

QString ShownName(const QString& text) {
  bool plain = true;
  for (qsizetype i = 0; i < text.size() && plain; ++i) plain = !MayShowWrittenOut(text, i);
  if (plain) return text;
  QString shown;
  for (const ShownPiece& piece : ShownPieces(text)) shown += piece.shown;
  return shown;
}

QString EditedName(const QString& original, const QString& edited) {
  const std::vector<ShownPiece> pieces = ShownPieces(original);
  // The characters kept at the start, then those kept at the end (never the same twice).
  size_t head = 0;
  qsizetype headLength = 0;
  while (head < pieces.size() && QStringView(edited).mid(headLength).startsWith(pieces[head].shown)) {
    headLength += pieces[head].shown.size();
    ++head;
  }
  size_t tail = pieces.size();
  qsizetype tailLength = 0;
  while (tail > head && edited.size() - tailLength - pieces[tail - 1].shown.size() >= headLength &&
         QStringView(edited).first(edited.size() - tailLength).endsWith(pieces[tail - 1].shown)) {
    tailLength += pieces[tail - 1].shown.size();
    --tail;
  }
  const qsizetype keptStart = head == 0 ? 0 : pieces[head - 1].from + pieces[head - 1].length;
  const qsizetype keptEnd = tail == pieces.size() ? original.size() : pieces[tail].from;
  return original.left(keptStart) + edited.mid(headLength, edited.size() - headLength - tailLength) +
         original.mid(keptEnd);
}

}  // namespace desktop
