/*
 * Chooses positional anchor rows in two stages: allocate_anchors turns the data pattern's weights,
 * shifted by query words and normalised, into front, middle and back counts, and select_anchors
 * spends them on a front region, a back region and the span between through one AnchorPicker. That
 * picker's set of fingerprint keys is shared by all three picks. So when de-duplication is on, an
 * object row whose fingerprint was taken at the front is refused later at the back or in the
 * middle. Each pick tidies its own additions, and the result is sorted and de-duplicated again
 * across regions.
 */
#include "core/transforms/anchor_selector/anchor_selector.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "core/json/writer.h"
#include "core/text/digest.h"
#include "core/text/unicode.h"
#include "core/transforms/adaptive_sizer.h"
#include "core/transforms/anchor_selector/diversity.h"

namespace pendrel::transforms::anchor_selector {
namespace {

using adaptive_sizer::to_count;

// Time-series weights are fixed here; the other patterns take theirs from the config.
constexpr AnchorWeights kTimeSeriesWeights{0.45, 0.1, 0.45};
constexpr AnchorWeights kFallbackWeights{0.5, 0.1, 0.4};
// How far recency or historical words move weight between front and back,
// and the bounds they move it within.
constexpr double kQueryShift = 0.15;
constexpr double kMinEndWeight = 0.1;
constexpr double kMaxEndWeight = 0.8;

AnchorWeights pattern_weights(const AnchorConfig& config, std::string_view data_pattern) {
  if (data_pattern == "search_results") return config.search_weights;
  if (data_pattern == "logs") return config.log_weights;
  if (data_pattern == "time_series") return kTimeSeriesWeights;
  return config.generic_weights;
}

// Plain substring search, so "now" also matches inside "know".
bool contains_any(std::string_view text, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& word) { return text.find(word) != std::string_view::npos; });
}

AnchorWeights adjust_for_query(AnchorWeights weights, const AnchorConfig& config, std::string_view query) {
  if (query.empty()) return weights;
  const std::string lowered = text::to_lower(query);
  const bool recent = contains_any(lowered, config.recency_keywords);
  const bool historical = contains_any(lowered, config.historical_keywords);
  // Both kinds of word, or neither, leave the weights as they are. Logs {0.15, 0.1, 0.75} with
  // "latest": front max(0.0, 0.1) = 0.1, back min(0.9, 0.8) = 0.8; the middle never moves.
  if (recent && !historical) {
    weights.front = std::max(weights.front - kQueryShift, kMinEndWeight);
    weights.back = std::min(weights.back + kQueryShift, kMaxEndWeight);
  } else if (historical && !recent) {
    weights.front = std::min(weights.front + kQueryShift, kMaxEndWeight);
    weights.back = std::max(weights.back - kQueryShift, kMinEndWeight);
  }
  return weights;
}

AnchorWeights normalized(const AnchorWeights& weights) {
  const double sum = weights.front + weights.middle + weights.back;
  // A zero or NaN sum gives the fallback instead of dividing; any other sum is divided out of each
  // weight.
  if (sum == 0.0 || std::isnan(sum)) return kFallbackWeights;
  return AnchorWeights{weights.front / sum, weights.middle / sum, weights.back / sum};
}

// The first 8 bytes of the MD5 of the row's fingerprint text: equal exactly
// when the 16-hex-digit fingerprints are equal.
std::uint64_t fingerprint_key(const json::Value& row) {
  const text::Md5Digest digest = text::md5(json::to_fingerprint_text(row));
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) key = (key << 8) | digest[i];
  return key;
}

// Picks rows for one call of select_anchors; the set of fingerprints seen is
// shared by the front, back and middle picks.
class AnchorPicker {
 public:
  AnchorPicker(const AnchorConfig& config, std::span<const json::Value> items,
               std::span<const std::string_view> row_texts)
      : config_(config), items_(items), row_texts_(row_texts) {}

  // Picks `wanted` rows of [begin, end) into `picked` and returns how many
  // distinct rows it picked.
  std::size_t pick(std::size_t wanted, std::size_t begin, std::size_t end, bool diverse,
                   std::vector<std::size_t>& picked) {
    // Zero wanted or an empty range adds nothing. Otherwise the rows come from diversity scoring,
    // from even spacing when the range holds more rows than wanted, or else from every row that
    // passes the duplicate test.
    if (begin >= end || wanted == 0) return 0;
    const std::size_t before = picked.size();
    if (diverse) {
      pick_diverse(wanted, begin, end, picked);
    } else if (wanted < end - begin) {
      pick_spread(wanted, begin, end, picked);
    } else {
      for (std::size_t i = begin; i < end; ++i) {
        if (passes_duplicate_test(i, /*record=*/true)) picked.push_back(i);
      }
    }
    // Only this call's additions are sorted and de-duplicated, so the count is of distinct new
    // indices. An index picked by an earlier call can reappear when de-duplication is off or the
    // row is not an object; only select_anchors' final pass removes it.
    std::sort(picked.begin() + static_cast<std::ptrdiff_t>(before), picked.end());
    picked.erase(std::unique(picked.begin() + static_cast<std::ptrdiff_t>(before), picked.end()),
                 picked.end());
    return picked.size() - before;
  }

 private:
  // Evenly spaced targets; a target taken by a duplicate yields to its
  // nearest neighbours (j + 1, j - 1, j + 2, j - 2).
  void pick_spread(std::size_t wanted, std::size_t begin, std::size_t end,
                   std::vector<std::size_t>& picked) {
    // step = length / (wanted + 1). With 10 rows and 4 wanted, step is 2 and targets fall near
    // begin + 2, 4, 6 and 8; the clamp keeps every target inside the range.
    const double step = static_cast<double>(end - begin) / static_cast<double>(wanted + 1);
    for (std::size_t i = 1; i <= wanted; ++i) {
      const std::size_t target = std::min(begin + to_count(static_cast<double>(i) * step), end - 1);
      // A target whose five neighbours are all out of range or refused adds nothing, so fewer than
      // wanted rows can come back.
      for (const std::ptrdiff_t offset : {0, 1, -1, 2, -2}) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(target) + offset;
        if (j < static_cast<std::ptrdiff_t>(begin) || j >= static_cast<std::ptrdiff_t>(end)) continue;
        if (passes_duplicate_test(static_cast<std::size_t>(j), /*record=*/true)) {
          picked.push_back(static_cast<std::size_t>(j));
          break;
        }
      }
    }
  }

  // Oversampled evenly spaced candidates, the most distinctive first.
  void pick_diverse(std::size_t wanted, std::size_t begin, std::size_t end,
                    std::vector<std::size_t>& picked) {
    const std::size_t length = end - begin;
    const std::size_t sampled = std::min(length, config_.oversample_factor * wanted);
    const double step = static_cast<double>(length) / static_cast<double>(sampled + 1);
    std::vector<std::size_t> candidates;
    candidates.reserve(sampled);
    for (std::size_t i = 1; i <= sampled; ++i) {
      const std::size_t index = std::min(begin + to_count(static_cast<double>(i) * step), end - 1);
      // Testing without recording lets two candidates with one fingerprint both be scored; the
      // recording test below keeps whichever of them is tried first.
      if (passes_duplicate_test(index, /*record=*/false)) candidates.push_back(index);
    }
    const std::vector<DiversityParts> parts =
        diversity_parts(items_, begin, end, candidates, row_texts_);
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return parts[a].total() > parts[b].total();
    });
    // Only the top wanted candidates are tried; one refused as a duplicate is not replaced by a
    // lower-scored one.
    for (std::size_t k = 0; k < order.size() && k < wanted; ++k) {
      const std::size_t index = candidates[order[k]];
      if (passes_duplicate_test(index, /*record=*/true)) picked.push_back(index);
    }
  }

  // False for a row whose fingerprint was already picked (when de-duplicating).
  // Rows that are not objects always pass.
  bool passes_duplicate_test(std::size_t index, bool record) {
    if (!config_.dedup_anchors) return true;
    // The de-duplication switch is checked first, so with it off even an index past the items
    // passes.
    if (index >= items_.size()) return false;
    const json::Value& row = items_[index];
    if (!row.is_object()) return true;
    const std::uint64_t key = fingerprint_key(row);
    if (seen_.contains(key)) return false;
    if (record) seen_.insert(key);
    return true;
  }

  const AnchorConfig& config_;
  std::span<const json::Value> items_;
  std::span<const std::string_view> row_texts_;
  absl::flat_hash_set<std::uint64_t> seen_;
};

}  // namespace

AnchorAllocation allocate_anchors(const AnchorConfig& config, std::size_t row_count,
                                  std::size_t row_budget, std::string_view data_pattern,
                                  std::string_view query) {
  AnchorAllocation allocation;
  allocation.weights = normalized(adjust_for_query(pattern_weights(config, data_pattern), config, query));
  if (row_count == 0 || row_budget >= row_count) return allocation;

  const std::size_t by_budget = to_count(static_cast<double>(row_budget) * config.anchor_budget_fraction);
  // Clamps the budget share to [min_anchors, max_anchors], with the max applied last, then caps it
  // at the row count. A budget of 20 at fraction 0.25 gives 5.0 before to_count, inside 3..12.
  const std::size_t count =
      std::min(std::min(std::max(by_budget, config.min_anchors), config.max_anchors), row_count);
  allocation.count = count;
  if (count == 0) return allocation;

  const double wanted = static_cast<double>(count);
  // Front and back each get at least one. On overflow, back gives up the excess but keeps one:
  // count 4 with front 3 and back 2 leaves back 1 and middle 0. With count 1 the split totals 2.
  std::size_t back = std::max<std::size_t>(1, to_count(allocation.weights.back * wanted));
  const std::size_t front = std::max<std::size_t>(1, to_count(allocation.weights.front * wanted));
  std::size_t middle = 0;
  if (front + back > count) {
    back = std::max<std::size_t>(1, back - (front + back - count));
  } else {
    middle = count - front - back;
  }
  allocation.front = front;
  allocation.middle = middle;
  allocation.back = back;
  return allocation;
}

std::vector<std::size_t> select_anchors(const AnchorConfig& config, std::span<const json::Value> items,
                                        std::size_t row_budget, std::string_view data_pattern,
                                        std::string_view query,
                                        std::span<const std::string_view> row_texts) {
  const std::size_t n = items.size();
  std::vector<std::size_t> picked;
  if (n == 0) return picked;
  if (row_budget >= n) {
    picked.resize(n);
    std::iota(picked.begin(), picked.end(), 0);
    return picked;
  }
  const AnchorAllocation allocation = allocate_anchors(config, n, row_budget, data_pattern, query);
  if (allocation.count == 0) return picked;

  AnchorPicker picker(config, items, row_texts);
  // The first third of the rows, capped at twice the front anchors: n = 30 with 2 front anchors
  // gives [0, 4).
  const std::size_t front_end = std::min(n / 3, 2 * allocation.front);
  const std::size_t front_picked = picker.pick(allocation.front, 0, front_end, false, picked);
  // The last 2 * back rows, never starting before two thirds of the array: n = 30 with 2 back
  // anchors gives [26, 30). The guard avoids unsigned wrap when 2 * back >= n.
  const std::size_t back_begin =
      std::max(n > 2 * allocation.back ? n - 2 * allocation.back : 0, 2 * n / 3);
  const std::size_t back_picked = picker.pick(allocation.back, back_begin, n, false, picked);
  // The middle runs from the front pick count to n minus the back pick count, not from the region
  // bounds, so it can overlap both regions. The final pass below removes any repeated index.
  if (allocation.middle > 0 && front_picked + back_picked < n) {
    picker.pick(allocation.middle, front_picked, n - back_picked, config.use_diversity, picked);
  }
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  return picked;
}

// Sixteen hex characters cover the same 8 digest bytes that fingerprint_key packs into an integer.
std::string row_fingerprint(const json::Value& row) {
  return text::md5_hex(json::to_fingerprint_text(row)).substr(0, 16);
}

}  // namespace pendrel::transforms::anchor_selector
