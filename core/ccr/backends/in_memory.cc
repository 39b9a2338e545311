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
    : max_entries_(max_entries), ttl_(ttl), clock_(std::move(clock)) {
  if (!clock_) throw InternalFault("ccr store needs a clock");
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

void InMemoryCcrStore::put(std::string_view hash, std::string_view payload) {
  Shard& shard = shard_for(hash);
  {
    std::unique_lock lock(shard.lock);
    auto it = shard.map.find(absl::string_view(hash.data(), hash.size()));
    if (it != shard.map.end()) {
      it->second.payload.assign(payload);
      it->second.inserted_at = clock_->now();
      return;
    }
  }
  if (len() >= max_entries_) evict_to_capacity();

  bool is_new = false;
  {
    Entry entry{std::string(payload), clock_->now()};
    std::unique_lock lock(shard.lock);
    is_new = shard.map.insert_or_assign(std::string(hash), std::move(entry)).second;
  }
  if (!is_new) return;
  std::lock_guard lock(order_lock_);
  if (order_poisoned_) throw InternalFault("ccr order mutex poisoned");
  PoisonOnUnwind guard(order_poisoned_);
  order_.emplace_back(hash);
}

void InMemoryCcrStore::evict_to_capacity() {
  std::lock_guard lock(order_lock_);
  if (order_poisoned_) throw InternalFault("ccr order mutex poisoned");
  PoisonOnUnwind guard(order_poisoned_);
  while (len() >= max_entries_ && !order_.empty()) {
    const std::string oldest = std::move(order_.front());
    order_.pop_front();
    Shard& shard = shard_for(oldest);
    std::unique_lock shard_lock(shard.lock);
    shard.map.erase(oldest);  // may already be gone after expiry; keep popping
  }
}

std::optional<std::string> InMemoryCcrStore::get(std::string_view hash) {
  Shard& shard = shard_for(hash);
  {
    std::shared_lock lock(shard.lock);
    auto it = shard.map.find(absl::string_view(hash.data(), hash.size()));
    if (it == shard.map.end()) return std::nullopt;
    if (!expired(it->second, clock_->now())) return it->second.payload;
  }
  // Expired under the read lock: take the write lock and recheck, because
  // another thread may have rewritten the entry in between.
  std::unique_lock lock(shard.lock);
  auto it = shard.map.find(absl::string_view(hash.data(), hash.size()));
  if (it == shard.map.end()) return std::nullopt;
  if (expired(it->second, clock_->now())) {
    shard.map.erase(it);
    return std::nullopt;
  }
  return it->second.payload;
}

std::size_t InMemoryCcrStore::len() const {
  std::size_t total = 0;
  for (const Shard& shard : shards_) {
    std::shared_lock lock(shard.lock);
    total += shard.map.size();
  }
  return total;
}

}  // namespace pendrel::ccr
