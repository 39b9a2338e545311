// Row detectors that pick the rows of an array of objects that must not be
// sampled away: structural outliers (a rare key, or a rare value in an
// enumeration-like field), rows mentioning an error, and rows holding a
// numeric anomaly. Each returns ascending, distinct row indices; pure and
// thread-safe, never fails on any items.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/field_column.h"
#include "core/transforms/smart_crusher/statistics.h"

namespace pendrel::transforms::smart_crusher {

// Rows with a rare key (held by fewer than 20% of all items) and rows whose
// value of a common key (held by at least 80%) lies outside that key's common
// set: the most frequent plain texts (json::to_plain_text, null as
// "__none__"; equal counts in byte order) that together cover 80% of its
// values, for keys with 2..50 distinct non-null texts and a common set of at
// most 5 texts. No outliers among fewer than 5 items.
std::vector<std::size_t> detect_structural_outliers(std::span<const json::Value> items);
// The same over the items' columns (collect_field_columns) and item count.
std::vector<std::size_t> detect_structural_outliers(std::span<const FieldColumn> columns,
                                                    std::size_t item_count);

// Object rows whose compact JSON text (json::to_canonical_json), lower-cased,
// contains an error keyword (word_lists.h). Items that are not objects are
// never error rows.
std::vector<std::size_t> detect_error_rows(std::span<const json::Value> items);

// Rows where some numeric field with a mean and a positive variance holds a
// finite JSON number more than sqrt(variance) * variance_threshold from the
// mean. `stats` describes the items' fields.
std::vector<std::size_t> detect_anomalous_rows(const FieldStatsMap& stats, std::span<const json::Value> items,
                                               double variance_threshold);
// The same over the items' columns.
std::vector<std::size_t> detect_anomalous_rows(const FieldStatsMap& stats, std::span<const FieldColumn> columns,
                                               double variance_threshold);

}  // namespace pendrel::transforms::smart_crusher
