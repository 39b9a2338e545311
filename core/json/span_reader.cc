/*
 * Runs a strict Boost.JSON parser with a SpanHandler over the text and hands back the spans that
 * handler collected.
 */
#include "core/json/span_reader.h"

#include <boost/json/basic_parser_impl.hpp>

#include <utility>

#include "core/json/span_handler.h"
#include "core/json/strict_options.h"

namespace pendrel::json {

std::optional<std::vector<ValueSpan>> read_value_spans(std::string_view text, std::size_t max_level) {
  boost::json::basic_parser<detail::SpanHandler> parser(strict_parse_options());
  parser.handler().text = text;
  parser.handler().max_level = max_level;
  boost::json::error_code ec;
  const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
  // A parse error, or any byte left after the value and its trailing white space, makes the text
  // invalid, so "1 2" yields nothing.
  if (ec || skip_json_space(text, consumed) < text.size()) return std::nullopt;
  return std::move(parser.handler().spans);
}

}  // namespace pendrel::json
