// Storage of dropped originals under their CCR hash.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pendrel::ccr {

// A store of payloads keyed by hash. Implementations are safe for concurrent
// use from any number of threads; payloads are copied out, so no reference
// into the store ever escapes, and copied in unless the implementation says
// it borrows them.
class CcrStore {
 public:
  virtual ~CcrStore() = default;

  // Stores `payload` under `hash`, replacing any payload already there.
  virtual void put(std::string_view hash, std::string_view payload) = 0;

  // A copy of the payload stored under `hash`, or nothing when the hash is
  // unknown or its entry has expired.
  virtual std::optional<std::string> get(std::string_view hash) = 0;

  // Number of entries currently held (expired ones not yet removed included).
  virtual std::size_t len() const = 0;

  bool is_empty() const { return len() == 0; }
};

}  // namespace pendrel::ccr
