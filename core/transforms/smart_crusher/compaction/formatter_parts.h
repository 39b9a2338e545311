// Pieces the compaction formatters share: the rendering of Passthrough and
// stored content, decimal counts, and the line layout of the csv-schema and
// markdown-kv formats (header line and buckets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/transforms/smart_crusher/compaction/model.h"

namespace pendrel::transforms::smart_crusher::compaction {

// Appends `n` in decimal.
void append_decimal(std::string& out, std::uint64_t n);

// Appends the canonical JSON of the Passthrough rows as an array.
void append_passthrough(std::string& out, const Passthrough& passthrough);

// Appends the blob marker "<<ccr:HASH,KIND,SIZE>>" of `blob`.
void append_blob_marker(std::string& out, const CcrBlob& blob);

// After the first rows of a table are written (from `rows_start` on in
// `out`), reserves room for the `rows_left` rows still to come at the same
// average length, with an eighth to spare. Does nothing until kSampleRows
// rows are written or when no rows are left.
//
// Performance notes: a 10 MB table renders to about 5 MB; growing the buffer
// by doubling copied it several times over and touched about three times
// its size in fresh pages, which cost more than writing the rows.
inline constexpr std::size_t kSampleRows = 64;
void reserve_for_rows(std::string& out, std::size_t rows_start, std::size_t rows_done, std::size_t rows_left);

// Appends the header line "[ROWS]{name:type,name:type?}\n" of `table`, each
// column name written by `append_name(out, name)`.
template <class AppendName>
void append_header_line(std::string& out, const Table& table, AppendName&& append_name) {
  out.push_back('[');
  append_decimal(out, table.row_count);
  out += "]{";
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const Column& column = table.columns[c];
    if (c > 0) out.push_back(',');
    append_name(out, std::string_view(column.name));
    out.push_back(':');
    out += column_type_name(column.type);
    if (column.nullable) out.push_back('?');
  }
  out += "}\n";
}

// Appends the line layout of Buckets: "__buckets:KEY\n", then for each bucket
// "__key:" + append_key(out, value) + "\n" and append_table(out, table).
template <class AppendKey, class AppendTable>
void append_bucket_lines(std::string& out, const Buckets& buckets, AppendKey&& append_key,
                         AppendTable&& append_table) {
  out += "__buckets:";
  out += buckets.discriminator;
  out.push_back('\n');
  for (const Bucket& bucket : buckets.buckets) {
    out += "__key:";
    append_key(out, std::string_view(bucket.key));
    out.push_back('\n');
    append_table(out, bucket.table);
  }
}

}  // namespace pendrel::transforms::smart_crusher::compaction
