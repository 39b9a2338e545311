// Splitting text into lines.
#pragma once

#include <string_view>
#include <vector>

namespace pendrel::text {

// The pieces of `text` between line feeds, without the line feeds. Only
// U+000A splits: a carriage return stays at the end of its line, a final
// line feed gives a last empty piece, and an empty text is one empty piece.
// The views point into `text`.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace pendrel::text
