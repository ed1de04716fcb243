#pragma once
// The servers.xml field table: every stored element of a profile, in the order the writer writes
// it, with its group, its value encoding and the profile member that holds it. The writer is
// driven by it; the reader takes the plain fields' names, encodings and missing-element texts from it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/profiles/CustomFtpServer.h"

namespace profiles {

// Where an element sits: directly under `server`, or under one of its child groups.
enum class FieldGroup {
  Server,     // `server`
  Terminal,   // `terminal`
  Tls,        // `ssl_options`
  Proxy,      // `proxy`
  Bookmarks,  // `bookmarks`, one `bookmark` per entry
  Rule,       // `rules`, one `rule` per rule
};

// How a value is written as element text.
enum class FieldEncoding {
  Flag,      // "0" or "1"
  Integer,   // decimal, "-" before negative values
  Text,      // escaped text
  Cdata,     // one CDATA section (multi-line texts)
  Time,      // "HH:MM:SS"
  WorkDays,  // seven digits, Sunday first
};

// The profile member behind a field, in the record of its group.
using FieldMember = std::variant<bool CustomFtpServer::*, int32_t CustomFtpServer::*, uint16_t CustomFtpServer::*,
                                 std::string CustomFtpServer::*, platform::DateTime CustomFtpServer::*,
                                 std::array<int32_t, 7> CustomFtpServer::*, std::vector<Bookmark> CustomFtpServer::*,
                                 bool CustomTerminalSettings::*, int32_t CustomTerminalSettings::*,
                                 std::string CustomTerminalSettings::*, bool CustomFtpRule::*, int32_t CustomFtpRule::*,
                                 std::string CustomFtpRule::*>;

// How the reader takes a field.
enum class FieldReading {
  Plain,  // by the table: the element's text decoded by its encoding, `absent` when it is missing
  Own,    // by the reader's own code: a migration from older elements, a fallback with a note, or never read
};

// One element of the table.
struct ProfileField {
  const char* element;
  FieldGroup group;
  FieldEncoding encoding;
  FieldMember member;
  FieldReading reading = FieldReading::Plain;
  const char* absent = nullptr;  // the text a missing element reads as; nullptr: 0, off or empty
  bool secret = false;           // a password or pass phrase
};

// The elements of a profile in write order (199 rows).
std::span<const ProfileField> ProfileFields();

// The name of a group's element ("terminal", "ssl_options", ...); empty for FieldGroup::Server.
const char* GroupElement(FieldGroup group);

// The texts that missing elements read as.
extern const char kSampleCrontab[];
extern const char kSampleCommandsShort[];
extern const char kSampleCommandsBeforeQueue[];
extern const char kSampleCommandsAfterFile[];
extern const char kFailureMailBody[];
extern const char kRuleMailBody[];

}  // namespace profiles
