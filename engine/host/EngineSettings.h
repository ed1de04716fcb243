#pragma once
// What the engine reads of settings.xml (the interface language of `intlang` and the file-type
// list of `tune`), and how it keeps that file present without ever destroying a user's file:
// a missing file is written from the built-in default; a file that exists but cannot be read or
// parsed is left alone (the built-in values serve in memory); a file that parses but lacks a
// section the engine reads is completed, after a copy of the old file was kept beside it.
// The format itself lives in engine/settings.
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The values of settings.xml that the engine uses.
struct EngineSettings {
  std::string language;                 // intlang/lang_file_name; "" when absent
  std::vector<std::string> extensions;  // tune/tune_ext_list
};

// What EnsureSettingsFile found and did.
enum class SettingsFileStatus {
  kPresent,     // the file parses and holds every section the engine reads
  kWritten,     // the file was missing and was written from the built-in default
  kCompleted,   // sections were missing: the old file was kept as settings.xml.bak, then completed
  kUnreadable,  // the file exists but cannot be read or parsed; it was left untouched
  kFailed,      // the file could not be written or completed (folder not writable)
};

// The sections of settings.xml that the engine reads.
inline constexpr std::string_view kEngineSections[] = {"intlang", "tune"};

// Makes sure `dataFolder` (ending in "/") holds a usable settings.xml, as the header says.
// `detail` receives a line for the journal when the status is kUnreadable or kFailed.
// In service mode a written file is shared with the group quillbeck (members' desktop programs read it).
SettingsFileStatus EnsureSettingsFile(const std::string& dataFolder, std::string* detail = nullptr,
                                      bool serviceMode = false);

// Reads the engine's values from settings.xml text. False when the text does not parse as a
// `settings` document; a section that is absent leaves its values empty.
bool ParseEngineSettings(std::string_view xml, EngineSettings& settings, std::string* detail = nullptr);

// The engine's values from the data folder's settings.xml. False when the file is missing or
// cannot be read as a settings file: `settings` is left as it was and `detail` says why, naming
// the file. A file read in part (a file-type list cut short) is true, with `detail` saying so.
bool ReadEngineSettings(const std::string& dataFolder, EngineSettings& settings, std::string* detail = nullptr);

// The engine's values of the built-in default file.
EngineSettings BuiltinEngineSettings();

}  // namespace host
