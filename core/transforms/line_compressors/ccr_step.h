// The close of a log or search compression: the compression ratio, then the
// checks that decide whether the full input is offered for retrieval, and
// the offer itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ccr/retrieval.h"
#include "core/ccr/store.h"

namespace pendrel::transforms {

// The byte length of `compressed` over that of `original`; an empty original
// counts as one byte.
double byte_ratio(std::string_view compressed, std::string_view original);

// The checks in front of the offer, in the order they are made; the first
// that fails names why the input is not offered.
struct CcrStepChecks {
  bool enabled;                    // else "ccr disabled in config"
  bool below_min_matches = false;  // the search compressor's floor: "below min_matches_for_ccr"
  double max_compression_ratio;    // a ratio at or above it: "compression ratio too high"
  // Last, a missing store: "no store provided".
};

// What the step did: the cache key when it offered the input, else the
// reason it did not (a static text).
struct CcrStepOutcome {
  std::optional<std::string> cache_key = std::nullopt;
  std::optional<std::string_view> skip_reason = std::nullopt;
};

// When every check passes for `compression_ratio`, offers `original` as
// ccr::offer_original does (appending the retrieval line to `compressed`);
// otherwise leaves `compressed` as it is.
CcrStepOutcome run_ccr_step(const CcrStepChecks& checks, double compression_ratio, std::string_view original,
                            ccr::CcrStore* store, const ccr::RetrievalLine& line, std::string& compressed);

// The close on a result record with the fields `compressed`,
// `compression_ratio`, `cache_key`, `ccr_emitted` and `ccr_skip_reason` (the
// log and search results): sets the ratio from the text as it stands, then
// runs the step and records its outcome.
template <class Result>
void finish_with_ccr_step(const CcrStepChecks& checks, std::string_view original, ccr::CcrStore* store,
                          const ccr::RetrievalLine& line, Result& result) {
  result.compression_ratio = byte_ratio(result.compressed, original);
  CcrStepOutcome outcome = run_ccr_step(checks, result.compression_ratio, original, store, line, result.compressed);
  result.ccr_emitted = outcome.cache_key.has_value();
  result.cache_key = std::move(outcome.cache_key);
  result.ccr_skip_reason = outcome.skip_reason;
}

}  // namespace pendrel::transforms
