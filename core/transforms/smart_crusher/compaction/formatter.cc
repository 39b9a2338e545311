/*
 * Maps a format name to a new formatter of that format by exact, case-sensitive comparison with
 * the three known names, so an unknown name such as "JSON" or "csv" gives null.
 */
#include "core/transforms/smart_crusher/compaction/formatter.h"

#include "core/transforms/smart_crusher/compaction/csv_schema_formatter.h"
#include "core/transforms/smart_crusher/compaction/json_formatter.h"
#include "core/transforms/smart_crusher/compaction/markdown_kv_formatter.h"

namespace pendrel::transforms::smart_crusher::compaction {

std::unique_ptr<Formatter> make_formatter(std::string_view format_name) {
  if (format_name == "csv-schema") return std::make_unique<CsvSchemaFormatter>();
  if (format_name == "json") return std::make_unique<JsonFormatter>();
  if (format_name == "markdown-kv") return std::make_unique<MarkdownKvFormatter>();
  // Callers must check for null; kCompactionFormatNames lists the accepted names for their
  // messages.
  return nullptr;
}

}  // namespace pendrel::transforms::smart_crusher::compaction
