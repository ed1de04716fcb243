// The service's data folder shared by two members and the service user, each a process of its own
// user in the service's group, on a folder made as the service's unit makes it (owned by the service
// user and group, set-group-ID, 2770): each saves the task list, the options and both trust files in
// turn, and each save is read back by the next; a member's planted links never redirect a save, a
// move aside or a read of another. Needs root (to take other users' ids); the users are ids no
// account holds, so nothing is left on the machine.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ServersFile.h"
#include "engine/settings/SettingsFile.h"
#include "net/TrustFile.h"
#include "platform/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // its own group
};

// An id that neither a user nor a group holds on this machine, from `from` up.
unsigned FreeId(unsigned from) {
  while (getpwuid(from) || getgrgid(from)) ++from;
  return from;
}

// Runs `work` in a child process as `account`, a member of `serviceGroup`, with the usual umask.
// What the child reports ("" when all went well), or why it ended otherwise.
std::string RunAs(const Account& account, gid_t serviceGroup, const std::function<std::string()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string report;
    if (setgroups(1, &serviceGroup) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)
      report = "cannot become " + account.name;
    else {
      umask(022);
      report = work();
    }
    (void)!write(channel[1], report.data(), report.size());
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += account.name + "'s process did not end normally";
  return report;
}

std::string ServersWith(const std::string& host) {
  return "<?xml version=\"1.0\"?><servers><server><server_ip>" + host + "</server_ip></server></servers>";
}

class SharedDataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the shared data folder test runs as root: it takes the ids of other users";
    service_group_ = FreeId(61000);
    const unsigned a = FreeId(service_group_ + 1), b = FreeId(a + 1), s = FreeId(b + 1);
    memberA_ = {"member A", a, a};
    memberB_ = {"member B", b, b};
    service_ = {"the service", s, s};
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    // As the unit makes it: the service's user and group, set-group-ID, not sticky.
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder_.c_str(), service_.uid, service_group_), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 02770), 0);
    // B's home, holding the files a planted link would aim at.
    ASSERT_EQ(mkdir(homeB_.c_str(), 0755), 0);
    WriteFile(homeB_ / ".bashrc", "B's own line\n");
    ASSERT_EQ(chown(homeB_.c_str(), memberB_.uid, memberB_.gid), 0);
    ASSERT_EQ(chown((homeB_ / ".bashrc").c_str(), memberB_.uid, memberB_.gid), 0);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Every shared file present is a regular file of the group that every member may save.
  void ExpectShared(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      struct stat st {};
      if (lstat(Path(name).c_str(), &st) != 0) continue;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
      EXPECT_EQ(st.st_gid, service_group_) << name;
    }
  }

  // B's files are as they were: nothing was written through a link.
  void ExpectVictimsUntouched() {
    EXPECT_EQ(ReadFile(homeB_ / ".bashrc"), "B's own line\n");
    EXPECT_FALSE(fs::exists(homeB_ / ".profile"));
  }

  testsupport::TempDir dir_;
  fs::path folder_ = dir_.path() / "quillbeck";
  fs::path homeB_ = dir_.path() / "home-b";
  gid_t service_group_ = 0;
  Account memberA_, memberB_, service_;
};

const std::vector<std::string> kSharedFiles = {"servers.xml", "settings.xml",       "tkstorage.dat",
                                               "tkcerts.dat", "tkstorage.dat.lock", "tkcerts.dat.lock"};

// Each save, as the desktop and the engine make it, of the account named `name`; the reasons of
// those that failed.
std::string SaveEverything(const std::string& folder, const std::string& name) {
  std::string failures, error;
  if (!profiles::SaveServersDocument(
          [&] {
            pugi::xml_document doc;
            doc.load_string(ServersWith(name).c_str());
            return doc;
          }(),
          folder + "servers.xml", true, &error))
    failures += "servers.xml: " + error + "\n";
  if (settings::WriteSettingsSection(folder + "settings.xml",
                                     settings::SectionValues("intlang").Text("lang_file_name", name), true,
                                     &error) != settings::WriteStatus::kWritten)
    failures += "settings.xml: " + error + "\n";
  if (!net::AppendTrustFileLine(folder + "tkstorage.dat", "[" + name + "]:22 ssh-ed25519 AAAA", error))
    failures += "tkstorage.dat: " + error + "\n";
  if (!net::AppendTrustFileLine(folder + "tkcerts.dat", name + ":21 AB:CD", error))
    failures += "tkcerts.dat: " + error + "\n";
  return failures;
}

// What the account that saved last left: its host in servers.xml and its language in settings.xml.
std::string ReadBack(const std::string& folder, const std::string& expected) {
  std::string failures, error;
  pugi::xml_document doc;
  if (!profiles::LoadServersDocument(folder + "servers.xml", doc, &error))
    failures += "servers.xml: " + error + "\n";
  else if (doc.select_node("/servers/server/server_ip").node().text().get() != expected)
    failures += "servers.xml does not hold " + expected + "'s save\n";
  const settings::SettingsDocument options = settings::SettingsDocument::Load(folder + "settings.xml");
  if (options.Find("intlang").Text("lang_file_name") != expected)
    failures += "settings.xml does not hold " + expected + "'s save: " + options.error() + "\n";
  return failures;
}

}  // namespace

// A folder an earlier version left (sticky, with a lock only its maker could open and a trust file
// only its maker could write) is brought to the group at the service's start; then two members and the service
// save every shared file in turn, each reading back the save before it, and every file stays the
// group's.
TEST_F(SharedDataFolder, EveryMemberAndTheServiceSaveInTurn) {
  const std::string folder = folder_.string() + "/";
  ASSERT_EQ(chmod(folder_.c_str(), 01770), 0);  // as the earlier unit made it
  ASSERT_EQ(RunAs(memberA_, service_group_,
                  [&] {
                    const mode_t old = umask(077);
                    WriteFile(folder + "tkstorage.dat.lock", "");
                    umask(022);
                    WriteFile(folder + "tkstorage.dat", "[old]:22 ssh-ed25519 AAAA\n");
                    umask(old);
                    return std::string();
                  }),
            "");
  EXPECT_EQ(RunAs(service_, service_group_,
                  [&] {
                    std::string failures;
                    for (const std::string& failure : platform::ShareFolderFiles(folder, kSharedFiles))
                      failures += failure + "\n";
                    return failures;
                  }),
            "");
  struct stat st {};
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  ExpectShared(kSharedFiles);

  std::string previous;
  std::vector<std::string> keys = {"[old]:22"};
  for (const Account* account : {&memberA_, &memberB_, &service_, &memberA_, &memberB_}) {
    SCOPED_TRACE(account->name);
    EXPECT_EQ(RunAs(*account, service_group_,
                    [&] {
                      const std::string read = previous.empty() ? std::string() : ReadBack(folder, previous);
                      return read + SaveEverything(folder, account->name);
                    }),
              "");
    previous = account->name;
    keys.push_back("[" + account->name + "]:22");
    const std::string trusted = ReadFile(folder_ / "tkstorage.dat");
    for (const std::string& key : keys) EXPECT_NE(trusted.find(key), std::string::npos) << key << "\n" << trusted;
    ExpectShared(kSharedFiles);
  }
  EXPECT_EQ(RunAs(memberB_, service_group_, [&] { return ReadBack(folder, previous); }), "");
}

// Member A plants links to B's files at every name the programs create or move a file to; B's and
// the service's saves and moves aside never write through one (a save that replaces the name
// replaces the link; one that reads first refuses it), and a file A left unreadable is moved
// aside past the links to a free name.
TEST_F(SharedDataFolder, APlantedLinkNeverRedirectsAnotherUsersWrite) {
  const std::string folder = folder_.string() + "/";
  const std::vector<std::string> targets = {(homeB_ / ".bashrc").string(), (homeB_ / ".profile").string()};
  ASSERT_EQ(RunAs(memberA_, service_group_,
                  [&] {
                    std::string failures;
                    int n = 0;
                    auto plant = [&](const std::string& name) {
                      if (symlink(targets[n++ % 2].c_str(), (folder + name).c_str()) != 0)
                        failures += "cannot plant " + name + "\n";
                    };
                    for (const std::string& name : kSharedFiles) plant(name);
                    // The names an unreadable file is moved to, for the next two minutes.
                    for (int second = 0; second < 120; ++second) {
                      const std::string stamp = QDateTime::currentDateTime()
                                                    .addSecs(second)
                                                    .toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                                    .toStdString();
                      plant("servers.unreadable-" + stamp + ".xml");
                      plant("settings.unreadable-" + stamp + ".xml");
                    }
                    return failures;
                  }),
            "");
  for (const Account* account : {&memberB_, &service_}) {
    SCOPED_TRACE(account->name);
    RunAs(*account, service_group_, [&] { return SaveEverything(folder, account->name); });
    ExpectVictimsUntouched();
  }

  // A leaves files that are no task list and no options; B sets them aside and starts afresh.
  ASSERT_EQ(RunAs(memberA_, service_group_,
                  [&] {
                    for (const char* name : {"servers.xml", "settings.xml"}) {
                      fs::remove(folder + name);
                      WriteFile(folder + name, "not XML");
                    }
                    return std::string();
                  }),
            "");
  std::vector<std::string> kept;
  EXPECT_EQ(RunAs(memberB_, service_group_,
                  [&] {
                    std::string failures;
                    for (const char* name : {"servers.xml", "settings.xml"}) {
                      const QString aside = desktop::SetUnreadableAside(QString::fromStdString(folder + name));
                      if (aside.isEmpty()) failures += std::string("cannot set ") + name + " aside\n";
                    }
                    if (settings::RestoreDefaultSettings(folder, true) != settings::RestoreStatus::kWritten)
                      failures += "settings.xml not restored\n";
                    // A's links at the trust files and their locks are refused, not read: B removes them.
                    for (const std::string& name : kSharedFiles)
                      if (fs::is_symlink(folder + name)) fs::remove(folder + name);
                    return failures + SaveEverything(folder, memberB_.name);
                  }),
            "");
  ExpectVictimsUntouched();
  int setAside = 0;
  for (const auto& entry : fs::directory_iterator(folder_))
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos && !fs::is_symlink(entry)) {
      ++setAside;
      EXPECT_EQ(ReadFile(entry.path()), "not XML") << entry.path();
    }
  EXPECT_EQ(setAside, 2);
  EXPECT_EQ(RunAs(service_, service_group_, [&] { return ReadBack(folder, memberB_.name); }), "");
}
