// One array of objects through the crusher: lossless compaction when it wins,
// otherwise analysis, row planning and the CCR offload of the dropped rows.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/smart_crusher.h"

namespace pendrel::transforms::smart_crusher {

// The decision for one array, naming the rows it keeps rather than holding
// copies of them (see take_rows).
struct ArrayCrush {
  // The kept positions, ascending; nothing when every row stays as it is.
  std::optional<std::vector<std::size_t>> kept;
  // Fields factored out of the kept rows, in ascending key order, as the
  // object that leads the kept rows; null when none were.
  json::Value constant_fields;
  std::string strategy_info;
  std::optional<std::string> ccr_hash;
  std::string dropped_summary;  // the row-drop marker, or empty
  std::optional<std::string> compacted;        // the rendering, when the lossless path won
  std::optional<std::string> compaction_kind;  // "table" or "buckets" with it
};

// Decides what becomes of `items` (an array of objects, though any values
// are accepted):
// 1. the sizer's count k over the rows' canonical texts; k >= n keeps every
//    row ("none:adaptive_at_limit");
// 2. with a compaction stage, the rendering replaces the array when it saves
//    at least lossless_min_savings_ratio ("lossless:table", "lossless:buckets");
// 3. with lossless_only, every row stays ("lossless_only:uncompacted");
// 4. an analysis recommending "skip" keeps every row ("skip:" + its reason);
// 5. otherwise the planned rows are kept (strategy: the plan's name), with
//    the fields constant across them factored out when the plan names any,
//    and, with enable_ccr_marker, the whole array is stored under its CCR
//    hash behind a row-drop marker.
// Puts into the crusher's store (dropped arrays, blobs met while compacting).
// Never fails on any items.
ArrayCrush decide_array_crush(const SmartCrusher& crusher, std::span<const json::Value> items, std::string_view query,
                              double bias);

// The rows `crush` keeps from `items` (the same rows it was decided on),
// moved out of `items`: the constant-fields object first when there is one,
// then the kept rows without the factored fields. Every row when crush.kept
// is nothing.
std::vector<json::Value> take_rows(const ArrayCrush& crush, std::span<json::Value> items);

// The structured result of one array, rows copied.
struct CrushArrayResult {
  std::vector<json::Value> items;
  std::string strategy_info;
  std::optional<std::string> ccr_hash;
  std::string dropped_summary;
  std::optional<std::string> compacted;
  std::optional<std::string> compaction_kind;
};

// decide_array_crush, with the rows to present copied out.
CrushArrayResult crush_array(const SmartCrusher& crusher, std::span<const json::Value> items, std::string_view query,
                             double bias);

}  // namespace pendrel::transforms::smart_crusher
