// The marker texts that stand in compressed output for stored originals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pendrel::ccr {

// "<<ccr:HASH N_rows_offloaded>>": marks rows dropped from an array whose full
// original is stored under `hash`.
std::string row_drop_marker(std::string_view hash, std::uint64_t dropped_rows);

// The human size of `bytes`: "512B" up to 1023 bytes, then kibibytes below
// 1024 KiB ("1.0KB", "1.5KB", "1024.0KB"), then mebibytes ("1.0MB"), with one
// decimal rounded half to even on the exact quotient (1280 -> "1.2KB",
// 1792 -> "1.8KB").
std::string blob_size_label(std::uint64_t bytes);

// "<<ccr:HASH,KIND,SIZE>>": marks a long opaque string of `bytes` bytes stored
// under `hash`; `kind` is the blob kind ("base64", "html" or "string").
std::string blob_marker(std::string_view hash, std::string_view kind, std::uint64_t bytes);

}  // namespace pendrel::ccr
