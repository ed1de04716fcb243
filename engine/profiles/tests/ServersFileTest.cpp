#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(ServersFile, UnwritableFolderFails) {
  std::string error;
  EXPECT_FALSE(SaveServersDocument(SampleDocument(), "/nonexistent-folder/servers.xml", false, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace profiles
