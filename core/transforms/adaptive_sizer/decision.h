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

// The diversity count of `u` groups among `n` items.
inline std::size_t diversity_count(std::size_t n, std::size_t u) {
  const double ratio = static_cast<double>(u) / static_cast<double>(n);
  return to_count(static_cast<double>(n) * (0.3 + 0.7 * ratio));
}

// When the grouping can stop before the last item: once the groups seen so
// far settle the result, the rest cannot change it.
//
// With u groups among n items the count before the bias is at least
// max(min_k, diversity) whenever the diversity takes part: when the ratio
// u / n exceeds 0.7, or when the knee search finds no knee. The diversity
// grows with u, so once the bias lifts max(min_k, diversity of the groups
// seen so far) to the ceiling:
// - groups beyond 0.7 n settle the result at the ceiling (the knee does not
//   matter, and a count at the ceiling skips the compressibility check);
// - groups that can no longer pass 0.7 n, whatever the remaining items do,
//   leave only the knee search to decide, and the exact u is not needed.
// At least 4 groups must have been seen (fewer take the early return).
struct GroupingStop {
  std::size_t n = 0;
  std::size_t lifts_to_ceiling = 0;  // the fewest groups whose diversity the bias lifts to the ceiling
  std::size_t diverse_from = 0;      // the fewest groups whose ratio exceeds 0.7

  GroupingStop(std::size_t items, double bias, std::size_t min_k, std::size_t ceiling) : n(items) {
    // Both tests only ever turn from false to true as the groups grow.
    const auto first_true = [&](auto&& holds) {
      std::size_t low = 0;
      std::size_t high = n + 1;  // n + 1 stands for "never"
      while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (mid <= n && holds(mid)) {
          high = mid;
        } else {
          low = mid + 1;
        }
      }
      return low;
    };
    lifts_to_ceiling = std::max(kFewGroups, first_true([&](std::size_t u) {
      const std::size_t k = std::max(min_k, diversity_count(n, u));
      return to_count(bias * static_cast<double>(k)) >= ceiling;
    }));
    diverse_from = first_true([&](std::size_t u) {
      return static_cast<double>(u) / static_cast<double>(n) > kDiverseRatio;
    });
  }

  // Whether `groups` groups among the first `seen` items settle it.
  bool settled(std::size_t groups, std::size_t seen) const {
    if (groups < lifts_to_ceiling) return false;
    return groups >= diverse_from || groups + (n - seen) < diverse_from;
  }
  // Whether a settled count of groups settled the result at the ceiling.
  bool at_ceiling(std::size_t groups) const { return groups >= diverse_from; }
};

// How far a path's grouping has got: `groups` representatives among the
// first `seen` items.
struct GroupCount {
  std::size_t groups = 0;
  std::size_t seen = 0;
};

// Where the knee search on the bigram curve lands.
struct Knee {
  bool flat_difference = false;  // a knee too weak to count: the diversity decides
  std::size_t knee_k = 1;        // the count the knee gives otherwise
};

// `curve` holds the set size after each item (any unsigned element type).
template <class Curve>
Knee find_knee(const Curve& curve) {
  const std::size_t n = curve.size();
  const double first = static_cast<double>(curve[0]);
  const double last = static_cast<double>(curve[n - 1]);
  const double span = last - first;
  Knee knee;
  if (std::fabs(span) < std::numeric_limits<double>::epsilon()) return knee;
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
    knee.flat_difference = true;
  } else {
    knee.knee_k = knee_index + 1;
  }
  return knee;
}

// The grouping first reads this share of the items (at least kProbeItems).
// When the rate of new groups in the second half of that prefix, carried
// over the remaining items, leaves the groups short of kProbeDiverseRatio
// of all items, the curve is computed next: its knee often settles the
// result alone, while the grouping would have to read most items to rule
// out a high ratio. (Only the cost depends on this guess, never the
// result.) The carried rate overestimates: groups come faster early on. A
// 1 MB build log whose ratio is 0.59 projected above 0.7 and took 8.8 ms
// the grouping's way against 3.8 ms the curve's; with 0.85, only logs of
// clearly diverse lines (a package log at 0.97) go the grouping's way.
inline constexpr std::size_t kProbeItems = 1024;
inline constexpr std::size_t kProbeShare = 8;
inline constexpr double kProbeDiverseRatio = 0.85;

// The keep count for `n` items. `steps` provides prefers_curve_first()
// (whether to try the curve as soon as possible), groups(stop, up_to) (the
// grouping carried on until `up_to` items are seen or `stop` settles it; it
// resumes where an earlier call ended), knee() (find_knee of the bigram
// discovery curve) and compressibility(k, ceiling) (the compressibility check with
// kCompressTolerance).
//
// The steps may run in either order and stop early; every shortcut below
// returns what the full computation would.
template <class Steps>
std::size_t decide(std::size_t n, double bias, std::size_t min_k,
                   std::optional<std::size_t> max_k, Steps& steps) {
  const std::size_t ceiling = max_k.value_or(n);
  if (n < kShortSequence) return n;
  const GroupingStop stop(n, bias, min_k, ceiling);
  const std::size_t at_ceiling = std::max(min_k, ceiling);
  const auto lifted = [&](std::size_t k) { return to_count(bias * static_cast<double>(k)) >= ceiling; };

  // A path that holds the curve in less memory than the grouping's index
  // (large inputs) only probes far enough to rule out the early return.
  const bool curve_first = steps.prefers_curve_first();
  const std::size_t probe = std::min(n, curve_first ? kProbeItems : std::max(kProbeItems, n / kProbeShare));
  const GroupCount half = steps.groups(stop, probe / 2);
  GroupCount grouping = steps.groups(stop, probe);
  std::optional<Knee> knee;
  const auto few_groups_ahead = [&] {
    const double rate = static_cast<double>(grouping.groups - half.groups) /
                        static_cast<double>(std::max<std::size_t>(1, grouping.seen - half.seen));
    return static_cast<double>(grouping.groups) + rate * static_cast<double>(n - grouping.seen) <=
           kProbeDiverseRatio * static_cast<double>(n);
  };
  if (grouping.seen < n && grouping.groups >= kFewGroups && !stop.settled(grouping.groups, grouping.seen) &&
      (curve_first || few_groups_ahead())) {
    // With u >= the groups seen so far (at least 4, so no early return): a
    // weak knee leaves the diversity, which the bias lifts to the ceiling
    // once lifts_to_ceiling groups are seen; a knee the bias lifts to the
    // ceiling does so at any ratio (the count is the knee's, or the largest
    // of it, min_k and the diversity).
    knee = steps.knee();
    if (knee->flat_difference ? grouping.groups >= stop.lifts_to_ceiling : lifted(knee->knee_k)) {
      return at_ceiling;
    }
  }
  grouping = steps.groups(stop, n);
  const std::size_t u = grouping.groups;
  const bool exact = grouping.seen == n;
  if (exact && u < kFewGroups) return std::min(ceiling, std::max(min_k, u));
  if (!exact && stop.at_ceiling(u)) return at_ceiling;

  if (!knee) knee = steps.knee();
  const double ratio = static_cast<double>(u) / static_cast<double>(n);
  std::size_t k = 0;
  if (knee->flat_difference) {
    // A grouping cut short knows the bias lifts this to the ceiling.
    if (!exact) return at_ceiling;
    k = std::max(min_k, diversity_count(n, u));
  } else if (exact && ratio > kDiverseRatio) {
    k = std::max({knee->knee_k, min_k, diversity_count(n, u)});
  } else {
    // A grouping cut short knows the ratio is at most 0.7.
    k = knee->knee_k;
  }

  k = std::min(ceiling, std::max(min_k, to_count(bias * static_cast<double>(k))));
  k = steps.compressibility(k, ceiling);
  return std::max(min_k, std::min(ceiling, k));
}

}  // namespace pendrel::transforms::adaptive_sizer
