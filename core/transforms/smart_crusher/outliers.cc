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
  for (std::size_t i = 0; i < column.numbers.size(); ++i) {
    const double number = column.numbers[i];
    if (!std::isnan(number) && std::fabs(number - mean) > threshold) marks.mark(column.rows[i]);
  }
}

// Whether an object's compact JSON text, lower-cased, contains an error
// keyword, found without writing the text: every keyword is ASCII letters
// only, and the letters of the text come from its keys and strings (escaped
// as the text escapes them), from the literals true, false and null (which
// hold no keyword) and from lone exponent letters of numbers. Keys and
// strings are delimited by quotes, so no keyword spans two of them.
//
// Performance notes: measured against scanning each row's whole text, this
// skips the keys repeated on every row (their verdict is kept by position
// while rows repeat the previous row's keys), the numbers and the
// punctuation, which are half the bytes of typical records.
class ErrorKeywordScan {
 public:
  bool row_has_error_keyword(const json::Value& row) {
    const std::span<const json::Member> members = row.members();
    bool found = false;
    for (std::size_t position = 0; position < members.size() && !found; ++position) {
      found = key_has_error_keyword(position, members[position].key()) ||
              value_has_error_keyword(members[position].value());
    }
    return found;
  }

 private:
  bool key_has_error_keyword(std::size_t position, std::string_view key) {
    if (position < key_verdicts_.size() && key_verdicts_[position].first == key) {
      return key_verdicts_[position].second;
    }
    const bool found = string_has_error_keyword(key);
    if (position >= key_verdicts_.size()) key_verdicts_.resize(position + 1);
    key_verdicts_[position] = {key, found};
    return found;
  }

  bool value_has_error_keyword(const json::Value& value) {
    switch (value.kind()) {
      case json::Kind::kString:
        return string_has_error_keyword(value.text());
      case json::Kind::kArray:
        return std::any_of(value.items().begin(), value.items().end(),
                           [&](const json::Value& item) { return value_has_error_keyword(item); });
      case json::Kind::kObject:
        return std::any_of(value.members().begin(), value.members().end(), [&](const json::Member& member) {
          return string_has_error_keyword(member.key()) || value_has_error_keyword(member.value());
        });
      case json::Kind::kNull:
      case json::Kind::kBool:
      case json::Kind::kNumber:
        break;
    }
    return false;
  }

  // A string as the compact text writes it: control characters become
  // escapes whose letters (\n, \t, \u001f...) can join the letters after
  // them; every other character stands as it is.
  bool string_has_error_keyword(std::string_view text) {
    const bool has_control = std::any_of(text.begin(), text.end(),
                                         [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (!has_control) return contains_error_keyword(text);
    escaped_.clear();
    json::append_canonical_string(escaped_, text);
    return contains_error_keyword(escaped_);
  }

  std::vector<std::pair<std::string_view, bool>> key_verdicts_;
  std::string escaped_;
};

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

std::vector<std::size_t> detect_error_rows(std::span<const json::Value> items) {
  std::vector<std::size_t> rows;
  ErrorKeywordScan scan;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_object() && scan.row_has_error_keyword(items[i])) rows.push_back(i);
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
