#pragma once
// Remote names are bytes, and not every server's names are UTF-8. The explorer holds a remote name
// as a QString without losing a byte: UTF-8 as its text, any other byte as a lone low surrogate
// 0xDC00 + byte, with no high surrogate before it (which no UTF-8 text can hold; a character
// beyond U+FFFF is a pair), so that every command sends the listed bytes back.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// A remote name or path as the explorer holds it.
QString RemoteText(std::string_view bytes);
// The bytes to send for a name or path that RemoteText made (or the user typed).
std::string RemoteBytes(const QString& text);
// True when the bytes are UTF-8 throughout (RemoteText makes no escape of them).
bool IsUtf8(std::string_view bytes);
// True when the name holds bytes that are not UTF-8.
bool HasForeignBytes(const QString& text);
// The name as a person reads it: each byte that is not UTF-8 as its Latin-1 character, the form a
// local name takes too.
QString ReadableName(const QString& text);
// The name as the explorer shows it on screen and in its log (lists, path box, titles, questions):
// every byte that is not UTF-8 written out ("\xE9", so that a Latin-1 name and its UTF-8 twin
// differ), and every control, line separator and direction override written out as the log
// writes it ("\u202E", "\x1B"), so that no name shows other than it is. Works for local names too.
QString ShownName(const QString& text);
// The name a user made by editing ShownName(`original`) into `edited`: the characters the user
// left alone at its start and end keep the original's own bytes; only the edited middle is the
// typed text (sent as UTF-8). Held as RemoteText holds names.
QString EditedName(const QString& original, const QString& edited);

// What a person typed to find a name by its start, compared without regard to case (as
// QString::startsWith with Qt::CaseInsensitive compares).
class TypedPrefix {
 public:
  explicit TypedPrefix(const QString& typed);
  // Whether the name of these bytes starts with the prefix, read from the bytes as they lie
  // without making a text of them; nullopt when the bytes alone cannot tell, because a byte that is
  // not UTF-8 or a control or format character (which a list may show in another form) comes
  // before the prefix is matched: then the name's shown text has to be asked.
  std::optional<bool> Starts(std::string_view bytes) const;

 private:
  std::u32string folded_;  // the typed characters, case-folded
};

}  // namespace desktop
