#include "core/transforms/diff_compressor/diff_compressor.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "absl/container/flat_hash_set.h"
#include "core/ccr/retrieval.h"
#include "core/common/number_format.h"
#include "core/log/log.h"
#include "core/text/cjk_bigrams.h"
#include "core/text/lines.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "core/transforms/line_compressors/line_joiner.h"

namespace pendrel::transforms::diff_compressor {
namespace {

constexpr std::string_view kNewFileMode = "new file mode 100644";
constexpr std::string_view kDeletedFileMode = "deleted file mode 100644";
constexpr std::string_view kBinaryNotice = "Binary files differ";

// The new-file start line of a hunk header: the digits after its first "+".
std::uint64_t new_start_line(std::string_view header) {
  static const text::Regex kPlusDigits("\\+(\\d+)", "static regex compiles");
  const auto match = kPlusDigits.find(header);
  if (!match) return 0;
  const std::string_view digits = match->group(header, 1);
  std::uint64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);  // saturation is not needed: 0 on overflow
  return value;
}

bool is_change_line(std::string_view line) { return !line.empty() && (line[0] == '+' || line[0] == '-'); }

// Calls `keep` with every change line, `context` lines on each side of each,
// and every "\\" marker line; without change lines, with the first `context`
// lines. Returns how many lines it kept.
template <class Keep>
std::size_t trim_context(const text::LineList& body, std::uint64_t context, Keep&& keep) {
  const std::size_t n = body.size();
  // Only the lines near a change are marked: one bit per line.
  std::vector<bool> near_change(n, false);
  bool any_change = false;
  std::size_t i = 0;
  for (std::string_view line : body) {
    if (is_change_line(line)) {
      any_change = true;
      const std::size_t first = i >= context ? i - static_cast<std::size_t>(context) : 0;
      const std::size_t last = static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, i + context));
      for (std::size_t j = first; j <= last; ++j) near_change[j] = true;
    }
    ++i;
  }
  const std::size_t head = any_change ? n : static_cast<std::size_t>(std::min<std::uint64_t>(context, n));
  std::size_t kept = 0;
  i = 0;
  for (std::string_view line : body) {
    if (i == head) break;
    if (!any_change || near_change[i] || line.starts_with("\\")) {
      keep(line);
      ++kept;
    }
    ++i;
  }
  return kept;
}

struct ContextTerms {
  std::vector<std::string> words;    // repeated words count again
  std::vector<std::string> bigrams;  // each distinct pair once
};

ContextTerms context_terms(std::string_view context) {
  ContextTerms terms;
  const std::string lowered = text::to_lower(context);
  text::for_each_word(lowered, [&](std::string_view word) {
    if (word.size() >= 3) terms.words.emplace_back(word);
  });
  absl::flat_hash_set<std::string_view> seen;
  text::for_each_cjk_bigram(lowered, [&](std::string_view pair) {
    if (seen.insert(pair).second) terms.bigrams.emplace_back(pair);
  });
  return terms;
}

void emit_finish_event(const DiffCompressorStats& s) {
  PENDREL_LOG(log::Level::kInfo, "diff_compressor", "diff_compressor finished",
              {"input_lines", s.input_lines}, {"output_lines", s.output_lines},
              {"compression_ratio", s.compression_ratio}, {"files_total", s.files_total},
              {"files_kept", s.files_kept}, {"files_dropped", s.files_dropped.size()},
              {"hunks_total", s.hunks_total}, {"hunks_kept", s.hunks_kept}, {"hunks_dropped", s.hunks_dropped},
              {"context_lines_trimmed", s.context_lines_trimmed},
              {"largest_hunk_kept_lines", s.largest_hunk_kept_lines},
              {"largest_hunk_dropped_lines", s.largest_hunk_dropped_lines},
              {"parse_warnings", s.parse_warnings.size()}, {"processing_duration_us", s.processing_duration_us},
              {"cache_key_emitted", s.cache_key_emitted},
              {"file_mode_normalizations", s.file_mode_normalizations.size()},
              {"binary_files_simplified", s.binary_files_simplified.size()});
}

std::uint64_t elapsed_us(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

double DiffCompressionResult::compression_ratio() const {
  if (original_line_count == 0) return 1.0;
  return static_cast<double>(compressed_line_count) / static_cast<double>(original_line_count);
}

std::uint64_t DiffCompressionResult::tokens_saved_estimate() const {
  if (compressed_line_count >= original_line_count) return 0;
  return (original_line_count - compressed_line_count) * 40 / 4;
}

double score_hunk(const DiffHunk& hunk, const std::vector<std::string>& context_words,
                  const std::vector<std::string>& context_bigrams) {
  static const text::Regex kKeywordExpressions[] = {
      text::Regex("(?i)\\b(error|exception|fail(?:ed|ure)?|fatal|critical|crash|panic)\\b", "static regex compiles"),
      text::Regex("(?i)\\b(important|note|todo|fixme|hack|xxx|bug|fix)\\b", "static regex compiles"),
      text::Regex("(?i)\\b(security|auth|password|secret|token)\\b", "static regex compiles"),
  };
  double score = std::min(0.03 * static_cast<double>(hunk.additions + hunk.deletions), 0.3);
  std::string storage;
  const std::string hunk_text = text::to_lower(hunk.body.joined(storage));
  for (const std::string& word : context_words) {
    if (hunk_text.find(word) != std::string::npos) score += 0.2;
  }
  for (const std::string& bigram : context_bigrams) {
    if (hunk_text.find(bigram) != std::string::npos) score += 0.2;
  }
  for (const text::Regex& expression : kKeywordExpressions) {
    if (expression.is_match(hunk_text)) {
      score += 0.3;
      break;
    }
  }
  return std::min(score, 1.0);
}

namespace {

void pass_through(std::string_view content, std::string_view reason, DiffCompression& out) {
  out.result.compressed = std::string(content);
  out.result.compressed_line_count = out.stats.output_lines = out.stats.input_lines;
  out.stats.compression_ratio = 1.0;
  out.stats.ccr_skipped_reason = std::string(reason);
}

// Scores every hunk against the context and counts what came in.
void score_hunks(std::string_view context, ParsedDiff& diff, DiffCompressorStats& stats) {
  const ContextTerms terms = context_terms(context);
  stats.files_total = diff.files.size();
  for (DiffFile& file : diff.files) {
    stats.hunks_total += file.hunks.size();
    for (DiffHunk& hunk : file.hunks) {
      stats.context_lines_input += hunk.context;
      hunk.score = score_hunk(hunk, terms.words, terms.bigrams);
    }
  }
}

std::uint64_t changed_lines(const DiffFile& file) {
  std::uint64_t total = 0;
  for (const DiffHunk& hunk : file.hunks) total += hunk.additions + hunk.deletions;
  return total;
}

// All files in input order or, when there are more than `max_files`, the
// ones with the most changed lines (ties in input order); the labels of the
// others go to `stats.files_dropped`.
std::vector<const DiffFile*> select_files(const ParsedDiff& diff, std::uint64_t max_files, DiffCompressorStats& stats) {
  std::vector<const DiffFile*> kept;
  for (const DiffFile& file : diff.files) kept.push_back(&file);
  if (kept.size() <= max_files) return kept;
  std::stable_sort(kept.begin(), kept.end(),
                   [](const DiffFile* a, const DiffFile* b) { return changed_lines(*a) > changed_lines(*b); });
  for (std::size_t i = max_files; i < kept.size(); ++i) stats.files_dropped.push_back(kept[i]->label());
  kept.resize(max_files);
  return kept;
}

// All hunks within the budget; otherwise the first, the last and the
// best-scoring ones between them, ordered by their new-file start line. The
// dropped hunks are counted under `label`.
std::vector<const DiffHunk*> select_hunks(const DiffFile& file, std::uint64_t max_hunks, const std::string& label,
                                          DiffCompression& out) {
  const std::deque<DiffHunk>& hunks = file.hunks;
  std::vector<const DiffHunk*> kept;
  // A budget of 0 still keeps the first and last hunk; a single hunk is
  // both and is kept once.
  if (hunks.size() <= std::max<std::uint64_t>(max_hunks, 1)) {
    for (const DiffHunk& hunk : hunks) kept.push_back(&hunk);
    return kept;
  }
  const std::size_t budget = max_hunks >= 2 ? static_cast<std::size_t>(max_hunks - 2) : 0;
  std::vector<std::size_t> middle;
  for (std::size_t i = 1; i + 1 < hunks.size(); ++i) middle.push_back(i);
  std::stable_sort(middle.begin(), middle.end(),
                   [&](std::size_t a, std::size_t b) { return hunks[a].score > hunks[b].score; });
  std::vector<std::size_t> kept_indices = {0, hunks.size() - 1};
  for (std::size_t i = 0; i < middle.size(); ++i) {
    if (i < budget) {
      kept_indices.push_back(middle[i]);
      continue;
    }
    ++out.result.hunks_removed;
    ++out.stats.hunks_dropped_per_file[label];
    out.stats.largest_hunk_dropped_lines =
        std::max<std::uint64_t>(out.stats.largest_hunk_dropped_lines, hunks[middle[i]].body.size());
  }
  // Back into file order first, then by the new-file start line.
  std::sort(kept_indices.begin(), kept_indices.end());
  for (std::size_t i : kept_indices) kept.push_back(&hunks[i]);
  std::stable_sort(kept.begin(), kept.end(), [](const DiffHunk* a, const DiffHunk* b) {
    return new_start_line(a->header) < new_start_line(b->header);
  });
  return kept;
}

// One file section: header, extended headers, the normalised mode line,
// then either the normalised binary notice or the path lines and the kept
// hunks with trimmed context.
void write_file(const DiffFile& file, const std::vector<const DiffHunk*>& hunks, const std::string& label,
                std::uint64_t max_context_lines, LineJoiner& joiner, DiffCompression& out) {
  DiffCompressorStats& stats = out.stats;
  joiner.add_line(file.header);
  for (std::string_view line : file.extended_headers) joiner.add_line(line);
  if (file.new_file) {
    joiner.add_line(kNewFileMode);
    if (file.new_file_mode_line != kNewFileMode) {
      stats.file_mode_normalizations.emplace_back(label, std::string(file.new_file_mode_line.value_or("")));
    }
  } else if (file.deleted_file) {
    joiner.add_line(kDeletedFileMode);
    if (file.deleted_file_mode_line != kDeletedFileMode) {
      stats.file_mode_normalizations.emplace_back(label, std::string(file.deleted_file_mode_line.value_or("")));
    }
  }
  if (file.binary) {
    joiner.add_line(kBinaryNotice);
    if (file.binary_notice != kBinaryNotice) stats.binary_files_simplified.emplace_back(file.binary_notice.value_or(""));
    return;
  }
  if (!file.old_path_line.empty()) joiner.add_line(file.old_path_line);
  if (!file.new_path_line.empty()) joiner.add_line(file.new_path_line);
  for (const DiffHunk* hunk : hunks) {
    ++out.result.hunks_kept;
    joiner.add_line(hunk->header);
    const std::size_t kept = trim_context(hunk->body, max_context_lines, [&](std::string_view line) {
      joiner.add_line(line);
      if (!is_change_line(line)) ++stats.context_lines_kept;
    });
    stats.largest_hunk_kept_lines = std::max<std::uint64_t>(stats.largest_hunk_kept_lines, kept);
  }
}

// "[{files} files changed, +{additions} -{deletions} lines, {n} hunks omitted]",
// the last part only when hunks were dropped; nothing when nothing is left.
void write_summary_line(const DiffCompressionResult& result, LineJoiner& joiner) {
  if (result.files_affected == 0 && result.hunks_removed == 0) return;
  std::string summary = "[" + std::to_string(result.files_affected) + " files changed, +" +
                        std::to_string(result.additions) + " -" + std::to_string(result.deletions) + " lines";
  if (result.hunks_removed > 0) summary += ", " + std::to_string(result.hunks_removed) + " hunks omitted";
  joiner.add_line(summary + "]");
}

// The preamble, every kept file with its kept hunks, and the summary line.
void write_output(const ParsedDiff& diff, const std::vector<const DiffFile*>& files, const DiffCompressorConfig& config,
                  DiffCompression& out) {
  LineJoiner joiner(out.result.compressed);
  for (std::string_view line : diff.preamble) joiner.add_line(line);
  for (const DiffFile* file : files) {
    const std::string label = file->label();
    for (const DiffHunk& hunk : file->hunks) {
      out.result.additions += hunk.additions;
      out.result.deletions += hunk.deletions;
    }
    const std::vector<const DiffHunk*> hunks = select_hunks(*file, config.max_hunks_per_file, label, out);
    write_file(*file, hunks, label, config.max_context_lines, joiner, out);
  }
  write_summary_line(out.result, joiner);
}

// The figures that follow from the written output.
void count_output(DiffCompression& out) {
  DiffCompressionResult& result = out.result;
  DiffCompressorStats& stats = out.stats;
  result.compressed_line_count =
      static_cast<std::uint64_t>(std::count(result.compressed.begin(), result.compressed.end(), '\n')) + 1;
  stats.output_lines = result.compressed_line_count;
  stats.hunks_kept = result.hunks_kept;
  stats.hunks_dropped = result.hunks_removed;
  stats.context_lines_trimmed =
      stats.context_lines_input > stats.context_lines_kept ? stats.context_lines_input - stats.context_lines_kept : 0;
  stats.compression_ratio = result.compression_ratio();
}

// Emits the cache key and the retrieval line when enabled and the output is
// small enough; with a store, the input is put there under the key.
void offer_for_retrieval(const DiffCompressorConfig& config, std::string_view content, ccr::CcrStore* store,
                         DiffCompression& out) {
  DiffCompressorStats& stats = out.stats;
  if (!config.enable_ccr) {
    stats.ccr_skipped_reason = "ccr disabled";
    return;
  }
  if (stats.compression_ratio >= config.min_compression_ratio_for_ccr) {
    stats.ccr_skipped_reason = "compression ratio " + format_fixed(stats.compression_ratio, 3) + " above threshold " +
                               format_fixed(config.min_compression_ratio_for_ccr, 3);
    return;
  }
  out.result.cache_key = ccr::offer_original(content, store, {stats.input_lines, "lines", stats.output_lines, "full diff"},
                                             out.result.compressed);
  stats.cache_key_emitted = true;
}

DiffCompression finish(std::chrono::steady_clock::time_point started, DiffCompression out) {
  out.stats.processing_duration_us = elapsed_us(started);
  emit_finish_event(out.stats);
  return out;
}

}  // namespace

DiffCompression compress(const DiffCompressorConfig& config, std::string_view content, std::string_view context,
                         ccr::CcrStore* store) {
  const auto started = std::chrono::steady_clock::now();
  const std::size_t line_count = text::count_lines(content);
  DiffCompression out;
  out.result.original_line_count = out.stats.input_lines = line_count;
  if (line_count < config.min_lines_for_ccr) {
    pass_through(content, "input below min_lines_for_ccr", out);
    return finish(started, std::move(out));
  }
  ParsedDiff diff = parse_diff(content);
  if (diff.files.empty()) {
    pass_through(content, "no diff sections parsed", out);
    return finish(started, std::move(out));
  }

  score_hunks(context, diff, out.stats);
  const std::vector<const DiffFile*> files = select_files(diff, config.max_files, out.stats);
  out.result.files_affected = out.stats.files_kept = files.size();
  // The output is rarely longer than the input (normalised mode lines and
  // the closing lines may add a little); reserved pages cost nothing until
  // written, while growing by doubling held up to twice the output at once.
  out.result.compressed.reserve(content.size() + 256);
  write_output(diff, files, config, out);
  count_output(out);
  offer_for_retrieval(config, content, store, out);
  return finish(started, std::move(out));
}

}  // namespace pendrel::transforms::diff_compressor
