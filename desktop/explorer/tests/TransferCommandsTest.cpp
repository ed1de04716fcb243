// The explorer's transfer commands as name pairs: the name forms of each command, the "ALL"
// questions, the refusals, and hostile remote or local names.
#include <gtest/gtest.h>

#include <QDir>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "desktop/explorer/RemoteNames.h"
#include "desktop/explorer/TransferCommands.h"

namespace desktop {
namespace {

using Pairs = QList<QPair<QString, QString>>;  // (remote, local)

Pairs PairsOf(const TransferPlan& plan) {
  Pairs pairs;
  for (int i = 0; i < plan.request.RemoteNames.size(); ++i)
    pairs.append({plan.request.RemoteNames[i], plan.request.LocalNames[i]});
  return pairs;
}

RemoteRow File(const char* name) { return {QString::fromUtf8(name), false}; }
RemoteRow Folder(const char* name) { return {QString::fromUtf8(name), true}; }

struct Answers {
  bool answer = true;
  QStringList asked;
  ConfirmAll confirm() {
    return [this](const QString& q) {
      asked << q;
      return answer;
    };
  }
};

class TransferCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    local = tmp.path();
    ASSERT_TRUE(QDir(local).mkpath(QStringLiteral("reports")));
    ASSERT_TRUE(QDir(local).mkpath(QStringLiteral("in")));
  }
  QTemporaryDir tmp;
  QString local;
};

// The context-menu downloads: a file keeps its name, a folder goes with everything below it into
// a local folder of its name (made before the start); ".." is passed over.
TEST_F(TransferCommands, DownloadSelectedNameForms) {
  const TransferPlan plan = DownloadSelected(local + "/", "/pub", {Folder(".."), File("a.txt"), Folder("docs")});
  ASSERT_TRUE(plan.Startable());
  EXPECT_FALSE(plan.request.Upload);
  EXPECT_EQ(PairsOf(plan), (Pairs{{"/pub/a.txt", local + "/*"}, {"/pub/docs/*", local + "/docs/*"}}));
  EXPECT_EQ(plan.localFoldersToCreate, QStringList{local + "/docs"});
  // At the root no "/" is doubled.
  EXPECT_EQ(PairsOf(DownloadSelected(local, "/", {File("b")})), (Pairs{{"/b", local + "/*"}}));
  // Only ".." selected: no pair, and a plan without pairs starts nothing.
  const TransferPlan empty = DownloadSelected(local, "/pub", {Folder("..")});
  EXPECT_TRUE(empty.request.RemoteNames.isEmpty());
  EXPECT_FALSE(empty.Startable());
}

TEST_F(TransferCommands, UploadFileAndFolderNameForms) {
  EXPECT_EQ(PairsOf(UploadFile("/", local + "/in/x.txt")), (Pairs{{"/*", local + "/in/x.txt"}}));
  EXPECT_TRUE(UploadFile("/pub", local + "/in/x.txt").request.Upload);
  // Upload > Folder... into the selected folder row: the remote folder is made first.
  const TransferPlan folder = UploadFolder("/pub", {Folder("docs"), File("z")}, local + "/reports");
  EXPECT_EQ(PairsOf(folder), (Pairs{{"/pub/docs/reports/*", local + "/reports/*"}}));
  EXPECT_EQ(folder.remoteFolderToCreate, "/pub/docs/reports");
  // A file row selected first: the current folder.
  EXPECT_EQ(PairsOf(UploadFolder("/pub", {File("z")}, local + "/reports")),
            (Pairs{{"/pub/reports/*", local + "/reports/*"}}));
}

// The toolbar's Upload: targets end in "/"; with nothing selected locally it asks about the whole
// folder and sends it into a remote folder of its name.
TEST_F(TransferCommands, UploadButton) {
  Answers answers;
  const QString reports = local + "/reports";
  TransferPlan all = UploadButton("/pub", {}, reports, {}, answers.confirm());
  EXPECT_EQ(answers.asked, QStringList{"Upload ALL files and subfolders from\n\n" + reports + " ?"});
  EXPECT_EQ(PairsOf(all), (Pairs{{"/pub/reports/", reports + "/*"}}));

  const QList<LocalEntry> chosen{{local + "/in/x.txt", true}, {local + "/in", false}};
  EXPECT_EQ(PairsOf(UploadButton("/pub", {Folder("docs")}, local, chosen, answers.confirm())),
            (Pairs{{"/pub/docs/", local + "/in/x.txt"}, {"/pub/docs/in/", local + "/in/*"}}));
  EXPECT_EQ(PairsOf(UploadButton("/", {File("f")}, local, chosen.mid(0, 1), answers.confirm())),
            (Pairs{{"/", local + "/in/x.txt"}}));

  struct Refusal {
    QList<RemoteRow> remote;
    const char* text;
  };
  for (const Refusal& r : {Refusal{{Folder("..")}, "Destination path .. not allowed!"},
                           Refusal{{File("a"), Folder("b")}, "Multiple destination not allowed!"},
                           Refusal{{File("a"), Folder("..")}, "Multiple destination not allowed!"}}) {
    const TransferPlan plan = UploadButton("/pub", r.remote, local, chosen, answers.confirm());
    EXPECT_EQ(plan.refusal, QString::fromUtf8(r.text));
    EXPECT_FALSE(plan.Startable());
  }
  answers.answer = false;
  EXPECT_TRUE(UploadButton("/pub", {}, reports, {}, answers.confirm()).cancelled);
}

// The toolbar's Download: the chosen local folder must exist; an ALL download goes into a new
// subfolder named after the remote folder, which the runner makes.
TEST_F(TransferCommands, DownloadButton) {
  Answers answers;
  TransferPlan all = DownloadButton("example.net", "/pub", {}, local, {}, answers.confirm());
  EXPECT_EQ(answers.asked.last(), "Download ALL files and subfolders from\n\nexample.net/pub/ ?");
  EXPECT_EQ(PairsOf(all), (Pairs{{"/pub/*", local + "/pub/*"}}));
  EXPECT_TRUE(all.localFoldersToCreate.isEmpty());
  all = DownloadButton("example.net", "/", {}, local, {}, answers.confirm());
  EXPECT_EQ(answers.asked.last(), "Download ALL files and subfolders from\n\nexample.net/ ?");
  EXPECT_EQ(PairsOf(all), (Pairs{{"/*", local + "/*"}}));

  EXPECT_EQ(PairsOf(DownloadButton("h", "/pub", {Folder(".."), File("a.txt"), Folder("docs")}, local,
                                   {{local + "/reports", false}}, answers.confirm())),
            (Pairs{{"/pub/a.txt", local + "/reports/a.txt"}, {"/pub/docs/*", local + "/reports/docs/*"}}));
  EXPECT_EQ(PairsOf(DownloadButton("h", "/pub", {File("a"), File("b")}, local,
                                   {{local + "/f1", true}, {local + "/f2", true}}, answers.confirm())),
            (Pairs{{"/pub/a", local + "/a"}, {"/pub/b", local + "/b"}}));

  EXPECT_EQ(DownloadButton("h", "/pub", {Folder("..")}, local, {}, answers.confirm()).refusal,
            "Source .. not allowed!");
  EXPECT_EQ(DownloadButton("h", "/pub", {File("a")}, local, {{local + "/f1", true}, {local + "/in", false}},
                           answers.confirm())
                .refusal,
            "Multiple destination not allowed!");
  EXPECT_EQ(DownloadButton("h", "/pub", {File("a")}, local + "/gone", {}, answers.confirm()).refusal,
            "Destination not allowed!");
  answers.answer = false;
  EXPECT_TRUE(DownloadButton("h", "/pub", {}, local, {}, answers.confirm()).cancelled);
}

// A remote name becomes a local path only as one plain component; a file name with a mask
// character would name other files too. Such a command is refused, whichever way it goes.
TEST_F(TransferCommands, HostileNamesAreRefused) {
  Answers answers;
  const char* hostile[] = {"..", "a/b", "../etc", "a\\b", "line\nfeed", "cr\rx", "nul\x01x", "tab\tx", "del\x7f"};
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    const QString n = QString::fromUtf8(name);
    // ".." as a row is the parent row (passed over), so only the others are refused as rows.
    if (n != "..") {
      EXPECT_FALSE(DownloadSelected(local, "/pub", {File(name)}).refusal.isEmpty());
      EXPECT_FALSE(DownloadSelected(local, "/pub", {Folder(name)}).refusal.isEmpty());
      EXPECT_FALSE(
          DownloadButton("h", "/pub", {File("ok"), File(name)}, local, {}, answers.confirm()).refusal.isEmpty());
      EXPECT_FALSE(DownloadButton("h", "/pub", {Folder(name)}, local, {}, answers.confirm()).refusal.isEmpty());
    }
    EXPECT_FALSE(IsPlainName(n));
  }
  for (const char* masked : {"*", "a*.txt", "what?"}) {
    SCOPED_TRACE(masked);
    EXPECT_FALSE(DownloadSelected(local, "/pub", {File(masked)}).refusal.isEmpty());
    EXPECT_FALSE(UploadFile("/pub", local + "/" + masked).refusal.isEmpty());
  }
  // An ALL download of a remote folder whose name is not a plain component.
  EXPECT_FALSE(DownloadButton("h", "/pub/a\nb", {}, local, {}, answers.confirm()).refusal.isEmpty());
  // Odd but plain names pass exactly as listed, blanks included.
  EXPECT_EQ(PairsOf(DownloadSelected(local, "/pub", {File(" x; touch y "), File("...")})),
            (Pairs{{"/pub/ x; touch y ", local + "/*"}, {"/pub/...", local + "/*"}}));
}

// Remote names of any bytes come back as the same bytes, and what the explorer holds reads back
// to the same text: every valid UTF-8 name is held as its characters, whatever plane they are of
// (the low half of a character beyond U+FFFF may be any unit from DC00 to DFFF, the escapes'
// range included); only bytes that are not UTF-8 (a stray continuation byte, a cut or overlong
// sequence, an encoded surrogate) read as Latin-1 characters.
TEST(RemoteNames, AnyBytesComeBackAsListed) {
  struct Case {
    std::string bytes;
    const char* readable;  // UTF-8; null: the bytes themselves
    bool foreign;
  };
  const Case cases[] = {
      {"plain.txt", nullptr, false},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80.txt", nullptr, false},
      // Every plane: its first characters, and characters whose low half is an escape's unit.
      {"\x7F \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", nullptr, false},
      {"\xEF\xBB\xBF"
       "bom first",
       nullptr, false},
      {"\xF0\x9F\x92\x80 old.txt", nullptr, false},                            // U+1F480: D83D DC80
      {"\xF0\x9F\x93\x81\xF0\x9F\x93\x82", nullptr, false},                    // U+1F4C1, U+1F4C2
      {"\xF0\x90\x80\x80 \xF0\x90\x81\xBF", nullptr, false},                   // U+10000, U+1007F: DC7F
      {"\xF0\x90\x82\x80 \xF0\x90\x83\xBF", nullptr, false},                   // U+10080: DC80, U+100FF: DCFF
      {"\xF0\x90\x84\x80", nullptr, false},                                    // U+10100: DD00
      {"\xF0\xA0\x82\x80\xF0\xAA\x9B\x96.txt", nullptr, false},                // CJK Ext B U+20080, U+2A6D6
      {"\xF0\xB0\x82\x80 \xF3\xA0\x82\x80 \xF3\xB0\x82\xBF", nullptr, false},  // planes 3, 14, 15
      {"\xF4\x80\x82\x80 \xF4\x8F\xBF\xBF", nullptr, false},                   // plane 16, U+10FFFF
      // Bytes that are not UTF-8.
      {"caf\xE9.cfg", "caf\xC3\xA9.cfg", true},
      {"\x80lone", "\xC2\x80lone", true},
      {"last\xFF", "last\xC3\xBF", true},
      {"cut\xE2\x82", "cut\xC3\xA2\xC2\x82", true},
      {"over\xC0\xAF", "over\xC3\x80\xC2\xAF", true},
      {"sur\xED\xA0\x80", "sur\xC3\xAD\xC2\xA0\xC2\x80", true},
      {"\xFF\xC3\xA9\xFE", "\xC3\xBF\xC3\xA9\xC3\xBE", true},
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", true},  // beyond U+10FFFF
      // U+1F480 as two encoded surrogates: six bytes that are not UTF-8, never the character.
      {"\xED\xA0\xBD\xED\xB2\x80", "\xC3\xAD\xC2\xA0\xC2\xBD\xC3\xAD\xC2\xB2\xC2\x80", true},
      // Mixed: a character whose low half is DC80 next to the byte 0x80, both ways round.
      {"\xF0\x9F\x92\x80\x80", "\xF0\x9F\x92\x80\xC2\x80", true},
      {"\x80\xF0\x9F\x92\x80", "\xC2\x80\xF0\x9F\x92\x80", true},
      {"\xF0\xF0\x9F\x92\x80\xF0\x9F\x92", "\xC3\xB0\xF0\x9F\x92\x80\xC3\xB0\xC2\x9F\xC2\x92", true},
  };
  // UTF-8 text as text, a byte order mark at its start included (QString::fromUtf8 drops that).
  const auto text = [](const std::string& utf8) {
    return QString(QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)(utf8));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const QString held = RemoteText(c.bytes);
    EXPECT_EQ(RemoteBytes(held), c.bytes);
    EXPECT_EQ(RemoteText(RemoteBytes(held)), held);
    EXPECT_EQ(HasForeignBytes(held), c.foreign);
    EXPECT_EQ(IsUtf8(c.bytes), !c.foreign);
    EXPECT_EQ(ReadableName(held), text(c.readable ? c.readable : c.bytes));
    // A name of UTF-8 text is held as that text, as the user would type it.
    if (!c.foreign) EXPECT_EQ(held, text(c.bytes));
  }
  // What the user types goes as UTF-8.
  EXPECT_EQ(RemoteBytes(QString::fromUtf8("caf\xC3\xA9")), "caf\xC3\xA9");
  EXPECT_EQ(RemoteBytes(QString::fromUtf8("\xF0\x9F\x92\x80 new.txt")), "\xF0\x9F\x92\x80 new.txt");
}

// On screen a name shows every control, line separator and direction override written out, as the
// log writes them, and every byte that is not UTF-8: no name shows other than it is ("exe.txt"
// that is an .exe, a Latin-1 name as its UTF-8 twin). Local names alike.
TEST(RemoteNames, ShownNamesWriteOutWhatHidesOrReverses) {
  const struct {
    std::string bytes;
    const char* shown;  // UTF-8
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"rtl \xE2\x80\xAE txt.exe", "rtl \\u202E txt.exe"},
      {"iso\xE2\x81\xA6late\xE2\x81\xA9", "iso\\u2066late\\u2069"},
      {"line\xE2\x80\xA8sep", "line\\u2028sep"},
      {"esc\x1B[2J\x7F", "esc\\x1B[2J\\x7F"},
      {"c1 \xC2\x9B", "c1 \\u009B"},
      {"?\x80 old.txt", "?\\x80 old.txt"},  // a lone byte of the C1 range
      {"caf\xE9.cfg", "caf\\xE9.cfg"},      // Latin-1: not as its UTF-8 twin below
      {"caf\xC3\xA9.cfg", "caf\xC3\xA9.cfg"},
      {"\xF0\x9F\x92\x80 old.txt", "\xF0\x9F\x92\x80 old.txt"},
      {"\xF0\x9F\x92\x80\x80", "\xF0\x9F\x92\x80\\x80"},
      {"per \xE2\x80\xB0 mille", "per \xE2\x80\xB0 mille"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(ShownName(RemoteText(c.bytes)), QString::fromUtf8(c.shown));
    if (IsUtf8(c.bytes)) {
      EXPECT_EQ(ShownName(QString::fromUtf8(c.bytes)), QString::fromUtf8(c.shown));
    }
  }
}

// A name edited on screen keeps the bytes of every character the user did not change, before,
// after and around the typed text; only what was typed goes as UTF-8.
TEST(RemoteNames, EditedNameKeepsTheBytesLeftAlone) {
  const struct {
    std::string original;
    const char* edited;  // UTF-8, as typed over the shown name
    std::string sent;
  } cases[] = {
      {"lat\xE9.txt", "lat\\xE9.txt-v2", "lat\xE9.txt-v2"},     // after
      {"lat\xE9.txt", "v2-lat\\xE9.txt", "v2-lat\xE9.txt"},     // before
      {"lat\xE9.txt", "lat\\xE9-v2.txt", "lat\xE9-v2.txt"},     // inside
      {"lat\xE9.txt", "late.txt", "late.txt"},                  // the character itself changed
      {"lat\xE9.txt", "lat\xC3\xA9.txt", "lat\xC3\xA9.txt"},    // typed as a character
      {"lat\xE9.txt", "other", "other"},                        // all of it
      {"?\x80 old.txt", "?\\x80 old.txt2", "?\x80 old.txt2"},   // a lone 0x80
      {"?\x80 old.txt", "? old.txt", "? old.txt"},              // its writing-out removed
      {"cut\xE2\x82", "new cut\\xE2\\x82", "new cut\xE2\x82"},  // a cut sequence
      {"\xE9\xE9", "\\xE9x\\xE9", "\xE9x\xE9"},
      {"\xE9\xE9", "\\xE9", "\xE9"},
      {"rtl \xE2\x80\xAE txt.exe", "rtl \\u202E txt.exe.bak", "rtl \xE2\x80\xAE txt.exe.bak"},
      {"rtl \xE2\x80\xAE txt.exe", "rtl  txt.exe", "rtl  txt.exe"},
      {"rtl \xE2\x80\xAE txt.exe", "rtl \\u202 txt.exe", "rtl \\u202 txt.exe"},  // inside a writing-out: as typed
      {"\xF0\x9F\x92\x80\x80 mix", "\xF0\x9F\x93\x81 \xF0\x9F\x92\x80\\x80 mix",
       "\xF0\x9F\x93\x81 \xF0\x9F\x92\x80\x80 mix"},
      {"caf\xC3\xA9", "caf\xC3\xA9s", "caf\xC3\xA9s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.original) + " -> " + c.edited);
    const QString original = RemoteText(c.original);
    EXPECT_EQ(RemoteBytes(EditedName(original, QString::fromUtf8(c.edited))), c.sent);
    EXPECT_EQ(EditedName(original, ShownName(original)), original);
  }
}

// A remote name that is not UTF-8 is copied under its readable name, and the plan says so; a
// UTF-8 name keeps the runner's own naming.
TEST_F(TransferCommands, NameThatIsNotUtf8GetsItsReadableLocalName) {
  const QString latin = RemoteText("caf\xE9.cfg");
  const TransferPlan plan =
      DownloadSelected(local, "/pub", {{latin, false}, File("plain.txt"), {RemoteText("r\xE9p"), true}});
  const QString readable = QString::fromUtf8("caf\xC3\xA9.cfg"), folder = QString::fromUtf8("r\xC3\xA9p");
  EXPECT_EQ(PairsOf(plan), (Pairs{{"/pub/" + latin, local + "/" + readable},
                                  {"/pub/plain.txt", local + "/*"},
                                  {"/pub/" + RemoteText("r\xE9p") + "/*", local + "/" + folder + "/*"}}));
  EXPECT_EQ(plan.renamedLocally, (QStringList{readable, folder}));
  EXPECT_EQ(RemoteBytes(plan.request.RemoteNames[0]), "/pub/caf\xE9.cfg");
}

// A local copy that took the readable name of a listed name that is not UTF-8 goes back to that
// name's bytes, by every upload command, file or folder; a name listed as it is, two names that
// read alike, a listed name of the other kind, or a target folder whose names are not listed keep
// the local name.
TEST_F(TransferCommands, UploadOfAReadableCopyGoesBackToTheListedBytes) {
  const QString latin = RemoteText("caf\xE9.cfg"), latinFolder = RemoteText("r\xE9p");
  const QString readable = QString::fromUtf8("caf\xC3\xA9.cfg"), readableFolder = QString::fromUtf8("r\xC3\xA9p");
  ASSERT_TRUE(QDir(local).mkpath(readableFolder));
  const QString copy = local + "/" + readable, folderCopy = local + "/" + readableFolder;
  const QString alike = local + QString::fromUtf8("/\xC3\xA9\xC3\xA9.cfg");  // both names below read so
  const QString beyond = local + QString::fromUtf8("/\xF0\x9F\x93\xA9 caf\xC3\xA9.cfg");
  const QList<RemoteRow> listed = {{"..", true}, {latin, false}, {latinFolder, true}, {"plain.txt", false}};
  Answers answers;
  const QList<LocalEntry> both{{copy, true}, {folderCopy, false}};
  struct Case {
    const char* what;
    TransferPlan plan;
    Pairs pairs;
  };
  const Case cases[] = {
      {"Upload > File...", UploadFile("/pub", copy, listed), {{"/pub/" + latin, copy}}},
      {"Upload > Folder...",
       UploadFolder("/pub", {File("plain.txt")}, folderCopy, listed),
       {{"/pub/" + latinFolder + "/*", folderCopy + "/*"}}},
      {"toolbar, the row selected",
       UploadButton("/pub", {{latin, false}}, local, both, answers.confirm(), listed),
       {{"/pub/" + latin, copy}, {"/pub/" + latinFolder + "/", folderCopy + "/*"}}},
      {"toolbar, the whole folder",
       UploadButton("/pub", {}, folderCopy, {}, answers.confirm(), listed),
       {{"/pub/" + latinFolder + "/", folderCopy + "/*"}}},
      {"the readable name is listed too",
       UploadFile("/pub", copy, listed + QList<RemoteRow>{{readable, false}}),
       {{"/pub/*", copy}}},
      {"two names read alike",
       UploadFile("/pub", alike, {{RemoteText("\xE9\xC3\xA9.cfg"), false}, {RemoteText("\xC3\xA9\xE9.cfg"), false}}),
       {{"/pub/*", alike}}},
      // A download makes a file of a file and a folder of a folder: a name of the other kind is
      // not where the copy came from.
      {"a listed folder reads as the file", UploadFile("/pub", copy, {{latin, true}}), {{"/pub/*", copy}}},
      {"a listed file reads as the folder",
       UploadButton("/pub", {}, local, {{folderCopy, false}}, answers.confirm(), {{latinFolder, false}}),
       {{"/pub/" + readableFolder + "/", folderCopy + "/*"}}},
      // U+1F4E9's low half is the unit a byte E9 is held as.
      {"a name beyond U+FFFF",
       UploadFile("/pub", beyond, {{RemoteText("\xF0\x9F\x93\xA9 caf\xE9.cfg"), false}}),
       {{"/pub/" + RemoteText("\xF0\x9F\x93\xA9 caf\xE9.cfg"), beyond}}},
      {"no listing", UploadFile("/pub", copy), {{"/pub/*", copy}}},
      {"into a selected folder",
       UploadButton("/pub", {Folder("docs")}, local, both, answers.confirm(), listed),
       {{"/pub/docs/", copy}, {"/pub/docs/" + readableFolder + "/", folderCopy + "/*"}}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.plan.Startable()) << c.what;
    EXPECT_EQ(PairsOf(c.plan), c.pairs) << c.what;
  }
  EXPECT_EQ(RemoteBytes(PairsOf(cases[0].plan)[0].first), "/pub/caf\xE9.cfg");
  EXPECT_EQ(UploadFolder("/pub", {}, folderCopy, listed).remoteFolderToCreate, "/pub/" + latinFolder);
}

}  // namespace
}  // namespace desktop
