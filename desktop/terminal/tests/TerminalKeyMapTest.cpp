// The terminal's key map: the shipped xterm.kbd read back key by key, malformed lines, a missing
// file and the key-map path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <filesystem>

#include "desktop/terminal/TerminalKeyMap.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/TempDir.h"

using namespace desktop;

namespace {

// The QFile is a local, so it is closed and its bytes flushed when the function returns: a caller
// can pass the path straight to TerminalKeyMap::Load. The open is checked with EXPECT_TRUE because
// gtest's ASSERT macros return without a value, which a function returning QString can't do.
QString WriteFile(const testsupport::TempDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = QString::fromStdString((dir / name).string());
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// A sequence is compared as a C string, which ends at its first NUL byte, so a row can't express a
// sequence that contains one.
struct Expected {
  int key;
  Qt::KeyboardModifiers modifiers;
  const char* sequence;  // nullptr: a menu key, which sends nothing
};

// Every definition of the shipped map, as the keys a user presses.
TEST(TerminalKeyMapTest, ShippedMapHoldsEveryDefinition) {
  testsupport::TempDir dir;
  const std::string_view shipped = quil_builtin::Find("xterm.kbd");
  ASSERT_FALSE(shipped.empty());
  TerminalKeyMap map;
  // A string_view need not end in a NUL, so its length is passed along with its data.
  ASSERT_EQ(map.Load(WriteFile(dir, "xterm.kbd", QByteArray(shipped.data(), static_cast<qsizetype>(shipped.size())))),
            TerminalKeyMap::LoadResult::Loaded);
  EXPECT_EQ(map.skipped_lines(), 0);
  const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
  // The sequence for Ctrl+Home is written as two literals because C is a hex digit: "\x1bC" in one
  // piece would be read as a single, longer hex escape. The other rows need no split, since the
  // character after \x1b is never a hex digit.
  const Expected table[] = {
      {Qt::Key_Up, none, "\x1bOA"},
      {Qt::Key_Down, none, "\x1bOB"},
      {Qt::Key_Right, none, "\x1bOC"},
      {Qt::Key_Left, none, "\x1bOD"},
      {Qt::Key_PageUp, none, "\x1b[5~"},
      {Qt::Key_PageDown, none, "\x1b[6~"},
      {Qt::Key_Home, none, "\x1b[1~"},
      {Qt::Key_End, none, "\x1b[4~"},
      {Qt::Key_Insert, none, "\x1b[2~"},
      {Qt::Key_Delete, none, "\x1b[3~"},
      {Qt::Key_Tab, none, "\t"},
      {Qt::Key_F1, none, "\x1bOP"},
      {Qt::Key_F2, none, "\x1bOQ"},
      {Qt::Key_F3, none, "\x1bOR"},
      {Qt::Key_F4, none, "\x1bOS"},
      {Qt::Key_F5, none, "\x1b[15~"},
      {Qt::Key_F6, none, "\x1b[17~"},
      {Qt::Key_F7, none, "\x1b[18~"},
      {Qt::Key_F8, none, "\x1b[19~"},
      {Qt::Key_F9, none, "\x1b[20~"},
      {Qt::Key_F10, none, "\x1b[21~"},
      {Qt::Key_F11, none, "\x1b[23~"},
      {Qt::Key_F12, none, nullptr},
      {Qt::Key_F1, shift, "\x1b[V"},
      {Qt::Key_F2, shift, "\x1b[Z"},
      {Qt::Key_F3, shift, "\x1b[a"},
      {Qt::Key_F4, shift, "\x1b[b"},
      {Qt::Key_F5, shift, "\x1b[c"},
      {Qt::Key_F6, shift, "\x1b[d"},
      {Qt::Key_F7, shift, "\x1b[e"},
      {Qt::Key_F8, shift, "\x1b[f"},
      {Qt::Key_F9, shift, "\x1b[g"},
      {Qt::Key_F10, shift, "\x1b[h"},
      {Qt::Key_F11, shift, "\x1b[i"},
      {Qt::Key_F12, shift, "\x1b[j"},
      {Qt::Key_F1, ctrl, "\x1b[k"},
      {Qt::Key_F2, ctrl, "\x1b[l"},
      {Qt::Key_F3, ctrl, "\x1b[m"},
      {Qt::Key_F4, ctrl, nullptr},
      {Qt::Key_F5, ctrl, "\x1b[o"},
      {Qt::Key_F6, ctrl, "\x1b[p"},
      {Qt::Key_F7, ctrl, "\x1b[q"},
      {Qt::Key_F8, ctrl, "\x1b[r"},
      {Qt::Key_F9, ctrl, "\x1b[s"},
      {Qt::Key_F10, ctrl, "\x1b[t"},
      {Qt::Key_F11, ctrl, "\x1b[u"},
      {Qt::Key_F12, ctrl, "\x1b[v"},
      {Qt::Key_Return, ctrl, "\r\n"},
      {Qt::Key_Home, ctrl,
       "\x1b"
       "C"},
      {Qt::Key_Insert, ctrl, nullptr},
      {Qt::Key_Insert, shift, nullptr},
      {Qt::Key_Delete, ctrl, nullptr},
      {Qt::Key_Tab, ctrl, nullptr},
  };
  // 11 plain navigation and editing keys, 12 function keys in each of three modifier states, and 6
  // more with Ctrl or Shift: 11 + 36 + 6 = 53.
  ASSERT_EQ(std::size(table), 53u);
  // The equal count, together with each row being found below, shows that the shipped map has no
  // definition the table lacks. A key added to xterm.kbd therefore needs a row here and both
  // counts raised.
  EXPECT_EQ(map.size(), 53);
  for (const Expected& row : table) {
    // Names the row in a failure message, with the key in hex and the modifiers in decimal.
    SCOPED_TRACE(QString("key %1 modifiers %2").arg(row.key, 0, 16).arg(int(row.modifiers)).toStdString());
    const KeyDefinition* definition = map.Find(row.key, row.modifiers);
    // Must be an ASSERT, as the pointer is dereferenced next.
    ASSERT_NE(definition, nullptr);
    if (row.sequence) {
      EXPECT_EQ(definition->action, KeyAction::Send);
      EXPECT_EQ(definition->sequence, QByteArray(row.sequence));
    } else {
      EXPECT_EQ(definition->action, KeyAction::Menu);
    }
  }
  // Qt names Shift+Tab apart; the number pad's arrows and keys with Alt are not in the map.
  EXPECT_EQ(map.Find(Qt::Key_Backtab, shift), nullptr);
  // Modifiers have to match exactly: Up is in the map without any, yet the same key with the
  // keypad, Alt or Ctrl flag finds nothing instead of falling back to the plain entry.
  EXPECT_EQ(map.Find(Qt::Key_Up, Qt::KeypadModifier), nullptr);
  EXPECT_EQ(map.Find(Qt::Key_Up, Qt::AltModifier), nullptr);
  EXPECT_EQ(map.Find(Qt::Key_Up, ctrl), nullptr);
}

// Lines that are not definitions are skipped, the others still count; a definition with a comma
// in its sequence keeps it.
TEST(TerminalKeyMapTest, MalformedLinesAreSkipped) {
  struct Case {
    const char* line;
    bool valid;
  };
  // The second case shows that blanks after the commas are optional. Each invalid case breaks one
  // thing: the shift state, the flag, the action, the quotes, a hex escape cut short or with wrong
  // digits, the scan code, or the number of fields.
  const Case cases[] = {
      {"48, ssNormal, TRUE, faSend, '\\x1BOA'", true},
      {"48,ssShift,TRUE,faSend,'a,b'", true},
      {"3B, ssNormal, FALSE, faMenu, ''", true},
      {"48, ssAlt, TRUE, faSend, 'x'", false},
      {"48, ssNormal, YES, faSend, 'x'", false},
      {"48, ssNormal, TRUE, faPaste, 'x'", false},
      {"48, ssNormal, TRUE, faSend, \\x1BOA", false},
      {"48, ssNormal, TRUE, faSend, '\\x1'", false},
      {"48, ssNormal, TRUE, faSend, '\\xZZ'", false},
      {"G8, ssNormal, TRUE, faSend, 'x'", false},
      {"48, ssNormal, TRUE", false},
      {"", false},
  };
  for (const Case& c : cases) {
    KeyDefinition definition;
    EXPECT_EQ(ParseKeyDefinition(c.line, definition), c.valid) << c.line;
  }
  KeyDefinition comma;
  // The stored sequence is a,b without its quotes, so neither the comma inside them nor the quotes
  // themselves may be treated as plain field text.
  ASSERT_TRUE(ParseKeyDefinition("48,ssShift,TRUE,faSend,'a,b'", comma));
  EXPECT_EQ(comma.sequence, QByteArray("a,b"));
  EXPECT_EQ(comma.shift, KeyShiftState::Shift);

  testsupport::TempDir dir;
  TerminalKeyMap map;
  // The last line is well formed but its scan code FF has no key. One definition stored and two
  // lines skipped account for three of the four lines, which fits the blank one being passed over
  // uncounted.
  ASSERT_EQ(map.Load(WriteFile(dir, "odd.kbd",
                               "garbage line\r\n\r\n3F, ssNormal, FALSE, faSend, '\\x1B[15~'\r\n"
                               "FF, ssNormal, FALSE, faSend, 'unknown scan code'\r\n")),
            TerminalKeyMap::LoadResult::Loaded);
  EXPECT_EQ(map.size(), 1);
  EXPECT_EQ(map.skipped_lines(), 2);
  ASSERT_NE(map.Find(Qt::Key_F5, Qt::NoModifier), nullptr);
}

// A missing file and a name that is not a plain file name are not found.
TEST(TerminalKeyMapTest, MissingFileAndPath) {
  testsupport::TempDir dir;
  TerminalKeyMap map;
  EXPECT_EQ(map.Load(QString::fromStdString((dir / "none.kbd").string())), TerminalKeyMap::LoadResult::NotFound);
  EXPECT_EQ(map.Load(QString()), TerminalKeyMap::LoadResult::NotFound);
  // Checked after both failed loads, neither of which may leave an entry behind.
  EXPECT_EQ(map.size(), 0);

  EXPECT_EQ(KeyMapPath("/data/", "xterm.kbd"), "/data/xterm.kbd");
  // The separator is added only when the folder lacks it, so both spellings give the same path.
  EXPECT_EQ(KeyMapPath("/data", "xterm.kbd"), "/data/xterm.kbd");
  // A refused name gives an empty path, and Load answers NotFound for an empty path, as checked
  // above, so the two can be chained without a check in between.
  for (const char* name : {"", ".", "..", "/etc/xterm.kbd", "sub/xterm.kbd", "..\\xterm.kbd", "a\tb"})
    EXPECT_TRUE(KeyMapPath("/data/", name).isEmpty()) << name;
}

// A FIFO, a link (to a map elsewhere) or to a device, or a file over a megabyte in the key map's
// place: not found, at once (the window's thread never waits on it), and the map stays empty.
TEST(TerminalKeyMapTest, OnlyARegularFileOfBoundedSizeIsRead) {
  testsupport::TempDir dir;
  const std::string_view shipped = quil_builtin::Find("xterm.kbd");
  const QString real = WriteFile(dir, "real.kbd", QByteArray(shipped.data(), static_cast<qsizetype>(shipped.size())));
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here: a plain
  // open in Load would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.kbd").c_str(), 0600), 0);
  // The target is a valid map, so NotFound can only come from the link itself being refused.
  std::filesystem::create_symlink(real.toStdString(), dir / "link.kbd");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.kbd");
  const QString huge = WriteFile(dir, "huge.kbd", QByteArray());
  // truncate needs an existing file, hence the empty one written first. The size is 1048576 + 1
  // bytes, one past the limit.
  ASSERT_EQ(::truncate(huge.toLocal8Bit().constData(), (off_t{1} << 20) + 1), 0);  // sparse
  for (const char* name : {"fifo.kbd", "link.kbd", "zero.kbd", "huge.kbd"}) {
    TerminalKeyMap map;
    EXPECT_EQ(map.Load(QString::fromStdString((dir / name).string())), TerminalKeyMap::LoadResult::NotFound) << name;
    EXPECT_EQ(map.size(), 0) << name;
  }
  // The counterpart to the refusals: the link's own target loads when named directly.
  TerminalKeyMap map;
  EXPECT_EQ(map.Load(real), TerminalKeyMap::LoadResult::Loaded);
}

}  // namespace
