#include "desktop/languages/LanguageFile.h"

#include <cstring>
#include <sstream>
#include <unordered_map>

#include "platform/AtomicFile.h"
#include "platform/XmlDepth.h"
#include "quil_builtin.h"

namespace languages {
namespace {

// Line ends inside texts stay as written (no end-of-line normalisation); a text of blanks only is
// kept when it is its element's only child, so only the layout between elements is dropped.
constexpr unsigned kParseOptions =
    (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single | pugi::parse_comments;

bool IsElement(pugi::xml_node node) { return node.type() == pugi::node_element; }

// Every element below `root` by name, the first in document order for each name.
class ElementIndex {
 public:
  explicit ElementIndex(pugi::xml_node root) { Add(root); }

  pugi::xml_node Find(const char* name) const {
    const auto found = first_.find(name);
    return found == first_.end() ? pugi::xml_node() : found->second;
  }
  // An element appended after everything indexed so far: it is the first of its name only when
  // no element of that name was there before.
  void Appended(pugi::xml_node element) { first_.try_emplace(element.name(), element); }

 private:
  // Every element below `root` in document order, walked without recursion: a file nested
  // however deep takes no stack.
  void Add(pugi::xml_node root) {
    pugi::xml_node node = root.first_child();
    while (node) {
      if (IsElement(node)) first_.try_emplace(node.name(), node);
      if (pugi::xml_node child = node.first_child()) {
        node = child;
        continue;
      }
      while (node != root && !node.next_sibling()) node = node.parent();
      if (node == root) break;
      node = node.next_sibling();
    }
  }
  std::unordered_map<std::string, pugi::xml_node> first_;
};

UpdateResult Failed(const std::string& path, const std::string& why) {
  return {UpdateStatus::kFailed, "Unable to complete the language file " + path + ": " + why};
}

}  // namespace

bool ParseLanguageDocument(std::string_view bytes, pugi::xml_document& document, std::string* error) {
  const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size(), kParseOptions);
  std::string why;
  if (!result)
    why = std::string(result.description()) + " at byte " + std::to_string(result.offset);
  else if (std::strcmp(document.document_element().name(), kRootName) != 0)
    why = std::string("its root element is \"") + document.document_element().name() + "\", not \"" + kRootName + "\"";
  else if (platform::NestsDeeperThan<pugi::xml_node>(
               document))  // no language file does; an indented save would balloon
    why = "its elements nest deeper than " + std::to_string(platform::kMaxXmlNesting) + " levels";
  if (why.empty()) return true;
  document.reset();
  if (error) *error = why;
  return false;
}

std::string SerializeLanguageDocument(const pugi::xml_document& document, bool indented) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\"?>\n";
  document.save(out, "\t", (indented ? pugi::format_indent : pugi::format_raw) | pugi::format_no_declaration,
                pugi::encoding_utf8);
  std::string bytes = std::move(out).str();
  if (bytes.back() != '\n') bytes += '\n';
  return bytes;
}

pugi::xml_node FindElement(pugi::xml_node node, std::string_view name) {
  // pugixml's walk keeps no stack: a file nested however deep is no danger.
  return node.find_node([name](pugi::xml_node n) { return IsElement(n) && name == n.name(); });
}

UpdateResult UpdateLanguageFile(const std::string& path) {
  return UpdateLanguageFile(path, quil_builtin::Find("English.lng"));
}

UpdateResult UpdateLanguageFile(const std::string& path, std::string_view referenceBytes) {
  if (referenceBytes.empty()) return {};
  std::string error;
  const std::optional<std::string> bytes = platform::ReadWholeFile(path, &error);
  if (!bytes) return Failed(path, error);
  pugi::xml_document target;
  if (!ParseLanguageDocument(*bytes, target, &error)) return Failed(path, error);
  pugi::xml_document reference;
  if (!ParseLanguageDocument(referenceBytes, reference, &error)) return {};

  pugi::xml_node targetRoot = target.document_element();
  ElementIndex present(targetRoot);
  bool changed = false;
  for (pugi::xml_node form : reference.document_element().children()) {
    if (!IsElement(form)) continue;
    pugi::xml_node targetForm = present.Find(form.name());
    if (!targetForm) {
      targetForm = targetRoot.append_child(form.name());
      present.Appended(targetForm);
      changed = true;
    }
    for (pugi::xml_node key : form.children()) {
      // A key counts as present wherever it stands below the root.
      if (!IsElement(key) || present.Find(key.name())) continue;
      pugi::xml_node added = targetForm.append_child(key.name());
      const char* text = key.child_value();
      if (*text) added.append_child(pugi::node_pcdata).set_value(text);
      present.Appended(added);
      changed = true;
    }
  }
  if (!changed) return {};
  if (!platform::WriteFileAtomic(path, SerializeLanguageDocument(target, false), &error)) return Failed(path, error);
  return {UpdateStatus::kCompleted, {}};
}

}  // namespace languages
