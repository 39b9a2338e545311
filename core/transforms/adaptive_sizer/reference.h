// adaptive_keep_count computed step by step with plain operations, without
// shared work or caching (only the near-duplicate grouping is the fast
// path's own): the reference that the tests hold the fast entry point equal
// to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pendrel::transforms::adaptive_sizer {

// 64-bit SimHash of the lower-cased text over the MD5 digests of its
// character 4-grams (a text shorter than 4 characters is one gram).
std::uint64_t simhash64(std::string_view text);

// Size of the set of word bigrams (or CJK character bigrams) after each item.
std::vector<std::uint64_t> bigram_discovery_curve(std::span<const std::string_view> items);

// `k`, raised to min(ceiling, k * 1.2) when the first k items (joined by line
// feeds) compress differently from all of them by more than `tolerance`.
// Unchanged when k is not below both the item count and the ceiling, or when
// the joined items are shorter than 200 bytes.
std::size_t compressibility_check(std::span<const std::string_view> items, std::size_t k,
                                  std::size_t ceiling, double tolerance);

// adaptive_keep_count through the plain operations above; always the same
// result as the fast entry point.
std::size_t adaptive_keep_count_plain(std::span<const std::string_view> items, double bias,
                                      std::size_t min_k, std::optional<std::size_t> max_k);

}  // namespace pendrel::transforms::adaptive_sizer
