// MD5 of many 4-byte inputs at once, several lanes per instruction.
//
// One MD5 is a chain of 64 dependent steps, so a single digest costs about
// 100 ns however it is coded; independent digests computed side by side in
// vector lanes cost a small fraction of that each. The kernel is picked once
// per process through core/common/cpu.h (16 lanes with AVX-512, 8 with AVX2,
// else the portable one at a time). Every kernel's results equal
// md5_prefix64_four_bytes exactly; tests/core/text_digest_test.cc holds them
// equal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/common/cpu.h"

namespace pendrel::text {

// For i < count: out[i] = md5_prefix64_four_bytes(words[i]), the first 8
// bytes of MD5 of the four little-endian bytes of words[i], big-endian.
void md5_prefix64_four_bytes_batch(const std::uint32_t* words, std::size_t count,
                                   std::uint64_t* out);

using Md5FourBytesBatchFn = void (*)(const std::uint32_t* words, std::size_t count,
                                     std::uint64_t* out);

// Every kernel of md5_prefix64_four_bytes_batch built for this architecture,
// fastest first, the portable one last (for tests that hold them equal).
std::span<const cpu::Kernel<Md5FourBytesBatchFn>> md5_four_bytes_batch_kernels();

}  // namespace pendrel::text
