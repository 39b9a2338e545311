#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "core/common/cpu.h"

namespace pendrel::cpu {
namespace {

bool forced_by_environment() {
  const char* value = std::getenv("PENDREL_PORTABLE_KERNELS");
  return value != nullptr && std::string_view(value) == "1";
}

TEST(Cpu, FeaturesAreDetectedOnceAndConsistently) {
  // First use from several threads at once (this test runs first).
  std::vector<std::uint32_t> seen(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] { seen[t] = offered_features(); });
  }
  for (auto& thread : threads) thread.join();
  const std::uint32_t features = offered_features();
  for (std::uint32_t s : seen) EXPECT_EQ(s, features);
  EXPECT_TRUE(offers(0));
#if PENDREL_X86_64
  EXPECT_TRUE(offers(kSse2));
  // AVX-512 sub-features never come without the foundation.
  EXPECT_TRUE(offers(kAvx512f) || !(offers(kAvx512bw) || offers(kAvx512vpopcntdq)));
#else
  EXPECT_EQ(features, 0u);
#endif
}

TEST(Cpu, ThePortableSwitchFollowsTheEnvironment) {
  // The suite runs once without the variable and once with it set to 1.
  EXPECT_EQ(portable_kernels_forced(), forced_by_environment());
}

TEST(Cpu, PickTakesTheFirstOfferedKernelUnlessPortableIsForced) {
  constexpr std::uint32_t kNeverOffered = 1u << 31;
  const Kernel<int> kernels[] = {
      {"impossible", kNeverOffered, 1},
      {"baseline", offered_features(), 2},  // whatever this processor has
      {"portable", 0, 3},
  };
  const int expected = portable_kernels_forced() ? 3 : 2;
  EXPECT_EQ(pick(std::span<const Kernel<int>>(kernels)), expected);
  const Kernel<int> only_portable[] = {{"portable", 0, 7}};
  EXPECT_EQ(pick(std::span<const Kernel<int>>(only_portable)), 7);
}

}  // namespace
}  // namespace pendrel::cpu
