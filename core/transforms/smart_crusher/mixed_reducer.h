// The reducer for arrays that mix JSON types (or hold a null): the elements
// are grouped by type, each large enough group is reduced by the reducer that
// suits it, and the survivors keep their original order.
#pragma once

#include <span>
#include <string_view>

#include "core/json/value.h"
#include "core/transforms/smart_crusher/reducers.h"
#include "core/transforms/smart_crusher/smart_crusher.h"

namespace pendrel::transforms::smart_crusher {

// Groups `elements` by type ("none", "bool", "number", "str", "dict",
// "list") in order of first appearance. Groups smaller than
// min_items_to_analyze, and every "none", "bool" and "list" group, are kept
// whole. A "str" group keeps every copy of each string the string reducer
// kept ("str:size->kept"); a "dict" group goes through the array crush and
// keeps each object whose key-sorted text matches a returned row
// ("dict:size->rows"); a "number" group keeps its head, tail and outliers
// ("num:size"). Strategy "mixed:adaptive(n->kept," + the group entries
// joined by "," + ")". Puts into the crusher's store when a "dict" group
// drops rows. Never fails.
ArrayReduction reduce_mixed_array(const SmartCrusher& crusher, std::span<const json::Value> elements,
                                  std::string_view query, double bias);

}  // namespace pendrel::transforms::smart_crusher
