#include "core/transforms/search_compressor/search_compressor.h"

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "core/ccr/retrieval.h"
#include "core/text/cjk_bigrams.h"
#include "core/text/unicode.h"
#include "core/text/utf8.h"
#include "core/transforms/adaptive_sizer/adaptive_sizer.h"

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

void append_match_line(std::string& out, const SearchMatch& match) {
  out += match.file;
  out += ':';
  out += std::to_string(match.line_number);
  out += ':';
  out += match.content;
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
  for (const auto& [name, file] : parsed.files) result.original_match_count += file.matches.size();
  if (result.original_match_count == 0) {
    result.compressed = result.original;
    return result;
  }
  result.files_affected = parsed.files.size();

  // Score every match.
  const std::vector<std::string> terms = context_terms(context);
  std::vector<std::pair<float, FileMatches*>> files;  // (score sum, file) in file-name order
  std::string lowered;  // reused for every match
  for (auto& [name, file] : parsed.files) {
    float sum = 0.0f;
    for (SearchMatch& match : file.matches) {
      lowered.assign(match.content);
      for (char& ch : lowered) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      float score = 0.0f;
      for (const std::string& term : terms) {
        if (lowered.find(term) != std::string::npos) score += 0.3f;
      }
      if (c.boost_errors) score += detector_bonus(scorer_->score(match.content, signals::KeywordContext::kSearch).category);
      for (const std::string& keyword : lowered_keywords_) {
        if (lowered.find(keyword) != std::string::npos) score += 0.4f;
      }
      match.score = std::min(score, 1.0f);
      sum += match.score;
    }
    files.emplace_back(sum, &file);
  }

  // Best files first; equal sums keep file-name order.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (files.size() > c.max_files) {
    result.files_dropped = files.size() - c.max_files;
    files.resize(c.max_files);
  }

  // The sizer sees every match as printed, in one buffer.
  std::string sized_text;
  std::vector<std::size_t> sized_ends;
  for (const auto& [sum, file] : files) {
    for (const SearchMatch& match : file->matches) {
      append_match_line(sized_text, match);
      sized_ends.push_back(sized_text.size());
    }
  }
  std::vector<std::string_view> sized_items;
  sized_items.reserve(sized_ends.size());
  for (std::size_t i = 0, start = 0; i < sized_ends.size(); start = sized_ends[i++]) {
    sized_items.push_back(std::string_view(sized_text).substr(start, sized_ends[i] - start));
  }
  const std::size_t k = adaptive_keep_count(std::span<const std::string_view>(sized_items), bias, kMinKeep,
                                            c.max_total_matches);

  // Per file: first, last, then the best, within the remaining budget.
  std::map<std::string_view, std::vector<const SearchMatch*>> kept_files;
  std::size_t total = 0;
  for (const auto& [sum, file] : files) {
    if (total >= k) break;
    const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(c.max_matches_per_file, k - total));
    const std::vector<SearchMatch>& matches = file->matches;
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
    total += kept.size();
    kept_files.emplace(file->file, std::move(kept));
  }

  // Output in file-name order, lines joined by line feeds.
  std::string& out = result.compressed;
  bool first_line = true;
  const auto new_line = [&]() -> std::string& {
    if (!first_line) out += '\n';
    first_line = false;
    return out;
  };
  for (const auto& [name, kept] : kept_files) {
    if (c.group_by_file) {
      if (!first_line) new_line();  // an empty line between files
      new_line() += name;
    }
    for (const SearchMatch* match : kept) {
      if (c.group_by_file) {
        new_line() += std::to_string(match->line_number) + ":";
        out += match->content;
      } else {
        append_match_line(new_line(), *match);
      }
    }
    const std::size_t parsed_count = parsed.files.at(name).matches.size();
    if (parsed_count > kept.size()) {
      const std::string n = std::to_string(parsed_count - kept.size());
      std::string omission = c.group_by_file ? "[... and " + n + " more matches]"
                                             : "[... and " + n + " more matches in " + std::string(name) + "]";
      new_line() += omission;
      result.summaries.emplace(std::string(name), std::move(omission));
    }
  }
  result.compressed_match_count = total;
  result.compression_ratio =
      static_cast<double>(out.size()) / static_cast<double>(std::max<std::size_t>(content.size(), 1));

  if (!c.enable_ccr) {
    result.ccr_skip_reason = "ccr disabled in config";
  } else if (result.original_match_count < c.min_matches_for_ccr) {
    result.ccr_skip_reason = "below min_matches_for_ccr";
  } else if (result.compression_ratio >= c.min_compression_ratio_for_ccr) {
    result.ccr_skip_reason = "compression ratio too high";
  } else if (store == nullptr) {
    result.ccr_skip_reason = "no store provided";
  } else {
    std::string key = ccr::offer_original(content, store);
    out += ccr::retrieval_line(result.original_match_count, "matches", result.compressed_match_count, "more", key);
    result.cache_key = std::move(key);
    result.ccr_emitted = true;
  }
  return result;
}

}  // namespace pendrel::transforms::search_compressor
