#include "core/common/cpu.h"

#include <cstdlib>
#include <string_view>

namespace pendrel::cpu {
namespace {

std::uint32_t detect_features() {
#if PENDREL_X86_64
  // The compiler's run-time check reads CPUID and, for the AVX families,
  // also XGETBV, so a feature counts only when the system saves its state.
  __builtin_cpu_init();
  std::uint32_t features = kSse2;  // part of the x86-64 baseline
  if (__builtin_cpu_supports("popcnt")) features |= kPopcnt;
  if (__builtin_cpu_supports("avx2")) features |= kAvx2;
  if (__builtin_cpu_supports("avx512f")) features |= kAvx512f;
  if (__builtin_cpu_supports("avx512bw")) features |= kAvx512bw;
  if (__builtin_cpu_supports("avx512vpopcntdq")) features |= kAvx512vpopcntdq;
  return features;
#else
  return 0;
#endif
}

}  // namespace

std::uint32_t offered_features() {
  static const std::uint32_t features = detect_features();
  return features;
}

bool portable_kernels_forced() {
  static const bool forced = [] {
    const char* value = std::getenv("PENDREL_PORTABLE_KERNELS");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return forced;
}

}  // namespace pendrel::cpu
