#pragma once
// Small text, path and URL helpers shared by the profile reader, the transports and the runner.
#include <cstdint>
#include <string>
#include <string_view>

namespace profiles {

// Every occurrence of searched replaced by replacement, case-sensitively, in one forward pass:
// text that a replacement inserted is never searched again. An empty searched text changes nothing.
std::string ReplaceAllText(std::string_view text, std::string_view searched, std::string_view replacement);

// The text with only the letters A to Z lower-cased (every other byte unchanged).
std::string LowerAscii(std::string_view text);

// Every run of "/" shortened to one "/" ("///a//b" gives "/a/b"; a URL's "://" gives ":/").
std::string CollapseDoubleSlashes(std::string_view text);

// Splits a count of milliseconds into hours, minutes and seconds; the milliseconds left are dropped.
void MillisecondsToHms(uint32_t milliseconds, uint16_t& hours, uint16_t& minutes, uint16_t& seconds);

// Splits a server address that may be written as a URL ("ftp://user:pw@host:2121/dir") into its
// host and path. A scheme counts only when "://" follows it; user information only before the first
// "/" after the scheme; a bracketed IPv6 host ("[::1]:21") comes back without its brackets. The port,
// query and fragment are dropped. A plain host name comes back unchanged as the host.
void SplitUrl(std::string_view url, std::string& host, std::string& path);

// The text up to and including the last of any of the delimiter characters; empty when none occurs.
std::string ExtractPathToLastDelimiter(std::string_view text, std::string_view delimiters);

// True for a name that can only mean a file directly inside a folder and prints as it is: not
// empty, no "/", "\", "..", control character (NUL, ESC, C1 as U+0080 to U+009F or as a lone byte
// 0x80 to 0x9F) or character that turns the direction text is shown in (U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069, U+061C), and not ".".
bool IsPlainFileName(std::string_view name);
// A plain file name made from name: "/", "\", each control and direction character become "_",
// every ".." becomes "__", and "." becomes "_". A plain name comes back unchanged.
std::string SafeFileName(std::string_view name);

}  // namespace profiles
