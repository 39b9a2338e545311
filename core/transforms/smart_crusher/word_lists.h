// The SmartCrusher's word lists, kept together as data, and the matchers
// built from them.
#pragma once

#include <array>
#include <string_view>

namespace pendrel::transforms::smart_crusher {

// Words whose presence (as a substring of lower-cased text) marks a row,
// string or value as carrying an error.
inline constexpr std::array<std::string_view, 12> kErrorKeywords = {
    "error", "exception", "failed", "failure", "critical", "fatal",
    "crash", "panic",     "abort",  "timeout", "denied",   "rejected"};

// True when the lower-cased `text` contains an error keyword. Any bytes are
// accepted.
//
// Performance notes: one pass of an ASCII-case-folding automaton over the
// text, with no lower-cased copy. That equals searching the fully lower-cased
// text because no keyword contains "k" (U+212A KELVIN SIGN lowers to it) or
// an "i" that U+0130 (lowering to "i" and a combining dot) could supply; every
// other non-ASCII character lowers to non-ASCII bytes.
bool contains_error_keyword(std::string_view text);

}  // namespace pendrel::transforms::smart_crusher
