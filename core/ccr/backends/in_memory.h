// The in-memory CCR store: a sharded hash map with first-in-first-out
// eviction at a fixed capacity and a time-to-live checked on read.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
// at capacity evicts the oldest live entry by first insertion) or until a get
// finds them older than the time-to-live. Reads never refresh an entry;
// rewriting a key replaces its payload and age but keeps its place in the
// eviction order. A key removed on expiry and put again is a new entry and
// queues at the back.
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
  // steady clock. Payloads are copied in.
  InMemoryCcrStore(std::size_t max_entries, Clock::Duration ttl,
                   std::shared_ptr<const Clock> clock = SteadyClock::shared());

  // A store like the above that keeps a view of each payload instead of a
  // copy. Every payload put into it must stay alive and unchanged for as long
  // as the store lives: meant for a store whose whole life lies inside one
  // call that owns the payloads (see ccr::make_call_store).
  static InMemoryCcrStore borrowing_payloads(std::size_t max_entries, Clock::Duration ttl,
                                             std::shared_ptr<const Clock> clock = SteadyClock::shared());

  InMemoryCcrStore(const InMemoryCcrStore&) = delete;
  InMemoryCcrStore& operator=(const InMemoryCcrStore&) = delete;

  void put(std::string_view hash, std::string_view payload) override;
  std::optional<std::string> get(std::string_view hash) override;
  // Sum of the shard sizes, each read under its lock: not an atomic snapshot.
  std::size_t len() const override;

  std::size_t max_entries() const { return max_entries_; }
  Clock::Duration ttl() const { return ttl_; }

  // Length of the eviction order, stale places of removed entries included:
  // at most 2 * max_entries (racing puts aside). For tests.
  std::size_t order_length() const;

 private:
  enum class PayloadStorage : std::uint8_t { kCopy, kBorrow };
  InMemoryCcrStore(std::size_t max_entries, Clock::Duration ttl, std::shared_ptr<const Clock> clock,
                   PayloadStorage storage);

  struct Entry {
    std::string copy;             // the payload, when the store copies payloads
    std::string_view borrowed;    // the payload, when it borrows them
    Clock::Instant inserted_at;
    std::uint64_t sequence = 0;   // which insertion of the key this is; names its place in order_
  };
  struct Shard {
    mutable std::shared_mutex lock;
    absl::flat_hash_map<std::string, Entry> map;
  };
  // A place in the eviction order. It is stale once the map no longer holds
  // the key under the same sequence number (removed on expiry, maybe put
  // again since).
  struct OrderPlace {
    std::string hash;
    std::uint64_t sequence;
  };
  static constexpr std::size_t kShardCount = 16;  // a power of two
  static_assert((kShardCount & (kShardCount - 1)) == 0 && kShardCount >= 2);

  Shard& shard_for(std::string_view hash);
  bool expired(const Entry& entry, Clock::Instant now) const;
  std::string payload_of(const Entry& entry) const;
  void store_payload(Entry& entry, std::string_view payload) const;
  bool is_live(const OrderPlace& place);
  void evict_to_capacity();
  void append_to_order(std::string_view hash, std::uint64_t sequence);

  const std::size_t max_entries_;
  const Clock::Duration ttl_;
  const std::shared_ptr<const Clock> clock_;
  const PayloadStorage storage_;
  std::array<Shard, kShardCount> shards_;
  std::atomic<std::uint64_t> next_sequence_{1};
  mutable std::mutex order_lock_;
  std::deque<OrderPlace> order_;  // first-insertion order; may hold stale places
  bool order_poisoned_ = false;   // an update of order_ failed half-way
};

}  // namespace pendrel::ccr
