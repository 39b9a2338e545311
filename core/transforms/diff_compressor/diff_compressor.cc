#include "core/transforms/diff_compressor/diff_compressor.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "absl/container/flat_hash_set.h"
#include "core/ccr/retrieval.h"
#include "core/log/log.h"
#include "core/text/cjk_bigrams.h"
#include "core/text/lines.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace pendrel::transforms::diff_compressor {
namespace {

constexpr std::string_view kNewFileMode = "new file mode 100644";
constexpr std::string_view kDeletedFileMode = "deleted file mode 100644";
constexpr std::string_view kBinaryNotice = "Binary files differ";

// "0.850" for 0.85: fixed notation, three decimals, correctly rounded.
std::string three_decimals(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  return std::string(buffer, result.ptr);
}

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

// Keeps every change line, `context` lines on each side of each, and every
// "\" marker line; without change lines, the first `context` lines.
std::vector<std::string_view> trim_context(const std::vector<std::string_view>& body, std::uint64_t context) {
  const std::size_t n = body.size();
  std::vector<bool> keep(n, false);
  bool any_change = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_change_line(body[i])) continue;
    any_change = true;
    const std::size_t first = i >= context ? i - static_cast<std::size_t>(context) : 0;
    const std::size_t last = static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, i + context));
    for (std::size_t j = first; j <= last; ++j) keep[j] = true;
  }
  std::vector<std::string_view> kept;
  if (!any_change) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(context, n));
    kept.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(count));
    return kept;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i] || body[i].starts_with("\\")) kept.push_back(body[i]);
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
  std::string joined;
  for (std::size_t i = 0; i < hunk.body.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += hunk.body[i];
  }
  const std::string hunk_text = text::to_lower(joined);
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

DiffCompression compress(const DiffCompressorConfig& config, std::string_view content, std::string_view context,
                         ccr::CcrStore* store) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string_view> lines = text::split_lines(content);
  DiffCompression out;
  DiffCompressionResult& result = out.result;
  DiffCompressorStats& stats = out.stats;
  result.original_line_count = stats.input_lines = lines.size();

  const auto pass_through = [&](const char* reason) {
    result.compressed = std::string(content);
    result.compressed_line_count = stats.output_lines = lines.size();
    stats.compression_ratio = 1.0;
    stats.ccr_skipped_reason = reason;
    stats.processing_duration_us = elapsed_us(started);
    emit_finish_event(stats);
    return out;
  };
  if (lines.size() < config.min_lines_for_ccr) return pass_through("input below min_lines_for_ccr");
  ParsedDiff diff = parse_diff(lines);
  if (diff.files.empty()) return pass_through("no diff sections parsed");

  // Score every hunk; count what came in.
  const ContextTerms terms = context_terms(context);
  stats.files_total = diff.files.size();
  for (DiffFile& file : diff.files) {
    stats.hunks_total += file.hunks.size();
    for (DiffHunk& hunk : file.hunks) {
      stats.context_lines_input += hunk.context;
      hunk.score = score_hunk(hunk, terms.words, terms.bigrams);
    }
  }

  // Files: the ones with the most changed lines when there are too many.
  const auto changed_lines = [](const DiffFile& file) {
    std::uint64_t total = 0;
    for (const DiffHunk& hunk : file.hunks) total += hunk.additions + hunk.deletions;
    return total;
  };
  std::vector<DiffFile*> kept_files;
  for (DiffFile& file : diff.files) kept_files.push_back(&file);
  if (kept_files.size() > config.max_files) {
    std::stable_sort(kept_files.begin(), kept_files.end(),
                     [&](const DiffFile* a, const DiffFile* b) { return changed_lines(*a) > changed_lines(*b); });
    for (std::size_t i = config.max_files; i < kept_files.size(); ++i) {
      stats.files_dropped.push_back(kept_files[i]->label());
    }
    kept_files.resize(config.max_files);
  }
  stats.files_kept = result.files_affected = kept_files.size();

  // Output.
  std::string& output = result.compressed;
  bool first_line = true;
  const auto add_line = [&](std::string_view line) {
    if (!first_line) output += '\n';
    first_line = false;
    output += line;
  };
  for (std::string_view line : diff.preamble) add_line(line);

  for (DiffFile* file : kept_files) {
    const std::string label = file->label();
    for (const DiffHunk& hunk : file->hunks) {
      result.additions += hunk.additions;
      result.deletions += hunk.deletions;
    }

    // Hunks: all of them within budget, else first, last and the best between.
    std::vector<const DiffHunk*> kept;
    const std::size_t n = file->hunks.size();
    if (n <= config.max_hunks_per_file) {
      for (const DiffHunk& hunk : file->hunks) kept.push_back(&hunk);
    } else {
      const std::size_t budget =
          config.max_hunks_per_file >= 2 ? static_cast<std::size_t>(config.max_hunks_per_file - 2) : 0;
      std::vector<const DiffHunk*> middle;
      for (std::size_t i = 1; i + 1 < n; ++i) middle.push_back(&file->hunks[i]);
      std::stable_sort(middle.begin(), middle.end(),
                       [](const DiffHunk* a, const DiffHunk* b) { return a->score > b->score; });
      kept.push_back(&file->hunks.front());
      kept.push_back(&file->hunks.back());
      for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i < budget) {
          kept.push_back(middle[i]);
          continue;
        }
        ++result.hunks_removed;
        ++stats.hunks_dropped_per_file[label];
        stats.largest_hunk_dropped_lines = std::max<std::uint64_t>(stats.largest_hunk_dropped_lines, middle[i]->body.size());
      }
      // Back into file order first, then by the new-file start line.
      std::sort(kept.begin(), kept.end());
      std::stable_sort(kept.begin(), kept.end(), [](const DiffHunk* a, const DiffHunk* b) {
        return new_start_line(a->header) < new_start_line(b->header);
      });
    }

    add_line(file->header);
    for (std::string_view line : file->extended_headers) add_line(line);
    if (file->new_file) {
      add_line(kNewFileMode);
      if (file->new_file_mode_line != kNewFileMode) {
        stats.file_mode_normalizations.emplace_back(label, std::string(file->new_file_mode_line.value_or("")));
      }
    } else if (file->deleted_file) {
      add_line(kDeletedFileMode);
      if (file->deleted_file_mode_line != kDeletedFileMode) {
        stats.file_mode_normalizations.emplace_back(label, std::string(file->deleted_file_mode_line.value_or("")));
      }
    }
    if (file->binary) {
      add_line(kBinaryNotice);
      if (file->binary_notice != kBinaryNotice) {
        stats.binary_files_simplified.emplace_back(file->binary_notice.value_or(""));
      }
      continue;
    }
    if (!file->old_path_line.empty()) add_line(file->old_path_line);
    if (!file->new_path_line.empty()) add_line(file->new_path_line);
    for (const DiffHunk* hunk : kept) {
      const std::vector<std::string_view> body = trim_context(hunk->body, config.max_context_lines);
      ++result.hunks_kept;
      stats.largest_hunk_kept_lines = std::max<std::uint64_t>(stats.largest_hunk_kept_lines, body.size());
      add_line(hunk->header);
      for (std::string_view line : body) {
        add_line(line);
        if (!is_change_line(line)) ++stats.context_lines_kept;
      }
    }
  }

  if (result.files_affected > 0 || result.hunks_removed > 0) {
    std::string summary = "[" + std::to_string(result.files_affected) + " files changed, +" +
                          std::to_string(result.additions) + " -" + std::to_string(result.deletions) + " lines";
    if (result.hunks_removed > 0) summary += ", " + std::to_string(result.hunks_removed) + " hunks omitted";
    add_line(summary + "]");
  }
  result.compressed_line_count = static_cast<std::uint64_t>(std::count(output.begin(), output.end(), '\n')) + 1;

  stats.output_lines = result.compressed_line_count;
  stats.hunks_kept = result.hunks_kept;
  stats.hunks_dropped = result.hunks_removed;
  stats.context_lines_trimmed =
      stats.context_lines_input > stats.context_lines_kept ? stats.context_lines_input - stats.context_lines_kept : 0;
  const double ratio = stats.input_lines == 0 ? 1.0
                                              : static_cast<double>(stats.output_lines) /
                                                    static_cast<double>(stats.input_lines);
  stats.compression_ratio = ratio;

  if (!config.enable_ccr) {
    stats.ccr_skipped_reason = "ccr disabled";
  } else if (ratio >= config.min_compression_ratio_for_ccr) {
    stats.ccr_skipped_reason = "compression ratio " + three_decimals(ratio) + " above threshold " +
                               three_decimals(config.min_compression_ratio_for_ccr);
  } else {
    std::string key = ccr::offer_original(content, store);
    output += ccr::retrieval_line(stats.input_lines, "lines", stats.output_lines, "full diff", key);
    result.cache_key = std::move(key);
    stats.cache_key_emitted = true;
  }
  stats.processing_duration_us = elapsed_us(started);
  emit_finish_event(stats);
  return out;
}

}  // namespace pendrel::transforms::diff_compressor
