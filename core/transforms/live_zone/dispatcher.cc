/*
 * Routes each eligible tool output of a request body to one compressor, chosen by detected content
 * type, and keeps the result only when it has fewer tokens. dispatch parses the body and collects
 * targets through the request walker, then runs process_target on each target with one token
 * counter. The kept texts are encoded as JSON strings and spliced back in through
 * splice_and_validate. Every target's fate is recorded in an outcome list, which
 * passthrough_reason, tokens_saved and strategies_used read afterwards. The compressors are
 * function-local statics shared by all calls.
 */
#include "core/transforms/live_zone/dispatcher.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/text/ascii.h"
#include "core/tokenizer/registry.h"
#include "core/transforms/content_detector/content_detector.h"
#include "core/transforms/diff_compressor/diff_compressor.h"
#include "core/transforms/log_compressor/log_compressor.h"
#include "core/transforms/search_compressor/search_compressor.h"
#include "core/transforms/smart_crusher/orchestration.h"
#include "core/transforms/smart_crusher/smart_crusher.h"

namespace pendrel::transforms::live_zone {
namespace {

using detection::ContentType;

// The process-wide compressors, each built with its defaults on first use
// and read-only afterwards (the crusher's own store locks itself).
const smart_crusher::SmartCrusher& default_smart_crusher() {
  // The language guarantees that a function-local static is initialised once, even when several
  // threads reach it together.
  static const smart_crusher::SmartCrusher crusher;
  return crusher;
}
const search_compressor::SearchCompressor& default_search_compressor() {
  static const search_compressor::SearchCompressor compressor;
  return compressor;
}
const log_compressor::LogCompressor& default_log_compressor() {
  static const log_compressor::LogCompressor compressor;
  return compressor;
}
const diff_compressor::DiffCompressor& default_diff_compressor() {
  static const diff_compressor::DiffCompressor compressor;
  return compressor;
}

// A compressor's text and the strategy that made it, when it changed the text.
struct Routed {
  std::string text;
  std::string_view strategy;
};

// Each branch returns nothing when its compressor left the text as it was, so an unchanged text is
// recorded as NoCompressibleContent, not as a rejection. Every compressor is called with an empty
// context string and a null store pointer.
std::optional<Routed> route(ContentType type, std::string_view text) {
  switch (type) {
    case ContentType::kJsonArray: {
      smart_crusher::CrushResult result = smart_crusher::crush(default_smart_crusher(), text, "", 0.0);
      // The crusher reports change through its own flag; the other branches compare texts byte for
      // byte.
      if (!result.was_modified) return std::nullopt;
      return Routed{std::move(result.compressed), "smart_crusher"};
    }
    case ContentType::kSearch: {
      std::string compressed = default_search_compressor().compress(text, "", 0.0, nullptr).compressed;
      if (compressed == text) return std::nullopt;
      return Routed{std::move(compressed), "search_compressor"};
    }
    case ContentType::kBuild: {
      std::string compressed = default_log_compressor().compress(text, 0.0, nullptr).compressed;
      if (compressed == text) return std::nullopt;
      return Routed{std::move(compressed), "log_compressor"};
    }
    case ContentType::kDiff: {
      std::string compressed = default_diff_compressor().compress(text, "", nullptr).result.compressed;
      if (compressed == text) return std::nullopt;
      return Routed{std::move(compressed), "diff_compressor"};
    }
    // These types never get a compressor and always end as NoCompressibleContent.
    case ContentType::kSourceCode:
    case ContentType::kHtml:
    case ContentType::kText:
      return std::nullopt;
  }
  // Reached only for a value outside the listed enumerators.
  return std::nullopt;
}

// One target's outcome; the compressed text goes to `*compressed` when kept.
ItemOutcome process_target(const LiveZoneTarget& target, const tokenizer::TokenCounter& counter,
                           std::string* compressed) {
  // Every path below overwrites kind, so this initial value is never the one returned.
  ItemOutcome outcome{target.item_index, target.location, NoCompressibleContent{}};
  const std::size_t bytes = target.text.size();
  // Example: a 511-byte output stops here as BelowFloor{511}; an output of 512 bytes goes on to
  // detection.
  if (bytes < kOutputFloorBytes) {
    outcome.kind = BelowFloor{bytes};
    return outcome;
  }
  const ContentType type = content_detector::detect_with_patterns(target.text).content_type;
  std::optional<Routed> routed = route(type, target.text);
  if (!routed) {
    outcome.kind = NoCompressibleContent{type};
    return outcome;
  }
  // Both texts are counted with the same counter, so the comparison holds for one model.
  Compression compression{bytes, routed->text.size(), counter.count_tokens(target.text),
                          counter.count_tokens(routed->text), routed->strategy};
  // Strictly fewer tokens are required: equal counts are rejected. *compressed is written only on
  // this branch and stays empty otherwise.
  if (compression.compressed_tokens < compression.original_tokens) {
    outcome.kind = Compressed{compression};
    *compressed = std::move(routed->text);
  } else {
    outcome.kind = RejectedNotSmaller{compression};
  }
  return outcome;
}

template <class Kind>
bool any_of_kind(const std::vector<ItemOutcome>& outcomes) {
  return std::any_of(outcomes.begin(), outcomes.end(),
                     [](const ItemOutcome& o) { return std::holds_alternative<Kind>(o.kind); });
}

}  // namespace

AuthMode parse_auth_mode(std::string_view text) {
  // Only ASCII letters are lowered, so "PAYG" matches but other case mappings do not.
  const std::string lowered = text::ascii_lower(text);
  if (lowered == "payg") return AuthMode::kPayg;
  if (lowered == "oauth") return AuthMode::kOauth;
  if (lowered == "subscription") return AuthMode::kSubscription;
  return AuthMode::kUnknown;
}

DispatchResult dispatch(std::string_view body, AuthMode, std::string_view model) {
  LiveZoneError error;
  // On failure, parse_request has written the reason into `error`, and that error is returned as
  // the result.
  const std::optional<ParsedRequest> request = parse_request(body, &error);
  if (!request) return error;
  const std::vector<LiveZoneTarget> targets = collect_targets(body, *request);
  if (targets.empty()) return Passthrough{};

  // One counter is built per call and shared by every target of this body.
  const std::unique_ptr<tokenizer::TokenCounter> counter =
      tokenizer::get_token_counter(model.empty() ? kDefaultModel : model);
  std::vector<ItemOutcome> outcomes;
  std::vector<Replacement> replacements;
  outcomes.reserve(targets.size());
  for (const LiveZoneTarget& target : targets) {
    std::string compressed;
    outcomes.push_back(process_target(target, *counter, &compressed));
    if (std::holds_alternative<Compressed>(outcomes.back().kind)) {
      // The kept text becomes a JSON string literal that replaces the bytes of the output's span.
      replacements.push_back(Replacement{target.span, encode_json_string(compressed)});
    }
  }
  // When nothing was kept, or when splicing fails validation, the original body passes through. In
  // the second case the outcomes still list Compressed items.
  if (replacements.empty()) return Passthrough{std::move(outcomes)};
  std::optional<std::string> spliced = splice_and_validate(body, std::move(replacements));
  if (!spliced) return Passthrough{std::move(outcomes)};
  return Modified{std::move(*spliced), std::move(outcomes)};
}

std::string_view passthrough_reason(const Passthrough& passthrough) {
  const std::vector<ItemOutcome>& outcomes = passthrough.outcomes;
  // The rules are checked in this order, so one rejected item names the whole pass-through even if
  // others fell below the floor. "no_change" is left for outcomes that are all Compressed, which
  // only a failed splice produces.
  if (outcomes.empty()) return "no_eligible_items";
  if (any_of_kind<RejectedNotSmaller>(outcomes)) return "rejected_not_smaller";
  if (any_of_kind<BelowFloor>(outcomes)) return "below_output_floor";
  if (any_of_kind<NoCompressibleContent>(outcomes)) return "no_compressible_content";
  return "no_change";
}

std::size_t tokens_saved(const std::vector<ItemOutcome>& outcomes) {
  std::size_t saved = 0;
  for (const ItemOutcome& outcome : outcomes) {
    // The subtraction cannot wrap, because a Compressed outcome is only made when
    // compressed_tokens is the smaller count.
    if (const auto* c = std::get_if<Compressed>(&outcome.kind)) saved += c->original_tokens - c->compressed_tokens;
  }
  return saved;
}

std::vector<std::string_view> strategies_used(const std::vector<ItemOutcome>& outcomes) {
  std::vector<std::string_view> names;
  for (const ItemOutcome& outcome : outcomes) {
    const auto* c = std::get_if<Compressed>(&outcome.kind);
    // A linear search keeps the names in first-appearance order without sorting.
    if (c != nullptr && std::find(names.begin(), names.end(), c->strategy) == names.end()) names.push_back(c->strategy);
  }
  return names;
}

}  // namespace pendrel::transforms::live_zone
