// A one-block MD5 kernel for short inputs in hot loops.
//
// Inputs of at most 55 bytes fit, with MD5's padding and length, in a single
// 64-byte block, so their digest is one run of the compression function. The
// kernel is inline so that callers hashing fixed-shape inputs (a 4-byte gram)
// get the constant message words folded away. tests/core/text_digest_test.cc
// holds it equal to libcrypto's MD5.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pendrel::text {

static_assert(std::endian::native == std::endian::little,
              "the one-block MD5 kernel loads message words in host order");

inline constexpr std::size_t kMd5OneBlockMax = 55;

namespace md5_detail {

inline constexpr std::uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

// The first two state words after compressing one block `m` from the initial
// state: digest bytes 0..3 and 4..7 in little-endian order. `W` is
// std::uint32_t, or a GCC vector of them to run one message per lane (the
// multi-lane kernel in md5_lanes.cc); constant message words fold away when
// the call is inlined.
template <class W>
__attribute__((always_inline)) inline void compress_first_half(const W (&m)[16], W& out_a, W& out_b) {
  W a = W{} + 0x67452301u, b = W{} + 0xefcdab89u, c = W{} + 0x98badcfeu, d = W{} + 0x10325476u;
#define PENDREL_MD5_STEP(f, a, b, c, d, k, s, i) \
  do {                                           \
    const W t = a + (f) + kK[i] + m[k];          \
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

inline std::uint64_t first8_big_endian(std::uint32_t a, std::uint32_t b) {
  return (static_cast<std::uint64_t>(__builtin_bswap32(a)) << 32) | __builtin_bswap32(b);
}

}  // namespace md5_detail

// The first 8 bytes of MD5(`data`) read as a big-endian integer, for `data`
// of at most kMd5OneBlockMax bytes (longer input is the caller's error).
inline std::uint64_t md5_prefix64_one_block(std::string_view data) {
  std::uint32_t m[16] = {};
  std::memcpy(m, data.data(), data.size());  // little-endian words, as MD5 reads them
  reinterpret_cast<unsigned char*>(m)[data.size()] = 0x80;
  m[14] = static_cast<std::uint32_t>(data.size() * 8);
  std::uint32_t a, b;
  md5_detail::compress_first_half(m, a, b);
  return md5_detail::first8_big_endian(a, b);
}

// The same for exactly four bytes packed little-endian in `word` (the common
// 4-byte gram), with the constant message words known to the compiler.
inline std::uint64_t md5_prefix64_four_bytes(std::uint32_t word) {
  std::uint32_t m[16] = {word, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0};
  std::uint32_t a, b;
  md5_detail::compress_first_half(m, a, b);
  return md5_detail::first8_big_endian(a, b);
}

}  // namespace pendrel::text
