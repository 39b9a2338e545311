#include "core/json/reader.h"

#include <boost/json/basic_parser_impl.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "core/json/span_handler.h"
#include "core/json/strict_options.h"
#include "core/json/value_builder.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace pendrel::json {
namespace {

namespace bj = boost::json;

// A stack of values under construction. Values are moved in and out bitwise
// (a Value holds no pointer into itself), so building a container is one
// memcpy of its finished children.
class ValueStack {
 public:
  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack() {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~Value();
    std::free(data_);
  }

  void push(Value v) {
    if (size_ == capacity_) grow();
    std::memcpy(static_cast<void*>(data_ + size_), &v, sizeof(Value));
    new (&v) Value();  // `v` gave its contents away; leave it null
    ++size_;
  }
  std::size_t size() const { return size_; }
  // The top `n` values; release them with forget_top once adopted.
  Value* top(std::size_t n) { return data_ + (size_ - n); }
  void forget_top(std::size_t n) { size_ -= n; }
  Value pop() {
    Value v;
    --size_;
    std::memcpy(static_cast<void*>(&v), data_ + size_, sizeof(Value));
    return v;
  }

 private:
  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
    void* p = std::realloc(static_cast<void*>(data_), capacity * sizeof(Value));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<Value*>(p);
    capacity_ = capacity;
  }

  Value* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Boost.JSON's SAX parser calls this handler; it builds the tree bottom-up on
// a ValueStack. Strings and numbers may arrive in parts (escapes, long
// strings); parts collect in `pending_`.
//
// Performance notes: the parser validates UTF-8, escapes, numbers and depth
// itself; the handler only copies texts (inline for up to 14 bytes) and, on
// each closing bracket, moves the finished children into one heap block, so
// a container costs one allocation and a long text one more. Measured on a
// generated 10 MB listing (bench/json_reader_bench.py): about 25 ms against
// 85 ms for json.loads building Python objects from the same text.
struct Handler {
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();

  ValueStack stack;
  std::string pending;

  std::string_view take(std::string_view last) {
    if (pending.empty()) return last;
    pending.append(last.data(), last.size());
    return pending;
  }
  void push_text(Kind kind, std::string_view last) {
    const std::string_view text = take(last);
    stack.push(kind == Kind::kString ? Value::string(text) : ValueBuilder::trusted_number(text));
    pending.clear();
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t n, bj::error_code&) {
    Value v = ValueBuilder::adopt_array(stack.top(n), n);
    stack.forget_top(n);
    stack.push(std::move(v));
    return true;
  }
  bool on_object_begin(bj::error_code&) { return true; }
  bool on_object_end(std::size_t n, bj::error_code&) {
    Value v = ValueBuilder::adopt_object(stack.top(2 * n), n);
    stack.forget_top(2 * n);
    stack.push(std::move(v));
    return true;
  }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    pending.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    push_text(Kind::kString, {s.data(), s.size()});
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    pending.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    push_text(Kind::kString, {s.data(), s.size()});
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    pending.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code&) {
    push_text(Kind::kNumber, {s.data(), s.size()});
    return true;
  }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code&) {
    push_text(Kind::kNumber, {s.data(), s.size()});
    return true;
  }
  bool on_double(double, bj::string_view s, bj::error_code&) {
    push_text(Kind::kNumber, {s.data(), s.size()});
    return true;
  }
  bool on_bool(bool b, bj::error_code&) {
    stack.push(Value::boolean(b));
    return true;
  }
  bool on_null(bj::error_code&) {
    stack.push(Value());
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return false; }
  bool on_comment(bj::string_view, bj::error_code&) { return false; }
};

// Builds the values and records their spans from the same events.
struct SpannedHandler {
  static constexpr std::size_t max_array_size = Handler::max_array_size;
  static constexpr std::size_t max_object_size = Handler::max_object_size;
  static constexpr std::size_t max_string_size = Handler::max_string_size;
  static constexpr std::size_t max_key_size = Handler::max_key_size;

  Handler values;
  detail::SpanHandler spans;

  // Every event goes to both handlers, values first.
  bool on_document_begin(bj::error_code& ec) { return values.on_document_begin(ec) && spans.on_document_begin(ec); }
  bool on_document_end(bj::error_code& ec) { return values.on_document_end(ec) && spans.on_document_end(ec); }
  bool on_array_begin(bj::error_code& ec) { return values.on_array_begin(ec) && spans.on_array_begin(ec); }
  bool on_array_end(std::size_t n, bj::error_code& ec) { return values.on_array_end(n, ec) && spans.on_array_end(n, ec); }
  bool on_object_begin(bj::error_code& ec) { return values.on_object_begin(ec) && spans.on_object_begin(ec); }
  bool on_object_end(std::size_t n, bj::error_code& ec) {
    return values.on_object_end(n, ec) && spans.on_object_end(n, ec);
  }
  bool on_string_part(bj::string_view s, std::size_t n, bj::error_code& ec) {
    return values.on_string_part(s, n, ec) && spans.on_string_part(s, n, ec);
  }
  bool on_string(bj::string_view s, std::size_t n, bj::error_code& ec) {
    return values.on_string(s, n, ec) && spans.on_string(s, n, ec);
  }
  bool on_key_part(bj::string_view s, std::size_t n, bj::error_code& ec) {
    return values.on_key_part(s, n, ec) && spans.on_key_part(s, n, ec);
  }
  bool on_key(bj::string_view s, std::size_t n, bj::error_code& ec) {
    return values.on_key(s, n, ec) && spans.on_key(s, n, ec);
  }
  bool on_number_part(bj::string_view s, bj::error_code& ec) {
    return values.on_number_part(s, ec) && spans.on_number_part(s, ec);
  }
  bool on_int64(std::int64_t i, bj::string_view s, bj::error_code& ec) {
    return values.on_int64(i, s, ec) && spans.on_int64(i, s, ec);
  }
  bool on_uint64(std::uint64_t u, bj::string_view s, bj::error_code& ec) {
    return values.on_uint64(u, s, ec) && spans.on_uint64(u, s, ec);
  }
  bool on_double(double d, bj::string_view s, bj::error_code& ec) {
    return values.on_double(d, s, ec) && spans.on_double(d, s, ec);
  }
  bool on_bool(bool b, bj::error_code& ec) { return values.on_bool(b, ec) && spans.on_bool(b, ec); }
  bool on_null(bj::error_code& ec) { return values.on_null(ec) && spans.on_null(ec); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return false; }
  bool on_comment(bj::string_view, bj::error_code&) { return false; }
};

// Names the byte at `offset` for a message: the end of input, a character, or
// a byte that does not start valid UTF-8.
std::string describe_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return "unexpected end of input";
  const text::DecodedChar d = text::decode_utf8(text, offset);
  char buf[64];
  if (d.code_point == text::kReplacementCharacter && d.length == 1) {
    std::snprintf(buf, sizeof buf, "invalid UTF-8 byte 0x%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(text[offset])));
  } else if (d.code_point < 0x20 || d.code_point == 0x7F) {
    std::snprintf(buf, sizeof buf, "unexpected control character U+%04X",
                  static_cast<unsigned>(d.code_point));
  } else if (d.code_point < 0x80) {
    std::snprintf(buf, sizeof buf, "unexpected character '%c'", static_cast<char>(d.code_point));
  } else {
    std::snprintf(buf, sizeof buf, "unexpected character U+%04X",
                  static_cast<unsigned>(d.code_point));
  }
  return buf;
}

// True when the six bytes before `offset` are a \u escape of a high surrogate
// (D800..DBFF): the parser then stops at whatever fails to be its low half.
bool follows_high_surrogate(std::string_view text, std::size_t offset) {
  if (offset < 6 || offset > text.size()) return false;
  const std::string_view e = text.substr(offset - 6, 6);
  return e[0] == '\\' && e[1] == 'u' && (e[2] == 'd' || e[2] == 'D') &&
         (e[3] == '8' || e[3] == '9' || e[3] == 'a' || e[3] == 'A' || e[3] == 'b' ||
          e[3] == 'B') &&
         text::is_hex_digit(e[4]) && text::is_hex_digit(e[5]);
}

std::string describe_syntax(std::string_view text, std::size_t offset) {
  if (follows_high_surrogate(text, offset)) return "lone surrogate in a \\u escape";
  // A word where a value belongs: name the whole word (NaN, tru, nulls).
  if (offset > 0 && offset < text.size() && text[offset - 1] == '\\') {
    const char c = text[offset];
    if (c > 0x20 && c < 0x7F) return std::string("invalid escape '\\") + c + "'";
    return "invalid escape: " + describe_at(text, offset);
  }
  if (offset < text.size() && text::is_ascii_letter(text[offset]) &&
      (offset == 0 || !text::is_ascii_letter(text[offset - 1]))) {
    std::size_t end = offset;
    while (end < text.size() && end - offset < 24 && text::is_ascii_letter(text[end])) ++end;
    return "invalid literal '" + std::string(text.substr(offset, end - offset)) + "'";
  }
  return describe_at(text, offset);
}

std::string describe(const bj::error_code& ec, std::string_view text, std::size_t offset) {
  if (ec == bj::error::too_deep) {
    return "arrays and objects nested deeper than " + std::to_string(kMaxDepth) + " levels";
  }
  if (ec == bj::error::illegal_leading_surrogate || ec == bj::error::illegal_trailing_surrogate ||
      ec == bj::error::expected_utf16_escape) {
    return "lone surrogate in a \\u escape";
  }
  if (ec == bj::error::expected_hex_digit) return "expected four hex digits after \\u";
  if (ec == bj::error::exponent_overflow) return "number exponent out of range";
  if (ec == bj::error::incomplete) return "unexpected end of input";
  if (ec == bj::error::syntax || ec == bj::error::extra_data) return describe_syntax(text, offset);
  return ec.message();
}

void fill_error(ParseError* error, std::string_view text, std::size_t offset, std::string what) {
  if (error == nullptr) return;
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error->offset = offset;
  error->line = line;
  error->column = offset - line_start + 1;
  error->message = std::move(what) + " at line " + std::to_string(line) + ", column " +
                   std::to_string(error->column);
}

}  // namespace

namespace {

// Runs the strict parser with `handler` over `text`. False, with `*error`
// filled, when `text` is not one strict JSON value.
template <class H>
bool run_parser(bj::basic_parser<H>& parser, std::string_view text, ParseError* error) {
  bj::error_code ec;
  const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) {
    fill_error(error, text, consumed, describe(ec, text, consumed));
    return false;
  }
  if (const std::size_t i = skip_json_space(text, consumed); i < text.size()) {
    fill_error(error, text, i, "unexpected data after the value: " + describe_at(text, i));
    return false;
  }
  return true;
}

// The finished value of a successful run.
std::optional<Value> finished_value(Handler& handler, std::string_view text, ParseError* error) {
  if (handler.stack.size() != 1) {
    fill_error(error, text, text.size(), "unexpected end of input");
    return std::nullopt;
  }
  return handler.stack.pop();
}

}  // namespace

std::optional<Value> parse(std::string_view text, ParseError* error) {
  bj::basic_parser<Handler> parser(strict_parse_options());
  if (!run_parser(parser, text, error)) return std::nullopt;
  return finished_value(parser.handler(), text, error);
}

std::optional<SpannedValue> parse_with_spans(std::string_view text, std::size_t max_level, ParseError* error) {
  bj::basic_parser<SpannedHandler> parser(strict_parse_options());
  parser.handler().spans.text = text;
  parser.handler().spans.max_level = max_level;
  if (!run_parser(parser, text, error)) return std::nullopt;
  std::optional<Value> value = finished_value(parser.handler().values, text, error);
  if (!value) return std::nullopt;
  return SpannedValue{std::move(*value), std::move(parser.handler().spans.spans)};
}

}  // namespace pendrel::json
