/*
 * Exposes the log compressor to Python as a keyword-only settings class, a read-only result class,
 * a LogCompressor whose compress runs with the interpreter lock released, and a detect_log_format
 * function. The declarations are built once as namespace constants, and the add_ functions
 * register them. Each compress call makes its own in-memory CCR store, and that store is gone once
 * the call returns, so a result's cache_key is useful only to a caller who kept the original.
 */
#include "bindings/log_compressor.h"

#include <string>
#include <type_traits>

#include "bindings/config_class.h"
#include "core/ccr/retrieval.h"
#include "core/transforms/log_compressor/log_compressor.h"

namespace pendrel::py {

using transforms::log_compressor::LogCompressionResult;
using transforms::log_compressor::LogCompressor;
using transforms::log_compressor::LogCompressorConfig;

template <>
struct BoundClass<LogCompressionResult> : std::true_type {};

namespace {

using C = LogCompressorConfig;
// Each field ties a Python keyword to a member of LogCompressorConfig; this config passes
// keywords_only where the smart crusher's config passes readable_fields.
const auto kConfigClass = config_class<C>(
    "LogCompressorConfig", "Settings of the log compressor. Every field is a keyword with its default.",
    keywords_only,
    field("max_errors", &C::max_errors),
    field("error_context_lines", &C::error_context_lines),
    field("keep_first_error", &C::keep_first_error),
    field("keep_last_error", &C::keep_last_error),
    field("max_stack_traces", &C::max_stack_traces),
    field("stack_trace_max_lines", &C::stack_trace_max_lines),
    field("max_warnings", &C::max_warnings),
    field("dedupe_warnings", &C::dedupe_warnings),
    field("keep_summary_lines", &C::keep_summary_lines),
    field("max_total_lines", &C::max_total_lines),
    field("enable_ccr", &C::enable_ccr),
    field("min_lines_for_ccr", &C::min_lines_for_ccr),
    field("min_compression_ratio_for_ccr", &C::min_compression_ratio_for_ccr),
    field("collapse_runtime_frames", &C::collapse_runtime_frames),
    field("trace_head_frames", &C::trace_head_frames),
    field("trace_app_frames", &C::trace_app_frames));

// format_detected is the only computed property here: it turns the enum into its name with
// format_name, the same naming that detect_log_format returns.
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
        property<LogCompressionResult>("stats", &LogCompressionResult::stats),
        property<LogCompressionResult>("stack_traces_seen", &LogCompressionResult::stack_traces_seen),
        property<LogCompressionResult>("stack_traces_kept", &LogCompressionResult::stack_traces_kept),
        property<LogCompressionResult>("warnings_dropped_by_dedupe",
                                       &LogCompressionResult::warnings_dropped_by_dedupe),
        property<LogCompressionResult>("ccr_emitted", &LogCompressionResult::ccr_emitted),
        property<LogCompressionResult>("ccr_skip_reason", &LogCompressionResult::ccr_skip_reason)),
    no_methods(), no_repr());

// The config argument is optional and defaults to LogCompressorConfig{}, which the lambda copies
// into a new LogCompressor.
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
        // With the lock released the call works on its own copy of the
        // input, which then becomes the result's original as it is.
        [](const LogCompressor& self, auto& content, double bias) {
          // The store is a local of this lambda, so whatever compress offers to it is released
          // when the lambda returns.
          ccr::InMemoryCcrStore store = ccr::make_call_store();
          // The content type is deduced: an owned std::string is moved into compress_owned, so the
          // text is not copied a second time, and any other type goes to compress unchanged.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(content)>, std::string>) {
            return self.compress_owned(std::move(content), bias, &store);
          } else {
            return self.compress(content, bias, &store);
          }
        },
        Lock::kRelease)),
    no_repr());

const auto kDetectLogFormat = function(
    "detect_log_format", "The name of the log format of these lines: pytest, npm, cargo, jest, make or generic.",
    params(arg<TextList>("lines")), [](const std::vector<std::string>& lines) {
      // Built on the first call with default settings and reused by every later call, so detection
      // always uses the default config.
      static const LogCompressor compressor{LogCompressorConfig{}};
      // The views point into lines, which stays alive for the whole body, so they are valid during
      // detect_format.
      const std::vector<std::string_view> views(lines.begin(), lines.end());
      // The name is copied into a std::string so that the returned value owns its text.
      return std::string(transforms::log_compressor::format_name(compressor.detect_format(views)));
    });

}  // namespace

// Each add_ function registers one declaration above and returns 0, or -1 with a Python exception
// set.
int add_log_compressor_config(PyObject* module) { return add_class<kConfigClass>(module); }
int add_log_compression_result(PyObject* module) { return add_class<kResultClass>(module); }
int add_log_compressor(PyObject* module) { return add_class<kCompressorClass>(module); }
int add_detect_log_format(PyObject* module) { return add_function<kDetectLogFormat>(module); }

}  // namespace pendrel::py
