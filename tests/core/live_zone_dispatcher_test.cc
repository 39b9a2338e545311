/*
 * Tests the dispatcher's summaries of per-item outcomes. These are the reason a request passed
 * through unchanged, the tokens saved, and the strategies used. It also tests parsing of the auth
 * mode name. The fixtures build one outcome of each kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/transforms/live_zone/dispatcher.h"

namespace pendrel::transforms::live_zone {
namespace {

// Only the strategy and the last two counts vary. tokens_saved adds their difference.
ItemOutcome compressed(std::string_view strategy, std::size_t before, std::size_t after) {
  return {0, "function_call_output", Compressed{{1000, 100, before, after, strategy}}};
}
const ItemOutcome kRejected{1, "function_call_output", RejectedNotSmaller{{600, 590, 150, 150, "search_compressor"}}};
const ItemOutcome kBelowFloor{2, "local_shell_call_output", BelowFloor{20}};
const ItemOutcome kNothingToDo{3, "function_call_output", NoCompressibleContent{detection::ContentType::kText}};

// The first rule that applies names the reason; compressed outcomes count
// towards savings even when the body passed through.
TEST(LiveZoneDispatcher, PassthroughReasonPrecedence) {
  // The rows show the precedence: no items at all, then any rejected item, then any below-floor
  // item, then any item without compressible content. no_change is reported only when every item
  // was compressed.
  struct Case {
    std::vector<ItemOutcome> outcomes;
    std::string_view reason;
  };
  const Case cases[] = {
      {{}, "no_eligible_items"},
      {{kNothingToDo, kBelowFloor, kRejected}, "rejected_not_smaller"},
      {{kNothingToDo, kBelowFloor}, "below_output_floor"},
      {{compressed("log_compressor", 50, 10), kNothingToDo}, "no_compressible_content"},
      {{compressed("log_compressor", 50, 10)}, "no_change"},
  };
  for (const Case& c : cases) EXPECT_EQ(passthrough_reason(Passthrough{c.outcomes}), c.reason);
}

// tokens_saved adds before minus after over compressed outcomes only: 50-10, 30-29 and 7-2 give 40
// + 1 + 5, and the rejected outcome adds nothing. strategies_used lists each strategy once, in the
// order first seen.
TEST(LiveZoneDispatcher, SavingsAndStrategiesInFirstAppearanceOrder) {
  const std::vector<ItemOutcome> outcomes = {compressed("log_compressor", 50, 10), kRejected,
                                             compressed("diff_compressor", 30, 29), compressed("log_compressor", 7, 2)};
  EXPECT_EQ(tokens_saved(outcomes), 40u + 1u + 5u);
  EXPECT_EQ(strategies_used(outcomes), (std::vector<std::string_view>{"log_compressor", "diff_compressor"}));
  EXPECT_EQ(tokens_saved({kRejected}), 0u);
}

// Names match without regard to case. An unrecognised name maps to kUnknown rather than failing.
TEST(LiveZoneDispatcher, AuthModes) {
  EXPECT_EQ(parse_auth_mode("PayG"), AuthMode::kPayg);
  EXPECT_EQ(parse_auth_mode("oauth"), AuthMode::kOauth);
  EXPECT_EQ(parse_auth_mode("SUBSCRIPTION"), AuthMode::kSubscription);
  EXPECT_EQ(parse_auth_mode("api-key"), AuthMode::kUnknown);
}

}  // namespace
}  // namespace pendrel::transforms::live_zone
