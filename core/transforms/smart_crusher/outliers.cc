#include "core/transforms/smart_crusher/outliers.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "core/json/writer.h"
#include "core/transforms/smart_crusher/word_lists.h"

namespace pendrel::transforms::smart_crusher {
namespace {

constexpr std::size_t kMinItemsForOutliers = 5;
constexpr double kCommonKeyShare = 0.8;
constexpr double kRareKeyShare = 0.2;
constexpr double kCommonValueShare = 0.8;
constexpr std::size_t kMinDistinctValues = 2;
constexpr std::size_t kMaxDistinctValues = 50;
constexpr std::size_t kMaxCommonValues = 5;
constexpr std::string_view kNoneText = "__none__";

// Row marks collected from several detectors, read out ascending.
class RowMarks {
 public:
  explicit RowMarks(std::size_t row_count) : marked_(row_count, false) {}
  void mark(std::size_t row) {
    if (row < marked_.size()) marked_[row] = true;
  }
  std::vector<std::size_t> rows() const {
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < marked_.size(); ++row) {
      if (marked_[row]) rows.push_back(row);
    }
    return rows;
  }

 private:
  std::vector<bool> marked_;
};

// Marks the rows of a common key whose value lies outside the key's common
// set, when the key looks like an enumeration.
//
// Performance notes: plain texts are views into the values (arrays and
// objects are written into a reused buffer and kept only when new), and counting stops as soon as a key shows more
// than 50 distinct texts, so identifier-like keys cost one short scan.
void mark_rare_values(const FieldColumn& column, RowMarks& marks) {
  std::deque<std::string> owned;
  std::string buffer;
  std::vector<std::string_view> texts(column.size(), kNoneText);
  absl::flat_hash_map<std::string_view, std::size_t> counts;
  std::size_t nulls = 0;
  for (std::size_t i = 0; i < column.size(); ++i) {
    const json::Value& value = *column.values[i];
    switch (value.kind()) {
      case json::Kind::kNull:
        ++nulls;
        continue;
      case json::Kind::kBool:
        texts[i] = value.as_bool() ? "true" : "false";
        break;
      case json::Kind::kNumber:
      case json::Kind::kString:
        texts[i] = value.text();
        break;
      case json::Kind::kArray:
      case json::Kind::kObject: {
        // The plain text of an array or object is its canonical JSON.
        buffer.clear();
        json::append_canonical_json(buffer, value);
        const auto known = counts.find(std::string_view(buffer));
        texts[i] = known != counts.end() ? known->first : std::string_view(owned.emplace_back(buffer));
        break;
      }
    }
    ++counts[texts[i]];
    if (counts.size() > kMaxDistinctValues) return;
  }
  if (counts.size() < kMinDistinctValues) return;
  if (nulls > 0) counts[kNoneText] += nulls;

  std::vector<std::pair<std::string_view, std::size_t>> ordered(counts.begin(), counts.end());
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  const double needed = std::ceil(kCommonValueShare * static_cast<double>(column.size()));
  std::size_t common_count = 0;
  std::size_t covered = 0;
  while (common_count < ordered.size() && static_cast<double>(covered) < needed) {
    covered += ordered[common_count++].second;
  }
  if (common_count > kMaxCommonValues) return;
  const auto common = std::span(ordered).first(common_count);
  for (std::size_t i = 0; i < column.size(); ++i) {
    const bool is_common = std::any_of(common.begin(), common.end(),
                                       [&](const auto& entry) { return entry.first == texts[i]; });
    if (!is_common) marks.mark(column.rows[i]);
  }
}

void mark_anomalies(const FieldStats& field, const FieldColumn& column, double variance_threshold,
                    RowMarks& marks) {
  const double mean = *field.mean_value;
  const double threshold = std::sqrt(*field.variance) * variance_threshold;
  for (std::size_t i = 0; i < column.size(); ++i) {
    const double number = column.numbers[i];
    if (!std::isnan(number) && std::fabs(number - mean) > threshold) marks.mark(column.rows[i]);
  }
}

bool has_spread(const FieldStats& field) {
  return field.field_type == FieldType::kNumeric && field.mean_value && field.variance && *field.variance > 0.0;
}

}  // namespace

std::vector<std::size_t> detect_structural_outliers(std::span<const FieldColumn> columns,
                                                    std::size_t item_count) {
  if (item_count < kMinItemsForOutliers) return {};
  RowMarks marks(item_count);
  const double n = static_cast<double>(item_count);
  for (const FieldColumn& column : columns) {
    const double frequency = static_cast<double>(column.size());
    if (frequency < kRareKeyShare * n) {
      for (std::size_t row : column.rows) marks.mark(row);
    } else if (frequency >= kCommonKeyShare * n) {
      mark_rare_values(column, marks);
    }
  }
  return marks.rows();
}

std::vector<std::size_t> detect_structural_outliers(std::span<const json::Value> items) {
  if (items.size() < kMinItemsForOutliers) return {};
  return detect_structural_outliers(collect_field_columns(items), items.size());
}

std::vector<std::size_t> detect_error_rows(std::span<const json::Value> items,
                                           std::span<const std::string_view> row_texts) {
  std::vector<std::size_t> rows;
  std::string buffer;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].is_object()) continue;
    std::string_view text;
    if (i < row_texts.size()) {
      text = row_texts[i];
    } else {
      buffer.clear();
      json::append_canonical_json(buffer, items[i]);
      text = buffer;
    }
    if (contains_error_keyword(text)) rows.push_back(i);
  }
  return rows;
}

std::vector<std::size_t> detect_anomalous_rows(const FieldStatsMap& stats, std::span<const FieldColumn> columns,
                                               double variance_threshold) {
  std::size_t row_count = 0;
  for (const FieldColumn& column : columns) {
    if (!column.rows.empty()) row_count = std::max(row_count, column.rows.back() + 1);
  }
  RowMarks marks(row_count);
  for (const auto& [name, field] : stats) {
    if (!has_spread(field)) continue;
    if (const FieldColumn* column = find_column(columns, name)) {
      mark_anomalies(field, *column, variance_threshold, marks);
    }
  }
  return marks.rows();
}

std::vector<std::size_t> detect_anomalous_rows(const FieldStatsMap& stats, std::span<const json::Value> items,
                                               double variance_threshold) {
  RowMarks marks(items.size());
  for (const auto& [name, field] : stats) {
    if (has_spread(field)) {
      mark_anomalies(field, collect_field_column(name, items), variance_threshold, marks);
    }
  }
  return marks.rows();
}

}  // namespace pendrel::transforms::smart_crusher
