#include "core/transforms/adaptive_sizer/near_duplicates.h"

#include <memory>
#include <vector>

#if PENDREL_X86_64
#include <immintrin.h>
#endif

namespace pendrel::transforms::adaptive_sizer {
namespace {

// Number of differing bits. Written out because std::popcount becomes a
// library call on baseline x86-64, which dominated the grouping when measured.
unsigned bit_distance(std::uint64_t a, std::uint64_t b) {
  std::uint64_t x = a ^ b;
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}

bool any_near_portable(const std::uint64_t* reps, std::size_t count, std::uint64_t fp,
                       unsigned threshold) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bit_distance(reps[i], fp) <= threshold) return true;
  }
  return false;
}

#if PENDREL_X86_64

__attribute__((target("popcnt"))) bool any_near_popcnt(const std::uint64_t* reps,
                                                       std::size_t count, std::uint64_t fp,
                                                       unsigned threshold) {
  for (std::size_t i = 0; i < count; ++i) {
    if (static_cast<unsigned>(__builtin_popcountll(reps[i] ^ fp)) <= threshold) return true;
  }
  return false;
}

// Eight distance tests per step; a short rest is one masked step.
__attribute__((target("avx512f,avx512vpopcntdq"))) bool any_near_avx512(
    const std::uint64_t* reps, std::size_t count, std::uint64_t fp, unsigned threshold) {
  const __m512i query = _mm512_set1_epi64(static_cast<long long>(fp));
  const __m512i limit = _mm512_set1_epi64(threshold);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m512i x = _mm512_xor_si512(_mm512_loadu_si512(reps + i), query);
    if (_mm512_cmple_epu64_mask(_mm512_popcnt_epi64(x), limit) != 0) return true;
  }
  if (i == count) return false;
  const __mmask8 rest = static_cast<__mmask8>((1U << (count - i)) - 1);
  const __m512i x = _mm512_xor_si512(_mm512_maskz_loadu_epi64(rest, reps + i), query);
  return _mm512_mask_cmple_epu64_mask(rest, _mm512_popcnt_epi64(x), limit) != 0;
}

#endif  // PENDREL_X86_64

constexpr cpu::Kernel<NearScanFn> kKernels[] = {
#if PENDREL_X86_64
    {"avx512", cpu::kAvx512f | cpu::kAvx512vpopcntdq, &any_near_avx512},
    {"popcnt", cpu::kPopcnt, &any_near_popcnt},
#endif
    {"portable", 0, &any_near_portable},
};

// Greedy grouping by comparing with every representative so far.
std::size_t count_groups_linear(std::span<const std::uint64_t> fingerprints, unsigned threshold,
                                NearScanFn near) {
  std::vector<std::uint64_t> representatives;
  for (std::uint64_t fp : fingerprints) {
    if (!near(representatives.data(), representatives.size(), fp, threshold)) {
      representatives.push_back(fp);
    }
  }
  return representatives.size();
}

// Greedy grouping through an exact index over the representatives, answering
// "is any of them within `threshold` (at most 3) bits of this one?". Two
// fingerprints within 3 bits agree exactly on at least one of the four 16-bit
// blocks, so each (block, value) bucket keeps the representatives that have
// it and only those need the full test. Buckets may merge block values (fewer
// buckets for fewer items); that only adds tests, never changes an answer.
//
// Performance notes (10 MB of generated log lines, 112 000 items, 94 000
// groups): fingerprints of lines from one template share many stable bits,
// so some block values hold hundreds of representatives and the lookups make
// about 14 million distance tests (31 million for 10 MB of JSON rows, 0.19
// million for 1 MB of logs: they grow faster than the items). Eight at a
// time with AVX-512 the grouping takes about 9 ms, against 30 ms one by one.
// All fingerprints are known up front, so every bucket gets a fixed slice of
// one array sized by counting all fingerprints first (each could become a
// representative): no allocation per bucket. Chained lists in hashed buckets
// took 430 ms here, one growing array per bucket about 45 ms. Five blocks
// keyed in pairs (two of five agree) scan six to twelve times fewer
// representatives, but ten lookups per item instead of four made them three
// to four times slower on every input measured. Fingerprints
// of very short texts lean towards clear bits and crowd a few block values:
// a million lines "l0".."l999999" take about 0.25 s.
class NearDuplicateIndex {
 public:
  NearDuplicateIndex(std::span<const std::uint64_t> fingerprints, NearScanFn near)
      : near_(near) {
    const std::size_t n = fingerprints.size();
    bits_ = 8;
    // About four fingerprints per bucket of a block: setting up fewer
    // buckets paid off on small inputs (3 000 log lines: 64 us against 107
    // us with one per fingerprint) and cost nothing measurable on large ones.
    while (bits_ < 16 && (std::size_t{1} << (bits_ + 2)) < n) ++bits_;
    const std::size_t buckets = kBlocks << bits_;
    slices_.assign(buckets, Slice{0, 0});
    for (std::uint64_t fp : fingerprints) {
      for (std::size_t b = 0; b < kBlocks; ++b) ++slices_[bucket_of(fp, b)].end;
    }
    std::uint32_t next = 0;
    for (Slice& slice : slices_) {
      slice.begin = next;
      next += slice.end;
      slice.end = slice.begin;
    }
    entries_.reset(new std::uint64_t[kBlocks * n]);
  }

  // Performance note: the bucket slices (2 MB at most) and the entries are
  // larger than the second-level cache, so the slices of the fingerprint
  // kAhead places on and the entries of the one kAhead / 2 places on are
  // prefetched; this took a fifth off on 10 MB of log lines and half on a
  // million short lines.
  std::size_t count_groups(std::span<const std::uint64_t> fingerprints, unsigned threshold) {
    constexpr std::size_t kAhead = 16;
    const std::size_t n = fingerprints.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) {
        for (std::size_t b = 0; b < kBlocks; ++b) {
          __builtin_prefetch(&slices_[bucket_of(fingerprints[i + kAhead], b)]);
        }
      }
      if (i + kAhead / 2 < n) {
        for (std::size_t b = 0; b < kBlocks; ++b) {
          __builtin_prefetch(
              &entries_[slices_[bucket_of(fingerprints[i + kAhead / 2], b)].begin]);
        }
      }
      const std::uint64_t fp = fingerprints[i];
      if (has_near(fp, threshold)) continue;
      ++count;
      for (std::size_t b = 0; b < kBlocks; ++b) entries_[slices_[bucket_of(fp, b)].end++] = fp;
    }
    return count;
  }

 private:
  static constexpr std::size_t kBlocks = 4;

  // Bucket i holds its representatives in entries_[begin, end).
  struct Slice {
    std::uint32_t begin;
    std::uint32_t end;
  };

  std::size_t bucket_of(std::uint64_t fp, std::size_t b) const {
    const auto value = static_cast<std::uint32_t>((fp >> (16 * b)) & 0xFFFF);
    return (b << bits_) | ((value * 0x9E3779B1U) >> (32 - bits_));
  }

  bool has_near(std::uint64_t fp, unsigned threshold) const {
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const Slice& slice = slices_[bucket_of(fp, b)];
      if (near_(entries_.get() + slice.begin, slice.end - slice.begin, fp, threshold)) return true;
    }
    return false;
  }

  NearScanFn near_;
  unsigned bits_ = 0;
  std::vector<Slice> slices_;
  std::unique_ptr<std::uint64_t[]> entries_;
};

}  // namespace

std::span<const cpu::Kernel<NearScanFn>> near_scan_kernels() { return kKernels; }

std::size_t count_near_duplicate_groups(std::span<const std::uint64_t> fingerprints,
                                        unsigned threshold) {
  static const NearScanFn kernel = cpu::pick(near_scan_kernels());
  return count_near_duplicate_groups_with(fingerprints, threshold, kernel);
}

std::size_t count_near_duplicate_groups_with(std::span<const std::uint64_t> fingerprints,
                                             unsigned threshold, NearScanFn near) {
  // Performance note: comparing with every representative costs n x groups
  // distance tests, about 60 million for 10 000 varied log lines. For
  // thresholds below 4 the exact index above answers the same question with
  // the same count. Small inputs scan linearly.
  constexpr std::size_t kIndexFrom = 256;
  constexpr std::size_t kIndexUpTo = std::size_t{1} << 30;  // four entries each fit 32-bit offsets
  if (threshold >= 4 || fingerprints.size() < kIndexFrom || fingerprints.size() > kIndexUpTo) {
    return count_groups_linear(fingerprints, threshold, near);
  }
  return NearDuplicateIndex(fingerprints, near).count_groups(fingerprints, threshold);
}

}  // namespace pendrel::transforms::adaptive_sizer
