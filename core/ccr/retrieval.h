// What the line compressors (logs, search results, diffs) do when they offer
// their full input for later retrieval: the cache key, the put into a store
// and the retrieval line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ccr/backends/in_memory.h"
#include "core/ccr/store.h"

namespace pendrel::ccr {

// The store one host call of a line compressor uses: the original lives only
// as long as the call, and the host keeps it under the returned cache key.
// The store keeps a view of what is put into it rather than a second copy of
// a possibly large input, so the input must outlive the store; it does when
// the store is a local of the call that holds the input.
inline constexpr std::size_t kCallStoreEntries = 1000;
inline constexpr std::chrono::seconds kCallStoreTtl{1800};
inline InMemoryCcrStore make_call_store() {
  return InMemoryCcrStore::borrowing_payloads(kCallStoreEntries, kCallStoreTtl);
}

// The counts a retrieval line names:
// "\n[{original} {unit} compressed to {kept}. Retrieve {what}: hash={key}]",
// e.g. "\n[120 lines compressed to 30. Retrieve more: hash=0123...]".
struct RetrievalLine {
  std::uint64_t original;
  std::string_view unit;  // "lines", "matches"
  std::uint64_t kept;
  std::string_view what;  // "more", "full diff"
};

// Offers `original` for retrieval: computes its cache key, puts `original`
// into `store` under it when a store is given, and appends the retrieval
// line naming the key to `compressed`. Returns the key.
std::string offer_original(std::string_view original, CcrStore* store, const RetrievalLine& line,
                           std::string& compressed);

}  // namespace pendrel::ccr
