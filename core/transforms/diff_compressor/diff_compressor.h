// The diff compressor: version-control diffs ("diff --git", "diff --cc",
// "diff --combined" sections) cut to their important files and hunks. Hunks
// are scored for size and relevance to the caller's context; the files with
// the most changes keep their first, last and best hunks; unchanged context
// around changed lines is trimmed; file-mode lines and binary notices are
// normalised; a closing line summarises. Every call also produces a
// statistics record and one structured "diff_compressor finished" event.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ccr/store.h"
#include "core/text/lines.h"

namespace pendrel::transforms::diff_compressor {

struct DiffCompressorConfig {
  std::uint64_t max_context_lines = 2;   // context kept on each side of a changed line
  std::uint64_t max_hunks_per_file = 10;
  std::uint64_t max_files = 20;
  bool always_keep_additions = true;     // stored and reported; not consulted
  bool always_keep_deletions = true;     // stored and reported; not consulted
  bool enable_ccr = true;
  std::uint64_t min_lines_for_ccr = 50;  // shorter diffs come back unchanged
  double min_compression_ratio_for_ccr = 0.8;
};

struct DiffHunk {
  std::string_view header;               // the "@@" line as written
  text::LineList body;                   // without the header, in input order
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::uint64_t context = 0;
  double score = 0.0;
};

struct DiffFile {
  std::string_view header;               // "diff --git ...", "diff --cc ...", "diff --combined ..."
  std::string_view old_path_line;        // the "--- " line, empty if none
  std::string_view new_path_line;        // the "+++ " line, empty if none
  std::deque<DiffHunk> hunks;  // a deque: no copy of the whole when it grows
  std::vector<std::string_view> extended_headers;
  std::optional<std::string_view> new_file_mode_line;
  std::optional<std::string_view> deleted_file_mode_line;
  std::optional<std::string_view> binary_notice;
  bool binary = false;
  bool new_file = false;
  bool deleted_file = false;
  bool renamed_or_copied = false;

  // "{old-path line} -> {new-path line}".
  std::string label() const;
};

// A diff parsed into its preamble and file sections; views into the text.
struct ParsedDiff {
  text::LineList preamble;
  std::deque<DiffFile> files;
};

// Parses the lines of a diff (one pass, fixed expressions in a fixed order).
ParsedDiff parse_diff(const std::vector<std::string_view>& lines);
// The same over the lines of `text` (as text::split_lines cuts them),
// without a view per line.
ParsedDiff parse_diff(std::string_view text);

struct DiffCompressionResult {
  std::string compressed;
  std::optional<std::string> cache_key;  // present when the retrieval line was appended
  std::uint64_t original_line_count = 0;
  std::uint64_t compressed_line_count = 0;  // before the retrieval line
  std::uint64_t files_affected = 0;
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
  std::uint64_t hunks_kept = 0;
  std::uint64_t hunks_removed = 0;

  // compressed_line_count / original_line_count, 1.0 for no input lines.
  double compression_ratio() const;
  // Ten tokens per removed line.
  std::uint64_t tokens_saved_estimate() const;
};

struct DiffCompressorStats {
  std::vector<std::string> files_dropped;
  std::vector<std::pair<std::string, std::string>> file_mode_normalizations;  // (label, original line)
  std::vector<std::string> binary_files_simplified;
  std::vector<std::string> parse_warnings;  // always empty
  std::optional<std::string> ccr_skipped_reason;
  std::uint64_t input_lines = 0;
  std::uint64_t output_lines = 0;
  double compression_ratio = 1.0;
  std::uint64_t files_total = 0;
  std::uint64_t files_kept = 0;
  std::uint64_t hunks_total = 0;
  std::uint64_t hunks_kept = 0;
  std::uint64_t hunks_dropped = 0;
  std::map<std::string, std::uint64_t> hunks_dropped_per_file;
  std::uint64_t context_lines_input = 0;
  std::uint64_t context_lines_kept = 0;
  std::uint64_t context_lines_trimmed = 0;
  std::uint64_t largest_hunk_kept_lines = 0;
  std::uint64_t largest_hunk_dropped_lines = 0;
  std::uint64_t processing_duration_us = 0;
  bool cache_key_emitted = false;
};

struct DiffCompression {
  DiffCompressionResult result;
  DiffCompressorStats stats;
};

// Compresses any text; never fails. With a store, the full input is put
// there under the cache key when one is emitted (without a store the key
// and retrieval line are still produced). Emits the finish event.
DiffCompression compress(const DiffCompressorConfig& config, std::string_view content, std::string_view context,
                         ccr::CcrStore* store);

// The immutable compressor the host holds: a configuration.
class DiffCompressor {
 public:
  explicit DiffCompressor(DiffCompressorConfig config = {}) : config_(config) {}
  DiffCompression compress(std::string_view content, std::string_view context, ccr::CcrStore* store) const {
    return diff_compressor::compress(config_, content, context, store);
  }
  const DiffCompressorConfig& config() const { return config_; }

 private:
  DiffCompressorConfig config_;
};

// Relevance of one hunk to the context (exposed for tests): size, context
// words and CJK pairs, keyword expressions; at most 1.0.
double score_hunk(const DiffHunk& hunk, const std::vector<std::string>& context_words,
                  const std::vector<std::string>& context_bigrams);

}  // namespace pendrel::transforms::diff_compressor
