/*
 * Shortens text to its highest-scoring segments. compress clamps the ratio, segments the content,
 * and scores each segment as a weighted sum of recency, relevance to the context and salience.
 * Short segments have their score cut to a quarter. The byte budget is the total segment bytes
 * times the ratio. select_segments picks segments within that budget, and the kept ones are joined
 * in input order, one per line.
 */
#include "core/transforms/text_crusher/text_crusher.h"

#include <algorithm>
#include <vector>

#include "core/common/to_count.h"
#include "core/transforms/text_crusher/relevance.h"
#include "core/transforms/text_crusher/salience.h"
#include "core/transforms/text_crusher/segmentation.h"
#include "core/transforms/text_crusher/selection.h"
#include "core/transforms/text_crusher/word_tokens.h"

namespace pendrel::transforms::text_crusher {
namespace {

constexpr double kMinRatio = 0.05;
constexpr double kShortSegmentFactor = 0.25;

TextCrusherResult unchanged(std::string_view content, std::size_t segments) {
  TextCrusherResult result;
  result.compressed = std::string(content);
  result.original_tokens = result.compressed_tokens = word_count(content);
  result.kept_segments = result.total_segments = segments;
  return result;
}

}  // namespace

TextCrusherResult TextCrusher::compress(std::string_view content, std::string_view context,
                                        std::optional<double> target_ratio) const {
  // max/min in this order send NaN to the lower bound.
  const double ratio = std::min(1.0, std::max(kMinRatio, target_ratio.value_or(config_.target_ratio)));
  const std::vector<std::string_view> segments = segment_content(content);
  const std::size_t n = segments.size();
  // The n == 0 test still applies when min_segments_for_crush is 0, and it keeps the recency
  // division by n from seeing zero.
  if (n < config_.min_segments_for_crush || n == 0) return unchanged(content, n);

  std::vector<bool> has_cjk(n, false);
  // Each segment is scanned only when the content as a whole has CJK; otherwise every flag stays
  // false.
  if (contains_cjk(content)) {
    for (std::size_t i = 0; i < n; ++i) has_cjk[i] = contains_cjk(segments[i]);
  }
  const bool any_cjk = std::find(has_cjk.begin(), has_cjk.end(), true) != has_cjk.end();

  SegmentTokens tokens(segments);
  const std::vector<double> relevance = segment_relevance(segments, any_cjk, tokens, context, bm25_);
  std::vector<double> scores(n);
  std::uint64_t total_bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    static const std::vector<std::string> kNoTokens;
    // CJK segments reuse the shared token cache. Other segments pass an empty list, since salience
    // splits them on white space itself.
    const double salience = segment_salience(segments[i], has_cjk[i], has_cjk[i] ? tokens.of(i) : kNoTokens);
    // Recency grows with position. With n = 8, segment i = 3 gets 4/8 = 0.5 and the last segment
    // gets 1.0, each times w_recency.
    double score = config_.w_recency * static_cast<double>(i + 1) / static_cast<double>(n) +
                   config_.w_relevance * relevance[i] + config_.w_salience * salience;
    if (segments[i].size() < config_.min_segment_chars) score *= kShortSegmentFactor;
    scores[i] = score;
    total_bytes += segments[i].size();
  }
  // The budget is at least 1, so selection looks at the first candidate even when the scaled byte
  // total rounds down to zero.
  const std::uint64_t budget = std::max<std::uint64_t>(1, to_count(static_cast<double>(total_bytes) * ratio));

  const std::vector<bool> kept = select_segments(segments, scores, budget, config_.near_dup_threshold, tokens);
  TextCrusherResult result;
  for (std::size_t i = 0; i < n; ++i) {
    if (!kept[i]) continue;
    if (result.kept_segments++ > 0) result.compressed += '\n';
    result.compressed += segments[i];
  }
  // The first candidate meets an empty shingle set, so its containment is 0. This means nothing is
  // kept only when near_dup_threshold is at most 0.
  if (result.kept_segments == 0) return unchanged(content, n);
  result.total_segments = n;
  result.original_tokens = word_count(content);
  result.compressed_tokens = word_count(result.compressed);
  // An input with no words would make the division 0/0, so the ratio is 1.0 instead.
  result.compression_ratio = result.original_tokens == 0 ? 1.0
                                                         : static_cast<double>(result.compressed_tokens) /
                                                               static_cast<double>(result.original_tokens);
  return result;
}

}  // namespace pendrel::transforms::text_crusher
