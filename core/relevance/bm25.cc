#include "core/relevance/bm25.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/relevance/tokenizer.h"

namespace pendrel::relevance {
namespace {

constexpr double kLn2 = 0.6931471805599453;
// A matched term this long (a UUID, a long identifier) is a strong signal on
// its own: the score rises by kLongTermBonus once, however many there are.
constexpr std::size_t kLongTermBytes = 8;
constexpr double kLongTermBonus = 0.3;
constexpr std::size_t kSingleMatchedTermCap = 10;
constexpr std::size_t kBatchMatchedTermCap = 5;

// The distinct tokens of a query in ascending byte order, with their counts.
// Terms are addressed by their rank in that order. Not copyable or movable:
// the lookup table holds views into the term strings.
class QueryTerms {
 public:
  explicit QueryTerms(std::string_view query) {
    std::string lowered;
    absl::flat_hash_map<std::string_view, std::size_t> counts;
    for_each_token(query, lowered, [&](std::string_view token) { ++counts[token]; });
    std::vector<std::pair<std::string_view, std::size_t>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end());
    terms_.reserve(sorted.size());
    query_counts_.reserve(sorted.size());
    for (const auto& [term, count] : sorted) {
      terms_.emplace_back(term);
      query_counts_.push_back(static_cast<double>(count));
    }
    rank_.reserve(terms_.size());
    for (std::size_t i = 0; i < terms_.size(); ++i) {
      rank_.emplace(terms_[i], i);
      shapes_.set(shape_of(terms_[i]));
    }
  }
  QueryTerms(const QueryTerms&) = delete;
  QueryTerms& operator=(const QueryTerms&) = delete;

  bool empty() const { return terms_.empty(); }
  std::size_t size() const { return terms_.size(); }
  const std::string& term(std::size_t rank) const { return terms_[rank]; }
  double query_count(std::size_t rank) const { return query_counts_[rank]; }
  // The rank of `token`, or size() when it is not a query term.
  std::size_t rank_of(std::string_view token) const {
    if (!shapes_.test(shape_of(token))) return terms_.size();
    const auto it = rank_.find(token);
    return it == rank_.end() ? terms_.size() : it->second;
  }

 private:
  // A token's first byte and length (lengths from 31 up share a slot).
  static std::size_t shape_of(std::string_view token) {
    return static_cast<unsigned char>(token[0]) * 32 + std::min<std::size_t>(token.size(), 31);
  }

  std::vector<std::string> terms_;
  std::vector<double> query_counts_;
  absl::flat_hash_map<std::string_view, std::size_t> rank_;
  // Shapes of the query terms: most document tokens are ruled out by one bit
  // test before any hashing.
  std::bitset<256 * 32> shapes_;
};

// A query term found in a document: its rank and how often it occurs.
struct TermHit {
  std::uint32_t rank;
  std::uint32_t term_frequency;
};

// Tokenises documents and counts the query terms in them in one pass over
// the tokens; its buffers are reused from document to document.
//
// Performance notes: the hot loop of a batch is a bit test per token (first
// byte and length against the query terms'), a hash lookup only for tokens
// that pass it (views into the reused lower-cased buffer, so no string per
// token), and an increment in a dense per-term array; only the terms a
// document touched are reset afterwards, so a long query costs nothing per
// document. On 50 000 JSON log rows (6.7 MB) the bit test took a batch from
// 21 ms to 16 ms; json.loads of the same rows takes about 44 ms.
class TermCounter {
 public:
  explicit TermCounter(const QueryTerms& terms) : terms_(terms), frequencies_(terms.size(), 0) {}

  // Appends the document's hits to `hits` in ascending rank order and returns
  // the document's token count.
  std::size_t count(std::string_view document, std::vector<TermHit>& hits) {
    std::size_t length = 0;
    for_each_token(document, lowered_, [&](std::string_view token) {
      ++length;
      const std::size_t rank = terms_.rank_of(token);
      if (rank == terms_.size()) return;
      if (frequencies_[rank]++ == 0) touched_.push_back(static_cast<std::uint32_t>(rank));
    });
    std::sort(touched_.begin(), touched_.end());
    for (const std::uint32_t rank : touched_) {
      hits.push_back(TermHit{rank, frequencies_[rank]});
      frequencies_[rank] = 0;
    }
    touched_.clear();
    return length;
  }

 private:
  const QueryTerms& terms_;
  std::vector<std::uint32_t> frequencies_;
  std::vector<std::uint32_t> touched_;
  std::string lowered_;
};

// The raw BM25 sum over the hits, in ascending term order. `average_length`
// <= 0 means the document is its own average.
double raw_score(std::span<const TermHit> hits, std::size_t length, double average_length,
                 const QueryTerms& terms, const Bm25Params& params) {
  if (length == 0 || terms.empty()) return 0.0;
  const double dl = static_cast<double>(length);
  const double norm_length = average_length > 0.0 ? average_length : dl;
  const double k = params.k1 * (dl * params.b / norm_length + (1.0 - params.b));
  double score = 0.0;
  for (const TermHit& hit : hits) {
    const double tf = static_cast<double>(hit.term_frequency);
    score += terms.query_count(hit.rank) * ((params.k1 + 1.0) * tf * kLn2 / (tf + k));
  }
  return score;
}

double finish_score(double raw, std::span<const TermHit> hits, const QueryTerms& terms,
                    const Bm25Params& params) {
  double score = raw;
  if (params.normalize) score = std::min(1.0, score / params.max_score);
  const bool has_long_term = std::any_of(hits.begin(), hits.end(), [&](const TermHit& hit) {
    return terms.term(hit.rank).size() >= kLongTermBytes;
  });
  if (has_long_term) score = std::min(1.0, score + kLongTermBonus);
  return clamp_score(score);
}

std::vector<std::string> first_terms(std::span<const TermHit> hits, const QueryTerms& terms,
                                     std::size_t cap) {
  std::vector<std::string> out;
  out.reserve(std::min(cap, hits.size()));
  for (std::size_t i = 0; i < hits.size() && i < cap; ++i) out.push_back(terms.term(hits[i].rank));
  return out;
}

std::string single_explanation(std::span<const TermHit> hits, const QueryTerms& terms) {
  if (hits.empty()) return "BM25: no term matches";
  if (hits.size() == 1) return "BM25: matched '" + terms.term(hits[0].rank) + "'";
  std::string out = "BM25: matched " + std::to_string(hits.size()) + " terms (";
  for (std::size_t i = 0; i < hits.size() && i < 3; ++i) {
    if (i > 0) out += ", ";
    out += terms.term(hits[i].rank);
  }
  if (hits.size() >= 4) out += "...";
  out += ")";
  return out;
}

}  // namespace

RelevanceScore Bm25Scorer::score(std::string_view document, std::string_view query) const {
  const QueryTerms terms(query);
  std::vector<TermHit> hits;
  std::size_t length = 0;
  if (!terms.empty()) length = TermCounter(terms).count(document, hits);
  RelevanceScore result;
  result.score = finish_score(raw_score(hits, length, 0.0, terms, params_), hits, terms, params_);
  result.matched_terms = first_terms(hits, terms, kSingleMatchedTermCap);
  result.explanation = single_explanation(hits, terms);
  return result;
}

std::vector<RelevanceScore> Bm25Scorer::score_batch(std::span<const std::string_view> documents,
                                                    std::string_view query) const {
  std::vector<RelevanceScore> results(documents.size());
  if (documents.empty()) return results;
  const QueryTerms terms(query);
  if (terms.empty()) {
    for (RelevanceScore& result : results) result.explanation = "BM25: empty context";
    return results;
  }

  // One tokenising pass: every document's length and hits (hits of document i
  // are hits[hit_begin[i], hit_begin[i + 1])); the average length needs all
  // of them before any score.
  TermCounter counter(terms);
  std::vector<TermHit> hits;
  std::vector<std::size_t> hit_begin(documents.size() + 1, 0);
  std::vector<std::size_t> lengths(documents.size(), 0);
  std::size_t total_length = 0;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    lengths[i] = counter.count(documents[i], hits);
    total_length += lengths[i];
    hit_begin[i + 1] = hits.size();
  }
  const double average_length =
      static_cast<double>(total_length) / static_cast<double>(documents.size());

  const std::span<const TermHit> all_hits(hits);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::span<const TermHit> doc_hits =
        all_hits.subspan(hit_begin[i], hit_begin[i + 1] - hit_begin[i]);
    RelevanceScore& result = results[i];
    result.score = finish_score(raw_score(doc_hits, lengths[i], average_length, terms, params_),
                                doc_hits, terms, params_);
    result.matched_terms = first_terms(doc_hits, terms, kBatchMatchedTermCap);
    result.explanation = doc_hits.empty()
                             ? std::string("BM25: no matches")
                             : "BM25: " + std::to_string(doc_hits.size()) + " terms";
  }
  return results;
}

}  // namespace pendrel::relevance
