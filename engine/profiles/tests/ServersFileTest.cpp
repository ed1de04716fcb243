#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ServersFile.h"
#include "tests/support/TempDir.h"

namespace profiles {
namespace {

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

pugi::xml_document SampleDocument() {
  pugi::xml_document doc;
  pugi::xml_node server = doc.append_child("servers").append_child("server");
  server.append_child("server_user_password").text().set("p&<ss\"word");
  server.append_child("crontab_entries").append_child(pugi::node_cdata).set_value("a]]>b\n");
  server.append_child("server_rule_cout").text().set("0");
  server.append_child("rules");
  return doc;
}

// The file that holds passwords is written for its owner only, also over an older readable file,
// and reads back unchanged.
TEST(ServersFile, SecretFileModeAndRoundTrip) {
  testsupport::TempDir dir;
  const auto path = dir / "servers.xml";
  std::string error;
  ASSERT_TRUE(SaveServersDocument(SampleDocument(), path.string(), false, &error)) << error;
  EXPECT_EQ(ModeOf(path), 0600u);

  const std::string bytes = testsupport::ReadFile(path);
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\"?>", 0), 0u) << bytes;  // no byte-order mark, no encoding

  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(SaveServersDocument(SampleDocument(), path.string(), false, &error)) << error;
  EXPECT_EQ(ModeOf(path), 0600u);

  pugi::xml_document doc;
  ASSERT_TRUE(LoadServersDocument(path.string(), doc, &error)) << error;
  CustomFtpServer profile;
  ReadServerProfile(ServerNodes(doc).at(0), profile);
  EXPECT_EQ(profile.server_user_password, "p&<ss\"word");
  EXPECT_EQ(profile.crontab_entries, "a]]>b\n");
}

// Service mode shares the file with the service's group.
TEST(ServersFile, ServiceModeIsGroupReadable) {
  testsupport::TempDir dir;
  const auto path = dir / "servers.xml";
  std::string error;
  ASSERT_TRUE(SaveServersDocument(SampleDocument(), path.string(), true, &error)) << error;
  EXPECT_EQ(ModeOf(path), 0660u);
}

// In service mode the file is shared by the group: a member who does not own it can still save,
// and the new file has the shared mode whatever the old one granted (the new content is never in a
// file that others may read).
TEST(ServersFile, ServiceModeGroupMemberWhoIsNotTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  for (const mode_t mode : {0660, 0600, 0664}) {
    testsupport::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const auto path = dir / "servers.xml";
    testsupport::WriteFile(path, "<?xml version=\"1.0\"?>\n<servers/>\n");
    ASSERT_EQ(::chown(path.c_str(), 0, kNogroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const gid_t groups[] = {kNogroup};
      if (::setgroups(1, groups) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
      ::_exit(SaveServersDocument(SampleDocument(), path.string(), true, nullptr) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << std::oct << mode;
    EXPECT_EQ(ModeOf(path), 0660u);
    EXPECT_NE(testsupport::ReadFile(path).find("server_user_password"), std::string::npos);
  }
}

TEST(ServersFile, UnwritableFolderFails) {
  std::string error;
  EXPECT_FALSE(SaveServersDocument(SampleDocument(), "/nonexistent-folder/servers.xml", false, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace profiles
