/*
 * Checks the digest helpers against fixed vectors and zlib. It covers md5_hex and sha256_hex on
 * standard inputs, and the one-block MD5 kernel that returns the first eight digest bytes as an
 * integer. It also checks the lane-parallel batch kernels for four-byte inputs against that
 * kernel, and zlib_level1_size against zlib's own compress2 at level 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "core/text/deflate_size.h"
#include "core/text/digest.h"
#include "core/text/md5_block.h"
#include "core/text/md5_lanes.h"

namespace pendrel::text {
namespace {

TEST(Digest, KnownVectors) {
  struct Case {
    std::string input, md5, sha256;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b",
       "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  // The input with an embedded NUL shows that the length, not a terminator, bounds what is hashed.
  for (const Case& c : cases) {
    EXPECT_EQ(md5_hex(c.input), c.md5);
    EXPECT_EQ(sha256_hex(c.input), c.sha256);
  }
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes, 4), "000fa0ff");
}

TEST(Digest, OneBlockKernelEqualsLibcrypto) {
  // Packs the first eight digest bytes most significant first, the form the prefix kernels return.
  const auto prefix64 = [](const Md5Digest& d) {
    std::uint64_t h = 0;
    for (int i = 0; i < 8; ++i) h = (h << 8) | d[i];
    return h;
  };
  std::string data;
  // A xorshift generator grows the data one byte at a time, so every length from 0 to
  // kMd5OneBlockMax is compared with the full MD5, padding layouts included.
  std::uint32_t x = 2463534242u;
  for (std::size_t len = 0; len <= kMd5OneBlockMax; ++len) {
    EXPECT_EQ(md5_prefix64_one_block(data), prefix64(md5(data))) << len;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data.push_back(static_cast<char>(x));
  }
  for (std::uint32_t word : {0u, 0x64636261u, 0xFFFFFFFFu, 0x80808080u, x}) {
    // The word's bytes are taken in memory order, which is how md5_prefix64_four_bytes must read
    // them.
    const std::string bytes(reinterpret_cast<const char*>(&word), 4);
    EXPECT_EQ(md5_prefix64_four_bytes(word), prefix64(md5(bytes)));
  }
}

TEST(Digest, EveryLaneKernelEqualsTheOneBlockKernel) {
  // 37 words: whole vectors of 16 and 8 lanes plus a remainder.
  std::vector<std::uint32_t> words = {0u, 0x64636261u, 0xFFFFFFFFu};
  std::uint32_t x = 7;
  while (words.size() < 37) {
    x = x * 1664525u + 1013904223u;
    words.push_back(x);
  }
  for (const auto& kernel : md5_four_bytes_batch_kernels()) {
    // Skipped kernels still count: the dispatching batch call below must match whichever kernel it
    // picks.
    if (!cpu::offers(kernel.needs)) continue;  // this processor lacks its instructions
    std::vector<std::uint64_t> out(words.size(), 0);
    kernel.fn(words.data(), words.size(), out.data());
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(out[i], md5_prefix64_four_bytes(words[i])) << kernel.name << ", word " << i;
    }
  }
  std::vector<std::uint64_t> out(words.size(), 0);
  md5_prefix64_four_bytes_batch(words.data(), words.size(), out.data());
  for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(out[i], md5_prefix64_four_bytes(words[i]));
}

TEST(DeflateSize, MeasuresZlibStreamAtLevelOne) {
  // Header, one (empty) final block and the Adler-32 trailer.
  EXPECT_GE(zlib_level1_size(""), 8u);
  EXPECT_LE(zlib_level1_size(""), 11u);
  // Close to zlib's own level-1 size on ordinary text (encoders differ a little).
  std::string log;
  for (int i = 0; i < 2000; ++i) {
    log += "2024-05-01 12:00:" + std::to_string(i % 60) + " INFO worker " + std::to_string(i % 7) +
           " handled request " + std::to_string(i * 7919 % 10007) + "\n";
  }
  // compress2 at level 1 is the reference size, and the result must stay within 15% of it.
  uLongf zlen = compressBound(log.size());
  std::string zbuf(zlen, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(zbuf.data()), &zlen,
                      reinterpret_cast<const Bytef*>(log.data()), log.size(), 1),
            Z_OK);
  const double ours = static_cast<double>(zlib_level1_size(log));
  EXPECT_NEAR(ours / static_cast<double>(zlen), 1.0, 0.15);
  const std::string repetitive(100000, 'a');
  std::string noisy;
  std::uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < 100000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    noisy.push_back(static_cast<char>(x));
  }
  // 100000 repeated bytes shrink below 1000. Pseudo-random bytes cannot shrink, so stored blocks
  // add under 100 bytes of overhead.
  EXPECT_LT(zlib_level1_size(repetitive), 1000u);
  EXPECT_GE(zlib_level1_size(noisy), noisy.size());
  EXPECT_LT(zlib_level1_size(noisy), noisy.size() + 100);
}

}  // namespace
}  // namespace pendrel::text
