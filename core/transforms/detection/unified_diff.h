// The unified-diff tier of the production detection chain: a cheap pre-scan
// for a "--- ", "+++ ", "@@ -" sequence, then a full parse of the text as a
// unified-diff patch set.
#pragma once

#include <string_view>

namespace pendrel::transforms::detection {

// True when `text` is a unified diff: the pre-scan finds a valid hunk header
// after a "--- " and "+++ " pair, and the whole text then parses as a patch
// set (source and target file lines, hunk headers, hunk bodies whose line
// counts match their headers) with at least one file holding a hunk. Lines
// are split at "\n" with one trailing "\r" removed. Any bytes; never throws.
bool is_unified_diff(std::string_view text);

}  // namespace pendrel::transforms::detection
