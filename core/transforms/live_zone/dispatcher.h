// The live-zone dispatcher: compresses every eligible tool output of a
// request body with the compressor that suits its content, keeps a result
// only when it saves model tokens, and writes the kept results back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/transforms/detection/content_type.h"
#include "core/transforms/live_zone/request_walker.h"

namespace pendrel::transforms::live_zone {

// Tool outputs shorter than this many bytes are left alone.
inline constexpr std::size_t kOutputFloorBytes = 512;

// Token counts are taken for this model when the host names none.
inline constexpr std::string_view kDefaultModel = "claude-3-5-sonnet-20241022";

enum class AuthMode : std::uint8_t { kPayg, kOauth, kSubscription, kUnknown };

// "payg", "oauth", "subscription" in any ASCII case; anything else is unknown.
AuthMode parse_auth_mode(std::string_view text);

// A compressor's result, kept or not. Strategy names are static texts:
// "smart_crusher", "search_compressor", "log_compressor", "diff_compressor".
struct Compression {
  std::size_t original_bytes = 0;
  std::size_t compressed_bytes = 0;
  std::size_t original_tokens = 0;
  std::size_t compressed_tokens = 0;
  std::string_view strategy;
};
struct Compressed : Compression {};
struct RejectedNotSmaller : Compression {};  // compressed_tokens >= original_tokens
struct BelowFloor {
  std::size_t bytes = 0;
  std::size_t floor = kOutputFloorBytes;
  std::string_view location_kind = "output_item";
};
struct NoCompressibleContent {
  detection::ContentType content_type = detection::ContentType::kText;
};

// What happened to one target.
struct ItemOutcome {
  std::size_t item_index = 0;
  std::string location;
  std::variant<Compressed, RejectedNotSmaller, BelowFloor, NoCompressibleContent> kind;
};

struct Modified {
  std::string body;
  std::vector<ItemOutcome> outcomes;
};
struct Passthrough {
  std::vector<ItemOutcome> outcomes;
};
using DispatchResult = std::variant<Modified, Passthrough, LiveZoneError>;

// Walks `body`, compresses each eligible tool output of at least
// kOutputFloorBytes with the process-wide default compressor for its
// detected content, keeps it when it has strictly fewer tokens for `model`
// (empty: kDefaultModel), and splices the kept ones in. Never fails on the
// body: a problem becomes a pass-through or a LiveZoneError. `auth_mode` is
// carried, not used. Safe to call from many threads at once.
DispatchResult dispatch(std::string_view body, AuthMode auth_mode, std::string_view model);

// Why a pass-through left the body as it was: "no_eligible_items",
// "rejected_not_smaller", "below_output_floor", "no_compressible_content" or
// "no_change", by the first rule that applies to its outcomes.
std::string_view passthrough_reason(const Passthrough& passthrough);

// The summed token savings of the Compressed outcomes.
std::size_t tokens_saved(const std::vector<ItemOutcome>& outcomes);

// The distinct strategy names of the Compressed outcomes, in order of first
// appearance.
std::vector<std::string_view> strategies_used(const std::vector<ItemOutcome>& outcomes);

}  // namespace pendrel::transforms::live_zone
