#include "bindings/log_compressor.h"

#include "bindings/classes.h"
#include "core/ccr/retrieval.h"
#include "core/transforms/log_compressor/log_compressor.h"

namespace pendrel::py {

using transforms::log_compressor::LogCompressionResult;
using transforms::log_compressor::LogCompressor;
using transforms::log_compressor::LogCompressorConfig;

template <>
struct BoundClass<LogCompressionResult> : std::true_type {};

namespace {

const auto kConfigClass = class_decl<LogCompressorConfig>(
    "LogCompressorConfig", "Settings of the log compressor. Every field is a keyword with its default.",
    kSubclassable,
    constructor<LogCompressorConfig>(
        "LogCompressorConfig",
        params(arg<Count>("max_errors", 10u), arg<Count>("error_context_lines", 3u),
               arg<Flag>("keep_first_error", true), arg<Flag>("keep_last_error", true),
               arg<Count>("max_stack_traces", 3u), arg<Count>("stack_trace_max_lines", 20u),
               arg<Count>("max_warnings", 5u), arg<Flag>("dedupe_warnings", true),
               arg<Flag>("keep_summary_lines", true), arg<Count>("max_total_lines", 100u),
               arg<Flag>("enable_ccr", true), arg<Count>("min_lines_for_ccr", 50u),
               arg<Float>("min_compression_ratio_for_ccr", 0.5), arg<Flag>("collapse_runtime_frames", true),
               arg<Count>("trace_head_frames", 3u), arg<Count>("trace_app_frames", 5u)),
        [](std::uint64_t max_errors, std::uint64_t error_context_lines, bool keep_first_error,
           bool keep_last_error, std::uint64_t max_stack_traces, std::uint64_t stack_trace_max_lines,
           std::uint64_t max_warnings, bool dedupe_warnings, bool keep_summary_lines,
           std::uint64_t max_total_lines, bool enable_ccr, std::uint64_t min_lines_for_ccr,
           double min_compression_ratio_for_ccr, bool collapse_runtime_frames, std::uint64_t trace_head_frames,
           std::uint64_t trace_app_frames) {
          return LogCompressorConfig{max_errors,       error_context_lines,  keep_first_error,
                                     keep_last_error,  max_stack_traces,     stack_trace_max_lines,
                                     max_warnings,     dedupe_warnings,      keep_summary_lines,
                                     max_total_lines,  enable_ccr,           min_lines_for_ccr,
                                     min_compression_ratio_for_ccr,          collapse_runtime_frames,
                                     trace_head_frames, trace_app_frames};
        }),
    no_properties(), no_methods(), no_repr());

const auto kResultClass = class_decl<LogCompressionResult>(
    "LogCompressionResult", "What LogCompressor.compress returns. Read-only.", kFinal, NoConstructor{},
    properties(
        property<LogCompressionResult>("compressed", &LogCompressionResult::compressed),
        property<LogCompressionResult>("original", &LogCompressionResult::original),
        property<LogCompressionResult>("original_line_count", &LogCompressionResult::original_line_count),
        property<LogCompressionResult>("compressed_line_count", &LogCompressionResult::compressed_line_count),
        property<LogCompressionResult>(
            "format_detected",
            [](const LogCompressionResult& r) { return transforms::log_compressor::format_name(r.format_detected); }),
        property<LogCompressionResult>("compression_ratio", &LogCompressionResult::compression_ratio),
        property<LogCompressionResult>("cache_key", &LogCompressionResult::cache_key),
        property<LogCompressionResult>("stats",
                                       [](const LogCompressionResult& r) {
                                         Dict<std::uint64_t> stats;
                                         for (const auto& [key, value] : r.stats) stats.items.emplace_back(key, value);
                                         return stats;
                                       }),
        property<LogCompressionResult>("stack_traces_seen", &LogCompressionResult::stack_traces_seen),
        property<LogCompressionResult>("stack_traces_kept", &LogCompressionResult::stack_traces_kept),
        property<LogCompressionResult>("warnings_dropped_by_dedupe",
                                       &LogCompressionResult::warnings_dropped_by_dedupe),
        property<LogCompressionResult>("ccr_emitted", &LogCompressionResult::ccr_emitted),
        property<LogCompressionResult>("ccr_skip_reason", &LogCompressionResult::ccr_skip_reason)),
    no_methods(), no_repr());

const auto kCompressorClass = class_decl<LogCompressor>(
    "LogCompressor", "Reduces build and test logs to the lines that matter.", kFinal,
    constructor<LogCompressor>("LogCompressor", params(arg<OptionalConfig<kConfigClass>>("config", LogCompressorConfig{})),
                               [](const LogCompressorConfig& config) { return LogCompressor(config); }),
    no_properties(),
    methods(method(
        "LogCompressor", "compress",
        "Compress a log. The original is offered to a store that lives only for this call; when\n"
        "cache_key is set, keep the original under it yourself.",
        params(arg<Text>("content"), arg<Float>("bias", 1.0)),
        [](const LogCompressor& self, std::string_view content, double bias) {
          ccr::InMemoryCcrStore store = ccr::make_call_store();
          return self.compress(content, bias, &store);
        },
        Lock::kRelease)),
    no_repr());

const auto kDetectLogFormat = function(
    "detect_log_format", "The name of the log format of these lines: pytest, npm, cargo, jest, make or generic.",
    params(arg<TextList>("lines")), [](const std::vector<std::string>& lines) {
      static const LogCompressor compressor{LogCompressorConfig{}};
      const std::vector<std::string_view> views(lines.begin(), lines.end());
      return std::string(transforms::log_compressor::format_name(compressor.detect_format(views)));
    });

}  // namespace

int add_log_compressor_config(PyObject* module) { return add_class<kConfigClass>(module); }
int add_log_compression_result(PyObject* module) { return add_class<kResultClass>(module); }
int add_log_compressor(PyObject* module) { return add_class<kCompressorClass>(module); }
PyMethodDef* detect_log_format_def() { return function_def<kDetectLogFormat>(); }

}  // namespace pendrel::py
