#pragma once
// Wildcard file masks ("*.txt", "report_[0-9]?.csv") for the rule filters.
//   *      any run of characters, also none      ?      any one character
//   \c     the character c itself                 [set]  one character of the set, [^set] one not in it;
//   a set holds characters and ranges ("a-z", also "z-a"), compared as unsigned bytes; "[]" matches
//   nothing and "[^]" any one character.
// Matching works byte by byte on zero-terminated text and allocates nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace profiles {

// Pattern errors, found only when matching reaches them.
inline constexpr int32_t kMaskTrailingEscape = -1;  // the pattern ends with a single "\"
inline constexpr int32_t kMaskOpenSet = -2;         // the pattern ends inside a [...] set
inline constexpr int32_t kMaskOpenRange = -3;       // a range has no upper bound ("[a-]")
// Not an error of the matcher, but as final: the set "[]" matches no character.
inline constexpr int32_t kMaskEmptySet = -4;

// True when name matches mask. With caseSensitive false both texts are first lower-cased (A-Z only)
// and trimmed of leading and trailing bytes up to 32 (blanks and control characters). A pattern
// error counts as no match.
bool MatchFileMask(std::string_view mask, std::string_view name, bool caseSensitive);

// What keeps `mask` from ever matching a name, read from the mask alone: 0 when nothing does, else
// a pattern error or kMaskEmptySet (the first one in the mask). A pattern error fails every match:
// matching reaches it whenever the rest of the mask fits the name.
int32_t FileMaskFault(std::string_view mask);

// The masks of a filter list ("*.tmp; *.bak" or "old_* backup-*"): the items between `separator`s,
// trimmed, empty ones left out.
std::vector<std::string> MaskListItems(std::string_view list, char separator);

// The masks of a folder exclusion list ("/tmp; /temp; /bak;"): each text after a "/" or "; " up to
// the next ";" or "/", trimmed, empty ones left out.
std::vector<std::string> FolderExclusionMasks(const std::string& list);

// 1 match, 0 no match, or a negative pattern error.
int32_t WildcardMatch(const char* pattern, const char* text);

// Matches the pattern from its cursor up to the next "*" or its end against the text from its
// cursor. Returns 1 and moves both cursors past what it consumed, or returns 0 or a negative error
// and leaves them unchanged.
int32_t MatchWildcardSegment(const char*& pattern, const char*& text);

}  // namespace profiles
