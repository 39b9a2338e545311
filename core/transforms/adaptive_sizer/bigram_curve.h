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

// How BigramCurve reads the items.
enum class BigramPasses {
  // Once: every distinct string and pair is kept. Fastest; the memory grows
  // with the distinct strings and pairs.
  kOne,
  // Twice: the first pass finds the strings that occur only once, and only
  // the others, and the pairs among them, are kept. For large inputs.
  kTwo,
};

// The bigram curve of items handed over as runs of lowered items, with
// working storage kept between calls. Holds no lowered item, only copies of
// the distinct strings it keeps. Not thread-safe; each thread uses its own.
class BigramCurve {
 public:
  BigramCurve();
  ~BigramCurve();
  BigramCurve(const BigramCurve&) = delete;
  BigramCurve& operator=(const BigramCurve&) = delete;

  // Starts a curve over items of about `text_bytes` bytes in all (it only
  // sizes the tables).
  void start(std::size_t text_bytes, BigramPasses passes);

  // First pass (only with BigramPasses::kTwo): each run of the items, in
  // order.
  void count_strings(const LoweredItems& run);

  // The pass that counts (the second with BigramPasses::kTwo, over the same
  // runs in the same order). Appends to `curve` the number of distinct
  // bigrams after each item of the run. 32-bit points serve inputs under
  // 2 GB: each item adds at most one pair more than half its bytes.
  void add_pairs(const LoweredItems& run, std::vector<std::uint64_t>& curve);
  void add_pairs(const LoweredItems& run, std::vector<std::uint32_t>& curve);

 private:
  class Tables;
  std::unique_ptr<Tables> tables_;
};

// Runs of about this many bytes of lowered items suit BigramCurve (long
// enough to hide the latency of its table lookups, short enough for the
// caches).
inline constexpr std::size_t kBigramRunBytes = 8192;

// Inputs up to this size are read once.
inline constexpr std::size_t kBigramOnePassMaxBytes = 2 << 20;

// The bigram curve as adaptive_keep_count computes it; equals
// bigram_discovery_curve(items). `passes` and `sizing_bytes` (the size the
// tables are sized for) default to what adaptive_keep_count uses for these
// items; tests choose them to reach every path.
std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items);
std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items,
                                                       BigramPasses passes, std::size_t sizing_bytes);

}  // namespace pendrel::transforms::adaptive_sizer
