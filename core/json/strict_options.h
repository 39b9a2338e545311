// The rules every strict reading of JSON text shares (internal to core/json):
// the parser options and what may follow the value.
#pragma once

#include <boost/json/basic_parser.hpp>

#include <cstddef>
#include <string_view>

#include "core/json/reader.h"

namespace pendrel::json {

inline boost::json::parse_options strict_parse_options() {
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = false;
  return options;
}

inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Offset of the first byte from `from` on that is not JSON white space, or
// text.size().
inline std::size_t skip_json_space(std::string_view text, std::size_t from) {
  while (from < text.size() && is_json_space(text[from])) ++from;
  return from;
}

}  // namespace pendrel::json
