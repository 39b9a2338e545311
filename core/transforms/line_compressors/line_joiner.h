// Writing the text a line compressor (logs, search results, diffs) returns:
// lines joined by single line feeds.
#pragma once

#include <string>
#include <string_view>

namespace pendrel::transforms {

// Appends lines to a text with one line feed between neighbours: none before
// the first line, none after the last.
class LineJoiner {
 public:
  // Appends to `out`, which holds no line yet.
  explicit LineJoiner(std::string& out) : out_(out) {}
  LineJoiner(const LineJoiner&) = delete;
  LineJoiner& operator=(const LineJoiner&) = delete;

  // Starts a new line and returns the text, for appending the line's pieces.
  std::string& start_line() {
    if (!at_start_) out_ += '\n';
    at_start_ = false;
    return out_;
  }
  void add_line(std::string_view line) { start_line() += line; }
  // Whether no line has been started yet.
  bool empty() const { return at_start_; }

 private:
  std::string& out_;
  bool at_start_ = true;
};

}  // namespace pendrel::transforms
