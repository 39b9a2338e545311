// The row budget of a crush plan: duplicates removed, evenly spread rows
// added up to the budget, or a cut back to it by priority.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/json/value.h"

namespace pendrel::transforms::smart_crusher {

// The row key that finds duplicate rows: the first 8 bytes of the MD5 of the
// row's key text (json::to_row_key_text), read big-endian, so two keys are
// equal exactly when the first 16 hex digits of the digests are.
std::uint64_t row_key(const json::Value& row);

// Brings the selected rows `keep` (indices below items.size(), any order,
// repeats allowed) to the budget `max_k` and returns them ascending:
// 1. with `dedup`, a row whose key equals that of a lower kept row is dropped;
// 2. below the budget, rows spread evenly over the unselected ones are added,
//    skipping any whose key is already kept;
// 3. above it, `critical_rows()` (error rows, structural outliers and
//    anomalies, called only then) are kept, all of them when they fill the
//    budget, else followed by rows 0, 1, 2, n - 2, n - 1 and the lowest
//    remaining selected rows while places remain.
std::vector<std::size_t> enforce_budget(std::vector<std::size_t> keep, std::span<const json::Value> items,
                                        std::size_t max_k, bool dedup,
                                        const std::function<std::vector<std::size_t>()>& critical_rows);

}  // namespace pendrel::transforms::smart_crusher
