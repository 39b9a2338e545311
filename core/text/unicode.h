// Unicode text services: full lower-casing and the character properties the
// compressors test, with ASCII fast paths in front of ICU.
//
// Every function accepts arbitrary bytes; ill-formed UTF-8 is read as U+FFFD
// one byte at a time (see utf8.h) and never makes a function fail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/ascii.h"

namespace pendrel::text {

// Full Unicode lower-case mapping (the root locale's rules: one character may
// become several, and capital sigma becomes final sigma at the end of a word).
// ASCII-only text is lowered byte by byte without calling ICU.
std::string to_lower(std::string_view text);

// Appends the full lower-case mapping of `text` to `out` (same rules as
// to_lower), reusing `out`'s storage.
void append_lower(std::string_view text, std::string& out);

// The Unicode White_Space property (tab, line feed, vertical tab, form feed,
// carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

// Numeric in the Unicode sense: general category Nd, Nl or No.
bool is_numeric(char32_t c);

// The Unicode Uppercase property.
bool is_uppercase(char32_t c);

// True for the kana, CJK ideograph and Hangul ranges U+3040..U+30FF,
// U+3400..U+4DBF, U+4E00..U+9FFF, U+AC00..U+D7AF and U+F900..U+FAFF, the
// characters several compressors pair up because their scripts put no spaces
// between words.
inline bool is_cjk_pairing_char(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_start_white_space(std::string_view text);

// Calls `fn(word)` for every maximal run of non-White_Space characters, in
// order; empty pieces never occur.
template <class Fn>
void for_each_word(std::string_view text, Fn&& fn);

// The maximal runs of non-White_Space characters, in order.
std::vector<std::string_view> split_white_space(std::string_view text);

namespace detail {
// Length in bytes of the non-ASCII White_Space character at `pos`, or 0.
std::size_t non_ascii_white_space_length_at(std::string_view text, std::size_t pos);

// Length in bytes of the White_Space character at `pos`, or 0 if the
// character there is not white space. ASCII is decided inline.
inline std::size_t white_space_length_at(std::string_view text, std::size_t pos) {
  const unsigned char b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return is_ascii_space(static_cast<char>(b)) ? 1 : 0;
  return non_ascii_white_space_length_at(text, pos);
}
}  // namespace detail

template <class Fn>
void for_each_word(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t ws = detail::white_space_length_at(text, pos);
    if (ws != 0) {
      if (word_start != std::string_view::npos) {
        fn(text.substr(word_start, pos - word_start));
        word_start = std::string_view::npos;
      }
      pos += ws;
      continue;
    }
    if (word_start == std::string_view::npos) word_start = pos;
    ++pos;  // continuation bytes are never white space, so byte steps suffice
  }
  if (word_start != std::string_view::npos) fn(text.substr(word_start));
}

}  // namespace pendrel::text
