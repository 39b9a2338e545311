// UTF-8 decoding and encoding without locale or allocation.
//
// Text reaching the core is UTF-8 in practice (it comes from Python `str` or
// from a strict JSON reader), but every function here accepts arbitrary bytes:
// an ill-formed sequence decodes as U+FFFD and consumes exactly one byte, so
// iteration always advances and never reads past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pendrel::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedChar {
  char32_t code_point;  // U+FFFD for an ill-formed sequence
  std::size_t length;   // bytes consumed, 1..4; 0 only at the end of the text
};

// Decodes the scalar value that starts at byte `pos` of `text`. At or past the
// end it returns {0, 0}. Overlong forms, surrogates, values above U+10FFFF,
// stray continuation bytes and truncated sequences give {U+FFFD, 1}.
inline DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {0, 0};
  const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) return {b0, 1};
  const auto cont = [&](std::size_t i) { return i < left && (s[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {kReplacementCharacter, 1};
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (s[1] & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {kReplacementCharacter, 1};
    const char32_t cp = ((b0 & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacementCharacter, 1};
    return {cp, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {kReplacementCharacter, 1};
    const char32_t cp =
        ((b0 & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return {kReplacementCharacter, 1};
    return {cp, 4};
  }
  return {kReplacementCharacter, 1};
}

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF are
// written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// Number of scalar values in `text` (an ill-formed byte counts as one).
std::size_t char_count(std::string_view text);

// The longest prefix of `text` holding at most `max_chars` scalar values.
std::string_view char_prefix(std::string_view text, std::size_t max_chars);

// Calls `fn(code_point, byte_offset, byte_length)` for every scalar value in
// order.
template <class Fn>
void for_each_char(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedChar d = decode_utf8(text, pos);
    fn(d.code_point, pos, d.length);
    pos += d.length;
  }
}

}  // namespace pendrel::text
