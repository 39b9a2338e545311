#include "core/transforms/anchor_selector/diversity.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "core/json/writer.h"

namespace pendrel::transforms::anchor_selector {
namespace {

// Keys carried by at least this share of the region's object rows are
// common; keys carried by fewer than kRareKeyShare of them are rare.
constexpr double kCommonKeyShare = 0.8;
constexpr double kRareKeyShare = 0.2;

// The text two entry values are compared by: a string as itself, any other
// value as its fingerprint text. Strings and numbers need no copy; other
// values are written into `scratch`.
std::string_view value_text(const json::Value& value, std::string& scratch) {
  if (value.is_string() || value.is_number()) return value.text();
  scratch = json::to_fingerprint_text(value);
  return scratch;
}

template <class Map, class Key>
std::size_t count_of(const Map& counts, const Key& key) {
  const auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

using EntryKey = std::pair<std::string_view, std::string_view>;  // key, value text

// What the region tells about the candidates: how many object rows carry each
// key, the compact-length range, and how many rows share each candidate entry.
class RegionProfile {
 public:
  RegionProfile(std::span<const json::Value> items, std::size_t begin, std::size_t end,
                std::span<const std::size_t> candidates, std::span<const std::string_view> row_texts)
      : items_(items), row_texts_(row_texts) {
    for (const std::size_t i : candidates) want_entries_of(items[i]);
    std::string value_scratch;
    for (std::size_t i = begin; i < end; ++i) {
      const json::Value& row = items[i];
      if (!row.is_object()) continue;
      ++object_rows_;
      const std::size_t length = compact_length(i);
      min_length_ = std::min(min_length_, length);
      max_length_ = std::max(max_length_, length);
      for (const json::Member& member : row.members()) {
        ++key_rows_[member.key()];
        if (!wanted_keys_.contains(member.key())) continue;
        const auto it = entry_rows_.find(EntryKey{member.key(), value_text(member.value(), value_scratch)});
        if (it != entry_rows_.end()) ++it->second;
      }
    }
    const double rows = static_cast<double>(object_rows_);
    for (const auto& [key, count] : key_rows_) {
      const double carried = static_cast<double>(count);
      if (carried >= kCommonKeyShare * rows) ++common_keys_;
      if (carried < kRareKeyShare * rows) ++rare_keys_;
    }
  }
  RegionProfile(const RegionProfile&) = delete;
  RegionProfile& operator=(const RegionProfile&) = delete;

  DiversityParts parts(std::size_t index, std::size_t region_length) const {
    const json::Value& row = items_[index];
    DiversityParts parts;
    if (!row.is_object()) return parts;
    parts.value_rarity = value_rarity(row, region_length);
    if (region_length >= 2 && object_rows_ > 0 && max_length_ > min_length_) {
      parts.size = static_cast<double>(compact_length(index) - min_length_) /
                   static_cast<double>(max_length_ - min_length_);
    }
    if (object_rows_ >= 2) parts.structure = structure(row);
    return parts;
  }

 private:
  void want_entries_of(const json::Value& row) {
    for (const json::Member& member : row.members()) {
      wanted_keys_.insert(member.key());
      std::string scratch;
      std::string_view text = value_text(member.value(), scratch);
      if (!scratch.empty()) text = owned_texts_.emplace_back(std::move(scratch));
      entry_rows_.try_emplace(EntryKey{member.key(), text}, 0);
    }
  }

  double value_rarity(const json::Value& row, std::size_t region_length) const {
    if (region_length < 2 || row.size() == 0) return 0.5;
    std::string scratch;
    double sum = 0.0;
    for (const json::Member& member : row.members()) {
      const std::size_t sharing =
          count_of(entry_rows_, EntryKey{member.key(), value_text(member.value(), scratch)});
      sum += 1.0 - static_cast<double>(sharing) / static_cast<double>(region_length);
    }
    return sum / static_cast<double>(row.size());
  }

  double structure(const json::Value& row) const {
    const double rows = static_cast<double>(object_rows_);
    std::size_t rare_carried = 0;
    std::size_t common_carried = 0;
    for (const json::Member& member : row.members()) {
      const double carried = static_cast<double>(count_of(key_rows_, member.key()));
      if (carried >= kCommonKeyShare * rows) ++common_carried;
      if (carried < kRareKeyShare * rows) ++rare_carried;
    }
    double score = 0.0;
    if (rare_keys_ > 0) score += 0.5 * static_cast<double>(rare_carried) / static_cast<double>(rare_keys_);
    if (common_keys_ > 0) {
      score += 0.5 * static_cast<double>(common_keys_ - common_carried) / static_cast<double>(common_keys_);
    }
    return std::min(1.0, score);
  }

  std::size_t compact_length(std::size_t index) const {
    if (row_texts_.size() == items_.size()) return row_texts_[index].size();
    length_scratch_.clear();
    json::append_canonical_json(length_scratch_, items_[index]);
    return length_scratch_.size();
  }

  std::span<const json::Value> items_;
  std::span<const std::string_view> row_texts_;
  std::size_t object_rows_ = 0;
  std::size_t min_length_ = std::numeric_limits<std::size_t>::max();
  std::size_t max_length_ = 0;
  absl::flat_hash_map<std::string_view, std::size_t> key_rows_;
  std::size_t common_keys_ = 0;
  std::size_t rare_keys_ = 0;
  absl::flat_hash_set<std::string_view> wanted_keys_;
  std::deque<std::string> owned_texts_;  // value texts of candidates that are not views
  absl::flat_hash_map<EntryKey, std::size_t> entry_rows_;
  mutable std::string length_scratch_;
};

}  // namespace

double DiversityParts::total() const {
  const double score = 0.4 * value_rarity + 0.3 * size + 0.3 * structure;
  return std::clamp(score, 0.0, 1.0);
}

std::vector<DiversityParts> diversity_parts(std::span<const json::Value> items, std::size_t begin,
                                            std::size_t end, std::span<const std::size_t> candidates,
                                            std::span<const std::string_view> row_texts) {
  std::vector<DiversityParts> out;
  if (candidates.empty() || begin >= end) return out;
  const RegionProfile profile(items, begin, end, candidates, row_texts);
  out.reserve(candidates.size());
  for (const std::size_t i : candidates) out.push_back(profile.parts(i, end - begin));
  return out;
}

}  // namespace pendrel::transforms::anchor_selector
