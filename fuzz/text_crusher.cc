// The text crusher on arbitrary text, with a context, configuration and
// ratio drawn from the input. Its output is the input itself or whole input
// segments, one per line, in input order, as many as it reports; and a
// repeated call gives the same answer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transforms/text_crusher/segmentation.h"
#include "core/transforms/text_crusher/text_crusher.h"
#include "fuzz/check.h"

namespace {

namespace tc = pendrel::transforms::text_crusher;

tc::TextCrusherConfig config_from(FuzzedDataProvider& provider) {
  tc::TextCrusherConfig config;
  config.min_segments_for_crush = provider.ConsumeIntegralInRange<std::uint64_t>(0, 8);
  if (provider.ConsumeBool()) return config;
  config.target_ratio = provider.ConsumeFloatingPointInRange<double>(-0.5, 1.5);
  config.w_recency = provider.ConsumeFloatingPointInRange<double>(0.0, 3.0);
  config.w_relevance = provider.ConsumeFloatingPointInRange<double>(0.0, 3.0);
  config.w_salience = provider.ConsumeFloatingPointInRange<double>(0.0, 3.0);
  config.min_segment_chars = provider.ConsumeIntegralInRange<std::uint64_t>(0, 40);
  config.near_dup_threshold = provider.ConsumeProbability<double>();
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const tc::TextCrusher crusher(config_from(provider));
  std::optional<double> ratio;
  if (provider.ConsumeBool()) ratio = provider.ConsumeFloatingPointInRange<double>(-1.0, 2.0);
  const std::string context = provider.ConsumeRandomLengthString(48);
  const std::string content = provider.ConsumeRemainingBytesAsString();

  const tc::TextCrusherResult result = crusher.compress(content, context, ratio);
  const tc::TextCrusherResult again = crusher.compress(content, context, ratio);
  FUZZ_CHECK(again.compressed == result.compressed && again.kept_segments == result.kept_segments);
  FUZZ_CHECK(again.compression_ratio == result.compression_ratio ||
             (again.compression_ratio != again.compression_ratio && result.compression_ratio != result.compression_ratio));

  const std::vector<std::string_view> segments = tc::segment_content(content);
  FUZZ_CHECK(result.total_segments == segments.size());
  FUZZ_CHECK(result.kept_segments <= result.total_segments);
  if (result.compressed == content) return 0;

  // Each output line is the next kept segment, found after the previous one.
  const std::vector<std::string_view> lines = pendrel::fuzz::split_lines(result.compressed);
  FUZZ_CHECK(lines.size() == result.kept_segments);
  std::size_t next = 0;
  for (std::string_view line : lines) {
    while (next < segments.size() && segments[next] != line) ++next;
    FUZZ_CHECK(next < segments.size());
    ++next;
  }
  return 0;
}
