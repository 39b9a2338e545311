// Text forms of JSON values. Each form is one function here, and every caller
// that needs the form uses it.
#pragma once

#include <string>
#include <string_view>

#include "core/json/value.h"

namespace pendrel::json {

// Canonical JSON: the compact form. No white space; object members in their
// order; numbers exactly as written; null, true, false; strings in double
// quotes with `"` and `\` escaped, U+0008, U+0009, U+000A, U+000C, U+000D as
// \b \t \n \f \r, any other character below U+0020 as \u00xx (lowercase hex),
// and everything else (including "/", U+007F and all non-ASCII text) as raw
// UTF-8. Writing recurses once per nesting level.
std::string to_canonical_json(const Value& value);
void append_canonical_json(std::string& out, const Value& value);

// Appends `text` as a JSON string literal, quotes included, escaped as in
// canonical JSON. `text` is copied as it is otherwise (it should be UTF-8).
void append_canonical_string(std::string& out, std::string_view text);

// Options of the sorted JSON text.
struct SortedJsonOptions {
  bool sort_keys = true;    // object members in ascending byte order of their keys
  bool compact = false;     // "," and ":" between items; otherwise ", " and ": "
  bool ascii_only = true;   // U+007F and above as \uxxxx (two escapes above U+FFFF)
};

// Sorted JSON text: null, true, false; numbers as written; strings escaped
// as in canonical JSON and, with ascii_only, every character from U+007F up
// as \u and four lowercase hex digits (a surrogate pair above U+FFFF; a byte
// that is not UTF-8 as \ufffd); separators and member order per `options`.
// Writing recurses once per nesting level.
std::string to_sorted_json(const Value& value, const SortedJsonOptions& options);
void append_sorted_json(std::string& out, const Value& value, const SortedJsonOptions& options);

}  // namespace pendrel::json
