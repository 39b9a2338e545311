// The words the text crusher counts, scores and compares segments by.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendrel::transforms::text_crusher {

// The lower-cased word tokens of `text`, in order, repeats kept.
//
// Without CJK (see contains_cjk): the maximal runs of "_", ASCII letters and
// digits and Unicode alphabetic or numeric characters, each character
// lower-cased on its own (full mapping, no context). With CJK: the pieces
// between Unicode word boundaries (dictionary breaking for scripts without
// spaces), trimmed, kept when they hold an alphabetic or numeric character,
// with full-width forms U+FF01..U+FF5E mapped to ASCII and U+3000 to a space,
// then lower-cased.
std::vector<std::string> word_tokens(std::string_view text);

// With CJK, the number of word_tokens; otherwise the number of runs of
// non-white-space characters.
std::uint64_t word_count(std::string_view text);

// The word tokens of each segment of one call, each list built when first
// asked for (selection looks only at the segments it reaches). A list, and
// the strings in it, stay where they are for the life of the object.
class SegmentTokens {
 public:
  explicit SegmentTokens(std::span<const std::string_view> segments)
      : segments_(segments), tokens_(segments.size()), built_(segments.size(), false) {}
  SegmentTokens(const SegmentTokens&) = delete;
  SegmentTokens& operator=(const SegmentTokens&) = delete;

  // word_tokens of segment `i` (< the number of segments).
  const std::vector<std::string>& of(std::size_t i) {
    if (!built_[i]) {
      tokens_[i] = word_tokens(segments_[i]);
      built_[i] = true;
    }
    return tokens_[i];
  }

 private:
  std::span<const std::string_view> segments_;
  std::vector<std::vector<std::string>> tokens_;
  std::vector<bool> built_;
};

}  // namespace pendrel::transforms::text_crusher
