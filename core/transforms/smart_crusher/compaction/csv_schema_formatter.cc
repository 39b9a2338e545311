#include "core/transforms/smart_crusher/compaction/csv_schema_formatter.h"

#include <algorithm>

#include "core/transforms/smart_crusher/compaction/formatter_parts.h"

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

// A cell. JSON text is always quoted; a blob marker stays bare although it
// holds commas, since a marker is read as a whole.
void append_cell(std::string& out, const Cell& cell) {
  append_cell_in_lines(out, cell, "", append_text, quote_in_place);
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
  append_in_lines(out, compaction, append_text, append_table);
}

}  // namespace pendrel::transforms::smart_crusher::compaction
