#include "engine/host/EngineSettings.h"

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include <pugixml.hpp>

#include "platform/AtomicFile.h"
#include "platform/LastError.h"
#include "resources/BuiltinFiles.h"

namespace host {
namespace {

constexpr const char* kSettingsName = "settings.xml";
constexpr const char* kBackupName = "settings.xml.bak";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Little-endian reader over a byte blob that refuses to read past the end.
class BlobReader {
 public:
  explicit BlobReader(const std::vector<uint8_t>& blob) : blob_(blob) {}
  bool Skip(size_t count) {
    if (blob_.size() - pos_ < count) return false;
    pos_ += count;
    return true;
  }
  bool ReadU16(uint32_t& value) {
    if (blob_.size() - pos_ < 2) return false;
    value = blob_[pos_] | (blob_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool ReadBytes(size_t count, std::string& text) {
    if (blob_.size() - pos_ < count) return false;
    text.assign(reinterpret_cast<const char*>(blob_.data() + pos_), count);
    pos_ += count;
    return true;
  }

 private:
  const std::vector<uint8_t>& blob_;
  size_t pos_ = 0;
};

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration;

bool ParseSettingsDocument(std::string_view xml, pugi::xml_document& doc, std::string* detail) {
  const pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) {
    if (detail) *detail = std::string("not well-formed XML (") + result.description() + ")";
    return false;
  }
  if (std::string_view(doc.document_element().name()) != "settings") {
    if (detail) *detail = "the root element is not settings";
    return false;
  }
  return true;
}

std::string BuiltinSettingsText() { return std::string(quil_builtin::Find(quil_builtin::kDefaultSettings)); }

// The file as the desktop program writes it: the declaration, CR LF, the root without whitespace.
std::string SerializeSettings(const pugi::xml_document& doc) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\"?>\r\n";
  doc.document_element().print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

std::vector<uint8_t> DecodeHexText(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::vector<std::string> DecodeFileTypeList(const std::vector<uint8_t>& blob, bool* complete) {
  std::vector<std::string> types;
  if (complete) *complete = false;
  if (blob.empty()) {
    if (complete) *complete = true;
    return types;
  }
  BlobReader reader(blob);
  uint32_t items = 0;
  if (!reader.Skip(3) || !reader.ReadU16(items)) return types;
  for (uint32_t item = 0; item < items; ++item) {
    uint32_t subItems = 0, length = 0;
    std::string caption;
    if (!reader.ReadU16(subItems) || !reader.Skip(4) || !reader.ReadU16(length) ||
        !reader.ReadBytes(length, caption))
      return types;
    types.push_back(caption.substr(0, caption.find('\0')));
    for (uint32_t sub = 0; sub < subItems; ++sub) {
      uint32_t size = 0;
      if (!reader.ReadU16(size) || !reader.Skip(size)) return types;
    }
  }
  if (complete) *complete = true;
  return types;
}

bool ParseEngineSettings(std::string_view xml, EngineSettings& settings, std::string* detail) {
  pugi::xml_document doc;
  if (!ParseSettingsDocument(xml, doc, detail)) return false;
  const pugi::xml_node root = doc.document_element();
  settings.language = root.child("intlang").child("lang_file_name").child_value();
  bool complete = true;
  settings.extensions =
      DecodeFileTypeList(DecodeHexText(root.child("tune").child("tune_ext_list").child_value()), &complete);
  if (!complete && detail) *detail = "the file-type list in tune_ext_list ends early; the types read so far are used";
  return true;
}

SettingsFileStatus EnsureSettingsFile(const std::string& dataFolder, std::string* detail, bool serviceMode) {
  const std::string path = dataFolder + kSettingsName;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
    const auto written = quil_builtin::WriteToFolder(quil_builtin::kDefaultSettings, dataFolder, serviceMode);
    if (written == quil_builtin::WriteResult::kWritten) return SettingsFileStatus::kWritten;
    if (detail) *detail = "Unable to write " + path + ": " + platform::LastErrorText();
    return SettingsFileStatus::kFailed;
  }

  std::string error;
  const auto text = platform::ReadWholeFile(path, &error);
  if (!text) {
    if (detail) *detail = "Unable to read " + path + " (" + error + "); it is left as it is and the built-in settings are used";
    return SettingsFileStatus::kUnreadable;
  }
  pugi::xml_document doc;
  if (!ParseSettingsDocument(*text, doc, &error)) {
    if (detail) *detail = "Unable to read " + path + ": " + error + "; it is left as it is and the built-in settings are used";
    return SettingsFileStatus::kUnreadable;
  }

  pugi::xml_document builtin;
  ParseSettingsDocument(BuiltinSettingsText(), builtin, nullptr);
  pugi::xml_node root = doc.document_element();
  bool lacking = false;
  for (std::string_view section : kEngineSections) {
    const std::string name(section);
    if (root.child(name.c_str())) continue;
    root.append_copy(builtin.document_element().child(name.c_str()));
    lacking = true;
  }
  if (!lacking) return SettingsFileStatus::kPresent;

  if (!platform::WriteFileAtomic(dataFolder + kBackupName, *text, &error, 0600) ||
      !platform::WriteFileAtomic(path, SerializeSettings(doc), &error, 0600)) {
    if (detail) *detail = "Unable to complete " + path + ": " + error;
    return SettingsFileStatus::kFailed;
  }
  return SettingsFileStatus::kCompleted;
}

bool ReadEngineSettings(const std::string& dataFolder, EngineSettings& settings, std::string* detail) {
  const std::string path = dataFolder + kSettingsName;
  std::string error;
  const auto text = platform::ReadWholeFile(path, &error);
  if (text && ParseEngineSettings(*text, settings, &error)) {
    if (!error.empty() && detail) *detail = path + ": " + error;
    return true;
  }
  if (detail) *detail = "Unable to read " + path + " (" + error + "); the built-in settings are used";
  settings = {};
  ParseEngineSettings(BuiltinSettingsText(), settings, nullptr);
  return false;
}

}  // namespace host
