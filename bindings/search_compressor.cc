/*
 * Exposes the grep-style search compressor to Python as a keyword-only settings class, a read-only
 * result class, a SearchCompressor whose compress runs with the interpreter lock released, and
 * parse_search_lines, which flattens the parser's per-file matches into tuples. compress passes
 * the context string through to the core along with the content. As with the log compressor, each
 * call builds a throwaway CCR store, so a cache_key in the result points at nothing that is kept
 * after the call.
 */
#include "bindings/search_compressor.h"

#include <tuple>

#include <string>
#include <type_traits>

#include "bindings/config_class.h"
#include "core/ccr/retrieval.h"
#include "core/transforms/search_compressor/search_compressor.h"

namespace pendrel::py {

using transforms::search_compressor::SearchCompressionResult;
using transforms::search_compressor::SearchCompressor;
using transforms::search_compressor::SearchCompressorConfig;

template <>
struct BoundClass<SearchCompressionResult> : std::true_type {};

namespace {

using C = SearchCompressorConfig;
// context_keywords is the only field given shown_as("..."); every other field relies on the
// binding layer's defaults.
const auto kConfigClass = config_class<C>(
    "SearchCompressorConfig", "Settings of the search compressor. Every field is a keyword with its default.",
    keywords_only,
    field("max_matches_per_file", &C::max_matches_per_file),
    field("always_keep_first", &C::always_keep_first),
    field("always_keep_last", &C::always_keep_last),
    field("max_total_matches", &C::max_total_matches),
    field("max_files", &C::max_files),
    field("context_keywords", &C::context_keywords, shown_as("...")),
    field("boost_errors", &C::boost_errors),
    field("enable_ccr", &C::enable_ccr),
    field("min_matches_for_ccr", &C::min_matches_for_ccr),
    field("min_compression_ratio_for_ccr", &C::min_compression_ratio_for_ccr),
    field("group_by_file", &C::group_by_file));

// Every property reads a member directly: there is no computed property, no method and no repr.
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
        property<SearchCompressionResult>("summaries", &SearchCompressionResult::summaries),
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
        // With the lock released the call works on its own copy of the
        // input, which then becomes the result's original as it is.
        [](const SearchCompressor& self, auto& content, std::string_view context, double bias) {
          // This store is local to the call, so anything offered to it is released when the lambda
          // returns.
          ccr::InMemoryCcrStore store = ccr::make_call_store();
          // An owned std::string is moved into compress_owned to avoid a second copy; any other
          // content type goes to compress as is. context and bias are forwarded the same way on
          // both paths.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(content)>, std::string>) {
            return self.compress_owned(std::move(content), context, bias, &store);
          } else {
            return self.compress(content, context, bias, &store);
          }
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
      // The parse result is a temporary, and binding the range to its files member keeps it alive
      // until the loop ends. Only parsed matches become rows, so a line the parser rejected leaves
      // no trace.
      for (auto& [name, file] : transforms::search_compressor::parse_search_output(content).files) {
        // name and match.content are copied into each tuple, so the rows still own their strings
        // after the parse result is destroyed.
        for (const auto& match : file.matches) rows.emplace_back(name, match.line_number, match.content);
      }
      return rows;
    });

}  // namespace

// Each add_ function registers one declaration above and returns 0, or -1 with a Python exception
// set.
int add_search_compressor_config(PyObject* module) { return add_class<kConfigClass>(module); }
int add_search_compression_result(PyObject* module) { return add_class<kResultClass>(module); }
int add_search_compressor(PyObject* module) { return add_class<kCompressorClass>(module); }
int add_parse_search_lines(PyObject* module) { return add_function<kParseSearchLines>(module); }

}  // namespace pendrel::py
