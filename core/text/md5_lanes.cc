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
  using md5_detail::kK;
  V m[16] = {};
  m[0] = m0;
  m[1] += 0x80u;
  m[14] += 32u;
  V a = V{} + 0x67452301u, b = V{} + 0xefcdab89u, c = V{} + 0x98badcfeu, d = V{} + 0x10325476u;
#define PENDREL_MD5_STEP(f, a, b, c, d, k, s, i) \
  do {                                           \
    const V t = a + (f) + kK[i] + m[k];          \
    a = b + ((t << (s)) | (t >> (32 - (s))));    \
  } while (0)
#pragma GCC unroll 4
  for (int i = 0; i < 16; i += 4) {
    PENDREL_MD5_STEP((d ^ (b & (c ^ d))), a, b, c, d, i, 7, i);
    PENDREL_MD5_STEP((c ^ (a & (b ^ c))), d, a, b, c, i + 1, 12, i + 1);
    PENDREL_MD5_STEP((b ^ (d & (a ^ b))), c, d, a, b, i + 2, 17, i + 2);
    PENDREL_MD5_STEP((a ^ (c & (d ^ a))), b, c, d, a, i + 3, 22, i + 3);
  }
#pragma GCC unroll 4
  for (int i = 16; i < 32; i += 4) {
    PENDREL_MD5_STEP((c ^ (d & (b ^ c))), a, b, c, d, (5 * i + 1) & 15, 5, i);
    PENDREL_MD5_STEP((b ^ (c & (a ^ b))), d, a, b, c, (5 * i + 6) & 15, 9, i + 1);
    PENDREL_MD5_STEP((a ^ (b & (d ^ a))), c, d, a, b, (5 * i + 11) & 15, 14, i + 2);
    PENDREL_MD5_STEP((d ^ (a & (c ^ d))), b, c, d, a, (5 * i + 16) & 15, 20, i + 3);
  }
#pragma GCC unroll 4
  for (int i = 32; i < 48; i += 4) {
    PENDREL_MD5_STEP((b ^ c ^ d), a, b, c, d, (3 * i + 5) & 15, 4, i);
    PENDREL_MD5_STEP((a ^ b ^ c), d, a, b, c, (3 * i + 8) & 15, 11, i + 1);
    PENDREL_MD5_STEP((d ^ a ^ b), c, d, a, b, (3 * i + 11) & 15, 16, i + 2);
    PENDREL_MD5_STEP((c ^ d ^ a), b, c, d, a, (3 * i + 14) & 15, 23, i + 3);
  }
#pragma GCC unroll 4
  for (int i = 48; i < 64; i += 4) {
    PENDREL_MD5_STEP((c ^ (b | ~d)), a, b, c, d, (7 * i) & 15, 6, i);
    PENDREL_MD5_STEP((b ^ (a | ~c)), d, a, b, c, (7 * i + 7) & 15, 10, i + 1);
    PENDREL_MD5_STEP((a ^ (d | ~b)), c, d, a, b, (7 * i + 14) & 15, 15, i + 2);
    PENDREL_MD5_STEP((d ^ (c | ~a)), b, c, d, a, (7 * i + 21) & 15, 21, i + 3);
  }
#undef PENDREL_MD5_STEP
  out_a = a + 0x67452301u;
  out_b = b + 0xefcdab89u;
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
