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

#include "core/text/ascii.h"
#include "core/text/regex.h"
#include "core/text/utf8.h"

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

namespace detail {

constexpr bool is_ascii_word_char(char c) { return text::is_ascii_alnum(c) || c == '_'; }

// True when an 8-4-4-4-12 run of hex digits starts at `pos`.
inline bool ascii_uuid_at(std::string_view text, std::size_t pos) {
  constexpr std::string_view kShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  if (text.size() - pos < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[pos + i];
    if (kShape[i] == '-' ? c != '-' : !text::is_hex_digit(c)) return false;
  }
  return true;
}

// The token pattern over ASCII text, where it reduces to: a token starts at
// every word character not consumed by the previous token; it is a UUID when
// one starts there, else the whole run of word characters. (A whole word of
// ASCII digits is exactly such a run, so the digit alternative never changes
// a token here.)
template <class Fn>
void for_each_ascii_token(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_ascii_word_char(text[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos + 36;
    if (!ascii_uuid_at(text, pos)) {
      end = pos + 1;
      while (end < text.size() && is_ascii_word_char(text[end])) ++end;
    }
    fn(text.substr(pos, end - pos));
    pos = end;
  }
}

}  // namespace detail

// Performance notes: one engine call per token costs about 50 ns (measured on
// 50 000 JSON log rows, 1 000 000 tokens: 52 ms through the engine against
// 44 ms for json.loads of the same rows), so ASCII text, by far the common
// case, is scanned by hand with the same result (held equal to the engine by
// the tests); any other text goes through the compiled pattern.
template <class Fn>
void for_each_token(std::string_view text, std::string& scratch, Fn&& fn) {
  lower_into(text, scratch);
  const std::string_view lowered = scratch;
  if (text::is_ascii(lowered)) {
    detail::for_each_ascii_token(lowered, fn);
    return;
  }
  token_pattern().for_each_match(lowered, [&](const text::Match& m) { fn(m.group(lowered)); });
}

}  // namespace pendrel::relevance
