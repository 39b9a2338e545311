#include "core/tokenizer/tiktoken_impl.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/common/cpu.h"
#include "core/common/fault.h"
#include "core/tokenizer/bpe_data.h"

namespace pendrel::tokenizer {
namespace {

constexpr std::uint32_t kNoRank = std::numeric_limits<std::uint32_t>::max();
// Ranks fit in 20 bits (the largest published encoding has about 200,000), so
// that a pair of them and a rank pack into one word of the join memo.
constexpr std::uint32_t kRankBits = 20;
constexpr std::uint32_t kRankLimit = (1u << kRankBits) - 1;
constexpr std::string_view kMagic = "PDBPE001";
constexpr std::size_t kNameField = 16;

std::uint32_t read_u32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The first min(size, 8) bytes as a little-endian number, zero-padded; reads
// nothing outside [p, p + size).
std::uint64_t load_head(const unsigned char* p, std::size_t size) {
  if (size >= 8) return load64(p);
  if (size >= 4) return load32(p) | load32(p + size - 4) << (8 * (size - 4));
  std::uint64_t v = p[0];
  if (size > 1) v |= static_cast<std::uint64_t>(p[1]) << 8;
  if (size > 2) v |= static_cast<std::uint64_t>(p[2]) << 16;
  return v;
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t hash_bytes(std::uint64_t head, const unsigned char* p, std::size_t size) {
  std::uint64_t h = mix(head ^ 0x243F6A8885A308D3ull, size ^ 0x13198A2E03707344ull);
  for (std::size_t i = 8; i < size; i += 8) {
    const std::uint64_t word = i + 8 <= size ? load64(p + i) : load64(p + size - 8);
    h = mix(h ^ word, 0xA4093822299F31D0ull);
  }
  return h;
}

// Tags are probed kTagGroup at a time: which of the tags at `tags`
// equal `tag` and which are 0 (empty), one bit per tag.
constexpr std::size_t kTagGroup = 16;

struct TagGroup {
  std::uint32_t match;
  std::uint32_t empty;
};

TagGroup tag_group_portable(const std::uint8_t* tags, std::uint8_t tag) {
  TagGroup out{0, 0};
  for (std::size_t i = 0; i < kTagGroup; ++i) {
    out.match |= static_cast<std::uint32_t>(tags[i] == tag) << i;
    out.empty |= static_cast<std::uint32_t>(tags[i] == 0) << i;
  }
  return out;
}

// With SSE2 (part of every x86-64 processor, so no feature test) unless
// portable kernels are forced (core/common/cpu.h), which the test suite does
// on its second run so that both versions stay equal.
TagGroup tag_group(const std::uint8_t* tags, std::uint8_t tag, [[maybe_unused]] bool portable) {
#if defined(__SSE2__)
  if (!portable) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags));
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(tag));
    return {static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, wanted))),
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_setzero_si128())))};
  }
#endif
  return tag_group_portable(tags, tag);
}

// A slot's tag: never 0 (which marks an empty slot), and taken from the hash
// bits the slot index does not use.
std::uint8_t tag_of(std::uint64_t hash) { return static_cast<std::uint8_t>(hash >> 57 | 0x80); }

[[noreturn]] void fail_init(EncodingId id, const std::string& what) {
  throw InternalFault(std::string(encoding_name(id)) + " init: " + what);
}

PiecePattern pattern_of(EncodingId id) {
  switch (id) {
    case EncodingId::kO200kBase:
      return PiecePattern::kO200k;
    case EncodingId::kCl100kBase:
      return PiecePattern::kCl100k;
    case EncodingId::kP50kBase:
    case EncodingId::kR50kBase:
      break;
  }
  return PiecePattern::kR50k;
}

}  // namespace

struct BpeEncoding::Slot {
  std::uint64_t head;  // first bytes of the token, zero-padded
  std::uint32_t rank;
  std::uint32_t size;  // 0 marks an empty slot
};

std::string_view encoding_name(EncodingId id) {
  switch (id) {
    case EncodingId::kO200kBase:
      return "o200k_base";
    case EncodingId::kCl100kBase:
      return "cl100k_base";
    case EncodingId::kP50kBase:
      return "p50k_base";
    case EncodingId::kR50kBase:
      break;
  }
  return "r50k_base";
}

BpeEncoding::BpeEncoding(EncodingId id, std::string_view blob)
    : id_(id), pattern_(pattern_of(id)), portable_kernels_(cpu::portable_kernels_forced()) {
  const auto* base = reinterpret_cast<const unsigned char*>(blob.data());
  const std::size_t blob_size = blob.size();
  if (blob_size < kMagic.size() + 4 || blob.substr(0, kMagic.size()) != kMagic)
    fail_init(id, "rank data has no valid header");
  const std::uint32_t section_count = read_u32(base + kMagic.size());
  const std::size_t directory = kMagic.size() + 4;
  if (section_count > (blob_size - directory) / (kNameField + 8))
    fail_init(id, "rank data directory is truncated");

  const unsigned char* section = nullptr;
  std::size_t section_size = 0;
  for (std::uint32_t i = 0; i < section_count; ++i) {
    const unsigned char* entry = base + directory + i * (kNameField + 8);
    const std::string_view stored(reinterpret_cast<const char*>(entry), kNameField);
    if (stored.substr(0, stored.find('\0')) != encoding_name(id)) continue;
    const std::size_t offset = read_u32(entry + kNameField);
    section_size = read_u32(entry + kNameField + 4);
    if (offset > blob_size || section_size > blob_size - offset)
      fail_init(id, "rank section lies outside the data");
    section = base + offset;
  }
  if (section == nullptr) fail_init(id, "no rank section for this encoding");
  if (section_size < 8) fail_init(id, "rank section is truncated");

  const std::size_t token_count = read_u32(section);
  const std::size_t run_count = read_u32(section + 4);
  std::size_t cursor = 8;
  if (run_count > (section_size - cursor) / 8) fail_init(id, "rank runs are truncated");
  const unsigned char* runs = section + cursor;
  cursor += run_count * 8;
  if (token_count > section_size - cursor) fail_init(id, "token lengths are truncated");
  const unsigned char* lengths = section + cursor;
  cursor += token_count;
  token_bytes_ = section + cursor;
  const std::size_t bytes_available = section_size - cursor;

  // Ranks: runs of consecutive values, increasing, covering every token.
  std::size_t covered = 0;
  std::uint64_t next_rank = 0;
  for (std::size_t r = 0; r < run_count; ++r) {
    const std::uint64_t first = read_u32(runs + r * 8);
    const std::uint64_t length = read_u32(runs + r * 8 + 4);
    if (first < next_rank || length == 0) fail_init(id, "rank runs are not increasing");
    next_rank = first + length;
    covered += length;
  }
  if (covered != token_count || token_count == 0 || next_rank > kRankLimit)
    fail_init(id, "rank runs do not match the token count");
  const std::size_t rank_limit = static_cast<std::size_t>(next_rank);

  token_count_ = token_count;
  offset_by_rank_ = std::make_unique<std::uint32_t[]>(rank_limit + 1);
  pair_rank_ = std::make_unique<std::uint32_t[]>(1u << 16);
  std::fill_n(pair_rank_.get(), 1u << 16, kNoRank);
  std::size_t slot_count = 1024;
  while (slot_count < token_count + token_count / 4) slot_count *= 2;
  // calloc: fresh zero pages from the system, no separate clearing pass.
  slots_.reset(static_cast<Slot*>(std::calloc(slot_count, sizeof(Slot))));
  // The first kTagGroup tags are mirrored after the last one, so that a group
  // read at any slot wraps around without a second read.
  tags_.reset(static_cast<std::uint8_t*>(std::calloc(slot_count + kTagGroup, 1)));
  if (slots_ == nullptr || tags_ == nullptr) throw std::bad_alloc();
  slot_mask_ = slot_count - 1;

  std::size_t offset = 0;
  std::size_t token = 0;
  bool single_byte[256] = {};
  WholeCharacters::Builder whole_chars;
  for (std::size_t r = 0; r < run_count; ++r) {
    const std::uint32_t first = read_u32(runs + r * 8);
    const std::uint32_t length = read_u32(runs + r * 8 + 4);
    for (std::uint32_t k = 0; k < length; ++k, ++token) {
      const std::uint32_t rank = first + k;
      const std::size_t size = lengths[token];
      if (size == 0 || size > bytes_available - offset) fail_init(id, "token bytes are truncated");
      const unsigned char* bytes = token_bytes_ + offset;
      const std::uint64_t head = load_head(bytes, size);
      const std::uint64_t hash = hash_bytes(head, bytes, size);
      std::uint64_t i = hash & slot_mask_;
      for (; tags_[i] != 0; i = (i + 1) & slot_mask_) {
        const Slot& slot = slots_[i];
        if (slot.head == head && slot.size == size &&
            (size <= 8 ||
             std::memcmp(token_bytes_ + offset_by_rank_[slot.rank] + 8, bytes + 8, size - 8) == 0))
          fail_init(id, "a token appears twice");
      }
      slots_[i] = Slot{head, rank, static_cast<std::uint32_t>(size)};
      tags_[i] = tag_of(hash);
      if (i < kTagGroup) tags_[slot_count + i] = tags_[i];
      offset_by_rank_[rank] = static_cast<std::uint32_t>(offset);
      if (size == 1) {
        single_byte[bytes[0]] = true;
        byte_rank_[bytes[0]] = rank;
      }
      if (size == 2) pair_rank_[bytes[0] << 8 | bytes[1]] = rank;
      whole_chars.add(bytes, size, rank);
      max_token_size_ = std::max(max_token_size_, size);
      offset += size;
    }
  }
  if (offset != bytes_available) fail_init(id, "token bytes do not match the token lengths");
  // Merging starts from single bytes, so every byte must be a token.
  if (std::find(std::begin(single_byte), std::end(single_byte), false) != std::end(single_byte))
    fail_init(id, "a single byte is not a token");
  whole_chars_ = std::move(whole_chars).finish(
      [this](const unsigned char* bytes, std::size_t size) { return merge_alone(bytes, size); });
}

BpeEncoding::~BpeEncoding() = default;

void BpeEncoding::FreeSlots::operator()(void* slots) const { std::free(slots); }

std::uint32_t BpeEncoding::find(const unsigned char* bytes, std::size_t size) const {
  if (size > max_token_size_) return kNoRank;
  const std::uint64_t head = load_head(bytes, size);
  const std::uint64_t hash = hash_bytes(head, bytes, size);
  const std::uint8_t tag = tag_of(hash);
  const auto holds = [&](const Slot& slot) {
    return slot.head == head && slot.size == size &&
           (size <= 8 || std::memcmp(token_bytes_ + offset_by_rank_[slot.rank] + 8, bytes + 8, size - 8) == 0);
  };
  // Most tokens sit in their home slot, and most home slots of pieces that
  // are no token are empty: one tag read settles either without the
  // sixteen-tag group.
  const std::uint64_t home = hash & slot_mask_;
  const std::uint8_t home_tag = tags_[home];
  if (home_tag == tag && holds(slots_[home])) return slots_[home].rank;
  if (home_tag == 0) return kNoRank;
  for (std::uint64_t i = home;; i = (i + kTagGroup) & slot_mask_) {
    const TagGroup group = tag_group(tags_.get() + i, tag, portable_kernels_);
    // Candidates up to the first empty slot, where the probe sequence ends.
    std::uint32_t candidates =
        group.empty == 0 ? group.match : group.match & (group.empty ^ (group.empty - 1));
    for (; candidates != 0; candidates &= candidates - 1) {
      const Slot& slot = slots_[(i + static_cast<unsigned>(std::countr_zero(candidates))) & slot_mask_];
      if (holds(slot)) return slot.rank;
    }
    if (group.empty != 0) return kNoRank;
  }
}

// Which token, if any, two adjacent parts of a piece form, remembered per
// thread: a direct-mapped table of words (1, encoding, left rank, right rank,
// joined rank or kRankLimit for none). It only caches a pure function of
// immutable tables, so each thread fills its own whenever it likes.
struct BpeEncoding::JoinMemo {
  static constexpr std::size_t kBits = 15;
  std::uint64_t entries[std::size_t{1} << kBits];
};

std::uint32_t BpeEncoding::join(JoinMemo& memo, std::uint32_t left, std::uint32_t right,
                                const unsigned char* bytes, std::size_t size) const {
  const std::uint64_t key = std::uint64_t{1} << (3 * kRankBits + 2) |
                            static_cast<std::uint64_t>(id_) << (3 * kRankBits) |
                            static_cast<std::uint64_t>(left) << (2 * kRankBits) |
                            static_cast<std::uint64_t>(right) << kRankBits;
  std::uint64_t& entry = memo.entries[(key * 0x9E3779B97F4A7C15ull) >> (64 - JoinMemo::kBits)];
  if ((entry & ~std::uint64_t{kRankLimit}) == key) {
    const std::uint32_t joined = static_cast<std::uint32_t>(entry & kRankLimit);
    return joined == kRankLimit ? kNoRank : joined;
  }
  const std::uint32_t joined = find(bytes, size);
  entry = key | (joined == kNoRank ? kRankLimit : joined);
  return joined;
}

namespace {

// Pieces of up to this many parts merge in fixed arrays (see merge_short),
// longer ones with a heap.
constexpr std::size_t kShortPiece = 256;
constexpr std::size_t kRankBlock = 8;
// Merge keys are signed and never negative, so that their minimum is a
// signed comparison, which SSE2 has (it has no unsigned one).
constexpr std::int32_t kNoKey = std::numeric_limits<std::int32_t>::max();

std::int32_t block_min(const std::int32_t* block) {
  std::int32_t low = kNoKey;
  for (std::size_t i = 0; i < kRankBlock; ++i) low = std::min(low, block[i]);
  return low;
}

}  // namespace

WholeCharacters::AloneMerge BpeEncoding::merge_alone(const unsigned char* bytes, std::size_t size) const {
  // At most five bytes: the plain way, lowest rank first, leftmost among equals.
  std::size_t start[6] = {0, 1, 2, 3, 4, 5};
  std::uint32_t rank[5];
  for (std::size_t k = 0; k < size; ++k) rank[k] = byte_rank_[bytes[k]];
  start[size] = size;
  std::size_t parts = size;
  std::uint32_t highest = 0;
  for (;;) {
    std::uint32_t best = kNoRank;
    std::size_t at = 0;
    for (std::size_t k = 0; k + 1 < parts; ++k) {
      const std::size_t from = start[k];
      const std::size_t length = start[k + 2] - from;
      const std::uint32_t joined =
          length == 2 ? pair_rank_[bytes[from] << 8 | bytes[from + 1]] : find(bytes + from, length);
      if (joined < best) {
        best = joined;
        at = k;
      }
    }
    if (best == kNoRank) break;
    highest = std::max(highest, best);
    rank[at] = best;
    std::copy(rank + at + 2, rank + parts, rank + at + 1);
    std::copy(start + at + 2, start + parts + 1, start + at + 1);
    --parts;
  }
  return {parts, start[1], {rank[0], parts > 1 ? rank[1] : kNoRank}, highest};
}

// The parts a piece starts merging from: token[k] is the rank of part k and
// start[k] its first byte, start[parts] = size; returns the number of parts.
// A character, or a leading space with the first character, starts merged
// where whole_chars_ allows it and `from_bytes` is false; other bytes start
// alone.
std::size_t BpeEncoding::seed_parts(const unsigned char* bytes, std::size_t size, bool from_bytes,
                                    std::uint32_t* token, std::uint32_t* start) const {
  std::size_t parts = 0;
  const auto add = [&](std::size_t at, const WholeCharacters::Seed& seed) {
    start[parts] = static_cast<std::uint32_t>(at);
    token[parts++] = seed.rank[0];
    if (seed.parts == 1) return;
    start[parts] = static_cast<std::uint32_t>(at + seed.first_size);
    token[parts++] = seed.rank[1];
  };
  WholeCharacters::Seed seed;
  std::size_t i = 0;
  if (!from_bytes && bytes[0] == ' ' && size > 2 && bytes[1] >= 0xC2) {
    i = whole_chars_.spaced_char_at_start(bytes, size, seed);
    if (i != 0) add(0, seed);
  }
  while (i < size) {
    const std::size_t length = !from_bytes && bytes[i] >= 0xC2 ? whole_chars_.char_at(bytes, size, i, seed) : 0;
    if (length != 0) {
      add(i, seed);
      i += length;
      continue;
    }
    start[parts] = static_cast<std::uint32_t>(i);
    token[parts++] = byte_rank_[bytes[i]];
    ++i;
  }
  start[parts] = static_cast<std::uint32_t>(size);
  return parts;
}

std::uint32_t BpeEncoding::first_join(JoinMemo& memo, const unsigned char* bytes, const std::uint32_t* token,
                                      const std::uint32_t* start, std::size_t k) const {
  const std::uint32_t from = start[k];
  const std::uint32_t size = start[k + 2] - from;
  if (size == 2) return pair_rank_[bytes[from] << 8 | bytes[from + 1]];
  return join(memo, token[k], token[k + 1], bytes + from, size);
}

std::size_t BpeEncoding::merge(JoinMemo& memo, const unsigned char* bytes, std::size_t size,
                                bool from_bytes) const {
  if (size <= kShortPiece) {
    std::uint32_t token[kShortPiece];
    std::uint32_t start[kShortPiece + 1];
    const std::size_t parts = seed_parts(bytes, size, from_bytes, token, start);
    return merge_short(memo, bytes, token, start, parts);
  }
  std::vector<std::uint32_t> token(size);
  std::vector<std::uint32_t> start(size + 1);
  const std::size_t parts = seed_parts(bytes, size, from_bytes, token.data(), start.data());
  if (parts <= kShortPiece) return merge_short(memo, bytes, token.data(), start.data(), parts);
  return merge_long(memo, bytes, token.data(), start.data(), parts);
}

std::size_t BpeEncoding::merge_short(JoinMemo& memo, const unsigned char* bytes, std::uint32_t* token,
                                     const std::uint32_t* start, std::size_t parts) const {
  // Parts keep their first index: token[k] is the rank of part k, which
  // spans bytes start[k] to start[next[k]]; key[k] is (r << 8 | k) for the
  // rank r of the token formed by part k and the next part, kNoKey when there
  // is none or part k has been merged into the one before it; next[k] and
  // prev[k] link the parts. The lowest key is the lowest rank, leftmost
  // first, and tells its place. Keys are padded with kNoKey to whole blocks,
  // and low[b] is the lowest key in block b, so finding the next merge reads
  // the block minima.
  static_assert(kShortPiece <= 256 && kRankBits + 8 < 32);
  alignas(64) std::int32_t key[kShortPiece];
  std::int32_t low[kShortPiece / kRankBlock];
  std::uint16_t next[kShortPiece];
  std::uint16_t prev[kShortPiece];
  const auto keyed = [](std::uint32_t rank, std::size_t k) {
    return rank == kNoRank ? kNoKey : static_cast<std::int32_t>(rank << 8 | static_cast<std::uint32_t>(k));
  };
  for (std::size_t k = 0; k + 1 < parts; ++k) {
    key[k] = keyed(first_join(memo, bytes, token, start, k), k);
    next[k] = static_cast<std::uint16_t>(k + 1);
    prev[k + 1] = static_cast<std::uint16_t>(k);
  }
  next[parts - 1] = static_cast<std::uint16_t>(parts);
  const std::size_t blocks = (parts + kRankBlock - 1) / kRankBlock;
  std::fill(key + parts - 1, key + blocks * kRankBlock, kNoKey);
  for (std::size_t b = 0; b < blocks; ++b) low[b] = block_min(key + b * kRankBlock);
  std::size_t left = parts;
  for (;;) {
    std::int32_t lowest = kNoKey;
    for (std::size_t b = 0; b < blocks; ++b) lowest = std::min(lowest, low[b]);
    if (lowest == kNoKey) return left;
    const auto best = static_cast<std::uint32_t>(lowest) >> 8;
    const std::size_t at = lowest & 0xFF;
    // Parts `at` and `next[at]` become one.
    const std::size_t joined = next[at];
    const std::size_t after = next[joined];
    next[at] = static_cast<std::uint16_t>(after);
    if (after < parts) prev[after] = static_cast<std::uint16_t>(at);
    key[joined] = kNoKey;
    token[at] = best;
    --left;
    key[at] = after < parts
                  ? keyed(join(memo, best, token[after], bytes + start[at], start[next[after]] - start[at]), at)
                  : kNoKey;
    const std::size_t before = at > 0 ? prev[at] : at;
    if (at > 0)
      key[before] =
          keyed(join(memo, token[before], best, bytes + start[before], start[after] - start[before]), before);
    // Only the blocks of `before`, `at` and `joined` changed.
    const std::size_t at_block = at / kRankBlock;
    low[at_block] = block_min(key + at_block * kRankBlock);
    const std::size_t before_block = before / kRankBlock;
    if (before_block != at_block) low[before_block] = block_min(key + before_block * kRankBlock);
    const std::size_t joined_block = joined / kRankBlock;
    if (joined_block != at_block) low[joined_block] = block_min(key + joined_block * kRankBlock);
  }
}

std::size_t BpeEncoding::merge_long(JoinMemo& memo, const unsigned char* bytes, std::uint32_t* token,
                                    const std::uint32_t* start, std::size_t parts) const {
  // Parts form a linked list over their first indices; a min-heap of
  // (rank << 32 | index) yields the lowest rank, leftmost first. Entries
  // whose pair has changed since they were pushed are skipped when popped.
  std::vector<std::uint32_t> next(parts);
  std::vector<std::uint32_t> prev(parts);
  std::vector<std::uint32_t> rank(parts, kNoRank);
  std::vector<std::uint64_t> heap;
  heap.reserve(parts);
  for (std::size_t k = 0; k < parts; ++k) {
    next[k] = static_cast<std::uint32_t>(k + 1);
    prev[k] = static_cast<std::uint32_t>(k - 1);  // unused for k == 0
    if (k + 1 < parts) {
      rank[k] = first_join(memo, bytes, token, start, k);
      if (rank[k] != kNoRank) heap.push_back(static_cast<std::uint64_t>(rank[k]) << 32 | k);
    }
  }
  const std::greater<std::uint64_t> later;
  std::make_heap(heap.begin(), heap.end(), later);
  std::size_t left = parts;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const std::uint64_t top = heap.back();
    heap.pop_back();
    const std::uint32_t k = static_cast<std::uint32_t>(top);
    if (rank[k] != top >> 32) continue;
    const std::uint32_t joined = next[k];
    const std::uint32_t after = next[joined];
    next[k] = after;
    if (after < parts) prev[after] = k;
    rank[joined] = kNoRank;
    token[k] = static_cast<std::uint32_t>(top >> 32);
    --left;
    rank[k] = after < parts ? join(memo, token[k], token[after], bytes + start[k], start[next[after]] - start[k])
                            : kNoRank;
    if (rank[k] != kNoRank) {
      heap.push_back(static_cast<std::uint64_t>(rank[k]) << 32 | k);
      std::push_heap(heap.begin(), heap.end(), later);
    }
    if (k > 0) {
      const std::uint32_t before = prev[k];
      rank[before] = join(memo, token[before], token[k], bytes + start[before], start[after] - start[before]);
      if (rank[before] != kNoRank) {
        heap.push_back(static_cast<std::uint64_t>(rank[before]) << 32 | before);
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }
  return left;
}

// The counts of pieces merged lately, remembered per thread with their bytes:
// a direct-mapped table. Words recur in any text, and a piece found here costs
// one hash and one comparison instead of its merges.
struct PieceMemo {
  static constexpr std::size_t kBits = 11;
  static constexpr std::size_t kLongest = 112;  // longer pieces are not remembered
  struct Entry {
    std::uint64_t hash;
    std::uint32_t count;
    std::uint16_t size;  // 0 for an empty entry
    std::uint8_t encoding;
    unsigned char bytes[kLongest];
  };
  Entry entries[std::size_t{1} << kBits];
};

struct BpeEncoding::Memo {
  JoinMemo joins;
  PieceMemo pieces;
};

// Performance notes (one thread, CPU time, beside tiktoken's encode_ordinary
// on the same text in the same run; bench/tokenizer_bench.py):
// - 10 MB of mixed prose, code, JSON and logs: about 50 ms with o200k_base or
//   cl100k_base. Most pieces are tokens themselves and cost one lookup; the
//   rest of the time is the pre-tokeniser's scan.
// - Text in scripts written with multi-byte characters (CJK, kana, Hangul,
//   Thai, Devanagari, Arabic and Hebrew with marks, emoji) is all merging:
//   o200k_base keeps letters and marks together, so its pieces are whole
//   words or clauses of 15 to 70 bytes and most bytes are merged away. Before
//   the changes below such text counted 1.0 to 1.7 times as fast as tiktoken
//   with o200k_base (1.2 to 4.8 with cl100k_base); after them 2.8 to 6 times
//   (4 to 12), on a machine with a load of 6 on its 2 cores; with characters
//   starting merged (last point) 4 to 12 times (6 to 9) at a load of 2.
// - The rank table is open addressing with linear probing, about three
//   quarters full (at least 1.25 slots per token). A 16-byte slot holds the
//   first 8 bytes of its token, so looking up a piece of up to 8 bytes reads
//   one slot and no token bytes. Counting took the same CPU time as with a
//   half-full table, while the first build of o200k_base, mostly page faults
//   on fresh memory, went from about 10 to about 7 ms of CPU. Prefetching the
//   slots of later tokens while building saved nothing. A one-byte tag per slot (hash bits the index
//   does not use), probed sixteen at a time, settles most failed lookups
//   (three in four while merging CJK) inside the 256 KB tag array: they had
//   probed 7 slots of the 4 MB table on average. The home slot is read before
//   any group: without that, pieces that are tokens (most of English prose)
//   cost two reads instead of one and prose counted 30% slower.
// - The first round of merges reads two-byte ranks from a dense 64K table;
//   later rounds ask which token two parts form through a per-thread memo
//   keyed by the parts' ranks (32K entries measured about 10% faster than
//   8K; 64K no faster), which answers 65 to 85% of them.
// - Pieces of up to kShortPiece parts merge in place: a merge key packs rank
//   and position, the lowest key of each block of kRankBlock names its
//   block's next merge, and only the blocks of the three changed keys are
//   recomputed. This replaced a scan for the lowest rank plus two memmoves
//   per merge (Devanagari twice as fast, Thai a quarter faster); keys
//   packing the position then saved the search for it (Thai and Japanese
//   another 30%), and signed keys another 7% (SSE2 compares signed integers
//   only). Blocks of 8 measured faster than 4 or 16. Merging runs of one
//   rank in a batch saved nothing.
// - Pieces of more parts (long runs of CJK, identifiers, base64) use a heap,
//   keeping a long piece at O(n log n) instead of quadratic.
// - The per-thread piece memo saves 15 to 20% on Chinese and Japanese
//   clauses that recur and costs nothing measurable where pieces do not.
// - Most merges in those scripts join the bytes of one character, so pieces
//   start from characters already merged wherever the result cannot change
//   (whole_chars.h): one bit test on each side of a character. With
//   o200k_base, per MB of the script rows: Japanese 23.8 -> 6.9 ms, Chinese
//   23.7 -> 12.3, Thai 24.7 -> 11.8, Devanagari 20.7 -> 13.2, Korean 18.2 ->
//   13.5, Arabic 17.1 -> 9.1, Hebrew 14.4 -> 10.6, emoji 14.4 -> 13.0, the mix
//   of all 25.7 -> 15.4; English and code unchanged. Checking the bytes
//   beside a character through a hash of the few hundred tokens that cross
//   character edges, instead of the bit tests, gave back a third of the gain;
//   leaving out characters that start a spaced word (the space and the
//   character are checked as one unit instead) or that merge alone into two
//   parts cost Korean, Devanagari and Arabic 15 to 20%. Building that table
//   takes o200k_base from about 5 to about 13 ms of CPU on first use.
// - What remains is mostly waiting on memory: the join memo (L2) on every
//   merge, and slot reads (the 4 MB table) for pairs that are tokens.
//   Building the counter for AVX2 throughout (x86-64-v3) gained 2 to 4%,
//   too little for a second kernel.
std::size_t BpeEncoding::count_piece(Memo& memo, const unsigned char* bytes, std::size_t size,
                                     bool from_bytes) const {
  if (size == 1) return 1;
  if (find(bytes, size) != kNoRank) return 1;
  if (from_bytes || size > PieceMemo::kLongest) return merge(memo.joins, bytes, size, from_bytes);
  const std::uint64_t hash = hash_bytes(load_head(bytes, size), bytes, size);
  PieceMemo::Entry& entry = memo.pieces.entries[hash >> (64 - PieceMemo::kBits)];
  const auto encoding = static_cast<std::uint8_t>(id_);
  if (entry.hash == hash && entry.size == size && entry.encoding == encoding &&
      std::memcmp(entry.bytes, bytes, size) == 0)
    return entry.count;
  const std::size_t count = merge(memo.joins, bytes, size, false);
  entry.hash = hash;
  entry.count = static_cast<std::uint32_t>(count);
  entry.size = static_cast<std::uint16_t>(size);
  entry.encoding = encoding;
  std::memcpy(entry.bytes, bytes, size);
  return count;
}

BpeEncoding::Memo& BpeEncoding::thread_memo() {
  // One per thread for all encodings (entries name their encoding), on the
  // heap; calloc: its pages are mapped as they are first touched.
  thread_local std::unique_ptr<Memo, FreeSlots> memo;
  if (memo == nullptr) {
    memo.reset(static_cast<Memo*>(std::calloc(1, sizeof(Memo))));
    if (memo == nullptr) throw std::bad_alloc();
  }
  return *memo;
}

template <std::size_t (*PieceEnd)(const pretokenize_detail::Scanner&, std::size_t)>
std::size_t BpeEncoding::count_with(std::string_view text, bool from_bytes) const {
  // One thread-local lookup per text rather than per piece: a shared object's
  // thread-local variables cost a call each.
  Memo& memo = thread_memo();
  const pretokenize_detail::Scanner scanner(text);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t total = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = PieceEnd(scanner, pos);
    total += count_piece(memo, bytes + pos, end - pos, from_bytes);
    pos = end;
  }
  return total;
}

std::size_t BpeEncoding::count(std::string_view text, bool from_bytes) const {
  switch (pattern_) {
    case PiecePattern::kO200k:
      return count_with<pretokenize_detail::o200k_piece_end>(text, from_bytes);
    case PiecePattern::kCl100k:
      return count_with<pretokenize_detail::cl100k_piece_end>(text, from_bytes);
    case PiecePattern::kR50k:
      break;
  }
  return count_with<pretokenize_detail::r50k_piece_end>(text, from_bytes);
}

std::size_t BpeEncoding::count_tokens(std::string_view text) const { return count(text, false); }

std::size_t BpeEncoding::count_tokens_from_bytes(std::string_view text) const { return count(text, true); }

namespace {

std::shared_ptr<const BpeEncoding> build_shared(EncodingId id) {
  // Never freed: counting threads may outlive static destruction at exit.
  const auto* encoding = new BpeEncoding(id, embedded_bpe_ranks());
  return std::shared_ptr<const BpeEncoding>(encoding, [](const BpeEncoding*) {});
}

}  // namespace

std::shared_ptr<const BpeEncoding> bpe_encoding(EncodingId id) {
  // One function-local static per encoding: C++ runs each initialiser once,
  // blocking concurrent first callers; a failed build throws and is retried
  // by the next caller.
  switch (id) {
    case EncodingId::kO200kBase: {
      static const std::shared_ptr<const BpeEncoding> o200k = build_shared(id);
      return o200k;
    }
    case EncodingId::kCl100kBase: {
      static const std::shared_ptr<const BpeEncoding> cl100k = build_shared(id);
      return cl100k;
    }
    case EncodingId::kP50kBase: {
      static const std::shared_ptr<const BpeEncoding> p50k = build_shared(id);
      return p50k;
    }
    case EncodingId::kR50kBase:
      break;
  }
  static const std::shared_ptr<const BpeEncoding> r50k = build_shared(EncodingId::kR50kBase);
  return r50k;
}

}  // namespace pendrel::tokenizer
