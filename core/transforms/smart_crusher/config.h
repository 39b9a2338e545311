// The SmartCrusher's configuration: one plain record, copied by value into
// every crusher. Field order is the keyword order of the host constructor.
#pragma once

#include <cstdint>

namespace pendrel::transforms::smart_crusher {

struct SmartCrusherConfig {
  bool enabled = true;                          // carried for the host; not read natively
  std::uint64_t min_items_to_analyze = 5;       // shorter arrays are never crushed, only walked
  std::uint64_t min_tokens_to_crush = 200;      // smaller objects are left alone by the object reducer
  double variance_threshold = 2.0;              // standard deviations for change points and anomalies
  double uniqueness_threshold = 0.1;            // carried for the host; not read natively
  double similarity_threshold = 0.8;            // carried for the host; not read natively
  std::uint64_t max_items_after_crush = 15;     // ceiling of the row budget; 0 means no bound
  bool preserve_change_points = true;           // keep rows around level shifts
  bool factor_out_constants = false;            // gather fields constant across the kept rows
  bool include_summaries = false;               // carried for the host; not read natively
  bool use_feedback_hints = true;               // carried for the host; not read natively
  double toin_confidence_threshold = 0.5;       // carried for the host; not read natively
  bool dedup_identical_items = true;            // drop duplicate rows when planning
  double first_fraction = 0.3;                  // share of the keep budget taken from the head
  double last_fraction = 0.15;                  // share of the keep budget taken from the tail
  double relevance_threshold = 0.3;             // query relevance cut-off
  double lossless_min_savings_ratio = 0.15;     // saving the lossless rendering must reach
  bool enable_ccr_marker = true;                // stash dropped rows and long blobs, emit markers
  bool lossless_only = false;                   // never drop rows
  double compaction_core_field_fraction = 0.8;
  double compaction_heterogeneous_core_ratio = 0.6;
  std::uint64_t compaction_max_flatten_inner_keys = 6;
  std::uint64_t compaction_min_buckets = 2;
  std::uint64_t compaction_max_buckets = 8;
};

}  // namespace pendrel::transforms::smart_crusher
