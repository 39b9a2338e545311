/*
 * Derives the 12-character CCR hash from a SHA-256 digest of the payload.
 */
#include "core/ccr/hash.h"

#include "core/text/digest.h"

namespace pendrel::ccr {

std::string compute_ccr_hash(std::string_view payload) {
  const text::Sha256Digest digest = text::sha256(payload);
  return text::to_hex(digest.data(), 6);
}

}  // namespace pendrel::ccr
