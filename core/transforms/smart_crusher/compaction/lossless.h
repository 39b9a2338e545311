// The test a lossless rendering must pass to replace its array.
#pragma once

#include <cstddef>

namespace pendrel::transforms::smart_crusher::compaction {

// True when the rendering saves at least `min_savings_ratio` of the original:
// 1 - rendered_len / original_len >= min_savings_ratio, the saving counted as
// 0 when original_len is 0. `original_len` is the byte length of the
// canonical JSON of the whole array.
bool lossless_wins(std::size_t rendered_len, std::size_t original_len, double min_savings_ratio);

}  // namespace pendrel::transforms::smart_crusher::compaction
