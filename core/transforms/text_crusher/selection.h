// Choosing the segments to keep: best scores first, within a byte budget,
// skipping near duplicates of what was already kept.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/transforms/text_crusher/word_tokens.h"

namespace pendrel::transforms::text_crusher {

// Which segments are kept (one flag per segment).
//
// Candidates are taken by descending score, equal scores in position order
// (a NaN score ranks below every number). While the kept bytes are below
// `budget`, a candidate is kept unless its shingles (token trigrams; with one
// token the token, with two both tokens and the pair) are contained in the
// shingles of the kept segments to a fraction of at least
// `near_dup_threshold`. A candidate without tokens is never a near duplicate.
// The last kept segment may overrun the budget.
std::vector<bool> select_segments(std::span<const std::string_view> segments, std::span<const double> scores,
                                  std::uint64_t budget, double near_dup_threshold, SegmentTokens& tokens);

}  // namespace pendrel::transforms::text_crusher
