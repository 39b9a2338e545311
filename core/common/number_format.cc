/*
 * Turns doubles into locale-free text in five styles, each built on std::to_chars so digits are
 * correctly rounded from the exact binary value. format_shortest rewrites the shortest scientific
 * digits into positional notation, and both format_fixed and format_plain fall back to it.
 * format_sig4 chooses scientific or fixed form from the decimal exponent and trims trailing zeros
 * with a local helper.
 */
#include "core/common/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace pendrel {

std::string format_shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

  std::string out;
  if (!text.empty() && text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e_pos = text.find('e');
  const std::string_view mantissa = text.substr(0, e_pos);
  // The sign is already stripped, so for "1.5e-07" the mantissa is "1.5", the exponent -7 and the
  // digits "15".
  const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // value = 0.digits * 10^(exponent + 1)
  const int point = exponent + 1;  // digits before the decimal point
  // Example 1.5e-07: point is -6, giving "0." then six zeros then "15".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // Example 1.25e+01: digits "125" and point 2 give "12.5".
    out += std::string_view(digits).substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += std::string_view(digits).substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string format_python_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Python switches to exponent form below 1e-4 and from 1e16 on; there
  // to_chars writes the same text ("1e-07", "1e+16").
  const double magnitude = std::fabs(value);
  // Zero is kept out of exponent form so it takes the fixed branch and becomes "0.0".
  const bool exponent = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // Fixed shortest output of 2.0 is "2", hence the appended ".0"; exponent forms such as "1e+16"
  // stay as they are.
  if (!exponent && text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string format_fixed(double value, int decimals) {
  char buffer[400];  // the longest fixed form of a double with a few decimals
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // When the fixed text does not fit the buffer, the shortest positional form is returned instead.
  if (result.ec != std::errc{}) return format_shortest(value);
  return std::string(buffer, result.ptr);
}

namespace {

// `digits` without trailing zeros after a ".", and without the "." when
// nothing follows it.
std::string_view trim_fraction_zeros(std::string_view digits) {
  if (digits.find('.') == std::string_view::npos) return digits;
  while (digits.back() == '0') digits.remove_suffix(1);
  if (digits.back() == '.') digits.remove_suffix(1);
  return digits;
}

}  // namespace

std::string format_sig4(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return "0";
  const double exponent = std::floor(std::log10(std::fabs(value)));
  char buffer[400];
  if (exponent < -4 || exponent > 3) {
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 3);
    const std::string_view text(buffer, result.ptr);
    const std::size_t e_pos = text.find('e');
    std::string out(trim_fraction_zeros(text.substr(0, e_pos)));
    out += text.substr(e_pos);  // "e", sign and at least two digits
    return out;
  }
  // Example 0.05: the exponent is -2, so five decimals give "0.05000", trimmed to "0.05".
  const int decimals = 3 - static_cast<int>(exponent);
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(trim_fraction_zeros(std::string_view(buffer, result.ptr)));
}

std::string format_plain(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The 1e16 bound keeps the cast to long long in range; larger whole values go to
  // format_shortest, which writes all their digits without an exponent.
  if (value == std::trunc(value) && std::fabs(value) < 1e16) {
    return std::to_string(static_cast<long long>(value));
  }
  return format_shortest(value);
}

}  // namespace pendrel
