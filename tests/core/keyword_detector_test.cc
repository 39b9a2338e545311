/*
 * Tests the keyword detector through its shared default instance. score maps a line and a context
 * (text, log, search, diff) to the fixed score of one category. has_error_indicator searches for
 * error words without regard to word edges. parse_keyword_context accepts only exact context
 * names. The case table pins the matching rules: letters and underscore are word bytes, the
 * longest keyword at a position wins, an error outranks an earlier warning, markdown counts only
 * in text, and security counts only in diffs. A threaded test checks that every caller gets one
 * instance and the same answer.
 */
#include "core/signals/keyword_detector.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pendrel::signals {
namespace {

using C = KeywordCategory;
using X = KeywordContext;

// Each row gives a line, the context it is scored in and the category whose score_of value must
// come back. Comparing whole scores checks priority and confidence as well as the category, so a
// right category with wrong numbers still fails.
TEST(KeywordDetector, ScoresLinesByCategoryAndContext) {
  const KeywordDetector& detector = KeywordDetector::default_instance();
  struct Case {
    std::string_view line;
    X context;
    C expected;
  } cases[] = {
      {"ERROR: disk full", X::kText, C::kError},
      {"Warning: deprecated call", X::kText, C::kWarning},
      {"warn", X::kLog, C::kWarning},
      {"no terror here", X::kText, C::kNone},       // keyword inside a word
      {"3 errors found", X::kText, C::kNone},
      {"failures: 2", X::kText, C::kNone},          // longest match fails the edge, no retry inside
      {"(error)", X::kText, C::kError},
      {"error: bad", X::kSearch, C::kError},
      {"x_error", X::kText, C::kNone},              // underscore is a word byte
      {"\xc3\xa9" "error\xc3\xa9", X::kText, C::kError},  // non-ASCII neighbours are not word bytes
      {"fixme later", X::kText, C::kImportance},   // longest match beats "fix"
      {"note: failed to connect", X::kLog, C::kImportance},  // first in the line wins
      {"warning then error", X::kLog, C::kError},  // error outranks an earlier warning
      {"# Heading", X::kText, C::kMarkdown},
      {"# Heading", X::kLog, C::kNone},
      {"# Heading", X::kSearch, C::kNone},
      {"  # Heading", X::kText, C::kNone},          // no trimming
      {"**bold**", X::kText, C::kMarkdown},
      {"> quoted", X::kText, C::kMarkdown},
      {"set password = x", X::kDiff, C::kSecurity},
      {"password error", X::kDiff, C::kError},
      {"warning: shadowed", X::kDiff, C::kNone},     // warnings are not looked for in diffs
      {"# not markdown in a diff", X::kDiff, C::kNone},
      {"auth token", X::kText, C::kNone},            // security only counts in diffs
      {"", X::kText, C::kNone},
      {"", X::kDiff, C::kNone},
  };
  // The context is streamed as its integer value so that a failing row can be found in the table.
  for (const Case& c : cases) {
    EXPECT_EQ(detector.score(c.line, c.context), score_of(c.expected))
        << "line: " << c.line << " context: " << static_cast<int>(c.context);
  }
}

// The scores are held as float. The expected doubles are the floats nearest 0.95, 0.7 and 0.45,
// widened to double. An exact comparison therefore fails if a score is stored or computed in
// double. 0.75 is exact in both types, and the none category must equal a default-constructed
// KeywordScore.
TEST(KeywordDetector, CategoryValuesAreSinglePrecision) {
  EXPECT_EQ(static_cast<double>(score_of(C::kError).priority), 0.949999988079071);
  EXPECT_EQ(static_cast<double>(score_of(C::kError).confidence), 0.699999988079071);
  EXPECT_EQ(static_cast<double>(score_of(C::kMarkdown).priority), 0.44999998807907104);
  EXPECT_EQ(static_cast<double>(score_of(C::kWarning).priority), 0.75);
  EXPECT_EQ(score_of(C::kNone), KeywordScore{});
}

// Unlike score, this search ignores word edges, case and line breaks. "terrorist", "Crashed" and a
// word after a line feed all count. An empty text, a warning, and "abort timeout" do not.
TEST(KeywordDetector, ErrorIndicatorsIgnoreWordEdges) {
  const KeywordDetector& detector = KeywordDetector::default_instance();
  for (std::string_view text : {"terrorist", "Failover done", "TRACEBACK (most recent)", "Crashed", "x\npanic"}) {
    EXPECT_TRUE(detector.has_error_indicator(text)) << text;
  }
  for (std::string_view text : {"", "all good", "warning: fine", "abort timeout"}) {
    EXPECT_FALSE(detector.has_error_indicator(text)) << text;
  }
}

// Names match exactly. A change of case ("Text") or an unknown name gives nullopt, with no
// fallback context.
TEST(KeywordDetector, ContextNamesAreExact) {
  EXPECT_EQ(parse_keyword_context("text"), X::kText);
  EXPECT_EQ(parse_keyword_context("log"), X::kLog);
  EXPECT_EQ(parse_keyword_context("Text"), std::nullopt);
  EXPECT_EQ(parse_keyword_context("code"), std::nullopt);
}

TEST(KeywordDetector, DefaultInstanceIsSharedSafelyAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<const KeywordDetector*> seen(8);
  std::vector<int> errors(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = &KeywordDetector::default_instance();
      // The comparison adds 1 for each error result, so a total of 2000 means no call disagreed.
      for (int i = 0; i < 2000; ++i) errors[t] += seen[t]->score("fatal: boom", X::kLog).category == C::kError;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(errors[t], 2000);
  }
}

}  // namespace
}  // namespace pendrel::signals
