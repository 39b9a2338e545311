/*
 * Derives the 24-character cache key from an MD5 digest of the content.
 */
#include "core/ccr/cache_key.h"

#include "core/text/digest.h"

namespace pendrel::ccr {

std::string compute_cache_key(std::string_view content) {
  const text::Md5Digest digest = text::md5(content);
  return text::to_hex(digest.data(), 12);
}

}  // namespace pendrel::ccr
