// Placeholder until the learned tier lands: the tier reports that it has no
// session, so the chain falls through to its other tiers.
#include "core/transforms/detection/ml_tier.h"

namespace pendrel::transforms::detection {

ClassifyResult classify(std::string_view text) {
  if (text.empty()) return ContentType::kText;
  return TierError{"magika session init failed: the learned tier is not built"};
}

ContentType content_type_for_label(std::string_view) { return ContentType::kText; }

}  // namespace pendrel::transforms::detection
