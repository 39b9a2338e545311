#include "core/transforms/smart_crusher/compaction/markdown_kv_formatter.h"

#include <vector>

#include "core/json/writer.h"
#include "core/text/unicode.h"
#include "core/transforms/smart_crusher/compaction/formatter_parts.h"
#include "core/transforms/smart_crusher/compaction/json_formatter.h"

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

void append_value(std::string& out, const Cell& cell) {
  switch (cell.kind()) {
    case Cell::Kind::kMissing:
      return;
    case Cell::Kind::kCcrBlob:
      append_blob_marker(out, cell.blob());
      return;
    case Cell::Kind::kNested:
      JsonFormatter().append(out, cell.nested());
      return;
    case Cell::Kind::kScalar:
      break;
  }
  const json::Value& value = cell.scalar();
  switch (value.kind()) {
    case json::Kind::kNull:
      out += "null";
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
      return;
  }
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
