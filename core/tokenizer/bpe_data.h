// The byte-pair-encoding rank tables embedded in the library at build time.
#pragma once

#include <string_view>

namespace pendrel::tokenizer {

// The rank blob written by cmake/embed_data.py (format "bpe") from the four published rank files
// (checked against their published SHA-256 when the build was configured).
// Read-only, valid for the life of the process.
std::string_view embedded_bpe_ranks();

}  // namespace pendrel::tokenizer
