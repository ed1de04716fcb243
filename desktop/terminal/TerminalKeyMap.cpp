/*
 * Turns the lines of a key-map file into a table that is searched by Qt key, number-pad flag and
 * shift state. Load reads the file, ParseKeyDefinition takes each line apart, QtKeyForScanCode
 * names the key and Add stores the result. Find comes from the other side: it brings a key press
 * into the same three-part form and looks it up.
 */
#include "desktop/terminal/TerminalKeyMap.h"

#include <QByteArrayList>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"

namespace desktop {
namespace {

// A key map is a few kilobytes; one far larger is no key map.
constexpr std::size_t kMaxKeyMapBytes = std::size_t{1} << 20;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Returns -1 for a character that is no hexadecimal digit, so callers test for a negative result
// before using it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// At most four digits are taken, so the value cannot pass 0xFFFF. "48" gives 4 * 16 + 8 = 72. On a
// bad digit value may already have been changed.
bool ParseHex(std::string_view text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = value * 16 + digit;
  }
  return true;
}

// The quoted sequence: '...' with \xHH escapes; any other character stands for itself.
bool ParseSequence(std::string_view text, QByteArray& bytes) {
  // Two characters are the least, or a single quote would count as both the opening and the
  // closing one. Quotes further in are ordinary characters.
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
  text = text.substr(1, text.size() - 2);
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      // The index of the second digit must lie inside the text: \x1 at the very end has i + 3
      // equal to the size and fails.
      if (i + 3 >= text.size()) return false;  // two digits must follow
      const int high = HexDigit(text[i + 2]), low = HexDigit(text[i + 3]);
      if (high < 0 || low < 0) return false;
      bytes.append(static_cast<char>(high * 16 + low));
      // The loop's own ++i takes the fourth character. For \x1BOA the first pass appends 1 * 16 +
      // 11 = 27, i becomes 3 and then 4, and reading goes on at the O.
      i += 3;
    } else {
      bytes.append(text[i]);
    }
  }
  return true;
}

// Scan code and extended flag together name a key: 0x48 is the arrow key Up when extended and the
// number pad's Up when not.
struct ScanKey {
  int scanCode;
  bool extended;
  int qtKey;
  bool keypad;
};

// PC scan codes (set 1) of the keys a map can name.
constexpr ScanKey kScanKeys[] = {
    {0x01, false, Qt::Key_Escape, false},  {0x0E, false, Qt::Key_Backspace, false},
    {0x0F, false, Qt::Key_Tab, false},     {0x1C, false, Qt::Key_Return, false},
    {0x1C, true, Qt::Key_Enter, true},     {0x39, false, Qt::Key_Space, false},
    {0x3B, false, Qt::Key_F1, false},      {0x3C, false, Qt::Key_F2, false},
    {0x3D, false, Qt::Key_F3, false},      {0x3E, false, Qt::Key_F4, false},
    {0x3F, false, Qt::Key_F5, false},      {0x40, false, Qt::Key_F6, false},
    {0x41, false, Qt::Key_F7, false},      {0x42, false, Qt::Key_F8, false},
    {0x43, false, Qt::Key_F9, false},      {0x44, false, Qt::Key_F10, false},
    {0x57, false, Qt::Key_F11, false},     {0x58, false, Qt::Key_F12, false},
    {0x47, true, Qt::Key_Home, false},     {0x47, false, Qt::Key_Home, true},
    {0x48, true, Qt::Key_Up, false},       {0x48, false, Qt::Key_Up, true},
    {0x49, true, Qt::Key_PageUp, false},   {0x49, false, Qt::Key_PageUp, true},
    {0x4B, true, Qt::Key_Left, false},     {0x4B, false, Qt::Key_Left, true},
    {0x4D, true, Qt::Key_Right, false},    {0x4D, false, Qt::Key_Right, true},
    {0x4F, true, Qt::Key_End, false},      {0x4F, false, Qt::Key_End, true},
    {0x50, true, Qt::Key_Down, false},     {0x50, false, Qt::Key_Down, true},
    {0x51, true, Qt::Key_PageDown, false}, {0x51, false, Qt::Key_PageDown, true},
    {0x52, true, Qt::Key_Insert, false},   {0x52, false, Qt::Key_Insert, true},
    {0x53, true, Qt::Key_Delete, false},   {0x53, false, Qt::Key_Delete, true},
};

}  // namespace

// The result is built in a local definition and copied out at the end, so a rejected line leaves
// the caller's definition as it was. The words of the middle fields must match exactly, upper and
// lower case included.
bool ParseKeyDefinition(std::string_view line, KeyDefinition& definition) {
  std::vector<std::string_view> fields;
  // The sequence is last and may itself hold commas: split off the first four fields only.
  for (int i = 0; i < 4; ++i) {
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) return false;
    fields.push_back(Trim(line.substr(0, comma)));
    line.remove_prefix(comma + 1);
  }
  fields.push_back(Trim(line));
  KeyDefinition d;
  if (!ParseHex(fields[0], d.scanCode)) return false;
  if (fields[1] == "ssNormal")
    d.shift = KeyShiftState::Normal;
  else if (fields[1] == "ssShift")
    d.shift = KeyShiftState::Shift;
  else if (fields[1] == "ssCtrl")
    d.shift = KeyShiftState::Ctrl;
  else
    return false;
  if (fields[2] == "TRUE")
    d.extended = true;
  else if (fields[2] == "FALSE")
    d.extended = false;
  else
    return false;
  if (fields[3] == "faSend")
    d.action = KeyAction::Send;
  else if (fields[3] == "faMenu")
    d.action = KeyAction::Menu;
  else
    return false;
  if (!ParseSequence(fields[4], d.sequence)) return false;
  definition = d;
  return true;
}

// keypad may be null, and it is written only when a key is found.
int QtKeyForScanCode(int scanCode, bool extended, bool* keypad) {
  for (const ScanKey& key : kScanKeys) {
    if (key.scanCode == scanCode && key.extended == extended) {
      if (keypad) *keypad = key.keypad;
      return key.qtKey;
    }
  }
  return 0;
}

QString KeyMapPath(const QString& dataFolder, const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
  for (QChar c : name)
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) return {};
  QString folder = dataFolder;
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder + name;
}

TerminalKeyMap::LoadResult TerminalKeyMap::Load(const QString& path) {
  // The old map goes first, so a failed load leaves no keys behind from an earlier file.
  keys_.clear();
  skipped_ = 0;
  // A regular file of bounded size, not through a link: the data folder may be shared.
  const std::optional<std::string> bytes =
      path.isEmpty() ? std::nullopt : platform::ReadWholeFile(path.toStdString(), nullptr, kMaxKeyMapBytes);
  if (!bytes) return LoadResult::NotFound;
  const QByteArray content = QByteArray::fromStdString(*bytes);
  for (const QByteArray& raw : content.split('\n')) {
    // Trimming also takes the carriage return of a CR LF line end. Lines left empty are passed
    // over without being counted as skipped.
    const std::string_view line = Trim(std::string_view(raw.constData(), static_cast<size_t>(raw.size())));
    if (line.empty()) continue;
    KeyDefinition definition;
    bool keypad = false;
    if (!ParseKeyDefinition(line, definition) ||
        QtKeyForScanCode(definition.scanCode, definition.extended, &keypad) == 0) {
      ++skipped_;
      continue;
    }
    Add(definition);
  }
  return LoadResult::Loaded;
}

// A later definition of the same key and shift state replaces the earlier one. Code 0x48,
// extended, ssNormal is stored under Key_Up, false, Normal.
void TerminalKeyMap::Add(const KeyDefinition& definition) {
  bool keypad = false;
  const int key = QtKeyForScanCode(definition.scanCode, definition.extended, &keypad);
  if (key != 0) keys_[{key, keypad, definition.shift}] = definition;
}

// The pointer returned leads into the map's own entry, so it must not be kept across a Load, which
// clears the map.
const KeyDefinition* TerminalKeyMap::Find(int qtKey, Qt::KeyboardModifiers modifiers) const {
  if (qtKey == Qt::Key_Backtab) {  // Qt's name for Shift+Tab
    qtKey = Qt::Key_Tab;
    modifiers |= Qt::ShiftModifier;
  }
  // The keypad flag is masked out here, otherwise a plain number-pad key would not compare equal
  // to NoModifier. Two modifiers at once, and Alt or Meta, match no shift state and find nothing.
  const Qt::KeyboardModifiers pressed =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  KeyShiftState shift;
  if (pressed == Qt::NoModifier)
    shift = KeyShiftState::Normal;
  else if (pressed == Qt::ShiftModifier)
    shift = KeyShiftState::Shift;
  else if (pressed == Qt::ControlModifier)
    shift = KeyShiftState::Ctrl;
  else
    return nullptr;
  // Qt marks the number pad's keys; Enter is the pad's own key whatever it says.
  const bool keypad = qtKey == Qt::Key_Enter || modifiers.testFlag(Qt::KeypadModifier);
  const auto it = keys_.find({qtKey, keypad, shift});
  return it == keys_.end() ? nullptr : &it->second;
}

}  // namespace desktop
