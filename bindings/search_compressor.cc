#include "bindings/search_compressor.h"

#include <tuple>

#include "bindings/classes.h"
#include "core/ccr/retrieval.h"
#include "core/transforms/search_compressor/search_compressor.h"

namespace pendrel::py {

using transforms::search_compressor::SearchCompressionResult;
using transforms::search_compressor::SearchCompressor;
using transforms::search_compressor::SearchCompressorConfig;

template <>
struct BoundClass<SearchCompressionResult> : std::true_type {};

namespace {

const auto kConfigClass = class_decl<SearchCompressorConfig>(
    "SearchCompressorConfig", "Settings of the search compressor. Every field is a keyword with its default.",
    kSubclassable,
    constructor<SearchCompressorConfig>(
        "SearchCompressorConfig",
        params(arg<Count>("max_matches_per_file", 5u), arg<Flag>("always_keep_first", true),
               arg<Flag>("always_keep_last", true), arg<Count>("max_total_matches", 30u),
               arg<Count>("max_files", 15u), arg<TextList>("context_keywords", TextList::value_type{}, "..."),
               arg<Flag>("boost_errors", true), arg<Flag>("enable_ccr", true),
               arg<Count>("min_matches_for_ccr", 10u), arg<Float>("min_compression_ratio_for_ccr", 0.8),
               arg<Flag>("group_by_file", false)),
        [](std::uint64_t max_matches_per_file, bool always_keep_first, bool always_keep_last,
           std::uint64_t max_total_matches, std::uint64_t max_files, std::vector<std::string> context_keywords,
           bool boost_errors, bool enable_ccr, std::uint64_t min_matches_for_ccr,
           double min_compression_ratio_for_ccr, bool group_by_file) {
          SearchCompressorConfig config;
          config.context_keywords = std::move(context_keywords);
          config.max_matches_per_file = max_matches_per_file;
          config.max_total_matches = max_total_matches;
          config.max_files = max_files;
          config.min_matches_for_ccr = min_matches_for_ccr;
          config.min_compression_ratio_for_ccr = min_compression_ratio_for_ccr;
          config.always_keep_first = always_keep_first;
          config.always_keep_last = always_keep_last;
          config.boost_errors = boost_errors;
          config.enable_ccr = enable_ccr;
          config.group_by_file = group_by_file;
          return config;
        }),
    no_properties(), no_methods(), no_repr());

const auto kResultClass = class_decl<SearchCompressionResult>(
    "SearchCompressionResult", "What SearchCompressor.compress returns. Read-only.", kFinal, NoConstructor{},
    properties(
        property<SearchCompressionResult>("compressed", &SearchCompressionResult::compressed),
        property<SearchCompressionResult>("original", &SearchCompressionResult::original),
        property<SearchCompressionResult>("original_match_count", &SearchCompressionResult::original_match_count),
        property<SearchCompressionResult>("compressed_match_count",
                                          &SearchCompressionResult::compressed_match_count),
        property<SearchCompressionResult>("files_affected", &SearchCompressionResult::files_affected),
        property<SearchCompressionResult>("compression_ratio", &SearchCompressionResult::compression_ratio),
        property<SearchCompressionResult>("cache_key", &SearchCompressionResult::cache_key),
        property<SearchCompressionResult>("summaries",
                                          [](const SearchCompressionResult& r) {
                                            Dict<std::string> summaries;
                                            for (const auto& [file, line] : r.summaries) {
                                              summaries.items.emplace_back(file, line);
                                            }
                                            return summaries;
                                          }),
        property<SearchCompressionResult>("lines_unparsed", &SearchCompressionResult::lines_unparsed),
        property<SearchCompressionResult>("files_dropped", &SearchCompressionResult::files_dropped),
        property<SearchCompressionResult>("ccr_emitted", &SearchCompressionResult::ccr_emitted),
        property<SearchCompressionResult>("ccr_skip_reason", &SearchCompressionResult::ccr_skip_reason)),
    no_methods(), no_repr());

const auto kCompressorClass = class_decl<SearchCompressor>(
    "SearchCompressor", "Cuts grep-style search results to the matches that matter.", kFinal,
    constructor<SearchCompressor>("SearchCompressor",
                                  params(arg<OptionalConfig<kConfigClass>>("config", SearchCompressorConfig{})),
                                  [](const SearchCompressorConfig& config) { return SearchCompressor(config); }),
    no_properties(),
    methods(method(
        "SearchCompressor", "compress",
        "Compress search results; `context` is the question they serve. The original is offered to\n"
        "a store that lives only for this call; when cache_key is set, keep the original yourself.",
        params(arg<Text>("content"), arg<Text>("context", ""), arg<Float>("bias", 1.0)),
        [](const SearchCompressor& self, std::string_view content, std::string_view context, double bias) {
          ccr::InMemoryCcrStore store = ccr::make_call_store();
          return self.compress(content, context, bias, &store);
        },
        Lock::kRelease)),
    no_repr());

const auto kParseSearchLines = function(
    "parse_search_lines",
    "Parse grep-style output into (file, line_number, content) tuples, ordered by file name and,\n"
    "within a file, by input order. Lines that do not parse are left out.",
    params(arg<Text>("content")), [](std::string_view content) {
      using Row = std::tuple<std::string, std::uint64_t, std::string>;
      std::vector<Row> rows;
      for (auto& [name, file] : transforms::search_compressor::parse_search_output(content).files) {
        for (const auto& match : file.matches) rows.emplace_back(name, match.line_number, match.content);
      }
      return rows;
    });

}  // namespace

int add_search_compressor_config(PyObject* module) { return add_class<kConfigClass>(module); }
int add_search_compression_result(PyObject* module) { return add_class<kResultClass>(module); }
int add_search_compressor(PyObject* module) { return add_class<kCompressorClass>(module); }
PyMethodDef* parse_search_lines_def() { return function_def<kParseSearchLines>(); }

}  // namespace pendrel::py
