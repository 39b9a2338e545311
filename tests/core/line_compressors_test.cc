/*
 * Tests two helpers shared by the line compressors. run_ccr_step checks, in a fixed order, whether
 * the full input may be kept for retrieval. If it may, it stores the input under a cache key and
 * appends a retrieval line naming that key to the compressed text. If not, it reports the first
 * failing check and leaves the text untouched. finish_with_ccr_step also fills a result's ratio,
 * flag, key and reason. LineJoiner writes lines into a caller's string with one line feed between
 * them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/ccr/backends/in_memory.h"
#include "core/transforms/line_compressors/ccr_step.h"
#include "core/transforms/line_compressors/line_joiner.h"

namespace pendrel::transforms {
namespace {

TEST(CcrStep, TheFirstFailingCheckNamesTheReason) {
  ccr::InMemoryCcrStore store(10, std::chrono::seconds(60));
  struct Case {
    CcrStepChecks checks;
    double ratio;
    bool with_store;
    const char* reason;  // nullptr: offered
  } cases[] = {
      {{.enabled = false, .below_min_matches = true, .max_compression_ratio = 0.5}, 0.9, true,
       "ccr disabled in config"},
      {{.enabled = true, .below_min_matches = true, .max_compression_ratio = 0.5}, 0.9, false,
       "below min_matches_for_ccr"},
      {{.enabled = true, .max_compression_ratio = 0.5}, 0.5, false, "compression ratio too high"},
      {{.enabled = true, .max_compression_ratio = 0.5}, 0.4, false, "no store provided"},
      {{.enabled = true, .max_compression_ratio = 0.5}, 0.4, true, nullptr},
  };
  for (const Case& c : cases) {
    std::string compressed = "out";
    const CcrStepOutcome outcome =
        run_ccr_step(c.checks, c.ratio, "input", c.with_store ? &store : nullptr, {9, "matches", 3, "more"}, compressed);
    if (c.reason != nullptr) {
      EXPECT_EQ(outcome.skip_reason, c.reason);
      EXPECT_FALSE(outcome.cache_key);
      EXPECT_EQ(compressed, "out");
      continue;
    }
    EXPECT_FALSE(outcome.skip_reason);
    ASSERT_TRUE(outcome.cache_key);
    EXPECT_EQ(compressed, "out\n[9 matches compressed to 3. Retrieve more: hash=" + *outcome.cache_key + "]");
    EXPECT_EQ(store.get(*outcome.cache_key), "input");
  }
}

// The ratio is the compressed size over the input size, taken before the retrieval line is
// appended. Here 5 bytes over 10 gives 0.5, which is under the 0.8 limit, so the line is emitted.
TEST(CcrStep, TheRatioIsTakenBeforeTheRetrievalLine) {
  struct Result {
    std::string compressed = "12345";
    double compression_ratio = 1.0;
    std::optional<std::string> cache_key;
    bool ccr_emitted = false;
    std::optional<std::string_view> ccr_skip_reason;
  } result;
  ccr::InMemoryCcrStore store(10, std::chrono::seconds(60));
  finish_with_ccr_step({.enabled = true, .max_compression_ratio = 0.8}, "0123456789", &store, {10, "lines", 1, "more"},
                       result);
  EXPECT_EQ(result.compression_ratio, 0.5);
  EXPECT_TRUE(result.ccr_emitted);
  EXPECT_FALSE(result.ccr_skip_reason);
  EXPECT_TRUE(result.compressed.starts_with("12345\n[10 lines compressed to 1."));

  // The ratio is computed even when ccr is disabled. The 5-byte text over an empty input gives 5 /
  // 1 = 5.0.
  Result empty_input;
  finish_with_ccr_step({.enabled = false, .max_compression_ratio = 0.8}, "", &store, {0, "lines", 0, "more"},
                       empty_input);
  EXPECT_EQ(empty_input.compression_ratio, 5.0);  // an empty input counts as one byte
  EXPECT_EQ(empty_input.ccr_skip_reason, "ccr disabled in config");
  EXPECT_FALSE(empty_input.cache_key);
}

// add_line writes a line feed before every line except the first, even when the first line was
// empty, so empty() tracks lines added rather than bytes. start_line writes that separator and
// returns the string, so c and the direct write of d both land on the third line.
TEST(LineJoiner, OneLineFeedBetweenLinesEmptyLinesIncluded) {
  std::string out;
  LineJoiner joiner(out);
  EXPECT_TRUE(joiner.empty());
  joiner.add_line("");
  EXPECT_FALSE(joiner.empty());
  joiner.add_line("b");
  joiner.start_line() += "c";
  out += "d";
  EXPECT_EQ(out, "\nb\ncd");
}

}  // namespace
}  // namespace pendrel::transforms
