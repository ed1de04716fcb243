// The options of `tune`: the reading rules, the values that stand in for missing keys, and a
// write-then-read of every option.
#include <gtest/gtest.h>

#include "engine/settings/TuneSettings.h"
#include "tests/support/TempDir.h"

namespace settings {
namespace {

// Builds a document in memory with `values` inside `tune`. `elsewhere` lands beside the section,
// after it, so a test can put an element in the same file but outside `tune`.
SettingsDocument Tune(const std::string& values, const std::string& elsewhere = "") {
  return SettingsDocument::Parse("<settings><tune>" + values + "</tune>" + elsewhere + "</settings>");
}

// The reading rules, case by case.
TEST(TuneSettings, ReadingRules) {
  // One reading case: `values` is the content of `tune`, and `check` looks at the options after
  // the section was read over the preset ones.
  struct Case {
    const char* what;
    std::string values;
    std::function<void(const TuneSettings&)> check;
  };
  const Case cases[] = {
      {"neither tray nor task bar gives the task bar", "<tray_icon>0</tray_icon><task_bar>0</task_bar>",
       [](const TuneSettings& t) {
         EXPECT_TRUE(t.task_bar);
         EXPECT_FALSE(t.tray_icon);
       }},
      {"noclose gives the tray icon", "<tray_icon>0</tray_icon><task_bar>1</task_bar><noclose>1</noclose>",
       [](const TuneSettings& t) { EXPECT_TRUE(t.tray_icon); }},
      {"host:587 without a port key", "<smtp_server> mail.example.net : 587 </smtp_server>",
       [](const TuneSettings& t) {
         // The blanks around both halves are dropped, so " mail.example.net : 587 " gives a clean
         // host and the number 587. With no pop_server key, the POP server takes the host without
         // its port.
         EXPECT_EQ(t.smtp_server, "mail.example.net");
         EXPECT_EQ(t.smtp_server_port, 587);
         EXPECT_EQ(t.pop_server, "mail.example.net");
       }},
      {"host: keeps the port", "<smtp_server>mail.example.net:</smtp_server>",
       [](const TuneSettings& t) {
         EXPECT_EQ(t.smtp_server, "mail.example.net");
         // 1234 is the value the loop sets before reading. Nothing after the colon therefore means
         // "leave the port alone", neither 25 nor 0.
         EXPECT_EQ(t.smtp_server_port, 1234);
       }},
      {"host:abc gives 25 and nothing else changes",
       "<smtp_server>mail.example.net:abc</smtp_server><smtp_user>u</smtp_user>",
       [](const TuneSettings& t) {
         EXPECT_EQ(t.smtp_server, "mail.example.net");
         // Text after the colon that is no number gives 25, not the preset 1234, and the keys
         // after it are still read.
         EXPECT_EQ(t.smtp_server_port, 25);
         EXPECT_EQ(t.smtp_user, "u");
       }},
      {"host without colon gives 25", "<smtp_server>mail.example.net</smtp_server>",
       [](const TuneSettings& t) { EXPECT_EQ(t.smtp_server_port, 25); }},
      {"a port key wins and the server stays as written",
       "<smtp_server>mail.example.net:587</smtp_server><smtp_server_port>2525</smtp_server_port>",
       [](const TuneSettings& t) {
         // With a port key present the server text is not split at all, so ":587" stays in it and
         // 2525 comes from the key alone.
         EXPECT_EQ(t.smtp_server, "mail.example.net:587");
         EXPECT_EQ(t.smtp_server_port, 2525);
       }},
      {"own pop server", "<smtp_server>a</smtp_server><pop_server>b</pop_server>",
       [](const TuneSettings& t) { EXPECT_EQ(t.pop_server, "b"); }},
      {"no mail keys: placeholders", "",
       [](const TuneSettings& t) {
         EXPECT_EQ(t.smtp_server, kPlaceholderSmtpServer);
         // The preset 1234 is replaced here: a missing server brings the port 25 along with its
         // placeholder, unlike "host:", which keeps the port.
         EXPECT_EQ(t.smtp_server_port, 25);
         EXPECT_EQ(t.pop_server, kPlaceholderPopServer);
         EXPECT_EQ(t.smtp_account, kPlaceholderSmtpAccount);
         EXPECT_EQ(t.smtp_pop_port, 110);
         EXPECT_TRUE(t.UseDefaultEditor);
         EXPECT_EQ(t.SpecialEditorFiles, kDefaultSpecialEditorFiles);
       }},
      {"present but empty keys read empty and 0",
       "<smtp_pop_port></smtp_pop_port><UseDefaultEditor/><SpecialEditorFiles/><smtp_account/>",
       [](const TuneSettings& t) {
         EXPECT_EQ(t.smtp_pop_port, 0);
         EXPECT_FALSE(t.UseDefaultEditor);
         EXPECT_EQ(t.SpecialEditorFiles, "");
         EXPECT_EQ(t.smtp_account, "");
       }},
      {"numbers that are none read 0",
       "<f_he>-13px</f_he><top_box_layout>1.5</top_box_layout><selected_wav>x</selected_wav>",
       [](const TuneSettings& t) {
         // A number is taken whole or not at all: "-13px" does not give -13, nor "1.5" give 1.
         EXPECT_EQ(t.f_he, 0);
         EXPECT_EQ(t.top_box_layout, 0);
         EXPECT_EQ(t.selected_wav, 0);
       }},
      {"the default proxy only with use_def_proxy", "<use_def_proxy>0</use_def_proxy><def_http_ip>h</def_http_ip>",
       [](const TuneSettings& t) { EXPECT_EQ(t.default_proxy.http_ip, "kept"); }},
      {"the default proxy read",
       "<use_def_proxy>1</use_def_proxy><def_http_ip>h</def_http_ip><def_http_port>-1</def_http_port>",
       [](const TuneSettings& t) {
         EXPECT_EQ(t.default_proxy.http_ip, "h");
         // A negative port is read as it stands; reading does no range check. The preset "kept" is
         // gone because use_def_proxy is 1.
         EXPECT_EQ(t.default_proxy.http_port, -1);
         EXPECT_EQ(t.default_proxy.ftp_ip, "");
       }},
      {"no file-type list empties the list", "", [](const TuneSettings& t) { EXPECT_TRUE(t.file_types.empty()); }},
  };
  // All cases share one test, so the trace names the failing one. A read that returns false ends
  // the test at the ASSERT, and the cases after it do not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TuneSettings tune;
    // These presets differ from anything the cases contain, so a check can tell an option left
    // alone from one that was written: "kept" must survive use_def_proxy 0, while {"old"} must be
    // emptied when there is no list.
    tune.smtp_server_port = 1234;
    tune.default_proxy.http_ip = "kept";
    tune.file_types = {"old"};
    ASSERT_TRUE(ReadTuneSection(Tune(c.values), tune));
    c.check(tune);
  }
}

// The values that stand in for missing keys apply only when the whole file lacks the element: one
// elsewhere in the file makes the key read by the general rule.
TEST(TuneSettings, StandInsLookThroughTheWholeFile) {
  TuneSettings tune;
  ASSERT_TRUE(
      ReadTuneSection(Tune("", "<main><smtp_pop_port>9</smtp_pop_port><smtp_server>x</smtp_server></main>"), tune));
  EXPECT_EQ(tune.smtp_pop_port, 0);
  EXPECT_EQ(tune.smtp_server, "");
  // No pop_server element exists anywhere, yet no placeholder appears: the field ends empty like
  // smtp_server, which it follows.
  EXPECT_EQ(tune.pop_server, "");
}

// A file without `tune` changes nothing; the built-in file gives its own values.
TEST(TuneSettings, MissingSectionAndBuiltin) {
  TuneSettings tune;
  tune.smtp_user = "kept";
  EXPECT_FALSE(ReadTuneSection(SettingsDocument::Parse("<settings><main/></settings>"), tune));
  // Comparing the whole struct shows that a false return leaves every compared field as it was,
  // not just smtp_user.
  EXPECT_EQ(tune, [] {
    TuneSettings t;
    t.smtp_user = "kept";
    return t;
  }());

  TuneFileTypes list;
  ASSERT_TRUE(ReadTuneSection(SettingsDocument::Builtin(), tune, &list));
  EXPECT_TRUE(tune.task_bar);
  EXPECT_TRUE(tune.show_hint);
  EXPECT_EQ(tune.top_box_bk_color, 33023);
  // A colour can be negative, so the sign has to survive the reading.
  EXPECT_EQ(tune.text_color, -2147483640);
  EXPECT_EQ(tune.f_n, "Trebuchet MS");
  // The options keep just the extensions; the full items and the column widths go to the optional
  // third argument.
  EXPECT_EQ(tune.file_types, (std::vector<std::string>{"css", "ini", "js", "txt"}));
  EXPECT_EQ(list.columns, (std::vector<int32_t>{80, 250}));
  EXPECT_EQ(list.items.size(), 4u);
  EXPECT_FALSE(tune.use_def_proxy);
}

// Extra column entries are ignored; a damaged list gives what was read and says so.
TEST(TuneSettings, DialogListFromTheFile) {
  TuneSettings tune;
  TuneFileTypes list;
  ASSERT_TRUE(ReadTuneSection(
      Tune("<tune_lv_columns><tune_lv_column0>90</tune_lv_column0><tune_lv_column1>200</tune_lv_column1>"
           "<tune_lv_column2>5</tune_lv_column2></tune_lv_columns>"
           "<tune_ext_list><![CDATA[4C564602000000070000000200"
           "6D64]]></tune_ext_list>"),
      tune, &list));
  EXPECT_EQ(list.columns, (std::vector<int32_t>{90, 200}));
  // The read itself still returns true, so `complete` is the one sign of the damage a caller gets
  // here.
  EXPECT_FALSE(list.complete);
  EXPECT_EQ(tune.file_types, (std::vector<std::string>{"md"}));
}

// Options with every field away from its default (values with blanks and markup too).
TuneSettings EveryOptionSet() {
  TuneSettings tune;
  tune.tray_icon = true;
  // The window options must be a combination the reading rules leave alone. With tray_icon false,
  // for instance, noclose would turn it on at reading and the comparison would fail.
  tune.task_bar = false;
  tune.autostart = tune.noclose = tune.start_minimized = tune.show_hint = tune.hook_main_window = true;
  tune.top_box = tune.log_date_time = tune.f_i = tune.f_u = tune.f_so = tune.speaker_notify = true;
  tune.top_box_layout = 3;
  tune.top_box_bk_color = 33023;
  tune.f_w = 700;
  tune.f_n = "DejaVu Sans";
  tune.f_he = -13;
  tune.text_color = -2147483640;
  tune.selected_wav = 2;
  // Must be true, or the proxy values below would not be read back.
  tune.use_def_proxy = true;
  // Filled by position, so a change in the order of the struct's members shifts these values. The
  // empty hosts with port 0 check that such values come back unchanged.
  tune.default_proxy = {"ftp.proxy", 21, "", 0, "web proxy", 3128, "", 0, "socks", 1080, false};
  // The colon survives only because the port key is written too; without that key, reading would
  // split the text and take 587 as the port.
  tune.smtp_server = "mail.example.net:587";
  tune.smtp_server_port = 465;
  tune.smtp_user = "user@example.net";
  // The blanks at both ends must not be trimmed, and & < > must be escaped on writing and restored
  // on reading.
  tune.smtp_password = "  p&ss <word>  ";
  tune.smtp_account = "Robot <robot@example.net>";
  tune.smtp_ssl = true;
  tune.smtp_ssl_type = 1;
  tune.smtp_pop_beforesmtp = true;
  tune.pop_server = "pop.example.net";
  tune.smtp_pop_port = 995;
  tune.smtp_detailed_log = tune.sasl_disable_all = true;
  // A missing key reads as true, so false comes back only if it was really written.
  tune.UseDefaultEditor = false;
  tune.UseSpecialEditor = true;
  tune.SpecialEditorPath = "/opt/my editor/bin/edit";
  tune.SpecialEditorFiles = "TXT MD";
  tune.SpecialEditorParameters = "";
  return tune;
}

const std::vector<FileTypeItem> kItems = {{"md", -1, {"Markdown"}}, {"txt", 83, {"Text Document"}}};

// Every option written and read back gives the same options.
TEST(TuneSettings, WriteThenReadKeepsEveryOption) {
  testsupport::TempDir dir;
  const std::string path = (dir / "settings.xml").string();
  TuneSettings tune = EveryOptionSet();
  const std::vector<FileTypeItem>& items = kItems;
  // BuildTuneSection also fills tune.file_types from the items. EveryOptionSet leaves that list
  // unset, so the comparison with `read` below holds only after this call.
  ASSERT_EQ(WriteSettingsSection(path, BuildTuneSection(tune, {90, 260}, items), false), WriteStatus::kWritten);
  EXPECT_EQ(tune.file_types, (std::vector<std::string>{"md", "txt"}));

  TuneSettings read;
  TuneFileTypes list;
  ASSERT_TRUE(ReadTuneSection(SettingsDocument::Load(path), read, &list));
  EXPECT_EQ(read, tune);
  EXPECT_EQ(list.columns, (std::vector<int32_t>{90, 260}));
  EXPECT_EQ(list.items, items);
}

// Service mode: the group's keys go to the shared file and the rest to the user's own file; read
// back together they give every option, and neither file holds a key of the other.
TEST(TuneSettings, GroupAndOwnKeysSplitBetweenTwoFiles) {
  testsupport::TempDir dir;
  const std::string shared = (dir / "shared.xml").string(), own = (dir / "own.xml").string();
  TuneSettings tune = EveryOptionSet();
  // Built once, then split by one predicate and its negation, so each key goes to exactly one of
  // the files.
  const SectionValues values = BuildTuneSection(tune, {90, 260}, kItems);
  ASSERT_EQ(WriteSettingsSection(shared, values.Only(IsGroupTuneKey), false), WriteStatus::kWritten);
  ASSERT_EQ(WriteSettingsSection(own, values.Only([](std::string_view key) { return !IsGroupTuneKey(key); }), false),
            WriteStatus::kWritten);

  TuneSettings group, read;
  TuneFileTypes list;
  ASSERT_TRUE(ReadTuneSection(SettingsDocument::Load(shared), group, &list));
  // The user's file has no tune_ext_list, so this read leaves file_types empty.
  ASSERT_TRUE(ReadTuneSection(SettingsDocument::Load(own), read));
  // Has to follow both reads: it puts the group's values over what the second read left for keys
  // its file lacks, which is how "md" and "txt" get back into file_types.
  TakeGroupTuneKeys(read, group);
  EXPECT_EQ(read, tune);
  EXPECT_EQ(list.items, kItems);
  const SettingsDocument sharedFile = SettingsDocument::Load(shared), ownFile = SettingsDocument::Load(own);
  // Equal options alone would not show a key written to both files, so a sample of keys from each
  // side is looked up in both.
  for (const char* key : {"SpecialEditorPath", "SpecialEditorParameters", "selected_wav", "def_http_ip", "tray_icon"}) {
    EXPECT_FALSE(sharedFile.HasElement(key)) << key;
    EXPECT_TRUE(ownFile.HasElement(key)) << key;
  }
  for (const char* key : {"smtp_password", "log_date_time", "tune_ext_list"}) {
    EXPECT_TRUE(sharedFile.HasElement(key)) << key;
    EXPECT_FALSE(ownFile.HasElement(key)) << key;
  }
}

}  // namespace
}  // namespace settings
