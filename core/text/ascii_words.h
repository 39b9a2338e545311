// Splitting ASCII text into words, 64 bytes at a time.
//
// for_each_word (unicode.h) tests every byte for white space; for text known
// to be ASCII the same words come from a 64-bit mask of the white space in
// each 64-byte block, which skips whole words at a time. Splitting byte by
// byte made the sizer's bigram curve 8% (log lines) to 25% (JSON rows)
// slower.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "core/common/cpu.h"
#include "core/text/ascii.h"

#if PENDREL_X86_64
#include <emmintrin.h>
#endif

namespace pendrel::text {

// The versions of the white-space mask.
enum class AsciiSpaceKernel { kPortable, kSse2 };

inline constexpr cpu::Kernel<AsciiSpaceKernel> kAsciiSpaceKernels[] = {
#if PENDREL_X86_64
    {"sse2", cpu::kSse2, AsciiSpaceKernel::kSse2},
#endif
    {"portable", 0, AsciiSpaceKernel::kPortable},
};

// The kernel for_each_ascii_word callers pass, picked once per process.
inline AsciiSpaceKernel ascii_space_kernel() {
  static const AsciiSpaceKernel kernel =
      cpu::pick(std::span<const cpu::Kernel<AsciiSpaceKernel>>(kAsciiSpaceKernels));
  return kernel;
}

namespace ascii_words_detail {

// Bit i is set when byte i of the 64 at `p` is ASCII white space
// (is_ascii_space: ' ' and \t to \r, the White_Space characters below 0x80).
inline std::uint64_t space_mask_portable(const char* p) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= std::uint64_t{is_ascii_space(p[i])} << i;
  return mask;
}

#if PENDREL_X86_64
// The same, sixteen bytes per step.
__attribute__((target("sse2"))) inline std::uint64_t space_mask_sse2(const char* p) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8(0x09);
  const __m128i four = _mm_set1_epi8(4);
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    const __m128i from_tab = _mm_sub_epi8(v, tab);  // \t..\r become 0..4
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, four), from_tab);
    const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(v, space), control);
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(white)))
            << (16 * part);
  }
  return mask;
}
#endif

template <std::uint64_t (*kSpaceMask)(const char*), class Fn>
void split(std::string_view text, Fn& fn) {
  const std::size_t n = text.size();
  bool in_word = false;
  std::size_t word_start = 0;
  for (std::size_t base = 0; base < n; base += 64) {
    std::uint64_t space;
    if (n - base >= 64) {
      space = kSpaceMask(text.data() + base);
    } else {
      char tail[64];
      std::memset(tail, ' ', sizeof tail);  // past the end counts as white space
      std::memcpy(tail, text.data() + base, n - base);
      space = kSpaceMask(tail);
    }
    unsigned i = 0;
    while (i < 64) {
      const std::uint64_t rest = (in_word ? space : ~space) >> i;
      if (rest == 0) break;
      i += static_cast<unsigned>(__builtin_ctzll(rest));
      if (in_word) {
        fn(text.substr(word_start, base + i - word_start));
      } else {
        word_start = base + i;
      }
      in_word = !in_word;
    }
  }
  if (in_word) fn(text.substr(word_start));
}

}  // namespace ascii_words_detail

// Calls `fn(word)` for every maximal run of non-white-space bytes of `text`,
// in order, using the white-space mask `kernel` (ascii_space_kernel(), or any
// of kAsciiSpaceKernels in tests). For text without bytes at or above 0x80
// the words are those of for_each_word; other bytes count as word bytes.
template <class Fn>
void for_each_ascii_word(std::string_view text, AsciiSpaceKernel kernel, Fn&& fn) {
#if PENDREL_X86_64
  if (kernel == AsciiSpaceKernel::kSse2) {
    ascii_words_detail::split<&ascii_words_detail::space_mask_sse2>(text, fn);
    return;
  }
#endif
  ascii_words_detail::split<&ascii_words_detail::space_mask_portable>(text, fn);
}

}  // namespace pendrel::text
