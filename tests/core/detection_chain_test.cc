/*
 * Checks content-type detection in two layers: the unified-diff recogniser is_unified_diff against
 * a table of accepted and rejected texts, and the tiered chain detect_with, which takes the
 * learned classifier as a plain function so each test fixes its answer. The chain answers empty
 * text before the learned tier runs, passes a learned "text" answer on to the diff tier, and on a
 * learned error logs one record and still falls through.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/core/collecting_sink.h"
#include "core/log/log.h"
#include "core/transforms/detection/detection.h"
#include "core/transforms/detection/unified_diff.h"

namespace pendrel::transforms::detection {
namespace {

// The header counts -1,3 +1,3 match the body: three old lines (two context, one removed) and three
// new lines (two context, one added); the words after the closing @@ are allowed.
constexpr std::string_view kGitDiff =
    "diff --git a/app.py b/app.py\n"
    "index 1111111..2222222 100644\n"
    "--- a/app.py\n"
    "+++ b/app.py\n"
    "@@ -1,3 +1,3 @@ def main():\n"
    " import os\n"
    "-print(1)\n"
    "+print(2)\n"
    " exit()\n";

// Rejections come from counts and order: the short-body case claims three lines per side but meets
// "plain prose" after one pair, and the cut case claims two but ends after one removed line.
TEST(UnifiedDiffTier, PreScanAndParse) {
  struct Case {
    std::string name;
    std::string text;
    bool diff;
  };
  const Case cases[] = {
      {"git diff, one file, one hunk", std::string(kGitDiff), true},
      {"plain unified diff with timestamps, CRLF",
       "--- a.txt\t2024-01-01 00:00:00\r\n+++ b.txt\t2024-01-02 00:00:00\r\n@@ -1 +1 @@\r\n-a\r\n+b\r\n", true},
      {"no newline marker", "--- a\n+++ b\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n", true},
      {"hunk header before the file pair", "@@ -1 +1 @@\n--- a\n+++ b\n-a\n+b\n", false},
      {"closing @@ followed by a letter", "--- a\n+++ b\n@@ -1 +1 @@x\n-a\n+b\n", false},
      {"a body shorter than its header", "--- a\n+++ b\n@@ -1,3 +1,3 @@\n-a\n+b\nplain prose\n", false},
      {"text cut inside a hunk", "--- a\n+++ b\n@@ -1,2 +1,2 @@\n-a\n", false},
      {"no hunk", "--- a\n+++ b\n", false},
      {"prose", "just words", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_unified_diff(c.text), c.diff) << c.name;
}

ClassifyResult says_text(std::string_view) { return ContentType::kText; }
ClassifyResult says_code(std::string_view) { return ContentType::kSourceCode; }
ClassifyResult fails(std::string_view) { return TierError{"magika session init failed: no library"}; }
ClassifyResult must_not_run(std::string_view) {
  ADD_FAILURE() << "the learned tier ran on empty text";
  return ContentType::kText;
}

using test_support::CollectingSink;

TEST(DetectionChain, TiersInOrder) {
  EXPECT_EQ(detect_with("", &must_not_run).tier, AnsweringTier::kEmpty);
  EXPECT_EQ(detect_with("x", &says_code).content_type, ContentType::kSourceCode);
  // The learned tier answering text hands over to the diff tier.
  const ChainAnswer diff = detect_with(kGitDiff, &says_text);
  EXPECT_EQ(diff.content_type, ContentType::kDiff);
  EXPECT_EQ(answering_tier_name(diff.tier), "unidiff");
  EXPECT_EQ(detect_with("words", &says_text).content_type, ContentType::kText);
}

TEST(DetectionChain, LearnedFailureIsReportedAndFallsThrough) {
  CollectingSink sink;
  log::set_sink(&sink, log::Level::kDebug);
  const ChainAnswer answer = detect_with(kGitDiff, &fails);
  // The sink is reset before any ASSERT, since a failed ASSERT returns at once and would leave the
  // logger pointing at this stack object.
  log::set_sink(nullptr, log::Level::kError);
  EXPECT_EQ(answer.content_type, ContentType::kDiff);
  ASSERT_EQ(sink.texts.size(), 1u);
  EXPECT_EQ(sink.targets[0], "pendrel_core::transforms::detection");
  EXPECT_EQ(sink.texts[0],
            "magika detection failed; falling through to unidiff tier error=magika session init failed: no library");
}

}  // namespace
}  // namespace pendrel::transforms::detection
