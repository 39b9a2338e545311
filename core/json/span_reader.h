// The span-reporting reader: where the values of a JSON text lie, in bytes.
//
// It reads under exactly the rules of parse() (reader.h) and, instead of
// building values, lists the byte span of every value nested at most
// `max_level` levels deep (the root is level 1), so that a caller can replace
// one value's text without re-serialising the rest. Deeper values are read
// and checked but not listed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace pendrel::json {

// One listed value.
struct ValueSpan {
  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

  Kind kind = Kind::kNull;
  std::size_t begin = 0;  // first byte of the value's text (a quote, bracket, digit, ...)
  std::size_t end = 0;    // one past its last byte
  std::size_t parent = kNoParent;  // index of the enclosing array or object in the list
  std::string key;                 // member name (decoded) when the parent is an object
};

// Reads `text` as one strict JSON value and returns every value at most
// `max_level` levels deep, in document order (a container before its
// contents). Every member of an object is listed, a repeated key included.
// Returns nothing when `text` is not strict JSON.
std::optional<std::vector<ValueSpan>> read_value_spans(std::string_view text, std::size_t max_level);

// True when `text` is one strict JSON value; builds nothing.
inline bool is_valid_json(std::string_view text) { return read_value_spans(text, 0).has_value(); }

}  // namespace pendrel::json
