// The event actions and the end of a rule inside real runs of the worker (fake server): which
// commands reach the server, the argument vectors programs receive, waiting, failures to start,
// refused variables, the summary line, the source clean-up and the summary mail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/runner/tests/WorkerTestSupport.h"
#include "net/MimeMessage.h"
#include "tests/support/ArgvRecorder.h"
#include "tests/support/MailServers.h"

using namespace runnertest;

namespace {

using testsupport::RecordedArgv;
using testsupport::WaitForFile;
using testsupport::WriteArgvRecorder;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every event point's program and command list in one run: the server sees exactly the commands
// intended (comments dropped, slashes collapsed, values filled in line by line); a profile value
// full of shell syntax reaches the program as one argument; the before-connect program is waited
// for, the after-all one is not; a program that cannot start and a refused variable are reported.
TEST(EventRun, ActionsAtEveryPoint) {
  WorkerFixture f;
  RecordLog records(f.channel);
  const std::filesystem::path out = f.dir.path();
  const std::string recorder = WriteArgvRecorder(out);
  f.remote->AddFile("/in/a.txt", "alpha");
  f.remote->AddFile("/in/b.txt", "beta");
  f.profile.server_user_name = "bob; rm -rf ~ $(id) `id` 'q' \"d\"";
  f.profile.protocol_type = profiles::ptFtpsExplicit;

  f.profile.run_before_connect = true;
  f.profile.run_before_connect_param1 = recorder;
  f.profile.run_before_connect_param2 = (out / "connect").string() + " %user_name% host=%remote_host% %c_yyyy%";
  f.profile.script_before_process = true;
  f.profile.script_before_process_param1 =
      "# greet\r\n  # indented comment\r\n\r\nSITE HELLO %user_name%\r\nCWD //in///sub\nNOOP %files_total%";
  f.profile.run_after_all_complete = true;
  f.profile.run_after_all_complete_is_transfered = true;
  f.profile.run_after_all_complete_param1 = "/nonexistent/program";
  f.profile.run_after_all_complete_param2 = "x";
  f.profile.script_after_process = true;
  f.profile.script_after_process_param1 = "QUIT-SOON %c_dd%%c_mm%";

  profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
  rule.run_before_queue_build = true;
  rule.run_before_queue_build_param = recorder;
  rule.run_before_queue_build_param2 = (out / "queue").string() + " %local_file%";  // refused here
  rule.run_ftp_script_before_build_queue = true;
  rule.ftp_script_text_before_build_queue = "SITE LIST %remote_file_path%";
  rule.run_after_complete = true;
  rule.run_after_complete_param3 = true;
  rule.run_after_complete_param = recorder;
  rule.run_after_complete_param2 = (out / "after-all").string() + " %log_file% \"%t_dd% %y_dd%\"";
  rule.run_ftp_script_after_complete = true;
  rule.run_ftp_script_after_complete_param1 = true;
  rule.ftp_script_text = "SITE DONE %remote_host%";
  testsupport::WriteFile(out / "after-all.wait", "");

  // The before-connect program must have ended before the connection is made.
  bool recordedBeforeConnect = false;
  f.remote->on_operation = [&](const std::string& op, const std::string&) {
    if (op == "Connect" && !recordedBeforeConnect) recordedBeforeConnect = std::filesystem::exists(out / "connect");
  };

  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.Start();
  worker.SetRunNow(true);
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess));
  // The after-all program is still waiting for its go file: the run did not wait for it.
  EXPECT_FALSE(std::filesystem::exists(out / "after-all"));
  testsupport::WriteFile(out / "after-all.go", "");
  ASSERT_TRUE(WaitForFile(out / "after-all"));
  worker.StopThread();

  EXPECT_TRUE(recordedBeforeConnect);
  EXPECT_EQ(RecordedArgv(out / "connect"),
            (std::vector<std::string>{(out / "connect").string(), "bob; rm -rf ~ $(id) `id` 'q' \"d\"",
                                      "host=fake.example:21", "2026"}));
  EXPECT_EQ(RecordedArgv(out / "after-all"),
            (std::vector<std::string>{(out / "after-all").string(), f.data_folder + "LOG/task.log", "03 01"}));
  EXPECT_FALSE(std::filesystem::exists(out / "queue"));

  std::vector<std::string> commands;
  for (const std::string& c : f.remote->Commands())
    if (c.rfind("MDTM", 0) != 0) commands.push_back(c);
  EXPECT_EQ(commands, (std::vector<std::string>{"SITE HELLO bob; rm -rf ~ $(id) `id` 'q' \"d\"", "CWD /in/sub",
                                                "NOOP %files_total%", "SITE LIST /in/", "SITE DONE fake.example:21",
                                                "QUIT-SOON 0203"}));

  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log, " Before connect action. Checking parameters...\n")) << log;
  EXPECT_TRUE(Contains(log,
                       " Before build transfer queue action. Checking parameters...\n"
                       " [Error] Variable %local_file% not allowed here!\n"))
      << log;
  EXPECT_TRUE(Contains(log, " Starting after login action.\n")) << log;
  EXPECT_TRUE(Contains(log, " After login action done.\n")) << log;
  EXPECT_TRUE(Contains(log, " The Task #1 is done. Processed 2 file(s) Failed: 0 file(s), Success: 2 file(s).\n"))
      << log;
  EXPECT_TRUE(Contains(
      log, " After all files transfered action. Checking parameters...\n Running external program: " + recorder + " " +
               (out / "after-all").string() + " " + f.data_folder + "LOG/task.log \"03 01\"\n Success\n"))
      << log;
  EXPECT_TRUE(Contains(log, " Starting after all files transfered action.\n")) << log;
  EXPECT_TRUE(Contains(log, " Running external program: /nonexistent/program x\n [Error] ")) << log;
  EXPECT_FALSE(Contains(log, " Running external program: /nonexistent/program x\n Success")) << log;
  EXPECT_TRUE(Contains(log, " Before logout action done.\n")) << log;
}

// A stop command ends the run's wait on a before-connect or before-queue program: the program is
// ended (and that is logged), and the run moves no file.
TEST(EventRun, StopEndsTheWaitOnAProgram) {
  for (bool before_queue : {false, true}) {
    SCOPED_TRACE(before_queue ? "before queue" : "before connect");
    WorkerFixture f;
    RecordLog records(f.channel);
    f.remote->AddFile("/in/a.txt", "alpha");
    profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
    if (before_queue) {
      rule.run_before_queue_build = true;
      rule.run_before_queue_build_param = "/bin/sleep";
      rule.run_before_queue_build_param2 = "600";
    } else {
      f.profile.run_before_connect = true;
      f.profile.run_before_connect_param1 = "/bin/sleep";
      f.profile.run_before_connect_param2 = "600";
    }
    testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    worker.SetRunNow(true);
    worker.Start();
    auto wait_for_log = [&](const std::string& text) {
      return testsupport::WaitUntil([&] { return Contains(f.Log(), text); });
    };
    ASSERT_TRUE(wait_for_log(" Running external program: /bin/sleep 600\n")) << f.Log();
    worker.SetStateCommand(profiles::tsStopRequest);
    EXPECT_TRUE(wait_for_log(" Stop requested: ending the program /bin/sleep")) << f.Log();
    // The run goes on to its end as a stopped run.
    if (before_queue)
      EXPECT_TRUE(records.WaitForState(profiles::tsWaiting)) << f.Log();
    else
      EXPECT_TRUE(wait_for_log(" User abort connect...\n")) << f.Log();
    worker.StopThread();
    EXPECT_FALSE(std::filesystem::exists(f.local + "a.txt")) << f.Log();
  }
}

// An upload rule deleting its sources removes only the files this run uploaded and the server
// shows with the same size; a failed upload keeps its source. Emptied subfolders go deepest first.
TEST(EventRun, SourceCleanUpAfterUploads) {
  WorkerFixture f;
  RecordLog records(f.channel);
  testsupport::WriteFile(f.local + "ok.txt", "uploaded");
  testsupport::WriteFile(f.local + "bad.txt", "fails");
  f.remote->AddFolder("/out");
  f.remote->fail_uploads["/out/bad.txt"] = 100;
  profiles::CustomFtpRule& rule = f.AddRule("/out/", f.local + "*.txt", profiles::rmUpload);
  rule.del_after_upload = true;

  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.Start();
  worker.SetRunNow(true);
  // A run with a failed file ends in state Failed.
  ASSERT_TRUE(records.WaitForState(profiles::tsFailed)) << f.Log();
  worker.StopThread();

  EXPECT_EQ(f.remote->Content("/out/ok.txt"), "uploaded");
  EXPECT_FALSE(std::filesystem::exists(f.local + "ok.txt"));
  EXPECT_TRUE(std::filesystem::exists(f.local + "bad.txt")) << f.Log();
  EXPECT_FALSE(Contains(f.Log(), " [Error] Unable to delete source file!")) << f.Log();
}

// Emptied source subfolders are removed deepest first; a folder still holding a file (its upload
// failed) stays, and so does each folder above it, one error line each.
TEST(EventRun, EmptySourceSubfoldersRemovedDeepestFirst) {
  for (bool failOne : {false, true}) {
    SCOPED_TRACE(failOne);
    WorkerFixture f;
    RecordLog records(f.channel);
    testsupport::WriteFile(f.local + "top.txt", "0");
    testsupport::WriteFile(f.local + "a/1.txt", "1");
    testsupport::WriteFile(f.local + "a/b/2.txt", "2");
    testsupport::WriteFile(f.local + "a/b/c/3.txt", "3");
    f.remote->AddFolder("/out");
    if (failOne) f.remote->fail_uploads["/out/a/b/c/3.txt"] = 100;
    profiles::CustomFtpRule& rule = f.AddRule("/out/", f.local + "*.txt", profiles::rmUpload);
    rule.del_after_upload = true;
    rule.delete_source_sub_folders = true;
    rule.sync_subfolder_level = 1;

    testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    worker.Start();
    worker.SetRunNow(true);
    ASSERT_TRUE(records.WaitForState(failOne ? profiles::tsFailed : profiles::tsSuccess)) << f.Log();
    worker.StopThread();

    const std::string log = f.Log();
    std::string expected;
    for (const char* folder : {"a/b/c/", "a/b/", "a/"}) {
      expected += " Delete empty source subfolder: " + f.local + folder + "\n";
      if (failOne) expected += " [Error] Unable delete folder - folder not empty!\n";
    }
    EXPECT_TRUE(Contains(log, expected)) << log;
    EXPECT_EQ(std::filesystem::exists(f.local + "a"), failOne);
    EXPECT_EQ(std::filesystem::exists(f.local + "a/b/c/3.txt"), failOne);
    EXPECT_FALSE(std::filesystem::exists(f.local + "a/b/2.txt"));
    EXPECT_EQ(f.remote->Content("/out/a/b/2.txt"), "2");
  }
}

// An upload rule comparing by time carries the uploaded copy's time, as the fresh listing shows
// it, over to the local file.
TEST(EventRun, UploadedFilesTakeTheRemoteTime) {
  WorkerFixture f;
  RecordLog records(f.channel);
  testsupport::WriteFile(f.local + "t.txt", "timed");
  f.remote->AddFolder("/out");
  const platform::DateTime serverTime = platform::DateTime::Encode(2025, 6, 1, 12, 30, 0);
  // The server stamps the file when the end-of-rule listing asks for it.
  f.remote->on_operation = [&](const std::string& op, const std::string&) {
    if (op != "ListDirectory") return;
    auto it = f.remote->nodes.find("/out/t.txt");
    if (it != f.remote->nodes.end()) it->second.time = serverTime;
  };
  profiles::CustomFtpRule& rule = f.AddRule("/out/", f.local + "*.txt", profiles::rmUpload);
  rule.smart_transfer_type = profiles::cmTimestamp;
  f.profile.use_smart_compare = true;

  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.Start();
  worker.SetRunNow(true);
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess)) << f.Log();
  worker.StopThread();

  struct stat st {};
  ASSERT_EQ(stat((f.local + "t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, serverTime.ToTimeT()) << f.Log();
}

// The summary mail of a rule: subject and body variables, the transfer list under the profile's
// own scheme, and the task log attached as a copy; the mail as the SMTP server received it.
TEST(EventRun, SummaryMail) {
  testsupport::SmtpOptions smtpOptions;
  smtpOptions.offerTls = false;  // no user name is set: nothing secret travels
  auto smtp = testsupport::SmtpServer::Start(smtpOptions);
  WorkerFixture f;
  RecordLog records(f.channel);
  testsupport::WriteFile(f.data_folder + "settings.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><tune>"
                         "<smtp_server>127.0.0.1:" +
                             std::to_string(smtp->port()) +
                             "</smtp_server><smtp_user></smtp_user><smtp_account>robot@example.com</smtp_account>"
                             "<smtp_detailed_log>0</smtp_detailed_log></tune></settings>\n");
  f.remote->AddFile("/in/a.txt", "alpha");
  f.remote->AddFile("/in/b.txt", "beta");
  f.profile.protocol_type = profiles::ptSftp;
  f.profile.server_port = 22;
  profiles::CustomFtpRule& rule = f.AddRule("/in/*.txt", f.local);
  rule.rule_number = 7;
  rule.is_send_email_new = profiles::emAfterAll;
  rule.send_to_address = "Ops <ops@example.com>; dev@example.org";
  rule.send_to_subject = "Rule %task_number%: %files_success% of %files_total% %action%";
  rule.send_to_message_body = "Files:\r\n%list%\r\nNames:%list_file_name%End %list%";
  rule.send_to_attached_file = "%log_file%";
  // The log copy is made in a private folder under TMPDIR and removed after the mail.
  const std::filesystem::path tmp = f.dir.path() / "tmp";
  std::filesystem::create_directories(tmp);
  const char* oldTmp = getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);

  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.Start();
  worker.SetRunNow(true);
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess));
  worker.StopThread();
  if (oldTmp) {
    setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp));

  const auto got = smtp->WaitForMessages(1);
  ASSERT_EQ(got.size(), 1u) << f.Log();
  EXPECT_EQ(got[0].rcptTo, (std::vector<std::string>{"ops@example.com", "dev@example.org"}));
  const std::string& m = got[0].content;
  EXPECT_TRUE(Contains(m, "\r\nSubject: Rule 7: 2 of 2 %action%\r\n")) << m;
  const std::size_t textStart = m.find("\r\n\r\n", m.find("Content-Type: text/plain")) + 4;
  const std::string body = m.substr(textStart, m.find("\r\n--", textStart) - textStart);
  const std::string list = "\r\n\r\nDownload. Source: sftp://fake.example:22/in/a.txt , Destination: " + f.local +
                           "a.txt\r\nDownload. Source: sftp://fake.example:22/in/b.txt , Destination: " + f.local +
                           "b.txt\r\n\r\n\r\n";
  EXPECT_EQ(body, "Files:\r\n" + list +
                      "\r\nNames:\r\n\r\nDownload. File name: a.txt\r\nDownload. File name: "
                      "b.txt\r\n\r\n\r\nEnd %list%\r\n");
  EXPECT_TRUE(Contains(m, "filename=\"task.log_copy.txt\"")) << m;
  const std::size_t attachStart = m.find("\r\n\r\n", m.find("application/octet-stream")) + 4;
  std::string attached;
  ASSERT_TRUE(net::Base64Decode(m.substr(attachStart, m.find("\r\n--", attachStart) - attachStart), attached));
  EXPECT_TRUE(Contains(attached, " The Task #7 is done. Processed 2 file(s) Failed: 0 file(s), Success: 2 file(s).\n"));
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log, " Send email action. Checking parameters...\n")) << log;
  EXPECT_TRUE(Contains(log, " Message successfully sent. \n")) << log;
}

}  // namespace
