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

// The length in bytes of the canonical JSON of `value`, without writing it.
std::size_t canonical_json_length(const Value& value);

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

// Display text, used to count distinct values: null -> "None", true/false ->
// "True"/"False", a number as written, a string as itself (unquoted,
// unescaped), an array or object as its canonical JSON.
std::string to_display_text(const Value& value);
void append_display_text(std::string& out, const Value& value);

// Plain text, used to compare values: null -> "__none__", true/false ->
// "true"/"false", a number as written, a string as itself, an array or object
// as its canonical JSON.
std::string to_plain_text(const Value& value);

// Display-repr text, used to match query words against a row: null -> "None",
// true/false -> "True"/"False", a number as written, a string between single
// quotes with nothing escaped, an array as "[" items joined by ", " "]", an
// object as "{" entries joined by ", " "}" with each entry written as
// 'key': value. Member order is the object's own.
std::string to_display_repr(const Value& value);
void append_display_repr(std::string& out, const Value& value);

// Fingerprint text: the sorted JSON text with keys sorted, ", " and ": "
// separators, ASCII only. Two rows with equal content (member order aside)
// have the same fingerprint text.
std::string to_fingerprint_text(const Value& value);

// Row key text, the input of a row's duplicate key: the fingerprint text of an
// array or object, "None" for null, "true"/"false", a number as written, a
// string as itself.
std::string to_row_key_text(const Value& value);

}  // namespace pendrel::json
