// How many items of an ordered sequence a lossy compressor should keep.
//
// The answer comes from the content alone: how many items are near-duplicates
// of each other (64-bit SimHash over character 4-grams), where the discovery
// of new word bigrams levels off (the knee of the cumulative curve), a caller
// bias, and a check that the kept head compresses like the whole.
//
// The folder holds one idea per file: the entry point (adaptive_sizer.cc),
// the decision shared by both paths (decision.h), the plain reference path
// (reference.h), the shapes in which items arrive (item_sequences.h), the
// items lowered a chunk at a time (lowered_items.h), the cache of recent
// equal items (recent_items.h), the fingerprints of the fast path
// (gram_fingerprints.h), the near-duplicate grouping (near_duplicates.h)
// and the bigram curve of the fast path (bigram_curve.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pendrel::transforms {

// The number of `items` to keep: `items.size()` unchanged for 8 items or
// fewer; otherwise a count between `min_k` and the ceiling (`max_k`, or the
// item count when absent), where the ceiling wins over `min_k` only on the
// near-duplicate path. `bias` scales the content-derived count (1.0 is
// neutral). Since `min_k` wins over the ceiling, the result exceeds the item
// count when `min_k` does (off the near-duplicate path); callers cap it.
// Pure and thread-safe; never fails, whatever the text or bias (a negative
// or NaN bias counts as 0).
std::size_t adaptive_keep_count(std::span<const std::string_view> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k);
std::size_t adaptive_keep_count(std::span<const std::string> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k);

// adaptive_keep_count over the lines of `text` as text::split_lines cuts it,
// without a view per line.
std::size_t adaptive_keep_count_of_lines(std::string_view text, double bias, std::size_t min_k,
                                         std::optional<std::size_t> max_k);

// The largest count adaptive_keep_count can return for `item_count` items
// with these bounds, known without reading them: the item count for 8 items
// or fewer, else max(min_k, ceiling). A caller that only needs to know
// whether the count falls below the item count can skip the sizer when this
// bound already does.
std::size_t adaptive_keep_count_bound(std::size_t item_count, std::size_t min_k,
                                      std::optional<std::size_t> max_k);

}  // namespace pendrel::transforms
