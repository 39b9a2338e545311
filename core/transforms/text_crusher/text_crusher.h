// The text crusher: free prose (tool output, documents, chat text) shortened
// to its best whole sentences. The text is cut into segments, every segment
// is scored for recency, relevance to the caller's context and salience
// (numbers, error words, upper-case words, dotted names), and the best
// segments are kept until a byte budget is spent, skipping those that mostly
// repeat what was already kept. Kept segments come out in input order, one
// per line; nothing marks what was dropped and no store is involved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/relevance/bm25.h"

namespace pendrel::transforms::text_crusher {

struct TextCrusherConfig {
  double target_ratio = 0.5;  // fraction of the segment bytes to keep when a call gives none
  double w_recency = 1.0;
  double w_relevance = 2.0;
  double w_salience = 1.5;
  std::uint64_t min_segment_chars = 12;  // shorter segments (in bytes) score a quarter
  double near_dup_threshold = 0.85;      // shingle containment that marks a near duplicate
  std::uint64_t min_segments_for_crush = 6;
};

struct TextCrusherResult {
  std::string compressed;
  std::uint64_t original_tokens = 0;    // word_count of the input
  std::uint64_t compressed_tokens = 0;  // word_count of `compressed`
  double compression_ratio = 1.0;
  std::uint64_t kept_segments = 0;
  std::uint64_t total_segments = 0;
};

class TextCrusher {
 public:
  explicit TextCrusher(TextCrusherConfig config = {}) : config_(config) {}

  // Compresses any text; never fails. `context` (may be empty) is what the
  // text is read for; `target_ratio` overrides the configured ratio and is
  // held to 0.05..1.0. Fewer segments than `min_segments_for_crush`, or a
  // selection that keeps nothing, return `content` unchanged with ratio 1.0.
  // Safe to call from many threads at once.
  TextCrusherResult compress(std::string_view content, std::string_view context,
                             std::optional<double> target_ratio) const;

  const TextCrusherConfig& config() const { return config_; }

 private:
  TextCrusherConfig config_;
  relevance::Bm25Params bm25_;  // k1 1.5, b 0.75, max_score 10, normalised
};

}  // namespace pendrel::transforms::text_crusher
