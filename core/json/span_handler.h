// The span-recording handler of Boost.JSON's parser, shared by the span
// reader and by parse_with_spans (reader.h). Internal to core/json.
#pragma once

#include <boost/json/basic_parser.hpp>

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/span_reader.h"
#include "core/json/strict_options.h"

namespace pendrel::json::detail {

namespace bj = boost::json;

// Boost.JSON's parser validates the text and calls this handler once per
// token, in text order, after it has consumed the token. The handler keeps a
// cursor in the text that it moves over the same token: past the white space
// and separators the parser has already accepted, then over the token
// itself. Only the end of a string needs a search (the next quote not
// escaped); every other token's length is known from the event.
//
// Performance notes: the parser hands over decoded string parts that are
// discarded unless they are a listed key; the cursor touches each string once
// more with memchr, which costs little beside the parse.
struct SpanHandler {
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();

  std::string_view text;
  std::size_t max_level = 0;
  std::size_t cursor = 0;
  std::vector<ValueSpan> spans;
  // One entry per open container: its index in `spans`, or kNoParent when it
  // lies deeper than max_level.
  std::vector<std::size_t> open;
  std::string key;          // the last key read at a listed level
  std::size_t number_length = 0;  // bytes of a number delivered in parts

  // Moves the cursor to the next token: past white space, ',' and ':'.
  std::size_t token_start() {
    while (cursor < text.size()) {
      const char c = text[cursor];
      if (!is_json_space(c) && c != ',' && c != ':') break;
      ++cursor;
    }
    return cursor;
  }

  // One past the closing quote of the string literal that opens at `quote`.
  std::size_t string_end(std::size_t quote) const {
    std::size_t at = quote + 1;
    for (;;) {
      const void* found = std::memchr(text.data() + at, '"', text.size() - at);
      if (found == nullptr) return text.size();  // unreachable: the parser saw the quote
      const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      std::size_t backslashes = 0;
      while (q - backslashes > quote + 1 && text[q - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return q + 1;
      at = q + 1;
    }
  }

  // The level a new value takes: one below the innermost open container.
  bool listed() const { return open.size() + 1 <= max_level; }

  std::size_t add(Kind kind, std::size_t begin, std::size_t end) {
    ValueSpan span;
    span.kind = kind;
    span.begin = begin;
    span.end = end;
    if (!open.empty()) {
      span.parent = open.back();
      if (spans[span.parent].kind == Kind::kObject) span.key = std::move(key);
    }
    key.clear();
    spans.push_back(std::move(span));
    return spans.size() - 1;
  }

  void scalar(Kind kind, std::size_t length) {
    const std::size_t begin = token_start();
    cursor = begin + length;
    if (listed()) add(kind, begin, cursor);
  }

  void begin_container(Kind kind) {
    const std::size_t begin = token_start();
    cursor = begin + 1;
    open.push_back(listed() ? add(kind, begin, begin) : ValueSpan::kNoParent);
  }

  void end_container() {
    cursor = token_start() + 1;
    if (open.back() != ValueSpan::kNoParent) spans[open.back()].end = cursor;
    open.pop_back();
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) {
    begin_container(Kind::kArray);
    return true;
  }
  bool on_array_end(std::size_t, bj::error_code&) {
    end_container();
    return true;
  }
  bool on_object_begin(bj::error_code&) {
    begin_container(Kind::kObject);
    return true;
  }
  bool on_object_end(std::size_t, bj::error_code&) {
    end_container();
    return true;
  }
  bool on_string_part(bj::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_string(bj::string_view, std::size_t, bj::error_code&) {
    const std::size_t begin = token_start();
    cursor = string_end(begin);
    if (listed()) add(Kind::kString, begin, cursor);
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    if (listed()) key.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    cursor = string_end(token_start());
    if (listed()) key.append(s.data(), s.size());
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_length += s.size();
    return true;
  }
  bool number(bj::string_view s) {
    scalar(Kind::kNumber, number_length + s.size());
    number_length = 0;
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) { return number(s); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) { return number(s); }
  bool on_double(double, bj::string_view s, bj::error_code&) { return number(s); }
  bool on_bool(bool b, bj::error_code&) {
    scalar(Kind::kBool, b ? 4 : 5);
    return true;
  }
  bool on_null(bj::error_code&) {
    scalar(Kind::kNull, 4);
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return false; }
  bool on_comment(bj::string_view, bj::error_code&) { return false; }
};

}  // namespace pendrel::json::detail
