#include "core/transforms/search_compressor/search_compressor.h"

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "core/text/ascii.h"
#include "core/text/cjk_bigrams.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "core/transforms/adaptive_sizer/adaptive_sizer.h"
#include "core/transforms/line_compressors/ccr_step.h"
#include "core/transforms/line_compressors/line_joiner.h"

namespace pendrel::transforms::search_compressor {
namespace {

constexpr std::size_t kMinKeep = 5;

// Context terms: words of three or more characters, plus every pair of
// neighbouring characters inside runs of CJK characters (scripts written
// without spaces between words).
std::vector<std::string> context_terms(std::string_view context) {
  const std::string lowered = text::ascii_lower(context);
  absl::flat_hash_set<std::string> seen;
  std::vector<std::string> terms;
  const auto add = [&](std::string_view term) {
    if (seen.insert(std::string(term)).second) terms.emplace_back(term);
  };
  text::for_each_word(lowered, [&](std::string_view word) {
    if (text::char_count(word) >= 3) add(word);
  });
  text::for_each_cjk_bigram(lowered, add);
  return terms;
}

float detector_bonus(signals::KeywordCategory category) {
  switch (category) {
    case signals::KeywordCategory::kError: return 0.5f;
    case signals::KeywordCategory::kWarning: return 0.4f;
    case signals::KeywordCategory::kImportance: return 0.3f;
    default: return 0.0f;
  }
}

// Scores match texts against one call's context terms, the configured
// keywords and (when `detector` is set) the keyword detector's category.
class MatchScorer {
 public:
  MatchScorer(std::vector<std::string> context_terms, const std::vector<std::string>& lowered_keywords,
              const signals::LineScorer* detector)
      : context_terms_(std::move(context_terms)), lowered_keywords_(lowered_keywords), detector_(detector) {}

  float score(std::string_view content) {
    lowered_.clear();  // reused for every match
    text::append_ascii_lower(content, lowered_);
    float score = 0.0f;
    for (const std::string& term : context_terms_) {
      if (lowered_.find(term) != std::string::npos) score += 0.3f;
    }
    if (detector_ != nullptr) score += detector_bonus(detector_->score(content, signals::KeywordContext::kSearch).category);
    for (const std::string& keyword : lowered_keywords_) {
      if (lowered_.find(keyword) != std::string::npos) score += 0.4f;
    }
    return std::min(score, 1.0f);
  }

 private:
  const std::vector<std::string> context_terms_;
  const std::vector<std::string>& lowered_keywords_;
  const signals::LineScorer* detector_;
  std::string lowered_;
};

void append_match_line(std::string& out, const SearchMatch& match) {
  out += match.file;
  out += ':';
  out += std::to_string(match.line_number);
  out += ':';
  out += match.content;
}

std::uint64_t match_count(const ParsedSearchOutput& parsed) {
  std::uint64_t count = 0;
  for (const auto& [name, file] : parsed.files) count += file.matches.size();
  return count;
}

struct ScoredFile {
  float score_sum;
  const FileMatches* file;
};

// Scores every match in place; the files in file-name order with their sums.
std::vector<ScoredFile> score_files(ParsedSearchOutput& parsed, MatchScorer& scorer) {
  std::vector<ScoredFile> files;
  files.reserve(parsed.files.size());
  for (auto& [name, file] : parsed.files) {
    float sum = 0.0f;
    for (SearchMatch& match : file.matches) {
      match.score = scorer.score(match.content);
      sum += match.score;
    }
    files.push_back(ScoredFile{sum, &file});
  }
  return files;
}

// Orders the files best first (equal sums keep file-name order) and keeps
// the first `max_files`. Returns how many were dropped.
std::uint64_t keep_best_files(std::uint64_t max_files, std::vector<ScoredFile>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const ScoredFile& a, const ScoredFile& b) { return a.score_sum > b.score_sum; });
  if (files.size() <= max_files) return 0;
  const std::uint64_t dropped = files.size() - max_files;
  files.resize(max_files);
  return dropped;
}

// The adaptive keep count over every match of the kept files as printed.
std::size_t keep_count(const std::vector<ScoredFile>& files, double bias, std::uint64_t max_total_matches) {
  // The sizer sees the printed matches as views into one buffer.
  std::string printed;
  std::vector<std::size_t> ends;
  for (const ScoredFile& scored : files) {
    for (const SearchMatch& match : scored.file->matches) {
      append_match_line(printed, match);
      ends.push_back(printed.size());
    }
  }
  std::vector<std::string_view> items;
  items.reserve(ends.size());
  for (std::size_t i = 0, start = 0; i < ends.size(); start = ends[i++]) {
    items.push_back(std::string_view(printed).substr(start, ends[i] - start));
  }
  return adaptive_keep_count(std::span<const std::string_view>(items), bias, kMinKeep, max_total_matches);
}

// Up to `cap` matches of one file: the first and last when asked, then the
// best-scoring (ties by line number), each (line number, content) once;
// returned by line number.
std::vector<const SearchMatch*> pick_matches(const std::vector<SearchMatch>& matches, std::size_t cap,
                                             const SearchCompressorConfig& c) {
  std::vector<const SearchMatch*> kept;
  absl::flat_hash_set<std::pair<std::uint64_t, std::string_view>> seen;
  const auto keep = [&](const SearchMatch& match) {
    if (seen.insert({match.line_number, match.content}).second) kept.push_back(&match);
  };
  if (c.always_keep_first && cap > 0) keep(matches.front());
  if (c.always_keep_last && matches.size() > 1 && kept.size() < cap) keep(matches.back());
  std::vector<const SearchMatch*> ranked;
  for (const SearchMatch& match : matches) ranked.push_back(&match);
  std::stable_sort(ranked.begin(), ranked.end(), [](const SearchMatch* a, const SearchMatch* b) {
    if (a->score != b->score) return a->score > b->score;
    return a->line_number < b->line_number;
  });
  for (const SearchMatch* match : ranked) {
    if (kept.size() >= cap) break;
    keep(*match);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SearchMatch* a, const SearchMatch* b) { return a->line_number < b->line_number; });
  return kept;
}

// The kept matches of each kept file, by file name.
using KeptMatches = std::map<std::string_view, std::vector<const SearchMatch*>>;

// Walks the files best first, each capped at `max_matches_per_file` and at
// what is left of the keep count `k`; files past the count keep nothing and
// are not printed.
KeptMatches select_matches(const std::vector<ScoredFile>& files, std::size_t k, const SearchCompressorConfig& c) {
  KeptMatches kept_files;
  std::size_t total = 0;
  for (const ScoredFile& scored : files) {
    if (total >= k) break;
    const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(c.max_matches_per_file, k - total));
    std::vector<const SearchMatch*> kept = pick_matches(scored.file->matches, cap, c);
    total += kept.size();
    kept_files.emplace(scored.file->file, std::move(kept));
  }
  return kept_files;
}

std::uint64_t kept_count(const KeptMatches& kept_files) {
  std::uint64_t count = 0;
  for (const auto& [name, kept] : kept_files) count += kept.size();
  return count;
}

// The kept matches in file-name order, each file followed by its omission
// line when it lost matches (also recorded in `result.summaries`).
void write_output(const KeptMatches& kept_files, const ParsedSearchOutput& parsed, bool group_by_file,
                  SearchCompressionResult& result) {
  LineJoiner joiner(result.compressed);
  for (const auto& [name, kept] : kept_files) {
    if (group_by_file) {
      if (!joiner.empty()) joiner.start_line();  // an empty line between files
      joiner.add_line(name);
    }
    for (const SearchMatch* match : kept) {
      std::string& out = joiner.start_line();
      if (group_by_file) {
        out += std::to_string(match->line_number);
        out += ':';
        out += match->content;
      } else {
        append_match_line(out, *match);
      }
    }
    const std::size_t parsed_count = parsed.files.at(name).matches.size();
    if (parsed_count <= kept.size()) continue;
    const std::string n = std::to_string(parsed_count - kept.size());
    std::string omission = group_by_file ? "[... and " + n + " more matches]"
                                         : "[... and " + n + " more matches in " + std::string(name) + "]";
    joiner.add_line(omission);
    result.summaries.emplace(std::string(name), std::move(omission));
  }
}

}  // namespace

SearchCompressor::SearchCompressor(SearchCompressorConfig config)
    : config_(std::move(config)),
      scorer_(std::make_shared<signals::KeywordDetector>(signals::KeywordRegistry::defaults())) {
  for (const std::string& keyword : config_.context_keywords) lowered_keywords_.push_back(text::ascii_lower(keyword));
}

SearchCompressionResult SearchCompressor::compress(std::string_view content, std::string_view context, double bias,
                                                   ccr::CcrStore* store) const {
  const SearchCompressorConfig& c = config_;
  SearchCompressionResult result;
  result.original = std::string(content);
  ParsedSearchOutput parsed = parse_search_output(content);
  result.lines_unparsed = parsed.unparsed_lines;
  result.original_match_count = match_count(parsed);
  if (result.original_match_count == 0) {
    result.compressed = result.original;
    return result;
  }
  result.files_affected = parsed.files.size();

  MatchScorer scorer(context_terms(context), lowered_keywords_, c.boost_errors ? scorer_.get() : nullptr);
  std::vector<ScoredFile> files = score_files(parsed, scorer);
  result.files_dropped = keep_best_files(c.max_files, files);
  const KeptMatches kept = select_matches(files, keep_count(files, bias, c.max_total_matches), c);
  write_output(kept, parsed, c.group_by_file, result);
  result.compressed_match_count = kept_count(kept);
  finish_with_ccr_step({.enabled = c.enable_ccr,
                        .below_min_matches = result.original_match_count < c.min_matches_for_ccr,
                        .max_compression_ratio = c.min_compression_ratio_for_ccr},
                       content, store, {result.original_match_count, "matches", result.compressed_match_count, "more"},
                       result);
  return result;
}

}  // namespace pendrel::transforms::search_compressor
