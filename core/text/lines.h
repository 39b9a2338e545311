// Splitting text into lines.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace pendrel::text {

// The pieces of `text` between line feeds, without the line feeds. Only
// U+000A splits: a carriage return stays at the end of its line, a final
// line feed gives a last empty piece, and an empty text is one empty piece.
// The views point into `text`.
// With `max_lines`, at most that many first pieces.
inline std::vector<std::string_view> split_lines(std::string_view text,
                                                 std::size_t max_lines = static_cast<std::size_t>(-1)) {
  std::vector<std::string_view> lines;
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

}  // namespace pendrel::text
