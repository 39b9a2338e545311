// A small cache of the fingerprints of recent items, so that an item equal
// to a recent one (a repeated log line, an empty line) is not fingerprinted
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/common/open_addressing.h"

namespace pendrel::transforms::adaptive_sizer {

// Direct-mapped by a hash of the item's bytes: a newer item replaces an older
// one in its slot. Entries keep views of the items, which must outlive the
// call. Equal bytes give equal fingerprints, so a hit is exact.
class RecentItems {
 public:
  // Where an item belongs: found by probe(), used by find() and remember().
  struct Probe {
    std::size_t slot;
    std::uint64_t hash;
  };

  // Empties the cache (in constant time: entries of earlier calls carry an
  // older generation).
  void reset() {
    if (entries_.empty() || ++generation_ == 0) {
      entries_.assign(kSlots, Entry{});
      generation_ = 1;
    }
  }

  Probe probe(std::string_view item) const {
    const std::uint64_t hash = hash_short_bytes(item);
    return {static_cast<std::size_t>(hash >> (64 - kSlotBits)), hash};
  }

  // The fingerprint of an item equal to `item` seen before, if the cache
  // holds one.
  bool find(std::string_view item, const Probe& probe, std::uint64_t& fingerprint) const {
    const Entry& entry = entries_[probe.slot];
    if (entry.hash != probe.hash || entry.generation != generation_ ||
        !open_addressing_detail::same_bytes(std::string_view(entry.data, entry.size), item)) {
      return false;
    }
    fingerprint = entry.fingerprint;
    return true;
  }

  void remember(std::string_view item, const Probe& probe, std::uint64_t fingerprint) {
    entries_[probe.slot] = Entry{probe.hash, item.data(), item.size(), fingerprint, generation_};
  }

 private:
  static constexpr unsigned kSlotBits = 12;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

  struct Entry {
    std::uint64_t hash = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    std::uint64_t fingerprint = 0;
    std::uint32_t generation = 0;  // 0: never filled
  };
  std::vector<Entry> entries_;
  std::uint32_t generation_ = 0;
};

}  // namespace pendrel::transforms::adaptive_sizer
