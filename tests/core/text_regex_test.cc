/*
 * Checks Regex matching: Unicode classes, case folding and leftmost-first alternation, capture
 * groups and start offsets, empty matches in multi-byte text, chained replace_all, and bounded
 * behaviour on pathological patterns, ill-formed UTF-8, failed compiles and one pattern shared
 * across threads. Results are gathered through for_each_match or find_all and compared with
 * literal expectations.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/common/fault.h"
#include "core/text/regex.h"

namespace pendrel::text {
namespace {

// Match holds offsets, so group needs the same text the search ran on; matches are collected in
// the order they are found.
std::vector<std::string> all_matches(const Regex& re, std::string_view text) {
  std::vector<std::string> out;
  re.for_each_match(text, [&](const Match& m) { out.emplace_back(m.group(text)); });
  return out;
}

TEST(Regex, UnicodeClassesCaseFoldingAndLeftmostFirst) {
  struct Case {
    std::string pattern, text;
    std::vector<std::string> matches;
  };
  const std::vector<Case> cases = {
      {"\\d+", "a12\xD9\xA3\xD9\xA4 7", {"12\xD9\xA3\xD9\xA4", "7"}},  // Arabic-Indic digits
      {"\\w+", "caf\xC3\xA9 na\xC3\xAFve_1", {"caf\xC3\xA9", "na\xC3\xAFve_1"}},
      {"\\s", "a\xC2\xA0" "b\xE3\x80\x80" "c", {"\xC2\xA0", "\xE3\x80\x80"}},
      {"\\b\\d{4,}\\b", "123 12345 x9999 \xC3\xA9" "1234", {"12345"}},
      {"(?i)\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", {"\xC3\x89T\xC3\x89"}},
      {"(?i)<html[\\s>]", "<HTML>", {"<HTML>"}},
      {"a|ab", "ab", {"a"}},  // leftmost-first, not longest
      {"[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}|\\b\\d{4,}\\b|"
       "[a-zA-Z0-9_]+",
       "id 123e4567-e89b-12d3-a456-426614174000 n 20240", 
       {"id", "123e4567-e89b-12d3-a456-426614174000", "n", "20240"}},
      {"^\\s*at\\s+[\\w.$]+\\(", "    at com.x.Y$z(Y.java:1)", {"    at com.x.Y$z("}},
      {"x$", "x\n", {}},   // $ only at the very end
      {"a.b", "a\nb", {}},  // . does not cross a line feed
      {"\\.[A-Z|a-z]{2,}", "x.c|m", {".c|m"}},
  };
  for (const Case& c : cases) {
    const Regex re(c.pattern);
    EXPECT_EQ(all_matches(re, c.text), c.matches) << c.pattern;
  }
}

TEST(Regex, CapturesAndStartOffsets) {
  // Only one alternative matches at a time, so in each match the other alternative's group must
  // report matched() as false rather than an empty span.
  const Regex re("['\"]([^'\"]{1,50})['\"]|(#)");
  const std::string text = "say 'ab ' then #";
  const std::vector<Match> all = re.find_all(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].group(text, 1), "ab ");
  EXPECT_FALSE(all[0].groups[2].matched());
  EXPECT_FALSE(all[1].groups[1].matched());
  EXPECT_EQ(all[1].group(text, 2), "#");
  EXPECT_EQ(re.capture_count(), 2u);

  const Regex caret("^x");
  // The offset moves only where the search begins; ^ still anchors to offset 0, so the x at offset
  // 1 does not match.
  EXPECT_FALSE(caret.find("ax", 1).has_value());  // ^ stays the start of the text
  EXPECT_FALSE(caret.find("x", 2).has_value());
  const Regex hunk("\\+(\\d+)");
  const std::string header = "@@ -1,2 +30,4 @@";
  const auto m = hunk.find(header);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->group(header, 1), "30");
}

TEST(Regex, EmptyMatchesAdvanceByWholeCharacters) {
  const Regex re("x*");
  const std::string text = "\xC3\xA9xx\xE4\xB8\xAD";
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // Byte spans: empty at 0 before the two-byte character, xx at 2..4, empty at 4, then after the
  // three-byte character empty at 7; no empty match lands inside a character.
  re.for_each_match(text, [&](const Match& m) { spans.emplace_back(m.begin(), m.end()); });
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {
      {0, 0}, {2, 4}, {4, 4}, {7, 7}};
  EXPECT_EQ(spans, expected);
  // In ab the empty matches at 0, 1 and 2 each become a dash.
  EXPECT_EQ(re.replace_all("ab", "-"), "-a-b-");
}

TEST(Regex, ReplaceAllNormalisesInOrder) {
  const Regex hex("0x[0-9a-fA-F]+");
  const Regex digits("\\d+");
  const Regex path("/[\\w/]+/");
  std::string s = "= at 0xDEADbeef line 42 in /usr/lib/x/ \xD9\xA3";
  // Hex must run first: running digits first would turn the 0 of 0xDEADbeef into N, and the hex
  // pattern would then no longer match it.
  s = path.replace_all(digits.replace_all(hex.replace_all(s, "ADDR"), "N"), "/PATH/");
  EXPECT_EQ(s, "= at ADDR line N in /PATH/ N");
  EXPECT_EQ(digits.replace_all("none here", "N"), "none here");
}

TEST(Regex, HostileInputIsBoundedAndSafe) {
  // Nested quantifiers over forty a's followed by b take exponential time under naive
  // backtracking; five seconds bounds the run.
  const Regex runaway("(a+)+$");
  const std::string text = std::string(40, 'a') + "b";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(runaway.is_match(text));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // Ill-formed UTF-8 neither crashes nor matches as a character.
  const Regex any(".");
  EXPECT_EQ(all_matches(any, "a\xFF\xC3"), std::vector<std::string>{"a"});
  const Regex word("\\w+");
  EXPECT_EQ(all_matches(word, "ab\x80" "cd"), (std::vector<std::string>{"ab", "cd"}));
}

TEST(Regex, CompileErrorsAreInternalFaultsNamedByTheCaller) {
  try {
    Regex bad("(unclosed", "static regex compiles");
    FAIL() << "expected a fault";
  } catch (const InternalFault& f) {
    // The fault message is exactly the description passed as the second argument.
    EXPECT_STREQ(f.what(), "static regex compiles");
  }
  // A pattern with eight capture groups must throw the same fault type.
  EXPECT_THROW(Regex("(a)(b)(c)(d)(e)(f)(g)(h)"), InternalFault);
}

TEST(Regex, SharedPatternFromManyThreads) {
  // Four threads share one static pattern; each checks group 2 against its own t * 7, so results
  // crossed between threads count as failures.
  static const Regex re("(\\w+)=(\\d+)");
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string text = "k" + std::to_string(t) + "=" + std::to_string(t * 7) + " z=1";
      for (int i = 0; i < 2000; ++i) {
        const auto all = re.find_all(text);
        if (all.size() == 2 && all[0].group(text, 2) == std::to_string(t * 7)) ++ok[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 2000);
}

}  // namespace
}  // namespace pendrel::text
