#include "core/transforms/search_compressor/search_compressor.h"

#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "core/text/ascii.h"
#include "core/text/cjk_bigrams.h"
#include "core/text/lines.h"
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

void append_match_line(std::string& out, std::string_view file, std::uint64_t line_number,
                       std::string_view content) {
  out += file;
  out += ':';
  out += std::to_string(line_number);
  out += ':';
  out += content;
}

// One file of the input: its matches are a chain through the match table.
struct FileEntry {
  std::string_view name;
  std::size_t first = 0, last = 0;  // match indices
  std::uint64_t count = 0;
  float score_sum = 0.0f;
};

// One match as the selection and the output need it.
struct PickedMatch {
  std::uint64_t line_number;
  std::string_view content;
};

// Every match of one text in input order, chained per file: where its
// trimmed line starts, the next match of its file, and its score. The file,
// line number and content are parsed again from the line when needed.
// `Index` is 32 bits wide for texts under 4 GiB.
//
// Performance notes: a text of short matches in one file held about 190
// bytes per line with a parsed record per match in per-file vectors (grown
// by doubling) and a printed copy of every match for the adaptive sizer; a
// record here is 12 bytes, and the sizer reads views of the input wherever
// a match prints as it was written.
template <class Index>
class MatchTable {
 public:
  explicit MatchTable(std::string_view content, MatchScorer& scorer) : content_(content) {
    // Reserved pages are not touched beyond the matches found.
    matches_.reserve(text::count_lines(content));
    text::for_each_line(content, [&](std::string_view piece) {
      const std::string_view line = text::trim_white_space(piece);
      if (line.empty()) return;
      const std::optional<ParsedLine> parsed = parse_search_line(line);
      if (!parsed) {
        ++unparsed_lines_;
        return;
      }
      add(static_cast<std::size_t>(line.data() - content.data()), *parsed, scorer.score(parsed->content));
    });
  }

  std::size_t size() const { return matches_.size(); }
  std::uint64_t unparsed_lines() const { return unparsed_lines_; }
  const std::vector<FileEntry>& files() const { return files_; }

  // The trimmed line of match `i` and its parse.
  std::string_view line(std::size_t i) const {
    const std::size_t start = matches_[i].line_start;
    const std::size_t end = content_.find('\n', start);
    return text::trim_white_space(content_.substr(start, end == std::string_view::npos ? end : end - start));
  }
  ParsedLine parsed(std::size_t i) const { return *parse_search_line(line(i)); }
  float score(std::size_t i) const { return matches_[i].score; }

  // Calls `fn(i)` for the matches of `file` in input order.
  template <class Fn>
  void for_each_match(const FileEntry& file, Fn&& fn) const {
    std::size_t i = file.first;
    for (std::uint64_t n = 0; n < file.count; ++n, i = matches_[i].next) fn(i);
  }

 private:
  struct Match {
    Index line_start;
    Index next;  // the next match of the same file; unset on a file's last
    float score;
  };

  void add(std::size_t line_start, const ParsedLine& parsed, float score) {
    const std::size_t index = matches_.size();
    const auto [entry, inserted] = file_ids_.try_emplace(parsed.file, files_.size());
    if (inserted) files_.push_back(FileEntry{parsed.file, index, index, 0, 0.0f});
    FileEntry& file = files_[entry->second];
    if (file.count > 0) matches_[file.last].next = static_cast<Index>(index);
    file.last = index;
    ++file.count;
    file.score_sum += score;
    matches_.push_back(Match{static_cast<Index>(line_start), 0, score});
  }

  std::string_view content_;
  std::vector<Match> matches_;
  std::vector<FileEntry> files_;  // in order of first appearance
  absl::flat_hash_map<std::string_view, std::size_t> file_ids_;
  std::uint64_t unparsed_lines_ = 0;
};

// The files in file-name order, then best first (equal sums keep file-name
// order), cut to the first `max_files`; sets how many were dropped.
std::vector<const FileEntry*> rank_files(const std::vector<FileEntry>& all, std::uint64_t max_files,
                                         std::uint64_t& dropped) {
  std::vector<const FileEntry*> files;
  files.reserve(all.size());
  for (const FileEntry& file : all) files.push_back(&file);
  std::sort(files.begin(), files.end(), [](const FileEntry* a, const FileEntry* b) { return a->name < b->name; });
  std::stable_sort(files.begin(), files.end(),
                   [](const FileEntry* a, const FileEntry* b) { return a->score_sum > b->score_sum; });
  dropped = files.size() > max_files ? files.size() - max_files : 0;
  if (dropped > 0) files.resize(max_files);
  return files;
}

// The adaptive keep count over every match of the kept files as printed.
// A match whose line reads exactly as it is printed is seen as a view of the
// input; the others are printed into one buffer.
template <class Table>
std::size_t keep_count(const Table& table, const std::vector<const FileEntry*>& files, double bias,
                       std::uint64_t max_total_matches) {
  std::size_t total = 0;
  for (const FileEntry* file : files) total += file->count;
  std::vector<std::string_view> items;
  items.reserve(total);
  struct Reprinted {
    std::size_t item, offset, size;
  };
  std::vector<Reprinted> reprinted;
  std::string printed;
  std::string number;
  for (const FileEntry* file : files) {
    table.for_each_match(*file, [&](std::size_t i) {
      const std::string_view line = table.line(i);
      const ParsedLine parsed = *parse_search_line(line);
      number = std::to_string(parsed.line_number);
      const std::string_view between = line.substr(parsed.file.size(), line.size() - parsed.file.size() - parsed.content.size());
      if (between.size() == number.size() + 2 && between.front() == ':' && between.back() == ':' &&
          between.substr(1, number.size()) == number) {
        items.push_back(line);
        return;
      }
      const std::size_t offset = printed.size();
      append_match_line(printed, parsed.file, parsed.line_number, parsed.content);
      reprinted.push_back(Reprinted{items.size(), offset, printed.size() - offset});
      items.emplace_back();
    });
  }
  for (const Reprinted& r : reprinted) items[r.item] = std::string_view(printed).substr(r.offset, r.size);
  return adaptive_keep_count(std::span<const std::string_view>(items), bias, kMinKeep, max_total_matches);
}

// Up to `cap` matches of one file: the first and last when asked, then the
// best-scoring (ties by line number, then input order), each (line number,
// content) once; returned by line number.
//
// Performance notes: the best are kept in a heap of at most the open places
// while the file's matches stream by, rather than by sorting all of them.
template <class Table>
std::vector<PickedMatch> pick_matches(const Table& table, const FileEntry& file, std::size_t cap,
                                      const SearchCompressorConfig& c) {
  using Key = std::pair<std::uint64_t, std::string_view>;
  std::vector<PickedMatch> kept;
  absl::flat_hash_set<Key> kept_keys;
  const auto keep = [&](std::size_t i) {
    const ParsedLine parsed = table.parsed(i);
    if (kept_keys.insert({parsed.line_number, parsed.content}).second) {
      kept.push_back(PickedMatch{parsed.line_number, parsed.content});
    }
  };
  if (c.always_keep_first && cap > 0) keep(file.first);
  if (c.always_keep_last && file.count > 1 && kept.size() < cap) keep(file.last);

  struct Candidate {
    float score;
    std::uint64_t line_number;
    std::size_t order;
    std::string_view content;
  };
  // Whether `a` ranks before `b`.
  const auto before = [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.line_number != b.line_number) return a.line_number < b.line_number;
    return a.order < b.order;
  };
  const std::size_t open = cap > kept.size() ? cap - kept.size() : 0;
  std::vector<Candidate> heap;  // the worst-ranked on top
  absl::flat_hash_set<Key> heap_keys;
  std::size_t order = 0;
  if (open > 0) {
    table.for_each_match(file, [&](std::size_t i) {
      const ParsedLine parsed = table.parsed(i);
      const Candidate candidate{table.score(i), parsed.line_number, order++, parsed.content};
      const Key key{parsed.line_number, parsed.content};
      // An equal key seen earlier ranks just before this one.
      if (kept_keys.contains(key) || heap_keys.contains(key)) return;
      if (heap.size() == open) {
        if (!before(candidate, heap.front())) return;
        std::pop_heap(heap.begin(), heap.end(), before);
        heap_keys.erase(Key{heap.back().line_number, heap.back().content});
        heap.pop_back();
      }
      heap.push_back(candidate);
      std::push_heap(heap.begin(), heap.end(), before);
      heap_keys.insert(key);
    });
  }
  std::sort(heap.begin(), heap.end(), before);
  for (const Candidate& candidate : heap) kept.push_back(PickedMatch{candidate.line_number, candidate.content});
  std::stable_sort(kept.begin(), kept.end(),
                   [](const PickedMatch& a, const PickedMatch& b) { return a.line_number < b.line_number; });
  return kept;
}

// The kept matches of each kept file, by file name, with the file's match
// count.
struct KeptFile {
  std::uint64_t parsed_count;
  std::vector<PickedMatch> matches;
};
using KeptMatches = std::map<std::string_view, KeptFile>;

// Walks the files best first, each capped at `max_matches_per_file` and at
// what is left of the keep count `k`; files past the count keep nothing and
// are not printed.
template <class Table>
KeptMatches select_matches(const Table& table, const std::vector<const FileEntry*>& files, std::size_t k,
                           const SearchCompressorConfig& c) {
  KeptMatches kept_files;
  std::size_t total = 0;
  for (const FileEntry* file : files) {
    if (total >= k) break;
    const std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(c.max_matches_per_file, k - total));
    std::vector<PickedMatch> kept = pick_matches(table, *file, cap, c);
    total += kept.size();
    kept_files.emplace(file->name, KeptFile{file->count, std::move(kept)});
  }
  return kept_files;
}

std::uint64_t kept_count(const KeptMatches& kept_files) {
  std::uint64_t count = 0;
  for (const auto& [name, kept] : kept_files) count += kept.matches.size();
  return count;
}

// The kept matches in file-name order, each file followed by its omission
// line when it lost matches (also recorded in `result.summaries`).
void write_output(const KeptMatches& kept_files, bool group_by_file, SearchCompressionResult& result) {
  LineJoiner joiner(result.compressed);
  for (const auto& [name, kept] : kept_files) {
    if (group_by_file) {
      if (!joiner.empty()) joiner.start_line();  // an empty line between files
      joiner.add_line(name);
    }
    for (const PickedMatch& match : kept.matches) {
      std::string& out = joiner.start_line();
      if (group_by_file) {
        out += std::to_string(match.line_number);
        out += ':';
        out += match.content;
      } else {
        append_match_line(out, name, match.line_number, match.content);
      }
    }
    if (kept.parsed_count <= kept.matches.size()) continue;
    const std::string n = std::to_string(kept.parsed_count - kept.matches.size());
    std::string omission = group_by_file ? "[... and " + n + " more matches]"
                                         : "[... and " + n + " more matches in " + std::string(name) + "]";
    joiner.add_line(omission);
    result.summaries.emplace(std::string(name), std::move(omission));
  }
}

template <class Index>
void compress_with(const SearchCompressorConfig& c, std::string_view content, MatchScorer& scorer, double bias,
                   ccr::CcrStore* store, bool copy_original, SearchCompressionResult& result) {
  const MatchTable<Index> table(content, scorer);
  result.lines_unparsed = table.unparsed_lines();
  result.original_match_count = table.size();
  if (table.size() == 0) {
    if (copy_original) result.original = std::string(content);
    result.compressed = result.original;
    return;
  }
  result.files_affected = table.files().size();
  const std::vector<const FileEntry*> files = rank_files(table.files(), c.max_files, result.files_dropped);
  const std::size_t k = keep_count(table, files, bias, c.max_total_matches);
  // Copied once the sizer's views are let go, so the copy never adds to its peak.
  if (copy_original) result.original = std::string(content);
  const KeptMatches kept = select_matches(table, files, k, c);
  write_output(kept, c.group_by_file, result);
  result.compressed_match_count = kept_count(kept);
  finish_with_ccr_step({.enabled = c.enable_ccr,
                        .below_min_matches = result.original_match_count < c.min_matches_for_ccr,
                        .max_compression_ratio = c.min_compression_ratio_for_ccr},
                       content, store, {result.original_match_count, "matches", result.compressed_match_count, "more"},
                       result);
}

}  // namespace

SearchCompressor::SearchCompressor(SearchCompressorConfig config)
    : config_(std::move(config)),
      scorer_(std::make_shared<signals::KeywordDetector>(signals::KeywordRegistry::defaults())) {
  for (const std::string& keyword : config_.context_keywords) lowered_keywords_.push_back(text::ascii_lower(keyword));
}

SearchCompressionResult SearchCompressor::compress(std::string_view content, std::string_view context, double bias,
                                                   ccr::CcrStore* store) const {
  SearchCompressionResult result;
  compress_into(content, context, bias, store, true, result);
  return result;
}

SearchCompressionResult SearchCompressor::compress_owned(std::string&& content, std::string_view context, double bias,
                                                   ccr::CcrStore* store) const {
  SearchCompressionResult result;
  result.original = std::move(content);
  compress_into(result.original, context, bias, store, false, result);
  return result;
}

void SearchCompressor::compress_into(std::string_view content, std::string_view context, double bias,
                                     ccr::CcrStore* store, bool copy_original, SearchCompressionResult& result) const {
  MatchScorer scorer(context_terms(context), lowered_keywords_, config_.boost_errors ? scorer_.get() : nullptr);
  if (content.size() < (std::size_t{1} << 32)) {
    compress_with<std::uint32_t>(config_, content, scorer, bias, store, copy_original, result);
  } else {
    compress_with<std::uint64_t>(config_, content, scorer, bias, store, copy_original, result);
  }
}

}  // namespace pendrel::transforms::search_compressor
