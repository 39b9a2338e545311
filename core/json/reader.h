// The strict JSON reader.
//
// Accepts exactly standard JSON text: one value, surrounded only by white
// space (space, tab, line feed, carriage return). No comments, no trailing
// commas, no non-finite numbers. Strings must be valid UTF-8; escapes are
// decoded, a surrogate pair becomes one character and a lone surrogate escape
// is an error. Arrays and objects may nest at most kMaxDepth levels (the root
// counts as level 1); one level more is an error. Numbers keep their source
// text of any length; only an exponent beyond the range of a 32-bit integer
// (1e2147483648) is refused, a limit of the underlying parser. A key repeated
// within one object keeps the position of its first occurrence and the value
// of its last.
//
// The reader keeps its own stack on the heap, so deep input never deepens the
// call stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/span_reader.h"
#include "core/json/value.h"

namespace pendrel::json {

inline constexpr std::size_t kMaxDepth = 127;

// Where and why reading failed.
struct ParseError {
  std::size_t offset = 0;  // byte offset at which the fault was found
  std::size_t line = 1;    // 1-based line of `offset`
  std::size_t column = 1;  // 1-based column of `offset`, counted in bytes
  // "<what> at line L, column C", e.g.
  // "expected ',' or ']' after an array item at line 1, column 5".
  std::string message;
};

// Reads `text` as one JSON value. Returns nothing when the text is not
// strict JSON (see above), and then fills `*error` when it is given.
std::optional<Value> parse(std::string_view text, ParseError* error = nullptr);

// A value together with the byte spans of its values (span_reader.h).
struct SpannedValue {
  Value value;
  std::vector<ValueSpan> spans;
};

// parse() and read_value_spans(text, max_level) in one pass over `text`,
// for callers that need both the values and where they lie.
std::optional<SpannedValue> parse_with_spans(std::string_view text, std::size_t max_level,
                                             ParseError* error = nullptr);

}  // namespace pendrel::json
