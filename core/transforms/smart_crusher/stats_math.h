// Small statistics over lists of floats: order counts, the median and level
// shifts. Pure functions; none fails or divides by zero on any input.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace pendrel::transforms::smart_crusher {

// Number of neighbour pairs with values[i] <= values[i + 1] (non-decreasing)
// or values[i] >= values[i + 1] (non-increasing).
std::size_t count_non_decreasing_pairs(std::span<const double> values);
std::size_t count_non_increasing_pairs(std::span<const double> values);

// The median under the IEEE 754 total order: the middle element of an odd
// count, the mean of the two middle elements of an even one; nothing for no
// values.
std::optional<double> median(std::span<const double> values);

// Positions where the level of `values` shifts: every i with
// window <= i < n - window where the means of the `window` values before and
// from i differ by more than sqrt(sample variance) * threshold_factor; then,
// ascending, a position is kept only when it lies more than `window` after
// the last kept one. Empty unless n >= 2 * window, n > 1, and the mean and a
// positive variance are finite. A window mean that is not finite counts as 0.
std::vector<std::size_t> detect_change_points(std::span<const double> values, std::size_t window,
                                              double threshold_factor);

// Mean and sample variance (divisor n - 1; 0.0 for fewer than two values) of
// a non-empty list, in two passes. Either may be infinite or NaN when the
// values are huge.
struct MeanAndVariance {
  double mean = 0.0;
  double variance = 0.0;
};
MeanAndVariance mean_and_variance(std::span<const double> values);

}  // namespace pendrel::transforms::smart_crusher
