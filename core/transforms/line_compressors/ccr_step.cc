/*
 * Computes a byte-length ratio and runs the ordered checks on it. The first failing check returns
 * its fixed reason; only a run that passes every check calls ccr::offer_original.
 */
#include "core/transforms/line_compressors/ccr_step.h"

#include <algorithm>
#include <cstddef>

namespace pendrel::transforms {

double byte_ratio(std::string_view compressed, std::string_view original) {
  // Example: 30 compressed bytes over an empty original gives 30.0, because the divisor is raised
  // to 1.
  return static_cast<double>(compressed.size()) / static_cast<double>(std::max<std::size_t>(original.size(), 1));
}

CcrStepOutcome run_ccr_step(const CcrStepChecks& checks, double compression_ratio, std::string_view original,
                            ccr::CcrStore* store, const ccr::RetrievalLine& line, std::string& compressed) {
  if (!checks.enabled) return {.skip_reason = "ccr disabled in config"};
  if (checks.below_min_matches) return {.skip_reason = "below min_matches_for_ccr"};
  // A ratio equal to the maximum already counts as too high.
  if (compression_ratio >= checks.max_compression_ratio) return {.skip_reason = "compression ratio too high"};
  if (store == nullptr) return {.skip_reason = "no store provided"};
  return {.cache_key = ccr::offer_original(original, store, line, compressed)};
}

}  // namespace pendrel::transforms
