// MD5 of many 4-byte inputs at once, several lanes per instruction.
//
// One MD5 is a chain of 64 dependent steps, so a single digest costs about
// 100 ns however it is coded; independent digests computed side by side in
// vector lanes cost a small fraction of that each. The kernel is chosen once
// per process from what the processor offers (16 lanes with AVX-512, 8 with
// AVX2, else one at a time). Results equal md5_prefix64_four_bytes exactly;
// tests/core/text_digest_test.cc holds them equal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pendrel::text {

// For i < count: out[i] = md5_prefix64_four_bytes(words[i]), the first 8
// bytes of MD5 of the four little-endian bytes of words[i], big-endian.
void md5_prefix64_four_bytes_batch(const std::uint32_t* words, std::size_t count,
                                   std::uint64_t* out);

// The same with the kernel of `lanes` lanes (16, 8 or 1), for tests that hold
// every kernel equal. Returns false, computing nothing, when the processor
// lacks that kernel's instructions.
bool md5_prefix64_four_bytes_batch_using(unsigned lanes, const std::uint32_t* words,
                                         std::size_t count, std::uint64_t* out);

}  // namespace pendrel::text
