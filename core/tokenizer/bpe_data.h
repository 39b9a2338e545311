// The byte-pair-encoding rank tables embedded in the library at build time.
#pragma once

#include <string_view>

namespace pendrel::tokenizer {

// The rank blob written by make_bpe_blob.py from the four published rank files
// (checked against their published SHA-256 when the build was configured).
// Read-only, valid for the life of the process.
std::string_view embedded_bpe_ranks();

}  // namespace pendrel::tokenizer
