/*
 * Fills each RowSignals' three lists of flagged rows. The constructor copies them from the
 * analysis when the analysis counts exactly as many items as it is given, trimmed to rows below
 * that count. Otherwise each accessor runs its detector on its first call and caches the result,
 * so later calls return the same vector.
 */
#include "core/transforms/smart_crusher/row_signals.h"

#include <algorithm>

#include "core/transforms/smart_crusher/outliers.h"

namespace pendrel::transforms::smart_crusher {
namespace {

// The analysis's rows below `row_count`.
std::vector<std::size_t> rows_below(const std::vector<std::size_t>& rows, std::size_t row_count) {
  // The analysis lists are ascending, so lower_bound finds the first row at or past row_count and
  // the copy stops there; e.g. rows {1,4,9} with row_count 5 give {1,4}.
  return std::vector<std::size_t>(rows.begin(), std::lower_bound(rows.begin(), rows.end(), row_count));
}

}  // namespace

RowSignals::RowSignals(std::span<const json::Value> items, std::span<const std::string_view> row_texts,
                       const ArrayAnalysis& analysis, double variance_threshold)
    : items_(items), row_texts_(row_texts), analysis_(analysis), variance_threshold_(variance_threshold) {
  if (!analysis.flagged_rows || analysis.item_count != items.size()) return;
  error_rows_ = rows_below(analysis.flagged_rows->error_rows, items.size());
  structural_outliers_ = rows_below(analysis.flagged_rows->structural_outliers, items.size());
  anomalous_rows_ = rows_below(analysis.flagged_rows->anomalous_rows, items.size());
}

const std::vector<std::size_t>& RowSignals::error_rows() {
  if (!error_rows_) error_rows_ = detect_error_rows(items_);
  return *error_rows_;
}

const std::vector<std::size_t>& RowSignals::structural_outliers() {
  if (!structural_outliers_) structural_outliers_ = detect_structural_outliers(items_);
  return *structural_outliers_;
}

const std::vector<std::size_t>& RowSignals::anomalous_rows() {
  if (!anomalous_rows_) anomalous_rows_ = detect_anomalous_rows(analysis_.field_stats, items_, variance_threshold_);
  return *anomalous_rows_;
}

}  // namespace pendrel::transforms::smart_crusher
