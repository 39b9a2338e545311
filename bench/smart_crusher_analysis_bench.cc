// Array analysis and row planning of the SmartCrusher over generated arrays.
//
//   smart_crusher_analysis_bench --shape logs|search|metrics|generic --rows N
//                                [--write PATH] [--query TEXT]
//
// Generates a compact JSON array of N rows of the shape, parses it, writes
// each row's compact text once (as the crusher does for every consumer), and
// times analyze_array followed by create_plan with the default configuration
// and a row budget of 15. --write saves the array text, so that the driver,
// smart_crusher_analysis_bench.py, times Python's json.loads on the same
// bytes. Prints "native_seconds <s>" (analysis and planning, best run) and
// "row_texts_seconds <s>" (writing the row texts, for information).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/relevance/hybrid.h"
#include "core/transforms/smart_crusher/analyzer.h"
#include "core/transforms/smart_crusher/planning.h"
#include "corpus.h"
#include "harness.h"

namespace {

namespace sc = pendrel::transforms::smart_crusher;

std::string generate(std::string_view shape, std::size_t rows) {
  if (shape == "logs") return pendrel::bench::json_log_records(rows);
  if (shape == "search") return pendrel::bench::json_search_results(rows);
  if (shape == "metrics") return pendrel::bench::json_metric_series(rows);
  if (shape == "generic") return pendrel::bench::json_generic_records(rows);
  std::cerr << "unknown shape " << shape << "\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string shape = "logs";
  std::size_t rows = 1000;
  const char* write_path = nullptr;
  std::string query;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--shape") shape = argv[i + 1];
    else if (flag == "--rows") rows = static_cast<std::size_t>(std::atoll(argv[i + 1]));
    else if (flag == "--write") write_path = argv[i + 1];
    else if (flag == "--query") query = argv[i + 1];
    else {
      std::cerr << "unknown flag " << flag << "\n";
      return 2;
    }
  }
  const std::string text = generate(shape, rows);
  if (write_path) {
    std::ofstream out(write_path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const std::optional<pendrel::json::Value> array = pendrel::json::parse(text);
  if (!array || !array->is_array()) {
    std::cerr << "generated text is not a JSON array\n";
    return 1;
  }
  const std::span<const pendrel::json::Value> items = array->items();

  std::vector<std::string> texts;
  const double texts_seconds = pendrel::bench::best_seconds([&] {
    texts.clear();
    texts.reserve(items.size());
    for (const pendrel::json::Value& item : items) texts.push_back(pendrel::json::to_canonical_json(item));
    pendrel::bench::keep(texts.size());
  });
  const std::vector<std::string_view> row_texts(texts.begin(), texts.end());

  const sc::SmartCrusherConfig config;
  const pendrel::transforms::anchor_selector::AnchorConfig anchor_config;
  const std::unique_ptr<pendrel::relevance::RelevanceScorer> scorer = pendrel::relevance::make_default_scorer();
  const auto constraints = sc::default_preservation_constraints();
  const sc::CrusherContext context{config, anchor_config, *scorer, constraints};

  sc::ArrayAnalysis analysis;
  sc::CompressionPlan plan;
  const double seconds = pendrel::bench::best_seconds([&] {
    analysis = sc::analyze_array(config, items);
    plan = sc::create_plan(context, analysis, items, query, config.max_items_after_crush, row_texts);
    pendrel::bench::keep(plan.keep_indices.size());
  }, 1.0);

  std::printf("smart_crusher_analysis  %s  %zu rows  %zu bytes  strategy %s  kept %zu  %.3f ms (row texts %.3f ms)\n",
              shape.c_str(), items.size(), text.size(),
              std::string(sc::strategy_name(analysis.recommended_strategy)).c_str(), plan.keep_indices.size(),
              seconds * 1e3, texts_seconds * 1e3);
  std::printf("native_seconds %.9f\n", seconds);
  std::printf("row_texts_seconds %.9f\n", texts_seconds);
  return 0;
}
