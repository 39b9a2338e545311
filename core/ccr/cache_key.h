// The cache key the line compressors (logs, search results, diffs) report
// for their full input, under which the host stores the original.
#pragma once

#include <string>
#include <string_view>

namespace pendrel::ccr {

// The first 24 characters of the lowercase hexadecimal MD5 digest of
// `content` (its first 12 digest bytes). Not the same value as the CCR hash.
std::string compute_cache_key(std::string_view content);

}  // namespace pendrel::ccr
