// Lossless compaction of an array of rows: a typed table, or tables grouped
// by a discriminating key when the rows have different shapes.
#pragma once

#include <span>

#include "core/ccr/store.h"
#include "core/json/value.h"
#include "core/transforms/smart_crusher/compaction/config.h"
#include "core/transforms/smart_crusher/compaction/model.h"

namespace pendrel::transforms::smart_crusher::compaction {

// Compacts `rows` without losing any row or field.
//
// Gives Passthrough for fewer than config.min_rows rows or when a row is not
// an object. Otherwise, when fewer than heterogeneous_core_ratio of the keys
// are core keys (in at least ceil(n * core_field_fraction) rows) and some key
// present in every row holds strings with min_buckets..max_buckets distinct
// values (at most 0.7 * n of them), gives Buckets on the key with the most
// values (the first in byte order on a tie), each bucket compacted again (a
// bucket that does not give a table becomes a one-column table "value" of
// whole rows). Otherwise gives a Table: columns by row count (descending),
// then name; typed int/float/bool/string/json and nullable from the values;
// strings holding JSON replaced by the parsed value; arrays of 2 or more
// objects compacted as nested tables; long opaque strings turned into blob
// cells (with their text put into `store` under its CCR hash when a store is
// given); columns of objects that all have the same 1..max_flatten_inner_keys
// keys in the same order flattened into "column.key" columns.
//
// The result views `rows` (see model.h): keep them alive and unchanged while
// using it. `store` may be null. Never fails on any input; recursion follows
// the nesting of the input.
Compaction compact_rows(std::span<const json::Value> rows, const CompactionConfig& config,
                        ccr::CcrStore* store);

}  // namespace pendrel::transforms::smart_crusher::compaction
