// BM25 relevance without document frequencies: every query term weighs ln 2
// times its count in the query, saturated by term frequency (k1) and
// normalised by document length (b).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/relevance/scorer.h"

namespace pendrel::relevance {

// The parameters of a BM25 scorer; every scorer the system builds uses these
// defaults.
struct Bm25Params {
  double k1 = 1.5;          // term-frequency saturation
  double b = 0.75;          // document-length normalisation
  double max_score = 10.0;  // divisor of the raw score when `normalize` is set
  bool normalize = true;    // divide the raw score by max_score and cap it at 1.0
};

// A plain value, copied freely.
//
// Finishing a raw score: divided by max_score and capped at 1.0 (when
// normalising), then raised by 0.3 (capped at 1.0) when a matched term is 8
// bytes or longer, and clamped to 0..1.
class Bm25Scorer final : public RelevanceScorer {
 public:
  Bm25Scorer() = default;
  explicit Bm25Scorer(const Bm25Params& params) : params_(params) {}

  const Bm25Params& params() const { return params_; }

  // Document length is its own average (K = k1). Explanation:
  // "BM25: no term matches", "BM25: matched 'term'", or
  // "BM25: matched N terms (a, b, c...)" (the first three matched terms,
  // "..." when there are four or more).
  RelevanceScore score(std::string_view document, std::string_view query) const override;

  // A query without tokens gives 0.0 and "BM25: empty context" for every
  // document (documents are not tokenised). Otherwise the average length is
  // taken over the batch and the explanation is "BM25: N terms" or
  // "BM25: no matches".
  std::vector<RelevanceScore> score_batch(std::span<const std::string_view> documents,
                                          std::string_view query) const override;

  bool is_available() const override { return true; }

 private:
  Bm25Params params_;
};

}  // namespace pendrel::relevance
