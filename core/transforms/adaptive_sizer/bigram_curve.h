// The bigram discovery curve of the fast path, equal to
// bigram_discovery_curve (reference.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/transforms/adaptive_sizer/lowered_items.h"

namespace pendrel::transforms::adaptive_sizer {

// The bigram curve of items handed over as runs of lowered items, in two
// passes over the same runs, with working storage kept between calls. Holds
// neither the lowered items nor their strings: only the distinct strings
// that may occur more than once, and the pairs among those. Not
// thread-safe; each thread uses its own.
class BigramCurve {
 public:
  BigramCurve();
  ~BigramCurve();
  BigramCurve(const BigramCurve&) = delete;
  BigramCurve& operator=(const BigramCurve&) = delete;

  // Starts a curve over items of about `text_bytes` bytes in all (it only
  // sizes the tables).
  void start(std::size_t text_bytes);

  // First pass: each run of the items, in order.
  void count_strings(const LoweredItems& run);

  // Second pass: the same runs again, in the same order. Appends to `curve`
  // the number of distinct bigrams after each item of the run.
  void add_pairs(const LoweredItems& run, std::vector<std::uint64_t>& curve);

 private:
  class Tables;
  std::unique_ptr<Tables> tables_;
};

// Runs of about this many bytes of lowered items suit BigramCurve (long
// enough to hide the latency of its table lookups, short enough for the
// caches).
inline constexpr std::size_t kBigramRunBytes = 8192;

// The bigram curve as adaptive_keep_count computes it; equals
// bigram_discovery_curve(items). `sizing_bytes` replaces the items' size
// where the tables are sized (tests make them tiny to crowd them).
std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items);
std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items,
                                                       std::size_t sizing_bytes);

}  // namespace pendrel::transforms::adaptive_sizer
