// The bigram discovery curve of the fast path, equal to
// bigram_discovery_curve (reference.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/transforms/adaptive_sizer/lowered_items.h"

namespace pendrel::transforms::adaptive_sizer {

// The bigram curve of lowered items, with working storage kept between
// calls. Not thread-safe; each thread uses its own.
class BigramCurve {
 public:
  BigramCurve();
  ~BigramCurve();
  BigramCurve(const BigramCurve&) = delete;
  BigramCurve& operator=(const BigramCurve&) = delete;

  // The number of distinct bigrams after each item of `lowered`, items
  // added in order: bigram_discovery_curve of the items it holds.
  std::vector<std::uint64_t> compute(const LoweredItems& lowered);

 private:
  class Tables;
  std::unique_ptr<Tables> tables_;
};

// The bigram curve as adaptive_keep_count computes it (words interned, pairs
// as integer keys); equals bigram_discovery_curve(items).
std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items);

}  // namespace pendrel::transforms::adaptive_sizer
