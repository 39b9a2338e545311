// Splitting text into lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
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

// Calls `fn` with each piece split_lines would return, in order, without
// holding them.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      fn(text.substr(start));
      return;
    }
    fn(text.substr(start, end - start));
    start = end + 1;
  }
}

// A list of lines, held as runs: a line that follows the previous one in the
// same text (with one line feed between) extends its run instead of taking a
// view of its own, so the lines of a hunk or a preamble cost one view
// together. Any lines may be added; the text they point into must outlive
// the list.
class LineList {
  struct Run {
    std::string_view span;  // from the first line's start to the last line's end
    std::size_t count;      // lines in the run; a run of one is never split
  };

 public:
  class Iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    using reference = std::string_view;
    using pointer = void;

    Iterator() = default;
    // At the first line of run `run` of `list` (the end past its last run).
    Iterator(const LineList* list, std::size_t run) : list_(list), run_(run) { load(); }
    std::string_view operator*() const { return line_; }
    Iterator& operator++() {
      const Run& run = list_->run(run_);
      if (run.count == 1 || line_end_ >= run.span.size()) {
        ++run_;
        offset_ = 0;
      } else {
        offset_ = line_end_ + 1;
      }
      load();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return run_ == other.run_ && offset_ == other.offset_; }

   private:
    void load() {
      if (run_ >= list_->run_count()) return;
      const Run& run = list_->run(run_);
      const std::size_t end = run.count == 1 ? std::string_view::npos : run.span.find('\n', offset_);
      line_end_ = end == std::string_view::npos ? run.span.size() : end;
      line_ = run.span.substr(offset_, line_end_ - offset_);
    }

    const LineList* list_ = nullptr;
    std::size_t run_ = 0;
    std::size_t offset_ = 0;
    std::size_t line_end_ = 0;
    std::string_view line_;
  };

  LineList() = default;
  explicit LineList(const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) push_back(line);
  }

  void push_back(std::string_view line) {
    if (first_.count == 0) {
      first_ = Run{line, 1};
      return;
    }
    Run& last = more_.empty() ? first_ : more_.back();
    if (extends(last, line)) {
      last.span = std::string_view(last.span.data(), last.span.size() + 1 + line.size());
      ++last.count;
      return;
    }
    more_.push_back(Run{line, 1});
  }

  std::size_t size() const {
    std::size_t size = first_.count;
    for (const Run& run : more_) size += run.count;
    return size;
  }
  bool empty() const { return first_.count == 0; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, run_count()); }

  // The lines joined by single line feeds: a view of the text itself when
  // they are one run, else built in `storage`.
  std::string_view joined(std::string& storage) const {
    if (more_.empty()) return first_.span;
    storage.assign(first_.span);
    for (const Run& run : more_) {
      storage += '\n';
      storage += run.span;
    }
    return storage;
  }

 private:
  // Whether `line` starts one line feed after `run` ends, and neither holds
  // a line feed of its own (which would split it when read back).
  static bool extends(const Run& run, std::string_view line) {
    const auto run_end = reinterpret_cast<std::uintptr_t>(run.span.data()) + run.span.size();
    if (reinterpret_cast<std::uintptr_t>(line.data()) != run_end + 1 || run.span.data()[run.span.size()] != '\n') {
      return false;
    }
    if (line.find('\n') != std::string_view::npos) return false;
    return run.count > 1 || run.span.find('\n') == std::string_view::npos;
  }

  std::size_t run_count() const { return empty() ? 0 : 1 + more_.size(); }
  const Run& run(std::size_t i) const { return i == 0 ? first_ : more_[i - 1]; }

  // The first run is held in place: most lists are one run.
  Run first_{std::string_view(), 0};
  std::vector<Run> more_;
};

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
