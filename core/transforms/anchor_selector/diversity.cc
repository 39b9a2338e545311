#include "core/transforms/anchor_selector/diversity.h"

#include <absl/container/flat_hash_map.h>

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

// What the region tells about the candidates: how many object rows carry each
// key, the compact-length range, and how many rows share each candidate entry.
//
// Performance notes: rows of one array nearly always list the same keys in
// the same order, so the key at each member position is remembered and a
// string compare replaces most key hashing; only values under keys some
// candidate carries are looked up, in a small map per key. On 50 000 log rows
// (row texts given) this took select_anchors from about 15 ms to 6 ms; without
// row texts, writing each row's compact JSON to learn its length costs about
// as much again.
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
      const std::span<const json::Member> members = row.members();
      for (std::size_t position = 0; position < members.size(); ++position) {
        KeyStats& key = keys_[key_at(position, members[position].key())];
        ++key.rows;
        if (key.wanted_values.empty()) continue;
        const auto it = key.wanted_values.find(value_text(members[position].value(), value_scratch));
        if (it != key.wanted_values.end()) ++it->second;
      }
    }
    const double rows = static_cast<double>(object_rows_);
    for (const KeyStats& key : keys_) {
      const double carried = static_cast<double>(key.rows);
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
  struct KeyStats {
    std::size_t rows = 0;  // object rows of the region carrying the key
    // Value texts that candidates hold under the key -> rows sharing them.
    absl::flat_hash_map<std::string_view, std::size_t> wanted_values;
  };

  // The index of `key` in keys_, added when new.
  std::size_t key_index(std::string_view key) {
    const auto [it, added] = key_index_.try_emplace(key, keys_.size());
    if (added) keys_.emplace_back();
    return it->second;
  }

  // key_index through the key last seen at the same member position.
  std::size_t key_at(std::size_t position, std::string_view key) {
    constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
    if (position >= key_at_position_.size()) key_at_position_.resize(position + 1, {{}, kUnset});
    auto& [last_key, last_index] = key_at_position_[position];
    if (last_index == kUnset || last_key != key) {
      last_key = key;
      last_index = key_index(key);
    }
    return last_index;
  }

  const KeyStats* find_key(std::string_view key) const {
    const auto it = key_index_.find(key);
    return it == key_index_.end() ? nullptr : &keys_[it->second];
  }

  void want_entries_of(const json::Value& row) {
    for (const json::Member& member : row.members()) {
      std::string scratch;
      std::string_view text = value_text(member.value(), scratch);
      if (!scratch.empty()) text = owned_texts_.emplace_back(std::move(scratch));
      keys_[key_index(member.key())].wanted_values.try_emplace(text, 0);
    }
  }

  double value_rarity(const json::Value& row, std::size_t region_length) const {
    if (region_length < 2 || row.size() == 0) return 0.5;
    std::string scratch;
    double sum = 0.0;
    for (const json::Member& member : row.members()) {
      std::size_t sharing = 0;
      if (const KeyStats* key = find_key(member.key())) {
        const auto it = key->wanted_values.find(value_text(member.value(), scratch));
        if (it != key->wanted_values.end()) sharing = it->second;
      }
      sum += 1.0 - static_cast<double>(sharing) / static_cast<double>(region_length);
    }
    return sum / static_cast<double>(row.size());
  }

  double structure(const json::Value& row) const {
    const double rows = static_cast<double>(object_rows_);
    std::size_t rare_carried = 0;
    std::size_t common_carried = 0;
    for (const json::Member& member : row.members()) {
      const KeyStats* key = find_key(member.key());
      const double carried = key == nullptr ? 0.0 : static_cast<double>(key->rows);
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
  absl::flat_hash_map<std::string_view, std::size_t> key_index_;
  std::vector<KeyStats> keys_;
  std::vector<std::pair<std::string_view, std::size_t>> key_at_position_;
  std::size_t common_keys_ = 0;
  std::size_t rare_keys_ = 0;
  std::deque<std::string> owned_texts_;  // value texts of candidates that are not views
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
