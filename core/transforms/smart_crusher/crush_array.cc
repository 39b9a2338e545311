#include "core/transforms/smart_crusher/crush_array.h"

#include <algorithm>
#include <optional>

#include "core/ccr/hash.h"
#include "core/ccr/markers.h"
#include "core/json/writer.h"
#include "core/transforms/smart_crusher/analyzer.h"
#include "core/transforms/smart_crusher/compaction/compactor.h"
#include "core/transforms/smart_crusher/compaction/lossless.h"
#include "core/transforms/smart_crusher/planning.h"
#include "core/transforms/smart_crusher/reducers.h"

namespace pendrel::transforms::smart_crusher {

namespace {

// The canonical JSON of a whole array, written once, with a view of each
// row's text inside it: the texts feed the sizer, the planner and the
// lossless length test, and the whole is the CCR payload.
//
// Performance notes: one buffer instead of one string per row halves the
// allocations on large arrays and makes the payload free.
struct CanonicalRows {
  std::string array_text;
  std::vector<std::string_view> row_texts;

  explicit CanonicalRows(std::span<const json::Value> items) {
    std::vector<std::size_t> ends;
    ends.reserve(items.size());
    array_text += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) array_text += ',';
      json::append_canonical_json(array_text, items[i]);
      ends.push_back(array_text.size());
    }
    array_text += ']';
    row_texts.reserve(items.size());
    std::size_t begin = 1;
    for (std::size_t end : ends) {
      row_texts.emplace_back(array_text.data() + begin, end - begin);
      begin = end + 1;
    }
  }
};

// The length of the canonical JSON of the array of `items`.
std::size_t canonical_array_length(std::span<const json::Value> items) {
  std::size_t length = 2 + (items.empty() ? 0 : items.size() - 1);
  for (const json::Value& item : items) length += json::canonical_json_length(item);
  return length;
}

ArrayCrush unchanged(std::string strategy_info) {
  ArrayCrush out;
  out.strategy_info = std::move(strategy_info);
  return out;
}

// The constant fields that hold, with exactly their value, in every kept
// row: an object in ascending key order, or null when none does.
json::Value factor_constants(const std::map<std::string, json::Value, std::less<>>& constants,
                             std::span<const json::Value> items, std::span<const std::size_t> kept) {
  json::Value factored;
  for (const auto& entry : constants) {
    // Named references rather than structured bindings: lambdas may not
    // capture bindings in every compiler the project builds with.
    const std::string& key = entry.first;
    const json::Value& constant = entry.second;
    const bool everywhere = std::all_of(kept.begin(), kept.end(), [&](std::size_t i) {
      const json::Value* value = items[i].find(key);
      return value != nullptr && *value == constant;
    });
    if (!everywhere) continue;
    if (factored.is_null()) factored = json::Value::object();
    factored.insert_or_assign(key, constant);
  }
  return factored;
}

// `row` without the members named in `factored`.
json::Value without_fields(json::Value row, const json::Value& factored) {
  if (!row.is_object()) return row;
  json::Value out = json::Value::object();
  out.reserve(row.size());
  for (json::Member& member : row.mutable_members()) {
    if (factored.find(member.key()) == nullptr) out.insert_or_assign(member.key(), std::move(member.value()));
  }
  return out;
}

}  // namespace

ArrayCrush decide_array_crush(const SmartCrusher& crusher, std::span<const json::Value> items, std::string_view query,
                              double bias) {
  const SmartCrusherConfig& config = crusher.config();
  const std::size_t n = items.size();
  // The sizer's count decides the early return only when it can reach n, and
  // is otherwise needed only for row selection. When its bound (the ceiling)
  // is below n, it is computed after the lossless attempt, which then often
  // answers alone; the rows' canonical texts, which feed the sizer, the
  // planner and the CCR payload, are written only when one of them runs.
  //
  // Performance notes: on 1 MB of API rows that the lossless table wins,
  // the sizer was about 40% of the crush and the canonical texts 10%.
  std::optional<CanonicalRows> canonical_rows;
  const auto canonical = [&]() -> const CanonicalRows& {
    if (!canonical_rows) canonical_rows.emplace(items);
    return *canonical_rows;
  };
  std::optional<std::size_t> keep_count;
  const auto k = [&] {
    if (!keep_count) keep_count = reducer_keep_count(canonical().row_texts, config, bias);
    return *keep_count;
  };
  if (reducer_keep_count_bound(n, config) >= n && k() >= n) return unchanged("none:adaptive_at_limit");

  if (const CompactionStage* stage = crusher.compaction()) {
    const compaction::Compaction compacted = compaction::compact_rows(items, stage->config, &crusher.store());
    if (!compacted.is_passthrough()) {
      std::string rendered = stage->formatter->format(compacted);
      const std::size_t canonical_length =
          canonical_rows ? canonical_rows->array_text.size() : canonical_array_length(items);
      if (compaction::lossless_wins(rendered.size(), canonical_length, config.lossless_min_savings_ratio)) {
        const std::string kind(compacted.kind_name().value_or(""));
        ArrayCrush out = unchanged("lossless:" + kind);
        out.compacted = std::move(rendered);
        out.compaction_kind = kind;
        return out;
      }
    }
  }
  if (config.lossless_only) return unchanged("lossless_only:uncompacted");

  const ArrayAnalysis analysis = analyze_array(config, items);
  if (analysis.recommended_strategy == CompressionStrategy::kSkip) {
    return unchanged("skip:" + (analysis.crushability ? analysis.crushability->reason : std::string()));
  }
  CompressionPlan plan = create_plan(crusher.planner_context(), analysis, items, query, k(), canonical().row_texts);

  std::vector<std::size_t> kept = std::move(plan.keep_indices);
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  kept.erase(std::lower_bound(kept.begin(), kept.end(), n), kept.end());

  ArrayCrush out;
  out.strategy_info = std::string(strategy_name(plan.strategy));
  if (plan.constant_fields && kept.size() > 1) out.constant_fields = factor_constants(*plan.constant_fields, items, kept);
  if (kept.size() < n && config.enable_ccr_marker) {
    const std::string& payload = canonical().array_text;
    std::string hash = ccr::compute_ccr_hash(payload);
    crusher.store().put(hash, payload);
    out.dropped_summary = ccr::row_drop_marker(hash, n - kept.size());
    out.ccr_hash = std::move(hash);
  }
  out.kept = std::move(kept);
  return out;
}

namespace {

// The kept rows as presented: the constant-fields object first when fields
// were factored out, then the rows without those fields.
std::vector<json::Value> present_rows(std::vector<json::Value> kept_rows, const json::Value& constant_fields) {
  if (constant_fields.is_null()) return kept_rows;
  std::vector<json::Value> rows;
  rows.reserve(kept_rows.size() + 1);
  json::Value lead = json::Value::object();
  lead.insert_or_assign("_constant_fields", constant_fields);
  rows.push_back(std::move(lead));
  for (json::Value& row : kept_rows) rows.push_back(without_fields(std::move(row), constant_fields));
  return rows;
}

}  // namespace

std::vector<json::Value> take_rows(const ArrayCrush& crush, std::span<json::Value> items) {
  std::vector<json::Value> kept_rows;
  if (!crush.kept) {
    kept_rows.reserve(items.size());
    for (json::Value& item : items) kept_rows.push_back(std::move(item));
    return kept_rows;
  }
  kept_rows.reserve(crush.kept->size());
  for (std::size_t i : *crush.kept) kept_rows.push_back(std::move(items[i]));
  return present_rows(std::move(kept_rows), crush.constant_fields);
}

CrushArrayResult crush_array(const SmartCrusher& crusher, std::span<const json::Value> items, std::string_view query,
                             double bias) {
  ArrayCrush crush = decide_array_crush(crusher, items, query, bias);
  CrushArrayResult out;
  if (crush.kept) {
    std::vector<json::Value> kept_rows;
    kept_rows.reserve(crush.kept->size());
    for (std::size_t i : *crush.kept) kept_rows.push_back(items[i]);
    out.items = present_rows(std::move(kept_rows), crush.constant_fields);
  } else {
    out.items.assign(items.begin(), items.end());
  }
  out.strategy_info = std::move(crush.strategy_info);
  out.ccr_hash = std::move(crush.ccr_hash);
  out.dropped_summary = std::move(crush.dropped_summary);
  out.compacted = std::move(crush.compacted);
  out.compaction_kind = std::move(crush.compaction_kind);
  return out;
}

}  // namespace pendrel::transforms::smart_crusher
