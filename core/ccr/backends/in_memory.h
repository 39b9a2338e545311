// The in-memory CCR store: a sharded hash map with first-in-first-out
// eviction at a fixed capacity and a time-to-live checked on read.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <absl/container/flat_hash_map.h>

#include "core/ccr/clock.h"
#include "core/ccr/store.h"

namespace pendrel::ccr {

// Entries live from their first put until FIFO eviction (a new key arriving
// at capacity evicts the oldest first-inserted key) or until a get finds them
// older than the time-to-live. Reads never refresh an entry; rewriting a key
// replaces its payload and age but keeps its place in the eviction order.
//
// Locking: each shard has a reader/writer lock; the eviction order has its own
// mutex, which is only ever taken while no shard lock is held (shard locks are
// taken inside it). Capacity is checked before insertion without the order
// lock, so puts racing on new keys may overshoot max_entries briefly; the next
// new key brings the size back down.
class InMemoryCcrStore final : public CcrStore {
 public:
  // An empty store holding at most `max_entries` entries, each fresh for
  // `ttl` after its last write (fresh at exactly ttl). `clock` defaults to the
  // steady clock.
  InMemoryCcrStore(std::size_t max_entries, Clock::Duration ttl,
                   std::shared_ptr<const Clock> clock = SteadyClock::shared());
  InMemoryCcrStore(const InMemoryCcrStore&) = delete;
  InMemoryCcrStore& operator=(const InMemoryCcrStore&) = delete;

  void put(std::string_view hash, std::string_view payload) override;
  std::optional<std::string> get(std::string_view hash) override;
  // Sum of the shard sizes, each read under its lock: not an atomic snapshot.
  std::size_t len() const override;

  std::size_t max_entries() const { return max_entries_; }
  Clock::Duration ttl() const { return ttl_; }

 private:
  struct Entry {
    std::string payload;
    Clock::Instant inserted_at;
  };
  struct Shard {
    mutable std::shared_mutex lock;
    absl::flat_hash_map<std::string, Entry> map;
  };
  static constexpr std::size_t kShardCount = 16;  // a power of two
  static_assert((kShardCount & (kShardCount - 1)) == 0 && kShardCount >= 2);

  Shard& shard_for(std::string_view hash);
  bool expired(const Entry& entry, Clock::Instant now) const;
  void evict_to_capacity();

  const std::size_t max_entries_;
  const Clock::Duration ttl_;
  const std::shared_ptr<const Clock> clock_;
  std::array<Shard, kShardCount> shards_;
  std::mutex order_lock_;
  std::deque<std::string> order_;  // first-insertion order, may hold removed keys
  bool order_poisoned_ = false;    // an update of order_ failed half-way
};

}  // namespace pendrel::ccr
