#include "core/transforms/adaptive_sizer/near_duplicates.h"

#include <algorithm>
#include <cstring>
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


}  // namespace

// An exact index over the representatives, answering "is any of them within
// `threshold` (at most 3) bits of this one?". Two fingerprints within 3 bits
// agree exactly on at least one of their four 16-bit blocks, so each (block,
// value) bucket lists the representatives that have it and only those need
// the full test. Buckets may merge block values (fewer buckets while there
// are few representatives); that only adds tests, never changes an answer.
//
// A bucket is one block of slots carved from segments of 256 KB; when it
// fills, its contents move to a block twice the size and the old block goes
// to a free list for buckets that grow later. A bucket thus stays
// contiguous (one distance scan) and holds at most twice its entries, with
// no allocation per bucket. Past 2^14 entries a bucket chains blocks of
// that size instead.
//
// Performance notes (10 MB of generated log lines, 112 000 items, 94 000
// groups): fingerprints of lines from one template share many stable bits,
// so some block values hold hundreds of representatives and the lookups make
// about 14 million distance tests; eight at a time with AVX-512 these take
// about 9 ms, against 30 ms one by one. Chained lists of single entries in
// hashed buckets took 430 ms, one growing array per bucket about 45 ms.
// Five blocks keyed in pairs (two of five agree) scan six to twelve times
// fewer representatives, but ten lookups per item instead of four made them
// three to four times slower on every input measured. Fingerprints of very
// short texts lean towards clear bits and crowd a few block values: a
// million lines "l0".."l999999" take about 0.25 s.
class NearDuplicateGroups::Index {
 public:
  // 2^bits buckets per block value table, bits from 8 to 16.
  explicit Index(unsigned bits) : bits_(bits), heads_(kBlocks << bits, 0) {}

  unsigned bits() const { return bits_; }

  void insert(std::uint64_t fp) {
    for (std::size_t b = 0; b < kBlocks; ++b) {
      std::uint64_t& head = heads_[bucket_of(fp, b)];
      std::uint32_t block = block_of(head);
      unsigned level = level_of(head);
      std::size_t fill = fill_of(head);
      if (block == 0) {
        block = allocate(0);
        at(block) = 0;
      } else if (fill == capacity_of(level)) {
        if (level < kMaxLevel) {
          // Move to a block twice the size; the old one is free for reuse.
          const std::uint32_t bigger = allocate(level + 1);
          at(bigger) = at(block);
          std::memcpy(&at(bigger) + 1, &at(block) + 1, fill * sizeof(std::uint64_t));
          release(block, level);
          block = bigger;
          ++level;
        } else {
          // A full block of the largest size: a new one goes before it.
          const std::uint32_t next = allocate(kMaxLevel);
          at(next) = block;
          block = next;
          fill = 0;
        }
      }
      (&at(block))[1 + fill] = fp;
      head = make_head(block, level, fill + 1);
    }
  }

  bool has_near(std::uint64_t fp, unsigned threshold, NearScanFn near) const {
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const std::uint64_t head = heads_[bucket_of(fp, b)];
      std::uint32_t block = block_of(head);
      if (block == 0) continue;
      if (near(&at(block) + 1, fill_of(head), fp, threshold)) return true;
      // Older blocks, all full at the largest size.
      for (block = static_cast<std::uint32_t>(at(block)); block != 0;
           block = static_cast<std::uint32_t>(at(block))) {
        if (near(&at(block) + 1, capacity_of(kMaxLevel), fp, threshold)) return true;
      }
    }
    return false;
  }

  void prefetch_heads(std::uint64_t fp) const {
    for (std::size_t b = 0; b < kBlocks; ++b) __builtin_prefetch(&heads_[bucket_of(fp, b)]);
  }
  void prefetch_blocks(std::uint64_t fp) const {
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const std::uint32_t block = block_of(heads_[bucket_of(fp, b)]);
      if (block != 0) __builtin_prefetch(&at(block) + 1);
    }
  }

 private:
  static constexpr std::size_t kBlocks = 4;
  static constexpr unsigned kMinLevelSlots = 4;
  static constexpr unsigned kMaxLevel = 12;  // blocks of 4 << 12 = 2^14 fingerprints
  static constexpr unsigned kSegmentBits = 15;
  static constexpr std::uint32_t kSegmentSlots = 1U << kSegmentBits;

  // A bucket's head: its newest block (32 bits, 0 when empty), the block's
  // level (8 bits) and how many of its slots are filled (from bit 40), so
  // that a lookup goes straight to the fingerprints. A block's first slot
  // holds the older full block it follows (0 for none); on a free list, the
  // next free block.
  static std::uint64_t make_head(std::uint32_t block, unsigned level, std::size_t fill) {
    return std::uint64_t{block} | std::uint64_t{level} << 32 | std::uint64_t{fill} << 40;
  }
  static std::uint32_t block_of(std::uint64_t head) { return static_cast<std::uint32_t>(head); }
  static unsigned level_of(std::uint64_t head) { return static_cast<unsigned>(head >> 32) & 0xFF; }
  static std::size_t fill_of(std::uint64_t head) { return static_cast<std::size_t>(head >> 40); }
  static std::size_t capacity_of(unsigned level) { return std::size_t{kMinLevelSlots} << level; }

  std::size_t bucket_of(std::uint64_t fp, std::size_t b) const {
    const auto value = static_cast<std::uint32_t>((fp >> (16 * b)) & 0xFFFF);
    return (b << bits_) | ((value * 0x9E3779B1U) >> (32 - bits_));
  }

  std::uint64_t& at(std::uint32_t offset) const {
    return segments_[offset >> kSegmentBits][offset & (kSegmentSlots - 1)];
  }

  // A block of `level`, from its free list or else carved from the last
  // segment. Offset 0 is never handed out, so it can mark "none".
  std::uint32_t allocate(unsigned level) {
    if (free_[level] != 0) {
      const std::uint32_t block = free_[level];
      free_[level] = static_cast<std::uint32_t>(at(block));
      return block;
    }
    const std::size_t size = 1 + capacity_of(level);
    if (segments_.empty() || used_ + size > kSegmentSlots) {
      // Not value-initialised: slots are written before they are read.
      segments_.push_back(std::unique_ptr<std::uint64_t[]>(new std::uint64_t[kSegmentSlots]));
      used_ = segments_.size() == 1 ? 1 : 0;
    }
    const auto offset = static_cast<std::uint32_t>(((segments_.size() - 1) << kSegmentBits) | used_);
    used_ += static_cast<std::uint32_t>(size);
    return offset;
  }

  void release(std::uint32_t block, unsigned level) {
    at(block) = free_[level];
    free_[level] = block;
  }

  unsigned bits_;
  std::vector<std::uint64_t> heads_;  // per bucket, see make_head
  std::vector<std::unique_ptr<std::uint64_t[]>> segments_;
  std::uint32_t used_ = 0;  // slots taken in the last segment
  std::uint32_t free_[kMaxLevel + 1] = {};  // free blocks of each level, linked
};

std::span<const cpu::Kernel<NearScanFn>> near_scan_kernels() { return kKernels; }

NearScanFn near_scan_kernel() {
  static const NearScanFn kernel = cpu::pick(near_scan_kernels());
  return kernel;
}

// About four fingerprints per bucket of a block: fewer buckets paid off on
// small inputs (3 000 log lines: 64 us against 107 us with one per
// fingerprint) and cost nothing measurable on large ones.
NearDuplicateGroups::NearDuplicateGroups(unsigned threshold, NearScanFn near, std::size_t expected)
    : threshold_(threshold), near_(near), index_bits_(8) {
  while (index_bits_ < 16 && (std::size_t{1} << (index_bits_ + 2)) < expected) ++index_bits_;
}
NearDuplicateGroups::~NearDuplicateGroups() = default;

// Performance note: comparing with every representative costs n x groups
// distance tests, about 60 million for 10 000 varied log lines. For
// thresholds below 4 the index answers the same question once there are
// enough representatives to make it pay; it is sized from the expected
// count and doubles its buckets whenever they hold more than eight
// representatives each on average.
bool NearDuplicateGroups::add_one(std::uint64_t fp, std::span<const std::uint64_t> ahead) {
  constexpr std::size_t kIndexFrom = 256;
  constexpr std::size_t kIndexUpTo = std::size_t{1} << 28;  // entries and spare slots fit 32-bit offsets
  constexpr std::size_t kAhead = 16;
  if (!index_) {
    if (near_(representatives_.data(), representatives_.size(), fp, threshold_)) return false;
    representatives_.push_back(fp);
    if (threshold_ < 4 && representatives_.size() == kIndexFrom) {
      index_ = std::make_unique<Index>(index_bits_);
      for (const std::uint64_t rep : representatives_) index_->insert(rep);
    }
    return true;
  }
  // The buckets of the fingerprint kAhead places on and the newest blocks of
  // the one kAhead / 2 places on are fetched early: both tables outgrow the
  // second-level cache (a fifth off on 10 MB of log lines, half on a million
  // short lines).
  if (ahead.size() >= kAhead) index_->prefetch_heads(ahead[kAhead - 1]);
  if (ahead.size() >= kAhead / 2) index_->prefetch_blocks(ahead[kAhead / 2 - 1]);
  if (index_->has_near(fp, threshold_, near_)) return false;
  representatives_.push_back(fp);
  if (representatives_.size() > kIndexUpTo) {
    // Past what 32-bit offsets address: scan linearly from here on.
    index_.reset();
    return true;
  }
  index_->insert(fp);
  if (index_->bits() < 16 && representatives_.size() > (std::size_t{8} << index_->bits())) {
    const unsigned bits = index_->bits() + 1;
    index_.reset();
    index_ = std::make_unique<Index>(bits);
    for (const std::uint64_t rep : representatives_) index_->insert(rep);
  }
  return true;
}

std::size_t count_near_duplicate_groups(std::span<const std::uint64_t> fingerprints,
                                        unsigned threshold) {
  return count_near_duplicate_groups_with(fingerprints, threshold, near_scan_kernel());
}

std::size_t count_near_duplicate_groups_with(std::span<const std::uint64_t> fingerprints,
                                             unsigned threshold, NearScanFn near) {
  NearDuplicateGroups groups(threshold, near, fingerprints.size());
  groups.add(fingerprints);
  return groups.count();
}

}  // namespace pendrel::transforms::adaptive_sizer
