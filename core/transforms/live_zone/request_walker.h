// The request body walker of the live zone: reads a Responses-API request
// body, finds the tool outputs that may be compressed and the exact byte
// span of each output string, and writes replacement strings back into those
// spans. Every byte outside the replaced spans stays as the client sent it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "core/json/span_reader.h"
#include "core/json/value.h"

namespace pendrel::transforms::live_zone {

// Why a body cannot be walked: it is not one strict JSON value, its root is
// not an object, or it has no item array ("input", else "messages").
struct LiveZoneError {
  std::string message;
};

// A body read once: the parsed root, the key of its item array, and the byte
// spans of the values down to the items' members (level 4: the root, its
// members, the items, their members).
struct ParsedRequest {
  json::Value root;
  std::string_view items_key;  // "input" or "messages"
  std::vector<json::ValueSpan> spans;

  // The item array (always an array).
  const json::Value& items() const { return *root.find(items_key); }
};

// A byte span [begin, end) in the body.
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// One tool output that may be compressed.
struct LiveZoneTarget {
  std::size_t item_index = 0;
  std::string location;  // the item's "type"
  std::string_view text;  // the output, unescaped; a view into the ParsedRequest
  ByteSpan span;          // the output's string literal in the body, quotes included
  bool is_output_item = true;
};

// New bytes for one span.
struct Replacement {
  ByteSpan span;
  std::string literal;
};

// Reads `body` as strict JSON (at most 127 nested levels, only white space
// after the value) and finds its item array: "input" if the root object has
// that key, else "messages"; the key found must hold an array.
// On success returns the request, otherwise sets `*error` and returns nothing.
std::optional<ParsedRequest> parse_request(std::string_view body, LiveZoneError* error);

// True for a tool name of the system's own retrieve tool: "pendrel_retrieve"
// itself or any name ending in "__pendrel_retrieve" (a namespaced form).
bool is_retrieve_tool_name(std::string_view name);

// The call ids of the "function_call" items of `items` that call the retrieve
// tool; views into `items`.
using RetrieveCallIds = absl::flat_hash_set<std::string_view>;
RetrieveCallIds retrieve_call_ids(const json::Value& items);

// The eligible tool outputs of `request` (parsed from `body`) whose "output"
// is a string, in array order, each with the exact span of its literal in
// `body`. An output answering a retrieve-tool call is never listed. The
// texts are views into `request`: keep it in place (not moved, since short
// strings live inside their values) while the targets are in use.
std::vector<LiveZoneTarget> collect_targets(std::string_view body, const ParsedRequest& request);

// `text` as a JSON string literal: quotes, backslashes and control characters
// escaped, everything else (non-ASCII text included) as raw UTF-8.
std::string encode_json_string(std::string_view text);

// `body` with each replacement's span replaced by its literal (spans must not
// overlap), trimmed of white space around the value. Returns nothing when the
// result is not one strict JSON value.
std::optional<std::string> splice_and_validate(std::string_view body, std::vector<Replacement> replacements);

}  // namespace pendrel::transforms::live_zone
