// The tokens BM25 scores on.
//
// A text is lower-cased (full Unicode lower-casing) and cut, left to right,
// into the non-overlapping matches of
//   [0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}
//   | \b\d{4,}\b | [a-zA-Z0-9_]+
// with the first alternative that matches at a position winning, so a UUID
// is one token and a whole word of four or more (Unicode) digits is one token.
// Everything else (punctuation, white space, letters outside ASCII) separates
// tokens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/regex.h"

namespace pendrel::relevance {

// The tokens of `text`, in order of appearance, repeats kept. Never fails.
std::vector<std::string> tokenize(std::string_view text);

// The compiled token pattern, built once per process on first use. Throws
// InternalFault("BM25 token regex must compile") if it ever failed to build.
const text::Regex& token_pattern();

// Calls `fn(token)` for every token of `text` in order, without allocating a
// string per token: `text` is lower-cased into `scratch` (whose storage is
// reused from call to call) and each token is a view into `scratch`, valid
// until `scratch` changes.
template <class Fn>
void for_each_token(std::string_view text, std::string& scratch, Fn&& fn);

// Lowers `text` into `scratch` (replacing its contents).
void lower_into(std::string_view text, std::string& scratch);

template <class Fn>
void for_each_token(std::string_view text, std::string& scratch, Fn&& fn) {
  lower_into(text, scratch);
  const std::string_view lowered = scratch;
  token_pattern().for_each_match(lowered, [&](const text::Match& m) { fn(m.group(lowered)); });
}

}  // namespace pendrel::relevance
