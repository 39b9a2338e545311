// How well each segment matches the caller's context.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/relevance/bm25.h"
#include "core/transforms/text_crusher/word_tokens.h"

namespace pendrel::transforms::text_crusher {

// One value in 0..1 per segment; all 0 when the context has no tokens.
// Without CJK in any segment (`any_segment_cjk` false) this is the shared
// BM25 batch score with `params`. Otherwise it is BM25 over the word tokens
// (k1 1.2, b 0.75, idf ln((N - df + 0.5) / (df + 0.5) + 1), average length
// at least 1) divided by the best segment's score.
std::vector<double> segment_relevance(std::span<const std::string_view> segments, bool any_segment_cjk,
                                      SegmentTokens& tokens, std::string_view context,
                                      const relevance::Bm25Params& params);

}  // namespace pendrel::transforms::text_crusher
