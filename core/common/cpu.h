// What the processor offers, and the choice among the versions of a kernel.
//
// A hot loop with vector versions keeps a table of kernels, each naming the
// instruction-set features it needs, that ends with a portable version built
// on every architecture. pick() takes the first one the processor offers.
// Kernels for x86-64 are compiled only there (inside `#if PENDREL_X86_64`),
// each with its own target attribute, so the rest of the build keeps the
// baseline instruction set.
//
// With PENDREL_PORTABLE_KERNELS=1 in the environment every pick() takes the
// portable version; the variable is read once, on first use. The test suite
// runs a second time with it so that both paths stay equal.
#pragma once

#include <cstdint>
#include <span>

#if defined(__x86_64__)
#define PENDREL_X86_64 1
#else
#define PENDREL_X86_64 0
#endif

namespace pendrel::cpu {

// Instruction-set features the kernels may need, one bit each.
enum Feature : std::uint32_t {
  kSse2 = 1u << 0,
  kPopcnt = 1u << 1,
  kAvx2 = 1u << 2,
  kAvx512f = 1u << 3,
  kAvx512bw = 1u << 4,
  kAvx512vpopcntdq = 1u << 5,
};

// The features this processor has and the operating system enables (the
// vector registers are saved on a context switch), detected once;
// thread-safe. None on other architectures. Not affected by
// PENDREL_PORTABLE_KERNELS: this is what the hardware offers.
std::uint32_t offered_features();

// True when every feature in the mask `features` is offered (true for 0).
inline bool offers(std::uint32_t features) {
  return (offered_features() & features) == features;
}

// True when the environment variable PENDREL_PORTABLE_KERNELS was "1" at the
// first call; read once per process.
bool portable_kernels_forced();

// One version of a kernel: a name for test messages, the features it needs
// (0 for the portable version) and what it is (usually a function pointer).
template <class Fn>
struct Kernel {
  const char* name;
  std::uint32_t needs;
  Fn fn;
};

// The first of `kernels` whose needs are offered, or the last one when
// portable kernels are forced. `kernels` must end with the portable version,
// which needs nothing. Callers keep the result (a function-local static).
template <class Fn>
Fn pick(std::span<const Kernel<Fn>> kernels) {
  if (!portable_kernels_forced()) {
    for (const Kernel<Fn>& kernel : kernels) {
      if (offers(kernel.needs)) return kernel.fn;
    }
  }
  return kernels.back().fn;
}

}  // namespace pendrel::cpu
