// Shared timing helpers for the benchmarks.
//
// Every benchmark reports its time as a ratio to a yardstick timed in the same
// process on the same bytes (zlib level 1 unless the benchmark says otherwise),
// because absolute times on shared machines vary from run to run while ratios
// hold.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace pendrel::bench {

// Runs `fn` until at least `min_seconds` have passed (and at least three times)
// and returns the fastest single run in seconds.
template <class Fn>
double best_seconds(Fn&& fn, double min_seconds = 0.5) {
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  const auto start = Clock::now();
  for (int runs = 0;; ++runs) {
    const auto t0 = Clock::now();
    fn();
    const auto t1 = Clock::now();
    const double elapsed = std::chrono::duration<double>(t1 - t0).count();
    if (elapsed < best) best = elapsed;
    if (runs >= 2 && std::chrono::duration<double>(t1 - start).count() >= min_seconds) break;
  }
  return best;
}

// Best time of compressing `data` into a zlib stream at level 1 (the same
// zlib and level as Python's zlib.compress(data, 1)).
double zlib_level1_seconds(std::string_view data, double min_seconds = 0.5);

// Prints one result line:
//   <name>  <bytes>  <ms>  yardstick <name> <ms>  ratio <r>  (target <op> <t>)
// and returns the ratio (subject time / yardstick time).
double report(std::string_view name, std::size_t bytes, double seconds,
              std::string_view yardstick_name, double yardstick_seconds,
              double target_ratio);

// Keeps the optimiser from discarding a computed value.
void keep(std::size_t value);

}  // namespace pendrel::bench
