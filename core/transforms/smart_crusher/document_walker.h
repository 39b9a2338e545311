// Lossless compaction of a whole JSON document: no row is dropped and no
// savings test applies.
#pragma once

#include "core/json/value.h"
#include "core/transforms/smart_crusher/smart_crusher.h"

namespace pendrel::transforms::smart_crusher {

// Walks `document` once, depth first:
// - every array has its elements walked first; an array of 2 or more objects
//   then becomes a string holding its csv-schema rendering (a table or
//   buckets), however small the saving; other arrays stay arrays;
// - a string holding a JSON object or array is parsed, walked and written
//   back (as the rendering when it became one, else as canonical JSON), so
//   embedded JSON always comes back compact;
// - any other string longer than 256 bytes that reads as an opaque blob
//   becomes a blob marker, its text put into the crusher's store, when the
//   crusher has enable_ccr_marker set and lossless_only not;
// - objects keep their keys in order; null, booleans and numbers stay.
// The crusher's own compaction format and settings play no part. Recursion
// follows the nesting of the document (bounded by the reader's depth limit
// for each parsed text). Never fails.
json::Value compact_document(const SmartCrusher& crusher, json::Value document);

}  // namespace pendrel::transforms::smart_crusher
