// Query anchors: literal tokens a query names (UUIDs, numeric identifiers,
// host names, quoted phrases, e-mail addresses) and the test of whether a row
// mentions one of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace pendrel::transforms::anchor_selector {

// The anchors of `query`, sorted (ascending byte order) and unique:
// - UUIDs (8-4-4-4-12 hex digits as a whole word), lower-cased;
// - whole words of four or more digits, unchanged;
// - host names (two or three dot-separated labels), lower-cased, except
//   "etc.", "e.g" and "i.e";
// - the text between single or double quotes (1 to 50 characters that are
//   neither quote), lower-cased and otherwise untrimmed, when it has at least
//   two characters once white space is trimmed;
// - e-mail addresses, lower-cased.
// The five patterns are compiled once per process; a pattern that fails to
// compile throws InternalFault named after the pattern (e.g. "UUID_PATTERN").
// Never fails on any query.
std::vector<std::string> extract_query_anchors(std::string_view query);

// True when some anchor occurs as a substring of the row's display-repr text,
// lower-cased (full Unicode lower-casing). False for no anchors. Anchors are
// expected lower-cased, as extract_query_anchors gives them.
bool row_matches_anchors(const json::Value& row, const std::vector<std::string>& anchors);

}  // namespace pendrel::transforms::anchor_selector
