#pragma once
// Writing servers.xml and profile export files, which hold passwords in plain text.
#include <pugixml.hpp>
#include <string>

namespace profiles {

// Writes the document to path as UTF-8 without byte-order mark, with the declaration
// <?xml version="1.0"?>, atomically (temp file, sync, rename). The file is readable by its owner
// only (0600); with serviceMode, 0660 and group "quillbeck" when that group exists, so the service
// can read what the desktop program writes. An existing file is narrowed to that mode before the
// new content reaches it (one that another user owns must be no wider already, else it is left as
// it is and the save fails). False, with the reason in `error`, when the file could not be written;
// the old file is then untouched.
bool SaveServersDocument(const pugi::xml_document& doc, const std::string& path, bool serviceMode,
                         std::string* error = nullptr);

}  // namespace profiles
