// Shared timing helpers for the benchmarks.
//
// Every benchmark reports its time as a ratio to a yardstick timed in the same
// process on the same bytes (zlib level 1 unless the benchmark says otherwise),
// because absolute times on shared machines vary from run to run while ratios
// hold.
#pragma once

#include <chrono>
#include <cstddef>
#include <initializer_list>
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

// For each size in megabytes: generates the corpus, times `run(text)` and zlib
// level 1 on it, and reports the ratio against `target_ratio`. `run` returns
// any size so the work cannot be optimised away.
template <class Corpus, class Run>
void compare_with_zlib_at_sizes(std::string_view name, std::initializer_list<std::size_t> megabytes_list,
                                Corpus&& corpus, double target_ratio, Run&& run) {
  for (std::size_t megabytes : megabytes_list) {
    const std::string text = corpus(megabytes << 20);
    const double zlib = zlib_level1_seconds(text, 1.0);
    const double seconds = best_seconds([&] { keep(run(text)); }, 1.0);
    report(std::string(name) + " " + std::to_string(megabytes) + " MB", text.size(), seconds, "zlib-1", zlib,
           target_ratio);
  }
}

}  // namespace pendrel::bench
