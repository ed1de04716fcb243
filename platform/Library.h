#pragma once
// Loading and unloading a library that starts and stops itself (the Windows LoadLibrary /
// FreeLibrary with DllMain). Such a library exports one function,
//   extern "C" int QuilCoreEntry(int attach);
// called with 1 after the library is loaded (nonzero: started; 0: the load is refused) and with
// 0 before it is unloaded. The host never calls anything else in it.
#include <memory>
#include <string>

namespace platform {

// A loaded library whose entry has attached; destroying the last handle of that library in
// the process calls the entry with detach and then dlclose()s it.
class Library {
 public:
  // dlopen()s `path` (a bare file name is looked up as dlopen does), finds QuilCoreEntry and
  // calls it with attach, unless this process already holds the library through another
  // handle (the entry runs once per process, as on Windows). When the entry refuses, the library
  // is closed again at once, without a detach call: a refused attach must leave nothing
  // behind. nullptr and the reason (dlerror text, or the refusal) in `error` on failure.
  static std::unique_ptr<Library> Load(const std::string& path, std::string* error = nullptr);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& Path() const { return path_; }

 private:
  Library(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

// The folder of the running program, with its trailing "/" ("" when /proc/self/exe cannot be read).
std::string ProgramFolder();

// The engine library "libquilcore.so" by absolute path, for every host (never the working folder or
// LD_LIBRARY_PATH): beside the running program, in the installed engine folder (lib/quillbeck beside
// the program's bin), else in the build tree's engine/host folder (the program in launcher/ or
// desktop/main/). The first candidate when none exists.
std::string EngineLibraryPath();

// A file shipped with the programs (a help page, the service unit), named relative to the shipped files'
// folder: beside the running program in a build, else in share/quillbeck beside the installed program's
// bin. "" when neither holds it. `programFolder` as ProgramFolder() gives it.
std::string ShippedFilePath(const std::string& relative, const std::string& programFolder = ProgramFolder());

}  // namespace platform
