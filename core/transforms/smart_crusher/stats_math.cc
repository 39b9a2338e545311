/*
 * Numeric helpers over spans of doubles for field statistics: counts of ordered adjacent pairs, a
 * median sorted by IEEE total order, mean with sample variance, and a scan that reports level
 * shifts where adjacent window means differ by more than a multiple of the standard deviation.
 */
#include "core/transforms/smart_crusher/stats_math.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace pendrel::transforms::smart_crusher {
namespace {

// A signed integer that orders doubles as IEEE 754 totalOrder does
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
std::int64_t total_order_key(double value) {
  // For a negative double the arithmetic shift gives all ones, and the unsigned shift turns that
  // into every bit but the sign, so the XOR reverses order among negatives; non-negatives are
  // XORed with 0 and keep their order.
  const auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

double window_mean(std::span<const double> window) {
  double sum = 0.0;
  for (double v : window) sum += v;
  const double mean = sum / static_cast<double>(window.size());
  // A window whose sum overflows or turns NaN counts as mean 0 rather than being compared as
  // infinity.
  return std::isfinite(mean) ? mean : 0.0;
}

}  // namespace

std::size_t count_non_decreasing_pairs(std::span<const double> values) {
  std::size_t count = 0;
  for (std::size_t i = 1; i < values.size(); ++i) count += values[i - 1] <= values[i];
  return count;
}

std::size_t count_non_increasing_pairs(std::span<const double> values) {
  std::size_t count = 0;
  for (std::size_t i = 1; i < values.size(); ++i) count += values[i - 1] >= values[i];
  return count;
}

std::optional<double> median(std::span<const double> values) {
  if (values.empty()) return std::nullopt;
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end(),
            [](double a, double b) { return total_order_key(a) < total_order_key(b); });
  const std::size_t middle = sorted.size() / 2;
  // Even sizes average the two middle values, e.g. {1,3,5,7} gives (3+5)/2 = 4.
  if (sorted.size() % 2 == 1) return sorted[middle];
  return (sorted[middle - 1] + sorted[middle]) / 2.0;
}

MeanAndVariance mean_and_variance(std::span<const double> values) {
  MeanAndVariance result;
  if (values.empty()) return result;
  double sum = 0.0;
  for (double v : values) sum += v;
  result.mean = sum / static_cast<double>(values.size());
  if (values.size() < 2) return result;
  double squares = 0.0;
  for (double v : values) squares += (v - result.mean) * (v - result.mean);
  result.variance = squares / static_cast<double>(values.size() - 1);
  return result;
}

std::vector<std::size_t> detect_change_points(std::span<const double> values, std::size_t window,
                                              double threshold_factor) {
  const std::size_t n = values.size();
  std::vector<std::size_t> kept;
  // Two full windows are needed before any position can be compared.
  if (n < 2 * window || n <= 1) return kept;
  const MeanAndVariance stats = mean_and_variance(values);
  if (!std::isfinite(stats.mean) || !std::isfinite(stats.variance) || !(stats.variance > 0.0)) {
    return kept;
  }
  const double threshold = std::sqrt(stats.variance) * threshold_factor;
  // Position i compares the window just before it with the one starting at it. A hit within window
  // positions of the last kept one is skipped, so one shift is reported once; e.g. with window 5
  // and n 20, hits at 5, 6 and 11 keep 5 and 11.
  for (std::size_t i = window; i < n - window; ++i) {
    const double before = window_mean(values.subspan(i - window, window));
    const double after = window_mean(values.subspan(i, window));
    if (!(std::fabs(after - before) > threshold)) continue;
    if (kept.empty() || i > kept.back() + window) kept.push_back(i);
  }
  return kept;
}

}  // namespace pendrel::transforms::smart_crusher
