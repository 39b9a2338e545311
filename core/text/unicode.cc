/*
 * Lower-casing and character-property tests over UTF-8 text, with ASCII shortcuts in front of
 * ICU's root-locale case map and property lookups. append_lower writes into the caller's buffer,
 * sizing it from an estimate and retrying once with the exact size ICU reports; to_lower wraps it.
 * The trimming and splitting helpers decode with decode_utf8 and test each character with
 * is_white_space, so an ill-formed byte reads as U+FFFD, which is not white space.
 */
#include "core/text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <memory>

#include "core/common/fault.h"
#include "core/text/utf8.h"

namespace pendrel::text {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's case map, built once; ICU's mapping functions take it as
// const and are safe to call from any number of threads.
const UCaseMap* root_case_map() {
  // The lambda runs once, under the language's thread-safe static initialisation; if it throws,
  // the next call tries again.
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("root", 0, &status);
    if (U_FAILURE(status) || m == nullptr) throw InternalFault("ICU case map must open");
    return std::unique_ptr<UCaseMap, CaseMapCloser>(m);
  }();
  return map.get();
}

}  // namespace

void append_lower(std::string_view text, std::string& out) {
  if (is_ascii(text)) {
    append_ascii_lower(text, out);
    return;
  }
  // This bound keeps the estimated capacity (about 1.5 times the input plus 16) and ICU's int32_t
  // lengths from overflowing.
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) {
    throw InternalFault("text too long to lower-case");
  }
  const std::size_t base = out.size();
  // Lower-casing grows UTF-8 text by at most a factor of 3/2 in practice
  // (U+0130 takes 2 bytes and maps to 3); ICU reports the exact need if not.
  std::size_t capacity = text.size() + text.size() / 2 + 16;
  // The first attempt uses the estimate, e.g. 31 bytes for 10 bytes of input; on overflow the
  // second uses the size ICU reported. A second overflow falls through to the throw below.
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(base + capacity);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucasemap_utf8ToLower(
        root_case_map(), out.data() + base, static_cast<int32_t>(capacity), text.data(),
        static_cast<int32_t>(text.size()), &status);
    // On overflow ICU returns the length it needs in `written`.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = static_cast<std::size_t>(written);
      continue;
    }
    if (U_FAILURE(status)) throw InternalFault("ICU lower-casing failed");
    // Shrinks to the bytes actually written; anything in `out` before `base` is kept.
    out.resize(base + static_cast<std::size_t>(written));
    return;
  }
  throw InternalFault("ICU lower-casing failed");
}

std::string to_lower(std::string_view text) {
  std::string out;
  append_lower(text, out);
  return out;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return is_ascii_space(static_cast<char>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return is_ascii_letter(static_cast<char>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return is_ascii_digit(static_cast<char>(c));
  const int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  // General category test, so U+00BD (category No) counts as numeric.
  return (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return is_ascii_upper(static_cast<char>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

namespace detail {
std::size_t non_ascii_white_space_length_at(std::string_view text, std::size_t pos) {
  const DecodedChar d = decode_utf8(text, pos);
  return is_white_space(d.code_point) ? d.length : 0;
}
}  // namespace detail

std::string_view trim_start_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t ws = detail::white_space_length_at(text, pos);
    if (ws == 0) break;
    pos += ws;
  }
  return text.substr(pos);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_start_white_space(text);
  // Walk back to the start of each trailing character and test it.
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes. For U+3000 (E3 80 80) with end 3, start
    // moves 2, 1, 0; the decode at 0 has length 3, ends at `end`, and is white space, so end
    // becomes 0.
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const DecodedChar d = decode_utf8(text, start);
    // A decode that does not reach `end` means the last byte is not the end of a well-formed
    // character.
    if (start + d.length != end) break;  // ill-formed tail byte: never white space
    if (!is_white_space(d.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  for_each_word(text, [&](std::string_view w) { words.push_back(w); });
  return words;
}

}  // namespace pendrel::text
