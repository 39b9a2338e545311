/*
 * Appends a retrieval line naming the input's cache key, after storing the input when a store is
 * given.
 */
#include "core/ccr/retrieval.h"

#include "core/ccr/cache_key.h"

namespace pendrel::ccr {

std::string offer_original(std::string_view original, CcrStore* store, const RetrievalLine& line,
                           std::string& compressed) {
  std::string key = compute_cache_key(original);
  // A null store skips the put, but the key is still computed and the line still appended.
  if (store != nullptr) store->put(key, original);
  compressed += "\n[" + std::to_string(line.original) + " ";
  compressed += line.unit;
  compressed += " compressed to " + std::to_string(line.kept) + ". Retrieve ";
  compressed += line.what;
  compressed += ": hash=";
  compressed += key;
  compressed += "]";
  return key;
}

}  // namespace pendrel::ccr
