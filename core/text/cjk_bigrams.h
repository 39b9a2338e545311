// Character pairs of CJK text, the terms that stand in for words in scripts
// written without spaces.
#pragma once

#include <string_view>

#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::text {

// Calls `fn(pair)` for each pair of neighbouring characters inside every run
// of two or more consecutive CJK pairing characters (is_cjk_pairing_char), in
// order; `pair` is a view into `text`. A run of n characters gives n - 1 pairs.
template <class Fn>
void for_each_cjk_bigram(std::string_view text, Fn&& fn) {
  std::size_t previous_start = 0;
  bool previous_cjk = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar c = decode_utf8(text, pos);
    const bool cjk = is_cjk_pairing_char(c.code_point);
    if (cjk && previous_cjk) fn(text.substr(previous_start, pos + c.length - previous_start));
    previous_cjk = cjk;
    previous_start = pos;
    pos += c.length;
  }
}

}  // namespace pendrel::text
