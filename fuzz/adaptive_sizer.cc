// The adaptive sizer on arbitrary items (the input's lines) with a bias,
// floor and ceiling drawn from the input: the fast entry points (items as
// views, or as the lines of the text) give the same count as the plain
// step-by-step reference, the count respects the floor and
// ceiling as documented, and a repeated call gives the same answer.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transforms/adaptive_sizer/adaptive_sizer.h"
#include "core/transforms/adaptive_sizer/reference.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  static constexpr double kBiases[] = {1.0, 0.0, 0.5, 1.5, 3.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                       1e300, std::numeric_limits<double>::infinity()};
  const double bias = provider.ConsumeBool() ? provider.PickValueInArray(kBiases)
                                             : provider.ConsumeFloatingPointInRange<double>(-0.5, 4.0);
  const std::size_t min_k = provider.ConsumeIntegralInRange<std::size_t>(0, 12);
  std::optional<std::size_t> max_k;
  if (provider.ConsumeBool()) max_k = provider.ConsumeIntegralInRange<std::size_t>(0, 40);
  const std::string text = provider.ConsumeRemainingBytesAsString();
  const std::vector<std::string_view> items = pendrel::fuzz::split_lines(text);

  const std::size_t count = pendrel::transforms::adaptive_keep_count(items, bias, min_k, max_k);
  FUZZ_CHECK(count == pendrel::transforms::adaptive_keep_count(items, bias, min_k, max_k));
  FUZZ_CHECK(count == pendrel::transforms::adaptive_sizer::adaptive_keep_count_plain(items, bias, min_k, max_k));
  const std::vector<std::string> owned(items.begin(), items.end());
  FUZZ_CHECK(count == pendrel::transforms::adaptive_keep_count(owned, bias, min_k, max_k));
  // The same items read from the text itself.
  FUZZ_CHECK(count == pendrel::transforms::adaptive_keep_count_of_lines(text, bias, min_k, max_k));
  if (items.size() < 9) {
    FUZZ_CHECK(count == items.size());
    return 0;
  }
  const std::size_t ceiling = max_k.value_or(items.size());
  FUZZ_CHECK(count <= std::max(ceiling, min_k));
  FUZZ_CHECK(count >= std::min(ceiling, min_k));
  return 0;
}
