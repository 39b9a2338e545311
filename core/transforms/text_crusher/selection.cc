#include "core/transforms/text_crusher/selection.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace pendrel::transforms::text_crusher {
namespace {

// A shingle as the ids of up to three tokens. Ids stand for token texts one
// to one within a call, so two shingles are equal exactly when their tokens
// are.
struct Shingle {
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  std::uint32_t first = kNone;
  std::uint32_t second = kNone;
  std::uint32_t third = kNone;

  friend bool operator==(const Shingle&, const Shingle&) = default;
  friend auto operator<=>(const Shingle&, const Shingle&) = default;
  template <class H>
  friend H AbslHashValue(H state, const Shingle& s) {
    return H::combine(std::move(state), s.first, s.second, s.third);
  }
};

// Token ids of one call. The views point into the strings of SegmentTokens,
// which stay in place while the call runs.
//
// Performance notes: comparing shingles as id triples instead of joined
// strings spares a string and its hash per shingle; token texts are hashed
// once per occurrence on interning.
class TokenIds {
 public:
  void assign(const std::vector<std::string>& tokens, std::vector<std::uint32_t>& out) {
    out.clear();
    for (const std::string& token : tokens) {
      const auto [it, inserted] = ids_.try_emplace(token, static_cast<std::uint32_t>(ids_.size()));
      out.push_back(it->second);
    }
  }

 private:
  absl::flat_hash_map<std::string_view, std::uint32_t> ids_;
};

// The distinct shingles of a token id list, sorted.
void build_shingles(const std::vector<std::uint32_t>& ids, std::vector<Shingle>& out) {
  out.clear();
  if (ids.size() == 1) {
    out.push_back({ids[0]});
  } else if (ids.size() == 2) {
    out.push_back({ids[0]});
    out.push_back({ids[1]});
    out.push_back({ids[0], ids[1]});
  } else {
    for (std::size_t i = 0; i + 2 < ids.size(); ++i) out.push_back({ids[i], ids[i + 1], ids[i + 2]});
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Segment positions by descending score, ties and NaN in position order, NaN
// after every number.
std::vector<std::size_t> candidate_order(std::span<const double> scores) {
  std::vector<std::size_t> order(scores.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool a_nan = std::isnan(scores[a]);
    const bool b_nan = std::isnan(scores[b]);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return scores[a] > scores[b];
  });
  return order;
}

}  // namespace

std::vector<bool> select_segments(std::span<const std::string_view> segments, std::span<const double> scores,
                                  std::uint64_t budget, double near_dup_threshold, SegmentTokens& tokens) {
  std::vector<bool> kept(segments.size(), false);
  TokenIds token_ids;
  absl::flat_hash_set<Shingle> seen;
  std::vector<std::uint32_t> ids;
  std::vector<Shingle> shingles;
  std::uint64_t kept_bytes = 0;
  for (const std::size_t position : candidate_order(scores)) {
    if (kept_bytes >= budget) break;
    token_ids.assign(tokens.of(position), ids);
    build_shingles(ids, shingles);
    if (!shingles.empty()) {
      const auto shared = seen.empty() ? 0
                                       : std::count_if(shingles.begin(), shingles.end(),
                                                       [&](const Shingle& s) { return seen.contains(s); });
      const double containment = static_cast<double>(shared) / static_cast<double>(shingles.size());
      if (containment >= near_dup_threshold) continue;
    }
    kept[position] = true;
    seen.insert(shingles.begin(), shingles.end());
    kept_bytes += segments[position].size();
  }
  return kept;
}

}  // namespace pendrel::transforms::text_crusher
