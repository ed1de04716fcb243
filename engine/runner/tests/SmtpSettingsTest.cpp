/*
 * Checks how settings.xml turns into mail settings, how a sender address is worked out from them,
 * and what a worker logs when the file is broken. The first two tests call the runner functions
 * directly; the last two build a worker on a fixture's data folder and search its log. Each file
 * is written just before the call that reads it. The first test reuses one path and one settings
 * object throughout, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/runner/NotificationMail.h"
#include "engine/runner/tests/WorkerTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using runner::SettingsRead;

// The text goes in unescaped, so a caller writes entities such as &amp; itself; an empty string
// gives a tune element with no children.
std::string Settings(const std::string& tune) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><main/><tune>" + tune + "</tune></settings>\n";
}

// The SMTP account: values as written, defaults for missing elements, 0 for what is no number.
TEST(SmtpSettings, ReadFromTune) {
  testsupport::TempDir dir;
  const std::string path = (dir / "settings.xml").string();

  // A tune element without any SMTP entry still counts as Loaded, and the checks below then see
  // the defaults.
  testsupport::WriteFile(path, Settings("<log_date_time>1</log_date_time>"));
  runner::SmtpSettings s;
  ASSERT_EQ(runner::ReadSmtpSettings(path, s), SettingsRead::Loaded);
  EXPECT_EQ(s.smtp_server, runner::kDefaultSmtpServer);
  EXPECT_EQ(s.smtp_server_port, 25);
  EXPECT_EQ(s.pop_server, runner::kDefaultPopServer);
  EXPECT_EQ(s.smtp_account, runner::kDefaultSmtpAccount);
  EXPECT_EQ(s.smtp_pop_port, 110);
  EXPECT_EQ(s.smtp_detailed_log, 1);
  EXPECT_EQ(s.sasl_disable_all, 1);
  EXPECT_FALSE(s.smtp_ssl);
  EXPECT_EQ(s.smtp_mailer, "Quillbeck buildin SMTP client");

  // The same object is read into again: a field the reader skipped would keep the first read's
  // value, such as 25 for the port.
  testsupport::WriteFile(path,
                         Settings("<smtp_server>mail.example.com:587</smtp_server>"
                                  "<smtp_server_port>x25</smtp_server_port><smtp_user>u@example.com</smtp_user>"
                                  "<smtp_password>p&amp;w</smtp_password><smtp_ssl>1</smtp_ssl>"
                                  "<smtp_ssl_type>1</smtp_ssl_type><smtp_pop_beforesmtp>1</smtp_pop_beforesmtp>"
                                  "<pop_server>pop.example.com:110</pop_server><smtp_pop_port></smtp_pop_port>"
                                  "<smtp_detailed_log>0</smtp_detailed_log><sasl_disable_all>0</sasl_disable_all>"));
  ASSERT_EQ(runner::ReadSmtpSettings(path, s), SettingsRead::Loaded);
  // The :587 stays in the server text and does not reach smtp_server_port, which has its own
  // element.
  EXPECT_EQ(s.smtp_server, "mail.example.com:587");
  // "x25" gives 0: neither the digits inside it nor the default 25 is used.
  EXPECT_EQ(s.smtp_server_port, 0);
  EXPECT_EQ(s.smtp_user, "u@example.com");
  EXPECT_EQ(s.smtp_password, "p&w");
  EXPECT_TRUE(s.smtp_ssl);
  EXPECT_EQ(s.smtp_ssl_type, 1);
  EXPECT_TRUE(s.smtp_pop_beforesmtp);
  EXPECT_EQ(s.pop_server, "pop.example.com:110");
  // An element that is present but empty gives 0; the default 110 is for a missing element.
  EXPECT_EQ(s.smtp_pop_port, 0);
  EXPECT_EQ(s.smtp_detailed_log, 0);
  EXPECT_EQ(s.sasl_disable_all, 0);

  // Missing, unreadable and foreign files leave the values alone.
  runner::SmtpSettings kept = s;
  EXPECT_EQ(runner::ReadSmtpSettings((dir / "missing.xml").string(), s), SettingsRead::NotPresent);
  // Cut off inside an element, the file cannot be parsed, which is Failed. The well-formed file
  // after it has another root and gives NotPresent, the same answer as no file.
  testsupport::WriteFile(path, "<settings><tune><smtp_server>half");
  EXPECT_EQ(runner::ReadSmtpSettings(path, s), SettingsRead::Failed);
  testsupport::WriteFile(path, "<other><tune/></other>");
  EXPECT_EQ(runner::ReadSmtpSettings(path, s), SettingsRead::NotPresent);
  EXPECT_EQ(s.smtp_server, kept.smtp_server);

  // Starts at 2, which neither read gives, so the 1 and then the 0 must come from the calls.
  int32_t stamp = 2;
  testsupport::WriteFile(path, Settings("<log_date_time>1</log_date_time>"));
  EXPECT_EQ(runner::ReadLogDateTime(path, stamp), SettingsRead::Loaded);
  EXPECT_EQ(stamp, 1);
  testsupport::WriteFile(path, Settings(""));
  EXPECT_EQ(runner::ReadLogDateTime(path, stamp), SettingsRead::Loaded);
  EXPECT_EQ(stamp, 0);
}

// The sender address from the account and the user name.
TEST(SmtpSettings, SenderAddress) {
  struct Case {
    const char* account;
    const char* user;
    const char* sender;
  };
  const Case cases[] = {
      {"robot@example.com", "u", "robot@example.com"}, {"  robot@example.com ", "u", "robot@example.com"},
      {"", "alice", "alice@smtp.example.net"},         {"", "alice@example.com", "alice@example.com"},
      {"robot", "alice", "alice@smtp.example.net"},    {"@example.com", "alice", "alice@smtp.example.net"},
  };
  for (const Case& c : cases) {
    runner::SmtpSettings s;
    s.smtp_account = c.account;
    s.smtp_user = c.user;
    EXPECT_EQ(runner::MailSender(s, "smtp.example.net"), c.sender) << c.account << " / " << c.user;
  }
}

// A settings file that cannot be read makes the worker skip the mail with its error line; the
// file is left exactly as it was.
TEST(SmtpSettings, UnreadableFileIsNeverRewritten) {
  runnertest::WorkerFixture f;
  const std::string broken = "<settings><tune><smtp_server>half-written";
  testsupport::WriteFile(f.data_folder + "settings.xml", broken);
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
  EXPECT_FALSE(worker.LoadSmtpSettings());
  // Compared with the whole original text, so even a repaired or reformatted file would fail here.
  EXPECT_EQ(testsupport::ReadFile(f.data_folder + "settings.xml"), broken);
  EXPECT_NE(f.Log().find(" [Error] Unable to load SMTP settings! Looks like file corrupted or doesn't not exist"),
            std::string::npos)
      << f.Log();
}

// A reload of the task reads the log's time-stamp setting: a broken settings.xml is named for that
// setting, not as SMTP settings that failed (the account in force still sends the mail).
TEST(SmtpSettings, ReloadNamesTheLogSettingItCouldNotRead) {
  runnertest::WorkerFixture f;
  // The value 1 is legible, but the elements are never closed, so the read fails as a whole.
  testsupport::WriteFile(f.data_folder + "settings.xml", "<settings><tune><log_date_time>1");
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
  worker.ApplySettings(f.profile);
  worker.CloseLogFile();
  EXPECT_NE(f.Log().find(" [Error] Unable to read the task log's time stamp setting (log_date_time) from settings.xml"),
            std::string::npos)
      << f.Log();
  EXPECT_EQ(f.Log().find("SMTP"), std::string::npos) << f.Log();
}

}  // namespace
