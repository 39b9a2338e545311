// The log compressor: build and test output (test runners, package managers,
// compilers, make, stack traces) reduced to the lines that matter: errors and
// failures, a bounded set of de-duplicated warnings, stack traces with runtime
// frames collapsed, summary lines and a little context around each, plus one
// closing line counting what was left out. When the result is small enough
// the full input goes to a CCR store and a retrieval line names its key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ccr/store.h"
#include "core/text/aho_corasick.h"

namespace pendrel::transforms::log_compressor {

struct LogCompressorConfig {
  std::uint64_t max_errors = 10;            // cap on kept error lines, and separately on fail lines
  std::uint64_t error_context_lines = 3;    // context before and after every selected line
  bool keep_first_error = true;             // a capped level always keeps its first line
  bool keep_last_error = true;              // ... and its last line
  std::uint64_t max_stack_traces = 3;       // trace blocks kept (the first ones)
  std::uint64_t stack_trace_max_lines = 20; // line budget of a kept trace; collapse threshold
  std::uint64_t max_warnings = 5;
  bool dedupe_warnings = true;
  bool keep_summary_lines = true;
  std::uint64_t max_total_lines = 100;      // ceiling handed to the adaptive sizer
  bool enable_ccr = true;
  std::uint64_t min_lines_for_ccr = 50;     // shorter logs come back unchanged
  double min_compression_ratio_for_ccr = 0.5;
  bool collapse_runtime_frames = true;
  std::uint64_t trace_head_frames = 3;
  std::uint64_t trace_app_frames = 5;
};

enum class LogFormat : std::uint8_t { kPytest, kNpm, kCargo, kJest, kMake, kGeneric };

// "pytest", "npm", "cargo", "jest", "make", "generic".
std::string_view format_name(LogFormat format);

enum class LogLevel : std::uint8_t { kError, kFail, kWarn, kInfo, kDebug, kTrace, kUnmarked };

enum class TraceKind : std::uint8_t {
  kPython, kJavascript, kJava, kArrowLocation, kPanicBacktrace, kGo, kDotnet, kNone
};

struct LogCompressionResult {
  std::string compressed;
  std::string original;
  std::uint64_t original_line_count = 0;
  std::uint64_t compressed_line_count = 0;  // selected lines; closing and retrieval lines not counted
  LogFormat format_detected = LogFormat::kGeneric;
  double compression_ratio = 1.0;           // before the retrieval line was appended
  std::optional<std::string> cache_key;     // present exactly when the CCR step ran
  std::map<std::string, std::uint64_t> stats;  // ordered by key; empty on the pass-through path
  std::uint64_t stack_traces_seen = 0;
  std::uint64_t stack_traces_kept = 0;
  std::uint64_t warnings_dropped_by_dedupe = 0;
  bool ccr_emitted = false;
  std::optional<std::string_view> ccr_skip_reason;  // static text
};

class LogCompressor {
 public:
  // Builds the format and level matchers; throws InternalFault only if the
  // built-in pattern lists could not be compiled.
  explicit LogCompressor(LogCompressorConfig config = {});

  // Compresses any text; never fails. `bias` scales the adaptive keep count
  // (1.0 is neutral). With a store, the CCR step puts the whole input there
  // under the result's cache key. Safe to call from many threads at once.
  LogCompressionResult compress(std::string_view content, double bias, ccr::CcrStore* store) const;
  // As compress, with the input handed over: it becomes the result's `original`
  // without a copy (and a store that borrows what is put into it sees that
  // storage).
  LogCompressionResult compress_owned(std::string&& content, double bias, ccr::CcrStore* store) const;

  // The format whose markers appear on the most of the first 100 lines
  // (earlier formats win ties); generic when none appears.
  LogFormat detect_format(std::span<const std::string_view> lines) const;

  const LogCompressorConfig& config() const { return config_; }

 private:
  // Fills `result` from `content`; copies the input into `result.original`
  // when `copy_original` (else it is there already and `content` views it).
  void compress_into(std::string_view content, double bias, ccr::CcrStore* store, bool copy_original,
                     LogCompressionResult& result) const;

  LogCompressorConfig config_;
  text::AhoCorasick format_matcher_;  // the markers of every format
  text::AhoCorasick level_matcher_;
  std::vector<LogLevel> level_of_pattern_;
};

// The classification rules, exposed for tests.
namespace rules {
LogLevel level_of(const text::AhoCorasick& level_matcher, std::span<const LogLevel> level_of_pattern,
                  std::string_view line);
bool is_summary_line(std::string_view line);
TraceKind trace_start(std::string_view line);
// Whether `line` continues a trace of `kind` that has `lines_so_far` lines.
bool continues_trace(TraceKind kind, std::string_view line, std::uint64_t lines_so_far);
// The warning de-duplication key.
std::string warning_key(std::string_view warning);
// Frames of long traces, for the collapse.
bool is_call_line(std::string_view line);
bool is_frame_line(std::string_view line);
bool is_runtime_frame(std::string_view line);
bool collapses_with_previous(std::string_view line);
}  // namespace rules

}  // namespace pendrel::transforms::log_compressor
