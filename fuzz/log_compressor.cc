// The log compressor on arbitrary text, with a configuration drawn from the
// input. Its counts agree with each other and with the output; the selected
// lines are input lines in input order (apart from the collapse markers it
// writes), followed by the closing line its counts call for; and the CCR step
// stores exactly the input under the key it reports.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/transforms/log_compressor/log_compressor.h"
#include "fuzz/check.h"
#include "fuzz/recording_store.h"

namespace {

namespace logs = pendrel::transforms::log_compressor;

// Draws the compressor configuration from the leading input bytes. `min_lines_for_ccr` is always
// drawn first, in 0..8, so inputs of a few lines already reach the compressor.
logs::LogCompressorConfig config_from(FuzzedDataProvider& provider) {
  logs::LogCompressorConfig config;
  // Short logs pass through untouched; most runs should reach the compressor.
  config.min_lines_for_ccr = provider.ConsumeIntegralInRange<std::uint64_t>(0, 8);
  // A true bool here leaves every other field at its default, so the default configuration is
  // fuzzed alongside drawn ones.
  if (provider.ConsumeBool()) return config;
  config.max_errors = provider.ConsumeIntegralInRange<std::uint64_t>(0, 12);
  config.error_context_lines = provider.ConsumeIntegralInRange<std::uint64_t>(0, 4);
  config.keep_first_error = provider.ConsumeBool();
  config.keep_last_error = provider.ConsumeBool();
  config.max_stack_traces = provider.ConsumeIntegralInRange<std::uint64_t>(0, 4);
  config.stack_trace_max_lines = provider.ConsumeIntegralInRange<std::uint64_t>(0, 24);
  config.max_warnings = provider.ConsumeIntegralInRange<std::uint64_t>(0, 6);
  config.dedupe_warnings = provider.ConsumeBool();
  config.keep_summary_lines = provider.ConsumeBool();
  // A limit of 0 is allowed, so the compressor must cope with a total line budget of nothing.
  config.max_total_lines = provider.ConsumeIntegralInRange<std::uint64_t>(0, 120);
  config.enable_ccr = provider.ConsumeBool();
  // ConsumeProbability yields a value in [0, 1], so the CCR ratio threshold never exceeds 1.
  config.min_compression_ratio_for_ccr = provider.ConsumeProbability<double>();
  config.collapse_runtime_frames = provider.ConsumeBool();
  config.trace_head_frames = provider.ConsumeIntegralInRange<std::uint64_t>(0, 4);
  config.trace_app_frames = provider.ConsumeIntegralInRange<std::uint64_t>(0, 6);
  return config;
}

// The prefix (six spaces plus "[... ") is 11 bytes and the suffix is 18, so size > 29 requires at
// least one byte between them. For example, "      [... 3 frames collapsed]" is 30 bytes.
bool is_collapse_marker(std::string_view line) {
  return line.substr(0, 11) == "      [... " && line.size() > 29 &&
         line.substr(line.size() - 18) == " frames collapsed]";
}

// The closing line the counts call for, or an empty text when there is none.
std::string expected_closing_line(const logs::LogCompressionResult& result) {
  // No closing line is expected when nothing was omitted.
  if (result.compressed_line_count >= result.original_line_count) return {};
  std::string parts;
  // Categories appear in this fixed order and zero counts are skipped. For example, with errors=2,
  // fails=0, warnings=1, info=0 and 50 lines cut to 10, this yields "[40 lines omitted: 2 ERROR, 1
  // WARN]".
  for (const auto& [key, label] : {std::pair<const char*, const char*>{"errors", "ERROR"},
                                  {"fails", "FAIL"}, {"warnings", "WARN"}, {"info", "INFO"}}) {
    const std::uint64_t count = result.stats.at(key);
    if (count == 0) continue;
    if (!parts.empty()) parts += ", ";
    parts += std::to_string(count) + " " + label;
  }
  // Lines can be omitted with every category count at zero; then no closing line is expected.
  if (parts.empty()) return {};
  return "[" + std::to_string(result.original_line_count - result.compressed_line_count) +
         " lines omitted: " + parts + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const logs::LogCompressorConfig config = config_from(provider);
  // The bias is drawn after the configuration and before the content, so the content gets all
  // remaining bytes.
  const double bias = provider.ConsumeFloatingPointInRange<double>(0.0, 2.0);
  const std::string content = provider.ConsumeRemainingBytesAsString();
  const std::vector<std::string_view> lines = pendrel::fuzz::split_lines(content);

  const logs::LogCompressor compressor(config);
  pendrel::fuzz::RecordingStore store;
  const logs::LogCompressionResult result = compressor.compress(content, bias, &store);
  FUZZ_CHECK(result.original == content && result.original_line_count == lines.size());
  // The recording store must hold exactly the input under the reported key if CCR was emitted, and
  // nothing otherwise.
  pendrel::fuzz::check_ccr_step(store, result.ccr_emitted, result.cache_key, content);
  // Below the threshold the log passes through untouched: output equals input, ratio is exactly 1,
  // and there are no stats or skip reason.
  if (lines.size() < config.min_lines_for_ccr) {
    FUZZ_CHECK(result.compressed == content && result.compression_ratio == 1.0 && result.stats.empty());
    FUZZ_CHECK(result.compressed_line_count == lines.size() && !result.ccr_skip_reason);
    return 0;
  }
  // Past the threshold, each run either emits CCR or states why it did not, never both.
  FUZZ_CHECK(result.ccr_emitted != result.ccr_skip_reason.has_value());
  FUZZ_CHECK(result.format_detected == compressor.detect_format(lines));
  FUZZ_CHECK(result.stats.size() == 6);
  FUZZ_CHECK(result.stats.at("total") == lines.size());
  FUZZ_CHECK(result.stats.at("selected") == result.compressed_line_count);
  FUZZ_CHECK(result.stats.at("errors") + result.stats.at("fails") + result.stats.at("warnings") +
                 result.stats.at("info") <= lines.size());
  FUZZ_CHECK(result.compressed_line_count <= lines.size());
  FUZZ_CHECK(result.stack_traces_kept <= result.stack_traces_seen &&
             result.stack_traces_kept <= config.max_stack_traces);
  FUZZ_CHECK(result.warnings_dropped_by_dedupe <= result.stats.at("warnings"));

  // An emitted CCR step appends a final line starting with "[". It is stripped before the ratio
  // and line checks, since it is not a selected line.
  const std::string_view body = result.ccr_emitted ? pendrel::fuzz::without_last_line(result.compressed, "[")
                                                   : std::string_view(result.compressed);
  // `min_lines_for_ccr` can be 0, so empty content reaches this point; a divisor of 1 avoids
  // dividing by zero.
  const double divisor = content.empty() ? 1.0 : static_cast<double>(content.size());
  FUZZ_CHECK(result.compression_ratio == static_cast<double>(body.size()) / divisor);

  std::vector<std::string_view> selected = pendrel::fuzz::split_lines(body);
  const std::string closing = expected_closing_line(result);
  if (!closing.empty()) {
    FUZZ_CHECK(selected.back() == closing);
    selected.pop_back();
  }
  // With no lines selected, the body is empty or a single empty line.
  if (result.compressed_line_count == 0) {
    FUZZ_CHECK(selected.empty() || (selected.size() == 1 && selected[0].empty()));
    return 0;
  }
  // Collapse markers count as selected lines, so they are included in this total.
  FUZZ_CHECK(selected.size() == result.compressed_line_count);
  // Selected input lines keep their input order.
  std::size_t next = 0;
  // Greedy subsequence match: each selected line consumes the next equal input line, so duplicates
  // must appear at least as often in the input, and in order.
  for (std::string_view line : selected) {
    if (is_collapse_marker(line)) continue;
    while (next < lines.size() && lines[next] != line) ++next;
    FUZZ_CHECK(next < lines.size());
    ++next;
  }
  return 0;
}
