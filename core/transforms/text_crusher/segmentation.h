// Cutting prose into segments: sentences, or line-sized pieces of text in
// scripts written without spaces.
#pragma once

#include <string_view>
#include <vector>

namespace pendrel::transforms::text_crusher {

// True when `text` holds a code point in one of the CJK blocks:
// U+3000..U+303F, U+3040..U+30FF, U+3400..U+4DBF, U+4E00..U+9FFF,
// U+AC00..U+D7AF, U+F900..U+FAFF, U+FF00..U+FFEF or U+20000..U+2FA1F.
bool contains_cjk(std::string_view text);

// The segments of `content`, trimmed and non-empty, in input order; views
// into `content`. Lines are cut apart first. Without CJK, a line is cut after
// ".", "!" or "?" followed by white space (so "v1.2" and "3.14" stay whole);
// with CJK anywhere in `content`, lines are cut at Unicode sentence
// boundaries and a CJK piece of 61 or more characters is re-cut into chunks
// of at most 40 characters (20 or more when a soft break ends them).
std::vector<std::string_view> segment_content(std::string_view content);

}  // namespace pendrel::transforms::text_crusher
