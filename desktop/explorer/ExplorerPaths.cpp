/*
 * Pure functions on strings that order the remote list's rows, turn permission texts into octal
 * digits and back, and build paths and addresses for display. ModeDigits reads a listing's mode
 * through ReadTriple, SymbolicMode goes the other way through DigitText, and WithBit edits the
 * digits between the two. No state is shared; text that does not fit gives an empty, zero or
 * unchanged result.
 */
#include "desktop/explorer/ExplorerPaths.h"

#include "engine/profiles/ProfileTypes.h"
#include "engine/profiles/TextHelpers.h"

namespace desktop::explorer {

int ReplyCode(const QString& reply) {
  bool ok = false;
  const int code = reply.left(3).toInt(&ok);
  return ok ? code : 0;
}

namespace {

// The distance from a-z to A-Z is 32; letters such as "é" stay as they are and keep their case.
char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Compares character by character with a-z read as A-Z; a proper prefix comes first.
int CompareText(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = FoldAscii(a[i].unicode()), y = FoldAscii(b[i].unicode());
    // Folding to capitals puts "_" (95) after the letters, as "Z" is 90. Names that differ only in
    // ASCII case compare equal.
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int CompareRows(const QString& name1, bool folder1, const QString& name2, bool folder2) {
  // Tested before the folder flags, so ".." leads whatever its flag says; two of them compare
  // equal to keep the order consistent.
  if (name1 == QLatin1String("..")) return name2 == QLatin1String("..") ? 0 : -1;
  if (name2 == QLatin1String("..")) return 1;
  if (folder1 != folder2) return folder1 ? -1 : 1;
  return CompareText(name1, name2);
}

std::optional<PermissionTriple> ReadTriple(const QString& triple) {
  if (triple.size() != 3) return std::nullopt;
  PermissionTriple result;
  const QChar r = triple[0], w = triple[1], x = triple[2];
  if (r == u'r')
    result.digit += 4;
  else if (r != u'-')
    return std::nullopt;
  if (w == u'w')
    result.digit += 2;
  else if (w != u'-')
    return std::nullopt;
  switch (x.unicode()) {
    case u'x': result.digit += 1; break;
    case u'-': break;
    // Both letters pass here, as the triple's place in the mode is not known; ModeDigits checks
    // that the letter fits its class.
    case u's':
    case u't':
      result.digit += 1;
      result.special = true;
      break;
    case u'S':
    case u'T': result.special = true; break;
    default: return std::nullopt;
  }
  return result;
}

QString ModeDigits(const QString& permissions) {
  if (permissions.size() != 10) return {};
  QString digits;
  int special = 0;
  const int specialBits[3] = {4, 2, 1};  // set-user-id, set-group-id, sticky
  for (int row = 0; row < 3; ++row) {
    // Skips the type character at index 0, which is not checked. "drwsr-xr-t" gives 7, 5, 5 with
    // special bits 4 and 1, hence "5755".
    const QString triple = permissions.mid(1 + 3 * row, 3);
    const std::optional<PermissionTriple> read = ReadTriple(triple);
    if (!read) return {};
    // The sticky bit is only spelt with "t"/"T" and the user and group bits only with "s"/"S".
    const QChar letter = triple[2].toLower();
    if (read->special && letter != (row == 2 ? u't' : u's')) return {};
    if (read->special) special += specialBits[row];
    digits += QChar(u'0' + read->digit);
  }
  return special ? QChar(u'0' + special) + digits : digits;
}

QString DigitText(QChar digit) {
  static const char* const kTexts[8] = {"---", "--x", "-w-", "-wx", "r--", "r-x", "rw-", "rwx"};
  // Keeps the table index within 0 to 7.
  if (digit < u'0' || digit > u'7') return {};
  return QString::fromLatin1(kTexts[digit.unicode() - u'0']);
}

QString SymbolicMode(const QString& digits) {
  QString text = QStringLiteral("-");
  // Taking the last three drops a special digit: "4755" gives "-rwxr-xr-x".
  for (const QChar digit : digits.right(3)) text += DigitText(digit);
  return text;
}

QString WithBit(const QString& digits, int row, int bit, bool set) {
  QString result = digits;
  // Counted from the end, so a leading special digit does not shift the classes: in "4755" row 1
  // is index 2, and setting bit 2 gives "4775". A text too short for the row comes back unchanged.
  const qsizetype at = digits.size() - 3 + row;
  if (at < 0 || at >= digits.size()) return digits;
  int value = digits[at].digitValue();
  if (value < 0 || value > 7) return digits;
  value = set ? (value | bit) : (value & ~bit);
  result[at] = QChar(u'0' + value);
  return result;
}

QString PickerResult(const QString& currentFolder, const QString& name, bool isFolder) {
  const QString& f = currentFolder;
  // With no row selected the answer is the current folder itself, ending in "/".
  if (name.isEmpty()) return f.endsWith(u'/') ? f : f + u'/';
  const QString path = (f.trimmed() == QLatin1String("/") || f.endsWith(u'/')) ? f + name : f + u'/' + name;
  return isFolder ? path + u'/' : path;
}

QString EntryAddress(int protocolType, const QString& host, const QString& folder, const QString& name) {
  const char* scheme = profiles::IsSftp(protocolType)             ? "sftp://"
                       : protocolType == profiles::ptFtpsImplicit ? "ftps://"
                                                                  : "ftp://";
  // Collapsed before the scheme is put in front, whose own "//" would otherwise shrink too. Folder
  // "/pub/" and name "a" give "host//pub//a", then "host/pub/a".
  const std::string path = profiles::CollapseDoubleSlashes((host + u'/' + folder + u'/' + name).toStdString());
  return QString::fromLatin1(scheme) + QString::fromStdString(path);
}

}  // namespace desktop::explorer
