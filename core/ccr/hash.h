// The content hash under which dropped originals are stored and named.
#pragma once

#include <string>
#include <string_view>

namespace pendrel::ccr {

// The first 6 bytes of the SHA-256 digest of `payload`, as 12 lowercase
// hexadecimal characters. No salt or prefix: equal bytes give equal hashes in
// every process. Any payload, the empty one included, is valid.
std::string compute_ccr_hash(std::string_view payload);

}  // namespace pendrel::ccr
