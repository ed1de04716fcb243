#pragma once
// Writing task profiles as servers.xml elements (pugixml), driven by the field table.
#include <pugixml.hpp>

#include "engine/profiles/CustomFtpServer.h"

namespace profiles {

// Appends one `server` element holding every field of the profile to parent (a `servers` root),
// in the table's order, and returns it. With credentials, every user name, password and pass
// phrase is written as it is. Without (an export that keeps secrets out), the user name is
// "anonymous", the password the placeholder, and every other password and pass phrase empty.
// server_rule_cout is written as the number of rules present.
pugi::xml_node WriteServerElement(pugi::xml_node parent, const CustomFtpServer& profile, bool credentials);

}  // namespace profiles
