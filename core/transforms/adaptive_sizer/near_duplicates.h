// Counting groups of near-duplicate SimHash fingerprints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/common/cpu.h"

namespace pendrel::transforms::adaptive_sizer {

// Greedy grouping in order: a fingerprint within `threshold` bits of an
// earlier representative joins it, otherwise it becomes a representative.
// Returns the number of representatives. Uses the distance kernel picked for
// this processor.
std::size_t count_near_duplicate_groups(std::span<const std::uint64_t> fingerprints,
                                        unsigned threshold);

// Whether any of `reps[0..count)` lies within `threshold` bits of `fp`.
using NearScanFn = bool (*)(const std::uint64_t* reps, std::size_t count, std::uint64_t fp,
                            unsigned threshold);

// Every distance kernel built for this architecture, fastest first, the
// portable one last (for tests that hold them equal).
std::span<const cpu::Kernel<NearScanFn>> near_scan_kernels();

// count_near_duplicate_groups with the distance kernel `near`, which the
// processor must offer.
std::size_t count_near_duplicate_groups_with(std::span<const std::uint64_t> fingerprints,
                                             unsigned threshold, NearScanFn near);

}  // namespace pendrel::transforms::adaptive_sizer
