/*
 * Defines the non-template harness helpers: zlib level-1 timing, the result line and the value
 * sink.
 */
#include "harness.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pendrel::bench {

double zlib_level1_seconds(std::string_view data, double min_seconds) {
  // The buffer is sized once by compressBound, outside the timed call, and out_size is reset on
  // every run because compress2 overwrites it.
  std::vector<unsigned char> out(compressBound(data.size()));
  return best_seconds(
      [&] {
        uLongf out_size = out.size();
        compress2(out.data(), &out_size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 1);
        keep(out_size);
      },
      min_seconds);
}

double report(std::string_view name, std::size_t bytes, double seconds,
              std::string_view yardstick_name, double yardstick_seconds,
              double target_ratio) {
  const double ratio = seconds / yardstick_seconds;
  std::printf("%-44.*s %10zu B %9.3f ms   %s %9.3f ms   ratio %6.3f (target < %.2f)%s\n",
              static_cast<int>(name.size()), name.data(), bytes, seconds * 1e3,
              std::string(yardstick_name).c_str(), yardstick_seconds * 1e3, ratio,
              target_ratio, ratio < target_ratio ? "" : "  OVER TARGET");
  std::fflush(stdout);
  return ratio;
}

void keep(std::size_t value) {
  // A function-local volatile static forces each sum to be stored, so every caller's value counts
  // as used.
  static volatile std::size_t sink;
  sink = sink + value;
}

}  // namespace pendrel::bench
