// Detectors that classify a field as an identifier, a score or a timestamp,
// and the text tests they rest on. Pure functions; none fails on any input.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/field_column.h"
#include "core/transforms/smart_crusher/statistics.h"

namespace pendrel::transforms::smart_crusher {

// A detector's answer.
struct Detection {
  bool detected = false;
  double confidence = 0.0;
};

// True when the values look like a run of consecutive numbers: at least 5 of
// them convert to floats (a finite JSON number, or a string that is a signed
// 64-bit decimal integer once trimmed of white space and stripped of single
// "_" separators), at least one of those is a JSON number, and the sorted
// values step by 0.5 .. 2.0 on average and in more than 80% of neighbour
// pairs. With `check_order`, more than 70% of the neighbour pairs in the
// original order must also be non-decreasing.
bool is_sequential(std::span<const json::Value* const> values, bool check_order);
bool is_sequential(std::span<const json::Value> values, bool check_order);

// True for exactly 36 bytes in five "-"-separated groups of 8, 4, 4, 4 and 12
// ASCII hex digits.
bool is_uuid(std::string_view text);

// Shannon entropy of the text's characters (Unicode scalar values) divided by
// log2 of the number of distinct characters: 0.0 for fewer than two
// characters or a single repeated one, else in (0, 1].
double normalized_entropy(std::string_view text);

// Whether a field holds identifiers, from its statistics and its values in
// item order: sequential numbers (0.9), distinct spread numbers (0.85), UUIDs
// (0.95), high-entropy distinct strings (0.8), or any field of nearly only
// distinct values (0.7). Nothing below a unique ratio of 0.9.
Detection detect_id_field(const FieldStats& stats, std::span<const json::Value* const> values);

// The score confidence a numeric field's range alone gives: 0.4 for 0..1,
// 0.3 for 0..10, 0.25 for 0..100, 0.35 for -1..1 (the first that holds);
// nothing for any other range or field.
std::optional<double> score_range_confidence(const FieldStats& stats);

// Whether a numeric field holds relevance scores: a bounded range (0..1,
// 0..10, 0..100 or -1..1), raised when mostly sorted descending and when
// fractional; never when its first 50 items are sequential. Detected at a
// confidence of 0.4 or more; the confidence reported is capped at 0.95.
// `column` is the field's column over all items.
Detection detect_score_field(const FieldStats& stats, const FieldColumn& column);
Detection detect_score_field(const FieldStats& stats, std::span<const json::Value> items);

// True when some field (in name order) looks like time: numbers whose minimum
// lies in epoch seconds [1e9, 2e9] or milliseconds [1e12, 2e12], or strings of
// which more than half, among the first 10 items, are ISO dates
// ("YYYY-MM-DD") or date-times ("YYYY-MM-DDTHH:MM:SS" or with a space,
// followed by anything). `columns` are the columns of the items the
// statistics describe (collect_field_columns).
bool has_temporal_field(const FieldStatsMap& stats, std::span<const FieldColumn> columns);
bool has_temporal_field(const FieldStatsMap& stats, std::span<const json::Value> items);

}  // namespace pendrel::transforms::smart_crusher
