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

 private:
  std::vector<bool> taken_;
  std::size_t places_;
};

std::vector<std::size_t> cut_by_priority(const std::vector<std::size_t>& keep, std::size_t row_count,
                                         std::size_t max_k, std::vector<std::size_t> critical) {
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
  for (std::size_t row : keep) filler.offer(row, result);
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

  absl::flat_hash_set<std::uint64_t> kept_keys;
  if (dedup) {
    std::vector<std::size_t> unique_rows;
    for (std::size_t row : keep) {
      if (kept_keys.insert(row_key(items[row])).second) unique_rows.push_back(row);
    }
    keep = std::move(unique_rows);
  }

  if (keep.size() < max_k && keep.size() < n) {
    if (!dedup) {
      for (std::size_t row : keep) kept_keys.insert(row_key(items[row]));
    }
    const std::size_t wanted = max_k - keep.size();
    std::vector<std::size_t> candidates;
    candidates.reserve(n - keep.size());
    for (std::size_t row = 0, k = 0; row < n; ++row) {
      if (k < keep.size() && keep[k] == row) {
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
        keep.push_back(candidates[i]);
        ++added;
      }
    }
    sort_unique(keep);
  }

  if (keep.size() <= max_k) return keep;
  return cut_by_priority(keep, n, max_k, critical_rows());
}

}  // namespace pendrel::transforms::smart_crusher
