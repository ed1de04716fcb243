#pragma once
// Writing the files built into the program (language files, default settings) into a folder.
#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quil_builtin.h"

namespace quil_builtin {

// The built-in language files, in the order the start-up restores them.
inline constexpr std::array<std::string_view, 6> kLanguageFiles = {"English.lng", "French.lng",  "Spanish.lng",
                                                                   "Korean.lng",  "Deutsch.lng", "Italian.lng"};
// The terminal's key map; only the desktop program writes it.
inline constexpr std::string_view kKeyMap = "xterm.kbd";
// What the desktop program's start-up writes into the data folder when missing, in this order:
// the language files, then the key map.
inline constexpr std::array<std::string_view, 7> kDesktopStartupFiles = {kLanguageFiles[0],
                                                                         kLanguageFiles[1],
                                                                         kLanguageFiles[2],
                                                                         kLanguageFiles[3],
                                                                         kLanguageFiles[4],
                                                                         kLanguageFiles[5],
                                                                         kKeyMap};
// The default settings file, written as the data folder's settings.xml.
inline constexpr std::string_view kDefaultSettings = "settings.xml";
// The main window's message table (texts per language); it stays in memory, never in a folder.
inline constexpr std::string_view kMessageTable = "strings.xml";

enum class WriteResult {
  kWritten,       // the file now holds the built-in bytes
  kAlreadyThere,  // WriteToFolderIfMissing found a file of that name and left it alone
  kNotBuiltIn,    // no built-in file has that name; nothing was written
  kFailed,        // the folder is missing or not writable; errno tells why
};

// Writes the built-in file `name` as folder/name, replacing a file of that name. The bytes go to a
// temporary file in the same folder that is synced and then renamed, so a reader never sees half a
// file. settings.xml is made readable by its owner only (it will hold mail passwords); with
// serviceMode (the service's data folder, which the desktop programs of the group "quillbeck" share)
// 0660 and that group when it exists.
WriteResult WriteToFolder(std::string_view name, const std::filesystem::path& folder, bool serviceMode = false);

// As WriteToFolder, but only when folder/name does not exist: a file that is there, whatever it
// holds, is never replaced (users and translators edit these files).
WriteResult WriteToFolderIfMissing(std::string_view name, const std::filesystem::path& folder,
                                   bool serviceMode = false);

// What became of one file of a group, and errno when it failed.
struct WriteOutcome {
  WriteResult result = WriteResult::kFailed;
  int error = 0;
};
using WriteResults = std::vector<WriteOutcome>;

// As WriteToFolderIfMissing for each of `names` (one outcome each, in their order), with the
// waits for the disk shared: every missing file is written first (with no name where the file
// system allows it), all are synced side by side, then each is linked in place. Beside another
// program writing gigabytes to the same disk each sync waits long, so a start that writes the
// built-in files one by one (two syncs each) waited many times as long.
WriteResults WriteToFolderIfMissing(std::span<const std::string_view> names, const std::filesystem::path& folder,
                                    bool serviceMode = false);

// Writes the missing files of `names` into `folder` as the group WriteToFolderIfMissing does, on
// a thread of its own, so that a start need not wait for the disk: beside another program's
// unsynced data the group's sync alone waits seconds. From the constructor's return until the
// group has ended (`done`, called on that thread with the outcomes, has returned), every file it
// writes is marked for ContentBeingWritten. The destructor waits for the group.
class BackgroundGroupWrite {
 public:
  using Done = std::function<void(std::span<const std::string_view> names, const WriteResults& results)>;
  BackgroundGroupWrite(std::span<const std::string_view> names, const std::filesystem::path& folder, bool serviceMode,
                       Done done = {});
  ~BackgroundGroupWrite();
  BackgroundGroupWrite(const BackgroundGroupWrite&) = delete;
  BackgroundGroupWrite& operator=(const BackgroundGroupWrite&) = delete;

 private:
  std::vector<std::string> names_;  // the built-in files that were missing
  std::vector<std::filesystem::path> marked_;
  std::jthread thread_;
};

// The built-in bytes of the file at `path` while a BackgroundGroupWrite is putting it in place,
// whether or not it is linked yet; empty otherwise. A reader that finds such a file missing reads
// these bytes instead: they are the whole file it will find. Ask before looking at the file: a
// file marked then is, when looked at, either in place whole or not yet there.
std::string_view ContentBeingWritten(const std::filesystem::path& path);

}  // namespace quil_builtin
