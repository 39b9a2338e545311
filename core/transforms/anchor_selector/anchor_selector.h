// Positional anchors: a few rows of an array that survive a row cut because of
// where they stand. They are spread over the front, middle and back of the
// array with weights that depend on the kind of data and on words of the query
// ("latest" pulls weight to the back, "first" to the front); exact duplicates
// are never picked twice, and in the middle rows that look unlike their
// neighbours are preferred.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/transforms/anchor_selector/query_anchors.h"

namespace pendrel::transforms::anchor_selector {

struct AnchorWeights {
  double front;
  double middle;
  double back;
};

// One per crusher; never changes after construction.
struct AnchorConfig {
  // Query words (substrings of the lower-cased query) that shift weight to the
  // back / to the front.
  std::vector<std::string> recency_keywords{"latest", "recent", "last", "newest", "current", "now"};
  std::vector<std::string> historical_keywords{"first",   "oldest",  "earliest",
                                               "original", "initial", "beginning"};
  double anchor_budget_fraction = 0.25;  // share of the row budget given to anchors
  std::size_t min_anchors = 3;
  std::size_t max_anchors = 12;
  AnchorWeights generic_weights{0.5, 0.1, 0.4};   // data pattern "generic" (and unknown ones)
  AnchorWeights search_weights{0.75, 0.1, 0.15};  // "search_results"
  AnchorWeights log_weights{0.15, 0.1, 0.75};     // "logs"
  std::size_t oversample_factor = 3;  // middle candidates examined per wanted middle anchor
  bool use_diversity = true;          // score middle candidates by distinctiveness
  bool dedup_anchors = true;          // never pick two rows with the same fingerprint
};

// How many anchors go to each part of the array.
struct AnchorAllocation {
  std::size_t count = 0;  // anchors wanted in total
  AnchorWeights weights{0.0, 0.0, 0.0};  // after the query adjustment, normalised
  std::size_t front = 0;
  std::size_t middle = 0;
  std::size_t back = 0;
};

// The weights of `data_pattern` ("generic", "search_results", "logs",
// "time_series"; any other name counts as "generic"), adjusted by the query's
// recency or historical words and normalised to sum 1, and the count split
// over front, middle and back. `count` is 0 when there are no rows or the
// budget covers every row (the selection then needs no allocation).
AnchorAllocation allocate_anchors(const AnchorConfig& config, std::size_t row_count,
                                  std::size_t row_budget, std::string_view data_pattern,
                                  std::string_view query);

// Row indices chosen as positional anchors, ascending, no duplicates: none for
// no rows, every row when `row_budget` covers them all, else about
// `allocation.count` rows from the front, middle and back regions. Rows that
// are not objects are allowed (they never count as duplicates). `row_texts`,
// when it holds one text per item, gives each row's compact JSON text (its
// length enters the diversity score); otherwise rows are serialised as
// needed. Pure and thread-safe; never fails on any items.
std::vector<std::size_t> select_anchors(const AnchorConfig& config, std::span<const json::Value> items,
                                        std::size_t row_budget, std::string_view data_pattern,
                                        std::string_view query,
                                        std::span<const std::string_view> row_texts = {});

// The first 16 lowercase hex characters of the MD5 of the row's fingerprint
// text (sorted keys, ", " and ": ", ASCII only). Any JSON value is accepted.
std::string row_fingerprint(const json::Value& row);

}  // namespace pendrel::transforms::anchor_selector
