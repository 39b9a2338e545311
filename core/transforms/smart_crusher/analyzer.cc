/*
 * Describes an array of JSON objects for the SmartCrusher. analyze_array collects the field
 * columns once and builds per-field statistics from them. The same columns and statistics then
 * feed detect_pattern, analyze_crushability (signals plus the verdict from set_verdict),
 * select_strategy and estimate_reduction, in that order. The rows flagged during the crushability
 * step are moved into the analysis so that row selection can reuse them.
 */
#include "core/transforms/smart_crusher/analyzer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/common/number_format.h"
#include "core/text/ascii.h"
#include "core/transforms/smart_crusher/field_detect.h"
#include "core/transforms/smart_crusher/outliers.h"

namespace pendrel::transforms::smart_crusher {
namespace {

// A field becomes the identifier field only at this detect_id_field confidence or above; below it
// find_id_field returns null.
constexpr double kMinIdConfidence = 0.7;
// detect_pattern needs this score confidence to call the data search results; analyze_crushability
// takes any detected score field, whatever its confidence.
constexpr double kMinPatternScoreConfidence = 0.5;

// A field without a column gets an empty span, so the identifier detector still runs on its
// statistics alone.
std::span<const json::Value* const> values_of(const FieldColumn* column) {
  if (column == nullptr) return {};
  return column->values;
}

// The identifier field: the field (name order) with the highest identifier
// confidence, a later field replacing it only when strictly higher.
const FieldStats* find_id_field(const FieldStatsMap& stats, std::span<const FieldColumn> columns) {
  // Starting at 0.0 with a strict comparison means a zero-confidence field is never chosen, and on
  // ties the earlier name wins.
  const FieldStats* best = nullptr;
  double best_confidence = 0.0;
  for (const auto& [name, field] : stats) {
    const Detection id = detect_id_field(field, values_of(find_column(columns, name)));
    if (id.confidence > best_confidence) {
      best = &field;
      best_confidence = id.confidence;
    }
  }
  // For example, a best confidence of 0.65 still yields null.
  return best_confidence >= kMinIdConfidence ? best : nullptr;
}

// Builds text such as "score_field:rank(conf=0.83)", with the confidence formatted to two places.
std::string score_signal(std::string_view name, double confidence) {
  std::string signal = "score_field:";
  signal += name;
  signal += "(conf=";
  signal += format_fixed(confidence, 2);
  signal += ")";
  return signal;
}

std::string counted_signal(std::string_view name, std::size_t count) {
  return std::string(name) + ":" + std::to_string(count);
}

// Skips the identifier field, so a unique id column does not inflate the string uniqueness; no
// qualifying fields or a non-finite mean gives 0.0.
double mean_string_uniqueness(const FieldStatsMap& stats, const FieldStats* id_field) {
  double sum = 0.0;
  std::size_t fields = 0;
  for (const auto& [name, field] : stats) {
    if (field.field_type != FieldType::kString || &field == id_field) continue;
    sum += field.unique_ratio;
    ++fields;
  }
  if (fields == 0) return 0.0;
  const double mean = sum / static_cast<double>(fields);
  return std::isfinite(mean) ? mean : 0.0;
}

// The first rule that matches wins. uniqueness is the larger of the identifier and string
// uniqueness, clamped at 0. Example: no identifier, avg_string_uniqueness 0.5 and one signal fall
// past the first four rules and give medium_uniqueness_with_signal, crushable at 0.5.
void set_verdict(CrushabilityAnalysis& analysis) {
  const double uniqueness = std::max(0.0, std::max(analysis.id_uniqueness, analysis.avg_string_uniqueness));
  const bool has_signal = !analysis.signals_present.empty();
  const auto verdict = [&](std::string_view reason, bool crushable, double confidence) {
    analysis.reason = std::string(reason);
    analysis.crushable = crushable;
    analysis.confidence = confidence;
  };
  // Checked before the low-uniqueness rule, so identifiers with near-constant strings (say 0.05)
  // report repetitive content at 0.85 rather than 0.9. Only this rule adds a signal, after
  // has_signal was read.
  if (analysis.has_id_field && std::max(0.0, analysis.avg_string_uniqueness) < 0.1) {
    analysis.signals_present.emplace_back("repetitive_content");
    return verdict("repetitive_content_with_ids", true, 0.85);
  }
  if (uniqueness < 0.3) return verdict("low_uniqueness_safe_to_sample", true, 0.9);
  // Highly unique rows with an identifier and no signal are the one case, besides medium
  // uniqueness with no signal, where the verdict keeps every row.
  if (analysis.has_id_field && uniqueness > 0.8 && !has_signal) {
    return verdict("unique_entities_no_signal", false, 0.85);
  }
  if (uniqueness > 0.8 && has_signal) return verdict("unique_entities_with_signal", true, 0.7);
  if (uniqueness <= 0.8 && has_signal) return verdict("medium_uniqueness_with_signal", true, 0.5);
  return verdict("medium_uniqueness_no_signal", false, 0.6);
}

// Only numeric fields count; change points recorded on other field types are ignored.
bool has_change_points(const FieldStatsMap& stats) {
  return std::any_of(stats.begin(), stats.end(), [](const auto& entry) {
    return entry.second.field_type == FieldType::kNumeric && !entry.second.change_points.empty();
  });
}

}  // namespace

// kSmartSample breaks out of the switch, so it and any value outside the enum both return
// "smart_sample".
std::string_view strategy_name(CompressionStrategy strategy) {
  switch (strategy) {
    case CompressionStrategy::kNone:
      return "none";
    case CompressionStrategy::kSkip:
      return "skip";
    case CompressionStrategy::kTimeSeries:
      return "time_series";
    case CompressionStrategy::kCluster:
      return "cluster";
    case CompressionStrategy::kTopN:
      return "top_n";
    case CompressionStrategy::kSmartSample:
      break;
  }
  return "smart_sample";
}

// As with strategy_name, kSearchResults and any unlisted value fall through to "search_results".
std::string_view pattern_name(DataPattern pattern) {
  switch (pattern) {
    case DataPattern::kGeneric:
      return "generic";
    case DataPattern::kTimeSeries:
      return "time_series";
    case DataPattern::kLogs:
      return "logs";
    case DataPattern::kSearchResults:
      break;
  }
  return "search_results";
}

// The order of the checks is the precedence: time series beats logs, and logs beat search results.
DataPattern detect_pattern(const FieldStatsMap& stats, std::span<const FieldColumn> columns) {
  const auto varying = std::find_if(stats.begin(), stats.end(), [](const auto& entry) {
    const FieldStats& field = entry.second;
    return field.field_type == FieldType::kNumeric && field.variance && *field.variance > 0.0;
  });
  // The variance must be present and strictly positive; a single varying numeric field is enough.
  if (varying != stats.end() && has_temporal_field(stats, columns)) return DataPattern::kTimeSeries;

  bool message_like = false;
  bool level_like = false;
  for (const auto& [name, field] : stats) {
    if (field.field_type != FieldType::kString) continue;
    // A message-like field needs a known average length over 20 and over half its values distinct.
    // A level-like field needs under 10% distinct and 2 to 10 distinct values, e.g. unique_count 3
    // over 100 rows.
    if (field.avg_length && field.unique_ratio > 0.5 && *field.avg_length > 20) {
      message_like = true;
    } else if (field.unique_ratio < 0.1 && field.unique_count >= 2 && field.unique_count <= 10) {
      level_like = true;
    }
  }
  // The two flags may come from different fields; both must be present.
  if (message_like && level_like) return DataPattern::kLogs;

  for (const auto& [name, field] : stats) {
    const FieldColumn* column = find_column(columns, name);
    if (column == nullptr) continue;
    const Detection score = detect_score_field(field, *column);
    if (score.detected && score.confidence >= kMinPatternScoreConfidence) return DataPattern::kSearchResults;
  }
  return DataPattern::kGeneric;
}

// Collects the columns anew on each call; analyze_array uses the column overload to avoid this.
DataPattern detect_pattern(const FieldStatsMap& stats, std::span<const json::Value> items) {
  return detect_pattern(stats, collect_field_columns(items));
}

CrushabilityAnalysis analyze_crushability(std::span<const json::Value> items, std::span<const FieldColumn> columns,
                                          const FieldStatsMap& stats, const SmartCrusherConfig& config,
                                          FlaggedRows* flagged) {
  CrushabilityAnalysis analysis;
  const FieldStats* id_field = find_id_field(stats, columns);
  analysis.has_id_field = id_field != nullptr;
  analysis.id_uniqueness = id_field != nullptr ? id_field->unique_ratio : 0.0;

  // Only the first detected score field in name order is recorded, thanks to the break.
  for (const auto& [name, field] : stats) {
    const FieldColumn* column = find_column(columns, name);
    if (column == nullptr) continue;
    const Detection score = detect_score_field(field, *column);
    if (!score.detected) continue;
    analysis.has_score_field = true;
    analysis.signals_present.push_back(score_signal(name, score.confidence));
    break;
  }
  if (!analysis.has_score_field) analysis.signals_absent.emplace_back("score_field");

  FlaggedRows rows;
  // The structural outliers are found first because they decide below whether error rows count as
  // a signal.
  rows.structural_outliers = detect_structural_outliers(columns, items.size());
  const std::size_t outliers = rows.structural_outliers.size();
  if (outliers > 0) {
    analysis.signals_present.push_back(counted_signal("structural_outliers", outliers));
  } else {
    analysis.signals_absent.emplace_back("structural_outliers");
  }
  rows.error_rows = detect_error_rows(items);
  const std::size_t error_rows = rows.error_rows.size();
  // Error rows appear as a signal only when there are no structural outliers, yet they still count
  // toward flagged_item_count.
  if (outliers == 0 && error_rows > 0) {
    analysis.signals_present.push_back(counted_signal("error_keywords", error_rows));
  }
  // For example, 2 outliers and 5 error rows give 5.
  analysis.flagged_item_count = std::max(outliers, error_rows);

  rows.anomalous_rows = detect_anomalous_rows(stats, columns, config.variance_threshold);
  analysis.anomaly_count = rows.anomalous_rows.size();
  if (analysis.anomaly_count > 0) {
    analysis.signals_present.push_back(counted_signal("anomalies", analysis.anomaly_count));
  } else {
    analysis.signals_absent.emplace_back("anomalies");
  }
  // Moved only after every count has been read from rows.
  if (flagged != nullptr) *flagged = std::move(rows);

  analysis.avg_string_uniqueness = mean_string_uniqueness(stats, id_field);
  if (has_change_points(stats)) analysis.signals_present.emplace_back("change_points");
  // Must come last: the verdict reads signals_present, including change_points, and
  // avg_string_uniqueness.
  set_verdict(analysis);
  return analysis;
}

CrushabilityAnalysis analyze_crushability(std::span<const json::Value> items, const FieldStatsMap& stats,
                                          const SmartCrusherConfig& config) {
  return analyze_crushability(items, collect_field_columns(items), stats, config);
}

CompressionStrategy select_strategy(const SmartCrusherConfig& config, const FieldStatsMap& stats,
                                    DataPattern pattern, std::size_t item_count,
                                    const std::optional<CrushabilityAnalysis>& crushability) {
  // Too few items yield "none" before the verdict is consulted; an absent crushability skips the
  // "skip" check.
  if (item_count < config.min_items_to_analyze) return CompressionStrategy::kNone;
  if (crushability && !crushability->crushable) return CompressionStrategy::kSkip;
  switch (pattern) {
    case DataPattern::kTimeSeries:
      return has_change_points(stats) ? CompressionStrategy::kTimeSeries : CompressionStrategy::kSmartSample;
    case DataPattern::kSearchResults:
      return CompressionStrategy::kTopN;
    case DataPattern::kLogs: {
      // Only the first field in map order whose lowercased name contains "message" is examined.
      // Clustering needs fewer than half of its values to be distinct.
      const auto message = std::find_if(stats.begin(), stats.end(), [](const auto& entry) {
        return text::ascii_lower(entry.first).find("message") != std::string::npos;
      });
      if (message != stats.end() && message->second.unique_ratio < 0.5) return CompressionStrategy::kCluster;
      return CompressionStrategy::kSmartSample;
    }
    case DataPattern::kGeneric:
      break;
  }
  return CompressionStrategy::kSmartSample;
}

// "none" and "skip" keep the 0.3 default, though analyze_array never estimates for them.
double estimate_reduction(const FieldStatsMap& stats, CompressionStrategy strategy) {
  double base = 0.3;
  switch (strategy) {
    case CompressionStrategy::kTimeSeries:
      base = 0.7;
      break;
    case CompressionStrategy::kCluster:
      base = 0.8;
      break;
    case CompressionStrategy::kTopN:
      base = 0.6;
      break;
    case CompressionStrategy::kSmartSample:
      base = 0.5;
      break;
    case CompressionStrategy::kNone:
    case CompressionStrategy::kSkip:
      break;
  }
  if (stats.empty()) return std::min(0.95, base);
  const auto constant = std::count_if(stats.begin(), stats.end(),
                                      [](const auto& entry) { return entry.second.is_constant; });
  // Adds up to 0.2 for the share of constant fields. Example: smart sample with 2 of 4 fields
  // constant gives 0.5 + 0.1 = 0.6. Cluster with every field constant gives 1.0, capped at 0.95.
  return std::min(0.95, base + 0.2 * static_cast<double>(constant) / static_cast<double>(stats.size()));
}

ArrayAnalysis analyze_array(const SmartCrusherConfig& config, std::span<const json::Value> items) {
  ArrayAnalysis analysis;
  analysis.item_count = items.size();
  // The first item alone decides whether the array is analysed; later non-object items still go
  // through collect_field_columns.
  if (items.empty() || !items.front().is_object()) return analysis;

  const std::vector<FieldColumn> columns = collect_field_columns(items);
  for (const FieldColumn& column : columns) {
    // The end hint is only a hint, so the map stays ordered by name whatever order the columns
    // come in.
    analysis.field_stats.emplace_hint(analysis.field_stats.end(), std::string(column.name),
                                      analyze_field(column, config));
  }
  const FieldStatsMap& stats = analysis.field_stats;
  analysis.detected_pattern = detect_pattern(stats, columns);
  for (const auto& [name, field] : stats) {
    // A constant field without a recorded value is left out.
    if (field.is_constant && field.constant_value) analysis.constant_fields.emplace(name, *field.constant_value);
  }
  // Emplaced first so analyze_crushability writes into it directly, which keeps flagged_rows
  // present exactly when crushability is.
  analysis.flagged_rows.emplace();
  analysis.crushability = analyze_crushability(items, columns, stats, config, &*analysis.flagged_rows);
  analysis.recommended_strategy =
      select_strategy(config, stats, analysis.detected_pattern, items.size(), analysis.crushability);
  // For "none" and "skip" estimated_reduction stays at 0.0.
  if (analysis.recommended_strategy != CompressionStrategy::kNone &&
      analysis.recommended_strategy != CompressionStrategy::kSkip) {
    analysis.estimated_reduction = estimate_reduction(stats, analysis.recommended_strategy);
  }
  return analysis;
}

}  // namespace pendrel::transforms::smart_crusher
