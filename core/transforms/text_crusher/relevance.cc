/*
 * Scores segments against a context with BM25, using the shared batch scorer unless any segment
 * has CJK, in which case a local scorer over word tokens is used. The local path deduplicates the
 * query terms, gathers per-segment term frequencies in one pass over each segment's tokens, then
 * derives idf and length-normalised scores and scales them by the best one.
 */
#include "core/transforms/text_crusher/relevance.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace pendrel::transforms::text_crusher {
namespace {

// BM25 over word tokens with document frequencies, for text where the shared
// scorer's ASCII tokens would miss the words.
std::vector<double> token_bm25(std::size_t n, SegmentTokens& tokens, std::string_view context) {
  std::vector<double> scores(n, 0.0);
  // Sorting then removing duplicates makes each query term count once, so a word repeated in the
  // context adds no extra weight.
  std::vector<std::string> query = word_tokens(context);
  std::sort(query.begin(), query.end());
  query.erase(std::unique(query.begin(), query.end()), query.end());
  // No query terms or no segments: every score stays 0.
  if (query.empty() || n == 0) return scores;
  absl::flat_hash_map<std::string_view, std::size_t> query_index;
  // Keys are views into `query`, which must not be modified while this map is used.
  for (std::size_t q = 0; q < query.size(); ++q) query_index.emplace(query[q], q);

  // Term frequencies of the query terms, per segment: (term, tf) pairs of
  // segment i are hits[hit_begin[i], hit_begin[i + 1]).
  std::vector<std::pair<std::size_t, double>> hits;
  std::vector<std::size_t> hit_begin(n + 1, 0);
  std::vector<double> lengths(n, 0.0);
  std::vector<double> document_frequency(query.size(), 0.0);
  // Scratch counts per query term, zeroed again after each segment so the next segment starts
  // clean without reallocating.
  std::vector<double> frequency(query.size(), 0.0);
  double total_length = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::string>& list = tokens.of(i);
    lengths[i] = static_cast<double>(list.size());
    total_length += lengths[i];
    for (const std::string& token : list) {
      const auto it = query_index.find(token);
      if (it != query_index.end()) frequency[it->second] += 1.0;
    }
    // Records only the terms seen in this segment, in term order, and counts each once toward its
    // document frequency.
    for (std::size_t q = 0; q < query.size(); ++q) {
      if (frequency[q] == 0.0) continue;
      hits.emplace_back(q, frequency[q]);
      document_frequency[q] += 1.0;
      frequency[q] = 0.0;
    }
    hit_begin[i + 1] = hits.size();
  }

  const double count = static_cast<double>(n);
  // Clamped to 1 so that all-empty segments cause no division by zero in the length factor.
  const double average_length = std::max(1.0, total_length / count);
  std::vector<double> idf(query.size());
  for (std::size_t q = 0; q < query.size(); ++q) {
    const double df = document_frequency[q];
    // The +1 keeps idf positive even for a term found in every segment: with N = 4 and df = 4,
    // ln(0.5 / 4.5 + 1) ≈ 0.105.
    idf[q] = std::log((count - df + 0.5) / (df + 0.5) + 1.0);
  }
  double best = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // k1 = 1.2 and b = 0.75, and the 2.2 below is k1 + 1; a segment of exactly average length gets
    // k = 1.2.
    const double k = 1.2 * (0.25 + 0.75 * lengths[i] / average_length);
    double score = 0.0;
    for (std::size_t h = hit_begin[i]; h < hit_begin[i + 1]; ++h) {
      const auto [q, tf] = hits[h];
      score += idf[q] * tf * 2.2 / (tf + k);
    }
    scores[i] = score;
    best = std::max(best, score);
  }
  // Dividing by the best score maps the top segment to 1; when nothing matched, best stays 0 and
  // the zeros are kept.
  if (best > 0.0) {
    for (double& score : scores) score /= best;
  }
  return scores;
}

}  // namespace

std::vector<double> segment_relevance(std::span<const std::string_view> segments, bool any_segment_cjk,
                                      SegmentTokens& tokens, std::string_view context,
                                      const relevance::Bm25Params& params) {
  // CJK in any segment sends every segment through the local word-token BM25, so all scores in one
  // batch share one scale.
  if (any_segment_cjk) return token_bm25(segments.size(), tokens, context);
  const std::vector<relevance::RelevanceScore> results =
      relevance::Bm25Scorer(params).score_batch(segments, context);
  std::vector<double> scores;
  scores.reserve(results.size());
  for (const relevance::RelevanceScore& result : results) scores.push_back(result.score);
  return scores;
}

}  // namespace pendrel::transforms::text_crusher
