/*
 * Renders a Compaction as one compact JSON value whose kind is named by "_compaction".
 * append_compaction dispatches on the kind, and tables and buckets share append_schema_and_rows
 * for "_schema" and "_rows". Each cell goes through append_cell, which recurses into
 * append_compaction for nested compactions. Stored content, whether whole or as a cell, is written
 * with "_size" and "_kind" after its hash. Passthrough is the bare array of canonical rows, with
 * no wrapping object.
 */
#include "core/transforms/smart_crusher/compaction/json_formatter.h"

#include "core/json/writer.h"
#include "core/transforms/smart_crusher/compaction/formatter_parts.h"

namespace pendrel::transforms::smart_crusher::compaction {
namespace {

// Declared ahead because append_cell calls it for nested cells, while it is defined after them.
void append_compaction(std::string& out, const Compaction& compaction);

// "_size" and "_kind" of stored content, after its hash.
void append_size_and_kind(std::string& out, const CcrBlob& blob) {
  out += ",\"_size\":";
  append_decimal(out, blob.size);
  out += ",\"_kind\":";
  json::append_canonical_string(out, blob_kind_name(blob.kind));
}

void append_cell(std::string& out, const Cell& cell) {
  switch (cell.kind()) {
    // A missing key is written as null, so in this format it reads the same as a cell holding a
    // JSON null.
    case Cell::Kind::kMissing:
      out += "null";
      return;
    case Cell::Kind::kScalar:
      json::append_canonical_json(out, cell.scalar());
      return;
    case Cell::Kind::kNested:
      append_compaction(out, cell.nested());
      return;
    // A blob cell becomes {"_ccr":HASH,"_size":N,"_kind":KIND}, which keeps it apart from a scalar
    // string holding the same hash.
    case Cell::Kind::kCcrBlob:
      out += "{\"_ccr\":";
      json::append_canonical_string(out, cell.blob().hash);
      append_size_and_kind(out, cell.blob());
      out.push_back('}');
      return;
  }
}

// The "_schema" and "_rows" members of a table, without braces.
void append_schema_and_rows(std::string& out, const Table& table, bool with_counts) {
  // Each column is {"name","type"}, with "nullable":true added only when the column is nullable;
  // its absence means false.
  out += "\"_schema\":[";
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const Column& column = table.columns[c];
    if (c > 0) out.push_back(',');
    out += "{\"name\":";
    json::append_canonical_string(out, column.name);
    out += ",\"type\":";
    json::append_canonical_string(out, column_type_name(column.type));
    if (column.nullable) out += ",\"nullable\":true";
    out.push_back('}');
  }
  out += "],";
  // Tables pass true. Buckets pass false, so per-bucket tables carry no "_kept" or "_total", and
  // only the Buckets-level "_total" counts rows.
  if (with_counts) {
    out += "\"_kept\":";
    append_decimal(out, table.row_count);
    out += ",\"_total\":";
    append_decimal(out, table.total);
    out.push_back(',');
  }
  out += "\"_rows\":[";
  // Each row is a JSON array of its cells in "_schema" order, so a reader pairs values with
  // columns by position.
  for (std::size_t r = 0; r < table.row_count; ++r) {
    if (r > 0) out.push_back(',');
    out.push_back('[');
    const auto cells = table.row(r);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out.push_back(',');
      append_cell(out, cells[c]);
    }
    out.push_back(']');
  }
  out.push_back(']');
}

void append_compaction(std::string& out, const Compaction& compaction) {
  switch (compaction.kind()) {
    // The rows are written unwrapped, so a reader tells Passthrough apart by its being an array
    // rather than an object.
    case Compaction::Kind::kPassthrough:
      append_passthrough(out, compaction.passthrough());
      return;
    case Compaction::Kind::kCcr:
      out += "{\"_compaction\":\"ccr\",\"_hash\":";
      json::append_canonical_string(out, compaction.ccr().hash);
      append_size_and_kind(out, compaction.ccr());
      out.push_back('}');
      return;
    case Compaction::Kind::kTable:
      out += "{\"_compaction\":\"table\",";
      append_schema_and_rows(out, compaction.table(), true);
      out.push_back('}');
      return;
    case Compaction::Kind::kBuckets: {
      const Buckets& buckets = compaction.buckets();
      // Buckets go out in the order their vector holds them, each with its "_key" first.
      out += "{\"_compaction\":\"buckets\",\"_discriminator\":";
      json::append_canonical_string(out, buckets.discriminator);
      out += ",\"_total\":";
      append_decimal(out, buckets.total);
      out += ",\"_buckets\":[";
      for (std::size_t b = 0; b < buckets.buckets.size(); ++b) {
        if (b > 0) out.push_back(',');
        out += "{\"_key\":";
        json::append_canonical_string(out, buckets.buckets[b].key);
        out.push_back(',');
        append_schema_and_rows(out, buckets.buckets[b].table, false);
        out.push_back('}');
      }
      out += "]}";
      return;
    }
  }
}

}  // namespace

std::string_view JsonFormatter::format_name() const { return "json"; }

void JsonFormatter::append(std::string& out, const Compaction& compaction) const {
  append_compaction(out, compaction);
}

}  // namespace pendrel::transforms::smart_crusher::compaction
