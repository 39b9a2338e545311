#include "core/transforms/adaptive_sizer/adaptive_sizer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/transforms/adaptive_sizer/bigram_curve.h"
#include "core/transforms/adaptive_sizer/decision.h"
#include "core/transforms/adaptive_sizer/gram_fingerprints.h"
#include "core/transforms/adaptive_sizer/item_sequences.h"
#include "core/transforms/adaptive_sizer/lowered_items.h"
#include "core/transforms/adaptive_sizer/near_duplicates.h"
#include "core/transforms/adaptive_sizer/recent_items.h"

namespace pendrel::transforms {
namespace adaptive_sizer {
namespace {

// The fast path.
//
// Performance notes (generated log lines and JSON rows, measured against
// zlib level 1 on the same bytes by bench/adaptive_sizer_bench.cc, and real
// logs by bench/real_corpus_bench.py):
// - The grouping stops as soon as the groups seen settle the result
//   (GroupingStop): on real logs with the log compressor's ceiling of 100
//   lines, most of the fingerprints and all of the curve and the deflate
//   passes are skipped (a 360 KB package log: 3.3 ms down to 1.3 ms).
// - Items are read in order and lowered a chunk or a run at a time, so the
//   call holds no copy of the input and nothing per item beyond the curve:
//   on 64 MB of short lines it stays under 2 MB, and under 40 MB where the
//   curve is needed (it was 50 to 120 bytes per line).
// - Fingerprints: gram digests cached for the call and computed in vector
//   lanes, SimHash counters in byte lanes (see gram_fingerprints.cc); an
//   item equal to a recent one reuses its fingerprint (RecentItems).
// - Near-duplicate grouping uses an exact block index instead of comparing
//   with every representative (see near_duplicates.cc).
// - The curve reads the items twice so as to store only the strings that
//   may repeat (see bigram_curve.cc); that costs about a quarter more time
//   than holding an id per word, where it runs at all.
// - Tables start at a size that stays in the caches and grow as needed.
// - The head of the compressibility check is a prefix of the joined whole,
//   so only one join is built; the lines of a text are the text itself.

// Working storage of the fast path. Large tables and buffers are faulted in
// page by page on first use; keeping them per thread between calls saved
// about 15% of the time on repeated 1 MB calls (measured with the benchmark).
struct Scratch {
  LoweredItems lowered;
  RecentItems recent;
  GramFingerprints fingerprints;
  BigramCurve bigrams;
  std::vector<std::uint64_t> chunk_fingerprints;
  std::vector<std::uint32_t> chunk_sources;
};

// Inputs up to this size use the calling thread's kept scratch, so a thread
// holds on to at most about ten times this much; larger ones get their own.
constexpr std::size_t kThreadScratchMaxBytes = 2 << 20;

// Items are fingerprinted and grouped in chunks of at most this many items
// and (unless one item is longer) bytes, so that the grouping can stop
// early and only a chunk is lowered at a time.
constexpr std::size_t kChunkItems = 4096;
constexpr std::size_t kChunkBytes = 64 << 10;

template <class Items>
struct FastSteps {
  const Items& items;
  std::size_t text_bytes;
  Scratch& scratch;

  // The grouping's state between calls of groups().
  std::optional<NearDuplicateGroups> grouping;
  typename Items::Reader reader = items.reader();
  std::string_view item;
  bool more = false;
  std::size_t seen = 0;
  std::vector<std::pair<std::string_view, RecentItems::Probe>> misses;
  std::vector<std::uint64_t> lowered_fingerprints;

  // Fingerprints chunk by chunk, each grouped as soon as it is known; an
  // item equal to a recent one takes its fingerprint from RecentItems. A
  // later call resumes where this one ended.
  GroupCount groups(const GroupingStop& stop, std::size_t up_to) {
    if (!grouping) {
      // Sized for the items asked for now; the index grows if more follow.
      grouping.emplace(kNearDuplicateBits, near_scan_kernel(), up_to);
      scratch.recent.reset();
      scratch.fingerprints.start(text_bytes);
      more = reader.next(item);
    }
    const FingerprintChunkFn kernel = fingerprint_chunk_kernel();
    std::vector<std::uint64_t>& chunk = scratch.chunk_fingerprints;
    // For each item of the chunk: its place among the lowered ones, or
    // kKnown when its fingerprint came from the cache.
    std::vector<std::uint32_t>& sources = scratch.chunk_sources;
    constexpr std::uint32_t kKnown = ~std::uint32_t{0};
    while (more && seen < up_to && !stop.settled(grouping->count(), seen)) {
      chunk.clear();
      sources.clear();
      misses.clear();
      scratch.lowered.clear();
      std::size_t bytes = 0;
      const std::size_t limit = std::min(kChunkItems, up_to - seen);
      while (more && chunk.size() < limit && (bytes < kChunkBytes || chunk.empty())) {
        const RecentItems::Probe probe = scratch.recent.probe(item);
        std::uint64_t fingerprint = 0;
        if (scratch.recent.find(item, probe, fingerprint)) {
          sources.push_back(kKnown);
        } else {
          sources.push_back(static_cast<std::uint32_t>(misses.size()));
          misses.emplace_back(item, probe);
          scratch.lowered.append(item);
          bytes += item.size();
        }
        chunk.push_back(fingerprint);
        more = reader.next(item);
      }
      lowered_fingerprints.resize(misses.size());
      scratch.fingerprints.compute(scratch.lowered, kernel, lowered_fingerprints.data());
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (sources[i] != kKnown) chunk[i] = lowered_fingerprints[sources[i]];
      }
      for (std::size_t m = 0; m < misses.size(); ++m) {
        scratch.recent.remember(misses[m].first, misses[m].second, lowered_fingerprints[m]);
      }
      const std::size_t before = seen;
      const std::size_t taken = grouping->add(chunk, [&](std::size_t count, std::size_t added) {
        return stop.settled(count, before + added);
      });
      seen += taken;
      if (taken < chunk.size()) break;  // settled inside the chunk; the rest is not needed
    }
    return {grouping->count(), seen};
  }

  // On large inputs the two-pass curve holds less than the grouping's index
  // would (a few bytes per line against up to 40 on short distinct lines).
  bool prefers_curve_first() const { return text_bytes > kBigramOnePassMaxBytes; }

  // One or two passes over the items, lowered a run at a time; 32-bit
  // points where they suffice (half the memory of the curve).
  Knee knee() {
    if (text_bytes < (std::size_t{1} << 31)) return find_knee(curve<std::uint32_t>());
    return find_knee(curve<std::uint64_t>());
  }

  template <class Point>
  std::vector<Point> curve() {
    BigramCurve& bigrams = scratch.bigrams;
    LoweredItems& run = scratch.lowered;
    const auto each_run = [&](auto&& use) {
      auto reader = items.reader();
      std::string_view item;
      bool more = reader.next(item);
      while (more) {
        run.clear();
        std::size_t bytes = 0;
        do {
          run.append(item);
          bytes += item.size() + 1;
          more = reader.next(item);
        } while (more && bytes < kBigramRunBytes);
        use(run);
      }
    };
    std::vector<Point> points;
    points.reserve(items.size());
    const bool once = text_bytes <= kBigramOnePassMaxBytes;
    bigrams.start(text_bytes, once ? BigramPasses::kOne : BigramPasses::kTwo);
    if (!once) each_run([&](const LoweredItems& r) { bigrams.count_strings(r); });
    each_run([&](const LoweredItems& r) { bigrams.add_pairs(r, points); });
    return points;
  }

  std::size_t compressibility(std::size_t k, std::size_t ceiling) {
    const std::size_t n = items.size();
    if (k >= n || k >= ceiling) return k;
    if (items.joined_size() < kCompressMinBytes) return k;
    // Joined views go into the buffer of the lowered items, which is already
    // faulted in (a fresh buffer of the input's size made a fifth of the
    // page faults of a 10 MB call); lines of a text are the text itself.
    const auto [whole, head] = items.joined(k, scratch.lowered.buffer);
    return compare_compressibility(whole, head, k, ceiling, kCompressTolerance);
  }
};

template <class Items>
std::size_t keep_count(const Items& items, std::size_t text_bytes, double bias, std::size_t min_k,
                       std::optional<std::size_t> max_k) {
  if (items.size() < kShortSequence) return items.size();
  if (text_bytes > kThreadScratchMaxBytes) {
    Scratch own;
    FastSteps<Items> steps{items, text_bytes, own, {}};
    return decide(items.size(), bias, min_k, max_k, steps);
  }
  thread_local Scratch kept;
  FastSteps<Items> steps{items, text_bytes, kept, {}};
  return decide(items.size(), bias, min_k, max_k, steps);
}

}  // namespace
}  // namespace adaptive_sizer

std::size_t adaptive_keep_count(std::span<const std::string_view> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k) {
  std::size_t bytes = 0;
  for (std::string_view item : items) bytes += item.size();
  return adaptive_sizer::keep_count(adaptive_sizer::ItemViews(items), bytes, bias, min_k, max_k);
}

std::size_t adaptive_keep_count_of_lines(std::string_view text, double bias, std::size_t min_k,
                                         std::optional<std::size_t> max_k) {
  const adaptive_sizer::TextLines lines(text);
  return adaptive_sizer::keep_count(lines, text.size() - (lines.size() - 1), bias, min_k, max_k);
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
