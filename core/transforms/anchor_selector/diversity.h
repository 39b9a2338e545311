// How distinct a row looks within a region of an array: rare values, unusual
// size, unusual set of keys. Used to prefer distinctive rows among the middle
// anchor candidates.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace pendrel::transforms::anchor_selector {

// The three parts of a row's diversity score, each in 0..1.
struct DiversityParts {
  double value_rarity = 0.5;  // A: mean over the row's entries of 1 - (rows sharing it) / L
  double size = 0.5;          // B: position of the row's compact JSON length between min and max
  double structure = 0.5;     // C: rare keys carried, common keys lacked

  // clamp(0.4 A + 0.3 B + 0.3 C, 0, 1).
  double total() const;
};

// The diversity parts of each row `candidates[i]` within the region
// items[begin, end), in candidate order. Every candidate must lie in the
// region. A candidate that is not an object gets total 0.5 (all parts 0.5).
// `row_texts` as in select_anchors (one compact JSON text per item, or empty).
// The region is scanned once for all candidates together.
std::vector<DiversityParts> diversity_parts(std::span<const json::Value> items, std::size_t begin,
                                            std::size_t end, std::span<const std::size_t> candidates,
                                            std::span<const std::string_view> row_texts = {});

}  // namespace pendrel::transforms::anchor_selector
