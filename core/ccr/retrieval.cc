#include "core/ccr/retrieval.h"

#include "core/ccr/cache_key.h"

namespace pendrel::ccr {

std::string offer_original(std::string_view content, CcrStore* store) {
  std::string key = compute_cache_key(content);
  if (store != nullptr) store->put(key, content);
  return key;
}

std::string retrieval_line(std::uint64_t original, std::string_view unit, std::uint64_t kept,
                           std::string_view what, std::string_view key) {
  std::string line = "\n[" + std::to_string(original) + " ";
  line += unit;
  line += " compressed to " + std::to_string(kept) + ". Retrieve ";
  line += what;
  line += ": hash=";
  line += key;
  line += "]";
  return line;
}

}  // namespace pendrel::ccr
