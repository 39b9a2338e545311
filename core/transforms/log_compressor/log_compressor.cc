#include "core/transforms/log_compressor/log_compressor.h"

#include <algorithm>
#include <deque>
#include <exception>

#include "absl/container/flat_hash_set.h"
#include "core/ccr/retrieval.h"
#include "core/common/fault.h"
#include "core/text/lines.h"
#include "core/transforms/adaptive_sizer/adaptive_sizer.h"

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

namespace {

std::string collapse_marker(std::size_t count) {
  return "      [... " + std::to_string(count) + " frames collapsed]";
}

}  // namespace

LogCompressionResult LogCompressor::compress(std::string_view content, double bias,
                                             ccr::CcrStore* store) const {
  const LogCompressorConfig& c = config_;
  const std::vector<std::string_view> texts = text::split_lines(content);
  LogCompressionResult result;
  result.original = std::string(content);
  result.original_line_count = texts.size();

  if (texts.size() < c.min_lines_for_ccr) {
    result.compressed = result.original;
    result.compressed_line_count = texts.size();
    return result;
  }
  result.format_detected = detect_format(texts);

  // Classify every line: level, summary, trace membership, score.
  std::vector<LogLine> lines(texts.size());
  TraceKind kind = TraceKind::kNone;
  std::uint64_t trace_lines = 0;
  const std::uint64_t max_trace = c.stack_trace_max_lines;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    bool in_trace = false;
    if (kind == TraceKind::kNone) {
      kind = rules::trace_start(text);
      in_trace = kind != TraceKind::kNone;
      trace_lines = in_trace ? 1 : 0;
    } else if (trace_lines < max_trace && rules::continues_trace(kind, text, trace_lines)) {
      in_trace = true;
      ++trace_lines;
    } else {
      const TraceKind next = rules::trace_start(text);
      if (trace_lines < max_trace || next != TraceKind::kNone) {
        kind = next;
        in_trace = next != TraceKind::kNone;
        trace_lines = in_trace ? 1 : 0;
      } else if (!rules::continues_trace(kind, text, 2)) {
        kind = TraceKind::kNone;
        trace_lines = 0;
      } else {
        in_trace = true;
        trace_lines = 1;
      }
    }
    const LogLevel level = rules::level_of(level_matcher_, level_of_pattern_, text);
    const bool summary = rules::is_summary_line(text);
    float score = base_score(level);
    if (in_trace) score += 0.3f;
    if (summary) score += 0.4f;
    lines[i] = LogLine{text, i, std::min(1.0f, score), in_trace, summary, level};
  }

  const std::size_t k = adaptive_keep_count(std::span<const std::string_view>(texts), bias, kMinKeep,
                                            c.max_total_lines);

  // Partition into groups (a line may be in several).
  std::vector<const LogLine*> errors, fails, warnings, summaries;
  std::vector<std::vector<const LogLine*>> blocks;
  std::uint64_t info_count = 0;
  bool previous_in_trace = false;
  for (const LogLine& line : lines) {
    switch (line.level) {
      case LogLevel::kError: errors.push_back(&line); break;
      case LogLevel::kFail: fails.push_back(&line); break;
      case LogLevel::kWarn: warnings.push_back(&line); break;
      case LogLevel::kInfo: ++info_count; break;
      default: break;
    }
    if (line.in_stack_trace) {
      if (!previous_in_trace) blocks.emplace_back();
      blocks.back().push_back(&line);
    }
    previous_in_trace = line.in_stack_trace;
    if (line.is_summary) summaries.push_back(&line);
  }

  SelectedSet selected;
  capped_pick(errors, c.max_errors, c.keep_first_error, c.keep_last_error, selected);
  capped_pick(fails, c.max_errors, c.keep_first_error, c.keep_last_error, selected);

  std::vector<const LogLine*> kept_warnings;
  if (c.dedupe_warnings) {
    absl::flat_hash_set<std::string> keys;
    for (const LogLine* line : warnings) {
      if (keys.insert(rules::warning_key(line->text)).second) {
        kept_warnings.push_back(line);
      } else {
        ++result.warnings_dropped_by_dedupe;
      }
    }
  } else {
    kept_warnings = warnings;
  }
  for (std::size_t i = 0; i < kept_warnings.size() && i < c.max_warnings; ++i) selected.insert(*kept_warnings[i]);

  // Traces: the first blocks, long ones with runtime frames collapsed.
  result.stack_traces_seen = blocks.size();
  std::deque<std::string> marker_texts;  // storage for marker lines; never relocates
  absl::flat_hash_set<std::size_t> removed;
  for (std::size_t b = 0; b < blocks.size() && b < c.max_stack_traces; ++b) {
    const std::vector<const LogLine*>& block = blocks[b];
    ++result.stack_traces_kept;
    if (!c.collapse_runtime_frames || block.size() <= max_trace) {
      for (std::size_t i = 0; i < block.size() && i < max_trace; ++i) selected.insert(*block[i]);
      continue;
    }
    std::vector<LogLine> output;
    std::uint64_t frames = 0, app_frames = 0, run_count = 0;
    std::size_t run_first = 0;
    bool previous_collapsed = false;
    const auto close_run = [&] {
      if (run_count == 0) return;
      marker_texts.push_back(collapse_marker(run_count));
      output.push_back(LogLine{marker_texts.back(), run_first, 0.8f, true, false, LogLevel::kUnmarked});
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
        removed.insert(line->index);
      } else {
        close_run();
        output.push_back(*line);
      }
      previous_collapsed = collapse;
    }
    close_run();
    for (std::size_t i = 0; i < output.size() && i < max_trace; ++i) selected.insert(output[i]);
  }

  if (c.keep_summary_lines) {
    for (const LogLine* line : summaries) selected.insert(*line);
  }

  // Context around everything selected so far (context gets none of its own).
  std::vector<std::size_t> centres;
  centres.reserve(selected.size());
  for (const auto& [index, line] : selected.lines()) centres.push_back(index);
  const std::size_t context = static_cast<std::size_t>(std::min<std::uint64_t>(c.error_context_lines, lines.size()));
  for (std::size_t centre : centres) {
    const std::size_t first = centre >= context ? centre - context : 0;
    const std::size_t last = std::min(lines.size() - 1, centre + context);
    for (std::size_t i = first; i <= last; ++i) {
      if (i == centre || selected.contains(i) || removed.contains(i)) continue;
      selected.insert(lines[i]);
    }
  }

  // Cut to the keep count by score.
  if (selected.size() > k) {
    std::vector<const LogLine*> ranked;
    ranked.reserve(selected.size());
    for (const auto& [index, line] : selected.lines()) ranked.push_back(&line);
    std::sort(ranked.begin(), ranked.end(), by_score_then_index);
    absl::flat_hash_set<std::size_t> keep;
    for (std::size_t i = 0; i < k; ++i) keep.insert(ranked[i]->index);
    std::erase_if(selected.lines(), [&](const auto& entry) { return !keep.contains(entry.first); });
  }

  // Output text and the closing line.
  std::string& out = result.compressed;
  bool first_line = true;
  for (const auto& [index, line] : selected.lines()) {
    if (!first_line) out += '\n';
    first_line = false;
    out += line.text;
  }
  result.compressed_line_count = selected.size();
  result.stats = {{"errors", errors.size()}, {"fails", fails.size()},       {"warnings", warnings.size()},
                  {"info", info_count},      {"total", lines.size()},       {"selected", selected.size()}};
  if (selected.size() < lines.size()) {
    std::string parts;
    for (const auto& [count, label] : {std::pair{errors.size(), "ERROR"}, std::pair{fails.size(), "FAIL"},
                                       std::pair{warnings.size(), "WARN"},
                                       std::pair{static_cast<std::size_t>(info_count), "INFO"}}) {
      if (count == 0) continue;
      if (!parts.empty()) parts += ", ";
      parts += std::to_string(count) + " " + label;
    }
    if (!parts.empty()) {
      out += "\n[" + std::to_string(lines.size() - selected.size()) + " lines omitted: " + parts + "]";
    }
  }
  result.compression_ratio = static_cast<double>(out.size()) / static_cast<double>(std::max<std::size_t>(content.size(), 1));

  // CCR step.
  if (!c.enable_ccr) {
    result.ccr_skip_reason = "ccr disabled in config";
  } else if (result.compression_ratio >= c.min_compression_ratio_for_ccr) {
    result.ccr_skip_reason = "compression ratio too high";
  } else if (store == nullptr) {
    result.ccr_skip_reason = "no store provided";
  } else {
    std::string key = ccr::offer_original(content, store);
    out += ccr::retrieval_line(result.original_line_count, "lines", result.compressed_line_count, "more", key);
    result.cache_key = std::move(key);
    result.ccr_emitted = true;
  }
  return result;
}

}  // namespace pendrel::transforms::log_compressor
