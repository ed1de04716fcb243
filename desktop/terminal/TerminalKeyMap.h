#pragma once
// TerminalKeyMap: the terminal's function-key map, read from a key-map file such as "xterm.kbd".
// One definition per line, five comma-separated fields: the key's PC scan code in hexadecimal, the
// shift state (ssNormal, ssShift, ssCtrl), the extended-key flag (TRUE, FALSE), the action
// (faSend, faMenu) and the bytes to send in single quotes, with \xHH escapes:
//   48, ssNormal, TRUE, faSend, '\x1BOA'
// A key with the send action sends its bytes; a menu key sends nothing. Keys the map lacks are
// left to the screen's own key encoding.
#include <QByteArray>
#include <QString>
#include <Qt>
#include <map>
#include <string_view>
#include <tuple>

namespace desktop {

enum class KeyShiftState { Normal, Shift, Ctrl };
enum class KeyAction { Send, Menu };

struct KeyDefinition {
  int scanCode = 0;
  KeyShiftState shift = KeyShiftState::Normal;
  bool extended = false;
  KeyAction action = KeyAction::Send;
  QByteArray sequence;
};

// Parses one line of a key-map file; false when it is not a definition.
bool ParseKeyDefinition(std::string_view line, KeyDefinition& definition);

// The Qt key of a PC scan code (set 1); `keypad` tells a number-pad key (the same scan code
// without the extended flag) from the grey key of the same name. 0 when we know no such key.
int QtKeyForScanCode(int scanCode, bool extended, bool* keypad);

// The file of a key map: the data folder (ending in "/") and the name, which must be one plain
// file name; anything else (a path, "..", control characters) gives an empty text: not found.
QString KeyMapPath(const QString& dataFolder, const QString& name);

class TerminalKeyMap {
 public:
  enum class LoadResult { Loaded, NotFound };

  // Reads the file; lines that are not definitions, and definitions of keys we cannot name, are
  // skipped and counted. A file that cannot be opened (also a link, a FIFO or device, or one over 1 MiB) is NotFound
  // and leaves the map empty.
  LoadResult Load(const QString& path);
  void Add(const KeyDefinition& definition);

  // The definition for a key as Qt reports it, or nullptr when the map has none.
  const KeyDefinition* Find(int qtKey, Qt::KeyboardModifiers modifiers) const;

  int size() const { return static_cast<int>(keys_.size()); }
  int skipped_lines() const { return skipped_; }

 private:
  using Key = std::tuple<int, bool, KeyShiftState>;  // Qt key, number pad, shift state
  std::map<Key, KeyDefinition> keys_;
  int skipped_ = 0;
};

}  // namespace desktop
