/*
 * Turns settings.xml, or the built-in document, into the engine's language and extension values,
 * and creates or completes the file on disk. The three readers differ only in where their document
 * comes from: text, the data folder or the built-in default. They all pass it to ReadValues, so
 * the same fields are extracted each time. EnsureSettingsFile hands back no values, only a status,
 * so a caller reads them separately.
 */
#include "engine/host/EngineSettings.h"

#include "engine/settings/ListViewDump.h"
#include "engine/settings/SettingsFile.h"
#include "platform/AtomicFile.h"

namespace host {
namespace {

using settings::LoadStatus;
using settings::SettingsDocument;

// The name is fixed, so a later completion replaces the copy kept by an earlier one.
constexpr const char* kBackupName = "settings.xml.bak";

// The engine's values of a loaded document.
void ReadValues(const SettingsDocument& document, EngineSettings& values, std::string* detail) {
  values.language = document.Find("intlang").Text("lang_file_name");
  bool complete = true;
  // The stored text is undone in layers: hex digits to bytes, bytes to a list-view dump, dump to
  // its captions. A dump that ends early clears `complete` but still yields the captions read
  // before the end.
  values.extensions = settings::Captions(
      settings::DecodeListViewDump(settings::DecodeHexText(document.Find("tune").Text("tune_ext_list")), &complete));
  if (!complete && detail) *detail = "the file-type list in tune_ext_list ends early; the types read so far are used";
}

}  // namespace

bool ParseEngineSettings(std::string_view xml, EngineSettings& values, std::string* detail) {
  const SettingsDocument document = SettingsDocument::Parse(xml);
  if (document.status() != LoadStatus::kLoaded) {
    if (detail) *detail = document.error();
    return false;
  }
  ReadValues(document, values, detail);
  return true;
}

SettingsFileStatus EnsureSettingsFile(const std::string& dataFolder, std::string* detail, bool serviceMode) {
  const std::string path = dataFolder + settings::kSettingsFileName;
  SettingsDocument document = SettingsDocument::Load(path);
  if (document.status() == LoadStatus::kMissing) {
    std::string error;
    switch (settings::RestoreDefaultSettings(dataFolder, serviceMode, &error)) {
      case settings::RestoreStatus::kWritten: return SettingsFileStatus::kWritten;
      case settings::RestoreStatus::kAlreadyThere: return SettingsFileStatus::kPresent;  // made meanwhile
      case settings::RestoreStatus::kFailed: break;
    }
    if (detail) *detail = error;
    return SettingsFileStatus::kFailed;
  }
  if (document.status() != LoadStatus::kLoaded) {
    if (detail) *detail = document.error() + "; it is left as it is";
    return SettingsFileStatus::kUnreadable;
  }

  const std::vector<std::string_view> sections(std::begin(kEngineSections), std::end(kEngineSections));
  // Taken from disk rather than from `document`, so the backup keeps the user's own bytes and not
  // a re-serialized form.
  const std::optional<std::string> old = platform::ReadWholeFile(path);
  if (!document.AddMissingSections(SettingsDocument::Builtin(), sections)) return SettingsFileStatus::kPresent;
  std::string error;
  // The order matters: || stops at the first failure, so settings.xml is replaced only once its
  // old content was read and the backup written.
  if (!old || !platform::WriteSecretFileAtomic(dataFolder + kBackupName, *old, serviceMode, &error) ||
      !platform::WriteSecretFileAtomic(path, document.Serialize(), serviceMode, &error)) {
    if (detail) *detail = "Unable to complete " + path + ": " + error;
    return SettingsFileStatus::kFailed;
  }
  return SettingsFileStatus::kCompleted;
}

bool ReadEngineSettings(const std::string& dataFolder, EngineSettings& values, std::string* detail) {
  const std::string path = dataFolder + settings::kSettingsFileName;
  const SettingsDocument document = SettingsDocument::Load(path);
  if (document.status() != LoadStatus::kLoaded) {
    if (detail)
      *detail = document.status() == LoadStatus::kMissing ? path + " does not exist" : document.error();
    return false;
  }
  // Collected locally so that the path can be put before it; a note alone does not make the read
  // fail.
  std::string note;
  ReadValues(document, values, &note);
  if (!note.empty() && detail) *detail = path + ": " + note;
  return true;
}

EngineSettings BuiltinEngineSettings() {
  EngineSettings values;
  ReadValues(SettingsDocument::Builtin(), values, nullptr);
  return values;
}

}  // namespace host
