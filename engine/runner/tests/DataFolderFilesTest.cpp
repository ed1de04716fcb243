// The files of the data folder as a hostile member of the service's group would leave them: a link
// to a file outside the folder, a FIFO, a link to a device, a huge file, a file nested deeper than
// any real one. No save writes through a link, no read waits or balloons, no walk overflows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <pugixml.hpp>
#include <string>

#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ServersFile.h"
#include "engine/runner/tests/WorkerTestSupport.h"
#include "engine/settings/SettingsFile.h"
#include "engine/transports/TrustedCertificates.h"
#include "net/TrustFile.h"
#include "platform/AtomicFile.h"

using namespace runnertest;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

pugi::xml_document ServersDocument() {
  pugi::xml_document doc;
  pugi::xml_node server = doc.append_child("servers").append_child("server");
  server.append_child("server_user_password").text().set("secret");
  return doc;
}

// One kind of save into the data folder: the file's name there and how it is written.
struct SaveKind {
  const char* what;
  const char* name;  // below the data folder
  std::function<bool(WorkerFixture&)> save;
  bool replacesLink;  // a save that writes anew replaces the link; one that reads the file first refuses it
};

std::vector<SaveKind> SaveKinds() {
  return {
      {"servers.xml", "servers.xml",
       [](WorkerFixture& f) {
         return profiles::SaveServersDocument(ServersDocument(), f.data_folder + "servers.xml", false);
       },
       true},
      {"servers.xml, service mode", "servers.xml",
       [](WorkerFixture& f) {
         return profiles::SaveServersDocument(ServersDocument(), f.data_folder + "servers.xml", true);
       },
       true},
      {"exported profiles", "export.xml",
       [](WorkerFixture& f) {
         return profiles::SaveServersDocument(ServersDocument(), f.data_folder + "export.xml", false);
       },
       true},
      {"settings.xml", "settings.xml",
       [](WorkerFixture& f) {
         // The link is not read either: the file counts as unreadable and is left as it is.
         return settings::WriteSettingsSection(f.data_folder + "settings.xml",
                                               settings::SectionValues("intlang").Text("lang_file_name", "Deutsch"),
                                               true) != settings::WriteStatus::kFailed;
       },
       false},
      {"tkstorage.dat", "tkstorage.dat",
       [](WorkerFixture& f) {
         std::string error;
         return net::AppendTrustFileLine(f.data_folder + "tkstorage.dat", "[h]:22 ssh-ed25519 AAAA", error);
       },
       false},
      {"tkcerts.dat", "tkcerts.dat",
       [](WorkerFixture& f) {
         std::string error;
         return net::AppendTrustFileLine(f.data_folder + "tkcerts.dat", "h:21 AB:CD", error);
       },
       false},
      {"tkcerts.dat.lock", "tkcerts.dat.lock",
       [](WorkerFixture& f) {
         std::string error;
         return net::AppendTrustFileLine(f.data_folder + "tkcerts.dat", "h:21 AB:CD", error);
       },
       false},
      {"task log", "LOG/task.log",
       [](WorkerFixture& f) {
         testsupport::FakeClock clock(platform::DateTime::Encode(2026, 12, 12, 18, 30, 5));
         TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
         worker.WriteLog(0, " a line");
         worker.CloseLogFile();
         return true;
       },
       false},
  };
}

// A member planted a link to another user's file at the name of each file a save writes: after the
// save that file is byte for byte and mode for mode as it was, and a link to a file not there yet
// creates none. A save that writes the file anew replaces the link with its file; one that reads it
// first (settings, trust files) or appends (task log, lock) refuses it.
TEST(DataFolderFiles, NoSaveWritesThroughALink) {
  // Well-formed settings, so that even a reader that followed the link would go on to save.
  const std::string kVictimBytes = "<?xml version=\"1.0\"?><settings><intlang/></settings>\n";
  for (const SaveKind& kind : SaveKinds()) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(kind.what) + (dangling ? ", link to a missing file" : ""));
      WorkerFixture f;
      testsupport::TempDir home{"quilvictim"};
      const std::string victim = (home.path() / ".bashrc").string();
      if (!dangling) {
        testsupport::WriteFile(victim, kVictimBytes);
        ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
      }
      const std::string name = f.data_folder + kind.name;
      ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);

      const bool saved = kind.save(f);
      if (dangling) {
        EXPECT_FALSE(std::filesystem::exists(victim));
      } else {
        EXPECT_EQ(testsupport::ReadFile(victim), kVictimBytes);
        EXPECT_EQ(ModeOf(victim), 0644u);
      }
      if (kind.replacesLink) {
        EXPECT_TRUE(saved);
        EXPECT_FALSE(IsLink(name));
      }
    }
  }
}

// A member replaced the task logs' folder LOG/ (the data folder lets each member rename it) with a
// link to another user's folder that holds a file of the log's name: the engine neither clears,
// appends to nor rotates anything there.
TEST(DataFolderFiles, NoTaskLogThroughALinkedLogFolder) {
  WorkerFixture f;
  testsupport::TempDir home{"quilvictim"};
  const std::string kVictimBytes(2048, 'x');
  testsupport::WriteFile(home.path() / "task.log", kVictimBytes);
  std::filesystem::remove_all(f.data_folder + "LOG");
  ASSERT_EQ(::symlink(home.path().c_str(), (f.data_folder + "LOG").c_str()), 0);

  f.profile.server_log_clear = true;
  EXPECT_FALSE(profiles::ClearTaskLog(f.data_folder, f.profile));
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 12, 12, 18, 30, 5));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.WriteLog(0, " a line");
  worker.CloseLogFile();
  worker.RotateLogFile(f.data_folder + "LOG/task.log", 1);

  EXPECT_EQ(testsupport::ReadFile(home.path() / "task.log"), kVictimBytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), std::filesystem::directory_iterator()), 1);
}

// A FIFO, a link to /dev/zero or a file over the bound in place of each file the engine reads:
// each read ends at once (no thread waits for a writer that never comes) and refuses the file.
TEST(DataFolderFiles, SpecialOrHugeFilesAreRefusedAtOnce) {
  enum class Plant { kFifo, kZeroLink, kHuge };
  for (const Plant plant : {Plant::kFifo, Plant::kZeroLink, Plant::kHuge}) {
    WorkerFixture f;
    auto place = [&](const std::string& name) {
      const std::string path = f.data_folder + name;
      switch (plant) {
        case Plant::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0660), 0); break;
        case Plant::kZeroLink: ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); break;
        case Plant::kHuge:
          testsupport::WriteFile(path, "");
          ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(platform::kMaxReadBytes) + 1), 0);  // sparse
          break;
      }
    };
    SCOPED_TRACE(static_cast<int>(plant));
    for (const char* name : {"servers.xml", "settings.xml", "tkcerts.dat", "tkstorage.dat", "LOG/task.log"})
      place(name);

    pugi::xml_document doc;
    std::string error;
    EXPECT_FALSE(profiles::LoadServersDocument(f.data_folder + "servers.xml", doc, &error));
    EXPECT_NE(error.find(f.data_folder + "servers.xml"), std::string::npos) << error;

    const settings::SettingsDocument settings = settings::SettingsDocument::Load(f.data_folder + "settings.xml");
    EXPECT_EQ(settings.status(), settings::LoadStatus::kUnreadable);
    EXPECT_NE(settings.error().find(f.data_folder + "settings.xml"), std::string::npos) << settings.error();

    TrustedCertificates certificates;
    certificates.Load(f.data_folder + "tkcerts.dat");
    EXPECT_FALSE(certificates.IsTrusted("h", 21, "AB:CD"));

    // Adding a trusted key reads the file first: refused, and the planted object stays.
    EXPECT_FALSE(net::AppendTrustFileLine(f.data_folder + "tkstorage.dat", "[h]:22 ssh-ed25519 AAAA", error));
    EXPECT_NE(error.find(f.data_folder + "tkstorage.dat"), std::string::npos) << error;

    // The task log is appended to only when it is a regular file (a huge one is still a log).
    testsupport::FakeClock clock(platform::DateTime::Encode(2026, 12, 12, 18, 30, 5));
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    worker.WriteLog(0, " a line");
    worker.CloseLogFile();
  }
}

// A settings.xml nesting 200,000 elements (1.4 MB) is read, searched and written back without
// running out of stack; a servers.xml nesting so deep (its indented save would grow with the square
// of the depth) is refused, naming the file.
TEST(DataFolderFiles, DeeplyNestedFilesDoNotOverflow) {
  constexpr int kDepth = 200000;
  auto nested = [](const std::string& root, const std::string& inner) {
    std::string xml = "<?xml version=\"1.0\"?><" + root + ">";
    for (int i = 0; i < kDepth; ++i) xml += "<a>";
    xml += inner;
    for (int i = 0; i < kDepth; ++i) xml += "</a>";
    return xml + "</" + root + ">";
  };
  WorkerFixture f;
  const std::string settingsPath = f.data_folder + "settings.xml";
  testsupport::WriteFile(settingsPath, nested("settings", "<deep>1</deep>"));
  const settings::SettingsDocument document = settings::SettingsDocument::Load(settingsPath);
  ASSERT_EQ(document.status(), settings::LoadStatus::kLoaded) << document.error();
  EXPECT_FALSE(document.Find("tune").Has("x"));
  EXPECT_TRUE(document.HasElement("deep"));
  std::string error;
  EXPECT_EQ(settings::WriteSettingsSection(settingsPath, settings::SectionValues("tune").Int("x", 1), false, &error),
            settings::WriteStatus::kWritten)
      << error;
  EXPECT_TRUE(settings::SettingsDocument::Load(settingsPath).Find("tune").Has("x"));

  const std::string serversPath = f.data_folder + "servers.xml";
  std::string servers = nested("servers", "");
  servers.insert(servers.find("<a>"), "<server><server_ip>h</server_ip>");
  servers.insert(servers.rfind("</servers>"), "</server>");
  testsupport::WriteFile(serversPath, servers);
  pugi::xml_document doc;
  EXPECT_FALSE(profiles::LoadServersDocument(serversPath, doc, &error));
  EXPECT_NE(error.find(serversPath + " nests elements deeper than 32 levels"), std::string::npos) << error;
  EXPECT_TRUE(profiles::ServerNodes(doc).empty());
}

}  // namespace
