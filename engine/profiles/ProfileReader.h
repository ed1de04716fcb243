#pragma once
// Reading task profiles from servers.xml (pugixml), with the migration of older files.
#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/profiles/CustomFtpServer.h"

namespace profiles {

// Parses servers.xml. False, with the reason in `error`, when the file cannot be read (a link, not
// a regular file, over 64 MiB: platform::ReadWholeFile) or parsed, its root element is not
// `servers`, or its elements nest deeper than platform::kMaxXmlNesting levels.
bool LoadServersDocument(const std::string& path, pugi::xml_document& doc, std::string* error = nullptr);

// LoadServersDocument for the bytes of a file already read; `name` names the file in the reasons.
bool ParseServersDocument(std::string_view bytes, const std::string& name, pugi::xml_document& doc,
                          std::string* error = nullptr);

// The profile nodes of a parsed servers.xml in file order: the element children of the root
// `servers` (whatever their names); none when the root is not `servers`. A node's position here
// is its task index.
std::vector<pugi::xml_node> ServerNodes(const pugi::xml_document& doc);

// Rules read for one profile at most; the rest are left out, with a note.
inline constexpr std::size_t kMaxRulesPerProfile = 10000;

// Fills a freshly constructed profile from one `server` element: the stored values, the defaults
// of missing elements and the migration of elements that older versions wrote. Appends to the
// profile's rules and bookmarks. Never fails; returns one line for each stored value that had to
// be replaced (an unsafe log file name, a rule count that disagrees with the rules present, a
// schedule time that cannot be read). The lines hold no secrets. Touches no file: clearing the task log is
// ClearTaskLog's job.
std::vector<std::string> ReadServerProfile(pugi::xml_node server, CustomFtpServer& profile);

// The task log of a profile: data folder + "LOG/" + server_log_file_name.
std::string TaskLogPath(const std::string& dataFolder, const CustomFtpServer& profile);

// Deletes the profile's task log when its server_log_clear is set and its log name is a plain file
// name, inside the data folder's real LOG/ folder (never through a link at LOG). Call it once per
// profile when the engine starts, and nowhere else. True when a file was deleted; a failure is
// ignored.
bool ClearTaskLog(const std::string& dataFolder, const CustomFtpServer& profile);

}  // namespace profiles
