#include "core/transforms/smart_crusher/compaction/csv_schema_formatter.h"

#include <algorithm>

#include "core/json/writer.h"
#include "core/transforms/smart_crusher/compaction/formatter_parts.h"
#include "core/transforms/smart_crusher/compaction/json_formatter.h"

namespace pendrel::transforms::smart_crusher::compaction {
namespace {

// Quotes the text written since `start` in place: a double quote before and
// after it, and every double quote inside it doubled.
void quote_in_place(std::string& out, std::size_t start) {
  const std::size_t end = out.size();
  const auto quotes = static_cast<std::size_t>(std::count(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '"'));
  out.resize(end + quotes + 2);
  char* data = out.data();
  std::size_t write = out.size();
  data[--write] = '"';
  for (std::size_t read = end; read > start;) {
    const char c = data[--read];
    data[--write] = c;
    if (c == '"') data[--write] = '"';
  }
  data[--write] = '"';
}

// True when `text` holds a comma, a double quote or a line break.
//
// Performance notes: a plain byte loop; string_view::find_first_of with a
// four-character set calls memchr once per byte of the text and took a
// sixth of the whole rendering time.
bool needs_quoting(std::string_view text) {
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
  }
  return false;
}

// A string as a cell: as it is, unless it holds a comma, a double quote or a
// line break; then quoted. An empty string is empty text.
void append_text(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out += text;
  if (needs_quoting(text)) quote_in_place(out, start);
}

void append_cell(std::string& out, const Cell& cell) {
  const std::size_t start = out.size();
  switch (cell.kind()) {
    case Cell::Kind::kMissing:
      return;
    case Cell::Kind::kCcrBlob:
      // Bare although the marker holds commas: a marker is read as a whole.
      append_blob_marker(out, cell.blob());
      return;
    case Cell::Kind::kNested:
      JsonFormatter().append(out, cell.nested());
      quote_in_place(out, start);
      return;
    case Cell::Kind::kScalar:
      break;
  }
  const json::Value& value = cell.scalar();
  switch (value.kind()) {
    case json::Kind::kNull:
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
      quote_in_place(out, start);
      return;
  }
}

void append_table(std::string& out, const Table& table) {
  append_header_line(out, table, [](std::string& line, std::string_view name) { line += name; });
  const std::size_t rows_start = out.size();
  for (std::size_t r = 0; r < table.row_count; ++r) {
    reserve_for_rows(out, rows_start, r, table.row_count - r);
    const auto cells = table.row(r);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out.push_back(',');
      append_cell(out, cells[c]);
    }
    out.push_back('\n');
  }
}

}  // namespace

std::string_view CsvSchemaFormatter::format_name() const { return "csv-schema"; }

void CsvSchemaFormatter::append(std::string& out, const Compaction& compaction) const {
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
      append_bucket_lines(out, compaction.buckets(), append_text, append_table);
      return;
  }
}

}  // namespace pendrel::transforms::smart_crusher::compaction
