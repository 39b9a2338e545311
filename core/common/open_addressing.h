// Small open-addressing tables for hot loops: dense ids for short strings,
// a set of 64-bit keys, and the growth step of any table of 64-bit slots.
//
// Both keep their storage between uses (reset() empties them for the next
// input and must also come before the first), start small enough for the second-level cache and grow as needed,
// and use linear probing with a multiplicative hash. They are not
// thread-safe; each user owns its tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace pendrel {
namespace open_addressing_detail {

// The `n` < 8 bytes at `p` as a little-endian number, as memcpy into a zeroed
// word gives it; written out because a memcpy of variable length is a library
// call, which took a tenth of the bigram curve's time.
inline std::uint64_t load_short(const char* p, std::size_t n) {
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
inline bool same_bytes(std::string_view a, std::string_view b) {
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

}  // namespace open_addressing_detail

// Replaces `slots` by 2^bits empty slots (0) and puts every non-zero old slot
// back, probing linearly from slot_of(slot), which must already map into the
// new size. Returns the new index mask.
template <class SlotOf>
std::size_t rebuild_slots(std::vector<std::uint64_t>& slots, unsigned bits, SlotOf slot_of) {
  std::vector<std::uint64_t> old = std::move(slots);
  slots.assign(std::size_t{1} << bits, 0);
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = slot_of(slot);
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  return mask;
}

// A fast, unseeded hash of a short byte string, for StringIds (only the speed
// of the table depends on its quality).
inline std::uint64_t hash_short_bytes(std::string_view s) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  std::uint64_t h = (s.size() + 1) * 0xC2B2AE3D27D4EB4FULL;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    h = (h ^ chunk) * kMul;
    h ^= h >> 29;
  }
  if (i < s.size()) h = (h ^ open_addressing_detail::load_short(s.data() + i, s.size() - i)) * kMul;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return h;
}

// Dense ids for distinct strings (the empty string included): two strings get
// the same id exactly when their bytes are equal. The views the table keeps
// (see id) must outlive it. A slot packs 32 bits of the hash with id + 1 (0
// marks an empty slot), so the table stays small enough for the second-level
// cache.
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

  // Fetches the slot where `hash` starts probing into the cache.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // The id of `s`, whose hash_short_bytes value is `hash`: the next unused id
  // when `s` is new, which the table then holds as keep(s) (equal bytes that
  // outlive the table; `s` itself when it does).
  template <class Keep>
  std::uint32_t id(std::string_view s, std::uint64_t hash, Keep&& keep) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    std::size_t i = hash & mask_;
    while (true) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) break;
      const auto id = static_cast<std::uint32_t>(slot) - 1;
      if (static_cast<std::uint32_t>(slot >> 32) == tag &&
          open_addressing_detail::same_bytes(strings_[id], s)) {
        return id;
      }
      i = (i + 1) & mask_;
    }
    strings_.push_back(keep(s));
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

// A set of non-zero 64-bit keys.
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

  // Fetches the slot where `key` starts probing into the cache.
  void prefetch(std::uint64_t key) const { __builtin_prefetch(&slots_[slot_of(key)]); }

  // Adds `key`, which must not be 0; no effect when it is present.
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

  // The number of distinct keys inserted since the last reset.
  std::size_t size() const { return size_; }

 private:
  std::size_t slot_of(std::uint64_t key) const {
    return static_cast<std::size_t>(((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));
  }
  void rehash(unsigned bits) {
    bits_ = bits;
    mask_ = rebuild_slots(slots_, bits, [this](std::uint64_t key) { return slot_of(key); });
  }

  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  unsigned bits_ = 0;
};

}  // namespace pendrel
