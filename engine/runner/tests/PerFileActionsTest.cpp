// What follows each file in real runs of the worker (fake server): the after-file program's
// argument vectors and the after-file command lists with hostile file names, the wait for a
// program whose source is about to be deleted, and the per-file mail as an SMTP server gets it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/runner/EventActions.h"
#include "engine/runner/tests/PerFileSupport.h"
#include "tests/support/ArgvRecorder.h"
#include "tests/support/MailServers.h"

using namespace perfiletest;

namespace {

using testsupport::RecordedArgv;
using testsupport::WaitForFile;
using testsupport::WriteArgvRecorder;

const std::string kHostile = "a b; $(touch pwned) `id` 'q' \"d\" %c_dd% &.txt";

}  // namespace

// A file name full of shell syntax reaches the after-file program as one argument, also inside a
// word; the command list sends exactly its lines (quoted as one shell word over SFTP); a file
// that failed runs neither action.
TEST(PerFileActions, HostileNamesStayOneArgumentAndAddNoCommand) {
  for (int32_t protocol : {profiles::ptFtp, profiles::ptSftp}) {
    SCOPED_TRACE(protocol == profiles::ptSftp ? "SFTP" : "FTP");
    WorkerFixture f;
    const std::filesystem::path out = f.dir.path() / "out";
    std::filesystem::create_directories(out);
    const std::string recorder = WriteArgvRecorder(f.dir.path());
    f.profile.protocol_type = protocol;
    f.remote->AddFile("/in/" + kHostile, "hostile");
    f.remote->AddFile("/in/broken.txt", "never arrives");
    f.remote->fail_downloads["/in/broken.txt"] = 100;
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
    rule.run_after_complete = true;
    rule.run_after_complete_param = recorder;
    rule.run_after_complete_param2 =
        (out / "argv-").string() + "%remote_file_name%.rec %local_file% \"%action% %result%\" %remote_file_path%";
    rule.run_ftp_script_after_complete = true;
    rule.ftp_script_text = "SITE CHMOD 644 %remote_file%\r\n# done\r\nSITE NOTE %remote_file_name_only%";

    EXPECT_EQ(RunOnce(f), profiles::tsFailed) << f.Log();
    const std::filesystem::path record = out / ("argv-" + kHostile + ".rec");
    ASSERT_TRUE(WaitForFile(record)) << f.Log();
    EXPECT_EQ(RecordedArgv(record),
              (std::vector<std::string>{record.string(), f.local + kHostile, "Download Success!", "/in/"}));
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(out / "argv-broken.txt.rec"));

    const std::string name_only = kHostile.substr(0, kHostile.find('.'));
    const std::vector<std::string> expected =
        protocol == profiles::ptSftp
            ? std::vector<std::string>{"SITE CHMOD 644 " + runner::ShellQuote("/in/" + kHostile),
                                       "SITE NOTE " + runner::ShellQuote(name_only)}
            : std::vector<std::string>{"SITE CHMOD 644 /in/" + kHostile, "SITE NOTE " + name_only};
    EXPECT_EQ(f.remote->Commands(), expected) << f.Log();
  }
}

// The after-file program of a file whose source is about to be deleted is waited for: it still
// finds the source, which is gone after the run. With the size check the upload's source goes
// after the queue, and the program is waited for all the same.
TEST(PerFileActions, ProgramIsWaitedForBeforeTheSourceGoes) {
  for (bool no_compare : {true, false}) {
    SCOPED_TRACE(no_compare ? "deleted after the file" : "deleted after the queue");
    WorkerFixture f;
    const std::filesystem::path copy = f.dir.path() / "copy.txt";
    const std::filesystem::path script = f.dir.path() / "copy-source";
    testsupport::WriteFile(script, "#!/bin/sh\nsleep 0.3\ncat \"$2\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    chmod(script.c_str(), 0755);
    testsupport::WriteFile(f.local + "f.txt", "source bytes");
    f.remote->AddFolder("/out");
    profiles::CustomFtpRule& rule = f.AddRule("/out/", f.local + "*.txt", profiles::rmUpload);
    rule.del_after_upload = true;
    rule.no_compare_before_delete_source = no_compare;
    rule.run_after_complete = true;
    rule.run_after_complete_param = script.string();
    rule.run_after_complete_param2 = copy.string() + " %local_file%";
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(copy), "source bytes") << f.Log();
    EXPECT_FALSE(std::filesystem::exists(f.local + "f.txt"));
    EXPECT_EQ(f.remote->Content("/out/f.txt"), "source bytes");
  }
}

// The task log's lines of a file are written together when the file ends, but an after-file
// program that reads the log already finds every line of its file written so far.
TEST(PerFileActions, ProgramReadingTheLogFindsTheFilesLines) {
  WorkerFixture f;
  const std::filesystem::path copy = f.dir.path() / "log-copy.txt";
  const std::filesystem::path script = f.dir.path() / "copy-log";
  testsupport::WriteFile(script, "#!/bin/sh\ncp \"$1\" \"$2\"\n");
  chmod(script.c_str(), 0755);
  f.remote->AddFile("/in/first.txt", "one");
  f.remote->AddFile("/in/second.txt", "two");
  profiles::CustomFtpRule& rule = f.AddRule("/in/second.txt", f.local);
  rule.run_after_complete = true;
  rule.run_after_complete_param = script.string();
  rule.run_after_complete_param2 = "%log_file% " + copy.string();
  rule.del_after_upload = true;  // the program is then waited for before the source goes
  rule.no_compare_before_delete_source = true;
  EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
  const std::string seen = testsupport::ReadFile(copy);
  EXPECT_NE(seen.find(" After file transfered action. Checking parameters...\n"), std::string::npos) << seen;
  EXPECT_EQ(f.Log().substr(0, seen.size()), seen);  // the same lines, in the same order
}

namespace {

std::string SettingsFor(int port) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><tune>"
         "<smtp_server>127.0.0.1:" +
         std::to_string(port) +
         "</smtp_server><smtp_user></smtp_user><smtp_account>robot@example.com</smtp_account>"
         "<smtp_detailed_log>0</smtp_detailed_log></tune></settings>\n";
}

}  // namespace

// The per-file mail goes by the rule's condition: on success, on failure, both, never; none for
// a file that needed no transfer. Paths in mail texts are plain; a non-ASCII subject is encoded;
// unreadable mail settings skip the mail and are left as they are, unless an account was read
// before they broke: that one stays in force.
TEST(PerFileMail, ConditionsAgainstAnSmtpServer) {
  testsupport::SmtpOptions options;
  options.offerTls = false;  // no user name is set: nothing secret travels
  auto smtp = testsupport::SmtpServer::Start(options);
  struct Row {
    int32_t condition;
    std::vector<std::string> subjects;  // expected, in order
  };
  const std::vector<Row> rows = {
      // The queue holds broken.txt, good file.txt and same.txt, in this order.
      {profiles::emOnSuccess, {"Success! good file.txt #4 2"}},
      {profiles::emOnFailure, {"Failed! broken.txt #4 1"}},
      {profiles::emOnBoth, {"Failed! broken.txt #4 1", "Success! good file.txt #4 2"}},
      {profiles::emNever, {}},
      {profiles::emAfterAll + 1, {}},
  };
  size_t total = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE("condition " + std::to_string(row.condition));
    WorkerFixture f;
    testsupport::WriteFile(f.data_folder + "settings.xml", SettingsFor(smtp->port()));
    f.remote->AddFile("/in/good file.txt", "good");
    f.remote->AddFile("/in/broken.txt", "never arrives");
    f.remote->AddFile("/in/same.txt", "same");
    testsupport::WriteFile(f.local + "same.txt", "same");
    f.remote->fail_downloads["/in/broken.txt"] = 100;
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
    rule.rule_number = 4;
    rule.smart_transfer_type = profiles::cmSize;
    rule.is_send_email_new = row.condition;
    rule.send_to_address = "ops@example.com";
    rule.send_to_subject = "%result% %remote_file_name% #%task_number% %files_total%";
    rule.send_to_message_body = "Local: %local_file%%email_string_breack%";
    RunOnce(f);
    total += row.subjects.size();
    // Each mail is sent whole (the server has stored it) before the run ends.
    const auto got = smtp->Messages();
    ASSERT_EQ(got.size(), total) << f.Log();
    for (size_t i = 0; i < row.subjects.size(); ++i) {
      const std::string& m = got[total - row.subjects.size() + i].content;
      EXPECT_TRUE(Contains(m, "\r\nSubject: " + row.subjects[i] + "\r\n")) << m;
    }
    if (row.condition == profiles::emOnSuccess) {
      const std::string& m = got.back().content;
      EXPECT_TRUE(Contains(m, "Local: " + f.local + "good file.txt%email_string_breack%")) << m;
    }
  }

  {
    // A non-ASCII name: the subject is encoded, never sent as raw 8-bit text.
    WorkerFixture f;
    testsupport::WriteFile(f.data_folder + "settings.xml", SettingsFor(smtp->port()));
    f.remote->AddFile("/in/r\xC3\xA9sum\xC3\xA9.txt", "cv");
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
    rule.is_send_email_new = profiles::emOnSuccess;
    rule.send_to_address = "ops@example.com";
    rule.send_to_subject = "Got %remote_file_name%";
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    const auto got = smtp->Messages();
    ASSERT_EQ(got.size(), ++total) << f.Log();
    const std::string& m = got.back().content;
    const std::size_t at = m.find("\r\nSubject: ");
    ASSERT_NE(at, std::string::npos) << m;
    const std::string subject = m.substr(at, m.find("\r\n", at + 2) - at);
    EXPECT_TRUE(Contains(subject, "=?")) << subject;
    for (unsigned char c : subject) EXPECT_LT(c, 0x80) << subject;
  }

  {
    // Settings that cannot be read: no mail, and the file stays as it was.
    WorkerFixture f;
    const std::string broken = "<settings><tune><smtp_server>127.0.0.1";
    testsupport::WriteFile(f.data_folder + "settings.xml", broken);
    f.remote->AddFile("/in/a.txt", "a");
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
    rule.is_send_email_new = profiles::emOnSuccess;
    rule.send_to_address = "ops@example.com";
    EXPECT_EQ(RunOnce(f), profiles::tsSuccess) << f.Log();
    EXPECT_EQ(smtp->Messages().size(), total) << f.Log();
    EXPECT_EQ(testsupport::ReadFile(f.data_folder + "settings.xml"), broken);
    EXPECT_TRUE(Contains(f.Log(), " [Error] Unable to load SMTP settings!")) << f.Log();
  }

  {
    // Settings broken by hand after a run read them: the account in force still sends the mail.
    WorkerFixture f;
    testsupport::WriteFile(f.data_folder + "settings.xml", SettingsFor(smtp->port()));
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
    rule.is_send_email_new = profiles::emOnSuccess;
    rule.send_to_address = "ops@example.com";
    RecordLog records(f.channel);
    testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    worker.SetRunNow(true);
    worker.Start();
    ASSERT_TRUE(records.WaitForState(profiles::tsSuccess, 1)) << f.Log();  // nothing to send yet
    testsupport::WriteFile(f.data_folder + "settings.xml", "<settings><tune><smtp_server>127.0.0.1");
    f.remote->AddFile("/in/a.txt", "a");
    worker.SetRunNow(true);
    ASSERT_TRUE(records.WaitForState(profiles::tsSuccess, 2)) << f.Log();
    worker.StopThread();
    EXPECT_EQ(smtp->Messages().size(), ++total) << f.Log();
    EXPECT_FALSE(Contains(f.Log(), "Unable to load SMTP settings")) << f.Log();
  }
}

// A rule that asks to hear of a missing source (5) or an unavailable one (6) sends its mail once
// at the rule's end when its run found that, and not otherwise: a remote folder the server does
// not have, the one file a rule names, a listing that fails, a local folder that is not there.
TEST(PerFileMail, MissingOrUnavailableSource) {
  testsupport::SmtpOptions options;
  options.offerTls = false;
  auto smtp = testsupport::SmtpServer::Start(options);
  enum class Source { Present, FolderMissing, NamedFileMissing, ListingFails, LocalFolderMissing };
  struct Row {
    const char* what;
    Source source;
    int32_t condition;
    bool mail;
  } rows[] = {
      {"remote folder missing, asked", Source::FolderMissing, profiles::emSourceMissing, true},
      {"remote folder missing, asked for unavailable", Source::FolderMissing, profiles::emSourceUnavailable, false},
      {"named file missing", Source::NamedFileMissing, profiles::emSourceMissing, true},
      {"listing fails, asked", Source::ListingFails, profiles::emSourceUnavailable, true},
      {"listing fails, asked for missing", Source::ListingFails, profiles::emSourceMissing, false},
      {"local folder missing", Source::LocalFolderMissing, profiles::emSourceMissing, true},
      {"present", Source::Present, profiles::emSourceMissing, false},
      {"present, asked for unavailable", Source::Present, profiles::emSourceUnavailable, false},
  };
  size_t total = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WorkerFixture f;
    testsupport::WriteFile(f.data_folder + "settings.xml", SettingsFor(smtp->port()));
    f.remote->AddFile("/in/a.txt", "a");
    std::string remote = "/in/*.txt";
    if (row.source == Source::FolderMissing) remote = "/gone/*.txt";
    if (row.source == Source::NamedFileMissing) remote = "/in/report.txt";
    if (row.source == Source::ListingFails) f.remote->fail_listings["/in"] = 100;
    profiles::CustomFtpRule& rule = row.source == Source::LocalFolderMissing
                                        ? f.AddRule("/in/", f.local + "not-there/*.txt", profiles::rmUpload)
                                        : f.AddRule(remote, f.local);
    rule.rule_number = 4;
    rule.is_send_email_new = row.condition;
    rule.send_to_address = "ops@example.com";
    rule.send_to_subject = "Source of #%task_number%";
    RunOnce(f);
    if (row.mail) ++total;
    const auto got = smtp->Messages();
    ASSERT_EQ(got.size(), total) << f.Log();
    if (row.mail) {
      EXPECT_TRUE(Contains(got.back().content, "\r\nSubject: Source of #4\r\n")) << got.back().content;
    }
  }
}
