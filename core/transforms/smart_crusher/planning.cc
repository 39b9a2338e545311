/*
 * Chooses which rows of an analysed array survive a crush. create_plan fixes the row budget and,
 * unless the strategy is skip, builds one Planner that holds the row texts, the RowSignals
 * detectors built over them and a KeepSet. Each strategy method adds rows in a fixed order:
 * anchors, then constraint rows, then rows specific to the strategy, then query rows. Every method
 * except top_n then hands the rows, in insertion order, to enforce_budget along with the error,
 * outlier and anomaly rows as critical ones. Relevance scores are computed at most once per
 * Planner, and only for a non-empty query.
 */
#include "core/transforms/smart_crusher/planning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "absl/container/flat_hash_map.h"
#include "core/json/writer.h"
#include "core/text/digest.h"
#include "core/text/utf8.h"
#include "core/transforms/anchor_selector/query_anchors.h"
#include "core/transforms/smart_crusher/budget.h"
#include "core/transforms/smart_crusher/field_detect.h"
#include "core/transforms/smart_crusher/row_signals.h"

namespace pendrel::transforms::smart_crusher {
namespace {

// top_n leaves this many places of the budget free for query-relevant rows. With max_k 10, the 7
// highest-scoring rows are taken first.
constexpr std::size_t kTopNReservedPlaces = 3;
constexpr std::size_t kTopNMaxRelevanceRows = 3;
constexpr double kTopNMinRelevance = 0.5;
constexpr std::size_t kClusterRowsPerGroup = 2;
constexpr std::size_t kClusterKeyCharacters = 50;
constexpr double kClusterFieldMinUniqueness = 0.3;
constexpr std::size_t kSampleChangePointRadius = 1;
constexpr std::size_t kTimeSeriesChangePointRadius = 2;

// The compact JSON text of every row: the caller's, or written once here.
class RowTexts {
 public:
  RowTexts(std::span<const json::Value> items, std::span<const std::string_view> given) {
    // The caller's texts are used only when there is exactly one per item; otherwise every text is
    // written here.
    if (given.size() == items.size()) {
      views_ = given;
      return;
    }
    owned_.reserve(items.size());
    for (const json::Value& item : items) owned_.push_back(json::to_canonical_json(item));
    // The views then point into this object's own vectors, so a RowTexts must stay where it was
    // built.
    owned_views_.assign(owned_.begin(), owned_.end());
    views_ = owned_views_;
  }
  std::span<const std::string_view> views() const { return views_; }

 private:
  std::vector<std::string> owned_;
  std::vector<std::string_view> owned_views_;
  std::span<const std::string_view> views_;
};

// The rows selected so far, each once.
class KeepSet {
 public:
  explicit KeepSet(std::size_t row_count) : marked_(row_count, false) {}
  void add(std::size_t row) {
    // Out-of-range rows are dropped silently, so analysis indices beyond the items never reach the
    // plan. A repeated row keeps its first place in rows_.
    if (row >= marked_.size() || marked_[row]) return;
    marked_[row] = true;
    rows_.push_back(row);
  }
  void add_all(std::span<const std::size_t> rows) {
    for (std::size_t row : rows) add(row);
  }
  bool contains(std::size_t row) const { return row < marked_.size() && marked_[row]; }
  // Rows in the order they were first added, which is the order passed to enforce_budget.
  const std::vector<std::size_t>& rows() const { return rows_; }
  std::vector<std::size_t> sorted_rows() const {
    std::vector<std::size_t> sorted = rows_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  std::vector<bool> marked_;
  std::vector<std::size_t> rows_;
};

// The first 4 bytes of the MD5 of the first 50 characters of a row's string
// value in the cluster field (the empty text when there is none).
std::uint32_t cluster_key(const json::Value& row, std::string_view field) {
  const json::Value* value = row.find(field);
  // Missing or non-string values hash the empty text, so all such rows share one group.
  const std::string_view text = value != nullptr && value->is_string() ? value->text() : std::string_view();
  const text::Md5Digest digest = text::md5(text::char_prefix(text, kClusterKeyCharacters));
  // Joins the first four digest bytes big-endian; bytes 0x12, 0x34, 0x56, 0x78 give 0x12345678.
  return (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) | (std::uint32_t{digest[2]} << 8) |
         digest[3];
}

// One call of create_plan.
class Planner {
 public:
  Planner(const CrusherContext& context, const ArrayAnalysis& analysis, std::span<const json::Value> items,
          std::string_view query, std::size_t max_k, std::span<const std::string_view> row_texts)
      : context_(context),
        analysis_(analysis),
        items_(items),
        query_(query),
        max_k_(max_k),
        row_texts_(items, row_texts),
        signals_(items, row_texts_.views(), analysis, context.config.variance_threshold),
        keep_(items.size()) {}

  // Anchors go in first, so they lead the insertion order. Change points use radius 1, and only
  // when the config asks for them.
  std::vector<std::size_t> smart_sample() {
    add_anchors(DataPattern::kGeneric);
    add_constraint_rows();
    keep_.add_all(signals_.anomalous_rows());
    if (context_.config.preserve_change_points) add_change_point_rows(kSampleChangePointRadius);
    add_query_rows();
    return within_budget();
  }

  std::vector<std::size_t> time_series() {
    add_anchors(DataPattern::kTimeSeries);
    // Here change-point windows are always added, with radius 2, and before the constraint rows.
    add_change_point_rows(kTimeSeriesChangePointRadius);
    add_constraint_rows();
    add_query_rows();
    return within_budget();
  }

  std::vector<std::size_t> cluster() {
    add_anchors(DataPattern::kLogs);
    add_constraint_rows();
    if (const FieldStats* field = cluster_field()) {
      absl::flat_hash_map<std::uint32_t, std::size_t> group_sizes;
      for (std::size_t row = 0; row < items_.size(); ++row) {
        // Keeps the first two rows of each key group, in row order. With keys A, A, A, B, rows 0,
        // 1 and 3 are added.
        if (group_sizes[cluster_key(items_[row], field->name)]++ < kClusterRowsPerGroup) keep_.add(row);
      }
    }
    add_query_rows();
    return within_budget();
  }

  std::vector<std::size_t> top_n() {
    const std::optional<FieldColumn> field = score_column();
    // Without an accepted score field, the whole smart-sample plan runs instead, including its
    // budget step.
    if (!field) return smart_sample();
    std::vector<double> scores(items_.size(), 0.0);
    for (std::size_t i = 0; i < field->numbers.size(); ++i) {
      // Rows with no number in the column, or with NaN, keep score 0.
      if (!std::isnan(field->numbers[i])) scores[field->rows[i]] = field->numbers[i];
    }
    std::vector<std::size_t> order(items_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort by descending score keeps tied rows in row order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    // With max_k at most 3, no row is taken by score. With max_k 10 and only 4 items, all 4 are
    // taken.
    const std::size_t by_score = max_k_ > kTopNReservedPlaces ? std::min(max_k_ - kTopNReservedPlaces, order.size()) : 0;
    keep_.add_all(std::span(order).first(by_score));
    add_constraint_rows();
    if (!query_.empty()) {
      add_anchor_matching_rows();
      // A relevance_threshold of 0.2 gives 0.5 here; 0.4 gives 0.8.
      const double threshold = std::max(2 * context_.config.relevance_threshold, kTopNMinRelevance);
      const std::vector<relevance::RelevanceScore>& relevance = relevance_scores();
      std::size_t added = 0;
      for (std::size_t row = 0; row < relevance.size() && added < kTopNMaxRelevanceRows; ++row) {
        // The negated comparison also skips NaN scores. At most 3 rows not already kept are added,
        // lowest row first.
        if (keep_.contains(row) || !(relevance[row].score >= threshold)) continue;
        keep_.add(row);
        ++added;
      }
    }
    // The kept rows are returned ascending without passing through within_budget.
    return keep_.sorted_rows();
  }

 private:
  void add_anchors(DataPattern pattern) {
    keep_.add_all(anchor_selector::select_anchors(context_.anchor_config, items_, max_k_, pattern_name(pattern),
                                                  query_, row_texts_.views()));
  }

  void add_constraint_rows() {
    for (const auto& constraint : context_.constraints) keep_.add_all(constraint->protected_rows(signals_));
  }

  // Rows p - radius .. p + radius inside the array around every change point
  // p (a position in a field's list of finite values, used as a row index).
  void add_change_point_rows(std::size_t radius) {
    for (const auto& [name, field] : analysis_.field_stats) {
      for (std::size_t point : field.change_points) {
        // Clips each window at row 0 here and at the item count in the loop. With radius 2, point
        // 0 gives rows 0..2.
        const std::size_t first = point >= radius ? point - radius : 0;
        for (std::size_t row = first; row <= point + radius && row < items_.size(); ++row) keep_.add(row);
      }
    }
  }

  void add_anchor_matching_rows() {
    const std::vector<std::string> anchors = anchor_selector::extract_query_anchors(query_);
    if (anchors.empty()) return;
    for (std::size_t row = 0; row < items_.size(); ++row) {
      if (!keep_.contains(row) && anchor_selector::row_matches_anchors(items_[row], anchors)) keep_.add(row);
    }
  }

  void add_query_rows() {
    // An empty query skips both the anchor match and the scorer call.
    if (query_.empty()) return;
    add_anchor_matching_rows();
    const std::vector<relevance::RelevanceScore>& relevance = relevance_scores();
    // Scores past the item count are ignored by KeepSet::add.
    for (std::size_t row = 0; row < relevance.size(); ++row) {
      if (relevance[row].score >= context_.config.relevance_threshold) keep_.add(row);
    }
  }

  const std::vector<relevance::RelevanceScore>& relevance_scores() {
    if (!relevance_) relevance_ = context_.scorer.score_batch(row_texts_.views(), query_);
    return *relevance_;
  }

  std::vector<std::size_t> within_budget() {
    // The critical rows are errors, then structural outliers, then anomalies, joined without
    // removing repeats; they are built inside the callback.
    return enforce_budget(keep_.rows(), items_, max_k_, context_.config.dedup_identical_items, [&] {
      std::vector<std::size_t> critical = signals_.error_rows();
      const std::vector<std::size_t>& outliers = signals_.structural_outliers();
      const std::vector<std::size_t>& anomalies = signals_.anomalous_rows();
      critical.insert(critical.end(), outliers.begin(), outliers.end());
      critical.insert(critical.end(), anomalies.begin(), anomalies.end());
      return critical;
    });
  }

  // The string field with the highest unique ratio above 0.3 (the first in
  // name order among equals).
  const FieldStats* cluster_field() const {
    const FieldStats* best = nullptr;
    for (const auto& [name, field] : analysis_.field_stats) {
      // The negated comparison also rejects a NaN ratio. The strict > below keeps the earlier
      // field when ratios are equal.
      if (field.field_type != FieldType::kString || !(field.unique_ratio > kClusterFieldMinUniqueness)) continue;
      if (best == nullptr || field.unique_ratio > best->unique_ratio) best = &field;
    }
    return best;
  }

  // The column of the accepted score field with the highest confidence (the
  // first in name order among equals).
  std::optional<FieldColumn> score_column() const {
    std::optional<FieldColumn> best;
    double best_confidence = 0.0;
    for (const auto& [name, field] : analysis_.field_stats) {
      // Fields failing the range check are skipped before their column is collected. The first
      // detected field is accepted even at confidence 0, while later ones need strictly higher
      // confidence.
      if (!score_range_confidence(field)) continue;
      FieldColumn column = collect_field_column(name, items_);
      const Detection score = detect_score_field(field, column);
      if (score.detected && (!best || score.confidence > best_confidence)) {
        best = std::move(column);
        best_confidence = score.confidence;
      }
    }
    return best;
  }

  const CrusherContext& context_;
  const ArrayAnalysis& analysis_;
  std::span<const json::Value> items_;
  std::string_view query_;
  std::size_t max_k_;
  // Must be declared before signals_, whose initialiser reads row_texts_.views().
  RowTexts row_texts_;
  RowSignals signals_;
  KeepSet keep_;
  std::optional<std::vector<relevance::RelevanceScore>> relevance_;
};

}  // namespace

CompressionPlan create_plan(const CrusherContext& context, const ArrayAnalysis& analysis,
                            std::span<const json::Value> items, std::string_view query,
                            std::optional<std::size_t> max_k, std::span<const std::string_view> row_texts) {
  CompressionPlan plan;
  plan.strategy = analysis.recommended_strategy;
  // The optional stays empty unless factoring is on and constant fields exist.
  if (context.config.factor_out_constants && !analysis.constant_fields.empty()) {
    plan.constant_fields = analysis.constant_fields;
  }
  // Skip keeps every row 0..n-1 without building a Planner, so no texts are written and no scorer
  // is called.
  if (plan.strategy == CompressionStrategy::kSkip) {
    plan.keep_indices.resize(items.size());
    std::iota(plan.keep_indices.begin(), plan.keep_indices.end(), std::size_t{0});
    return plan;
  }
  std::size_t budget = items.size();  // a configured 0 means no bound
  // An explicit max_k wins even when it is 0. Otherwise a positive configured maximum applies, and
  // failing that the item count.
  if (max_k) {
    budget = *max_k;
  } else if (context.config.max_items_after_crush > 0) {
    budget = static_cast<std::size_t>(context.config.max_items_after_crush);
  }
  Planner planner(context, analysis, items, query, budget, row_texts);
  switch (plan.strategy) {
    case CompressionStrategy::kTimeSeries:
      plan.keep_indices = planner.time_series();
      break;
    case CompressionStrategy::kCluster:
      plan.keep_indices = planner.cluster();
      break;
    case CompressionStrategy::kTopN:
      plan.keep_indices = planner.top_n();
      break;
    case CompressionStrategy::kNone:
    case CompressionStrategy::kSmartSample:
    case CompressionStrategy::kSkip:
      plan.keep_indices = planner.smart_sample();
      break;
  }
  return plan;
}

}  // namespace pendrel::transforms::smart_crusher
