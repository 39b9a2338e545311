// Crush planning: which rows of an analysed array of objects survive. The
// planner gathers rows that must stay (preservation constraints, anomalies,
// rows around level shifts, rows the query points at, positional anchors),
// per the analysis's strategy, and brings them to the row budget.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/relevance/scorer.h"
#include "core/transforms/anchor_selector/anchor_selector.h"
#include "core/transforms/smart_crusher/analyzer.h"
#include "core/transforms/smart_crusher/config.h"
#include "core/transforms/smart_crusher/preservation.h"

namespace pendrel::transforms::smart_crusher {

// What a crusher lends the planner; everything must outlive the call.
struct CrusherContext {
  const SmartCrusherConfig& config;
  const anchor_selector::AnchorConfig& anchor_config;
  const relevance::RelevanceScorer& scorer;
  std::span<const std::unique_ptr<PreservationConstraint>> constraints;
};

struct CompressionPlan {
  CompressionStrategy strategy = CompressionStrategy::kNone;  // the analysis's strategy
  std::vector<std::size_t> keep_indices;                       // ascending, distinct
  // The analysis's constant fields, when config.factor_out_constants is set
  // and there are any.
  std::optional<std::map<std::string, json::Value, std::less<>>> constant_fields;
};

// The rows of `items` to keep, by the analysis's recommended strategy:
// "skip" keeps every row; "time_series", "cluster" and "top_n" have plans of
// their own (top-n falls back to the smart-sample plan without a score
// field); "smart_sample" and "none" use the smart-sample plan. `max_k` is the
// row budget; without it config.max_items_after_crush serves, where 0 means
// no bound. `row_texts`, when it holds one text per item, gives each item's
// compact JSON text; otherwise the texts are written here once. The scorer is
// called only for a non-empty query. `analysis` must describe `items`; row
// indices it yields beyond the items are ignored. Never fails on any items.
CompressionPlan create_plan(const CrusherContext& context, const ArrayAnalysis& analysis,
                            std::span<const json::Value> items, std::string_view query,
                            std::optional<std::size_t> max_k, std::span<const std::string_view> row_texts = {});

}  // namespace pendrel::transforms::smart_crusher
