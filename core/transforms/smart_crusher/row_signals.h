// The rows of one array that the row detectors flag (errors, structural
// outliers, numeric anomalies), found at most once per planning call: taken
// from the array's analysis when it carries them, otherwise computed on first
// use.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/analyzer.h"

namespace pendrel::transforms::smart_crusher {

// Lives for one planning call; not for sharing between threads. Everything it
// is given must outlive it.
class RowSignals {
 public:
  // `row_texts` holds item i's compact JSON text at index i, or is empty.
  // `analysis` must describe `items`; its flagged rows are used when it has
  // them for the same number of items.
  RowSignals(std::span<const json::Value> items, std::span<const std::string_view> row_texts,
             const ArrayAnalysis& analysis, double variance_threshold);
  RowSignals(const RowSignals&) = delete;
  RowSignals& operator=(const RowSignals&) = delete;

  std::span<const json::Value> items() const { return items_; }
  std::span<const std::string_view> row_texts() const { return row_texts_; }

  // Ascending row indices, each below items().size().
  const std::vector<std::size_t>& error_rows();
  const std::vector<std::size_t>& structural_outliers();
  const std::vector<std::size_t>& anomalous_rows();

 private:
  std::span<const json::Value> items_;
  std::span<const std::string_view> row_texts_;
  const ArrayAnalysis& analysis_;
  double variance_threshold_;
  std::optional<std::vector<std::size_t>> error_rows_;
  std::optional<std::vector<std::size_t>> structural_outliers_;
  std::optional<std::vector<std::size_t>> anomalous_rows_;
};

}  // namespace pendrel::transforms::smart_crusher
