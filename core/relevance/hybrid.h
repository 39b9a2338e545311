// The hybrid scorer: BM25 with boosts for rows that match at all. It records
// the name of an embedding model but loads none, so it always scores in its
// BM25-only mode.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/relevance/bm25.h"
#include "core/relevance/scorer.h"

namespace pendrel::relevance {

class HybridScorer final : public RelevanceScorer {
 public:
  // The embedding model the scorer names (recorded, never loaded).
  static constexpr std::string_view kEmbeddingModel = "BAAI/bge-small-en-v1.5";

  HybridScorer() = default;

  const std::string& embedding_model() const { return embedding_model_; }

  // The BM25 result, boosted: at least 0.3 with one matched term, a further
  // +0.2 (capped at 1.0) with two or more; the explanation is the BM25 one
  // behind "Hybrid (BM25 only, boosted): ".
  RelevanceScore score(std::string_view document, std::string_view query) const override;
  std::vector<RelevanceScore> score_batch(std::span<const std::string_view> documents,
                                          std::string_view query) const override;

  bool is_available() const override { return true; }

 private:
  Bm25Scorer bm25_;
  std::string embedding_model_{kEmbeddingModel};
};

// The scorer a SmartCrusher owns: a HybridScorer.
std::unique_ptr<RelevanceScorer> make_default_scorer();

}  // namespace pendrel::relevance
