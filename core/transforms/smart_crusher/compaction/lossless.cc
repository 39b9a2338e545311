/*
 * Compares the share of bytes a rendering saves with a threshold; e.g. 300 rendered from 1000
 * original saves 0.7.
 */
#include "core/transforms/smart_crusher/compaction/lossless.h"

namespace pendrel::transforms::smart_crusher::compaction {

bool lossless_wins(std::size_t rendered_len, std::size_t original_len, double min_savings_ratio) {
  const double saving =
      original_len == 0 ? 0.0 : 1.0 - static_cast<double>(rendered_len) / static_cast<double>(original_len);
  return saving >= min_savings_ratio;
}

}  // namespace pendrel::transforms::smart_crusher::compaction
