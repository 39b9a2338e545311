#include "core/ccr/backends/in_memory.h"

#include <absl/hash/hash.h>

#include <exception>

#include "core/common/fault.h"

namespace pendrel::ccr {
namespace {

// Marks the order list broken when the scope is left by an exception, so
// that later puts refuse to work on a half-updated list.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(bool& flag) : flag_(flag), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) flag_ = true;
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  bool& flag_;
  int exceptions_;
};

}  // namespace

InMemoryCcrStore::InMemoryCcrStore(std::size_t max_entries, Clock::Duration ttl,
                                   std::shared_ptr<const Clock> clock)
    : InMemoryCcrStore(max_entries, ttl, std::move(clock), PayloadStorage::kCopy) {}

InMemoryCcrStore::InMemoryCcrStore(std::size_t max_entries, Clock::Duration ttl,
                                   std::shared_ptr<const Clock> clock, PayloadStorage storage)
    : max_entries_(max_entries), ttl_(ttl), clock_(std::move(clock)), storage_(storage) {
  if (!clock_) throw InternalFault("ccr store needs a clock");
}

InMemoryCcrStore InMemoryCcrStore::borrowing_payloads(std::size_t max_entries, Clock::Duration ttl,
                                                      std::shared_ptr<const Clock> clock) {
  return InMemoryCcrStore(max_entries, ttl, std::move(clock), PayloadStorage::kBorrow);
}

InMemoryCcrStore::Shard& InMemoryCcrStore::shard_for(std::string_view hash) {
  return shards_[absl::Hash<std::string_view>{}(hash) & (kShardCount - 1)];
}

bool InMemoryCcrStore::expired(const Entry& entry, Clock::Instant now) const {
  // A clock reporting the entry as written in the future counts as no time
  // elapsed.
  const Clock::Duration elapsed =
      now > entry.inserted_at ? now - entry.inserted_at : Clock::Duration::zero();
  return elapsed > ttl_;
}

std::string InMemoryCcrStore::payload_of(const Entry& entry) const {
  return storage_ == PayloadStorage::kBorrow ? std::string(entry.borrowed) : entry.copy;
}

void InMemoryCcrStore::store_payload(Entry& entry, std::string_view payload) const {
  if (storage_ == PayloadStorage::kBorrow) {
    entry.borrowed = payload;
  } else {
    entry.copy.assign(payload);
  }
}

void InMemoryCcrStore::put(std::string_view hash, std::string_view payload) {
  Shard& shard = shard_for(hash);
  {
    std::unique_lock lock(shard.lock);
    auto it = shard.map.find(absl::string_view(hash.data(), hash.size()));
    if (it != shard.map.end()) {
      store_payload(it->second, payload);
      it->second.inserted_at = clock_->now();
      return;
    }
  }
  if (len() >= max_entries_) evict_to_capacity();

  Entry entry;
  store_payload(entry, payload);  // the copy is made outside the shard lock
  entry.inserted_at = clock_->now();
  std::uint64_t new_sequence = 0;
  {
    std::unique_lock lock(shard.lock);
    auto [it, inserted] = shard.map.try_emplace(std::string(hash));
    if (inserted) {
      new_sequence = next_sequence_.fetch_add(1, std::memory_order_relaxed);
      entry.sequence = new_sequence;
    } else {
      // Another thread inserted the key meanwhile and queues it: this put
      // rewrites that entry and keeps its place.
      entry.sequence = it->second.sequence;
    }
    it->second = std::move(entry);
  }
  if (new_sequence != 0) append_to_order(hash, new_sequence);
}

bool InMemoryCcrStore::is_live(const OrderPlace& place) {
  Shard& shard = shard_for(place.hash);
  std::shared_lock lock(shard.lock);
  auto it = shard.map.find(place.hash);
  return it != shard.map.end() && it->second.sequence == place.sequence;
}

void InMemoryCcrStore::append_to_order(std::string_view hash, std::uint64_t sequence) {
  std::lock_guard lock(order_lock_);
  if (order_poisoned_) throw InternalFault("ccr order mutex poisoned");
  PoisonOnUnwind guard(order_poisoned_);
  order_.push_back(OrderPlace{std::string(hash), sequence});
  // Places of entries removed on expiry stay behind until eviction reaches
  // them, which a store that never fills up never does. Once the order holds
  // more than twice the capacity, most of it is stale: drop the stale places.
  // Each pass removes about max_entries places or more, so its cost spreads
  // to a constant per put.
  if (order_.size() > 2 * max_entries_) {
    std::erase_if(order_, [this](const OrderPlace& place) { return !is_live(place); });
  }
}

void InMemoryCcrStore::evict_to_capacity() {
  std::lock_guard lock(order_lock_);
  if (order_poisoned_) throw InternalFault("ccr order mutex poisoned");
  PoisonOnUnwind guard(order_poisoned_);
  while (len() >= max_entries_ && !order_.empty()) {
    const OrderPlace oldest = std::move(order_.front());
    order_.pop_front();
    Shard& shard = shard_for(oldest.hash);
    std::unique_lock shard_lock(shard.lock);
    auto it = shard.map.find(oldest.hash);
    // A stale place (the entry expired, and maybe a newer one took the key)
    // removes nothing; keep popping.
    if (it != shard.map.end() && it->second.sequence == oldest.sequence) shard.map.erase(it);
  }
}

std::optional<std::string> InMemoryCcrStore::get(std::string_view hash) {
  Shard& shard = shard_for(hash);
  {
    std::shared_lock lock(shard.lock);
    auto it = shard.map.find(absl::string_view(hash.data(), hash.size()));
    if (it == shard.map.end()) return std::nullopt;
    if (!expired(it->second, clock_->now())) return payload_of(it->second);
  }
  // Expired under the read lock: take the write lock and recheck, because
  // another thread may have rewritten the entry in between.
  std::unique_lock lock(shard.lock);
  auto it = shard.map.find(absl::string_view(hash.data(), hash.size()));
  if (it == shard.map.end()) return std::nullopt;
  if (expired(it->second, clock_->now())) {
    shard.map.erase(it);  // its place in the order goes stale
    return std::nullopt;
  }
  return payload_of(it->second);
}

std::size_t InMemoryCcrStore::len() const {
  std::size_t total = 0;
  for (const Shard& shard : shards_) {
    std::shared_lock lock(shard.lock);
    total += shard.map.size();
  }
  return total;
}

std::size_t InMemoryCcrStore::order_length() const {
  std::lock_guard lock(order_lock_);
  return order_.size();
}

}  // namespace pendrel::ccr
