#pragma once
// Language files ("English.lng"...): reading and writing them so that every text stays as the
// translator wrote it, and completing an older file against the built-in English file.
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace languages {

// The name of a language file's root element.
inline constexpr const char* kRootName = "forms";

// Parses a language file. Whitespace between elements is dropped; texts (a text of blanks only,
// line ends and character references included), comments and CDATA are kept as they stand.
// False, with the reason in `error`, when the bytes are not well-formed XML, the root is not "forms",
// or elements nest deeper than platform::kMaxXmlNesting levels.
bool ParseLanguageDocument(std::string_view bytes, pugi::xml_document& document, std::string* error = nullptr);

// The file's bytes: UTF-8 without byte-order mark, the declaration <?xml version="1.0"?>, then the
// document on one line, or one element per line indented by tabs when `indented`.
std::string SerializeLanguageDocument(const pugi::xml_document& document, bool indented);

// The first element named `name` below `node`, depth first in document order; empty when none.
pugi::xml_node FindElement(pugi::xml_node node, std::string_view name);

enum class UpdateStatus {
  kUnchanged,  // the file held every key already; it was not written
  kCompleted,  // missing form elements and keys were added and the file rewritten
  kFailed,     // the file could not be read, parsed or written; it is as it was
};

struct UpdateResult {
  UpdateStatus status = UpdateStatus::kUnchanged;
  std::string error;  // with kFailed: what went wrong, naming the file
};

// Completes the language file at `path` against the built-in English file: every form element and key the reference has
// and the file lacks anywhere below its root is added with the reference's text, after the file's own content. Nothing
// the file holds is changed or removed; a file that lacks nothing is not written. The new file replaces the old one
// atomically and keeps its mode. A file that is missing, not well-formed or whose root is not "forms" is never written
// (kFailed).
UpdateResult UpdateLanguageFile(const std::string& path);
// The same against another reference file's bytes; an empty reference leaves the file alone.
UpdateResult UpdateLanguageFile(const std::string& path, std::string_view reference);

}  // namespace languages
