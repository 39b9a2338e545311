// The production detection chain: the learned file-type tier first, then the
// unified-diff tier, then plain text.
#pragma once

#include <string_view>

#include "core/transforms/detection/content_type.h"
#include "core/transforms/detection/ml_tier.h"

namespace pendrel::transforms::detection {

// Which tier gave the answer of the chain.
enum class AnsweringTier : std::uint8_t { kEmpty, kLearned, kUnifiedDiff, kFallback };

// "empty", "magika", "unidiff" or "fallback".
std::string_view answering_tier_name(AnsweringTier tier);

struct ChainAnswer {
  ContentType content_type = ContentType::kText;
  AnsweringTier tier = AnsweringTier::kFallback;
};

// The learned tier as the chain calls it; tests put a stand-in in its place.
using LearnedTier = ClassifyResult (*)(std::string_view text);

// The chain with `learned` as its first tier: empty text is text; a learned
// answer other than text is returned; a learned failure is reported as a WARN
// event ("magika detection failed; falling through to unidiff tier", with the
// error text) and the chain goes on; a unified diff is diff; anything else is
// text. Any bytes; never throws on input. Thread-safe when `learned` is.
ChainAnswer detect_with(std::string_view text, LearnedTier learned);

// The production chain over the embedded learned model (classify).
ContentType detect(std::string_view text);

}  // namespace pendrel::transforms::detection
