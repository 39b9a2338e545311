// The diff parser and the diff compressor on arbitrary text, with a
// configuration and context drawn from the input. The parse keeps views into
// the input and counts its body lines consistently; the compressor's counts
// agree with the parse and with its own output, every output line is an input
// line or one of the lines the compressor writes itself, and the CCR step
// stores exactly the input under the key it reports.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/transforms/diff_compressor/diff_compressor.h"
#include "fuzz/check.h"
#include "fuzz/recording_store.h"

namespace {

namespace diff = pendrel::transforms::diff_compressor;
using pendrel::fuzz::points_into;

diff::DiffCompressorConfig config_from(FuzzedDataProvider& provider) {
  diff::DiffCompressorConfig config;
  if (provider.ConsumeBool()) return config;
  config.max_context_lines = provider.ConsumeIntegralInRange<std::uint64_t>(0, 4);
  config.max_hunks_per_file = provider.ConsumeIntegralInRange<std::uint64_t>(0, 12);
  config.max_files = provider.ConsumeIntegralInRange<std::uint64_t>(0, 22);
  config.enable_ccr = provider.ConsumeBool();
  config.min_lines_for_ccr = provider.ConsumeIntegralInRange<std::uint64_t>(0, 60);
  config.min_compression_ratio_for_ccr = provider.ConsumeProbability<double>() * 1.2;
  return config;
}

void check_parse(const diff::ParsedDiff& parsed, std::string_view content) {
  for (std::string_view line : parsed.preamble) FUZZ_CHECK(points_into(line, content));
  for (const diff::DiffFile& file : parsed.files) {
    FUZZ_CHECK(file.header.substr(0, 5) == "diff " && points_into(file.header, content));
    for (const diff::DiffHunk& hunk : file.hunks) {
      FUZZ_CHECK(hunk.header.substr(0, 2) == "@@" && points_into(hunk.header, content));
      FUZZ_CHECK(hunk.additions + hunk.deletions + hunk.context <= hunk.body.size());
      FUZZ_CHECK(hunk.score >= 0.0 && hunk.score <= 1.0);
      for (std::string_view line : hunk.body) FUZZ_CHECK(points_into(line, content));
    }
  }
}

// The lines the compressor writes itself: normalised mode lines and binary
// notices, and the closing summary line.
bool is_written_line(std::string_view line) {
  return line == "new file mode 100644" || line == "deleted file mode 100644" || line == "Binary files differ" ||
         (line.size() > 2 && line.front() == '[' && line.back() == ']' && line.find(" files changed") != line.npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const diff::DiffCompressorConfig config = config_from(provider);
  const std::string context = provider.ConsumeRandomLengthString(64);
  const std::string content = provider.ConsumeRemainingBytesAsString();

  const std::vector<std::string_view> lines = pendrel::fuzz::split_lines(content);
  const diff::ParsedDiff parsed = diff::parse_diff(lines);
  check_parse(parsed, content);

  pendrel::fuzz::RecordingStore store;
  const diff::DiffCompression out = diff::DiffCompressor(config).compress(content, context, &store);
  const diff::DiffCompressionResult& result = out.result;
  const diff::DiffCompressorStats& stats = out.stats;
  FUZZ_CHECK(result.original_line_count == lines.size() && stats.input_lines == lines.size());
  FUZZ_CHECK(stats.output_lines == result.compressed_line_count);
  FUZZ_CHECK(stats.hunks_kept == result.hunks_kept && stats.hunks_dropped == result.hunks_removed);
  FUZZ_CHECK(stats.hunks_kept + stats.hunks_dropped <= stats.hunks_total);
  FUZZ_CHECK(stats.files_kept + stats.files_dropped.size() == stats.files_total);
  const std::uint64_t trimmed =
      stats.context_lines_input > stats.context_lines_kept ? stats.context_lines_input - stats.context_lines_kept : 0;
  FUZZ_CHECK(stats.context_lines_trimmed == trimmed);
  FUZZ_CHECK(stats.parse_warnings.empty());
  pendrel::fuzz::check_ccr_step(store, stats.cache_key_emitted, result.cache_key, content);
  if (stats.files_total == 0) {
    FUZZ_CHECK(result.compressed == content && !result.cache_key);
    FUZZ_CHECK(stats.ccr_skipped_reason.has_value());
    return 0;
  }
  FUZZ_CHECK(stats.files_total == parsed.files.size());
  FUZZ_CHECK(result.cache_key.has_value() != stats.ccr_skipped_reason.has_value());

  const std::string_view body = result.cache_key ? pendrel::fuzz::without_last_line(result.compressed, "[")
                                                 : std::string_view(result.compressed);
  const std::vector<std::string_view> output_lines = pendrel::fuzz::split_lines(body);
  FUZZ_CHECK(output_lines.size() == result.compressed_line_count);
  // Every file dropped by the cap and no preamble: nothing is printed.
  if (body.empty()) return 0;
  const std::set<std::string_view> input_lines(lines.begin(), lines.end());
  for (std::string_view line : output_lines) FUZZ_CHECK(input_lines.count(line) == 1 || is_written_line(line));
  return 0;
}
