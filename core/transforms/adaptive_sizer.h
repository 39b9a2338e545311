// How many items of an ordered sequence a lossy compressor should keep.
//
// The answer comes from the content alone: how many items are near-duplicates
// of each other (64-bit SimHash over character 4-grams), where the discovery
// of new word bigrams levels off (the knee of the cumulative curve), a caller
// bias, and a check that the kept head compresses like the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendrel::transforms {

// The number of `items` to keep: `items.size()` unchanged for 8 items or
// fewer; otherwise a count between `min_k` and the ceiling (`max_k`, or the
// item count when absent), where the ceiling wins over `min_k` only on the
// near-duplicate path. `bias` scales the content-derived count (1.0 is
// neutral). Since `min_k` wins over the ceiling, the result exceeds the item
// count when `min_k` does (off the near-duplicate path); callers cap it. Pure and thread-safe; never fails,
// whatever the text or bias (a negative or NaN bias counts as 0).
std::size_t adaptive_keep_count(std::span<const std::string_view> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k);
std::size_t adaptive_keep_count(std::span<const std::string> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k);

// The steps of adaptive_keep_count, exposed for tests and benchmarks.
namespace adaptive_sizer {

// Float to count: truncates toward zero; negative or NaN gives 0, values at or
// above 2^64 give the largest count.
std::size_t to_count(double value);

// 64-bit SimHash of the lower-cased text over the MD5 digests of its
// character 4-grams (a text shorter than 4 characters is one gram).
std::uint64_t simhash64(std::string_view text);

// Greedy grouping in order: a fingerprint within `threshold` bits of an
// earlier representative joins it, otherwise it becomes a representative.
// Returns the number of representatives.
std::size_t count_near_duplicate_groups(std::span<const std::uint64_t> fingerprints,
                                        unsigned threshold);
// The same without processor-specific distance kernels (for tests).
std::size_t count_near_duplicate_groups_portable(std::span<const std::uint64_t> fingerprints,
                                                 unsigned threshold);

// Size of the set of word bigrams (or CJK character bigrams) after each item.
std::vector<std::uint64_t> bigram_discovery_curve(std::span<const std::string_view> items);

// Length of the zlib stream of `bytes` at level 1.
std::size_t compressed_size(std::string_view bytes);

// `k`, raised to min(ceiling, k * 1.2) when the first k items (joined by line
// feeds) compress differently from all of them by more than `tolerance`.
// Unchanged when k is not below both the item count and the ceiling, or when
// the joined items are shorter than 200 bytes.
std::size_t compressibility_check(std::span<const std::string_view> items, std::size_t k,
                                  std::size_t ceiling, double tolerance);

// adaptive_keep_count computed step by step with the plain operations above,
// without any shared work or caching. The fast entry point gives exactly the
// same result; tests hold the two equal.
std::size_t adaptive_keep_count_plain(std::span<const std::string_view> items, double bias,
                                      std::size_t min_k, std::optional<std::size_t> max_k);

// Fingerprints of all items as adaptive_keep_count computes them: each item
// lower-cased once, gram digests cached for the call, equal items hashed once.
// Element i equals simhash64(items[i]).
std::vector<std::uint64_t> simhash64_all(std::span<const std::string_view> items);
// The same without processor-specific counting kernels (for tests).
std::vector<std::uint64_t> simhash64_all_portable(std::span<const std::string_view> items);

// The bigram curve as adaptive_keep_count computes it (words interned, pairs
// as integer keys); equals bigram_discovery_curve(items).
std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items);

}  // namespace adaptive_sizer
}  // namespace pendrel::transforms
