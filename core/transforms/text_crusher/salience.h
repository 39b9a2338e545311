// Salience: how much of a segment is made of words that tend to carry the
// facts of a text (numbers, error words, upper-case names, dotted names).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pendrel::transforms::text_crusher {

// True when `word` contains an ASCII digit; or, stripped of leading and
// trailing characters that are neither alphabetic nor numeric and
// lower-cased, is one of fail, todo, error, fixme, failed, assert, failure,
// warning, exception, traceback; or has two or more alphabetic characters,
// all upper case; or is a dotted name: it begins with "_" or a letter, holds
// a "." that is neither its first nor its last character, and the character
// after its first "." is "_" or a letter.
bool is_salient_token(std::string_view word);

// The salience of a segment: salient words / (words + 1). The words are the
// segment's word tokens when it contains CJK (`tokens`), otherwise its runs
// of non-white-space characters, punctuation included.
double segment_salience(std::string_view segment, bool segment_has_cjk, const std::vector<std::string>& tokens);

}  // namespace pendrel::transforms::text_crusher
