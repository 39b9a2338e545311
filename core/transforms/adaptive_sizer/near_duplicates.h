// Counting groups of near-duplicate SimHash fingerprints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/common/cpu.h"

namespace pendrel::transforms::adaptive_sizer {

// Whether any of `reps[0..count)` lies within `threshold` bits of `fp`.
using NearScanFn = bool (*)(const std::uint64_t* reps, std::size_t count, std::uint64_t fp,
                            unsigned threshold);

// Every distance kernel built for this architecture, fastest first, the
// portable one last (for tests that hold them equal).
std::span<const cpu::Kernel<NearScanFn>> near_scan_kernels();

// The distance kernel picked for this processor, once.
NearScanFn near_scan_kernel();

// Greedy grouping in order, one fingerprint at a time: a fingerprint within
// `threshold` bits of an earlier representative joins it, otherwise it
// becomes a representative. Holds only the representatives, so a caller can
// stop as soon as the count it has seen settles its question. Not
// thread-safe.
class NearDuplicateGroups {
 public:
  // Uses the distance kernel `near`, which the processor must offer.
  // `expected` is about how many fingerprints will come (it only sizes the
  // tables).
  NearDuplicateGroups(unsigned threshold, NearScanFn near, std::size_t expected);
  ~NearDuplicateGroups();
  NearDuplicateGroups(const NearDuplicateGroups&) = delete;
  NearDuplicateGroups& operator=(const NearDuplicateGroups&) = delete;

  // Groups `fingerprints`, the next ones in order, calling `settled(count,
  // added)` after each (count: representatives so far; added: fingerprints
  // taken from this span so far). Stops after the first fingerprint for
  // which it returns true, or at the end. Returns the number taken.
  template <class Settled>
  std::size_t add(std::span<const std::uint64_t> fingerprints, Settled&& settled);

  // Groups `fingerprints`, the next ones in order.
  void add(std::span<const std::uint64_t> fingerprints) {
    add(fingerprints, [](std::size_t, std::size_t) { return false; });
  }

  // The number of representatives so far.
  std::size_t count() const { return representatives_.size(); }

 private:
  class Index;

  // Whether `fp` starts a group (and records it when it does); `ahead` are
  // the fingerprints that follow it, for prefetching.
  bool add_one(std::uint64_t fp, std::span<const std::uint64_t> ahead);

  unsigned threshold_;
  NearScanFn near_;
  unsigned index_bits_;  // buckets per block of the index: 2^index_bits_
  std::vector<std::uint64_t> representatives_;
  std::unique_ptr<Index> index_;
};

template <class Settled>
std::size_t NearDuplicateGroups::add(std::span<const std::uint64_t> fingerprints, Settled&& settled) {
  for (std::size_t i = 0; i < fingerprints.size(); ++i) {
    add_one(fingerprints[i], fingerprints.subspan(i + 1));
    if (settled(count(), i + 1)) return i + 1;
  }
  return fingerprints.size();
}

// The number of groups of `fingerprints` (NearDuplicateGroups over all of
// them), with the picked kernel or with `near`, which the processor must
// offer.
std::size_t count_near_duplicate_groups(std::span<const std::uint64_t> fingerprints,
                                        unsigned threshold);
std::size_t count_near_duplicate_groups_with(std::span<const std::uint64_t> fingerprints,
                                             unsigned threshold, NearScanFn near);

}  // namespace pendrel::transforms::adaptive_sizer
