#pragma once
// A throw-away folder for one test, removed with everything in it when the object goes.
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "quiltest");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes bytes to a file, making its folder first.
void WriteFile(const std::filesystem::path& file, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace testsupport
