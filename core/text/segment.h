// Unicode text segmentation (UAX #29) through ICU's break iterators, with
// ICU's dictionary-based word breaking for scripts written without spaces
// (Chinese, Japanese, Thai and others).
#pragma once

#include <string_view>
#include <vector>

namespace pendrel::text {

// The pieces of `text` between consecutive word boundaries, in order: words,
// runs of spaces and single punctuation marks alike. Concatenated they give
// `text` back. Empty text gives no pieces. Thread-safe.
std::vector<std::string_view> word_break_pieces(std::string_view text);

// The pieces of `text` between consecutive sentence boundaries, in order,
// each with its trailing spaces. Concatenated they give `text` back. Empty
// text gives no pieces. Thread-safe.
std::vector<std::string_view> sentence_break_pieces(std::string_view text);

}  // namespace pendrel::text
