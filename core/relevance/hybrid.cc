#include "core/relevance/hybrid.h"

#include <algorithm>

namespace pendrel::relevance {
namespace {

// A row that matches any query term is worth keeping over one that matches
// none, however weak its BM25 score: one matched term lifts it to 0.3, a
// second adds 0.2.
constexpr double kOneTermFloor = 0.3;
constexpr double kSeveralTermsBoost = 0.2;
constexpr std::string_view kExplanationPrefix = "Hybrid (BM25 only, boosted): ";

RelevanceScore boost(RelevanceScore result) {
  double score = result.score;
  if (!result.matched_terms.empty()) score = std::max(score, kOneTermFloor);
  if (result.matched_terms.size() >= 2) score = std::min(1.0, score + kSeveralTermsBoost);
  result.score = clamp_score(score);
  result.explanation.insert(0, kExplanationPrefix);
  return result;
}

}  // namespace

RelevanceScore HybridScorer::score(std::string_view document, std::string_view query) const {
  return boost(bm25_.score(document, query));
}

std::vector<RelevanceScore> HybridScorer::score_batch(std::span<const std::string_view> documents,
                                                      std::string_view query) const {
  std::vector<RelevanceScore> results = bm25_.score_batch(documents, query);
  for (RelevanceScore& result : results) result = boost(std::move(result));
  return results;
}

std::unique_ptr<RelevanceScorer> make_default_scorer() { return std::make_unique<HybridScorer>(); }

}  // namespace pendrel::relevance
