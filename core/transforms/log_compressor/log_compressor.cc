#include "core/transforms/log_compressor/log_compressor.h"

#include <algorithm>
#include <exception>

#include "core/common/fault.h"
#include "core/text/lines.h"
#include "core/transforms/adaptive_sizer/adaptive_sizer.h"
#include "core/transforms/line_compressors/ccr_step.h"
#include "core/transforms/line_compressors/line_joiner.h"
#include "core/transforms/log_compressor/selection.h"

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

// Every marker of every format in one list, with the format list of each.
struct FormatPatterns {
  std::vector<std::string_view> patterns;
  std::vector<std::uint8_t> list_of_pattern;  // index into format_marker_lists()
};

const FormatPatterns& format_patterns() {
  static const FormatPatterns table = [] {
    FormatPatterns t;
    const std::vector<FormatMarkers>& lists = format_marker_lists();
    for (std::size_t list = 0; list < lists.size(); ++list) {
      for (std::string_view marker : lists[list].markers) {
        t.patterns.push_back(marker);
        t.list_of_pattern.push_back(static_cast<std::uint8_t>(list));
      }
    }
    return t;
  }();
  return table;
}

// One automaton finds the markers of every format in a single scan of a
// line. Each search resumes one byte after the start of the match before,
// so markers that overlap are all found; a marker that begins another
// format's marker would hide it (the longest match wins at a start), and
// the lists are checked for that here.
//
// Performance notes: one scan per sampled line instead of one per format;
// on long lines without markers (compiler command lines) the five scans
// were a quarter of the compressor's time.
text::AhoCorasick build_format_matcher() {
  const FormatPatterns& t = format_patterns();
  for (std::size_t a = 0; a < t.patterns.size(); ++a) {
    for (std::size_t b = 0; b < t.patterns.size(); ++b) {
      if (t.list_of_pattern[a] != t.list_of_pattern[b] && t.patterns[a].starts_with(t.patterns[b])) {
        throw InternalFault("no format marker may begin with another format's marker");
      }
    }
  }
  try {
    return text::AhoCorasick(t.patterns, false);
  } catch (const std::exception&) {
    throw InternalFault("format-detector automaton must build (static input)");
  }
}

text::AhoCorasick build_level_matcher() {
  try {
    return text::AhoCorasick(level_patterns().patterns, false);
  } catch (const std::exception&) {
    throw InternalFault("level-classifier automaton must build (static input)");
  }
}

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

void classify_lines(std::uint64_t max_trace_lines, const text::AhoCorasick& level_matcher,
                    std::span<const LogLevel> level_of_pattern, LogLines& lines) {
  TraceTracker traces(max_trace_lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = lines.text(i);
    const bool in_trace = traces.in_trace(text);
    lines.classify(i, rules::level_of(level_matcher, level_of_pattern, text), in_trace, rules::is_summary_line(text));
  }
}

// The selected lines in input order, then, when lines were left out, the
// closing line counting the levels of the whole input. The closing line
// follows a line feed even when no line was selected.
void write_output(const LogLines& lines, const LevelCounts& counts, std::string& out) {
  LineJoiner joiner(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines.selected(i)) lines.append_selected(i, joiner.start_line());
  }
  if (lines.selected_count() >= lines.size()) return;
  std::string parts;
  for (const auto& [count, label] : {std::pair{counts.errors, "ERROR"}, std::pair{counts.fails, "FAIL"},
                                     std::pair{counts.warnings, "WARN"}, std::pair{counts.info, "INFO"}}) {
    if (count == 0) continue;
    if (!parts.empty()) parts += ", ";
    parts += std::to_string(count) + " " + label;
  }
  if (parts.empty()) return;
  out += "\n[" + std::to_string(lines.size() - lines.selected_count()) + " lines omitted: " + parts + "]";
}

std::map<std::string, std::uint64_t> line_stats(const LevelCounts& counts, std::size_t total, std::size_t selected) {
  return {{"errors", counts.errors}, {"fails", counts.fails}, {"warnings", counts.warnings},
          {"info", counts.info},     {"total", total},        {"selected", selected}};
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
      format_matcher_(build_format_matcher()),
      level_matcher_(build_level_matcher()),
      level_of_pattern_(level_patterns().levels) {}

LogFormat LogCompressor::detect_format(std::span<const std::string_view> lines) const {
  const std::span<const std::string_view> sample = lines.first(std::min(lines.size(), kFormatSampleLines));
  const std::vector<FormatMarkers>& lists = format_marker_lists();
  const std::vector<std::uint8_t>& list_of_pattern = format_patterns().list_of_pattern;
  const unsigned all = (1u << lists.size()) - 1;
  std::vector<std::size_t> counts(lists.size(), 0);
  for (std::string_view line : sample) {
    unsigned present = 0;
    for (std::size_t from = 0; present != all;) {
      const std::optional<text::AhoCorasick::Match> match = format_matcher_.find(line, from);
      if (!match) break;
      present |= 1u << list_of_pattern[match->pattern];
      from = match->start + 1;
    }
    for (std::size_t f = 0; f < lists.size(); ++f) counts[f] += (present >> f) & 1u;
  }
  LogFormat best = LogFormat::kGeneric;
  std::size_t best_count = 0;
  for (std::size_t f = 0; f < lists.size(); ++f) {
    if (counts[f] > best_count) {
      best_count = counts[f];
      best = lists[f].format;
    }
  }
  return best;
}

LogCompressionResult LogCompressor::compress(std::string_view content, double bias,
                                             ccr::CcrStore* store) const {
  LogCompressionResult result;
  compress_into(content, bias, store, true, result);
  return result;
}

LogCompressionResult LogCompressor::compress_owned(std::string&& content, double bias, ccr::CcrStore* store) const {
  LogCompressionResult result;
  result.original = std::move(content);
  compress_into(result.original, bias, store, false, result);
  return result;
}

void LogCompressor::compress_into(std::string_view content, double bias, ccr::CcrStore* store, bool copy_original,
                                  LogCompressionResult& result) const {
  const LogCompressorConfig& c = config_;
  const std::size_t line_count = text::count_lines(content);
  result.original_line_count = line_count;
  if (line_count < c.min_lines_for_ccr) {
    // Shorter logs come back unchanged.
    if (copy_original) result.original = std::string(content);
    result.compressed = result.original;
    result.compressed_line_count = line_count;
    return;
  }

  // Only the sample that the format detection reads is held as views; the
  // sizer reads the lines from the text. Both finish before the copy of the
  // input and the per-line records of the selection are made, so these never
  // add to the sizer's own peak.
  result.format_detected = detect_format(text::split_lines(content, kFormatSampleLines));
  const std::size_t keep_count = adaptive_keep_count_of_lines(content, bias, kMinKeep, c.max_total_lines);
  if (copy_original) result.original = std::string(content);
  LogLines lines(content);
  classify_lines(c.stack_trace_max_lines, level_matcher_, level_of_pattern_, lines);
  const LevelCounts counts = count_levels(lines);

  capped_pick(lines, LogLevel::kError, c.max_errors, c.keep_first_error, c.keep_last_error);
  capped_pick(lines, LogLevel::kFail, c.max_errors, c.keep_first_error, c.keep_last_error);
  result.warnings_dropped_by_dedupe = select_warnings(lines, c);
  result.stack_traces_seen = counts.trace_blocks;
  result.stack_traces_kept = select_traces(lines, c);
  if (c.keep_summary_lines) select_summaries(lines);
  add_context(lines, c.error_context_lines);
  keep_best(keep_count, lines);

  write_output(lines, counts, result.compressed);
  result.compressed_line_count = lines.selected_count();
  result.stats = line_stats(counts, lines.size(), lines.selected_count());
  finish_with_ccr_step({.enabled = c.enable_ccr, .max_compression_ratio = c.min_compression_ratio_for_ccr}, content,
                       store, {result.original_line_count, "lines", result.compressed_line_count, "more"}, result);
}

}  // namespace pendrel::transforms::log_compressor
