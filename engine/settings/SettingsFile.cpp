/*
 * Reads settings.xml into a pugixml tree, hands out its sections for reading and rewrites one
 * section at a time. Load or Parse yields a SettingsDocument with a status, and Find gives a
 * Section, which is a bare node pointer into that document's tree, so the document must outlive
 * it. For writing, a SectionValues collects entries in order; WriteSettingsSection loads the file,
 * swaps the section in with ReplaceSection and saves the serialized whole.
 */
#include "engine/settings/SettingsFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "platform/AtomicFile.h"
#include "platform/LastError.h"
#include "resources/BuiltinFiles.h"

namespace settings {
namespace {

// A value made only of blanks is kept; white space between elements is not.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// A passing failure (the file being replaced by a program that does not write atomically) is tried
// again; these bound the wait to a fraction of a second.
constexpr int kReadAttempts = 4;
// Four attempts have three pauses between them, 180 ms in all, because the last failure returns
// without sleeping.
constexpr std::chrono::milliseconds kRetryPause{60};

// Depth first in document order; pugixml's own walk keeps no stack, so a file nested however deep
// (hundreds of thousands of levels) is no danger.
pugi::xml_node FindDescendant(pugi::xml_node node, std::string_view name) {
  // find_node searches below the node it is called on. Find starts at the root and so cannot
  // return the root itself, while HasElement starts at the document and can match it.
  return node.find_node([name](pugi::xml_node n) { return n.type() == pugi::node_element && name == n.name(); });
}

// Looks at direct children only, and the first of several with the same name wins. A miss gives a
// null node, which pugixml lets callers read like an empty one; that is how a missing key or list
// becomes an empty text without further checks.
pugi::xml_node ChildElement(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node child : node.children())
    if (child.type() == pugi::node_element && name == child.name()) return child;
  return {};
}

// A value may be spread over several nodes: text "ab" followed by a CDATA section "cd" reads as
// "abcd". Nested elements add nothing.
std::string ElementText(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  return text;
}

// The name of a null node is an empty string in pugixml, so a document without a root gives false
// here.
bool IsSettingsRoot(pugi::xml_node root) { return std::strcmp(root.name(), "settings") == 0; }

// Parses `xml` into `doc`; the status and reason of what it holds.
LoadStatus ParseInto(std::string_view xml, pugi::xml_document& doc, std::string& error) {
  // load_buffer parses its own copy, so the caller's text need not outlive this call. Naming UTF-8
  // turns off the detection of the encoding from the first bytes.
  const pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
  if (!result) {
    // The reason is worded without a subject because Load puts the path before it; Parse stores it
    // as it stands.
    error = std::string("is not well-formed XML (") + result.description() + ")";
    return LoadStatus::kUnreadable;
  }
  if (!doc.document_element()) {
    error = "has no root element";
    return LoadStatus::kUnreadable;
  }
  if (!IsSettingsRoot(doc.document_element())) {
    error = "is not a settings file (its root is " + std::string(doc.document_element().name()) + ")";
    return LoadStatus::kNotSettings;
  }
  return LoadStatus::kLoaded;
}

}  // namespace

bool IsSectionName(std::string_view name) {
  for (std::string_view section : kSectionNames)
    if (section == name) return true;
  return false;
}

int32_t ParseInt(std::string_view text) {
  // Blanks around the number are no part of it (a hand-edited file may hold them).
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  // from_chars accepts a minus sign but no plus, so without this step "+5" would read as 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);  // an explicit sign, as "-" is
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses a number with anything after it: "12px" stops at the p and gives 0, not
  // 12. For 2147483648, one above the largest value, ec reports the overflow.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

// --- Section ---

bool Section::Has(std::string_view key) const { return static_cast<bool>(ChildElement(pugi::xml_node(node_), key)); }

// A missing key gives an empty text and so 0, the same as a stored 0; Has tells the two apart.
int32_t Section::Int(std::string_view key) const { return ParseInt(Text(key)); }

// Any non-zero integer counts as set, but a word such as "true" parses to 0 and reads as false.
bool Section::Flag(std::string_view key) const { return Int(key) != 0; }

std::string Section::Text(std::string_view key) const { return ElementText(ChildElement(pugi::xml_node(node_), key)); }

std::vector<int32_t> Section::Columns(std::string_view list, std::string_view prefix) const {
  const pugi::xml_node container = ChildElement(pugi::xml_node(node_), list);
  std::vector<int32_t> widths;
  int index = 0;
  for (pugi::xml_node entry : container.children()) {
    if (entry.type() != pugi::node_element) continue;
    const std::string key = std::string(prefix) + std::to_string(index++);
    // The elements only set how many widths there are; each value is looked up by its numbered
    // name. With prefix "c", a list holding c0 = 50 and c2 = 70 gives 50 and 0, since c1 is
    // missing.
    widths.push_back(ParseInt(ElementText(ChildElement(container, key))));
  }
  return widths;
}

WindowGeometry Section::Geometry(std::string_view prefix) const {
  const std::string p(prefix);
  return {Int(p + "top"), Int(p + "left"), Int(p + "height"), Int(p + "width")};
}

// --- SectionValues ---

SectionValues& SectionValues::Int(std::string key, int32_t value) {
  return Text(std::move(key), std::to_string(value));
}

SectionValues& SectionValues::Flag(std::string key, bool value) { return Text(std::move(key), value ? "1" : "0"); }

// Entries are appended without a check for duplicates. A key added twice is written twice, and a
// Section then reads the first one.
SectionValues& SectionValues::Text(std::string key, std::string value) {
  Entry entry;
  entry.key = std::move(key);
  entry.text = std::move(value);
  entries_.push_back(std::move(entry));
  return *this;
}

SectionValues& SectionValues::Columns(std::string list, std::string prefix, const std::vector<int32_t>& widths) {
  Entry entry;
  entry.key = std::move(list);
  // Makes ReplaceSection write the columns instead of the text, so an empty list still becomes an
  // empty container. Widths 120 and 80 with prefix "c" are stored as c0 and c1, the names that
  // Section::Columns looks up.
  entry.isList = true;
  for (size_t i = 0; i < widths.size(); ++i)
    entry.columns.emplace_back(prefix + std::to_string(i), std::to_string(widths[i]));
  entries_.push_back(std::move(entry));
  return *this;
}

SectionValues& SectionValues::Geometry(const std::string& prefix, const WindowGeometry& g) {
  return Int(prefix + "top", g.top)
      .Int(prefix + "left", g.left)
      .Int(prefix + "height", g.height)
      .Int(prefix + "width", g.width);
}

SectionValues& SectionValues::Cdata(std::string key, std::string text) {
  Entry entry;
  entry.key = std::move(key);
  entry.text = std::move(text);
  entry.cdata = true;
  entries_.push_back(std::move(entry));
  return *this;
}

// The copy keeps the section's name, and ReplaceSection removes the old section whole. Writing the
// copy therefore also takes the filtered-out keys out of the file.
SectionValues SectionValues::Only(const std::function<bool(std::string_view key)>& keep) const {
  SectionValues kept(name_);
  for (const Entry& entry : entries_)
    if (keep(entry.key)) kept.entries_.push_back(entry);
  return kept;
}

// --- SettingsDocument ---

SettingsDocument::SettingsDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
// Defined here because the header only declares pugi::xml_document, and unique_ptr needs the
// complete type to delete it.
SettingsDocument::~SettingsDocument() = default;
// The tree stays at its place on the heap, so a Section found earlier remains valid and now
// depends on the new owner. The moved-from document has no tree and may only be assigned to or
// destroyed.
SettingsDocument::SettingsDocument(SettingsDocument&&) noexcept = default;
SettingsDocument& SettingsDocument::operator=(SettingsDocument&&) noexcept = default;

SettingsDocument SettingsDocument::Parse(std::string_view xml) {
  SettingsDocument document;
  document.status_ = ParseInto(xml, *document.doc_, document.error_);
  return document;
}

SettingsDocument SettingsDocument::Builtin() { return Parse(quil_builtin::Find(quil_builtin::kDefaultSettings)); }

SettingsDocument SettingsDocument::Load(const std::string& path) {
  // A file the start is still putting in place reads as the built-in file it will be.
  const std::string_view beingWritten = quil_builtin::ContentBeingWritten(path);
  SettingsDocument document;
  for (int attempt = 1;; ++attempt) {
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link whose target is gone is not taken for a
    // missing file. Errors other than these two go on to the read. The distinction matters because
    // WriteSettingsSection creates a new file for kMissing but refuses kUnreadable.
    if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
      if (!beingWritten.empty()) return Parse(beingWritten);
      document.doc_->reset();
      document.status_ = LoadStatus::kMissing;
      // An earlier attempt may have stored an error before the file disappeared.
      document.error_.clear();
      return document;
    }
    std::string error;
    const std::optional<std::string> text = platform::ReadWholeFile(path, &error);
    if (text) {
      document.status_ = ParseInto(*text, *document.doc_, error);
      // Only an unreadable result is tried again; a well-formed file with another root is a final
      // answer at the first reading.
      if (document.status_ != LoadStatus::kUnreadable) {
        document.error_ = document.status_ == LoadStatus::kLoaded ? std::string() : path + " " + error;
        return document;
      }
      error = path + " " + error;
    }
    // pugixml keeps the part it parsed before a fault, and without the reset Find could serve
    // values from that part.
    document.doc_->reset();
    document.status_ = LoadStatus::kUnreadable;
    document.error_ = error;
    if (attempt == kReadAttempts) return document;
    std::this_thread::sleep_for(kRetryPause);
  }
}

SettingsDocument SettingsDocument::LoadOrBuiltin(const std::string& path) {
  SettingsDocument document = Load(path);
  if (document.status_ != LoadStatus::kUnreadable) return document;
  SettingsDocument builtin = Builtin();
  // Only the tree is exchanged; status and error still describe the file on disk. Missing files
  // and files with another root were returned above and get no defaults.
  document.doc_ = std::move(builtin.doc_);
  return document;
}

Section SettingsDocument::Find(std::string_view name) const {
  const pugi::xml_node root = doc_->document_element();
  if (!IsSettingsRoot(root)) return {};
  // A miss passes a null pointer on, giving a Section that tests false and reads as zeros and
  // empty texts.
  return Section(FindDescendant(root, name).internal_object());
}

bool SettingsDocument::HasElement(std::string_view name) const {
  return static_cast<bool>(FindDescendant(*doc_, name));
}

void SettingsDocument::ReplaceSection(const SectionValues& values) {
  pugi::xml_node root = doc_->document_element();
  if (!root) {
    pugi::xml_node declaration = doc_->append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    root = doc_->append_child("settings");
  }
  if (!IsSectionName(values.name())) return;
  // Only the root's children are sections: an element of that name inside another section is a
  // value of that section and stays.
  while (pugi::xml_node old = ChildElement(root, values.name())) root.remove_child(old);
  // From here on, a Section obtained earlier for this name points to a removed node and must be
  // looked up again.
  pugi::xml_node section = root.append_child(values.name().c_str());
  for (const SectionValues::Entry& entry : values.entries_) {
    pugi::xml_node element = section.append_child(entry.key.c_str());
    if (entry.isList) {
      for (const auto& [key, text] : entry.columns) element.append_child(key.c_str()).text().set(text.c_str());
    } else if (entry.cdata) {
      element.append_child(pugi::node_cdata).set_value(entry.text.c_str());
    } else {
      // Markup characters in a text node are escaped when the tree is printed, so a value such as
      // "A & B" reads back unchanged.
      element.append_child(pugi::node_pcdata).set_value(entry.text.c_str());
    }
  }
  // A document that began as kMissing now has content and counts as loaded.
  status_ = LoadStatus::kLoaded;
}

bool SettingsDocument::AddMissingSections(const SettingsDocument& from, const std::vector<std::string_view>& names) {
  pugi::xml_node root = doc_->document_element();
  const pugi::xml_node source = from.doc_->document_element();
  bool added = false;
  for (std::string_view name : names) {
    // Both tests look at root children only. A name listed twice is copied once, as the second
    // pass finds the copy made by the first.
    if (ChildElement(root, name) || !ChildElement(source, name)) continue;
    // Copies the whole subtree, so the added section does not depend on the source document
    // afterwards.
    root.append_copy(ChildElement(source, name));
    added = true;
  }
  return added;
}

std::string SettingsDocument::Serialize() const {
  std::ostringstream out;
  // Written by hand to get the CR LF after it. Only the root element is printed below, so a
  // declaration node in the tree is not written a second time.
  out << "<?xml version=\"1.0\"?>\r\n";
  doc_->document_element().print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// --- Writing ---

WriteStatus WriteSettingsSection(const std::string& path, const SectionValues& values, bool serviceMode,
                                 std::string* error) {
  // Loaded afresh for every write, so that sections saved by another program since this one last
  // read the file are carried over.
  SettingsDocument document = SettingsDocument::Load(path);
  if (document.status() != LoadStatus::kLoaded && document.status() != LoadStatus::kMissing) {
    // Replacing it would lose whatever the user had in it; it stays until it can be read.
    if (error) *error = document.error() + "; the file is left as it is and the settings were not saved";
    return WriteStatus::kRefused;
  }
  document.ReplaceSection(values);
  std::string reason;
  if (!platform::WriteSecretFileAtomic(path, document.Serialize(), serviceMode, &reason)) {
    if (error) *error = "Unable to save " + path + ": " + reason;
    return WriteStatus::kFailed;
  }
  return WriteStatus::kWritten;
}

RestoreStatus RestoreDefaultSettings(const std::string& dataFolder, bool serviceMode, std::string* error) {
  switch (quil_builtin::WriteToFolderIfMissing(quil_builtin::kDefaultSettings, dataFolder, serviceMode)) {
    case quil_builtin::WriteResult::kWritten: return RestoreStatus::kWritten;
    case quil_builtin::WriteResult::kAlreadyThere: return RestoreStatus::kAlreadyThere;
    default: break;
  }
  // The folder name must end in a slash, as the file name is appended directly.
  if (error) *error = "Unable to write " + dataFolder + kSettingsFileName + ": " + platform::LastErrorText();
  return RestoreStatus::kFailed;
}

}  // namespace settings
