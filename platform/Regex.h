#pragma once
// Regular expressions in PCRE syntax (PCRE2), on UTF-8 text that may hold invalid bytes.
// Named groups are written (?P<name>...) or (?<name>...). Invalid byte sequences never make a
// match fail with an error: they simply match nothing but themselves as "any character" cannot.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace platform {

// One match: the whole matched text and its capture groups, by number or by name.
class RegexMatch {
 public:
  std::size_t Offset() const { return groups_[0].offset; }
  std::size_t End() const { return groups_[0].offset + groups_[0].length; }
  std::string Text() const { return Group(0); }
  // Group text; "" when the group took no part in the match or does not exist.
  std::string Group(std::size_t number) const;
  std::string Group(std::string_view name) const;
  // Whether the group took part in the match (it may have matched "").
  bool Matched(std::size_t number) const;
  bool Matched(std::string_view name) const;
  // Names of the named groups that took part in this match, in pattern order.
  std::vector<std::string> MatchedNames() const;

 private:
  friend class Regex;
  struct Span {
    bool set = false;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  using Names = std::vector<std::pair<std::string, std::size_t>>;  // name, group number
  std::optional<std::size_t> NumberOf(std::string_view name) const;

  std::shared_ptr<const std::string> subject_;  // shared by all matches of one search
  std::vector<Span> groups_;
  std::shared_ptr<const Names> names_;
};

struct RegexOptions {
  bool caseless = false;  // letter case ignored (Unicode case folding)
};

// A compiled pattern. Check Ok() after construction; a bad pattern matches nothing.
class Regex {
 public:
  using Options = RegexOptions;

  explicit Regex(std::string_view pattern, Options options = Options());
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  bool Ok() const { return code_ != nullptr; }
  // The compiler's message and the offset in the pattern, for a pattern that did not compile.
  const std::string& ErrorText() const { return error_; }

  // The first match at or after `start` (lookbehind may look before it).
  std::optional<RegexMatch> Search(std::string_view subject, std::size_t start = 0) const;
  // A match that begins exactly at `start`.
  std::optional<RegexMatch> MatchAt(std::string_view subject, std::size_t start = 0) const;
  // Whether the pattern matches the whole subject.
  bool FullMatch(std::string_view subject) const;
  // Every match from left to right, not overlapping. An empty match is found at most once at a
  // position, and a non-empty one there is preferred after it.
  std::vector<RegexMatch> FindAll(std::string_view subject) const;
  // Every match replaced by what `replacement` returns for it; the search goes on after the
  // match, so replaced text is never searched again.
  std::string Replace(std::string_view subject, const std::function<std::string(const RegexMatch&)>& replacement) const;
  // Every match replaced by a literal text.
  std::string Replace(std::string_view subject, std::string_view literal) const;

 private:
  std::optional<RegexMatch> Run(const std::shared_ptr<const std::string>& subject, std::size_t start,
                                unsigned flags) const;

  pcre2_real_code_8* code_ = nullptr;
  std::string error_;
  std::shared_ptr<const RegexMatch::Names> names_;
};

}  // namespace platform
