/*
 * Non-template helpers shared by the line formats and the json format: decimal counts, a single
 * buffer reservation after a sample of rows, Passthrough rows as one JSON array, and blob markers.
 */
#include "core/transforms/smart_crusher/compaction/formatter_parts.h"

#include <charconv>

#include "core/ccr/markers.h"
#include "core/json/writer.h"

namespace pendrel::transforms::smart_crusher::compaction {

void append_decimal(std::string& out, std::uint64_t n) {
  // 24 bytes hold the 20 digits of the largest uint64, so to_chars always has room here.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void reserve_for_rows(std::string& out, std::size_t rows_start, std::size_t rows_done, std::size_t rows_left) {
  if (rows_done != kSampleRows || rows_left == 0) return;
  // Fires once, at exactly kSampleRows rows done; the +1 keeps the estimate above zero. Example:
  // 64 rows in 6400 bytes give 101, and 100 rows left reserve 10100 + 1262 more bytes.
  const std::size_t average = (out.size() - rows_start) / rows_done + 1;
  out.reserve(out.size() + average * rows_left + average * rows_left / 8);
}

void append_passthrough(std::string& out, const Passthrough& passthrough) {
  out.push_back('[');
  for (std::size_t i = 0; i < passthrough.rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_canonical_json(out, passthrough.rows[i]);
  }
  out.push_back(']');
}

void append_blob_marker(std::string& out, const CcrBlob& blob) {
  out += ccr::blob_marker(blob.hash, blob_kind_name(blob.kind), blob.size);
}

}  // namespace pendrel::transforms::smart_crusher::compaction
