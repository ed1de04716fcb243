#pragma once
// Small rules of the remote explorer, kept free of widgets so they can be checked alone: the row
// order, the permission texts and digits, reply codes and the folder picker's
// result.
#include <QString>
#include <optional>

namespace desktop::explorer {

// The reply's first three characters as a number; 0 when they are not one.
int ReplyCode(const QString& reply);

// Row order of the remote list: ".." first, then folders, then files, each group by name with
// only the letters A to Z compared without regard to case. Negative when the first comes first.
int CompareRows(const QString& name1, bool folder1, const QString& name2, bool folder2);

// One class of rights ("rwx", "r-s", "--T") read as a digit (read 4, write 2, execute 1), and
// whether its special bit (set-user-id, set-group-id, sticky) is set: "s"/"t" mean execute plus the
// special bit, "S"/"T" the special bit without execute. Anything else is not a triple.
struct PermissionTriple {
  int digit = 0;
  bool special = false;
};
std::optional<PermissionTriple> ReadTriple(const QString& triple);

// A listing's ten-character mode ("-rwxr-x---", "drwsr-xr-t") as octal digits: three digits, or
// four when a special bit is set ("4755"). Empty when the text is not such a mode.
QString ModeDigits(const QString& permissions);

// A digit as its symbolic triple ("7" -> "rwx"); 8, 9 and other characters give nothing.
QString DigitText(QChar digit);

// The symbolic text the properties dialog shows for its digit field: "-" followed by each of the
// last three digits' triples ("754" -> "-rwxr-xr--").
QString SymbolicMode(const QString& digits);

// The digit field with bit `bit` of class `row` (0 owner, 1 group, 2 other) set or cleared; a
// leading special digit stays as it is.
QString WithBit(const QString& digits, int row, int bit, bool set);

// The folder picker's answer for the current folder and the selected row (none: empty name).
QString PickerResult(const QString& currentFolder, const QString& name, bool isFolder);

// The address the properties dialog shows: the profile's scheme, the host and the entry's path with
// every run of "/" made one.
QString EntryAddress(int protocolType, const QString& host, const QString& folder, const QString& name);

}  // namespace desktop::explorer
