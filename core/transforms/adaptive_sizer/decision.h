// The decision of adaptive_keep_count over the steps a path provides: the
// fast entry point (adaptive_sizer.cc) and the plain reference path
// (reference.cc) run the same decision over their own fingerprints, curve
// and compressibility check.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/common/to_count.h"
#include "core/text/deflate_size.h"
#include "core/transforms/adaptive_sizer/near_duplicates.h"

namespace pendrel::transforms::adaptive_sizer {

inline constexpr std::size_t kShortSequence = 9;  // fewer items are kept whole
inline constexpr unsigned kNearDuplicateBits = 3;
inline constexpr std::size_t kFewGroups = 4;
inline constexpr double kKneeMinimum = 0.05;
inline constexpr double kDiverseRatio = 0.7;
inline constexpr double kCompressTolerance = 0.15;
inline constexpr std::size_t kCompressMinBytes = 200;

using pendrel::to_count;

// Length of the zlib stream of `bytes` at level 1.
inline std::size_t compressed_size(std::string_view bytes) { return text::zlib_level1_size(bytes); }

// The last step of the compressibility check, once the items are joined:
// `k` raised to min(ceiling, k * 1.2) when `head` (the first k items) and
// `whole` (all of them) compress to ratios more than `tolerance` apart; an
// empty head counts as ratio 1.
inline std::size_t compare_compressibility(std::string_view whole, std::string_view head,
                                           std::size_t k, std::size_t ceiling, double tolerance) {
  const double r_whole =
      static_cast<double>(compressed_size(whole)) / static_cast<double>(whole.size());
  const double r_head =
      head.empty() ? 1.0
                   : static_cast<double>(compressed_size(head)) / static_cast<double>(head.size());
  if (std::fabs(r_whole - r_head) > tolerance) {
    return std::min(ceiling, to_count(static_cast<double>(k) * 1.2));
  }
  return k;
}

// The keep count for `n` items. `steps` provides fingerprints() (one SimHash
// per item), curve() (the bigram discovery curve) and compressibility(k,
// ceiling) (the compressibility check with kCompressTolerance).
template <class Steps>
std::size_t decide(std::size_t n, double bias, std::size_t min_k,
                   std::optional<std::size_t> max_k, Steps& steps) {
  const std::size_t ceiling = max_k.value_or(n);
  if (n < kShortSequence) return n;
  const std::size_t u = count_near_duplicate_groups(steps.fingerprints(), kNearDuplicateBits);
  if (u < kFewGroups) return std::min(ceiling, std::max(min_k, u));

  const std::vector<std::uint64_t> curve = steps.curve();
  const double ratio = static_cast<double>(u) / static_cast<double>(n);
  const std::size_t diversity_k = to_count(static_cast<double>(n) * (0.3 + 0.7 * ratio));

  const double first = static_cast<double>(curve[0]);
  const double last = static_cast<double>(curve[n - 1]);
  const double span = last - first;
  std::size_t k = 0;
  std::size_t knee_k = 1;
  bool flat_difference = false;
  if (std::fabs(span) >= std::numeric_limits<double>::epsilon()) {
    double best = -1.0;
    std::size_t knee_index = 0;
    const double steps_between = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const double d =
          (static_cast<double>(curve[i]) - first) / span - static_cast<double>(i) / steps_between;
      if (d > best) {
        best = d;
        knee_index = i;
      }
    }
    if (best < kKneeMinimum) {
      k = std::max(min_k, diversity_k);
      flat_difference = true;
    } else {
      knee_k = knee_index + 1;
    }
  }
  if (!flat_difference) k = ratio > kDiverseRatio ? std::max({knee_k, min_k, diversity_k}) : knee_k;

  k = std::min(ceiling, std::max(min_k, to_count(bias * static_cast<double>(k))));
  k = steps.compressibility(k, ceiling);
  return std::max(min_k, std::min(ceiling, k));
}

}  // namespace pendrel::transforms::adaptive_sizer
