#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/Regex.h"

#include <pcre2.h>

#include <algorithm>
#include <utility>

namespace platform {

// ---- RegexMatch ----

std::optional<std::size_t> RegexMatch::NumberOf(std::string_view name) const {
  if (!names_) return std::nullopt;
  // With duplicate-free names there is one entry per name.
  for (const auto& [n, number] : *names_)
    if (n == name) return number;
  return std::nullopt;
}

bool RegexMatch::Matched(std::size_t number) const { return number < groups_.size() && groups_[number].set; }

bool RegexMatch::Matched(std::string_view name) const {
  const auto number = NumberOf(name);
  return number && Matched(*number);
}

std::string RegexMatch::Group(std::size_t number) const {
  if (!Matched(number)) return {};
  return subject_->substr(groups_[number].offset, groups_[number].length);
}

std::string RegexMatch::Group(std::string_view name) const {
  const auto number = NumberOf(name);
  return number ? Group(*number) : std::string();
}

std::vector<std::string> RegexMatch::MatchedNames() const {
  std::vector<std::string> result;
  if (!names_) return result;
  for (const auto& [name, number] : *names_)
    if (Matched(number)) result.push_back(name);
  return result;
}

// ---- Regex ----

Regex::Regex(std::string_view pattern, Options options) {
  // UTF mode that tolerates invalid sequences in the subject: they never match a character
  // class or a literal, and matching never fails with a UTF error.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &errorCode, &errorOffset,
                        nullptr);
  if (!code_) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(errorCode, message, sizeof message);
    error_ = std::string(reinterpret_cast<const char*>(message)) + " at offset " + std::to_string(errorOffset);
    return;
  }
  // No JIT compilation: the patterns are short, run on short texts, and most are compiled for a
  // single search (each file's variables), where making machine code costs more time than it saves;
  // it would also bring in the JIT compiler's pages and writable executable memory.

  uint32_t count = 0, entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code_, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(code_, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(code_, PCRE2_INFO_NAMETABLE, &table);
  auto names = std::make_shared<RegexMatch::Names>();
  for (uint32_t i = 0; i < count; ++i) {
    const PCRE2_SPTR entry = table + i * entrySize;
    const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    names->emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  // The table is sorted by name; callers expect pattern order.
  std::sort(names->begin(), names->end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  names_ = std::move(names);
}

Regex::~Regex() {
  if (code_) pcre2_code_free(code_);
}

Regex::Regex(Regex&& other) noexcept
    : code_(std::exchange(other.code_, nullptr)), error_(std::move(other.error_)), names_(std::move(other.names_)) {}

Regex& Regex::operator=(Regex&& other) noexcept {
  if (this != &other) {
    if (code_) pcre2_code_free(code_);
    code_ = std::exchange(other.code_, nullptr);
    error_ = std::move(other.error_);
    names_ = std::move(other.names_);
  }
  return *this;
}

std::optional<RegexMatch> Regex::Run(const std::shared_ptr<const std::string>& subject, std::size_t start,
                                     unsigned flags) const {
  if (!code_ || start > subject->size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
  if (!data) return std::nullopt;
  const int rc =
      pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject->data()), subject->size(), start, flags, data, nullptr);
  std::optional<RegexMatch> result;
  if (rc > 0) {
    uint32_t captures = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    RegexMatch match;
    match.subject_ = subject;
    match.names_ = names_;
    match.groups_.resize(captures + 1);
    for (int i = 0; i < rc; ++i) {
      const PCRE2_SIZE begin = ovector[2 * i], end = ovector[2 * i + 1];
      if (begin == PCRE2_UNSET) continue;
      // \K may put the start after the end; such a group is treated as empty.
      match.groups_[i] = {true, begin, end > begin ? end - begin : 0};
    }
    result = std::move(match);
  }
  pcre2_match_data_free(data);
  return result;
}

std::optional<RegexMatch> Regex::Search(std::string_view subject, std::size_t start) const {
  return Run(std::make_shared<const std::string>(subject), start, 0);
}

std::optional<RegexMatch> Regex::MatchAt(std::string_view subject, std::size_t start) const {
  return Run(std::make_shared<const std::string>(subject), start, PCRE2_ANCHORED);
}

bool Regex::FullMatch(std::string_view subject) const {
  return Run(std::make_shared<const std::string>(subject), 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED).has_value();
}

std::vector<RegexMatch> Regex::FindAll(std::string_view subject) const {
  std::vector<RegexMatch> matches;
  const auto text = std::make_shared<const std::string>(subject);
  std::size_t position = 0;
  unsigned flags = 0;
  while (auto match = Run(text, position, flags)) {
    const std::size_t end = match->End();
    const bool empty = match->Offset() == end;
    matches.push_back(std::move(*match));
    if (end < position) break;  // cannot happen without \K tricks; never loop
    position = end;
    // After an empty match the next one may start here only when it is not empty.
    flags = empty ? PCRE2_NOTEMPTY_ATSTART : 0;
  }
  return matches;
}

std::string Regex::Replace(std::string_view subject,
                           const std::function<std::string(const RegexMatch&)>& replacement) const {
  std::string result;
  std::size_t copied = 0;
  for (const RegexMatch& match : FindAll(subject)) {
    if (match.Offset() < copied) continue;
    result.append(subject.substr(copied, match.Offset() - copied));
    result += replacement(match);
    copied = match.End();
  }
  result.append(subject.substr(copied));
  return result;
}

std::string Regex::Replace(std::string_view subject, std::string_view literal) const {
  return Replace(subject, [&](const RegexMatch&) { return std::string(literal); });
}

}  // namespace platform
