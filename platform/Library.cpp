/*
 * Loads libraries that start and stop through an entry function, and finds files placed near the
 * running program. Load and the destructor work as a pair under one lock: the first handle of a
 * library runs entry(1), further ones only raise its count, and the last one destroyed runs
 * entry(0). The dlopen handle serves as the key, since dlopen returns the same one for a library
 * already loaded.
 */
#include "platform/Library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "QuilInstallLayout.h"

namespace platform {
namespace {

using EntryFunction = int (*)(int);
constexpr const char* kEntryName = "QuilCoreEntry";

// Loads and unloads are serialised, as the Windows loader lock serialises DllMain; recursive
// because an entry may itself load a library.
std::recursive_mutex& LoaderLock() {
  static std::recursive_mutex lock;
  return lock;
}

// How many Library handles of each loaded library this process holds.
std::map<void*, int>& HandleCounts() {
  static std::map<void*, int> counts;
  return counts;
}

std::string DlError(const std::string& fallback) {
  const char* text = dlerror();
  return text ? std::string(text) : fallback;
}

}  // namespace

std::unique_ptr<Library> Library::Load(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return std::unique_ptr<Library>();
  };
  std::lock_guard lock(LoaderLock());
  // Clears any message left by an earlier call, so that DlError reports this one.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail(DlError("Unable to load " + path));

  // A new library gets a count of 0 here, which is why the failure paths erase it. The reference
  // stays valid if the entry loads other libraries, as map insertions do not move elements.
  int& count = HandleCounts()[handle];
  if (count > 0) {
    ++count;  // already attached in this process
    // dlopen took another reference, so this handle still owes its own dlclose.
    return std::unique_ptr<Library>(new Library(handle, path));
  }
  auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, kEntryName));
  if (!entry) {
    // The text is taken before dlclose, which may replace the message.
    const std::string text = DlError(path + ": no entry " + kEntryName);
    HandleCounts().erase(handle);
    dlclose(handle);
    return fail(text);
  }
  if (entry(1) == 0) {
    HandleCounts().erase(handle);
    dlclose(handle);
    return fail(path + ": the library refused to start");
  }
  count = 1;
  return std::unique_ptr<Library>(new Library(handle, path));
}

Library::~Library() {
  std::lock_guard lock(LoaderLock());
  auto& counts = HandleCounts();
  auto found = counts.find(handle_);
  // With two handles, the first destroyed takes the count to 1 and only closes; the second takes
  // it to 0 and detaches, while the code is still mapped.
  if (found != counts.end() && --found->second == 0) {
    counts.erase(found);
    if (auto entry = reinterpret_cast<EntryFunction>(dlsym(handle_, kEntryName))) entry(0);
  }
  dlclose(handle_);
}

std::string ProgramFolder() {
  char buffer[4096];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  const std::string program = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
  // "/opt/bin/app" gives "/opt/bin/". For an empty program, npos + 1 wraps to 0 and the result is
  // "".
  return program.substr(0, program.rfind('/') + 1);
}

std::string EngineLibraryPath() {
  constexpr const char* kName = "libquilcore.so";
  const std::string folder = ProgramFolder();
  const std::vector<std::string> candidates = {folder + kName, folder + QUIL_ENGINE_FOLDER_FROM_PROGRAM + "/" + kName,
                                               folder + "../engine/host/" + kName,
                                               folder + "../../engine/host/" + kName};
  for (const auto& path : candidates)
    if (::access(path.c_str(), R_OK) == 0) return path;
  return candidates.front();
}

std::string ShippedFilePath(const std::string& relative, const std::string& programFolder) {
  // Without a folder, the paths below would be looked up in the working folder.
  if (programFolder.empty()) return {};
  for (const std::string& path :
       {programFolder + relative, programFolder + QUIL_FILES_FOLDER_FROM_PROGRAM + "/" + relative}) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return {};
}

}  // namespace platform
