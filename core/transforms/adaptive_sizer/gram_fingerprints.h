// SimHash fingerprints of many items at once: the fast path's version of
// simhash64 (reference.h), equal to it item by item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/cpu.h"
#include "core/transforms/adaptive_sizer/lowered_items.h"

namespace pendrel::transforms::adaptive_sizer {

// The gram ids of one item within a chunk's id list.
struct ItemGrams {
  std::size_t item;
  std::size_t begin;
  std::size_t end;
};

// Sets out[g.item] to the fingerprint of the grams ids[g.begin, g.end) for
// every g in `items`, the digest of gram id i being digests[i].
using FingerprintChunkFn = void (*)(std::span<const ItemGrams> items, const std::uint32_t* ids,
                                    const std::uint64_t* digests, std::uint64_t* out);

// Every counting kernel built for this architecture, fastest first, the
// portable one last.
std::span<const cpu::Kernel<FingerprintChunkFn>> fingerprint_chunk_kernels();

// The counting kernel picked for this processor, once.
FingerprintChunkFn fingerprint_chunk_kernel();

// Fingerprints of lowered items, a chunk at a time, with working storage
// kept between calls. Not thread-safe; each thread uses its own.
class GramFingerprints {
 public:
  GramFingerprints();
  ~GramFingerprints();
  GramFingerprints(const GramFingerprints&) = delete;
  GramFingerprints& operator=(const GramFingerprints&) = delete;

  // Starts a call over about `text_bytes` bytes of items. Gram digests are
  // cached for the call, and kept for the next one while there are few.
  void start(std::size_t text_bytes);

  // Sets out[i] to simhash64 of the item that `chunk` holds at i, for every
  // item of the chunk. `kernel` counts the digest bits; the processor must
  // offer it.
  void compute(const LoweredItems& chunk, FingerprintChunkFn kernel, std::uint64_t* out);

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

// Fingerprints of all items as adaptive_keep_count computes them (element i
// equals simhash64(items[i])), with the picked kernel or with `kernel`, which
// the processor must offer.
std::vector<std::uint64_t> simhash64_all(std::span<const std::string_view> items);
std::vector<std::uint64_t> simhash64_all_with(std::span<const std::string_view> items,
                                              FingerprintChunkFn kernel);

}  // namespace pendrel::transforms::adaptive_sizer
