/*
 * Decides which words mark a segment as salient and scores a segment by the share of such words. A
 * word qualifies if it holds any ASCII digit, is a listed diagnostic word after stripping outer
 * non-alphanumerics and lower-casing, is all upper case with at least two letters, or is a dotted
 * name. CJK segments are counted over their given tokens, others over the words
 * text::for_each_word yields.
 */
#include "core/transforms/text_crusher/salience.h"

#include <algorithm>
#include <array>

#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms::text_crusher {
namespace {

using text::decode_utf8;
using text::DecodedChar;

// Compared against the lower-cased alphanumeric core, so every entry must be lower case.
constexpr std::array<std::string_view, 10> kSalientWords = {
    "fail", "todo", "error", "fixme", "failed", "assert", "failure", "warning", "exception", "traceback"};

// The longest salient word has 9 characters; lower-casing never merges
// characters, so a longer core (more than 9 characters of up to 4 bytes)
// cannot match.
constexpr std::size_t kLongestCandidateBytes = 9 * 4;

bool is_alphanumeric(char32_t c) { return text::is_alphabetic(c) || text::is_numeric(c); }

// `word` without leading and trailing characters that are neither alphabetic
// nor numeric.
std::string_view alphanumeric_core(std::string_view word) {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last alphanumeric character
  for (std::size_t pos = 0; pos < word.size();) {
    const DecodedChar c = decode_utf8(word, pos);
    if (is_alphanumeric(c.code_point)) {
      // end == 0 means no alphanumeric character has been seen yet; later ones only move end, so
      // inner punctuation stays: "(foo.bar)" gives "foo.bar".
      if (end == 0) begin = pos;
      end = pos + c.length;
    }
    pos += c.length;
  }
  return end == 0 ? std::string_view() : word.substr(begin, end - begin);
}

bool is_salient_word(std::string_view word) {
  const std::string_view core = alphanumeric_core(word);
  // The size check comes before lowering, so long words never build a lowered copy.
  if (core.empty() || core.size() > kLongestCandidateBytes) return false;
  const std::string lowered = text::to_lower(core);
  return std::find(kSalientWords.begin(), kSalientWords.end(), lowered) != kSalientWords.end();
}

bool is_upper_case_word(std::string_view word) {
  std::size_t letters = 0;
  for (std::size_t pos = 0; pos < word.size();) {
    const DecodedChar c = decode_utf8(word, pos);
    if (text::is_alphabetic(c.code_point)) {
      // Any alphabetic character that is not upper case disqualifies the word; digits, '_' and
      // other non-letters are ignored.
      if (!text::is_uppercase(c.code_point)) return false;
      ++letters;
    }
    pos += c.length;
  }
  // Requiring two letters rejects "A" and "I." but accepts "OK".
  return letters >= 2;
}

bool is_letter_or_underscore_at(std::string_view word, std::size_t pos) {
  const DecodedChar c = decode_utf8(word, pos);
  // A zero decoded length is treated as no letter.
  return c.length != 0 && (c.code_point == '_' || text::is_alphabetic(c.code_point));
}

bool is_dotted_name(std::string_view word) {
  if (word.size() < 3) return false;
  // A "." is one byte, so an inner one is a "." at neither end byte.
  if (word.substr(1, word.size() - 2).find('.') == std::string_view::npos) return false;
  if (!is_letter_or_underscore_at(word, 0)) return false;
  // Only the first '.' is checked: "a.b." qualifies, "a.." fails here, and ".ab.c" fails on its
  // first character.
  return is_letter_or_underscore_at(word, word.find('.') + 1);
}

}  // namespace

bool is_salient_token(std::string_view word) {
  // A single ASCII digit anywhere is enough, checked before the costlier Unicode tests.
  if (std::any_of(word.begin(), word.end(), [](char c) { return text::is_ascii_digit(c); })) return true;
  return is_salient_word(word) || is_upper_case_word(word) || is_dotted_name(word);
}

double segment_salience(std::string_view segment, bool segment_has_cjk, const std::vector<std::string>& tokens) {
  std::size_t words = 0;
  std::size_t salient = 0;
  if (segment_has_cjk) {
    words = tokens.size();
    // For CJK segments the supplied tokens stand in for words, and the segment text itself is not
    // read.
    salient = static_cast<std::size_t>(std::count_if(tokens.begin(), tokens.end(), is_salient_token));
  } else {
    text::for_each_word(segment, [&](std::string_view word) {
      ++words;
      if (is_salient_token(word)) ++salient;
    });
  }
  // The +1 keeps an empty segment at 0 and damps short ones: 2 salient words out of 3 give 2 / 4 =
  // 0.5.
  return static_cast<double>(salient) / static_cast<double>(words + 1);
}

}  // namespace pendrel::transforms::text_crusher
