// Pieces the compaction formatters share: the rendering of Passthrough and
// stored content, decimal counts, and the layout of the csv-schema and
// markdown-kv formats (header line, buckets, the choice among variants).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/writer.h"
#include "core/transforms/smart_crusher/compaction/json_formatter.h"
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

// Appends a cell in a line format (csv-schema, markdown-kv): nothing for a
// missing cell; a blob as its marker; `null_text` for null; booleans and
// numbers as written; a string by append_text(out, text); a nested
// compaction as its json rendering and an array or object as its canonical
// JSON, each then passed to wrap_json(out, start) with the offset it starts
// at.
template <class AppendText, class WrapJson>
void append_cell_in_lines(std::string& out, const Cell& cell, std::string_view null_text, AppendText&& append_text,
                          WrapJson&& wrap_json) {
  const std::size_t start = out.size();
  switch (cell.kind()) {
    case Cell::Kind::kMissing:
      return;
    case Cell::Kind::kCcrBlob:
      append_blob_marker(out, cell.blob());
      return;
    case Cell::Kind::kNested:
      JsonFormatter().append(out, cell.nested());
      wrap_json(out, start);
      return;
    case Cell::Kind::kScalar:
      break;
  }
  const json::Value& value = cell.scalar();
  switch (value.kind()) {
    case json::Kind::kNull:
      out += null_text;
      return;
    case json::Kind::kBool:
      out += value.as_bool() ? "true" : "false";
      return;
    case json::Kind::kNumber:
      out += value.text();
      return;
    case json::Kind::kString:
      append_text(out, value.text());
      return;
    case json::Kind::kArray:
    case json::Kind::kObject:
      json::append_canonical_json(out, value);
      wrap_json(out, start);
      return;
  }
}

// Appends `compaction` in a line format (csv-schema, markdown-kv):
// Passthrough as the canonical rows, stored content as its blob marker, a
// table by append_table(out, table), and buckets as "__buckets:KEY\n" and,
// per bucket, "__key:" + append_key(out, value) + "\n" and its table.
template <class AppendKey, class AppendTable>
void append_in_lines(std::string& out, const Compaction& compaction, AppendKey&& append_key,
                     AppendTable&& append_table) {
  switch (compaction.kind()) {
    case Compaction::Kind::kPassthrough:
      append_passthrough(out, compaction.passthrough());
      return;
    case Compaction::Kind::kCcr:
      append_blob_marker(out, compaction.ccr());
      return;
    case Compaction::Kind::kTable:
      append_table(out, compaction.table());
      return;
    case Compaction::Kind::kBuckets:
      break;
  }
  const Buckets& buckets = compaction.buckets();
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
