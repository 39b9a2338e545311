// The search compressor: output of grep-like tools ("file:line:text", with
// context lines "file-line-text") cut to the matches that matter for the
// question at hand. Matches are grouped by file and scored against the
// caller's context text, configured keywords and the keyword detector; the
// best files keep their first, last and best matches within a budget from the
// adaptive sizer, and every shortened file reports how many matches it lost.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ccr/store.h"
#include "core/signals/keyword_detector.h"

namespace pendrel::transforms::search_compressor {

struct SearchCompressorConfig {
  std::vector<std::string> context_keywords;  // each one found in a match adds to its score
  std::uint64_t max_matches_per_file = 5;
  std::uint64_t max_total_matches = 30;       // ceiling handed to the adaptive sizer
  std::uint64_t max_files = 15;
  std::uint64_t min_matches_for_ccr = 10;
  double min_compression_ratio_for_ccr = 0.8;
  bool always_keep_first = true;
  bool always_keep_last = true;
  bool boost_errors = true;
  bool enable_ccr = true;
  bool group_by_file = false;  // a heading per file instead of the name on every line
};

// One parsed line. The views point into the parsed text, which must outlive
// the match.
struct SearchMatch {
  std::string_view file;
  std::string_view content;
  std::uint64_t line_number = 0;
  float score = 0.0f;
};

// Matches of one file, in input order.
struct FileMatches {
  std::string_view file;
  std::vector<SearchMatch> matches;
};

// The parse of one text; its views point into that text.
struct ParsedSearchOutput {
  std::map<std::string_view, FileMatches> files;  // by file name, byte order
  std::uint64_t non_blank_lines = 0;
  std::uint64_t unparsed_lines = 0;
};

// One parsed line: file, line number, content (views into the line).
struct ParsedLine {
  std::string_view file;
  std::uint64_t line_number;
  std::string_view content;
};

// Parses one trimmed line in `mode` 0 ("file:12:text"), 1 ("file-12-text",
// with the file-extension heuristic) or 2 (either separator, spaces allowed
// in the file name). Nothing when the line does not fit the mode.
std::optional<ParsedLine> parse_search_line(std::string_view line, int mode);

// Parses one trimmed line in the first of the modes 0, 1, 2 that fits it.
std::optional<ParsedLine> parse_search_line(std::string_view line);

// Splits, trims and parses every line (modes 0, 1, 2 in turn).
ParsedSearchOutput parse_search_output(std::string_view content);

struct SearchCompressionResult {
  std::string compressed;
  std::string original;
  std::uint64_t original_match_count = 0;
  std::uint64_t compressed_match_count = 0;
  std::uint64_t files_affected = 0;
  double compression_ratio = 1.0;  // before the retrieval line was appended
  std::optional<std::string> cache_key;
  std::map<std::string, std::string> summaries;  // omission line per shortened file
  std::uint64_t lines_unparsed = 0;
  std::uint64_t files_dropped = 0;
  bool ccr_emitted = false;
  std::optional<std::string_view> ccr_skip_reason;  // static text
};

class SearchCompressor {
 public:
  explicit SearchCompressor(SearchCompressorConfig config = {});

  // Compresses any text; never fails. `context` is the question the search
  // serves; `bias` scales the adaptive keep count (1.0 neutral). With a
  // store, the CCR step puts the whole input there under the cache key.
  // Safe to call from many threads at once.
  SearchCompressionResult compress(std::string_view content, std::string_view context, double bias,
                                   ccr::CcrStore* store) const;
  // As compress, with the input handed over: it becomes the result's `original`
  // without a copy (and a store that borrows what is put into it sees that
  // storage).
  SearchCompressionResult compress_owned(std::string&& content, std::string_view context, double bias,
                                   ccr::CcrStore* store) const;

  const SearchCompressorConfig& config() const { return config_; }

 private:
  // Fills `result` from `content`; copies the input into `result.original`
  // when `copy_original` (else it is there already and `content` views it).
  void compress_into(std::string_view content, std::string_view context, double bias, ccr::CcrStore* store,
                     bool copy_original, SearchCompressionResult& result) const;

  SearchCompressorConfig config_;
  std::vector<std::string> lowered_keywords_;
  std::shared_ptr<const signals::LineScorer> scorer_;
};

}  // namespace pendrel::transforms::search_compressor
