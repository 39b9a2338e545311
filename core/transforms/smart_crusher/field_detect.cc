/*
 * Heuristics that classify one field of an array of objects from its FieldStats and its column:
 * whether it is an ID, a score or temporal, and whether its numbers form a near-consecutive
 * sequence. Sequences accept JSON numbers and integer strings with underscore separators. IDs also
 * test strings for UUID shape and character entropy. Scores are judged by value range, descending
 * order and the share of fractional values. Temporal fields are judged by an epoch-band minimum or
 * by date-shaped strings. Several checks sample only leading items: 20 values for IDs and
 * fractions, 50 items for score order and 10 items for dates.
 */
#include "core/transforms/smart_crusher/field_detect.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "core/transforms/smart_crusher/json_number.h"
#include "core/transforms/smart_crusher/stats_math.h"

namespace pendrel::transforms::smart_crusher {
namespace {

constexpr std::size_t kMinSequentialValues = 5;
constexpr std::size_t kIdSampleSize = 20;
constexpr std::size_t kScoreOrderItems = 50;
constexpr std::size_t kScoreFractionSample = 20;
constexpr std::size_t kTemporalSampleItems = 10;

// A string holding a signed 64-bit decimal integer with optional single "_"
// separators between digits, as a float.
std::optional<double> integer_string_value(std::string_view raw) {
  // Surrounding white space is ignored. "_" may not lead, trail or repeat, so "1_000" reads as
  // 1000 while "_1", "1_" and "1__0" are rejected.
  const std::string_view text = text::trim_white_space(raw);
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  if (text.find("__") != std::string_view::npos) return std::nullopt;
  // The separators are stripped into a copy. body.front() below is safe because text is non-empty
  // and does not start with "_", so digits keeps at least one character.
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != '_') digits += c;
  }
  std::string_view body = digits;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || !std::all_of(body.begin(), body.end(), text::is_ascii_digit)) return std::nullopt;
  // The magnitude is parsed unsigned so that the negative limit, one more than the positive limit,
  // still fits: "-9223372036854775808" passes while "9223372036854775808" is rejected. Magnitudes
  // above 2^53 round when converted to double.
  std::uint64_t magnitude = 0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  constexpr std::uint64_t kLargestPositive = std::numeric_limits<std::int64_t>::max();
  if (result.ec != std::errc{} || magnitude > kLargestPositive + (negative ? 1 : 0)) return std::nullopt;
  const double value = static_cast<double>(magnitude);
  return negative ? -value : value;
}

// Both bounds are inclusive, so the values 1, 2, 3 and 0, 2, 4 step within range, but 0, 3, 6 does
// not.
bool in_step_range(double step) { return step >= 0.5 && step <= 2.0; }

// Accepts exactly YYYY-MM-DD at 10 characters, or, at 19 or more, that date followed by T or a
// space and hh:mm:ss. Anything after the seconds is not checked, and no digit ranges are
// validated, so 9999-99-99 passes.
bool is_date_like(std::string_view text) {
  const auto digits_at = [&](std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
      if (!text::is_ascii_digit(text[i])) return false;
    }
    return true;
  };
  const auto is_date = [&] {
    return digits_at(0, 4) && text[4] == '-' && digits_at(5, 2) && text[7] == '-' && digits_at(8, 2);
  };
  if (text.size() == 10) return is_date();
  if (text.size() <= 18) return false;
  return is_date() && (text[10] == 'T' || text[10] == ' ') && digits_at(11, 2) && text[13] == ':' &&
         digits_at(14, 2) && text[16] == ':' && digits_at(17, 2);
}

// Only the minimum is tested, against two closed bands: 1.5e9 qualifies, 3e9 does not.
bool is_epoch_range(double min_value) {
  return (min_value >= 1e9 && min_value <= 2e9) || (min_value >= 1e12 && min_value <= 2e12);
}

// The values of `column` that stand in the first `item_limit` items.
std::span<const json::Value* const> values_in_first_items(const FieldColumn& column, std::size_t item_limit) {
  // column.rows ascends, so lower_bound finds the first value at or past item_limit. Rows [0, 3,
  // 12] with a limit of 10 yield the first two values.
  const auto end = std::lower_bound(column.rows.begin(), column.rows.end(), item_limit);
  return std::span<const json::Value* const>(column.values).first(
      static_cast<std::size_t>(end - column.rows.begin()));
}

}  // namespace

bool is_sequential(std::span<const json::Value* const> values, bool check_order) {
  // At least 5 values are needed both before and after conversion. Values that are neither numbers
  // nor integer strings are skipped, and at least one value must be a finite JSON number, so a
  // column of numeric strings alone never counts.
  if (values.size() < kMinSequentialValues) return false;
  std::vector<double> converted;
  converted.reserve(values.size());
  bool has_json_number = false;
  for (const json::Value* value : values) {
    std::optional<double> number;
    if (value->is_number()) {
      number = finite_float(*value);
      has_json_number = has_json_number || number.has_value();
    } else if (value->is_string()) {
      number = integer_string_value(value->text());
    }
    if (number) converted.push_back(*number);
  }
  if (converted.size() < kMinSequentialValues || !has_json_number) return false;

  // Spacing is judged on the sorted values so that shuffled IDs still count. For 1, 2, 3, 5, 6 the
  // steps are 1, 1, 2, 1: the mean is 1.25 and all 4 steps exceed 0.8 × 4 = 3.2, so it passes. For
  // 1, 2, 3, 4, 10 the mean is 2.25, so it fails.
  std::vector<double> sorted = converted;
  if (!std::is_sorted(sorted.begin(), sorted.end())) std::sort(sorted.begin(), sorted.end());
  const std::size_t pairs = sorted.size() - 1;
  double step_sum = 0.0;
  std::size_t steps_in_range = 0;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const double step = sorted[i] - sorted[i - 1];
    step_sum += step;
    steps_in_range += in_step_range(step);
  }
  const double mean_step = step_sum / static_cast<double>(pairs);
  if (!in_step_range(mean_step) || !(static_cast<double>(steps_in_range) > 0.8 * static_cast<double>(pairs))) {
    return false;
  }
  if (!check_order) return true;
  // Order is judged on the values as they came; converted has as many values as sorted, so pairs
  // is the same count.
  return static_cast<double>(count_non_decreasing_pairs(converted)) / static_cast<double>(pairs) > 0.7;
}

// Builds pointers so that contiguous values go through the same logic.
bool is_sequential(std::span<const json::Value> values, bool check_order) {
  std::vector<const json::Value*> pointers;
  pointers.reserve(values.size());
  for (const json::Value& value : values) pointers.push_back(&value);
  return is_sequential(pointers, check_order);
}

// Checks only the 36-character layout of 8-4-4-4-12 hex groups joined by hyphens; no particular
// digit is given a meaning.
bool is_uuid(std::string_view text) {
  static constexpr std::array<std::size_t, 5> kGroupLengths = {8, 4, 4, 4, 12};
  if (text.size() != 36) return false;
  std::size_t pos = 0;
  for (std::size_t group = 0; group < kGroupLengths.size(); ++group) {
    for (std::size_t i = 0; i < kGroupLengths[group]; ++i, ++pos) {
      if (!text::is_hex_digit(text[pos])) return false;
    }
    if (group + 1 < kGroupLengths.size() && text[pos++] != '-') return false;
  }
  return true;
}

// Shannon entropy over decoded code points, divided by log2 of the number of distinct ones, giving
// 0 to 1. "aab" has p = 2/3 and 1/3, entropy ≈ 0.918 over log2 2 = 1, so ≈ 0.918; "abcd" gives 1.
// Fewer than 2 code points, or a single distinct one, gives 0.
double normalized_entropy(std::string_view text) {
  std::array<std::size_t, 128> ascii_counts{};
  absl::flat_hash_map<char32_t, std::size_t> other_counts;
  std::size_t length = 0;
  text::for_each_char(text, [&](char32_t c, std::size_t, std::size_t) {
    ++length;
    if (c < 128) {
      ++ascii_counts[c];
    } else {
      ++other_counts[c];
    }
  });
  if (length < 2) return 0.0;
  double entropy = 0.0;
  std::size_t distinct = 0;
  const auto add = [&](std::size_t count) {
    if (count == 0) return;
    ++distinct;
    const double p = static_cast<double>(count) / static_cast<double>(length);
    entropy -= p * std::log2(p);
  };
  for (std::size_t count : ascii_counts) add(count);
  for (const auto& [c, count] : other_counts) add(count);
  const double max_entropy = std::log2(static_cast<double>(distinct));
  if (!(max_entropy > 0.0)) return 0.0;
  return entropy / max_entropy;
}

// Needs unique_ratio ≥ 0.9. Numeric fields give 0.9 for an ordered sequence, else 0.85 for any
// spread with a ratio above 0.95. String fields give 0.95 when over 80% of the sampled strings are
// UUIDs, else 0.8 for a mean entropy above 0.7 with a ratio above 0.95. Any field then falls back
// to 0.7 when the ratio exceeds 0.98.
Detection detect_id_field(const FieldStats& stats, std::span<const json::Value* const> values) {
  const double ratio = stats.unique_ratio;
  if (ratio < 0.9) return {};
  if (stats.field_type == FieldType::kNumeric) {
    if (ratio > 0.95 && is_sequential(values, /*check_order=*/true)) return {true, 0.9};
    if (stats.min_value && stats.max_value && ratio > 0.95 && *stats.max_value > *stats.min_value) {
      return {true, 0.85};
    }
  } else if (stats.field_type == FieldType::kString) {
    std::size_t samples = 0;
    std::size_t uuids = 0;
    double entropy_sum = 0.0;
    // Non-strings among the first 20 values are skipped, not replaced, so fewer than 20 strings
    // may be sampled.
    for (const json::Value* value : values.first(std::min(values.size(), kIdSampleSize))) {
      if (!value->is_string()) continue;
      ++samples;
      uuids += is_uuid(value->text());
      entropy_sum += normalized_entropy(value->text());
    }
    if (samples > 0) {
      if (static_cast<double>(uuids) / static_cast<double>(samples) > 0.8) return {true, 0.95};
      if (ratio > 0.95 && entropy_sum / static_cast<double>(samples) > 0.7) return {true, 0.8};
    }
  }
  if (ratio > 0.98) return {true, 0.7};
  return {};
}

// The bands are tried narrowest first, and the order matters: a range inside [0, 1] would also
// match [-1, 1] and must get 0.4, not 0.35.
std::optional<double> score_range_confidence(const FieldStats& stats) {
  if (stats.field_type != FieldType::kNumeric || !stats.min_value || !stats.max_value) return std::nullopt;
  const double min_value = *stats.min_value;
  const double max_value = *stats.max_value;
  if (min_value >= 0 && max_value <= 1) return 0.4;
  if (min_value >= 0 && max_value <= 10) return 0.3;
  if (min_value >= 0 && max_value <= 100) return 0.25;
  if (min_value >= -1 && max_value <= 1) return 0.35;
  return std::nullopt;
}

Detection detect_score_field(const FieldStats& stats, const FieldColumn& column) {
  const std::optional<double> range_confidence = score_range_confidence(stats);
  if (!range_confidence) return {};
  double confidence = *range_confidence;
  // A field counting upward through the first 50 items is taken for a sequence and rejected
  // outright.
  if (is_sequential(values_in_first_items(column, kScoreOrderItems), /*check_order=*/true)) return {};

  std::vector<double> numbers;
  numbers.reserve(column.size());
  for (double number : column.numbers) {
    if (!std::isnan(number)) numbers.push_back(number);
  }
  // Mostly descending order adds 0.3. A [0, 1] range (0.4) that is also descending reaches 0.7.
  if (numbers.size() >= 5 &&
      static_cast<double>(count_non_increasing_pairs(numbers)) / static_cast<double>(numbers.size() - 1) > 0.7) {
    confidence += 0.3;
  }
  if (!numbers.empty()) {
    // Fractions in over 30% of the first 20 finite numbers add 0.1. The threshold is 0.4, so a [0,
    // 10] range (0.3) needs only the fractions, while a [0, 100] range (0.25) needs descending
    // order.
    const std::size_t looked_at = std::min(numbers.size(), kScoreFractionSample);
    std::size_t fractional = 0;
    for (std::size_t i = 0; i < looked_at; ++i) fractional += numbers[i] != std::trunc(numbers[i]);
    if (static_cast<double>(fractional) > 0.3 * static_cast<double>(looked_at)) confidence += 0.1;
  }
  return {confidence >= 0.4, std::min(confidence, 0.95)};
}

// The cheap range test runs first, so the column is collected only when it could pass.
Detection detect_score_field(const FieldStats& stats, std::span<const json::Value> items) {
  if (!score_range_confidence(stats)) return {};
  return detect_score_field(stats, collect_field_column(stats.name, items));
}

// Stops at the first qualifying field, in FieldStatsMap order: a numeric minimum in an epoch band,
// or a string field where more than half of the strings in the first 10 items look like dates. A
// field with no strings there never qualifies.
bool has_temporal_field(const FieldStatsMap& stats, std::span<const FieldColumn> columns) {
  for (const auto& [name, field] : stats) {
    if (field.field_type == FieldType::kNumeric && field.min_value && field.max_value &&
        is_epoch_range(*field.min_value)) {
      return true;
    }
    if (field.field_type != FieldType::kString) continue;
    const FieldColumn* column = find_column(columns, name);
    if (column == nullptr) continue;
    std::size_t strings = 0;
    std::size_t dates = 0;
    for (const json::Value* value : values_in_first_items(*column, kTemporalSampleItems)) {
      if (!value->is_string()) continue;
      ++strings;
      dates += is_date_like(value->text());
    }
    if (dates * 2 > strings) return true;
  }
  return false;
}

// Builds every column, although only string fields are looked up.
bool has_temporal_field(const FieldStatsMap& stats, std::span<const json::Value> items) {
  return has_temporal_field(stats, collect_field_columns(items));
}

}  // namespace pendrel::transforms::smart_crusher
