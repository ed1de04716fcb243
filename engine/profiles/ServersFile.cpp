#include "engine/profiles/ServersFile.h"

#include <sstream>

#include "platform/AtomicFile.h"

namespace profiles {

bool SaveServersDocument(const pugi::xml_document& doc, const std::string& path, bool serviceMode, std::string* error) {
  std::ostringstream text;
  doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);

  return platform::WriteSecretFileAtomic(path, text.str(), serviceMode, error);
}

}  // namespace profiles
