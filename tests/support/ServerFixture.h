#pragma once
// Common part of the real-server fixtures: a throw-away folder (configs, logs, the users' files),
// the server process, and stopping it (with its session children) when the fixture goes, also when a
// test failed. Every server listens on 127.0.0.1 only, on ports chosen free at start.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {

class ServerFixture {
 public:
  virtual ~ServerFixture();
  ServerFixture(const ServerFixture&) = delete;
  ServerFixture& operator=(const ServerFixture&) = delete;

  std::string host() const { return "127.0.0.1"; }
  const std::filesystem::path& dir() const { return dir_.path(); }  // configs and logs of this instance
  std::string LogText() const;                                      // all of the server's logs
  bool Running() { return process_ && process_->Running(); }
  void Stop();  // the destructor does it too

 protected:
  explicit ServerFixture(const std::string& name);
  // Starts the server via StartServer(); logs named in the plans are what LogText() shows.
  void Launch(const std::function<LaunchPlan()>& plan);

  std::string name_;
  TempDir dir_;
  std::vector<std::filesystem::path> logs_;
  std::unique_ptr<ServerProcess> process_;  // declared after dir_: stopped before the folder goes
};

// Reads tests/servers/<file> and replaces every @KEY@; throws when a placeholder is left over.
std::string RenderTemplate(const std::string& file, const std::map<std::string, std::string>& values);

// Writes a file and hands it (and the folders made for it) to uid/gid, so the server user may change it.
void WriteOwnedFile(const std::filesystem::path& root, const std::string& relativePath, const std::string& bytes,
                    uid_t uid, gid_t gid);

}  // namespace testsupport
