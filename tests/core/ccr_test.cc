#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ccr/backends/in_memory.h"
#include "core/ccr/cache_key.h"
#include "core/ccr/hash.h"
#include "core/ccr/markers.h"
#include "core/ccr/retrieval.h"

namespace pendrel::ccr {
namespace {

using std::chrono::seconds;

TEST(CcrHash, FirstSixBytesOfSha256InLowercaseHex) {
  EXPECT_EQ(compute_ccr_hash(""), "e3b0c44298fc");
  EXPECT_EQ(compute_ccr_hash("abc"), "ba7816bf8f01");
  // Canonical texts that differ only in number spelling hash differently.
  EXPECT_NE(compute_ccr_hash("[1.0]"), compute_ccr_hash("[1]"));
}

TEST(CcrMarkers, RowDropAndBlobTexts) {
  EXPECT_EQ(row_drop_marker("0123456789ab", 42), "<<ccr:0123456789ab 42_rows_offloaded>>");
  EXPECT_EQ(blob_marker("0123456789ab", "base64", 1536), "<<ccr:0123456789ab,base64,1.5KB>>");
  struct Case {
    std::uint64_t bytes;
    const char* label;
  };
  const Case cases[] = {
      {0, "0B"},           {512, "512B"},          {1023, "1023B"},
      {1024, "1.0KB"},     {1126, "1.1KB"},        {1280, "1.2KB"},   // 1.25 -> even
      {1792, "1.8KB"},     {1331, "1.3KB"},        {1048575, "1024.0KB"},
      {1048576, "1.0MB"},  {1310720, "1.2MB"},     {1363148, "1.3MB"},
      {3670016, "3.5MB"},  {10ULL << 30, "10240.0MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(blob_size_label(c.bytes), c.label) << c.bytes;
}

struct StoreWithClock {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  InMemoryCcrStore store;
  StoreWithClock(std::size_t max_entries, seconds ttl) : store(max_entries, ttl, clock) {}
};

TEST(InMemoryCcrStore, FifoEvictionIgnoresReadsAndRewrites) {
  StoreWithClock s(3, seconds(1800));
  EXPECT_TRUE(s.store.is_empty());
  s.store.put("a", "A");
  s.store.put("b", "B");
  s.store.put("c", "C");
  EXPECT_EQ(s.store.get("a"), "A");  // a read does not refresh
  s.store.put("b", "B2");            // a rewrite replaces in place, evicts nothing
  EXPECT_EQ(s.store.len(), 3u);
  s.store.put("d", "D");
  EXPECT_EQ(s.store.get("a"), std::nullopt);
  EXPECT_EQ(s.store.get("b"), "B2");
  s.store.put("e", "E");  // b keeps its first-insertion place and goes next
  EXPECT_EQ(s.store.get("b"), std::nullopt);
  EXPECT_EQ(s.store.get("c"), "C");
  EXPECT_EQ(s.store.len(), 3u);
  EXPECT_EQ(s.store.get("unknown"), std::nullopt);
}

TEST(InMemoryCcrStore, FreshAtExactlyTtlGoneOneTickLater) {
  StoreWithClock s(10, seconds(30));
  s.store.put("k", "v");
  s.store.put("other", "o");
  s.clock->advance(seconds(20));
  s.store.put("k", "v2");  // a rewrite restarts the age
  s.clock->advance(seconds(30));
  EXPECT_EQ(s.store.get("k"), "v2");
  EXPECT_EQ(s.store.len(), 2u);  // "other" is expired but still counted
  s.clock->advance(Clock::Duration(1));
  EXPECT_EQ(s.store.get("k"), std::nullopt);
  EXPECT_EQ(s.store.len(), 1u);
  EXPECT_EQ(s.store.get("other"), std::nullopt);
  EXPECT_TRUE(s.store.is_empty());
}

TEST(InMemoryCcrStore, AKeyPutAgainAfterExpiryQueuesBehindOlderLiveKeys) {
  StoreWithClock s(2, seconds(10));
  s.store.put("a", "1");
  s.clock->advance(seconds(11));
  EXPECT_EQ(s.store.get("a"), std::nullopt);  // removed on expiry
  s.store.put("b", "B");
  s.store.put("a", "2");  // a new entry, younger than b
  // Full: the oldest live entry is b, whatever the order once said about a.
  s.store.put("c", "C");
  EXPECT_EQ(s.store.get("b"), std::nullopt);
  EXPECT_EQ(s.store.get("a"), "2");
  EXPECT_EQ(s.store.get("c"), "C");
  s.store.put("d", "D");
  EXPECT_EQ(s.store.get("a"), std::nullopt);
  EXPECT_EQ(s.store.get("c"), "C");
  EXPECT_EQ(s.store.get("d"), "D");
  EXPECT_EQ(s.store.len(), 2u);
}

TEST(InMemoryCcrStore, PutExpirePutCyclesKeepTheOrderBoundedAndTheNewestEntry) {
  constexpr std::size_t kCapacity = 4;
  StoreWithClock s(kCapacity, seconds(10));
  std::size_t longest_order = 0;
  for (int i = 0; i < 20000; ++i) {
    s.store.put("k", std::to_string(i));
    s.clock->advance(seconds(11));
    ASSERT_EQ(s.store.get("k"), std::nullopt);
    longest_order = std::max(longest_order, s.store.order_length());
  }
  EXPECT_LE(longest_order, 2 * kCapacity);
  EXPECT_TRUE(s.store.is_empty());

  s.store.put("early", "e");
  s.store.put("k", "newest");
  s.store.put("m1", "1");
  s.store.put("m2", "2");
  s.store.put("m3", "3");  // full: evicts the oldest live entry
  EXPECT_EQ(s.store.get("early"), std::nullopt);
  EXPECT_EQ(s.store.get("k"), "newest");
  EXPECT_EQ(s.store.len(), kCapacity);
  EXPECT_LE(s.store.order_length(), 2 * kCapacity);
}

TEST(InMemoryCcrStore, ConcurrentPutsGetsAndEvictionsKeepTheInvariants) {
  constexpr std::size_t kCapacity = 64;
  auto clock = std::make_shared<ManualClock>();
  InMemoryCcrStore store(kCapacity, seconds(100), clock);
  const auto key_of = [](int i) {
    std::string key = "k";
    key += std::to_string(i % 400);
    return key;
  };
  const auto payload_of = [](const std::string& key) { return std::string("payload-of-").append(key); };
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        const std::string key = key_of(i * 7 + t * 13);
        store.put(key, payload_of(key));
        const std::string read_key = key_of(i * 3 + t);
        const auto got = store.get(read_key);
        if (got && *got != payload_of(read_key)) torn = true;
        if (t == 0 && i % 500 == 0) clock->advance(seconds(60));  // some entries expire
        if (i % 100 == 0 && store.len() > kCapacity + 4) torn = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(torn.load());
  EXPECT_LE(store.len(), kCapacity + 3);  // racing new keys overshoot by at most threads - 1

  // Every key still held is in the eviction order ahead of fresh keys: a
  // full round of new keys from one thread replaces all of them.
  for (std::size_t i = 0; i < kCapacity; ++i) store.put(std::to_string(i), "x");
  EXPECT_EQ(store.len(), kCapacity);
  for (std::size_t i = 0; i < kCapacity; ++i) EXPECT_EQ(store.get(std::to_string(i)), "x");
}

TEST(CallStore, HoldsTheOfferedInputWithoutASecondCopy) {
  std::string input(1 << 20, 'x');
  InMemoryCcrStore store = make_call_store();
  std::string compressed = "kept";
  const std::string key = offer_original(input, &store, {100, "lines", 10, "more"}, compressed);
  EXPECT_EQ(key, compute_cache_key(input));
  EXPECT_EQ(compressed, "kept\n[100 lines compressed to 10. Retrieve more: hash=" + key + "]");
  ASSERT_EQ(store.len(), 1u);
  EXPECT_EQ(store.get(key), input);
  // The store reads the caller's bytes: a change to them shows through.
  input[0] = 'y';
  EXPECT_EQ(store.get(key)->front(), 'y');
}

}  // namespace
}  // namespace pendrel::ccr
