// Lossless rendering of a uniform JSON array: compact_rows and the
// csv-schema formatter, from rows already parsed into the value model.
//
//   compaction_bench [--mb N] [--write PATH] [--output PATH]
//
// The array is bench/corpus.h's json_table_corpus of about N megabytes
// (default 10). --write saves the JSON text, --output the rendering. The
// yardstick, the TOON encoder `toons` on the same rows loaded with
// json.loads, is timed by compaction_bench.py, which runs this program.
//
// Prints a summary line, then "native_seconds <s>" (best single compaction
// and rendering; parsing is not timed) and "rendered_bytes <n>" for the
// driver.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "core/json/reader.h"
#include "core/transforms/smart_crusher/compaction/compactor.h"
#include "core/transforms/smart_crusher/compaction/csv_schema_formatter.h"
#include "corpus.h"
#include "harness.h"

namespace {

namespace compaction = pendrel::transforms::smart_crusher::compaction;

void write_file(const char* path, std::string_view data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(2);
  }
}

std::string render(const pendrel::json::Value& rows) {
  const compaction::Compaction table = compaction::compact_rows(rows.items(), compaction::CompactionConfig{}, nullptr);
  return compaction::CsvSchemaFormatter().format(table);
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 10;
  const char* write_path = nullptr;
  const char* output_path = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--mb") mb = std::atof(argv[i + 1]);
    else if (flag == "--write") write_path = argv[i + 1];
    else if (flag == "--output") output_path = argv[i + 1];
    else {
      std::cerr << "unknown flag " << flag << "\n";
      return 2;
    }
  }
  const std::string text = pendrel::bench::json_table_corpus(static_cast<std::size_t>(mb * 1e6));
  if (write_path) write_file(write_path, text);
  const std::optional<pendrel::json::Value> rows = pendrel::json::parse(text);
  if (!rows) {
    std::cerr << "corpus does not parse\n";
    return 1;
  }
  const std::string rendered = render(*rows);
  if (output_path) write_file(output_path, rendered);

  const double seconds = pendrel::bench::best_seconds([&] { pendrel::bench::keep(render(*rows).size()); }, 1.0);
  std::printf("compaction csv-schema  %zu rows  %zu -> %zu bytes (%.1f%%)  %.2f ms  %.0f MB/s\n",
              rows->size(), text.size(), rendered.size(), 100.0 * static_cast<double>(rendered.size()) / static_cast<double>(text.size()),
              seconds * 1e3, static_cast<double>(text.size()) / seconds / 1e6);
  std::printf("native_seconds %.9f\n", seconds);
  std::printf("rendered_bytes %zu\n", rendered.size());
  return 0;
}
