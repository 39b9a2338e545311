// Size of a zlib stream (RFC 1950) at compression level 1, used to compare
// how well pieces of text compress. The stream itself is discarded.
#pragma once

#include <cstddef>
#include <string_view>

namespace pendrel::text {

// Length in bytes of the zlib stream (2-byte header, DEFLATE data at level 1,
// Adler-32 trailer) of `data`. Thread-safe; never fails on any input (a
// failure of the in-memory compressor is an InternalFault).
std::size_t zlib_level1_size(std::string_view data);

}  // namespace pendrel::text
