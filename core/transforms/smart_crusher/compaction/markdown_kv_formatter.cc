#include "core/transforms/smart_crusher/compaction/markdown_kv_formatter.h"

#include <vector>

#include "core/json/writer.h"
#include "core/text/unicode.h"
#include "core/transforms/smart_crusher/compaction/formatter_parts.h"

namespace pendrel::transforms::smart_crusher::compaction {
namespace {

// True when a text would not read back as itself written bare: it is empty,
// holds a line break, or starts or ends with white space.
bool needs_quoting(std::string_view text) {
  return text.empty() || text.find_first_of("\n\r") != std::string_view::npos ||
         text::trim_white_space(text).size() != text.size();
}

// A string value: as it is, or as a JSON string literal when it needs quoting.
void append_text(std::string& out, std::string_view text) {
  if (needs_quoting(text)) {
    json::append_canonical_string(out, text);
    return;
  }
  out += text;
}

// A column name: as a value, and also quoted when it holds ": ", which would
// end the name early.
void append_name(std::string& out, std::string_view name) {
  if (needs_quoting(name) || name.find(": ") != std::string_view::npos) {
    json::append_canonical_string(out, name);
    return;
  }
  out += name;
}

// A present cell's value; JSON text is written unquoted.
void append_value(std::string& out, const Cell& cell) {
  append_cell_in_lines(out, cell, "null", append_text, [](std::string&, std::size_t) {});
}

void append_table(std::string& out, const Table& table) {
  append_header_line(out, table, append_name);
  // Each name is written once per row: render it once.
  std::vector<std::string> names;
  names.reserve(table.columns.size());
  for (const Column& column : table.columns) {
    std::string name;
    append_name(name, column.name);
    name += ": ";
    names.push_back(std::move(name));
  }
  const std::size_t rows_start = out.size();
  for (std::size_t r = 0; r < table.row_count; ++r) {
    reserve_for_rows(out, rows_start, r, table.row_count - r);
    const auto cells = table.row(r);
    bool first = true;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].is_missing()) continue;
      out += first ? "- " : "  ";
      first = false;
      out += names[c];
      append_value(out, cells[c]);
      out.push_back('\n');
    }
    if (first) out += "-\n";
  }
}

}  // namespace

std::string_view MarkdownKvFormatter::format_name() const { return "markdown-kv"; }

void MarkdownKvFormatter::append(std::string& out, const Compaction& compaction) const {
  append_in_lines(out, compaction, append_text, append_table);
}

}  // namespace pendrel::transforms::smart_crusher::compaction
