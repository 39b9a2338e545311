/*
 * Tests text for error keywords with one ASCII-case-folding automaton, built once from
 * kErrorKeywords on first call.
 */
#include "core/transforms/smart_crusher/word_lists.h"

#include "core/text/aho_corasick.h"

namespace pendrel::transforms::smart_crusher {

bool contains_error_keyword(std::string_view text) {
  static const text::AhoCorasick matcher(kErrorKeywords, /*ascii_case_insensitive=*/true);
  return matcher.contains_any(text);
}

}  // namespace pendrel::transforms::smart_crusher
