/*
 * Chooses which classified log lines the compressor keeps and ranks them by a per-line score class
 * instead of sorting lines. Each selector marks lines in the LogLines state records: capped picks
 * by level, warnings with optional de-duplication, trace blocks with frame runs collapsed into
 * markers, and summaries. add_context then widens the selection around what is already selected,
 * and keep_best trims it to k entries. A line is taken by the first selector that reaches it,
 * since a selected index is never taken twice. RankCut is the shared ranking step: both
 * capped_pick and keep_best count score classes first, then walk entries in index order.
 */
#include "core/transforms/log_compressor/selection.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "absl/container/flat_hash_set.h"
#include "absl/hash/hash.h"

namespace pendrel::transforms::log_compressor {
namespace {

// Index sentinel meaning no line yet. It starts first/last in capped_pick and means nothing is
// cached in SeenWarningKeys.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr float kMarkerScore = 0.8f;

// kUnmarked falls through to the same 0.1 as kInfo.
float base_score(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
    case LogLevel::kFail: return 1.0f;
    case LogLevel::kWarn: return 0.5f;
    case LogLevel::kInfo: return 0.1f;
    case LogLevel::kDebug: return 0.05f;
    case LogLevel::kTrace: return 0.02f;
    case LogLevel::kUnmarked: break;
  }
  return 0.1f;
}

// Class c packs the level in bits 0–2, summary in bit 3 and in-trace in bit 4; level bits 7 are
// read as 6. The sums are capped at 1.0, so a warning (0.5) that is both a summary (+0.4) and in a
// trace (+0.3) scores 1.0, not 1.2. The last class is reserved for markers, so the loop stops one
// short of it.
std::array<float, LogLines::kScoreClasses> build_class_scores() {
  std::array<float, LogLines::kScoreClasses> scores{};
  for (std::size_t c = 0; c + 1 < scores.size(); ++c) {
    float score = base_score(static_cast<LogLevel>(std::min<std::size_t>(c & 0x7, 6)));
    if ((c & 0x10) != 0) score += 0.3f;  // in a trace
    if ((c & 0x8) != 0) score += 0.4f;   // a summary line
    scores[c] = std::min(1.0f, score);
  }
  scores.back() = kMarkerScore;
  return scores;
}

using ClassCounts = std::array<std::size_t, LogLines::kScoreClasses>;

// Keeps the `k` best of some entries ranked by score, then lower index, once
// their score classes were counted: `keeps` is asked about every counted
// entry in index order and answers whether it is among them.
class RankCut {
 public:
  // Walks the distinct scores from highest down, summing the counts of every class sharing each
  // score. At the score where the running total reaches k, only k minus the entries above it are
  // admitted. Example: two entries at 1.0 and three at 0.5 with k=4 give threshold 0.5 and
  // at_threshold 2. If k exceeds the total, the loop ends without setting a threshold, so
  // everything is kept. With k=0, the top score becomes the threshold with zero admitted, so
  // nothing is kept.
  RankCut(const ClassCounts& counts, std::size_t k) {
    std::vector<float> scores;
    for (std::size_t c = 0; c < counts.size(); ++c) {
      if (counts[c] > 0) scores.push_back(LogLines::class_score(c));
    }
    std::sort(scores.begin(), scores.end(), std::greater<>());
    scores.erase(std::unique(scores.begin(), scores.end()), scores.end());
    std::size_t above = 0;
    for (float score : scores) {
      std::size_t at = 0;
      for (std::size_t c = 0; c < counts.size(); ++c) {
        if (LogLines::class_score(c) == score) at += counts[c];
      }
      if (above + at >= k) {
        threshold_ = score;
        at_threshold_ = k - above;
        return;
      }
      above += at;
    }
  }

  // Ties at the threshold are admitted first come, first served, so callers must ask in index
  // order for lower indices to win. Each call consumes a slot.
  bool keeps(float score) {
    if (score > threshold_) return true;
    if (score < threshold_ || at_threshold_ == 0) return false;
    --at_threshold_;
    return true;
  }

 private:
  float threshold_ = -std::numeric_limits<float>::infinity();  // all are kept
  std::size_t at_threshold_ = 0;
};

// The normalised keys of the warnings seen so far, held as 64-bit hashes
// beside the line that first had each key: a key is computed again from its
// line only to confirm a hash match (the last one is cached, so a run of
// one repeated warning computes it once). Keys whose hash matched another
// key are kept whole.
class SeenWarningKeys {
 public:
  explicit SeenWarningKeys(const LogLines& lines) : lines_(lines) {}

  // Whether the key of line `i` is new; records it.
  bool insert(std::size_t i) {
    std::string key = rules::warning_key(lines_.text(i));
    // On a hash miss, the key is new without any string compare.
    const auto [entry, inserted] = first_line_.try_emplace(absl::Hash<std::string_view>{}(key), i);
    if (inserted) return true;
    if (key == key_of(entry->second)) return false;
    // Same hash but a different key: the whole key is kept in colliding_, and a repeat of it is
    // found there.
    return colliding_.insert(std::move(key)).second;
  }

 private:
  const std::string& key_of(std::size_t line) {
    if (cached_line_ != line) {
      cached_key_ = rules::warning_key(lines_.text(line));
      cached_line_ = line;
    }
    return cached_key_;
  }

  const LogLines& lines_;
  absl::flat_hash_map<std::uint64_t, std::size_t> first_line_;
  absl::flat_hash_set<std::string> colliding_;
  std::size_t cached_line_ = kNone;
  std::string cached_key_;
};

// Selects a long trace block [first, end) with its runtime frames (and frames
// past the head and application budgets) replaced by one marker per run,
// up to the block's line budget; marks every collapsed line.
void collapse_trace(LogLines& lines, std::size_t first, std::size_t end, const LogCompressorConfig& c) {
  // `written` counts emitted entries, both lines and markers, against stack_trace_max_lines.
  // Collapsed lines are still flagged past that budget, which keeps add_context away from them.
  std::uint64_t frames = 0, app_frames = 0, run_count = 0, written = 0;
  std::size_t run_first = 0;
  bool previous_collapsed = false;
  const auto close_run = [&] {
    if (run_count == 0) return;
    if (written++ < c.stack_trace_max_lines) lines.select_marker(run_first, run_count);
    run_count = 0;
  };
  for (std::size_t i = first; i < end; ++i) {
    const std::string_view text = lines.text(i);
    bool collapse = false;
    if (rules::is_frame_line(text)) {
      ++frames;
      const bool application = !rules::is_runtime_frame(text);
      // The first trace_head_frames frames are always kept, and application frames among them
      // count toward trace_app_frames. After the head, only application frames are kept, and only
      // until that count is reached.
      if (frames <= c.trace_head_frames) {
        if (application) ++app_frames;
      } else if (application && app_frames < c.trace_app_frames) {
        ++app_frames;
      } else {
        collapse = true;
      }
    } else {
      // A non-frame line joins a run only directly after a collapsed line, so a kept line always
      // breaks the run.
      collapse = previous_collapsed && rules::collapses_with_previous(text);
    }
    if (collapse) {
      if (run_count == 0) run_first = i;
      ++run_count;
      lines.set_collapsed(i);
    } else {
      // The run is closed before the kept line is selected, so its marker comes before the line in
      // the output and against the budget.
      close_run();
      if (written++ < c.stack_trace_max_lines) lines.select(i);
    }
    previous_collapsed = collapse;
  }
  close_run();
}

}  // namespace

float LogLines::class_score(std::size_t score_class) {
  static const std::array<float, kScoreClasses> scores = build_class_scores();
  return scores[score_class];
}

void LogLines::unselect(std::size_t i) {
  if (!selected(i)) return;
  // Clears the selection bits but leaves the collapsed bit, so a collapsed line stays excluded
  // from context.
  states_[i] &= static_cast<std::uint16_t>(~(kSelected | kMarker | kContext));
  --selected_count_;
}

void LogLines::append_selected(std::size_t i, std::string& out) const {
  if (!is_marker(i)) {
    out += text(i);
    return;
  }
  out += "      [... ";
  out += std::to_string(marker_counts_.at(i));
  out += " frames collapsed]";
}

LevelCounts count_levels(const LogLines& lines) {
  LevelCounts counts;
  bool previous_in_trace = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    switch (lines.level(i)) {
      case LogLevel::kError: ++counts.errors; break;
      case LogLevel::kFail: ++counts.fails; break;
      case LogLevel::kWarn: ++counts.warnings; break;
      case LogLevel::kInfo: ++counts.info; break;
      default: break;
    }
    // A block is counted at each transition into trace lines from a non-trace line or the start.
    if (lines.in_trace(i) && !previous_in_trace) ++counts.trace_blocks;
    previous_in_trace = lines.in_trace(i);
  }
  return counts;
}

void capped_pick(LogLines& lines, LogLevel level, std::uint64_t cap, bool keep_first, bool keep_last) {
  std::size_t count = 0, first = kNone, last = kNone;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines.level(i) != level) continue;
    ++count;
    if (first == kNone) first = i;
    last = i;
  }
  // The count > 0 guard covers a level with no lines, where first is still kNone.
  if (count <= cap) {
    for (std::size_t i = first; count > 0 && i <= last; ++i) {
      if (lines.level(i) == level) lines.select(i);
    }
    return;
  }
  std::size_t taken = 0;
  if (keep_first) {
    lines.select(first);
    ++taken;
  }
  if (keep_last) {
    lines.select(last);
    // When first and last are the same line, it is counted once.
    if (!keep_first || last != first) ++taken;
  }
  // The first and last lines stay selected even when they alone reach or exceed cap.
  if (taken >= cap) return;
  const auto is_candidate = [&](std::size_t i) {
    return lines.level(i) == level && !(keep_first && i == first) && !(keep_last && i == last);
  };
  ClassCounts counts{};
  for (std::size_t i = first; i <= last; ++i) {
    if (is_candidate(i)) ++counts[lines.score_class(i)];
  }
  RankCut cut(counts, static_cast<std::size_t>(cap) - taken);
  for (std::size_t i = first; i <= last; ++i) {
    if (is_candidate(i) && cut.keeps(lines.score(i))) lines.select(i);
  }
}

std::uint64_t select_warnings(LogLines& lines, const LogCompressorConfig& c) {
  SeenWarningKeys seen(lines);
  std::uint64_t dropped = 0, kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines.level(i) != LogLevel::kWarn) continue;
    // De-duplication runs before the cap, so dropped repeats use none of the max_warnings budget.
    // Only repeats are counted as dropped, not warnings past the cap.
    if (c.dedupe_warnings && !seen.insert(i)) {
      ++dropped;
      continue;
    }
    if (kept++ < c.max_warnings) lines.select(i);
  }
  return dropped;
}

std::uint64_t select_traces(LogLines& lines, const LogCompressorConfig& c) {
  const std::size_t n = lines.size();
  std::uint64_t kept = 0;
  // Blocks past max_stack_traces are not selected at all.
  for (std::size_t first = 0; first < n && kept < c.max_stack_traces;) {
    if (!lines.in_trace(first)) {
      ++first;
      continue;
    }
    std::size_t end = first;
    while (end < n && lines.in_trace(end)) ++end;
    ++kept;
    if (!c.collapse_runtime_frames || end - first <= c.stack_trace_max_lines) {
      for (std::size_t i = first; i < end && i - first < c.stack_trace_max_lines; ++i) lines.select(i);
    } else {
      collapse_trace(lines, first, end, c);
    }
    first = end;
  }
  return kept;
}

void select_summaries(LogLines& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines.is_summary(i)) lines.select(i);
  }
}

void add_context(LogLines& lines, std::uint64_t context_lines) {
  const std::size_t n = lines.size();
  const std::size_t context = static_cast<std::size_t>(std::min<std::uint64_t>(context_lines, n));
  for (std::size_t centre = 0; centre < n; ++centre) {
    // Lines made context earlier in this ascending walk are skipped as centres, so context never
    // spreads further.
    if (!lines.selected(centre) || lines.is_context(centre)) continue;
    const std::size_t first = centre >= context ? centre - context : 0;
    const std::size_t last = std::min(n - 1, centre + context);
    for (std::size_t i = first; i <= last; ++i) {
      if (i == centre || lines.selected(i) || lines.collapsed(i)) continue;
      lines.select_as_context(i);
    }
  }
}

void keep_best(std::size_t k, LogLines& lines) {
  if (lines.selected_count() <= k) return;
  ClassCounts counts{};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines.selected(i)) ++counts[lines.score_class(i)];
  }
  RankCut cut(counts, k);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Walking in index order lets lower indices win ties at the threshold.
    if (lines.selected(i) && !cut.keeps(lines.score(i))) lines.unselect(i);
  }
}

}  // namespace pendrel::transforms::log_compressor
