/*
 * Encoding, validation, counting and prefix helpers built on the header's decode_utf8; only
 * append_utf8 writes, into the caller's string.
 */
#include "core/text/utf8.h"

#include <cstring>

namespace pendrel::text {

void append_utf8(std::string& out, char32_t cp) {
  // Replacing invalid scalars keeps the output well-formed.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_ascii(std::string_view text) {
  // Eight bytes at a time: the high bit of any byte marks non-ASCII.
  std::size_t i = 0;
  std::uint64_t acc = 0;
  // memcpy avoids unaligned reads; the OR of all words keeps any high bit, tested once at the end.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    acc |= word;
  }
  for (; i < text.size(); ++i) acc |= static_cast<unsigned char>(text[i]);
  return (acc & 0x8080808080808080ULL) == 0;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      continue;
    }
    const DecodedChar d = decode_utf8(text, pos);
    // A genuine U+FFFD in the text decodes with length 3, so only ill-formed bytes fail here.
    if (d.code_point == kReplacementCharacter && d.length == 1) return false;
    pos += d.length;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for_each_char(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
  return count;
}

std::string_view char_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  // A max_chars of 0 gives an empty prefix; each ill-formed byte counts as one character.
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) {
    pos += decode_utf8(text, pos).length;
  }
  return text.substr(0, pos);
}

}  // namespace pendrel::text
