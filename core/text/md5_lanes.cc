#include "core/text/md5_lanes.h"

#include <cstring>

#include "core/text/md5_block.h"

namespace pendrel::text {
namespace {

// The one-block compression of a 4-byte message for a vector of lanes V.
// Message words other than m0 are constants (0x80 padding, bit length 32),
// written as such so the compiler folds them.
template <class V>
__attribute__((always_inline)) inline void md5_four_bytes_lanes(V m0, V& out_a, V& out_b) {
  V m[16] = {};
  m[0] = m0;
  m[1] += 0x80u;
  m[14] += 32u;
  md5_detail::compress_first_half(m, out_a, out_b);
}

template <class V, std::size_t kLanes>
__attribute__((always_inline)) inline void batch_lanes(const std::uint32_t* words,
                                                       std::size_t count, std::uint64_t* out) {
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    V m0;
    std::memcpy(&m0, words + i, sizeof m0);
    V a, b;
    md5_four_bytes_lanes(m0, a, b);
    std::uint32_t av[kLanes], bv[kLanes];
    std::memcpy(av, &a, sizeof av);
    std::memcpy(bv, &b, sizeof bv);
    for (std::size_t l = 0; l < kLanes; ++l) out[i + l] = md5_detail::first8_big_endian(av[l], bv[l]);
  }
  for (; i < count; ++i) out[i] = md5_prefix64_four_bytes(words[i]);
}

using Lanes16 = std::uint32_t __attribute__((vector_size(64)));
using Lanes8 = std::uint32_t __attribute__((vector_size(32)));

__attribute__((target("avx512f"))) void batch_avx512(const std::uint32_t* words,
                                                     std::size_t count, std::uint64_t* out) {
  batch_lanes<Lanes16, 16>(words, count, out);
}

__attribute__((target("avx2"))) void batch_avx2(const std::uint32_t* words, std::size_t count,
                                                std::uint64_t* out) {
  batch_lanes<Lanes8, 8>(words, count, out);
}

void batch_scalar(const std::uint32_t* words, std::size_t count, std::uint64_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = md5_prefix64_four_bytes(words[i]);
}

using BatchFn = void (*)(const std::uint32_t*, std::size_t, std::uint64_t*);

BatchFn pick_kernel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return batch_avx512;
  if (__builtin_cpu_supports("avx2")) return batch_avx2;
  return batch_scalar;
}

}  // namespace

void md5_prefix64_four_bytes_batch(const std::uint32_t* words, std::size_t count,
                                   std::uint64_t* out) {
  static const BatchFn kernel = pick_kernel();
  kernel(words, count, out);
}

bool md5_prefix64_four_bytes_batch_using(unsigned lanes, const std::uint32_t* words,
                                         std::size_t count, std::uint64_t* out) {
  __builtin_cpu_init();
  if (lanes == 16 && __builtin_cpu_supports("avx512f")) {
    batch_avx512(words, count, out);
    return true;
  }
  if (lanes == 8 && __builtin_cpu_supports("avx2")) {
    batch_avx2(words, count, out);
    return true;
  }
  if (lanes == 1) {
    batch_scalar(words, count, out);
    return true;
  }
  return false;
}

}  // namespace pendrel::text
