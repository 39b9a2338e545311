// Which classified lines the log compressor keeps: the lines grouped by
// level, the capped picks of errors and fails, de-duplicated warnings, the
// first trace blocks with runtime frames collapsed, context around it all,
// and the cut to the keep count. Internal to the log compressor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "core/transforms/log_compressor/log_compressor.h"

namespace pendrel::transforms::log_compressor {

// One classified input line, or a marker standing for collapsed frames.
struct LogLine {
  std::string_view text;  // a view into the input, or into a marker's storage
  std::size_t index;
  float score;
  bool in_stack_trace;
  bool is_summary;
  LogLevel level;
};

// The lines by what they are; a line may be in several groups.
struct LineGroups {
  std::vector<const LogLine*> errors, fails, warnings, summaries;
  std::vector<std::vector<const LogLine*>> trace_blocks;  // runs of consecutive trace lines
  std::uint64_t info_count = 0;
};

// Groups the lines by level, trace block and summary, in input order.
LineGroups group_lines(const std::vector<LogLine>& lines);

// The selected lines, keyed by index: the first copy inserted for an index
// wins, and iteration is in input order.
class SelectedSet {
 public:
  bool insert(const LogLine& line) { return lines_.emplace(line.index, line).second; }
  bool contains(std::size_t index) const { return lines_.contains(index); }
  std::size_t size() const { return lines_.size(); }
  const std::map<std::size_t, LogLine>& lines() const { return lines_; }
  std::map<std::size_t, LogLine>& lines() { return lines_; }

 private:
  std::map<std::size_t, LogLine> lines_;
};

// What the selection built besides the set: the marker lines standing for
// collapsed frames and the indices those frames had.
struct Selection {
  SelectedSet lines;
  std::deque<std::string> marker_texts;  // storage for marker lines; never relocates
  absl::flat_hash_set<std::size_t> collapsed;
};

// Keeps the first and last lines when asked, then the best-scoring ones, up
// to `cap` lines (the first and last are kept even past the cap).
void capped_pick(const std::vector<const LogLine*>& group, std::uint64_t cap, bool keep_first, bool keep_last,
                 SelectedSet& selected);

// Inserts the first `max_warnings` warnings, after dropping those whose
// normalised key was seen before when asked. Returns how many were dropped.
std::uint64_t select_warnings(const std::vector<const LogLine*>& warnings, const LogCompressorConfig& c,
                              SelectedSet& selected);

// Inserts the first lines of the first `max_stack_traces` blocks, long ones
// collapsed first when asked. Returns how many blocks were kept.
std::uint64_t select_traces(const std::vector<std::vector<const LogLine*>>& blocks, const LogCompressorConfig& c,
                            Selection& selection);

// Inserts the `context_lines` lines before and after every line selected so
// far, except collapsed frames; context lines get no context of their own.
void add_context(const std::vector<LogLine>& lines, std::uint64_t context_lines, Selection& selection);

// Cuts the set to the `k` best-scoring lines (lower index first on ties).
void keep_best(std::size_t k, SelectedSet& selected);

}  // namespace pendrel::transforms::log_compressor
