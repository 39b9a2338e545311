// Locale-free ASCII character tests and case mapping.
//
// The C library's <cctype> functions depend on the process locale and take
// `int`; these take a `char` (any byte, signed or not), treat every byte at
// or above 0x80 as "not ASCII" and compile to a compare or two. Every ASCII
// test in the core comes from here.
#pragma once

#include <string>
#include <string_view>

namespace pendrel::text {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_letter(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
constexpr bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
constexpr bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr unsigned char ascii_lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Appends `text` with 'A'..'Z' lowered and every other byte unchanged.
inline void append_ascii_lower(std::string_view text, std::string& out) {
  const std::size_t base = out.size();
  out.resize(base + text.size());
  char* dst = out.data() + base;
  for (std::size_t i = 0; i < text.size(); ++i) dst[i] = ascii_lower(text[i]);
}

// `text` with 'A'..'Z' lowered and every other byte unchanged.
inline std::string ascii_lower(std::string_view text) {
  std::string out;
  append_ascii_lower(text, out);
  return out;
}

// Lower-case hexadecimal digits, indexed by nibble.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

}  // namespace pendrel::text
