// Which classified lines the log compressor keeps: the capped picks of errors
// and fails, de-duplicated warnings, the first trace blocks with runtime
// frames collapsed, summary lines, context around it all, and the cut to the
// keep count. Internal to the log compressor.
//
// Performance notes: the compressor holds one 16-bit record per input line
// (what the line is and what the selection did with it) beside a 32-bit
// start offset per line; groups, trace blocks and the selected set are
// walks over those records rather than vectors or maps of per-line copies.
// Rankings use the few distinct score values instead of sorting the lines.
// A log of empty lines held about 85 bytes per line before; it holds 6 now
// beside the adaptive sizer's own (see bench/line_memory_bench.cc).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "core/text/lines.h"
#include "core/transforms/log_compressor/log_compressor.h"

namespace pendrel::transforms::log_compressor {

// The lines of one log with their classification and selection state.
class LogLines {
 public:
  // The lines of `content`, which must outlive this, all unclassified.
  explicit LogLines(std::string_view content) : index_(content), states_(index_.size(), 0) {}

  std::size_t size() const { return states_.size(); }
  std::string_view text(std::size_t i) const { return index_[i]; }

  void classify(std::size_t i, LogLevel level, bool in_trace, bool summary) {
    states_[i] = static_cast<std::uint16_t>(static_cast<unsigned>(level) | (in_trace ? kInTrace : 0u) |
                                            (summary ? kSummary : 0u));
  }
  LogLevel level(std::size_t i) const { return static_cast<LogLevel>(states_[i] & kLevelMask); }
  bool in_trace(std::size_t i) const { return (states_[i] & kInTrace) != 0; }
  bool is_summary(std::size_t i) const { return (states_[i] & kSummary) != 0; }
  // The score of entry `i`: from its classification, or a marker's.
  float score(std::size_t i) const { return class_score(score_class(i)); }

  // Selects line `i` itself unless its index is taken already (the first
  // entry for an index wins). Returns whether it was inserted.
  bool select(std::size_t i) { return take(i, 0); }
  // Selects, at index `i`, the marker line standing for `count` collapsed
  // frames, unless the index is taken already.
  void select_marker(std::size_t i, std::uint64_t count) {
    if (take(i, kMarker)) marker_counts_[i] = count;
  }
  // Selects line `i` as context of another selected line.
  void select_as_context(std::size_t i) { take(i, kContext); }
  bool selected(std::size_t i) const { return (states_[i] & kSelected) != 0; }
  bool is_marker(std::size_t i) const { return (states_[i] & kMarker) != 0; }
  bool is_context(std::size_t i) const { return (states_[i] & kContext) != 0; }
  void unselect(std::size_t i);
  std::size_t selected_count() const { return selected_count_; }

  void set_collapsed(std::size_t i) { states_[i] |= kCollapsed; }
  bool collapsed(std::size_t i) const { return (states_[i] & kCollapsed) != 0; }

  // The text of selected entry `i`: the line or its marker.
  void append_selected(std::size_t i, std::string& out) const;

  // Ranking classes: entries of one class have the same score. A line's
  // class is its level, summary and trace bits; markers have the last one.
  static constexpr std::size_t kScoreClasses = 33;
  std::size_t score_class(std::size_t i) const {
    return is_marker(i) ? kScoreClasses - 1 : states_[i] & (kLevelMask | kSummary | kInTrace);
  }
  static float class_score(std::size_t score_class);

 private:
  static constexpr unsigned kLevelMask = 0x7, kSummary = 1u << 3, kInTrace = 1u << 4, kSelected = 1u << 5,
                            kMarker = 1u << 6, kContext = 1u << 7, kCollapsed = 1u << 8;

  bool take(std::size_t i, unsigned kind) {
    if (selected(i)) return false;
    states_[i] |= static_cast<std::uint16_t>(kSelected | kind);
    ++selected_count_;
    return true;
  }

  text::LineIndex index_;
  std::vector<std::uint16_t> states_;
  std::size_t selected_count_ = 0;
  absl::flat_hash_map<std::size_t, std::uint64_t> marker_counts_;
};

// The number of classified lines of each level, and the trace blocks (runs
// of consecutive trace lines).
struct LevelCounts {
  std::uint64_t errors = 0, fails = 0, warnings = 0, info = 0, trace_blocks = 0;
};
LevelCounts count_levels(const LogLines& lines);

// Keeps the first and last lines of `level` when asked, then the
// best-scoring ones (lower index first on ties), up to `cap` lines (the first
// and last are kept even past the cap).
void capped_pick(LogLines& lines, LogLevel level, std::uint64_t cap, bool keep_first, bool keep_last);

// Selects the first `max_warnings` warnings, after dropping those whose
// normalised key was seen before when asked. Returns how many were dropped.
std::uint64_t select_warnings(LogLines& lines, const LogCompressorConfig& c);

// Selects the first lines of the first `max_stack_traces` trace blocks, long
// ones collapsed first when asked. Returns how many blocks were kept.
std::uint64_t select_traces(LogLines& lines, const LogCompressorConfig& c);

// Selects every summary line.
void select_summaries(LogLines& lines);

// Selects the `context_lines` lines before and after every line selected so
// far, except collapsed frames; context lines get no context of their own.
void add_context(LogLines& lines, std::uint64_t context_lines);

// Cuts the selection to the `k` best-scoring entries (lower index first on
// ties).
void keep_best(std::size_t k, LogLines& lines);

}  // namespace pendrel::transforms::log_compressor
