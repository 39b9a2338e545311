#include "core/transforms/adaptive_sizer/gram_fingerprints.h"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "core/common/open_addressing.h"
#include "core/text/md5_block.h"
#include "core/text/md5_lanes.h"
#include "core/text/utf8.h"

#if PENDREL_X86_64
#include <immintrin.h>
#endif

// Performance notes (generated log lines and JSON rows; the share of the
// fingerprints in the whole call is in adaptive_sizer.cc):
// - A megabyte of such text has about a million 4-grams but only some 10 000
//   to 50 000 distinct ones, so gram digests are cached for the call: grams
//   of four ASCII bytes, nearly all of them, in an open-addressing table
//   keyed by the 32-bit word, others in a general map.
// - One MD5 is 64 dependent steps, about 100 ns however it is written
//   (libcrypto's MD5() costs the same on 4 bytes). New grams are therefore
//   queued and digested 16 at a time in vector lanes, about 7.5 ns each.
// - SimHash counters: with AVX-512BW a digest becomes 64 byte masks in one
//   instruction and is added to byte counters in another; elsewhere byte
//   lanes of eight 64-bit words are fed from a bit-spreading table.

namespace pendrel::transforms::adaptive_sizer {
namespace {

// Byte b of kSpread[x] is bit b of x.
constexpr std::array<std::uint64_t, 256> make_spread_table() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned x = 0; x < 256; ++x) {
    std::uint64_t v = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if ((x >> b) & 1U) v |= std::uint64_t{1} << (8 * b);
    }
    table[x] = v;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kSpread = make_spread_table();

// The gram digests of one call. Every distinct gram gets a dense id; its
// digest sits at that id in digests(). Four-byte grams (four ASCII
// characters, nearly all grams) are found through an open-addressing table
// keyed by their 32-bit word and their digests are computed in batches by the
// multi-lane kernel; other grams go through a general map and are digested at
// once.
class GramDigests {
 public:
  GramDigests() { reset(0); }

  // Empties the table for a call over about `text_bytes` bytes of text,
  // keeping the storage of earlier calls. The table starts large enough for
  // one distinct gram per 4 bytes up to 2^kCachedBits slots and grows
  // beyond: 10 MB of log lines hold fewer than 20 000 distinct grams, and a
  // table sized for the text (2^20 slots) spread the lookups over 8 MB;
  // small texts hold more distinct grams per byte (a 16 KB test log about
  // one per 3 bytes), and growing the table twice took two fifths of their
  // time (0.19 against 0.11 ms a call on such a log).
  //
  // A gram's digest depends on nothing else, so a table that stayed small
  // keeps its grams for the next call on the same thread: calls on similar
  // texts (the logs of one build, the outputs of one tool) then digest only
  // the grams new to them (a tenth to a fifth less time on repeated calls
  // over real logs of 16 to 360 KB). A table that outgrew 2^kCachedBits
  // slots or kKeptGrams grams, or a call that ended before its queued grams
  // were digested, starts afresh.
  void start_call(std::size_t text_bytes) {
    if (pending_words_.empty() && bits_ <= kCachedBits && !digests_.empty() && digests_.size() <= kKeptGrams) {
      unsigned bits = bits_;
      while ((std::size_t{1} << bits) < text_bytes / 2 && bits < kCachedBits) ++bits;
      if (bits > bits_) rehash(bits);
      return;
    }
    reset(text_bytes);
  }

  void reset(std::size_t text_bytes) {
    unsigned bits = 12;
    while ((std::size_t{1} << bits) < text_bytes / 2 && bits < kCachedBits) ++bits;
    bits_ = bits;
    slots_.assign(std::size_t{1} << bits, 0);
    mask_ = slots_.size() - 1;
    used_ = 0;
    digests_.clear();
    pending_words_.clear();
    pending_ids_.clear();
    general_.clear();
  }

  // out[i] = the id of the four-byte gram at p + i, for i < count.
  //
  // Performance notes: a table of up to 2^16 slots (512 KB; 10 MB of log
  // lines hold under 20 000 distinct grams) stays in the second-level cache
  // and is probed directly; prefetching there only cost time (15% of the
  // fingerprinting). A larger table gets the slot of the gram kAhead
  // positions on prefetched. Table fields are held in locals because the
  // stores to `out` could otherwise alias them and force reloads on every
  // gram. A new gram leaves the loop for the out-of-line insert, which may
  // rehash.
  void four_byte_ids(const char* p, std::size_t count, std::uint32_t* out) {
    if (bits_ > kCachedBits) {
      lookup_four_byte<true>(p, count, out);
      return;
    }
    lookup_four_byte<false>(p, count, out);
  }

  template <bool kPrefetch>
  void lookup_four_byte(const char* p, std::size_t count, std::uint32_t* out) {
    constexpr std::size_t kAhead = 16;
    const std::uint64_t* slots = slots_.data();
    std::size_t mask = mask_;
    unsigned shift = 64 - bits_;
    for (std::size_t i = 0; i < count; ++i) {
      if (kPrefetch && i + kAhead < count) {
        std::uint32_t ahead;
        std::memcpy(&ahead, p + i + kAhead, 4);
        __builtin_prefetch(&slots[(ahead * 0x9E3779B97F4A7C15ULL) >> shift]);
      }
      std::uint32_t word;
      std::memcpy(&word, p + i, 4);
      std::size_t index = static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ULL) >> shift);
      while (true) {
        const std::uint64_t slot = slots[index];
        if (static_cast<std::uint32_t>(slot) == word && slot != 0) {
          out[i] = static_cast<std::uint32_t>(slot >> 32) - 1;
          break;
        }
        if (slot == 0) {
          out[i] = insert_four_byte(word, index);
          slots = slots_.data();
          mask = mask_;
          shift = 64 - bits_;
          break;
        }
        index = (index + 1) & mask;
      }
    }
  }

  std::uint32_t four_byte_id(std::uint32_t word) {
    std::uint32_t id;
    four_byte_ids(reinterpret_cast<const char*>(&word), 1, &id);
    return id;
  }

  std::uint32_t general_id(std::string_view gram) {
    Key key{};
    std::memcpy(key.bytes.data(), gram.data(), gram.size());
    key.size = static_cast<std::uint8_t>(gram.size());
    auto [it, inserted] = general_.try_emplace(key, 0);
    if (inserted) {
      it->second = static_cast<std::uint32_t>(digests_.size());
      digests_.push_back(text::md5_prefix64_one_block(gram));
    }
    return it->second;
  }

  // Computes the digests of the four-byte grams seen since the last call.
  void resolve_pending() {
    batch_out_.resize(pending_words_.size());
    text::md5_prefix64_four_bytes_batch(pending_words_.data(), pending_words_.size(),
                                        batch_out_.data());
    for (std::size_t i = 0; i < pending_ids_.size(); ++i) digests_[pending_ids_[i]] = batch_out_[i];
    pending_words_.clear();
    pending_ids_.clear();
  }

  const std::uint64_t* digests() const { return digests_.data(); }

 private:
  static constexpr unsigned kCachedBits = 16;
  static constexpr std::size_t kKeptGrams = std::size_t{1} << 16;

  struct Key {
    std::array<char, 16> bytes;
    std::uint8_t size;
    bool operator==(const Key& o) const { return size == o.size && bytes == o.bytes; }
    template <class H>
    friend H AbslHashValue(H h, const Key& k) {
      return H::combine(std::move(h), std::string_view(k.bytes.data(), k.size));
    }
  };

  std::size_t slot_of(std::uint32_t word) const {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));
  }

  // Puts a new gram into the empty slot `index` and queues its digest.
  __attribute__((noinline)) std::uint32_t insert_four_byte(std::uint32_t word, std::size_t index) {
    const auto id = static_cast<std::uint32_t>(digests_.size());
    slots_[index] = (static_cast<std::uint64_t>(id) + 1) << 32 | word;
    digests_.push_back(0);
    pending_words_.push_back(word);
    pending_ids_.push_back(id);
    if (++used_ * 2 > slots_.size()) rehash(bits_ + 1);  // load <= 1/2: short probes
    return id;
  }

  void rehash(unsigned bits) {
    bits_ = bits;
    mask_ = rebuild_slots(slots_, bits, [this](std::uint64_t slot) {
      return slot_of(static_cast<std::uint32_t>(slot));
    });
  }

  // (id + 1) << 32 | word; 0 marks an empty slot.
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  unsigned bits_ = 0;
  std::vector<std::uint64_t> digests_;
  std::vector<std::uint32_t> pending_words_;
  std::vector<std::uint32_t> pending_ids_;
  std::vector<std::uint64_t> batch_out_;
  absl::flat_hash_map<Key, std::uint32_t> general_;
};

// Appends the gram ids of one lower-cased item to `ids`.
void append_gram_ids(std::string_view lowered, bool ascii, GramDigests& grams,
                     std::vector<std::size_t>& char_starts, std::vector<std::uint32_t>& ids) {
  if (ascii) {
    if (lowered.size() < 4) {
      ids.push_back(grams.general_id(lowered));
      return;
    }
    const char* p = lowered.data();
    const std::size_t count = lowered.size() - 3;
    const std::size_t base = ids.size();
    ids.resize(base + count);
    std::uint32_t* out = ids.data() + base;
    grams.four_byte_ids(p, count, out);
    return;
  }
  char_starts.clear();
  text::for_each_char(lowered, [&](char32_t, std::size_t pos, std::size_t) {
    char_starts.push_back(pos);
  });
  const std::size_t m = char_starts.size();
  char_starts.push_back(lowered.size());
  if (m < 4) {
    ids.push_back(grams.general_id(lowered));
    return;
  }
  for (std::size_t i = 0; i + 4 <= m; ++i) {
    const std::string_view gram =
        lowered.substr(char_starts[i], char_starts[i + 4] - char_starts[i]);
    if (gram.size() == 4) {
      std::uint32_t word;
      std::memcpy(&word, gram.data(), 4);
      ids.push_back(grams.four_byte_id(word));
    } else {
      ids.push_back(grams.general_id(gram));
    }
  }
}

// SimHash from the digests of an item's grams: 64 counters of +1 per set bit
// and -1 per clear bit equal 2 * set - total, so counting set bits suffices.
// Counts sit in byte lanes (eight per 64-bit word), flushed every 255 grams.
void fingerprint_chunk_portable(std::span<const ItemGrams> items, const std::uint32_t* ids,
                                const std::uint64_t* digests, std::uint64_t* out) {
  for (const ItemGrams& it : items) {
    std::array<std::uint64_t, 8> lanes{};
    std::array<std::uint64_t, 64> counts{};
    const auto flush = [&] {
      for (int b = 0; b < 8; ++b) {
        for (int i = 0; i < 8; ++i) counts[8 * b + i] += (lanes[b] >> (8 * i)) & 0xFF;
        lanes[b] = 0;
      }
    };
    std::size_t pending = 0;
    for (std::size_t k = it.begin; k < it.end; ++k) {
      const std::uint64_t h = digests[ids[k]];
      for (int b = 0; b < 8; ++b) lanes[b] += kSpread[(h >> (8 * b)) & 0xFF];
      if (++pending == 255) {
        flush();
        pending = 0;
      }
    }
    flush();
    const std::uint64_t total = it.end - it.begin;
    std::uint64_t fp = 0;
    for (int j = 0; j < 64; ++j) {
      if (2 * counts[j] > total) fp |= std::uint64_t{1} << j;
    }
    out[it.item] = fp;
  }
}
#if PENDREL_X86_64

// The same with AVX-512BW: one instruction spreads a digest's 64 bits into 64
// byte masks, one more adds them to the byte counters, and for items of at
// most 255 grams one unsigned compare against total / 2 yields the
// fingerprint (count > total / 2 exactly when 2 * count > total).
__attribute__((target("avx512bw,avx512f"))) void fingerprint_chunk_avx512(
    std::span<const ItemGrams> items, const std::uint32_t* ids, const std::uint64_t* digests,
    std::uint64_t* out) {
  for (const ItemGrams& it : items) {
    const std::size_t total = it.end - it.begin;
    __m512i acc = _mm512_setzero_si512();
    if (total <= 255) {
      for (std::size_t k = it.begin; k < it.end; ++k) {
        acc = _mm512_sub_epi8(acc, _mm512_movm_epi8(digests[ids[k]]));
      }
      out[it.item] =
          _mm512_cmpgt_epu8_mask(acc, _mm512_set1_epi8(static_cast<char>(total / 2)));
      continue;
    }
    std::array<std::uint64_t, 64> counts{};
    alignas(64) std::uint8_t bytes[64];
    std::size_t pending = 0;
    for (std::size_t k = it.begin; k < it.end; ++k) {
      acc = _mm512_sub_epi8(acc, _mm512_movm_epi8(digests[ids[k]]));
      if (++pending == 255 || k + 1 == it.end) {
        _mm512_store_si512(bytes, acc);
        for (int j = 0; j < 64; ++j) counts[j] += bytes[j];
        acc = _mm512_setzero_si512();
        pending = 0;
      }
    }
    std::uint64_t fp = 0;
    for (int j = 0; j < 64; ++j) {
      if (2 * counts[j] > total) fp |= std::uint64_t{1} << j;
    }
    out[it.item] = fp;
  }
}

#endif  // PENDREL_X86_64

constexpr cpu::Kernel<FingerprintChunkFn> kKernels[] = {
#if PENDREL_X86_64
    {"avx512", cpu::kAvx512f | cpu::kAvx512bw, &fingerprint_chunk_avx512},
#endif
    {"portable", 0, &fingerprint_chunk_portable},
};

}  // namespace

std::span<const cpu::Kernel<FingerprintChunkFn>> fingerprint_chunk_kernels() { return kKernels; }

FingerprintChunkFn fingerprint_chunk_kernel() {
  static const FingerprintChunkFn kernel = cpu::pick(fingerprint_chunk_kernels());
  return kernel;
}

struct GramFingerprints::Storage {
  GramDigests grams;
  std::vector<std::uint32_t> ids;
  std::vector<ItemGrams> items;
  std::vector<std::size_t> char_starts;
};

GramFingerprints::GramFingerprints() : storage_(std::make_unique<Storage>()) {}
GramFingerprints::~GramFingerprints() = default;

void GramFingerprints::start(std::size_t text_bytes) { storage_->grams.start_call(text_bytes); }

void GramFingerprints::compute(const LoweredItems& chunk, FingerprintChunkFn kernel,
                               std::uint64_t* out) {
  // Items are handled in runs of about kRunGrams grams: collect their gram
  // ids, digest the new grams in one batch, then count.
  constexpr std::size_t kRunGrams = 1 << 16;
  Storage& s = *storage_;
  s.ids.clear();
  s.items.clear();
  const auto finish_run = [&] {
    s.grams.resolve_pending();
    kernel(s.items, s.ids.data(), s.grams.digests(), out);
    s.items.clear();
    s.ids.clear();
  };
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const std::size_t begin = s.ids.size();
    append_gram_ids(chunk.item(i), chunk.ascii[i] != 0, s.grams, s.char_starts, s.ids);
    s.items.push_back({i, begin, s.ids.size()});
    if (s.ids.size() >= kRunGrams) finish_run();
  }
  finish_run();
}

std::vector<std::uint64_t> simhash64_all_with(std::span<const std::string_view> items,
                                              FingerprintChunkFn kernel) {
  LoweredItems lowered;
  lowered.fill(items);
  std::vector<std::uint64_t> out(items.size());
  GramFingerprints fingerprints;
  fingerprints.start(lowered.buffer.size());
  fingerprints.compute(lowered, kernel, out.data());
  return out;
}

std::vector<std::uint64_t> simhash64_all(std::span<const std::string_view> items) {
  return simhash64_all_with(items, fingerprint_chunk_kernel());
}

}  // namespace pendrel::transforms::adaptive_sizer
