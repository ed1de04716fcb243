#pragma once
// settings.xml, the program options and remembered window sizes that the engine and the desktop
// program share: loading it (with retries, never mistaking a passing failure for a damaged file),
// finding a section and reading its values, and rewriting one section at a time atomically.
//
// Layout: the declaration <?xml version="1.0"?>, CR LF, the root `settings` holding one element per
// section without whitespace between elements. Each value element holds its text (integers in
// decimal, flags "1"/"0", texts exactly as given); a column list is a container holding one element
// per column named by a prefix and the column index; the file-type list is one CDATA section.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

namespace settings {

inline constexpr const char* kSettingsFileName = "settings.xml";

// The sections, in the order the reader and the writer compare names (exactly, case-sensitive).
inline constexpr std::array<std::string_view, 10> kSectionNames = {
    "main",     "intlang",     "reverselog",  "tune", "addedit", "ftp_explorer", "ftp_explorer_select",
    "terminal", "file_editor", "importexport"};
bool IsSectionName(std::string_view name);

// The integer of a value text: decimal, an optional sign, a signed 32-bit value, blanks around it
// ignored. Anything else (empty, letters after the digits, a fraction, out of range) is 0.
int32_t ParseInt(std::string_view text);

// A window's position and outer size as stored (prefix + "top", "left", "height", "width").
struct WindowGeometry {
  int32_t top = 0, left = 0, height = 0, width = 0;
};

// One section of a loaded document; reads its values. An empty Section reads nothing.
class Section {
 public:
  Section() = default;
  explicit operator bool() const { return node_ != nullptr; }

  bool Has(std::string_view key) const;
  // The key's integer (ParseInt); 0 when the key is missing.
  int32_t Int(std::string_view key) const;
  // The key's integer is not 0; false when the key is missing.
  bool Flag(std::string_view key) const;
  // The key's text exactly as stored (text and CDATA joined); empty when the key is missing.
  std::string Text(std::string_view key) const;
  // The widths of column list `list`: one per element inside it, by position, each the integer of
  // prefix + index ("main_lv_column0", ...). Empty when the list is missing.
  std::vector<int32_t> Columns(std::string_view list, std::string_view prefix) const;
  bool HasColumns(std::string_view list) const { return Has(list); }
  // prefix + "top", "left", "height", "width".
  WindowGeometry Geometry(std::string_view prefix) const;

 private:
  friend class SettingsDocument;
  explicit Section(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

// The values of one section in write order, for WriteSettingsSection.
class SectionValues {
 public:
  explicit SectionValues(std::string name) : name_(std::move(name)) {}
  SectionValues& Int(std::string key, int32_t value);
  SectionValues& Flag(std::string key, bool value);
  SectionValues& Text(std::string key, std::string value);
  SectionValues& Columns(std::string list, std::string prefix, const std::vector<int32_t>& widths);
  SectionValues& Geometry(const std::string& prefix, const WindowGeometry& geometry);
  // One CDATA section holding `text` (the file-type list's hex text).
  SectionValues& Cdata(std::string key, std::string text);
  // A copy holding only the entries whose key (a column list's name) `keep` accepts, in order.
  SectionValues Only(const std::function<bool(std::string_view key)>& keep) const;

  const std::string& name() const { return name_; }

 private:
  friend class SettingsDocument;
  struct Entry {
    std::string key;
    std::string text;
    bool cdata = false;
    std::vector<std::pair<std::string, std::string>> columns;  // a column list's entries
    bool isList = false;
  };
  std::string name_;
  std::vector<Entry> entries_;
};

enum class LoadStatus {
  kLoaded,       // a `settings` document (a root without sections reads nothing)
  kMissing,      // no file: nothing to read
  kNotSettings,  // well-formed, but the root is not `settings`: nothing to read
  kUnreadable,   // the file exists but could not be read or is not XML
};

// A parsed settings.xml. Only white space between elements is dropped: values keep every blank.
class SettingsDocument {
 public:
  SettingsDocument();
  ~SettingsDocument();
  SettingsDocument(SettingsDocument&&) noexcept;
  SettingsDocument& operator=(SettingsDocument&&) noexcept;

  // Reads and parses `path`. A read or parse failure is tried again a few times within a fraction
  // of a second (another program may be replacing the file) before the file counts as unreadable.
  // A missing file that the start is still writing from the built-in one (quil_builtin::
  // BackgroundGroupWrite) reads as that built-in file.
  static SettingsDocument Load(const std::string& path);
  // As Load, but an unreadable file is served by the built-in default file in memory (the status
  // still says kUnreadable, so the caller can tell the user). The file itself is never touched.
  static SettingsDocument LoadOrBuiltin(const std::string& path);
  static SettingsDocument Parse(std::string_view xml);
  // The built-in default file.
  static SettingsDocument Builtin();

  LoadStatus status() const { return status_; }
  // Why the file is unreadable or not ours, as a sentence naming the file.
  const std::string& error() const { return error_; }

  // The first element named `name` below a `settings` root, depth first in document order; empty
  // when there is none or the document is not a settings document.
  Section Find(std::string_view name) const;
  // True when an element of that name stands anywhere in the document.
  bool HasElement(std::string_view name) const;

  // Replaces section `values.name()`: every root child of that name is removed and the new section
  // is appended as the root's last child. A name that is none of the ten sections changes nothing.
  void ReplaceSection(const SectionValues& values);
  // Appends a copy of each of `names` that this document lacks and `from` has; true when any was added.
  bool AddMissingSections(const SettingsDocument& from, const std::vector<std::string_view>& names);
  // The file's bytes: the declaration, CR LF, the root without whitespace between elements.
  std::string Serialize() const;

 private:
  std::unique_ptr<pugi::xml_document> doc_;
  LoadStatus status_ = LoadStatus::kMissing;
  std::string error_;
};

enum class WriteStatus {
  kWritten,  // the file now holds the section
  kRefused,  // the file exists but could not be read or is not a settings file: left untouched
  kFailed,   // the new file could not be saved (the old one is untouched)
};

// Rewrites section `values.name()` of the file at `path`, keeping every other section as it was.
// A missing file is created holding only this section. Saved atomically (temp file, sync, rename),
// 0600, or 0660 with the group quillbeck in service mode. `error` receives the reason when the
// status is not kWritten, naming the file.
WriteStatus WriteSettingsSection(const std::string& path, const SectionValues& values, bool serviceMode,
                                 std::string* error = nullptr);

enum class RestoreStatus { kWritten, kAlreadyThere, kFailed };
// Writes the built-in default file as `dataFolder` + "settings.xml" only where no file of that
// name exists (a user's file, readable or not, is never replaced).
RestoreStatus RestoreDefaultSettings(const std::string& dataFolder, bool serviceMode, std::string* error = nullptr);

}  // namespace settings
