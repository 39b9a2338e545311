// Array analysis: the description of a whole array of objects that the
// SmartCrusher reads before dropping rows. It holds every field's statistics,
// the kind of data (time series, logs, search results or generic rows), the
// crushability verdict (which signals the rows carry, whether dropping rows is
// safe) and the recommended strategy with its expected reduction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/config.h"
#include "core/transforms/smart_crusher/field_column.h"
#include "core/transforms/smart_crusher/statistics.h"

namespace pendrel::transforms::smart_crusher {

enum class CompressionStrategy : std::uint8_t { kNone, kSkip, kTimeSeries, kCluster, kTopN, kSmartSample };

// "none", "skip", "time_series", "cluster", "top_n", "smart_sample".
std::string_view strategy_name(CompressionStrategy strategy);

enum class DataPattern : std::uint8_t { kGeneric, kTimeSeries, kLogs, kSearchResults };

// "generic", "time_series", "logs", "search_results" (the names the anchor
// selector takes).
std::string_view pattern_name(DataPattern pattern);

struct CrushabilityAnalysis {
  bool crushable = false;
  double confidence = 0.0;
  std::string reason;  // one of the six verdict reasons
  std::vector<std::string> signals_present;  // in the order they were tested
  std::vector<std::string> signals_absent;
  bool has_id_field = false;
  double id_uniqueness = 0.0;           // unique_ratio of the identifier field, 0.0 without one
  double avg_string_uniqueness = 0.0;   // mean unique_ratio of the other string fields
  bool has_score_field = false;
  std::size_t flagged_item_count = 0;   // max(structural outliers, error rows)
  std::size_t anomaly_count = 0;        // rows with a numeric anomaly
};

// The rows the crushability analysis flagged, ascending, kept so that row
// selection need not look for them again.
struct FlaggedRows {
  std::vector<std::size_t> error_rows;           // detect_error_rows
  std::vector<std::size_t> structural_outliers;  // detect_structural_outliers
  std::vector<std::size_t> anomalous_rows;       // detect_anomalous_rows at config.variance_threshold
};

struct ArrayAnalysis {
  std::size_t item_count = 0;
  FieldStatsMap field_stats;
  DataPattern detected_pattern = DataPattern::kGeneric;
  CompressionStrategy recommended_strategy = CompressionStrategy::kNone;
  std::map<std::string, json::Value, std::less<>> constant_fields;  // constant fields and their value
  double estimated_reduction = 0.0;     // expected share of rows removed, 0.0 .. 0.95
  std::optional<CrushabilityAnalysis> crushability;  // absent for the trivial analysis
  std::optional<FlaggedRows> flagged_rows;            // present exactly when crushability is
};

// Analyses `items`. An empty array, or one whose first item is not an object,
// gets the trivial analysis (generic, strategy "none", nothing else). Uses
// config.min_items_to_analyze and config.variance_threshold. Pure and
// thread-safe; never fails on any items.
ArrayAnalysis analyze_array(const SmartCrusherConfig& config, std::span<const json::Value> items);

// The kind of data: "time_series" when a numeric field varies and some field
// looks temporal; "logs" when a long, mostly distinct string field (a message)
// and a low-cardinality string field (a level) are both present;
// "search_results" when some field is a score at confidence 0.5 or more;
// otherwise "generic".
DataPattern detect_pattern(const FieldStatsMap& stats, std::span<const json::Value> items);
DataPattern detect_pattern(const FieldStatsMap& stats, std::span<const FieldColumn> columns);

// Which signals the rows carry (score field, structural outliers, error rows,
// anomalies, change points), how unique they are, and the verdict: whether
// dropping rows is safe.
CrushabilityAnalysis analyze_crushability(std::span<const json::Value> items, const FieldStatsMap& stats,
                                          const SmartCrusherConfig& config);
// The same over the items' columns; fills `flagged` with the rows it found
// when given.
CrushabilityAnalysis analyze_crushability(std::span<const json::Value> items, std::span<const FieldColumn> columns,
                                          const FieldStatsMap& stats, const SmartCrusherConfig& config,
                                          FlaggedRows* flagged = nullptr);

// The strategy for an array of `item_count` items: "none" below
// config.min_items_to_analyze, "skip" when the crushability verdict forbids
// dropping rows, else by pattern.
CompressionStrategy select_strategy(const SmartCrusherConfig& config, const FieldStatsMap& stats,
                                    DataPattern pattern, std::size_t item_count,
                                    const std::optional<CrushabilityAnalysis>& crushability);

// Expected share of rows removed: a base per strategy raised by the share of
// constant fields, at most 0.95. No fields count as no constant share.
double estimate_reduction(const FieldStatsMap& stats, CompressionStrategy strategy);

}  // namespace pendrel::transforms::smart_crusher
