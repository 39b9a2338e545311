#include "core/transforms/adaptive_sizer.h"

#include <absl/container/flat_hash_map.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/text/deflate_size.h"
#include "core/text/digest.h"
#include "core/text/md5_block.h"
#include "core/text/md5_lanes.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"

namespace pendrel::transforms {
namespace adaptive_sizer {
namespace {

constexpr std::size_t kShortSequence = 9;  // fewer items are kept whole
constexpr unsigned kNearDuplicateBits = 3;
constexpr std::size_t kFewGroups = 4;
constexpr double kKneeMinimum = 0.05;
constexpr double kDiverseRatio = 0.7;
constexpr double kCompressTolerance = 0.15;
constexpr std::size_t kCompressMinBytes = 200;

// ---------------------------------------------------------------------------
// Plain operations, written step by step.

std::uint64_t md5_prefix64(std::string_view bytes) {
  const text::Md5Digest d = text::md5(bytes);
  std::uint64_t h = 0;
  for (int i = 0; i < 8; ++i) h = (h << 8) | d[i];
  return h;
}

std::uint64_t fingerprint_from_counters(const std::array<std::int64_t, 64>& counters) {
  std::uint64_t fp = 0;
  for (int j = 0; j < 64; ++j) {
    if (counters[j] > 0) fp |= std::uint64_t{1} << j;
  }
  return fp;
}

// Number of differing bits. Written out because std::popcount becomes a
// library call on baseline x86-64, which dominated the grouping when measured.
unsigned bit_distance(std::uint64_t a, std::uint64_t b) {
  std::uint64_t x = a ^ b;
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}

std::string join_lines(std::span<const std::string_view> items, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back('\n');
    out.append(items[i]);
  }
  return out;
}

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const {
    return absl::Hash<std::pair<std::string_view, std::string_view>>{}({p.first, p.second});
  }
};

// ---------------------------------------------------------------------------
// The shared decision, over whichever fingerprints, curve and compressibility
// check the caller provides.

template <class Steps>
std::size_t decide(std::size_t n, double bias, std::size_t min_k,
                   std::optional<std::size_t> max_k, Steps& steps) {
  const std::size_t ceiling = max_k.value_or(n);
  if (n < kShortSequence) return n;
  const std::size_t u = count_near_duplicate_groups(steps.fingerprints(), kNearDuplicateBits);
  if (u < kFewGroups) return std::min(ceiling, std::max(min_k, u));

  const std::vector<std::uint64_t> curve = steps.curve();
  const double ratio = static_cast<double>(u) / static_cast<double>(n);
  const std::size_t diversity_k = to_count(static_cast<double>(n) * (0.3 + 0.7 * ratio));

  const double first = static_cast<double>(curve[0]);
  const double last = static_cast<double>(curve[n - 1]);
  const double span = last - first;
  std::size_t k = 0;
  std::size_t knee_k = 1;
  bool flat_difference = false;
  if (std::fabs(span) >= std::numeric_limits<double>::epsilon()) {
    double best = -1.0;
    std::size_t knee_index = 0;
    const double steps_between = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
      const double d =
          (static_cast<double>(curve[i]) - first) / span - static_cast<double>(i) / steps_between;
      if (d > best) {
        best = d;
        knee_index = i;
      }
    }
    if (best < kKneeMinimum) {
      k = std::max(min_k, diversity_k);
      flat_difference = true;
    } else {
      knee_k = knee_index + 1;
    }
  }
  if (!flat_difference) k = ratio > kDiverseRatio ? std::max({knee_k, min_k, diversity_k}) : knee_k;

  k = std::min(ceiling, std::max(min_k, to_count(bias * static_cast<double>(k))));
  k = steps.compressibility(k, ceiling);
  return std::max(min_k, std::min(ceiling, k));
}

struct PlainSteps {
  std::span<const std::string_view> items;

  std::vector<std::uint64_t> fingerprints() const {
    std::vector<std::uint64_t> out;
    out.reserve(items.size());
    for (std::string_view item : items) out.push_back(simhash64(item));
    return out;
  }
  std::vector<std::uint64_t> curve() const { return bigram_discovery_curve(items); }
  std::size_t compressibility(std::size_t k, std::size_t ceiling) const {
    return compressibility_check(items, k, ceiling, kCompressTolerance);
  }
};

// ---------------------------------------------------------------------------
// The fast path.
//
// Performance notes (generated log lines and JSON rows, measured against
// zlib level 1 on the same bytes by bench/adaptive_sizer_bench.cc: about 2.3
// (JSON rows) to 2.8 (logs) times the zlib time at 1 MB and 3.4 times for
// 10 MB of logs, of which the two deflate passes of the compressibility
// check take about 40%):
// - Every item is lower-cased once, into one buffer that both the
//   fingerprints and the bigram curve read. Equal items reuse the first
//   fingerprint.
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
// - Near-duplicate grouping uses an exact block index instead of comparing
//   with every representative (see count_near_duplicate_groups).
// - Bigram strings are interned to ids once and pairs kept as 64-bit keys
//   (see BigramCurve).
// - Tables start at a size that stays in the caches and grow as needed;
//   sized for the worst case of a 10 MB input they were mostly empty, yet
//   zeroing and faulting them in and the cache misses of sparse probing
//   made such a call almost twice as slow per byte as a 1 MB one.
// - The head of the compressibility check is a prefix of the joined whole,
//   so only one join is built.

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
  // one distinct gram per 20 bytes up to 2^kCachedBits slots and grows
  // beyond: 10 MB of log lines hold fewer than 20 000 distinct grams, and a
  // table sized for the text (2^20 slots) spread the lookups over 8 MB.
  void reset(std::size_t text_bytes) {
    unsigned bits = 12;
    while ((std::size_t{1} << bits) < text_bytes / 20 * 2 && bits < kCachedBits) ++bits;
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
    std::vector<std::uint64_t> old = std::move(slots_);
    bits_ = bits;
    slots_.assign(std::size_t{1} << bits, 0);
    mask_ = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = slot_of(static_cast<std::uint32_t>(slot));
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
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

struct LoweredItems {
  std::string buffer;
  std::vector<std::size_t> offsets;  // item i is [offsets[i], offsets[i+1])
  std::vector<std::uint8_t> ascii;

  // Replaces the contents with the lower-cased `items`.
  void fill(std::span<const std::string_view> items) {
    buffer.clear();
    offsets.clear();
    ascii.clear();
    std::size_t total = 0;
    for (std::string_view item : items) total += item.size();
    buffer.reserve(total + total / 8);
    offsets.reserve(items.size() + 1);
    ascii.reserve(items.size());
    offsets.push_back(0);
    for (std::string_view item : items) {
      const bool is_ascii = text::is_ascii(item);
      text::append_lower(item, buffer);
      ascii.push_back(is_ascii ? 1 : 0);
      offsets.push_back(buffer.size());
    }
  }
  std::size_t size() const { return ascii.size(); }
  std::string_view item(std::size_t i) const {
    return std::string_view(buffer).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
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

// The gram ids of one item within a chunk's id list.
struct ItemGrams {
  std::size_t item;
  std::size_t begin;
  std::size_t end;
};

// SimHash from the digests of an item's grams: 64 counters of +1 per set bit
// and -1 per clear bit equal 2 * set - total, so counting set bits suffices.
// Counts sit in byte lanes (eight per 64-bit word), flushed every 255 grams.
void fingerprint_chunk_scalar(std::span<const ItemGrams> items, const std::uint32_t* ids,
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

using FingerprintChunkFn = void (*)(std::span<const ItemGrams>, const std::uint32_t*,
                                    const std::uint64_t*, std::uint64_t*);

FingerprintChunkFn fingerprint_chunk_kernel() {
  static const FingerprintChunkFn kernel = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f")) {
      return &fingerprint_chunk_avx512;
    }
    return &fingerprint_chunk_scalar;
  }();
  return kernel;
}

std::vector<std::uint64_t> fingerprints_of(const LoweredItems& lowered, FingerprintChunkFn kernel,
                                           GramDigests& grams, std::vector<std::uint32_t>& ids) {
  // Items are handled in chunks of about kChunkGrams grams: collect their
  // gram ids, digest the new grams in one batch, then count.
  constexpr std::size_t kChunkGrams = 1 << 16;
  const std::size_t n = lowered.size();
  std::vector<std::uint64_t> out(n, 0);
  grams.reset(lowered.buffer.size());
  ids.clear();
  ids.reserve(kChunkGrams + 1024);
  std::vector<ItemGrams> chunk;
  std::vector<std::size_t> char_starts;
  std::vector<std::pair<std::size_t, std::size_t>> repeats;  // (item, earlier equal item)
  absl::flat_hash_map<absl::string_view, std::size_t> first_seen;
  first_seen.reserve(n);
  const auto finish_chunk = [&] {
    grams.resolve_pending();
    kernel(chunk, ids.data(), grams.digests(), out.data());
    chunk.clear();
    ids.clear();
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view item = lowered.item(i);
    const auto [it, inserted] = first_seen.try_emplace(absl::string_view(item.data(), item.size()), i);
    if (!inserted) {
      repeats.emplace_back(i, it->second);
      continue;
    }
    const std::size_t begin = ids.size();
    append_gram_ids(item, lowered.ascii[i] != 0, grams, char_starts, ids);
    chunk.push_back({i, begin, ids.size()});
    if (ids.size() >= kChunkGrams) finish_chunk();
  }
  finish_chunk();
  for (const auto& [item, earlier] : repeats) out[item] = out[earlier];
  return out;
}

// The `n` < 8 bytes at `p` as a little-endian number, as memcpy into a zeroed
// word gives it; written out because a memcpy of variable length is a library
// call, which took a tenth of the bigram curve's time.
std::uint64_t load_short(const char* p, std::size_t n) {
  std::uint64_t v = 0;
  std::size_t at = 0;
  if ((n & 4) != 0) {
    std::uint32_t four;
    std::memcpy(&four, p, 4);
    v = four;
    at = 4;
  }
  if ((n & 2) != 0) {
    std::uint16_t two;
    std::memcpy(&two, p + at, 2);
    v |= std::uint64_t{two} << (8 * at);
    at += 2;
  }
  if ((n & 1) != 0) v |= std::uint64_t{static_cast<unsigned char>(p[at])} << (8 * at);
  return v;
}

// a == b, inline: words are short, and a call to memcmp cost more than the
// comparison itself.
bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  return i == n || load_short(a.data() + i, n - i) == load_short(b.data() + i, n - i);
}

// A fast, unseeded hash of a short byte string (only the speed of the tables
// below depends on its quality).
std::uint64_t hash_bytes(std::string_view s) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  std::uint64_t h = (s.size() + 1) * 0xC2B2AE3D27D4EB4FULL;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    h = (h ^ chunk) * kMul;
    h ^= h >> 29;
  }
  if (i < s.size()) h = (h ^ load_short(s.data() + i, s.size() - i)) * kMul;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return h;
}

// Dense ids for distinct strings (the empty string included): two strings get
// the same id exactly when their bytes are equal. Views must outlive the
// table. A slot packs 32 bits of the hash with id + 1 (0 marks an empty
// slot), so the table stays small enough for the second-level cache.
class StringIds {
 public:
  // Empties the table for about `expected` strings, keeping its storage. It
  // starts at no more than 2^18 slots and grows as needed: a table sized for
  // the worst case of a large input is mostly empty yet must be zeroed and
  // faulted in. The lists per string are reserved for all `expected`
  // strings instead: reserved pages cost nothing until used, and growing
  // them by copying faulted in twice their final size.
  void reset(std::size_t expected) {
    strings_.clear();
    hashes_.clear();
    strings_.reserve(expected);
    hashes_.reserve(expected);
    unsigned bits = 10;
    while ((std::size_t{1} << bits) < expected * 2 && bits < 18) ++bits;
    rehash(bits);
  }

  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // The id of `s`, whose hash_bytes value is `hash`.
  std::uint32_t id(std::string_view s, std::uint64_t hash) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t i = hash & mask_;
    while (true) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) break;
      const auto id = static_cast<std::uint32_t>(slot) - 1;
      if (static_cast<std::uint32_t>(slot >> 32) == tag && same_bytes(strings_[id], s)) return id;
      i = (i + 1) & mask_;
    }
    strings_.push_back(s);
    hashes_.push_back(hash);
    slots_[i] = static_cast<std::uint64_t>(tag) << 32 | strings_.size();
    if (strings_.size() * 4 > slots_.size() * 3) rehash(bits_ + 1);  // load <= 3/4
    return static_cast<std::uint32_t>(strings_.size() - 1);
  }

 private:
  void rehash(unsigned bits) {
    bits_ = bits;
    slots_.assign(std::size_t{1} << bits, 0);
    mask_ = slots_.size() - 1;
    for (std::size_t id = 0; id < strings_.size(); ++id) {
      std::size_t i = hashes_[id] & mask_;
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = (hashes_[id] >> 32) << 32 | (id + 1);
    }
  }
  std::vector<std::uint64_t> slots_;
  std::vector<std::string_view> strings_;
  std::vector<std::uint64_t> hashes_;
  std::size_t mask_ = 0;
  unsigned bits_ = 0;
};

// A set of non-zero 64-bit keys with linear probing.
class KeySet {
 public:
  // Empties the set for about `expected` keys, keeping its storage. It starts
  // at no more than 2^19 slots and grows as needed (see StringIds::reset).
  void reset(std::size_t expected) {
    unsigned bits = 10;
    while ((std::size_t{1} << bits) < expected * 2 && bits < 19) ++bits;
    bits_ = bits;
    slots_.assign(std::size_t{1} << bits, 0);
    mask_ = slots_.size() - 1;
    size_ = 0;
  }
  void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[slot_of(key)]); }
  void insert(std::uint64_t key) {
    std::size_t i = slot_of(key);
    while (true) {
      if (slots_[i] == key) return;
      if (slots_[i] == 0) break;
      i = (i + 1) & mask_;
    }
    slots_[i] = key;
    if (++size_ * 2 > slots_.size()) rehash(bits_ + 1);  // load <= 1/2
  }
  std::size_t size() const { return size_; }

 private:
  std::size_t slot_of(std::uint64_t key) const {
    return static_cast<std::size_t>(((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));
  }
  void rehash(unsigned bits) {
    std::vector<std::uint64_t> old = std::move(slots_);
    bits_ = bits;
    slots_.assign(std::size_t{1} << bits, 0);
    mask_ = slots_.size() - 1;
    for (const std::uint64_t key : old) {
      if (key == 0) continue;
      std::size_t i = slot_of(key);
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = key;
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  unsigned bits_ = 0;
};

// Bit i is set when byte i of the 64 at `p` is ASCII white space (' ' or
// \t to \r, the White_Space characters below 0x80).
std::uint64_t ascii_white_space_mask(const char* p) {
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

// Calls fn(word) for every maximal run of non-white-space bytes of the ASCII
// `text`, as text::for_each_word does, but 64 bytes at a time from a mask of
// the white space: splitting byte by byte made the bigram curve 8% (log
// lines) to 25% (JSON rows) slower.
template <class Fn>
void for_each_ascii_word(std::string_view text, Fn&& fn) {
  const std::size_t n = text.size();
  bool in_word = false;
  std::size_t word_start = 0;
  for (std::size_t base = 0; base < n; base += 64) {
    std::uint64_t space;
    if (n - base >= 64) {
      space = ascii_white_space_mask(text.data() + base);
    } else {
      char tail[64];
      std::memset(tail, ' ', sizeof tail);  // past the end counts as white space
      std::memcpy(tail, text.data() + base, n - base);
      space = ascii_white_space_mask(tail);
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

// The bigram curve: every item becomes a list of strings whose neighbours
// are its pairs (its words; its characters when one word pairs them; the
// word and the empty string; or two empty strings), each string an id, and
// each pair of ids a 64-bit key in a set.
//
// Performance notes (10 MB of log lines: 1.2 million strings, 190 000
// distinct, 300 000 distinct pairs):
// - The tables outgrow the second-level cache and most lines bring two or
//   three new strings and pairs, each a cache miss. Prefetching within one
//   item left too little distance (most of its ten or so words are found at
//   once in cached slots), so strings are gathered, hashed and looked up in
//   runs of items with the slot kAhead strings on prefetched.
// - A pair with a string that occurs only once in the whole input (a
//   timestamp, a request id) cannot occur again, so it is counted without
//   touching the pair set. All ids are therefore found first, with their
//   occurrence counts, and the pairs counted in a second pass; the set then
//   holds only pairs of repeated strings and the misses of the unique ones
//   disappear (on 10 MB of logs the pair pass went from about a third of
//   the curve's time to a seventh).
class BigramCurve {
 public:
  // The set size after each item of `lowered`, items added in order.
  std::vector<std::uint64_t> compute(const LoweredItems& lowered) {
    // Runs of items of about this many bytes (some 900 words of log lines);
    // a longer item is a run of its own.
    constexpr std::size_t kRunBytes = 8192;
    const std::size_t text_bytes = lowered.buffer.size();
    ids_.reset(text_bytes / 16 + 16);
    pairs_.reset(kFirstPairs);
    occurrences_.clear();
    // Room for one string per two bytes plus two per item, which words
    // never exceed (only the characters of a one-word item can, and the
    // list then grows); reserved pages cost nothing until used.
    occurrences_.reserve(text_bytes / 2 + lowered.size() * 2);
    repeated_.clear();
    item_ends_.clear();
    item_ends_.reserve(lowered.size());
    std::size_t first = 0;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
      bytes += lowered.item(i).size() + 1;
      if (bytes < kRunBytes && i + 1 < lowered.size()) continue;
      intern_run(lowered, first, i + 1);
      first = i + 1;
      bytes = 0;
    }
    return count_pairs();
  }

 private:
  static constexpr std::size_t kAhead = 32;
  // The pair set holds only pairs of repeated strings (8 500 for 10 MB of
  // log lines), so it starts small and grows.
  static constexpr std::size_t kFirstPairs = 4096;

  // Appends the ids of the strings of items [first, last) to occurrences_.
  void intern_run(const LoweredItems& lowered, std::size_t first, std::size_t last) {
    strings_.clear();
    const std::size_t base = occurrences_.size();
    for (std::size_t i = first; i < last; ++i) {
      gather(lowered.item(i), lowered.ascii[i] != 0);
      item_ends_.push_back(base + strings_.size());
    }
    const std::size_t count = strings_.size();
    hashes_.resize(count);
    for (std::size_t j = 0; j < count; ++j) hashes_[j] = hash_bytes(strings_[j]);
    for (std::size_t j = 0; j < count; ++j) {
      if (j + kAhead < count) ids_.prefetch(hashes_[j + kAhead]);
      const std::uint32_t id = ids_.id(strings_[j], hashes_[j]);
      if (id == repeated_.size()) {
        repeated_.push_back(0);
      } else {
        repeated_[id] = 1;
      }
      occurrences_.push_back(id);
    }
  }

  // Appends the strings of one lower-cased item.
  void gather(std::string_view lowered, bool ascii) {
    const std::size_t start = strings_.size();
    const auto add = [&](std::string_view w) { strings_.push_back(w); };
    if (ascii) {
      for_each_ascii_word(lowered, add);
    } else {
      text::for_each_word(lowered, add);
    }
    const std::size_t words = strings_.size() - start;
    if (words >= 2) return;
    if (words == 0) {
      strings_.push_back({});
      strings_.push_back({});
      return;
    }
    const std::string_view word = strings_.back();
    bool has_cjk = false;
    std::size_t chars = 0;
    text::for_each_char(word, [&](char32_t c, std::size_t, std::size_t) {
      ++chars;
      has_cjk = has_cjk || text::is_cjk_pairing_char(c);
    });
    if (chars < 2 || !has_cjk) {
      strings_.push_back({});
      return;
    }
    strings_.pop_back();
    text::for_each_char(word, [&](char32_t, std::size_t pos, std::size_t len) {
      strings_.push_back(word.substr(pos, len));
    });
  }

  std::uint64_t key_at(std::size_t j) const {
    return (std::uint64_t{occurrences_[j]} + 1) << 32 | (std::uint64_t{occurrences_[j + 1]} + 1);
  }
  bool both_repeated(std::size_t j) const {
    return (repeated_[occurrences_[j]] & repeated_[occurrences_[j + 1]]) != 0;
  }

  std::vector<std::uint64_t> count_pairs() {
    std::vector<std::uint64_t> curve;
    curve.reserve(item_ends_.size());
    const std::size_t total = occurrences_.size();
    std::uint64_t unique_pairs = 0;
    std::size_t begin = 0;
    for (const std::size_t end : item_ends_) {
      for (std::size_t j = begin; j + 1 < end; ++j) {
        // The prefetched position may straddle two items; that only wastes
        // the prefetch.
        if (j + 1 + kAhead < total && both_repeated(j + kAhead)) pairs_.prefetch(key_at(j + kAhead));
        if (both_repeated(j)) {
          pairs_.insert(key_at(j));
        } else {
          ++unique_pairs;
        }
      }
      curve.push_back(pairs_.size() + unique_pairs);
      begin = end;
    }
    return curve;
  }

  StringIds ids_;
  KeySet pairs_;
  std::vector<std::uint32_t> occurrences_;  // the id of every string, items in order
  std::vector<std::uint8_t> repeated_;      // per id: 1 when it occurs more than once
  std::vector<std::size_t> item_ends_;      // item i's strings end at occurrences_[item_ends_[i]]
  std::vector<std::string_view> strings_;   // the strings of the current run
  std::vector<std::uint64_t> hashes_;
};

// Working storage of the fast path. Large tables and buffers are faulted in
// page by page on first use; keeping them per thread between calls saved
// about 15% of the time on repeated 1 MB calls (measured with the benchmark).
struct Scratch {
  LoweredItems lowered;
  GramDigests grams;
  std::vector<std::uint32_t> gram_ids;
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
    return fingerprints_of(scratch.lowered, fingerprint_chunk_kernel(), scratch.grams,
                           scratch.gram_ids);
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
    const double r_whole = static_cast<double>(compressed_size(whole)) / static_cast<double>(whole.size());
    const double r_head =
        head.empty() ? 1.0
                     : static_cast<double>(compressed_size(head)) / static_cast<double>(head.size());
    if (std::fabs(r_whole - r_head) > kCompressTolerance) {
      return std::min(ceiling, to_count(static_cast<double>(k) * 1.2));
    }
    return k;
  }
};

}  // namespace

std::size_t to_count(double value) {
  if (!(value > 0.0)) return 0;  // negative, zero or NaN
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

std::uint64_t simhash64(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  std::vector<std::size_t> starts;
  text::for_each_char(lowered, [&](char32_t, std::size_t pos, std::size_t) {
    starts.push_back(pos);
  });
  const std::size_t m = starts.size();
  starts.push_back(lowered.size());
  std::array<std::int64_t, 64> counters{};
  const std::size_t last_start = m >= 4 ? m - 4 : 0;
  for (std::size_t i = 0; i <= last_start; ++i) {
    const std::size_t end = starts[std::min(i + 4, m)];
    const std::uint64_t h = md5_prefix64(std::string_view(lowered).substr(starts[i], end - starts[i]));
    for (int j = 0; j < 64; ++j) counters[j] += ((h >> j) & 1U) ? 1 : -1;
  }
  return fingerprint_from_counters(counters);
}

namespace {

// Whether any of `reps[0..count)` lies within `threshold` bits of `fp`.
using NearScanFn = bool (*)(const std::uint64_t* reps, std::size_t count, std::uint64_t fp,
                            unsigned threshold);

bool any_near_portable(const std::uint64_t* reps, std::size_t count, std::uint64_t fp,
                       unsigned threshold) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bit_distance(reps[i], fp) <= threshold) return true;
  }
  return false;
}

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

NearScanFn near_scan_kernel() {
  static const NearScanFn kernel = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq")) {
      return &any_near_avx512;
    }
    if (__builtin_cpu_supports("popcnt")) return &any_near_popcnt;
    return &any_near_portable;
  }();
  return kernel;
}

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

std::size_t count_groups_with(std::span<const std::uint64_t> fingerprints, unsigned threshold,
                              NearScanFn near) {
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

}  // namespace

std::size_t count_near_duplicate_groups(std::span<const std::uint64_t> fingerprints,
                                        unsigned threshold) {
  return count_groups_with(fingerprints, threshold, near_scan_kernel());
}

std::size_t count_near_duplicate_groups_portable(std::span<const std::uint64_t> fingerprints,
                                                 unsigned threshold) {
  return count_groups_with(fingerprints, threshold, &any_near_portable);
}

std::vector<std::uint64_t> bigram_discovery_curve(std::span<const std::string_view> items) {
  std::unordered_set<std::pair<std::string, std::string>, PairHash> set;
  std::vector<std::uint64_t> curve;
  for (std::string_view item : items) {
    const std::string lowered = text::to_lower(item);
    const std::vector<std::string_view> words = text::split_white_space(lowered);
    if (words.size() >= 2) {
      for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        set.emplace(std::string(words[i]), std::string(words[i + 1]));
      }
    } else if (words.size() == 1) {
      std::vector<std::string> chars;
      bool has_cjk = false;
      text::for_each_char(words[0], [&](char32_t c, std::size_t pos, std::size_t len) {
        chars.emplace_back(words[0].substr(pos, len));
        if (text::is_cjk_pairing_char(c)) has_cjk = true;
      });
      if (chars.size() > 1 && has_cjk) {
        for (std::size_t i = 0; i + 1 < chars.size(); ++i) set.emplace(chars[i], chars[i + 1]);
      } else {
        set.emplace(std::string(words[0]), std::string());
      }
    } else {
      set.emplace(std::string(), std::string());
    }
    curve.push_back(set.size());
  }
  return curve;
}

std::size_t compressed_size(std::string_view bytes) { return text::zlib_level1_size(bytes); }

std::size_t compressibility_check(std::span<const std::string_view> items, std::size_t k,
                                  std::size_t ceiling, double tolerance) {
  const std::size_t n = items.size();
  if (k >= n || k >= ceiling) return k;
  const std::string whole = join_lines(items, n);
  const std::string head = join_lines(items, k);
  if (whole.size() < kCompressMinBytes) return k;
  const double r_whole =
      static_cast<double>(compressed_size(whole)) / static_cast<double>(whole.size());
  const double r_head =
      head.empty() ? 1.0
                   : static_cast<double>(compressed_size(head)) / static_cast<double>(head.size());
  if (std::fabs(r_whole - r_head) > tolerance) {
    return std::min(ceiling, to_count(static_cast<double>(k) * 1.2));
  }
  return k;
}

std::size_t adaptive_keep_count_plain(std::span<const std::string_view> items, double bias,
                                      std::size_t min_k, std::optional<std::size_t> max_k) {
  PlainSteps steps{items};
  return decide(items.size(), bias, min_k, max_k, steps);
}

std::vector<std::uint64_t> simhash64_all(std::span<const std::string_view> items) {
  Scratch scratch;
  scratch.lowered.fill(items);
  return fingerprints_of(scratch.lowered, fingerprint_chunk_kernel(), scratch.grams,
                         scratch.gram_ids);
}

std::vector<std::uint64_t> simhash64_all_portable(std::span<const std::string_view> items) {
  Scratch scratch;
  scratch.lowered.fill(items);
  return fingerprints_of(scratch.lowered, &fingerprint_chunk_scalar, scratch.grams,
                         scratch.gram_ids);
}

std::vector<std::uint64_t> bigram_discovery_curve_fast(std::span<const std::string_view> items) {
  Scratch scratch;
  scratch.lowered.fill(items);
  return scratch.bigrams.compute(scratch.lowered);
}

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

std::size_t adaptive_keep_count(std::span<const std::string> items, double bias,
                                std::size_t min_k, std::optional<std::size_t> max_k) {
  std::vector<std::string_view> views(items.begin(), items.end());
  return adaptive_keep_count(std::span<const std::string_view>(views), bias, min_k, max_k);
}

}  // namespace pendrel::transforms
