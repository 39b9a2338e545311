#include "core/transforms/smart_crusher/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "core/text/ascii.h"

namespace pendrel::transforms::smart_crusher {
namespace {

// True when a number text that std::from_chars found out of range is tiny
// rather than huge: the decimal position of its first significant digit plus
// its exponent is negative. Out-of-range texts always have a non-zero digit,
// and the two cases lie more than 600 decades apart, so saturating the
// exponent keeps the answer right.
bool is_underflow(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::int64_t magnitude = 0;  // decimal position of the first significant digit
  bool significant = false;
  for (; i < text.size() && text::is_ascii_digit(text[i]); ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text::is_ascii_digit(text[i]); ++i) {
      if (significant) continue;
      if (text[i] != '0') significant = true;
      else --magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    for (; i < text.size() && text::is_ascii_digit(text[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

}  // namespace

std::optional<double> parse_finite_float(std::string_view number_text) {
  const char* first = number_text.data();
  const char* last = first + number_text.size();
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ptr != last || number_text.empty()) return std::nullopt;
  if (result.ec == std::errc{}) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  }
  if (result.ec == std::errc::result_out_of_range && is_underflow(number_text)) {
    return number_text.front() == '-' ? -0.0 : 0.0;
  }
  return std::nullopt;
}

}  // namespace pendrel::transforms::smart_crusher
