// Splitting text into lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pendrel::text {

// The number of pieces split_lines cuts `text` into: one more than its line
// feeds.
inline std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The pieces of `text` between line feeds, without the line feeds. Only
// U+000A splits: a carriage return stays at the end of its line, a final
// line feed gives a last empty piece, and an empty text is one empty piece.
// The views point into `text`.
// With `max_lines`, at most that many first pieces.
//
// Performance notes: the vector is sized once from a count of the line
// feeds; grown by doubling it briefly held three times the 16 bytes of each
// view (old and new storage side by side), which dominated the peak memory
// of the compressors on inputs of short lines.
inline std::vector<std::string_view> split_lines(std::string_view text,
                                                 std::size_t max_lines = static_cast<std::size_t>(-1)) {
  std::vector<std::string_view> lines;
  if (max_lines == static_cast<std::size_t>(-1)) lines.reserve(count_lines(text));
  std::size_t start = 0;
  while (lines.size() < max_lines) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The pieces of split_lines by number, without a view per piece: one start
// offset per line, 32 bits wide for texts under 4 GiB (64 bits beyond). The
// text must outlive the index.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : text_(text) {
    if (text.size() < kNarrowLimit) {
      fill(narrow_starts_);
    } else {
      fill(wide_starts_);
    }
  }

  // The number of pieces (at least one).
  std::size_t size() const { return narrow_starts_.empty() ? wide_starts_.size() : narrow_starts_.size(); }

  // Piece `i` (below size()), a view into the text.
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = start_of(i);
    const std::size_t end = i + 1 < size() ? start_of(i + 1) - 1 : text_.size();
    return text_.substr(start, end - start);
  }

 private:
  static constexpr std::size_t kNarrowLimit = std::size_t{1} << 32;

  std::size_t start_of(std::size_t i) const {
    return narrow_starts_.empty() ? static_cast<std::size_t>(wide_starts_[i]) : narrow_starts_[i];
  }

  template <class Offset>
  void fill(std::vector<Offset>& starts) {
    starts.reserve(count_lines(text_));
    starts.push_back(0);
    for (std::size_t end = text_.find('\n'); end != std::string_view::npos; end = text_.find('\n', end + 1)) {
      starts.push_back(static_cast<Offset>(end + 1));
    }
  }

  std::string_view text_;
  std::vector<std::uint32_t> narrow_starts_;
  std::vector<std::uint64_t> wide_starts_;
};

}  // namespace pendrel::text
