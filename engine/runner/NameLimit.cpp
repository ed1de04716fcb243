#include "engine/runner/NameLimit.h"

#include <unistd.h>

namespace runner {

namespace {
// The folder part of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::size_t LocalNameLimit(const std::string& path) {
  // Asked for each file a rule makes, mostly in the same folder: the last folder's answer is kept.
  thread_local std::string last_folder;
  thread_local long last_limit = 0;
  const std::string folder = FolderOf(path);
  if (folder != last_folder || last_limit <= 0) {
    last_limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    last_folder = folder;
  }
  return last_limit > 0 ? static_cast<std::size_t>(last_limit) : kRemoteNameLimit;
}

std::string NameWithSuffix(const std::string& path, std::string_view suffix, std::size_t limit) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t name_size = path.size() - name_start;
  if (name_size + suffix.size() <= limit || suffix.size() >= limit) return path + std::string(suffix);
  std::size_t keep = limit - suffix.size();
  // The cut falls before a character's first byte, never inside it. (A name that is not UTF-8
  // loses at most three bytes more than it must.)
  for (int back = 0; back < 3 && keep > 0 && IsUtf8Continuation(path[name_start + keep]); ++back) --keep;
  return path.substr(0, name_start + keep) + std::string(suffix);
}

}  // namespace runner
