/*
 * Holds what the server fixtures share: a folder, a process and the list of its logs, plus helpers
 * for templates and file ownership. A derived constructor prepares its files and calls Launch(),
 * which stores the process only once it is listening.
 */
#include "tests/support/ServerFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#ifndef QUIL_TEST_SERVERS_DIR
#error "QUIL_TEST_SERVERS_DIR must name tests/servers"
#endif

namespace testsupport {
namespace fs = std::filesystem;

ServerFixture::ServerFixture(const std::string& name) : name_(name), dir_("quil-" + name) {
  // Servers drop privileges (FTP sessions, dovecot, dante helpers): they must be able to walk in here.
  chmod(dir_.path().c_str(), 0755);
}

ServerFixture::~ServerFixture() { Stop(); }

void ServerFixture::Stop() {
  // process_ is still null when Launch() threw or was never reached, and the destructor comes
  // through here then too.
  if (process_) process_->Stop();
}

void ServerFixture::Launch(const std::function<LaunchPlan()>& plan) {
  process_ = StartServer(name_, [&] {
    LaunchPlan p = plan();
    // Replaced on each attempt, so LogText() follows the plan used last.
    logs_ = {p.spec.log};
    logs_.insert(logs_.end(), p.extraLogs.begin(), p.extraLogs.end());
    return p;
  });
}

std::string ServerFixture::LogText() const {
  std::string text;
  for (const auto& log : logs_) text += "--- " + log.filename().string() + ":\n" + ReadFile(log) + "\n";
  return text;
}

std::string RenderTemplate(const std::string& file, const std::map<std::string, std::string>& values) {
  fs::path path = fs::path(QUIL_TEST_SERVERS_DIR) / file;
  std::string text = ReadFile(path);
  if (text.empty()) throw std::runtime_error("missing template " + path.string());
  for (const auto& [key, value] : values) {
    std::string token = "@" + key + "@";
    // The search goes on behind the inserted value, so a value containing its own token cannot
    // loop forever. Tokens of keys later in the map's order are still replaced inside it.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
      text.replace(at, token.size(), value);
  }
  std::smatch left;
  if (std::regex_search(text, left, std::regex("@[A-Z_0-9]+@")))
    throw std::runtime_error(path.string() + ": no value for " + left.str());
  return text;
}

void WriteOwnedFile(const fs::path& root, const std::string& relativePath, const std::string& bytes, uid_t uid,
                    gid_t gid) {
  fs::path file = root / relativePath;
  // Walks up from the file's folder to just below root: for b/c/f it handles root/b/c, then
  // root/b. The first round creates all missing levels, the others only change the owner. The
  // length test ends the walk if the path does not lead through root.
  for (fs::path d = file.parent_path(); d != root && d.string().size() > root.string().size(); d = d.parent_path()) {
    fs::create_directories(d);
    if (chown(d.c_str(), uid, gid) != 0) throw std::runtime_error("cannot chown " + d.string());
  }
  WriteFile(file, bytes);
  if (chown(file.c_str(), uid, gid) != 0) throw std::runtime_error("cannot chown " + file.string());
}

}  // namespace testsupport
