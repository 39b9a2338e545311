/*
 * Reduces an array that mixes JSON kinds by splitting it into one group per kind, each remembering
 * the original positions of its elements, and letting every large enough reducible group mark its
 * survivors in one keep vector indexed by original position. Groups are handled in order of first
 * appearance, and each reducer returns a short entry that joins the strategy text. The kept list
 * is read from the keep vector in ascending order, so survivors keep their input order whatever
 * the group order was.
 */
#include "core/transforms/smart_crusher/mixed_reducer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "core/json/writer.h"
#include "core/transforms/smart_crusher/crush_array.h"
#include "core/transforms/smart_crusher/json_number.h"
#include "core/transforms/smart_crusher/stats_math.h"

namespace pendrel::transforms::smart_crusher {

namespace {

// positions[j] is the index in the input array of elements[j]; the two vectors grow together and
// stay parallel.
struct Group {
  json::Kind kind;
  std::vector<std::size_t> positions;
  std::vector<json::Value> elements;  // copies, in position order
};

std::vector<Group> group_by_kind(std::span<const json::Value> elements) {
  std::vector<Group> groups;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const json::Kind kind = elements[i].kind();
    // A linear search over the groups found so far, so groups come out in order of their kind's
    // first appearance: [1,"a",2] gives a number group at positions 0 and 2, then a string group
    // at position 1.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.kind == kind; });
    if (group == groups.end()) group = groups.insert(groups.end(), Group{kind, {}, {}});
    group->positions.push_back(i);
    group->elements.push_back(elements[i]);
  }
  return groups;
}

// Strings: every copy of a string the string reducer kept.
std::string keep_strings(const Group& group, const SmartCrusherConfig& config, double bias,
                         std::vector<bool>& keep) {
  const ArrayReduction reduction = reduce_string_array(group.elements, config, bias);
  absl::flat_hash_set<std::string_view> kept_texts;
  // Kept indices are turned into texts so that every duplicate of a kept string survives, even a
  // copy the reducer dropped: for ["a","b","a"] with only index 0 kept, both "a" positions are
  // kept. The views point into group.elements, which outlives the set.
  for (std::size_t i : reduction.kept) kept_texts.insert(group.elements[i].text());
  for (std::size_t j = 0; j < group.elements.size(); ++j) {
    if (kept_texts.contains(group.elements[j].text())) keep[group.positions[j]] = true;
  }
  return "str:" + std::to_string(group.elements.size()) + "->" + std::to_string(reduction.kept.size());
}

// Objects: those whose key-sorted text matches a row the array crush returns.
std::string keep_objects(const SmartCrusher& crusher, Group& group, std::string_view query, double bias,
                         std::vector<bool>& keep) {
  const std::size_t size = group.elements.size();
  std::vector<std::string> originals(size);
  // Fingerprints are taken before the crush and take_rows run, so matching uses each element as it
  // was on input.
  for (std::size_t j = 0; j < size; ++j) originals[j] = json::to_fingerprint_text(group.elements[j]);
  const ArrayCrush crush = decide_array_crush(crusher, group.elements, query, bias);
  const std::vector<json::Value> rows = take_rows(crush, group.elements);
  absl::flat_hash_set<std::string> returned;
  for (const json::Value& row : rows) returned.insert(json::to_fingerprint_text(row));
  for (std::size_t j = 0; j < size; ++j) {
    // Matching is by text, so every equal copy of a returned object is kept, while a returned row
    // whose text matches no original keeps nothing.
    if (returned.contains(originals[j])) keep[group.positions[j]] = true;
  }
  return "dict:" + std::to_string(size) + "->" + std::to_string(rows.size());
}

// Numbers: head, tail and outliers.
std::string keep_numbers(const Group& group, const SmartCrusherConfig& config, double bias,
                         std::vector<bool>& keep) {
  const std::size_t size = group.elements.size();
  std::vector<std::string_view> texts(size);
  for (std::size_t j = 0; j < size; ++j) texts[j] = group.elements[j].text();
  const std::size_t k = reducer_keep_count(texts, config, bias);
  const HeadTail shares = head_tail_shares(k, config);
  // The head is capped by the group size, the keep count and the head share. Example: size 20, k
  // 6, shares 4 and 2 give head 4 and tail min(16, 2, 2) = 2, keeping positions 0..3 and 18..19.
  const std::size_t head = std::min({size, k, shares.head});
  // size - head stops the tail from overlapping the head, and k - min(k, shares.head) cannot wrap
  // below zero when the head share exceeds k.
  const std::size_t tail = std::min({size - head, k - std::min(k, shares.head), shares.tail});
  for (std::size_t j = 0; j < head; ++j) keep[group.positions[j]] = true;
  for (std::size_t j = size - tail; j < size; ++j) keep[group.positions[j]] = true;

  std::vector<double> finite;
  std::vector<std::size_t> finite_positions;
  for (std::size_t j = 0; j < size; ++j) {
    // Numbers that do not read as finite floats are left out of the statistics but can still be
    // kept as head or tail.
    if (const auto v = finite_float(group.elements[j])) {
      finite.push_back(*v);
      finite_positions.push_back(group.positions[j]);
    }
  }
  if (finite.size() >= 2) {
    const MeanAndVariance stats = mean_and_variance(finite);
    // Outliers need two finite values and a finite, positive variance; with a standard deviation
    // of 2 and variance_threshold 2.0, any value more than 4 from the mean is kept.
    if (std::isfinite(stats.mean) && std::isfinite(stats.variance) && stats.variance > 0.0) {
      const double threshold = std::sqrt(stats.variance) * config.variance_threshold;
      for (std::size_t j = 0; j < finite.size(); ++j) {
        if (std::fabs(finite[j] - stats.mean) > threshold) keep[finite_positions[j]] = true;
      }
    }
  }
  return "num:" + std::to_string(size);
}

}  // namespace

ArrayReduction reduce_mixed_array(const SmartCrusher& crusher, std::span<const json::Value> elements,
                                  std::string_view query, double bias) {
  const SmartCrusherConfig& config = crusher.config();
  std::vector<bool> keep(elements.size(), false);
  std::vector<std::string> entries;
  // The range-for keeps the returned vector alive for the whole loop; groups are taken by
  // non-const reference because keep_objects needs one.
  for (Group& group : group_by_kind(elements)) {
    const bool reducible = group.kind == json::Kind::kString || group.kind == json::Kind::kObject ||
                           group.kind == json::Kind::kNumber;
    // Small groups and groups of kinds without a reducer are kept whole and add no entry to the
    // strategy.
    if (group.elements.size() < config.min_items_to_analyze || !reducible) {
      for (std::size_t i : group.positions) keep[i] = true;
      continue;
    }
    if (group.kind == json::Kind::kString) {
      entries.push_back(keep_strings(group, config, bias, keep));
    } else if (group.kind == json::Kind::kObject) {
      entries.push_back(keep_objects(crusher, group, query, bias, keep));
    } else {
      entries.push_back(keep_numbers(group, config, bias, keep));
    }
  }

  ArrayReduction out;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (keep[i]) out.kept.push_back(i);
  }
  // Example: 10 elements with 5 kept and entries "str:6->2" and "num:4" give
  // "mixed:adaptive(10->5,str:6->2,num:4)".
  out.strategy = "mixed:adaptive(" + std::to_string(elements.size()) + "->" + std::to_string(out.kept.size()) + ",";
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (e > 0) out.strategy += ',';
    out.strategy += entries[e];
  }
  out.strategy += ')';
  return out;
}

}  // namespace pendrel::transforms::smart_crusher
