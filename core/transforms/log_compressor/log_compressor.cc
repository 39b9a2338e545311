#include "core/transforms/log_compressor/log_compressor.h"

#include <algorithm>
#include <deque>
#include <exception>

#include "absl/container/flat_hash_set.h"
#include "core/common/fault.h"
#include "core/text/lines.h"
#include "core/transforms/adaptive_sizer.h"
#include "core/transforms/line_compressors/ccr_step.h"
#include "core/transforms/line_compressors/line_joiner.h"

namespace pendrel::transforms::log_compressor {
namespace {

constexpr std::size_t kFormatSampleLines = 100;
constexpr std::size_t kMinKeep = 10;

struct FormatMarkers {
  LogFormat format;
  std::vector<std::string_view> markers;
};

const std::vector<FormatMarkers>& format_marker_lists() {
  static const std::vector<FormatMarkers> lists = {
      {LogFormat::kPytest,
       {"=== FAILURES", "=== ERRORS", "=== test session", "=== short test summary", "PASSED [", "FAILED [",
        "ERROR [", "SKIPPED [", "collected "}},
      {LogFormat::kNpm, {"npm ERR!", "npm WARN", "npm info", "npm http"}},
      {LogFormat::kCargo, {"Compiling ", "Finished ", "Running ", "warning: ", "error[E"}},
      {LogFormat::kJest, {"PASS ", "FAIL ", "Test Suites:"}},
      {LogFormat::kMake, {"make[", "make:", "gcc ", "g++ ", "clang "}},
  };
  return lists;
}

struct LevelPatterns {
  std::vector<std::string_view> patterns;
  std::vector<LogLevel> levels;
};

const LevelPatterns& level_patterns() {
  static const LevelPatterns table = [] {
    LevelPatterns t;
    const auto add = [&](LogLevel level, std::initializer_list<std::string_view> words) {
      for (std::string_view word : words) {
        t.patterns.push_back(word);
        t.levels.push_back(level);
      }
    };
    add(LogLevel::kError, {"ERROR", "error", "Error", "FATAL", "fatal", "Fatal", "CRITICAL", "critical"});
    add(LogLevel::kFail, {"FAIL", "FAILED", "fail", "failed", "Fail", "Failed"});
    add(LogLevel::kWarn, {"WARN", "WARNING", "warn", "warning", "Warn", "Warning"});
    add(LogLevel::kInfo, {"INFO", "info", "Info"});
    add(LogLevel::kDebug, {"DEBUG", "debug", "Debug"});
    add(LogLevel::kTrace, {"TRACE", "trace", "Trace"});
    return t;
  }();
  return table;
}

std::vector<text::AhoCorasick> build_format_markers() {
  std::vector<text::AhoCorasick> out;
  try {
    for (const FormatMarkers& list : format_marker_lists()) out.emplace_back(list.markers, false);
  } catch (const std::exception&) {
    throw InternalFault("format-detector automaton must build (static input)");
  }
  return out;
}

text::AhoCorasick build_level_matcher() {
  try {
    return text::AhoCorasick(level_patterns().patterns, false);
  } catch (const std::exception&) {
    throw InternalFault("level-classifier automaton must build (static input)");
  }
}

float base_score(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
    case LogLevel::kFail: return 1.0f;
    case LogLevel::kWarn: return 0.5f;
    case LogLevel::kInfo: return 0.1f;
    case LogLevel::kDebug: return 0.05f;
    case LogLevel::kTrace: return 0.02f;
    case LogLevel::kUnmarked: break;
  }
  return 0.1f;
}

struct LogLine {
  std::string_view text;  // a view into the input, or into a marker's storage
  std::size_t index;
  float score;
  bool in_stack_trace;
  bool is_summary;
  LogLevel level;
};

// Follows the stack traces of a log line by line: which kind of trace is
// open and how many lines it has so far.
class TraceTracker {
 public:
  explicit TraceTracker(std::uint64_t max_lines) : max_lines_(max_lines) {}

  // Whether `line`, the next line of the log, belongs to a trace.
  bool in_trace(std::string_view line) {
    if (kind_ == TraceKind::kNone) return start(rules::trace_start(line));
    if (lines_ < max_lines_ && rules::continues_trace(kind_, line, lines_)) {
      ++lines_;
      return true;
    }
    const TraceKind next = rules::trace_start(line);
    if (lines_ < max_lines_ || next != TraceKind::kNone) return start(next);
    // A trace at its line budget goes on in slices of the budget until a
    // line ends it.
    if (!rules::continues_trace(kind_, line, 2)) return start(TraceKind::kNone);
    lines_ = 1;
    return true;
  }

 private:
  bool start(TraceKind kind) {
    kind_ = kind;
    lines_ = kind == TraceKind::kNone ? 0 : 1;
    return kind != TraceKind::kNone;
  }

  const std::uint64_t max_lines_;
  TraceKind kind_ = TraceKind::kNone;
  std::uint64_t lines_ = 0;
};

std::vector<LogLine> classify_lines(const std::vector<std::string_view>& texts, std::uint64_t max_trace_lines,
                                    const text::AhoCorasick& level_matcher,
                                    std::span<const LogLevel> level_of_pattern) {
  std::vector<LogLine> lines(texts.size());
  TraceTracker traces(max_trace_lines);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    const bool in_trace = traces.in_trace(text);
    const LogLevel level = rules::level_of(level_matcher, level_of_pattern, text);
    const bool summary = rules::is_summary_line(text);
    float score = base_score(level);
    if (in_trace) score += 0.3f;
    if (summary) score += 0.4f;
    lines[i] = LogLine{text, i, std::min(1.0f, score), in_trace, summary, level};
  }
  return lines;
}

// The lines by what they are; a line may be in several groups.
struct LineGroups {
  std::vector<const LogLine*> errors, fails, warnings, summaries;
  std::vector<std::vector<const LogLine*>> trace_blocks;  // runs of consecutive trace lines
  std::uint64_t info_count = 0;
};

LineGroups group_lines(const std::vector<LogLine>& lines) {
  LineGroups groups;
  bool previous_in_trace = false;
  for (const LogLine& line : lines) {
    switch (line.level) {
      case LogLevel::kError: groups.errors.push_back(&line); break;
      case LogLevel::kFail: groups.fails.push_back(&line); break;
      case LogLevel::kWarn: groups.warnings.push_back(&line); break;
      case LogLevel::kInfo: ++groups.info_count; break;
      default: break;
    }
    if (line.in_stack_trace) {
      if (!previous_in_trace) groups.trace_blocks.emplace_back();
      groups.trace_blocks.back().push_back(&line);
    }
    previous_in_trace = line.in_stack_trace;
    if (line.is_summary) groups.summaries.push_back(&line);
  }
  return groups;
}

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

bool by_score_then_index(const LogLine* a, const LogLine* b) {
  if (a->score != b->score) return a->score > b->score;
  return a->index < b->index;
}

// Keeps the first and last lines when asked, then the best-scoring ones, up
// to `cap` lines (the first and last are kept even past the cap).
void capped_pick(const std::vector<const LogLine*>& group, std::uint64_t cap, bool keep_first, bool keep_last,
                 SelectedSet& selected) {
  if (group.size() <= cap) {
    for (const LogLine* line : group) selected.insert(*line);
    return;
  }
  absl::flat_hash_set<std::size_t> taken;
  const auto take = [&](const LogLine* line) {
    if (taken.insert(line->index).second) selected.insert(*line);
  };
  if (keep_first) take(group.front());
  if (keep_last) take(group.back());
  if (taken.size() >= cap) return;
  std::vector<const LogLine*> ranked(group);
  std::sort(ranked.begin(), ranked.end(), by_score_then_index);
  for (const LogLine* line : ranked) {
    if (taken.size() >= cap) return;
    take(line);
  }
}

// Inserts the first `max_warnings` warnings, after dropping those whose
// normalised key was seen before when asked. Returns how many were dropped.
std::uint64_t select_warnings(const std::vector<const LogLine*>& warnings, const LogCompressorConfig& c,
                              SelectedSet& selected) {
  std::vector<const LogLine*> kept;
  std::uint64_t dropped = 0;
  if (c.dedupe_warnings) {
    absl::flat_hash_set<std::string> keys;
    for (const LogLine* line : warnings) {
      if (keys.insert(rules::warning_key(line->text)).second) {
        kept.push_back(line);
      } else {
        ++dropped;
      }
    }
  } else {
    kept = warnings;
  }
  for (std::size_t i = 0; i < kept.size() && i < c.max_warnings; ++i) selected.insert(*kept[i]);
  return dropped;
}

std::string collapse_marker(std::size_t count) {
  return "      [... " + std::to_string(count) + " frames collapsed]";
}

// A long trace block with its runtime frames (and frames past the head and
// application budgets) replaced by one marker line per run. Records the
// collapsed indices in `selection`.
std::vector<LogLine> collapse_trace(const std::vector<const LogLine*>& block, const LogCompressorConfig& c,
                                    Selection& selection) {
  std::vector<LogLine> output;
  std::uint64_t frames = 0, app_frames = 0, run_count = 0;
  std::size_t run_first = 0;
  bool previous_collapsed = false;
  const auto close_run = [&] {
    if (run_count == 0) return;
    selection.marker_texts.push_back(collapse_marker(run_count));
    output.push_back(LogLine{selection.marker_texts.back(), run_first, 0.8f, true, false, LogLevel::kUnmarked});
    run_count = 0;
  };
  for (const LogLine* line : block) {
    bool collapse = false;
    if (rules::is_frame_line(line->text)) {
      ++frames;
      const bool application = !rules::is_runtime_frame(line->text);
      if (frames <= c.trace_head_frames) {
        if (application) ++app_frames;
      } else if (application && app_frames < c.trace_app_frames) {
        ++app_frames;
      } else {
        collapse = true;
      }
    } else {
      collapse = previous_collapsed && rules::collapses_with_previous(line->text);
    }
    if (collapse) {
      if (run_count == 0) run_first = line->index;
      ++run_count;
      selection.collapsed.insert(line->index);
    } else {
      close_run();
      output.push_back(*line);
    }
    previous_collapsed = collapse;
  }
  close_run();
  return output;
}

// Inserts the first lines of the first `max_stack_traces` blocks, long ones
// collapsed first when asked. Returns how many blocks were kept.
std::uint64_t select_traces(const std::vector<std::vector<const LogLine*>>& blocks, const LogCompressorConfig& c,
                            Selection& selection) {
  const std::uint64_t max_lines = c.stack_trace_max_lines;
  std::uint64_t kept = 0;
  for (std::size_t b = 0; b < blocks.size() && b < c.max_stack_traces; ++b) {
    const std::vector<const LogLine*>& block = blocks[b];
    ++kept;
    if (!c.collapse_runtime_frames || block.size() <= max_lines) {
      for (std::size_t i = 0; i < block.size() && i < max_lines; ++i) selection.lines.insert(*block[i]);
      continue;
    }
    const std::vector<LogLine> output = collapse_trace(block, c, selection);
    for (std::size_t i = 0; i < output.size() && i < max_lines; ++i) selection.lines.insert(output[i]);
  }
  return kept;
}

// Inserts the `context` lines before and after every line selected so far,
// except collapsed frames; context lines get no context of their own.
void add_context(const std::vector<LogLine>& lines, std::uint64_t context_lines, Selection& selection) {
  SelectedSet& selected = selection.lines;
  std::vector<std::size_t> centres;
  centres.reserve(selected.size());
  for (const auto& [index, line] : selected.lines()) centres.push_back(index);
  const std::size_t context = static_cast<std::size_t>(std::min<std::uint64_t>(context_lines, lines.size()));
  for (std::size_t centre : centres) {
    const std::size_t first = centre >= context ? centre - context : 0;
    const std::size_t last = std::min(lines.size() - 1, centre + context);
    for (std::size_t i = first; i <= last; ++i) {
      if (i == centre || selected.contains(i) || selection.collapsed.contains(i)) continue;
      selected.insert(lines[i]);
    }
  }
}

// Cuts the set to the `k` best-scoring lines (lower index first on ties).
void keep_best(std::size_t k, SelectedSet& selected) {
  if (selected.size() <= k) return;
  std::vector<const LogLine*> ranked;
  ranked.reserve(selected.size());
  for (const auto& [index, line] : selected.lines()) ranked.push_back(&line);
  std::sort(ranked.begin(), ranked.end(), by_score_then_index);
  absl::flat_hash_set<std::size_t> keep;
  for (std::size_t i = 0; i < k; ++i) keep.insert(ranked[i]->index);
  std::erase_if(selected.lines(), [&](const auto& entry) { return !keep.contains(entry.first); });
}

// The selected lines in input order, then, when lines were left out, the
// closing line counting the levels of the whole input. The closing line
// follows a line feed even when no line was selected.
void write_output(const SelectedSet& selected, const LineGroups& groups, std::size_t total_lines, std::string& out) {
  LineJoiner joiner(out);
  for (const auto& [index, line] : selected.lines()) joiner.add_line(line.text);
  if (selected.size() >= total_lines) return;
  std::string parts;
  for (const auto& [count, label] : {std::pair{groups.errors.size(), "ERROR"}, std::pair{groups.fails.size(), "FAIL"},
                                     std::pair{groups.warnings.size(), "WARN"},
                                     std::pair{static_cast<std::size_t>(groups.info_count), "INFO"}}) {
    if (count == 0) continue;
    if (!parts.empty()) parts += ", ";
    parts += std::to_string(count) + " " + label;
  }
  if (parts.empty()) return;
  out += "\n[" + std::to_string(total_lines - selected.size()) + " lines omitted: " + parts + "]";
}

std::map<std::string, std::uint64_t> line_stats(const LineGroups& groups, std::size_t total, std::size_t selected) {
  return {{"errors", groups.errors.size()}, {"fails", groups.fails.size()}, {"warnings", groups.warnings.size()},
          {"info", groups.info_count},      {"total", total},               {"selected", selected}};
}

LogCompressionResult pass_through(std::string_view content, std::size_t line_count) {
  LogCompressionResult result;
  result.original = std::string(content);
  result.compressed = result.original;
  result.original_line_count = result.compressed_line_count = line_count;
  return result;
}

}  // namespace

std::string_view format_name(LogFormat format) {
  switch (format) {
    case LogFormat::kPytest: return "pytest";
    case LogFormat::kNpm: return "npm";
    case LogFormat::kCargo: return "cargo";
    case LogFormat::kJest: return "jest";
    case LogFormat::kMake: return "make";
    case LogFormat::kGeneric: break;
  }
  return "generic";
}

LogCompressor::LogCompressor(LogCompressorConfig config)
    : config_(config),
      format_markers_(build_format_markers()),
      level_matcher_(build_level_matcher()),
      level_of_pattern_(level_patterns().levels) {}

LogFormat LogCompressor::detect_format(std::span<const std::string_view> lines) const {
  const std::span<const std::string_view> sample = lines.first(std::min(lines.size(), kFormatSampleLines));
  LogFormat best = LogFormat::kGeneric;
  std::size_t best_count = 0;
  for (std::size_t f = 0; f < format_markers_.size(); ++f) {
    std::size_t count = 0;
    for (std::string_view line : sample) count += format_markers_[f].contains_any(line) ? 1 : 0;
    if (count > best_count) {
      best_count = count;
      best = format_marker_lists()[f].format;
    }
  }
  return best;
}

LogCompressionResult LogCompressor::compress(std::string_view content, double bias,
                                             ccr::CcrStore* store) const {
  const LogCompressorConfig& c = config_;
  const std::vector<std::string_view> texts = text::split_lines(content);
  if (texts.size() < c.min_lines_for_ccr) return pass_through(content, texts.size());

  LogCompressionResult result;
  result.original = std::string(content);
  result.original_line_count = texts.size();
  result.format_detected = detect_format(texts);
  const std::vector<LogLine> lines = classify_lines(texts, c.stack_trace_max_lines, level_matcher_, level_of_pattern_);
  const std::size_t keep_count =
      adaptive_keep_count(std::span<const std::string_view>(texts), bias, kMinKeep, c.max_total_lines);
  const LineGroups groups = group_lines(lines);

  Selection selection;
  capped_pick(groups.errors, c.max_errors, c.keep_first_error, c.keep_last_error, selection.lines);
  capped_pick(groups.fails, c.max_errors, c.keep_first_error, c.keep_last_error, selection.lines);
  result.warnings_dropped_by_dedupe = select_warnings(groups.warnings, c, selection.lines);
  result.stack_traces_seen = groups.trace_blocks.size();
  result.stack_traces_kept = select_traces(groups.trace_blocks, c, selection);
  if (c.keep_summary_lines) {
    for (const LogLine* line : groups.summaries) selection.lines.insert(*line);
  }
  add_context(lines, c.error_context_lines, selection);
  keep_best(keep_count, selection.lines);

  write_output(selection.lines, groups, lines.size(), result.compressed);
  result.compressed_line_count = selection.lines.size();
  result.stats = line_stats(groups, lines.size(), selection.lines.size());
  finish_with_ccr_step({.enabled = c.enable_ccr, .max_compression_ratio = c.min_compression_ratio_for_ccr}, content,
                       store, {result.original_line_count, "lines", result.compressed_line_count, "more"}, result);
  return result;
}

}  // namespace pendrel::transforms::log_compressor
