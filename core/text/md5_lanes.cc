/*
 * Computes the 8-byte MD5 prefix of many 4-byte messages, either one at a time or with GCC vector
 * types that carry one message per 32-bit lane through the same compression template as the scalar
 * kernel. The kernel table lists the fastest kernel first, and the one cpu::pick returns from it
 * on the first batch call is kept in a static for the rest of the process.
 */
#include "core/text/md5_lanes.h"

#include <cstring>

#include "core/text/md5_block.h"

namespace pendrel::text {
namespace {

void batch_portable(const std::uint32_t* words, std::size_t count, std::uint64_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = md5_prefix64_four_bytes(words[i]);
}

#if PENDREL_X86_64

// The one-block compression of a 4-byte message for a vector of lanes V.
// Message words other than m0 are constants (0x80 padding, bit length 32),
// written as such so the compiler folds them.
template <class V>
__attribute__((always_inline)) inline void md5_four_bytes_lanes(const V& m0, V& out_a, V& out_b) {
  V m[16] = {};
  m[0] = m0;
  // Adding a scalar to the zeroed vector sets that word in every lane: the 0x80 padding after the
  // four message bytes and the bit length 32.
  m[1] += 0x80u;
  m[14] += 32u;
  md5_detail::compress_first_half(m, out_a, out_b);
}

template <class V, std::size_t kLanes>
__attribute__((always_inline)) inline void batch_lanes(const std::uint32_t* words,
                                                       std::size_t count, std::uint64_t* out) {
  std::size_t i = 0;
  // Only whole groups of kLanes go through the vector path; with 20 words and 8 lanes, two groups
  // cover 16, and the scalar loop below finishes the last 4.
  for (; i + kLanes <= count; i += kLanes) {
    V m0;
    // Lane l receives words[i + l]; memcpy needs no alignment of `words`.
    std::memcpy(&m0, words + i, sizeof m0);
    V a, b;
    md5_four_bytes_lanes(m0, a, b);
    std::uint32_t av[kLanes], bv[kLanes];
    // Lanes are copied out so that each lane's a and b can be joined into one big-endian prefix.
    std::memcpy(av, &a, sizeof av);
    std::memcpy(bv, &b, sizeof bv);
    for (std::size_t l = 0; l < kLanes; ++l) out[i + l] = md5_detail::first8_big_endian(av[l], bv[l]);
  }
  for (; i < count; ++i) out[i] = md5_prefix64_four_bytes(words[i]);
}

using Lanes16 = std::uint32_t __attribute__((vector_size(64)));
using Lanes8 = std::uint32_t __attribute__((vector_size(32)));

// The target attribute allows AVX-512 code in a build that does not enable it by default, so this
// function may run only where the table entry's feature requirement holds.
__attribute__((target("avx512f"))) void batch_avx512(const std::uint32_t* words,
                                                     std::size_t count, std::uint64_t* out) {
  batch_lanes<Lanes16, 16>(words, count, out);
}

__attribute__((target("avx2"))) void batch_avx2(const std::uint32_t* words, std::size_t count,
                                                std::uint64_t* out) {
  batch_lanes<Lanes8, 8>(words, count, out);
}

#endif  // PENDREL_X86_64

constexpr cpu::Kernel<Md5FourBytesBatchFn> kKernels[] = {
#if PENDREL_X86_64
    {"avx512", cpu::kAvx512f, &batch_avx512},
    {"avx2", cpu::kAvx2, &batch_avx2},
#endif
    {"portable", 0, &batch_portable},
};

}  // namespace

std::span<const cpu::Kernel<Md5FourBytesBatchFn>> md5_four_bytes_batch_kernels() {
  return kKernels;
}

void md5_prefix64_four_bytes_batch(const std::uint32_t* words, std::size_t count,
                                   std::uint64_t* out) {
  static const Md5FourBytesBatchFn kernel = cpu::pick(md5_four_bytes_batch_kernels());
  kernel(words, count, out);
}

}  // namespace pendrel::text
