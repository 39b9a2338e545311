// Settings of lossless compaction: when rows form a table, when they split
// into buckets, which nested objects are flattened, and which long strings
// become stored blobs.
#pragma once

#include <cstddef>

namespace pendrel::transforms::smart_crusher::compaction {

struct CompactionConfig {
  // Fewer rows than this are never compacted.
  std::size_t min_rows = 2;
  // Share of the rows a key must appear in to count as a core key.
  double core_field_fraction = 0.8;
  // Below this share of core keys among all keys the rows count as
  // heterogeneous, and a discriminator for buckets is looked for.
  double heterogeneous_core_ratio = 0.6;
  // Largest nested object (by key count) flattened into dotted columns.
  std::size_t max_flatten_inner_keys = 6;
  // Fewest and most distinct discriminator values. A split into a single
  // bucket would only repeat itself, so fewer than 2 is treated as 2.
  std::size_t min_buckets = 2;
  std::size_t max_buckets = 8;
  // A string must be longer than this many bytes to be an opaque blob.
  std::size_t blob_min_len = 256;
  // Share of base64-alphabet characters for a blob of kind base64.
  double base64_min_fraction = 0.95;
  // Fewest '<' characters and fewest tag openings for a blob of kind html.
  std::size_t html_min_tags = 3;
  // Long opaque strings become blobs only when set (a crusher sets it from
  // enable_ccr_marker and not lossless_only).
  bool detect_blobs = true;
};

}  // namespace pendrel::transforms::smart_crusher::compaction
