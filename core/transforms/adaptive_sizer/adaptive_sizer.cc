#include "core/transforms/adaptive_sizer/adaptive_sizer.h"

#include <algorithm>
#include <string>

#include "core/transforms/adaptive_sizer/bigram_curve.h"
#include "core/transforms/adaptive_sizer/decision.h"
#include "core/transforms/adaptive_sizer/gram_fingerprints.h"
#include "core/transforms/adaptive_sizer/lowered_items.h"

namespace pendrel::transforms {
namespace adaptive_sizer {
namespace {

// The fast path.
//
// Performance notes (generated log lines and JSON rows, measured against
// zlib level 1 on the same bytes by bench/adaptive_sizer_bench.cc: about 2.3
// (JSON rows) to 2.8 (logs) times the zlib time at 1 MB and 3.4 times for
// 10 MB of logs, of which the two deflate passes of the compressibility
// check take about 40%):
// - Every item is lower-cased once, into one buffer that both the
//   fingerprints and the bigram curve read (LoweredItems).
// - Fingerprints: gram digests cached for the call and computed in vector
//   lanes, SimHash counters in byte lanes (see gram_fingerprints.cc).
// - Near-duplicate grouping uses an exact block index instead of comparing
//   with every representative (see near_duplicates.cc).
// - Bigram strings are interned to ids once and pairs kept as 64-bit keys
//   (see bigram_curve.cc).
// - Tables start at a size that stays in the caches and grow as needed;
//   sized for the worst case of a 10 MB input they were mostly empty, yet
//   zeroing and faulting them in and the cache misses of sparse probing
//   made such a call almost twice as slow per byte as a 1 MB one.
// - The head of the compressibility check is a prefix of the joined whole,
//   so only one join is built.

// Working storage of the fast path. Large tables and buffers are faulted in
// page by page on first use; keeping them per thread between calls saved
// about 15% of the time on repeated 1 MB calls (measured with the benchmark).
struct Scratch {
  LoweredItems lowered;
  GramFingerprints fingerprints;
  BigramCurve bigrams;
};

// Inputs up to this size use the calling thread's kept scratch, so a thread
// holds on to at most about ten times this much; larger ones get their own.
constexpr std::size_t kThreadScratchMaxBytes = 2 << 20;

struct FastSteps {
  std::span<const std::string_view> items;
  Scratch& scratch;

  FastSteps(std::span<const std::string_view> all, Scratch& storage)
      : items(all), scratch(storage) {
    scratch.lowered.fill(items);
  }

  std::vector<std::uint64_t> fingerprints() const {
    return scratch.fingerprints.compute(scratch.lowered, fingerprint_chunk_kernel());
  }
  std::vector<std::uint64_t> curve() const { return scratch.bigrams.compute(scratch.lowered); }
  std::size_t compressibility(std::size_t k, std::size_t ceiling) const {
    const std::size_t n = items.size();
    if (k >= n || k >= ceiling) return k;
    std::size_t whole_size = n - 1;
    for (std::string_view item : items) whole_size += item.size();
    if (whole_size < kCompressMinBytes) return k;
    // The head (first k items joined) is a prefix of the whole. This check
    // is the last step, so the whole goes into the buffer of the lowered
    // items, which is already faulted in (a fresh buffer of the input's size
    // made a fifth of the page faults of a 10 MB call).
    std::string& whole = scratch.lowered.buffer;
    whole.clear();
    whole.reserve(whole_size);
    std::size_t head_size = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) whole.push_back('\n');
      whole.append(items[i]);
      if (i + 1 == k) head_size = whole.size();
    }
    const std::string_view head = std::string_view(whole).substr(0, head_size);
    return compare_compressibility(whole, head, k, ceiling, kCompressTolerance);
  }
};

}  // namespace
}  // namespace adaptive_sizer

std::size_t adaptive_keep_count(std::span<const std::string_view> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k) {
  using adaptive_sizer::Scratch;
  if (items.size() < adaptive_sizer::kShortSequence) return items.size();
  std::size_t bytes = 0;
  for (std::string_view item : items) bytes += item.size();
  if (bytes > adaptive_sizer::kThreadScratchMaxBytes) {
    Scratch own;
    adaptive_sizer::FastSteps steps(items, own);
    return adaptive_sizer::decide(items.size(), bias, min_k, max_k, steps);
  }
  thread_local Scratch kept;
  adaptive_sizer::FastSteps steps(items, kept);
  return adaptive_sizer::decide(items.size(), bias, min_k, max_k, steps);
}

// Every return of decide() is the item count (short sequences), at most the
// ceiling (near-duplicate path) or max(min_k, at most the ceiling).
std::size_t adaptive_keep_count_bound(std::size_t item_count, std::size_t min_k,
                                      std::optional<std::size_t> max_k) {
  if (item_count < adaptive_sizer::kShortSequence) return item_count;
  return std::max(min_k, max_k.value_or(item_count));
}

std::size_t adaptive_keep_count(std::span<const std::string> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k) {
  std::vector<std::string_view> views(items.begin(), items.end());
  return adaptive_keep_count(std::span<const std::string_view>(views), bias, min_k, max_k);
}

}  // namespace pendrel::transforms
