// The one float-to-count conversion: counts computed in floating point
// (a budget times a fraction, a position times a step) become counts here.
#pragma once

#include <cstddef>
#include <limits>

namespace pendrel {

// Truncates toward zero; negative or NaN gives 0, values at or above 2^64
// give the largest count.
inline std::size_t to_count(double value) {
  if (!(value > 0.0)) return 0;  // negative, zero or NaN
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

}  // namespace pendrel
