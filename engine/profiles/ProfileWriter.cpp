/*
 * Builds a `server` element by walking the field table in runs of rows that share a group. The
 * group decides which element receives the run and which record supplies the values: the profile
 * itself, its terminal settings, or each bookmark or rule in turn. For all but bookmarks, a
 * field's text comes from ReplacedText when that gives one, otherwise from the record through
 * FieldText and EncodeValue.
 */
#include "engine/profiles/ProfileWriter.h"

#include <optional>
#include <string>
#include <type_traits>

#include "engine/profiles/ProfileFields.h"
#include "engine/profiles/ProfileTime.h"

namespace profiles {

namespace {

// Takes a pointer-to-member type apart to name the record it belongs to, so that FieldText can
// tell whether a table row fits its record.
template <class M>
struct MemberOf;
template <class Record, class Value>
struct MemberOf<Value Record::*> {
  using RecordType = Record;
};

// A value as its element text.
std::string EncodeValue(bool value) { return value ? "1" : "0"; }
std::string EncodeValue(int32_t value) { return std::to_string(value); }
std::string EncodeValue(uint16_t value) { return std::to_string(value); }
std::string EncodeValue(const std::string& value) { return value; }
// Keeps the time of day only; the day part of the value is not written.
std::string EncodeValue(platform::DateTime value) { return FormatProfileTime(value); }
// Joins the seven numbers without a separator: 1,0,0,0,0,0,1 becomes "1000001".
std::string EncodeValue(const std::array<int32_t, 7>& days) {
  std::string text;
  for (int32_t day : days) text += std::to_string(day);
  return text;
}

// The text that a field of `record` is written with.
template <class Record>
std::string FieldText(const ProfileField& field, const Record& record) {
  // The visitor is compiled for every member type the table can hold, including members of other
  // records. The compile-time tests keep record.*member from being formed for those; such a row
  // yields empty text.
  return std::visit(
      [&record](auto member) -> std::string {
        using Member = MemberOf<decltype(member)>;
        if constexpr (std::is_same_v<typename Member::RecordType, Record>) {
          using Value = std::remove_cvref_t<decltype(record.*member)>;
          // The bookmark list has no single text; WriteServerElement writes it entry by entry.
          if constexpr (!std::is_same_v<Value, std::vector<Bookmark>>) return EncodeValue(record.*member);
        }
        return {};
      },
      field.member);
}

// The values that the profile's fields alone do not give.
std::optional<std::string> ReplacedText(const ProfileField& field, const CustomFtpServer& profile, bool credentials) {
  // Tested before credentials, so the count matches the rules written in both modes.
  if (field.member == FieldMember(&CustomFtpServer::server_rule_cout)) return std::to_string(profile.rules.size());
  if (credentials) return std::nullopt;
  // These two fields are tested ahead of the secret flag, which would otherwise give them empty
  // text if set on them.
  if (field.member == FieldMember(&CustomFtpServer::server_user_name)) return std::string("anonymous");
  if (field.member == FieldMember(&CustomFtpServer::server_user_password)) return std::string(kPlaceholderPassword);
  if (field.secret) return std::string();
  return std::nullopt;
}

void AppendValue(pugi::xml_node parent, const ProfileField& field, const std::string& text) {
  pugi::xml_node element = parent.append_child(field.element);
  // pugixml splits a text holding "]]>" over two CDATA sections; the reader joins them.
  element.append_child(field.encoding == FieldEncoding::Cdata ? pugi::node_cdata : pugi::node_pcdata)
      .set_value(text.c_str());
}

// `record` supplies the ordinary values, while `profile` is passed along for ReplacedText, which
// needs the rule list even when the record is a rule or the terminal settings.
template <class Record>
void WriteFields(pugi::xml_node parent, const Record& record, std::span<const ProfileField> fields,
                 const CustomFtpServer& profile, bool credentials) {
  for (const ProfileField& field : fields) {
    const std::optional<std::string> replaced = ReplacedText(field, profile, credentials);
    AppendValue(parent, field, replaced ? *replaced : FieldText(field, record));
  }
}

}  // namespace

pugi::xml_node WriteServerElement(pugi::xml_node parent, const CustomFtpServer& profile, bool credentials) {
  pugi::xml_node server = parent.append_child("server");
  const std::span<const ProfileField> fields = ProfileFields();
  // The table holds each group's rows together, in the order the groups are written.
  for (std::size_t first = 0; first < fields.size();) {
    const FieldGroup group = fields[first].group;
    // The run always holds at least the row at first, so the outer loop advances and run.front()
    // is valid. A group split over two runs would get its enclosing element twice.
    std::size_t end = first;
    while (end < fields.size() && fields[end].group == group) ++end;
    const std::span<const ProfileField> run = fields.subspan(first, end - first);
    first = end;

    switch (group) {
      case FieldGroup::Server: WriteFields(server, profile, run, profile, credentials); break;
      case FieldGroup::Terminal:
        WriteFields(server.append_child(GroupElement(group)), profile.terminal, run, profile, credentials);
        break;
      case FieldGroup::Tls:
      case FieldGroup::Proxy:
        WriteFields(server.append_child(GroupElement(group)), profile, run, profile, credentials);
        break;
      case FieldGroup::Bookmarks: {
        pugi::xml_node bookmarks = server.append_child(GroupElement(group));
        for (const Bookmark& bookmark : profile.bookmarks) AppendValue(bookmarks, run.front(), BookmarkText(bookmark));
        break;
      }
      case FieldGroup::Rule: {
        pugi::xml_node rules = server.append_child(GroupElement(group));
        // Each rule gets its own `rule` element with the same run of rows; with no rules the group
        // element stays empty.
        for (const CustomFtpRule& rule : profile.rules)
          WriteFields(rules.append_child("rule"), rule, run, profile, credentials);
        break;
      }
    }
  }
  return server;
}

}  // namespace profiles
