#include "core/transforms/smart_crusher/budget.h"

#include <algorithm>

#include "absl/container/flat_hash_set.h"
#include "core/json/writer.h"
#include "core/text/digest.h"

namespace pendrel::transforms::smart_crusher {
namespace {

void sort_unique(std::vector<std::size_t>& rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

// Rows to be added once each, in order, up to a number of places.
class PlaceFiller {
 public:
  PlaceFiller(std::size_t row_count, std::size_t places) : taken_(row_count, false), places_(places) {}
  void take(std::size_t row) {
    if (row < taken_.size()) taken_[row] = true;
  }
  // Adds `row` when it exists, is not taken yet and a place is left.
  void offer(std::size_t row, std::vector<std::size_t>& out) {
    if (places_ == 0 || row >= taken_.size() || taken_[row]) return;
    taken_[row] = true;
    out.push_back(row);
    --places_;
  }
  bool has_places() const { return places_ > 0; }

 private:
  std::vector<bool> taken_;
  std::size_t places_;
};

// The selected rows in ascending order, without rows whose key repeats that
// of an earlier one when de-duplicating.
//
// Performance notes: keys cost a serialisation and a digest each, and a cut
// back to the budget reads only the lowest few distinct rows, so rows are
// de-duplicated one at a time as they are asked for.
class DistinctRows {
 public:
  DistinctRows(std::span<const json::Value> items, const std::vector<std::size_t>& keep, bool dedup)
      : items_(items), keep_(keep), dedup_(dedup) {}

  // The next row, or false when there is none.
  bool next(std::size_t& row) {
    while (position_ < keep_.size()) {
      row = keep_[position_++];
      if (!dedup_ || keys_.insert(row_key(items_[row])).second) return true;
    }
    return false;
  }
  // Keys of the rows handed out so far (only when de-duplicating).
  absl::flat_hash_set<std::uint64_t>& keys() { return keys_; }

 private:
  std::span<const json::Value> items_;
  const std::vector<std::size_t>& keep_;
  bool dedup_;
  std::size_t position_ = 0;
  absl::flat_hash_set<std::uint64_t> keys_;
};

// Rows 0, 1, 2, n - 2, n - 1 and then the lowest selected rows after the
// critical ones, up to the budget.
std::vector<std::size_t> cut_by_priority(std::vector<std::size_t> taken_first, DistinctRows& rest,
                                         std::size_t row_count, std::size_t max_k, std::vector<std::size_t> critical) {
  critical.erase(std::remove_if(critical.begin(), critical.end(), [&](std::size_t row) { return row >= row_count; }),
                 critical.end());
  sort_unique(critical);
  if (critical.size() >= max_k) return critical;

  PlaceFiller filler(row_count, max_k - critical.size());
  for (std::size_t row : critical) filler.take(row);
  std::vector<std::size_t> result = critical;
  for (std::size_t row : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) filler.offer(row, result);
  if (row_count >= 2) filler.offer(row_count - 2, result);
  if (row_count >= 1) filler.offer(row_count - 1, result);
  for (std::size_t row : taken_first) filler.offer(row, result);
  for (std::size_t row; filler.has_places() && rest.next(row);) filler.offer(row, result);
  sort_unique(result);
  return result;
}

}  // namespace

std::uint64_t row_key(const json::Value& row) {
  const text::Md5Digest digest = text::md5(json::to_row_key_text(row));
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) key = (key << 8) | digest[i];
  return key;
}

std::vector<std::size_t> enforce_budget(std::vector<std::size_t> keep, std::span<const json::Value> items,
                                        std::size_t max_k, bool dedup,
                                        const std::function<std::vector<std::size_t>()>& critical_rows) {
  const std::size_t n = items.size();
  keep.erase(std::remove_if(keep.begin(), keep.end(), [&](std::size_t row) { return row >= n; }), keep.end());
  sort_unique(keep);

  // Distinct rows up to one beyond the budget tell whether a cut is due.
  DistinctRows distinct(items, keep, dedup);
  std::vector<std::size_t> kept;
  for (std::size_t row; kept.size() <= max_k && distinct.next(row);) kept.push_back(row);
  if (kept.size() > max_k) return cut_by_priority(std::move(kept), distinct, n, max_k, critical_rows());

  if (kept.size() < max_k && kept.size() < n) {
    absl::flat_hash_set<std::uint64_t>& kept_keys = distinct.keys();
    if (!dedup) {
      for (std::size_t row : kept) kept_keys.insert(row_key(items[row]));
    }
    const std::size_t wanted = max_k - kept.size();
    std::vector<std::size_t> candidates;
    candidates.reserve(n - kept.size());
    for (std::size_t row = 0, k = 0; row < n; ++row) {
      if (k < kept.size() && kept[k] == row) {
        ++k;
      } else {
        candidates.push_back(row);
      }
    }
    // wanted + 1 would overflow for an unbounded budget; a step of 1 serves then.
    const std::size_t step =
        wanted >= candidates.size() ? 1 : std::max<std::size_t>(1, candidates.size() / (wanted + 1));
    std::size_t added = 0;
    for (std::size_t offset = 0; offset < step && added < wanted; ++offset) {
      for (std::size_t i = offset; i < candidates.size() && added < wanted; i += step) {
        if (!kept_keys.insert(row_key(items[candidates[i]])).second) continue;
        kept.push_back(candidates[i]);
        ++added;
      }
    }
    sort_unique(kept);
  }
  return kept;
}

}  // namespace pendrel::transforms::smart_crusher
