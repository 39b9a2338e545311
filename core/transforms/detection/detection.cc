/*
 * Runs the detection chain: empty text answers text at once, and otherwise the learned classifier
 * is asked. Any answer other than text from it is final. Plain text or a failure from the learned
 * tier falls through to the unified-diff test and then to text.
 */
#include "core/transforms/detection/detection.h"

#include <variant>

#include "core/log/log.h"
#include "core/transforms/detection/unified_diff.h"

namespace pendrel::transforms::detection {

std::string_view answering_tier_name(AnsweringTier tier) {
  switch (tier) {
    case AnsweringTier::kEmpty: return "empty";
    case AnsweringTier::kLearned: return "magika";
    case AnsweringTier::kUnifiedDiff: return "unidiff";
    case AnsweringTier::kFallback: return "fallback";
  }
  // A value outside the enumeration reads as "fallback".
  return "fallback";
}

ChainAnswer detect_with(std::string_view text, LearnedTier learned) {
  if (text.empty()) return {ContentType::kText, AnsweringTier::kEmpty};
  const ClassifyResult learned_answer = learned(text);
  if (const auto* type = std::get_if<ContentType>(&learned_answer)) {
    // A learned answer of text is not final, so a diff the classifier calls text is still caught
    // below.
    if (*type != ContentType::kText) return {*type, AnsweringTier::kLearned};
  } else {
    // A failure is logged at warning level and the chain goes on instead of returning.
    PENDREL_LOG(log::Level::kWarn, "pendrel_core::transforms::detection",
                "magika detection failed; falling through to unidiff tier",
                {"error", std::get<TierError>(learned_answer).text});
  }
  if (is_unified_diff(text)) return {ContentType::kDiff, AnsweringTier::kUnifiedDiff};
  return {ContentType::kText, AnsweringTier::kFallback};
}

ContentType detect(std::string_view text) { return detect_with(text, &classify).content_type; }

}  // namespace pendrel::transforms::detection
