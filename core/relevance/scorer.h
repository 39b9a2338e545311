// The relevance scorer interface: how well a document (a JSON row's text, a
// sentence) matches a query, as a score between 0 and 1 with the query terms
// found and a one-line explanation for logs.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendrel::relevance {

// One scoring result.
struct RelevanceScore {
  double score = 0.0;                      // 0.0 .. 1.0
  std::vector<std::string> matched_terms;  // query terms found, ascending byte order
  std::string explanation;                 // human-readable reason, one line
};

// `score` limited to 0.0 .. 1.0; not-a-number gives 0.0.
inline double clamp_score(double score) { return score > 0.0 ? std::min(score, 1.0) : 0.0; }

// A scorer is immutable after construction; any number of threads may use one
// scorer at once. No operation fails on any input (any bytes, empty texts).
class RelevanceScorer {
 public:
  virtual ~RelevanceScorer() = default;

  // Scores one document against `query`; at most 10 matched terms.
  virtual RelevanceScore score(std::string_view document, std::string_view query) const = 0;

  // Scores every document against `query`: one result per document, in
  // document order (an empty list gives an empty list); at most 5 matched
  // terms per result. Documents are scored relative to each other (the
  // average document length of the batch enters every score).
  virtual std::vector<RelevanceScore> score_batch(std::span<const std::string_view> documents,
                                                  std::string_view query) const = 0;

  // True when the scorer can score (every scorer built here can).
  virtual bool is_available() const = 0;
};

}  // namespace pendrel::relevance
