/*
 * Checks the multi-pattern matcher against its contract: it reports leftmost-longest,
 * non-overlapping matches, folds case only for ASCII letters when asked, and agrees with a
 * brute-force search on every short string over a small alphabet. It also checks that contains_any
 * works and that an empty pattern is rejected. The all_matches helper turns the callback walk into
 * a list of matched substrings. naive_find is the reference that the exhaustive test compares find
 * against.
 */
#include "core/text/aho_corasick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pendrel::text {
namespace {

// Each match is copied out as the haystack slice from start to end, so the result lists the
// matched text in the order the walk reports it. The callback returns true on every match.
std::vector<std::string> all_matches(const AhoCorasick& automaton, std::string_view haystack) {
  std::vector<std::string> out;
  automaton.for_each_match(haystack, [&](const AhoCorasick::Match& m) {
    out.emplace_back(haystack.substr(m.start, m.end - m.start));
    return true;
  });
  return out;
}

// Brute force over every start: the first start with a match, longest there.
std::optional<std::pair<std::size_t, std::size_t>> naive_find(const std::vector<std::string_view>& patterns,
                                                              std::string_view haystack,
                                                              std::size_t from) {
  // substr clamps at the end of the haystack, so a pattern longer than the remaining tail just
  // compares unequal. For "abcd" with "abc" and "bcd", start 0 already yields length 3, so the
  // result is (0, 3) and start 1 is never tried.
  for (std::size_t start = from; start < haystack.size(); ++start) {
    std::size_t best = 0;
    for (std::string_view pattern : patterns) {
      if (haystack.substr(start, pattern.size()) == pattern && pattern.size() > best) best = pattern.size();
    }
    // A best of zero means no pattern matched here; this holds because no pattern can be empty.
    if (best) return std::make_pair(start, start + best);
  }
  return std::nullopt;
}

TEST(AhoCorasick, LeftmostLongestNonOverlapping) {
  const std::vector<std::string_view> patterns = {"fail", "failure", "failed", "ure", "abc", "bcd"};
  const AhoCorasick automaton(patterns, /*ascii_case_insensitive=*/false);
  struct Case {
    std::string_view haystack;
    std::vector<std::string> expected;
  } cases[] = {
      {"failures", {"failure"}},
      {"xfailed fail", {"failed", "fail"}},
      {"abcd", {"abc"}},          // leftmost wins over the later, equally long "bcd"
      {"failur", {"fail"}},       // longest that actually completes
      {"FAILURE", {}},            // no folding requested
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(all_matches(automaton, c.haystack), c.expected) << c.haystack;
}

TEST(AhoCorasick, AsciiFoldingOnlyFoldsAsciiLetters) {
  const std::vector<std::string_view> patterns = {"error", "\xc3\xa9t\xc3\xa9"};  // "été"
  const AhoCorasick automaton(patterns, /*ascii_case_insensitive=*/true);
  EXPECT_EQ(all_matches(automaton, "ErRoR and ERROR"), (std::vector<std::string>{"ErRoR", "ERROR"}));
  EXPECT_EQ(all_matches(automaton, "\xc3\xa9t\xc3\xa9"), (std::vector<std::string>{"\xc3\xa9t\xc3\xa9"}));
  EXPECT_TRUE(all_matches(automaton, "\xc3\x89T\xc3\x89").empty());  // "ÉTÉ": non-ASCII does not fold
}

// The patterns nest and overlap ("abcab" contains "ab", "bca" and "cab"), so the leftmost and
// longest choices are exercised at many offsets.
TEST(AhoCorasick, AgreesWithBruteForceOnOverlappingPatterns) {
  const std::vector<std::string_view> patterns = {"a", "ab", "abc", "b", "bca", "cab", "abcab", "c"};
  const AhoCorasick automaton(patterns, false);
  const std::string alphabet = "abcx";
  // Every string of length up to 6 over the alphabet, from every start offset.
  std::vector<std::string> haystacks = {""};
  // Each round appends one more letter to every string already in the list, so after six rounds
  // every string of length 0 to 6 over the four letters is present.
  for (int length = 1; length <= 6; ++length) {
    std::vector<std::string> next;
    for (const std::string& h : haystacks)
      for (char c : alphabet) next.push_back(h + c);
    haystacks.insert(haystacks.end(), next.begin(), next.end());
  }
  for (const std::string& h : haystacks) {
    // from runs up to and including h.size(), so an empty tail is checked too, and both sides must
    // report no match there.
    for (std::size_t from = 0; from <= h.size(); ++from) {
      const auto expected = naive_find(patterns, h, from);
      const auto found = automaton.find(h, from);
      // ASSERT ends the test at the first disagreement, before expected or found could be
      // dereferenced while empty.
      ASSERT_EQ(found.has_value(), expected.has_value()) << h << " from " << from;
      if (found) {
        EXPECT_EQ(found->start, expected->first) << h;
        EXPECT_EQ(found->end, expected->second) << h;
      }
    }
  }
}

TEST(AhoCorasick, ContainsAnyAndBadPatterns) {
  const std::vector<std::string_view> patterns = {"traceback", "panic"};
  const AhoCorasick automaton(patterns, true);
  EXPECT_TRUE(automaton.contains_any("xxTRACEBACKxx"));
  // The space breaks the pattern, so folding alone cannot make this match.
  EXPECT_FALSE(automaton.contains_any("trace back"));
  const std::vector<std::string_view> empty_pattern = {"ok", ""};
  EXPECT_THROW(AhoCorasick(empty_pattern, true), std::invalid_argument);
}

}  // namespace
}  // namespace pendrel::text
