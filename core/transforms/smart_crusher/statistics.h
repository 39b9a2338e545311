// FieldStats: the description of one field of an array of objects (type,
// distinct values, numeric spread, string lengths, frequent strings, level
// shifts) that array analysis, the detectors and the planner read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/config.h"
#include "core/transforms/smart_crusher/field_column.h"

namespace pendrel::transforms::smart_crusher {

enum class FieldType : std::uint8_t { kNull, kBoolean, kNumeric, kString, kArray, kObject };

// "null", "boolean", "numeric", "string", "array", "object".
std::string_view field_type_name(FieldType type);

struct FieldStats {
  std::string name;
  FieldType field_type = FieldType::kNull;  // from the first non-null value alone
  std::size_t count = 0;          // values, nulls included
  std::size_t unique_count = 0;   // distinct display texts (json::to_display_text)
  double unique_ratio = 0.0;      // unique_count / count
  bool is_constant = true;        // unique_count == 1 (or no non-null value)
  std::optional<json::Value> constant_value;  // the first non-null value when unique_count == 1
  // Numeric fields, over the values that are finite JSON numbers.
  std::optional<double> min_value;
  std::optional<double> max_value;
  std::optional<double> mean_value;
  std::optional<double> variance;  // sample variance; 0.0 for one value or a non-finite spread
  std::vector<std::size_t> change_points;  // positions in the list of finite values
  // String fields, over the string values.
  std::optional<double> avg_length;  // in Unicode scalar values
  std::vector<std::pair<std::string, std::size_t>> top_values;  // up to 5, most frequent first
};

// Field statistics of an array, ordered by name (byte order).
using FieldStatsMap = std::map<std::string, FieldStats, std::less<>>;

// The statistics of the field `name` over the object items of `items` (other
// items carry no fields). A field no item has, or whose values are all null,
// gets type "null", unique_count 0 and no statistics. Change points use a
// window of 5 and config.variance_threshold. Never fails.
FieldStats analyze_field(std::string_view name, std::span<const json::Value> items,
                         const SmartCrusherConfig& config);

// The same over a column gathered beforehand (see field_column.h).
FieldStats analyze_field(const FieldColumn& column, const SmartCrusherConfig& config);

}  // namespace pendrel::transforms::smart_crusher
