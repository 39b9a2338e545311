#include "core/transforms/smart_crusher/statistics.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "absl/container/flat_hash_map.h"
#include "core/json/writer.h"
#include "core/text/utf8.h"
#include "core/transforms/smart_crusher/stats_math.h"

namespace pendrel::transforms::smart_crusher {
namespace {

constexpr std::size_t kChangePointWindow = 5;
constexpr std::size_t kTopValueCount = 5;
constexpr std::size_t kDistinctSample = 64;

FieldType type_of(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kNull:
      return FieldType::kNull;
    case json::Kind::kBool:
      return FieldType::kBoolean;
    case json::Kind::kNumber:
      return FieldType::kNumeric;
    case json::Kind::kString:
      return FieldType::kString;
    case json::Kind::kArray:
      return FieldType::kArray;
    case json::Kind::kObject:
      break;
  }
  return FieldType::kObject;
}

// Number of Unicode scalar values of `text`; ASCII text (most field values)
// without decoding.
std::size_t character_count(std::string_view text) {
  return text::is_ascii(text) ? text.size() : text::char_count(text);
}

// One distinct display text: how many string values have it and where the
// first of them stands (top_values needs both).
struct DistinctText {
  std::size_t string_count = 0;
  std::size_t first_string = 0;
};

// Distinct display texts of a column, keyed by views into the values (or
// into `owned` for arrays and objects, whose display text is written out).
class DisplayTexts {
 public:
  DistinctText& entry(const json::Value& value) {
    switch (value.kind()) {
      case json::Kind::kNull:
        return texts_["None"];
      case json::Kind::kBool:
        return texts_[value.as_bool() ? "True" : "False"];
      case json::Kind::kNumber:
      case json::Kind::kString:
        return texts_[value.text()];
      case json::Kind::kArray:
      case json::Kind::kObject:
        break;
    }
    // Performance notes: arrays and objects are written into one reused
    // buffer and copied only when their text is new; deque elements never
    // move, so views into them stay valid as it grows.
    buffer_.clear();
    json::append_display_text(buffer_, value);
    if (const auto it = texts_.find(std::string_view(buffer_)); it != texts_.end()) return it->second;
    return texts_[owned_.emplace_back(buffer_)];
  }
  const absl::flat_hash_map<std::string_view, DistinctText>& texts() const { return texts_; }
  void reserve(std::size_t count) { texts_.reserve(count); }

 private:
  absl::flat_hash_map<std::string_view, DistinctText> texts_;
  std::deque<std::string> owned_;
  std::string buffer_;
};

// True when every value is a finite number greater than the one before, or
// every value is a string after the one before in byte order: then all
// display texts differ (distinct numbers are written differently).
//
// Performance notes: identifiers and timestamps usually come in increasing
// order; this check costs one comparison per value where counting distinct
// texts costs a hash and a table insert.
bool strictly_increasing(const FieldColumn& column) {
  if (column.size() < 2) return false;
  if (column.numbers.size() == column.size()) {
    for (std::size_t i = 0; i < column.numbers.size(); ++i) {
      if (std::isnan(column.numbers[i]) || (i > 0 && !(column.numbers[i - 1] < column.numbers[i]))) return false;
    }
    return true;
  }
  if (!column.values[0]->is_string()) return false;
  for (std::size_t i = 1; i < column.size(); ++i) {
    if (!column.values[i]->is_string() || !(column.values[i - 1]->text() < column.values[i]->text())) return false;
  }
  return true;
}

void add_numeric_statistics(FieldStats& stats, const FieldColumn& column, const SmartCrusherConfig& config) {
  std::vector<double> finite;
  finite.reserve(column.size());
  for (double number : column.numbers) {
    if (!std::isnan(number)) finite.push_back(number);
  }
  if (finite.empty()) return;
  const MeanAndVariance spread = mean_and_variance(finite);
  if (!std::isfinite(spread.mean) || !std::isfinite(spread.variance)) {
    stats.variance = 0.0;
    return;
  }
  const auto [min_it, max_it] = std::minmax_element(finite.begin(), finite.end());
  stats.min_value = *min_it;
  stats.max_value = *max_it;
  stats.mean_value = spread.mean;
  stats.variance = spread.variance;
  stats.change_points = detect_change_points(finite, kChangePointWindow, config.variance_threshold);
}

// `distinct` is null for a field of strictly increasing strings, whose
// strings all occur once.
void add_string_statistics(FieldStats& stats, const FieldColumn& column, const DisplayTexts* distinct) {
  std::size_t strings = 0;
  std::size_t characters = 0;
  for (const json::Value* value : column.values) {
    if (!value->is_string()) continue;
    ++strings;
    characters += character_count(value->text());
  }
  if (strings == 0) return;
  stats.avg_length = static_cast<double>(characters) / static_cast<double>(strings);

  if (distinct == nullptr) {
    for (std::size_t i = 0; i < std::min(column.size(), kTopValueCount); ++i) {
      stats.top_values.emplace_back(std::string(column.values[i]->text()), 1);
    }
    return;
  }
  // The five most frequent strings in one pass over the distinct texts,
  // without sorting them all.
  const auto more_frequent = [](const DistinctText& a, const DistinctText& b) {
    if (a.string_count != b.string_count) return a.string_count > b.string_count;
    return a.first_string < b.first_string;
  };
  std::vector<std::pair<std::string_view, DistinctText>> top;
  top.reserve(kTopValueCount + 1);
  for (const auto& item : distinct->texts()) {
    const auto& text = item.first;
    const auto& entry = item.second;  // a named reference: lambdas below capture it
    if (entry.string_count == 0) continue;
    if (top.size() == kTopValueCount && !more_frequent(entry, top.back().second)) continue;
    const auto at = std::find_if(top.begin(), top.end(), [&](const auto& kept) { return more_frequent(entry, kept.second); });
    top.emplace(at, text, entry);
    if (top.size() > kTopValueCount) top.pop_back();
  }
  for (const auto& [text, entry] : top) stats.top_values.emplace_back(std::string(text), entry.string_count);
}

}  // namespace

std::string_view field_type_name(FieldType type) {
  switch (type) {
    case FieldType::kNull:
      return "null";
    case FieldType::kBoolean:
      return "boolean";
    case FieldType::kNumeric:
      return "numeric";
    case FieldType::kString:
      return "string";
    case FieldType::kArray:
      return "array";
    case FieldType::kObject:
      break;
  }
  return "object";
}

FieldStats analyze_field(const FieldColumn& column, const SmartCrusherConfig& config) {
  FieldStats stats;
  stats.name = std::string(column.name);
  stats.count = column.size();
  const auto first_non_null = std::find_if(column.values.begin(), column.values.end(),
                                           [](const json::Value* value) { return !value->is_null(); });
  if (first_non_null == column.values.end()) return stats;
  stats.field_type = type_of(**first_non_null);

  std::optional<DisplayTexts> distinct;
  if (strictly_increasing(column)) {
    stats.unique_count = column.size();
  } else {
    distinct.emplace();
    for (std::size_t i = 0; i < column.size(); ++i) {
      // Performance notes: a field whose first values are mostly distinct
      // (identifiers, timestamps) gets room for all of them at once, instead
      // of regrowing the table a dozen times.
      if (i == kDistinctSample && distinct->texts().size() * 2 > kDistinctSample) distinct->reserve(column.size());
      DistinctText& entry = distinct->entry(*column.values[i]);
      if (!column.values[i]->is_string()) continue;
      if (entry.string_count++ == 0) entry.first_string = i;
    }
    stats.unique_count = distinct->texts().size();
  }
  stats.unique_ratio = static_cast<double>(stats.unique_count) / static_cast<double>(stats.count);
  stats.is_constant = stats.unique_count == 1;
  if (stats.is_constant) stats.constant_value = **first_non_null;

  if (stats.field_type == FieldType::kNumeric) add_numeric_statistics(stats, column, config);
  if (stats.field_type == FieldType::kString) add_string_statistics(stats, column, distinct ? &*distinct : nullptr);
  return stats;
}

FieldStats analyze_field(std::string_view name, std::span<const json::Value> items,
                         const SmartCrusherConfig& config) {
  return analyze_field(collect_field_column(name, items), config);
}

}  // namespace pendrel::transforms::smart_crusher
