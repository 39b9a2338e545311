// Regular expressions over UTF-8 text (PCRE2 with JIT).
//
// Every pattern is compiled with Unicode semantics: `\d`, `\w`, `\s`, `\b` and
// POSIX classes follow Unicode properties, `(?i)` folds case over all of
// Unicode, `.` matches any character except line feed, `^` anchors at the start
// of the text and `$` only at its very end. Alternation is leftmost-first.
// Text that is not well-formed UTF-8 is matched safely (ill-formed bytes never
// match a character).
//
// A Regex is immutable after construction and may be used from any number of
// threads at once; the engine's match scratch space is kept per thread. Build
// each pattern once per process, e.g. as a function-local static:
//
//   static const pendrel::text::Regex kDigits("\\d+");
//
// Matching is bounded: a match attempt that exceeds the engine's match,
// depth or heap limits (which only hostile text against a backtracking-prone
// pattern can reach) is treated as no match, so no pattern can run away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct pcre2_real_code_8;

namespace pendrel::text {

// A byte range [begin, end) of the searched text; `begin == npos` marks a
// capture group that took no part in the match.
struct Span {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t begin = npos;
  std::size_t end = npos;

  bool matched() const { return begin != npos; }
  std::size_t size() const { return matched() ? end - begin : 0; }
};

// One match: group 0 is the whole match, groups 1.. the capture groups.
struct Match {
  static constexpr std::size_t kMaxGroups = 8;  // whole match + 7 captures
  std::array<Span, kMaxGroups> groups{};
  std::size_t group_count = 0;  // including group 0

  std::size_t begin() const { return groups[0].begin; }
  std::size_t end() const { return groups[0].end; }
  // The text of group `i` in `text` (the text that was searched); empty for an
  // unset or out-of-range group.
  std::string_view group(std::string_view text, std::size_t i = 0) const {
    if (i >= group_count || !groups[i].matched()) return {};
    return text.substr(groups[i].begin, groups[i].end - groups[i].begin);
  }
};

class Regex {
 public:
  // Compiles `pattern`. On a syntax error, or a pattern with more than 7
  // capture groups, throws InternalFault whose message is `name` when given,
  // else the engine's error text with the offset.
  explicit Regex(std::string_view pattern, std::string_view name = {});
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Number of capture groups, not counting the whole match.
  std::size_t capture_count() const { return capture_count_; }
  const std::string& pattern() const { return pattern_; }

  // The leftmost-first match starting at or after byte `start` (a `start`
  // beyond the text gives no match). `^` still means the start of `text`.
  std::optional<Match> find(std::string_view text, std::size_t start = 0) const;

  // True when the pattern matches somewhere in `text`.
  bool is_match(std::string_view text) const { return find(text).has_value(); }

  // Calls `fn(match)` for every non-overlapping match from left to right; when
  // `fn` returns bool, false stops the iteration. After an empty match the
  // search resumes one character further on; after a non-empty match, at its
  // end.
  template <class Fn>
  void for_each_match(std::string_view text, Fn&& fn) const;

  // Every non-overlapping match, in order.
  std::vector<Match> find_all(std::string_view text) const;

  // `text` with every non-overlapping match replaced by `replacement`, taken
  // literally (no group references).
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  static std::size_t next_char_end(std::string_view text, std::size_t pos);

  std::string pattern_;
  pcre2_real_code_8* code_ = nullptr;
  std::size_t capture_count_ = 0;
};

template <class Fn>
void Regex::for_each_match(std::string_view text, Fn&& fn) const {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::optional<Match> m = find(text, pos);
    if (!m) return;
    if constexpr (std::is_same_v<decltype(fn(*m)), bool>) {
      if (!fn(*m)) return;
    } else {
      fn(*m);
    }
    pos = m->end() > m->begin() ? m->end() : next_char_end(text, m->end());
  }
}

}  // namespace pendrel::text
