// The class-wide list of file types sent as text in automatic transfer mode. The engine host
// refills it (start-up, command 26) while workers may be asking it, so it is guarded.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "engine/runner/ThreadCBCB.h"

namespace {

std::mutex& ListMutex() {
  static std::mutex mutex;
  return mutex;
}

// Entries with their leading ".", lower case.
std::vector<std::string>& List() {
  static std::vector<std::string> list;
  return list;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void TzeFTPClientThread::SetExtensionList(const std::vector<std::string>& extensions) {
  std::vector<std::string> dotted;
  for (const auto& extension : extensions) dotted.push_back("." + Lower(extension));
  std::lock_guard lock(ListMutex());
  List() = std::move(dotted);
}

bool TzeFTPClientThread::IsTextExtension(const std::string& dotted_extension) {
  const std::string wanted = Lower(dotted_extension);
  std::lock_guard lock(ListMutex());
  return std::find(List().begin(), List().end(), wanted) != List().end();
}
