// The search compressor on arbitrary text, with a configuration and context
// drawn from the input (the line parser alone is search_parser.cc): its counts
// agree with the parse, every printed line is a parsed match or an omission
// line, and the CCR step stores exactly the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/transforms/search_compressor/search_compressor.h"
#include "fuzz/check.h"
#include "fuzz/recording_store.h"

namespace {

namespace search = pendrel::transforms::search_compressor;

// A true first bool keeps the whole default configuration; otherwise every field is drawn from the
// input.
search::SearchCompressorConfig config_from(FuzzedDataProvider& provider) {
  search::SearchCompressorConfig config;
  if (provider.ConsumeBool()) return config;
  config.max_matches_per_file = provider.ConsumeIntegralInRange<std::uint64_t>(0, 8);
  config.max_total_matches = provider.ConsumeIntegralInRange<std::uint64_t>(0, 64);
  config.max_files = provider.ConsumeIntegralInRange<std::uint64_t>(0, 20);
  config.min_matches_for_ccr = provider.ConsumeIntegralInRange<std::uint64_t>(0, 12);
  // The probability is scaled to [0, 1.2], so the CCR threshold can sit above 1.0.
  config.min_compression_ratio_for_ccr = provider.ConsumeProbability<double>() * 1.2;
  config.always_keep_first = provider.ConsumeBool();
  config.always_keep_last = provider.ConsumeBool();
  config.boost_errors = provider.ConsumeBool();
  config.enable_ccr = provider.ConsumeBool();
  config.group_by_file = provider.ConsumeBool();
  // The optional keyword list includes a mixed-case word and an empty keyword.
  if (provider.ConsumeBool()) config.context_keywords = {"error", "Timeout", ""};
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const search::SearchCompressorConfig config = config_from(provider);
  const double bias = provider.ConsumeFloatingPointInRange<double>(0.0, 2.0);
  // The context is consumed before the content, so the content gets all remaining bytes.
  const std::string context = provider.ConsumeRandomLengthString(64);
  const std::string content = provider.ConsumeRemainingBytesAsString();

  // An independent parse of the same text gives the reference counts the compressor's result must
  // agree with.
  const search::ParsedSearchOutput parsed = search::parse_search_output(content);
  std::uint64_t match_count = 0;
  std::set<std::string> match_lines;
  for (const auto& [file, file_matches] : parsed.files) {
    for (const search::SearchMatch& match : file_matches.matches) {
      match_lines.insert(std::string(file) + ":" + std::to_string(match.line_number) + ":" +
                         std::string(match.content));
    }
    match_count += file_matches.matches.size();
  }

  pendrel::fuzz::RecordingStore store;
  const search::SearchCompressionResult result =
      search::SearchCompressor(config).compress(content, context, bias, &store);
  FUZZ_CHECK(result.original == content);
  FUZZ_CHECK(result.original_match_count == match_count);
  FUZZ_CHECK(result.files_affected == parsed.files.size());
  FUZZ_CHECK(result.lines_unparsed == parsed.unparsed_lines);
  FUZZ_CHECK(result.compressed_match_count <= result.original_match_count);
  FUZZ_CHECK(result.files_dropped <= result.files_affected);
  pendrel::fuzz::check_ccr_step(store, result.ccr_emitted, result.cache_key, content);
  // Without any parsed match the input passes through unchanged, with ratio 1, no summaries and no
  // skip reason.
  if (match_count == 0) {
    FUZZ_CHECK(result.compressed == content && result.compression_ratio == 1.0);
    FUZZ_CHECK(result.summaries.empty() && !result.ccr_skip_reason);
    return 0;
  }
  // Once matches exist, each run either emits CCR or gives a skip reason, never both.
  FUZZ_CHECK(result.ccr_emitted != result.ccr_skip_reason.has_value());

  // The trailing CCR line starting with "[" is not part of the compressed listing, so it is
  // stripped before measuring and splitting.
  const std::string_view body = result.ccr_emitted
                                    ? pendrel::fuzz::without_last_line(result.compressed, "[")
                                    : std::string_view(result.compressed);
  const double divisor = content.empty() ? 1.0 : static_cast<double>(content.size());
  FUZZ_CHECK(result.compression_ratio == static_cast<double>(body.size()) / divisor);
  // Grouped output is not checked line by line against the flat "file:line:content" forms.
  if (config.group_by_file) return 0;

  std::set<std::string_view> omission_lines;
  // Each summary belongs to a file the parse found, and its text is the omission line printed for
  // that file.
  for (const auto& [file, summary] : result.summaries) {
    FUZZ_CHECK(parsed.files.count(file) == 1);
    omission_lines.insert(summary);
  }
  // With no kept matches and no summaries, nothing at all may be printed.
  if (result.compressed_match_count + result.summaries.size() == 0) {
    FUZZ_CHECK(body.empty());
    return 0;
  }
  std::uint64_t printed_matches = 0;
  const auto lines = pendrel::fuzz::split_lines(body);
  for (std::string_view line : lines) {
    // Any printed line that is not a parsed match must be an omission line.
    if (match_lines.count(std::string(line))) {
      ++printed_matches;
      continue;
    }
    FUZZ_CHECK(omission_lines.count(line) == 1);
  }
  // Each printed line is exactly one kept match or one summary, so the counts must add up.
  FUZZ_CHECK(lines.size() == result.compressed_match_count + result.summaries.size());
  FUZZ_CHECK(printed_matches == result.compressed_match_count);
  return 0;
}
